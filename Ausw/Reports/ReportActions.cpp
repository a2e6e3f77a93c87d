/*
 * Each report action builds a fresh frmPrintPreview and hands the rows, the field list and the
 * error slot to its matching method. The three-argument export passes no busy view.
 */
#include "Ausw/Reports/ReportActions.h"

#include "Ausw/Reports/frmPrintPreview.h"
#include "Ausw/shell/AuswShell.h"
#include "shared/frmWait.h"

namespace kape::ausw {

namespace {
// The owner is the main window's form when there is a main window; otherwise it is whatever
// fFindMainForm returns.
QWidget *owner()
{
    if (AuswMainWindow *m = fMainWindow())
        return m->form();
    return fFindMainForm();
}
}  // namespace

bool fShowReport(EvalRecordSet &rsEval, const QString &sSFields, ReportError *error)
{
    frmPrintPreview form(owner());
    return form.uShowReport(rsEval, sSFields, error);
}

bool fPrintReport(EvalRecordSet &rsEval, const QString &sSFields, ReportError *error)
{
    frmPrintPreview form(owner());
    return form.uPrintReport(rsEval, sSFields, error);
}

bool fExportReport(EvalRecordSet &rsEval, const QString &sSFields, ReportError *error)
{
    return fExportReport(rsEval, sSFields, error, nullptr);
}

bool fExportReport(EvalRecordSet &rsEval, const QString &sSFields, ReportError *error, QWidget *busyView)
{
    frmPrintPreview form(owner());
    return form.uExportReport(rsEval, sSFields, error, busyView);
}

}  // namespace kape::ausw
