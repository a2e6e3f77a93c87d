// Until the filter and search dialogs exist: the filter dialog answers
// cancel, the search shows nothing.
#include "Ausw/evaluations/EvalDialogs.h"

namespace kape::ausw {

DefFilterAnswer fShowDefFilter(db::Database &, const QString &, const QString &)
{
    return {};
}

void uShowSearch(EvalRecordSet &, const std::function<void()> &) {}

} // namespace kape::ausw
