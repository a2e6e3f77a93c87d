// The filter dialog's rules without its widgets: how the state of its
// controls becomes the condition text and the field list, and how a stored
// condition is read back into that state.
//
// The dialog (frmDefFilter) binds these to its controls: a column's operator
// combos are `rows[i].op` (position in the operator list, 0 = no condition),
// its value combos `rows[i].value` (NUMBER and TEXT columns: the text;
// VALUES columns: `rows[i].valueIndex`, the picked position of the value
// list), its AND/OR options `conj`, its Show box `show`.
//
// Condition text (what fGetWhereText writes): the column parts in the order
// InterfaceNr, AccessMode, CodeCardID, User, Von, date, Status, joined by
// " AND "; a part is "(" row ")" or "(" row " AND|OR " row ")".
//   NUMBER  "InterfaceNr >= 2"             (= <> > >= < <=)
//   TEXT    "User LIKE 'Mei*'"              (LIKE, NOT LIKE with X, X*, *X, *X*;
//                                            quotes in the value doubled)
//   VALUES  "AccessMode = 4"                (= <> and the value's code)
//   date    last month / current month: the standard evaluations' texts;
//           span: "(Date_Time >= DateValue('2024-03-01') AND
//                   Date_Time < DateValue('2024-03-04'))", the upper bound
//           the day after the span's last day at midnight, dates ISO.
// A row without a value (NUMBER, or VALUES with nothing picked) writes
// nothing; a TEXT row with an empty value writes an empty pattern.
//
// Re-parse (fGetFilterItem): reads the condition by its tokens, so quoted
// values come back whole (blanks, doubled quotes, ") AND", field names
// inside them); field names and keywords match without regard to case.  A
// LIKE pattern of the form X, X*, *X or *X* (X without "*") gives the
// matching code; any other pattern comes back whole under LIKE / NOT LIKE.
// A span's upper bound is read written with < or <=.  What does not have
// the dialog's shape gives the empty item: the column opens at its defaults.
// So for every condition the dialog writes, showing it and writing it again
// gives the same text.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace kape::ausw {

enum class FilterColumn { InterfaceNr = 0, AccessMode, CodeCardID, User, Von, Date_Time, Status };
inline constexpr int kFilterColumns = 7;

enum class FilterKind { Number, Values, Text, Date };

FilterKind filterKind(FilterColumn c);
QString filterFieldName(FilterColumn c);

// One column as the re-parse reads it.
struct tFilterItem {
    QString sOp1, sVal1, sOp2, sVal2, sConj;
    bool isEmpty() const { return sOp1.isEmpty() && sOp2.isEmpty(); }
    bool operator==(const tFilterItem &o) const
    {
        return sOp1 == o.sOp1 && sVal1 == o.sVal1 && sOp2 == o.sOp2 && sVal2 == o.sVal2 && sConj == o.sConj;
    }
};

struct FilterRowState {
    int op = 0;             // position in the operator list (0 = none)
    QString value;          // NUMBER, TEXT: the value combo's text
    int valueIndex = -1;    // VALUES: picked position of the value list (-1 none)
};

struct FilterColumnState {
    bool show = false;
    FilterRowState rows[2];
    int conj = 0;            // 0 AND, 1 OR
    QStringList valueList;   // NUMBER: the numbers offered (those found in StdEval)
};

enum class DateOption { None = 0, LastMonth = 1, CurrentMonth = 2, Span = 3 };

struct FilterDialogState {
    FilterColumnState col[kFilterColumns];
    DateOption dateOption = DateOption::None;
    QDate dateFrom;          // dDateFrom
    QDate dateTo;            // dDateTo (dDateToEnd is the day after)

    FilterColumnState &operator[](FilterColumn c) { return col[int(c)]; }
    const FilterColumnState &operator[](FilterColumn c) const { return col[int(c)]; }
};

// Operator codes of the lists, by position (position 0 is "").
QStringList numberOperatorCodes();   // "", "=", "<>", ">", ">=", "<", "<="
QStringList textOperatorCodes();     // "", "LIKE", "NOT LIKE", "LIKE X*", ...
QStringList valuesOperatorCodes();   // "", "=", "<>"
// Codes of the VALUES lists by position: AccessMode 1 2 4 0, Status 1 2 4 8.
QStringList valueCodes(FilterColumn c);

QString fGetShowFields(const FilterDialogState &s);
QString fGetFieldWhere(const FilterDialogState &s, FilterColumn c);
QString fGetWhereText(const FilterDialogState &s);
tFilterItem fGetFilterItem(const QString &sWhere, FilterColumn c);
void uSetFilterItem(FilterDialogState &s, const tFilterItem &item, FilterColumn c);
// Sets Show boxes, rows, options and dates from a field list and condition
// (the value lists are kept).
void uShowFilter(FilterDialogState &s, const QString &sShowFields, const QString &sWhere);

} // namespace kape::ausw
