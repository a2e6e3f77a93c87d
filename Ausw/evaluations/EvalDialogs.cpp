/*
 * Opens the evaluation view's filter and search dialogs as children of the main window's form,
 * runs each through uShowModal, and hands its result back to the caller.
 */
#include "Ausw/evaluations/EvalDialogs.h"

#include "Ausw/evaluations/EvalModal.h"
#include "Ausw/evaluations/frmDefFilter.h"
#include "Ausw/evaluations/frmSearch.h"
#include "Ausw/shell/AuswShell.h"

namespace kape::ausw {

namespace {

QWidget *mainForm()
{
    AuswMainWindow *m = fMainWindow();
    // Without a main window the dialogs get no parent.
    return m ? m->form() : nullptr;
}

} // namespace

DefFilterAnswer fShowDefFilter(db::Database &gdbEval, const QString &sFilter, const QString &sFields)
{
    frmDefFilter dlg(gdbEval, sFilter, sFields, mainForm());
    uShowModal(dlg);
    DefFilterAnswer a;
    a.fCancel = dlg.fCancel;
    // The condition and fields are copied only on confirmation; a cancelled answer keeps them
    // empty.
    if (!a.fCancel) {
        a.sFilter = dlg.sWhere;
        a.sFields = dlg.sShowFields;
    }
    return a;
}

void uShowSearch(EvalRecordSet &rs, const std::function<void()> &showCurrent,
                 const std::function<void(int column)> &showCell)
{
    frmSearch dlg(rs, showCurrent, mainForm());
    dlg.setShowFoundCell(showCell);
    uShowModal(dlg);
}

} // namespace kape::ausw
