/*
 * The services set with uSetZUKServices take precedence; otherwise one program instance is created
 * on first use and kept.
 */
#include "Ausw/databasis/ZUKServices.h"

namespace kape::ausw {

namespace {
ZUKServices *g_set = nullptr;
}

ZUKServices &fZUKServices()
{
    if (g_set)
        return *g_set;
    static const std::unique_ptr<ZUKServices> program = fMakeProgramZUKServices();
    return *program;
}

void uSetZUKServices(ZUKServices *services) { g_set = services; }

} // namespace kape::ausw
