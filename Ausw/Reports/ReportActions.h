// The evaluation view's report actions: preview, print and export of the
// view's rows with its field list (frmPrintPreview's three methods, each on a
// new instance). The view calls only these three functions.
#pragma once

#include <QString>

class QWidget;

namespace kape::ausw {

class EvalRecordSet;

// A failure's number and description (shown by the view's messages with
// the error details).
struct ReportError {
    qint32 number = 0;
    QString description;
};

// Each answers false when it failed and fills `error`; a cancel by the user
// is no failure. The view's current row of `rsEval` stays where it was.
bool fShowReport(EvalRecordSet &rsEval, const QString &sSFields, ReportError *error = nullptr);
bool fPrintReport(EvalRecordSet &rsEval, const QString &sSFields, ReportError *error = nullptr);
bool fExportReport(EvalRecordSet &rsEval, const QString &sSFields, ReportError *error = nullptr);
// The same, disabling `busyView` (the view) while the file is written.
bool fExportReport(EvalRecordSet &rsEval, const QString &sSFields, ReportError *error, QWidget *busyView);

} // namespace kape::ausw
