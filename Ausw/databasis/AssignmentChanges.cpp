#include "Ausw/databasis/AssignmentChanges.h"

#include "Ausw/shell/AuswShell.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/frmWait.h"

namespace kape::ausw {

void uPostAssignmentsChanged()
{
    fPostToProgram(QStringLiteral("KAPE_Protokollierung"), WM_KAPE, cmdRequeryDG, 0);
}

bool fOfferRename(QString *error)
{
    const int answer = fMsgBox(QStringLiteral("50260, 50261"), vbQuestion + vbYesNo,
                               QStringLiteral("50262"), fAppHelpFile(), 1001);
    if (answer != vbYes)
        return true;
    // A large project takes a while: the wait form says so meanwhile.
    uShowWait(true);
    const bool ok = uUpdateAktEvalTexts(gdbEval, error);
    uShowWait(false);
    return ok;
}

} // namespace kape::ausw
