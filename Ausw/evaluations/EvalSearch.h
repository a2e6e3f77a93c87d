// The search dialog's rules without its widgets: the find criterion as text
// and the same criterion as a predicate over the evaluation's rows.
//
// A search is a field (0 all fields, 1 InterfaceNr, 2 AccessMode,
// 3 CodeCardID, 4 User, 5 Von, 6 Date_Time, 7 Status), a comparison
// (0 contains "*t*", 1 equals "t", 2 begins with "t*", 3 ends with "*t") and
// the typed text t, whose wildcards (* ? # [..]) stay active.
//
// fGetSearchCriteria writes the criterion in the old engine's find syntax,
// with quotes in t doubled, e.g. for all fields:
//   CStr(InterfaceNr) LIKE '*t*' OR (AccessMode = 1) OR CodeCardID LIKE '*t*'
//   OR User LIKE '*t*' OR Von LIKE '*t*' OR CStr(Date_Time) LIKE '*t*'
// That text is for reading only; the typed text is never made into SQL.
// The search runs the same criterion as an SQLite condition with bound
// values (searchCondition), within the view's rows and in its order
// (findInRecordSet); searchPredicate() is the same test in memory.  A row
// matches with the jet_like rules (without regard to case) against
//   InterfaceNr  its decimal text
//   Date_Time    the date as the grid shows it (fEvalDateText, EvalText.h;
//                in SQL the function eval_date_text, registered on the
//                connection)
//   CodeCardID, User, Von   as stored
// and AccessMode / Status by their codes: the codes whose display text
// (texts 2909-2916 of the current language) matches the pattern, compared
// with regard to case.  A NULL field matches nothing.
//
// A text that is no valid pattern never fails: a "[" without "]" stands for
// itself, in the display-text match and in the field match alike.
#pragma once

#include "Ausw/evaluations/EvalRecordSet.h"

#include <QList>
#include <QString>

namespace kape::ausw {

struct SearchSpec {
    int field = 0;     // cmbFields entry
    int compare = 0;   // cmbCompare entry
    QString text;      // as typed
};

// The comparison's pattern of a text: "*t*", "t", "t*", "*t".
QString searchPattern(int compare, const QString &t);
// Codes whose display text matches (case-sensitive), in the order 0 1 2 4
// (modes) and 1 2 4 8 (statuses).
QList<int> matchingAccessModes(int compare, const QString &t);
QList<int> matchingStatuses(int compare, const QString &t);
// The display text of an access mode / a status (texts 2909-2916).
QString accessModeText(int code);
QString statusText(int code);

// fEvalDateText(stored): the text a search matches a date against.
QString searchDateText(const QVariant &stored);

QString fGetSearchCriteria(const SearchSpec &s);
EvalRecordSet::Predicate searchPredicate(const SearchSpec &s);
// The grid column (0 InterfaceNr ... 6 Status) of the cell a found row
// matched in: the searched field's, or for all fields the first that
// matches; -1 when none does.
int searchFoundColumn(const SearchSpec &s, const EvalRow &row);

// The criterion as an SQLite condition over StdEval, every value bound.
struct SearchCondition {
    QString where;
    QVariantList values;
};
SearchCondition searchCondition(const SearchSpec &s);

// Registers eval_date_text(stored) -- the stored time as the grid shows it
// in the current language -- on the connection.  False when it cannot.
bool registerSearchFunctions(db::Database &db);

// Moves rs to the first matching row of its run (fromStart), or to the next
// one after its current row (from the first row when there is none).  False
// with rs where it was when no row matches.  A database failure falls back to
// reading the rows with searchPredicate(), so a search never fails.
bool findInRecordSet(EvalRecordSet &rs, const SearchSpec &s, bool fromStart);

} // namespace kape::ausw
