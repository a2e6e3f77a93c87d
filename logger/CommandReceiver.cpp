/*
 * Commands go straight to the tray form once it is loaded; before that they queue in order in a
 * function-static vector, which fTakeEarlyCommands hands over.
 */
#include "logger/CommandReceiver.h"

#include "logger/frmProto.h"

namespace {
std::vector<std::pair<int, int>> &earlyCommands()
{
    static std::vector<std::pair<int, int>> q;
    return q;
}
} // namespace

void fWindowProc(int command, int argument)
{
    if (frmProto *f = frmProto::instance(); f && f->isLoaded()) {
        f->receiveCommand(command, argument);
        return;
    }
    earlyCommands().emplace_back(command, argument);
}

std::vector<std::pair<int, int>> fTakeEarlyCommands()
{
    std::vector<std::pair<int, int>> out;
    // The swap leaves the queue empty, so a second take returns nothing.
    out.swap(earlyCommands());
    return out;
}
