// Until preview, printing and export exist: each does nothing.
#include "Ausw/Reports/ReportActions.h"

namespace kape::ausw {

bool fShowReport(EvalRecordSet &, const QString &, ReportError *) { return true; }
bool fPrintReport(EvalRecordSet &, const QString &, ReportError *) { return true; }
bool fExportReport(EvalRecordSet &, const QString &, ReportError *) { return true; }

} // namespace kape::ausw
