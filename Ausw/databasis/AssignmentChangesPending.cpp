// Until the rewrite of stored event texts exists: it rewrites nothing.
#include "Ausw/databasis/AssignmentChanges.h"

namespace kape::ausw {

bool uUpdateAktEvalTexts(db::Database &, QString *) { return true; }

} // namespace kape::ausw
