// The evaluation view's two dialogs: the filter editor (frmDefFilter) and the
// search (frmSearch). The view calls only these two functions.
#pragma once

#include "platform/db/Database.h"

#include <QString>

#include <functional>

namespace kape::ausw {

class EvalRecordSet;

// What the filter dialog answers: fCancel true when the user cancelled
// (Cancel, Esc or the close box); otherwise the condition and field list the
// user confirmed.
struct DefFilterAnswer {
    bool fCancel = true;
    QString sFilter;
    QString sFields;
};

// Shows frmDefFilter modally over the main window. It loads `sFilter` and
// `sFields` (the view's members), reads its value lists from `gdbEval`, and
// answers what the user confirmed.
DefFilterAnswer fShowDefFilter(db::Database &gdbEval, const QString &sFilter,
                               const QString &sFields);

// Shows frmSearch modally over the main window. It moves `rs`'s current row;
// after every move it calls `showCurrent`, which makes rs's current row the
// grid's current row. Returns when the dialog has closed.
// With `showCell`, a found row calls it instead, with the grid column of
// the cell that matched.
void uShowSearch(EvalRecordSet &rs, const std::function<void()> &showCurrent,
                 const std::function<void(int column)> &showCell = {});

} // namespace kape::ausw
