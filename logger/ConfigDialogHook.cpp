// Opening, activating and closing the configuration dialog (frmProtoKonf).
#include "logger/ConfigDialogHook.h"

#include "logger/frmProtoKonf.h"

#include <QPointer>

namespace {
// QPointer turns null when the dialog is deleted; loadedDialog also treats a dialog marked
// unloaded as absent.
QPointer<frmProtoKonf> g_dialog;

frmProtoKonf *loadedDialog()
{
    return (g_dialog && !g_dialog->isUnloaded()) ? g_dialog.data() : nullptr;
}
}  // namespace

void uShowConfigDialog(int page, bool focusProjectNumber)
{
    frmProtoKonf *dlg = loadedDialog();
    if (!dlg) {
        // Loading chooses the page the dialog opens on.
        g_dialog = new frmProtoKonf;
        dlg = g_dialog;
        // The page is set before show, so a new dialog first appears on the requested page.
        if (page != CONFIG_PAGE_DEFAULT)
            dlg->setPage(page);
        dlg->show();
    } else {
        // A disabled dialog is not shown or raised, but it still switches page and can take the
        // focus request below.
        if (dlg->isEnabled()) {
            dlg->show();
            dlg->raise();
            dlg->activateWindow();
        }
        if (page != CONFIG_PAGE_DEFAULT)
            dlg->setPage(page);
    }
    // The focus request is honoured on both paths, new or already loaded dialog.
    if (focusProjectNumber)
        dlg->focusProjectNumber();
}

bool fIsConfigDialogOpen()
{
    return loadedDialog() != nullptr;
}

void uCloseConfigDialog()
{
    if (frmProtoKonf *dlg = loadedDialog())
        dlg->close();
}

void uConfigDialogFollowInterface(int i)
{
    if (frmProtoKonf *dlg = loadedDialog())
        dlg->uFollowInterfaceState(i);
}

frmProtoKonf *fConfigDialog()
{
    return loadedDialog();
}
