/*
 * Converts between the filter dialog's per-column state and a WHERE text in the old engine's
 * syntax, in both directions. fGetWhereText builds the text column by column: it joins each
 * column's one or two rows with that column's AND/OR, joins the columns with AND, and renders the
 * date column from its option. uShowFilter goes back the other way. A small lexer turns the text
 * into tokens, topLevelParts cuts them at top-level AND, and each column reads up to two "Field op
 * value" rows from the first part that starts with its field name. applyRow then maps those rows
 * back to operator and value positions. The date column recognises only the last-month,
 * current-month and span forms.
 */
#include "Ausw/evaluations/FilterConditions.h"

#include "Ausw/evaluations/EvalQuery.h"

#include <algorithm>
#include <vector>

namespace kape::ausw {

namespace {

// Field names by FilterColumn index; filterFieldName indexes this array by int(c), so its order
// must follow the FilterColumn enum for both building and reading.
constexpr const char *kNames[kFilterColumns] = {"InterfaceNr", "AccessMode", "CodeCardID", "User",
                                                "Von",         "Date_Time",  "Status"};

// Fragments written after the field name, by operator position.
QString numberFragment(int op, const QString &v)
{
    // Entry 0 is the empty "no operator" slot; rowText calls this only with 1..6, which keeps the
    // index in range.
    static const char *ops[] = {"", " = ", " <> ", " > ", " >= ", " < ", " <= "};
    return QLatin1String(ops[op]) + v;
}

QString quoted(const QString &v)
{
    QString q = v;
    // Doubling single quotes lets the value sit inside a '...' literal, e.g. it's becomes it''s.
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return q;
}

QString textFragment(int op, const QString &v)
{
    const QString q = quoted(v);
    // Odd positions are LIKE and even ones NOT LIKE. Positions 1-2 take the value as typed, 3-4
    // append *, 5-6 prepend * and 7-8 wrap it, matching textOperatorCodes; e.g. op 3 with "Ab"
    // gives " LIKE 'Ab*'".
    switch (op) {
    case 1: return QStringLiteral(" LIKE '") + q + QStringLiteral("'");
    case 2: return QStringLiteral(" NOT LIKE '") + q + QStringLiteral("'");
    case 3: return QStringLiteral(" LIKE '") + q + QStringLiteral("*'");
    case 4: return QStringLiteral(" NOT LIKE '") + q + QStringLiteral("*'");
    case 5: return QStringLiteral(" LIKE '*") + q + QStringLiteral("'");
    case 6: return QStringLiteral(" NOT LIKE '*") + q + QStringLiteral("'");
    case 7: return QStringLiteral(" LIKE '*") + q + QStringLiteral("*'");
    case 8: return QStringLiteral(" NOT LIKE '*") + q + QStringLiteral("*'");
    default: return {};
    }
}

QString rowText(const FilterColumnState &col, FilterColumn c, int i)
{
    const FilterRowState &r = col.rows[i];
    const QString name = filterFieldName(c);
    switch (filterKind(c)) {
    case FilterKind::Number:
        // A number row needs both an operator and a value; if either is missing, the row adds
        // nothing.
        if (r.op < 1 || r.op > 6 || r.value.isEmpty())
            return {};
        return name + numberFragment(r.op, r.value);
    case FilterKind::Text:
        // An empty text value is allowed, so op 1 with "" yields LIKE ''.
        if (r.op < 1 || r.op > 8)
            return {};
        return name + textFragment(r.op, r.value);
    case FilterKind::Values: {
        const QStringList codes = valueCodes(c);
        // A values row writes the code at valueIndex, so AccessMode with index 3 writes "= 0".
        if (r.op < 1 || r.op > 2 || r.valueIndex < 0 || r.valueIndex >= codes.size())
            return {};
        return name + (r.op == 1 ? QStringLiteral(" = ") : QStringLiteral(" <> ")) + codes[r.valueIndex];
    }
    case FilterKind::Date:
        // The date condition is built by fGetWhereText from dateOption, not from rows.
        return {};
    }
    return {};
}

QString isoDay(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// --- Reading the condition by its tokens -----------------------------------

struct Tok {
    enum Kind { Word, Quoted, LParen, RParen, Comma, Op } kind = Word;
    QString text;     // Quoted: without the quotes, doubled quotes made single
};

bool isOpChar(QChar c)
{
    return c == u'<' || c == u'>' || c == u'=';
}

// Splits the text into words, quoted strings (either quote character, with a doubled quote as
// escape), parentheses, commas, and runs of < > = as one operator token. An unterminated quote
// takes the rest of the text.
std::vector<Tok> lex(const QString &s)
{
    std::vector<Tok> out;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'\'' || c == u'"') {
            Tok t{Tok::Quoted, {}};
            int j = i + 1;
            while (j < n) {
                if (s[j] == c) {
                    // A doubled quote inside the literal stands for one quote: 'it''s' gives it's.
                    if (j + 1 < n && s[j + 1] == c) {
                        t.text += c;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                t.text += s[j++];
            }
            out.push_back(t);
            i = j;
        } else if (c == u'(') {
            out.push_back({Tok::LParen, QStringLiteral("(")});
            ++i;
        } else if (c == u')') {
            out.push_back({Tok::RParen, QStringLiteral(")")});
            ++i;
        } else if (c == u',') {
            out.push_back({Tok::Comma, QStringLiteral(",")});
            ++i;
        } else if (isOpChar(c)) {
            int j = i;
            while (j < n && isOpChar(s[j]))
                ++j;
            out.push_back({Tok::Op, s.mid(i, j - i)});
            i = j;
        } else {
            int j = i;
            // A word ends at any delimiter, so Month(Date_Time) lexes as Month, (, Date_Time, ).
            while (j < n && !s[j].isSpace() && s[j] != u'(' && s[j] != u')' && s[j] != u',' && s[j] != u'\''
                   && s[j] != u'"' && !isOpChar(s[j]))
                ++j;
            out.push_back({Tok::Word, s.mid(i, j - i)});
            i = j;
        }
    }
    return out;
}

bool isWord(const Tok &t, const QString &w)
{
    // Keywords and field names match without regard to case.
    return t.kind == Tok::Word && t.text.compare(w, Qt::CaseInsensitive) == 0;
}

using Toks = std::vector<Tok>;

// The top-level parts of a condition joined by AND, each without the one
// pair of parentheses around it.
std::vector<Toks> topLevelParts(const Toks &all)
{
    std::vector<Toks> parts;
    Toks cur;
    int depth = 0;
    for (const Tok &t : all) {
        if (t.kind == Tok::LParen)
            ++depth;
        else if (t.kind == Tok::RParen)
            --depth;
        // Only an AND at depth 0 splits. An AND inside parentheses, as in a span or a column's two
        // rows, stays within its part.
        if (depth == 0 && isWord(t, QStringLiteral("AND"))) {
            parts.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        cur.push_back(t);
    }
    parts.push_back(std::move(cur));
    for (Toks &p : parts) {
        // Unwrap "( ... )" when the first parenthesis closes at the end.
        if (p.size() >= 2 && p.front().kind == Tok::LParen && p.back().kind == Tok::RParen) {
            // The part is unwrapped only when the first parenthesis closes at the last token; "(a)
            // OR (b)" returns to depth 0 early and is kept whole.
            int d = 0;
            bool wraps = true;
            for (size_t i = 0; i < p.size(); ++i) {
                if (p[i].kind == Tok::LParen)
                    ++d;
                else if (p[i].kind == Tok::RParen)
                    --d;
                if (d == 0 && i + 1 < p.size()) {
                    wraps = false;
                    break;
                }
            }
            if (wraps)
                p = Toks(p.begin() + 1, p.end() - 1);
        }
    }
    return parts;
}

QString compact(const Toks &p)
{
    QString s;
    for (const Tok &t : p)
        s += t.kind == Tok::Quoted ? QLatin1Char('"') + t.text + QLatin1Char('"') : t.text;
    return s.toLower();
}

bool isDatePart(const Toks &p)
{
    return !p.empty() && (isWord(p[0], QStringLiteral("Month")) || isWord(p[0], QStringLiteral("Year"))
                          || isWord(p[0], QStringLiteral("Date_Time")));
}

tFilterItem readDatePart(const Toks &p)
{
    tFilterItem item;
    const QString c = compact(p);
    // Only the prefix is tested here; whatever follows the dateadd( is not checked.
    if (c.startsWith(QLatin1String("month(date_time)=month(dateadd("))) {
        item.sOp1 = QStringLiteral("LAST");
        return item;
    }
    if (c.startsWith(QLatin1String("month(date_time)=month(date())"))) {
        item.sOp1 = QStringLiteral("AKT");
        return item;
    }
    // Date_Time >= DateValue ( 'd' ) AND Date_Time <|<= DateValue ( 'd' )
    if (p.size() == 13 && isWord(p[0], QStringLiteral("Date_Time")) && p[1].kind == Tok::Op
        && p[1].text == QLatin1String(">=") && isWord(p[2], QStringLiteral("DateValue"))
        && p[3].kind == Tok::LParen && p[4].kind == Tok::Quoted && p[5].kind == Tok::RParen
        && isWord(p[6], QStringLiteral("AND")) && isWord(p[7], QStringLiteral("Date_Time"))
        && p[8].kind == Tok::Op && (p[8].text == QLatin1String("<") || p[8].text == QLatin1String("<="))
        && isWord(p[9], QStringLiteral("DateValue")) && p[10].kind == Tok::LParen && p[11].kind == Tok::Quoted
        && p[12].kind == Tok::RParen) {
        // The span's inner AND sat at depth 1 before unwrapping, so it survives as token 6. sVal2
        // is the exclusive next day that fGetWhereText wrote.
        item.sOp1 = item.sOp2 = QStringLiteral("SPAN");
        item.sVal1 = p[4].text;
        item.sVal2 = p[11].text;
    }
    return item;
}

// One row "Field op value" from position i; false when it is not one.
bool readRow(const Toks &p, size_t &i, FilterColumn c, QString &op, QString &val)
{
    // The field name must repeat in each row, e.g. "User LIKE 'a' OR User LIKE 'b'".
    if (i >= p.size() || !isWord(p[i], filterFieldName(c)))
        return false;
    ++i;
    if (i >= p.size())
        return false;
    if (isWord(p[i], QStringLiteral("NOT"))) {
        if (i + 1 >= p.size() || !isWord(p[i + 1], QStringLiteral("LIKE")))
            return false;
        op = QStringLiteral("NOT LIKE");
        i += 2;
    } else if (isWord(p[i], QStringLiteral("LIKE"))) {
        op = QStringLiteral("LIKE");
        ++i;
    } else if (p[i].kind == Tok::Op) {
        op = p[i].text;
        ++i;
    } else {
        return false;
    }
    if (i >= p.size())
        return false;
    const bool like = op.endsWith(QLatin1String("LIKE"));
    // LIKE operators need a quoted value and comparison operators a bare word, so "InterfaceNr >
    // '3'" or "User = 'x'" is rejected.
    if (like != (p[i].kind == Tok::Quoted))
        return false;
    if (!like && p[i].kind != Tok::Word)
        return false;
    val = p[i].text;
    ++i;
    return true;
}

// X, X*, *X, *X* (X without "*") become their code; other patterns stay whole.
void splitPattern(QString &op, QString &val)
{
    // Example: LIKE with "*abc" becomes "LIKE *X" with "abc". Values like "a*b", "**" or "*" stay
    // whole, and a value without * stays plain LIKE (position 1).
    if (!op.endsWith(QLatin1String("LIKE")) || !val.contains(QLatin1Char('*')))
        return;
    const bool lead = val.startsWith(QLatin1Char('*'));
    const bool trail = val.endsWith(QLatin1Char('*'));
    const QString x = val.mid(lead ? 1 : 0, val.size() - (lead ? 1 : 0) - (trail ? 1 : 0));
    if (x.isEmpty() || x.contains(QLatin1Char('*')) || val.size() < 2)
        return;
    op += QStringLiteral(" ") + (lead ? QStringLiteral("*") : QString()) + QStringLiteral("X")
        + (trail ? QStringLiteral("*") : QString());
    val = x;
}

tFilterItem readColumnPart(const Toks &p, FilterColumn c)
{
    tFilterItem item;
    size_t i = 0;
    if (!readRow(p, i, c, item.sOp1, item.sVal1))
        return {};
    // At most two rows, joined by AND or OR. Anything after the second row makes the whole column
    // unreadable, and it comes back empty.
    if (i < p.size()) {
        if (!isWord(p[i], QStringLiteral("AND")) && !isWord(p[i], QStringLiteral("OR")))
            return {};
        // The conjunction is upper-cased so that uSetFilterItem's comparison with "OR" also
        // accepts lower-case input.
        item.sConj = p[i].text.toUpper();
        ++i;
        if (!readRow(p, i, c, item.sOp2, item.sVal2) || i != p.size())
            return {};
    }
    splitPattern(item.sOp1, item.sVal1);
    splitPattern(item.sOp2, item.sVal2);
    return item;
}

void applyRow(FilterColumnState &col, FilterColumn c, int i, const QString &op, const QString &val)
{
    FilterRowState &r = col.rows[i];
    switch (filterKind(c)) {
    case FilterKind::Number: {
        // An operator not in the list leaves the row as it was. An empty operator finds position
        // 0, "none", which also clears the value.
        const int pos = int(numberOperatorCodes().indexOf(op));
        if (pos < 0)
            return;
        r.op = pos;
        r.value = pos == 0 ? QString() : val;
        // The list is re-sorted numerically with toLongLong (a non-number counts as 0), so "10"
        // lands after "9".
        if (pos > 0 && !val.isEmpty() && !col.valueList.contains(val)) {
            // A number the list does not offer (no such event now) is added.
            col.valueList << val;
            std::sort(col.valueList.begin(), col.valueList.end(),
                      [](const QString &a, const QString &b) { return a.toLongLong() < b.toLongLong(); });
        }
        return;
    }
    case FilterKind::Text: {
        const int pos = int(textOperatorCodes().indexOf(op));
        if (pos < 0)
            return;
        r.op = pos;
        r.value = pos == 0 ? QString() : val;
        return;
    }
    case FilterKind::Values: {
        const int pos = int(valuesOperatorCodes().indexOf(op));
        // Operator and value index are each set only when found, so an unknown code keeps the
        // row's previous index.
        if (pos >= 0)
            r.op = pos;
        const int v = int(valueCodes(c).indexOf(val));
        if (v >= 0)
            r.valueIndex = v;
        return;
    }
    case FilterKind::Date:
        return;
    }
}

} // namespace

FilterKind filterKind(FilterColumn c)
{
    // InterfaceNr is numeric, AccessMode and Status take fixed codes, Date_Time has its own date
    // options, and every other column is text.
    switch (c) {
    case FilterColumn::InterfaceNr: return FilterKind::Number;
    case FilterColumn::AccessMode:
    case FilterColumn::Status: return FilterKind::Values;
    case FilterColumn::Date_Time: return FilterKind::Date;
    default: return FilterKind::Text;
    }
}

QString filterFieldName(FilterColumn c)
{
    return QString::fromLatin1(kNames[int(c)]);
}

QStringList numberOperatorCodes()
{
    // A list's positions are the values stored in FilterRowState.op; entry 0, the empty string,
    // means no operator.
    return {QString(), "=", "<>", ">", ">=", "<", "<="};
}

QStringList textOperatorCodes()
{
    // "X" marks the value's place; splitPattern produces these forms when reading a LIKE pattern.
    return {QString(), "LIKE", "NOT LIKE", "LIKE X*", "NOT LIKE X*", "LIKE *X", "NOT LIKE *X", "LIKE *X*",
            "NOT LIKE *X*"};
}

QStringList valuesOperatorCodes()
{
    return {QString(), "=", "<>"};
}

QStringList valueCodes(FilterColumn c)
{
    // Codes in the dialog's list order; valueIndex stores a position here, so AccessMode 0 is
    // index 3.
    if (c == FilterColumn::AccessMode)
        return {"1", "2", "4", "0"};
    if (c == FilterColumn::Status)
        return {"1", "2", "4", "8"};
    return {};
}

// Shown fields always come out in column order, joined by ", ".
QString fGetShowFields(const FilterDialogState &s)
{
    QString out;
    for (int i = 0; i < kFilterColumns; ++i) {
        if (!s.col[i].show)
            continue;
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QLatin1String(kNames[i]);
    }
    return out;
}

// Example: InterfaceNr rows "= 3" and ">= 10" with conj 1 give "(InterfaceNr = 3 OR InterfaceNr >=
// 10)". A single row is wrapped too, and topLevelParts unwraps it when reading.
QString fGetFieldWhere(const FilterDialogState &s, FilterColumn c)
{
    if (filterKind(c) == FilterKind::Date)
        return {};
    const FilterColumnState &col = s[c];
    const QString r0 = rowText(col, c, 0);
    const QString r1 = rowText(col, c, 1);
    if (r0.isEmpty() && r1.isEmpty())
        return {};
    if (r0.isEmpty() || r1.isEmpty())
        return QLatin1Char('(') + (r0.isEmpty() ? r1 : r0) + QLatin1Char(')');
    return QLatin1Char('(') + r0 + (col.conj == 1 ? QStringLiteral(" OR ") : QStringLiteral(" AND ")) + r1
        + QLatin1Char(')');
}

QString fGetWhereText(const FilterDialogState &s)
{
    QString date;
    switch (s.dateOption) {
    case DateOption::None: break;
    case DateOption::LastMonth: date = QLatin1String(std_filter::kLastMonth); break;
    case DateOption::CurrentMonth: date = QLatin1String(std_filter::kCurrentMonth); break;
    case DateOption::Span:
        // A span needs both days; without them there is no date condition. The end is written as
        // "< the day after dateTo", so the whole last day is included.
        if (s.dateFrom.isValid() && s.dateTo.isValid())
            date = QStringLiteral("(Date_Time >= DateValue('") + isoDay(s.dateFrom)
                + QStringLiteral("') AND Date_Time < DateValue('") + isoDay(s.dateTo.addDays(1))
                + QStringLiteral("'))");
        break;
    }
    QString out;
    for (int i = 0; i < kFilterColumns; ++i) {
        // The date part takes the Date_Time slot, so parts keep column order, and the top-level
        // AND between them is what topLevelParts splits on.
        const QString part = i == int(FilterColumn::Date_Time) ? date : fGetFieldWhere(s, FilterColumn(i));
        if (part.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QStringLiteral(" AND ");
        out += part;
    }
    return out;
}

tFilterItem fGetFilterItem(const QString &sWhere, FilterColumn c)
{
    if (sWhere.trimmed().isEmpty())
        return {};
    const std::vector<Toks> parts = topLevelParts(lex(sWhere));
    for (const Toks &p : parts) {
        // The first part that belongs to the column wins; later parts for the same column are
        // ignored.
        if (c == FilterColumn::Date_Time) {
            if (isDatePart(p))
                return readDatePart(p);
        } else if (!p.empty() && isWord(p[0], filterFieldName(c))) {
            return readColumnPart(p, c);
        }
    }
    return {};
}

void uSetFilterItem(FilterDialogState &s, const tFilterItem &item, FilterColumn c)
{
    if (filterKind(c) == FilterKind::Date)
        return;
    FilterColumnState &col = s[c];
    applyRow(col, c, 0, item.sOp1, item.sVal1);
    applyRow(col, c, 1, item.sOp2, item.sVal2);
    // Any conjunction other than OR, including none, counts as AND (0).
    col.conj = item.sConj == QLatin1String("OR") ? 1 : 0;
}

void uShowFilter(FilterDialogState &s, const QString &sShowFields, const QString &sWhere)
{
    // Every column is hidden first. Names then match exactly after trimming, with regard to case,
    // and unknown names are ignored.
    for (FilterColumnState &col : s.col)
        col.show = false;
    for (const QString &raw : sShowFields.split(QLatin1Char(','))) {
        const QString name = raw.trimmed();
        for (int i = 0; i < kFilterColumns; ++i) {
            if (name == QLatin1String(kNames[i]))
                s.col[i].show = true;
        }
    }
    for (FilterColumn c : {FilterColumn::InterfaceNr, FilterColumn::AccessMode, FilterColumn::CodeCardID,
                           FilterColumn::User, FilterColumn::Von, FilterColumn::Status}) {
        FilterColumnState &col = s[c];
        // Rows are reset before applying, so a column missing from the where text ends up without
        // a condition.
        for (FilterRowState &r : col.rows)
            r = FilterRowState{};
        col.conj = 0;
        uSetFilterItem(s, fGetFilterItem(sWhere, c), c);
    }
    const tFilterItem d = fGetFilterItem(sWhere, FilterColumn::Date_Time);
    s.dateOption = DateOption::None;
    if (d.sOp1 == QLatin1String("LAST")) {
        s.dateOption = DateOption::LastMonth;
    } else if (d.sOp1 == QLatin1String("AKT")) {
        s.dateOption = DateOption::CurrentMonth;
    } else if (d.sOp1 == QLatin1String("SPAN")) {
        const QDate from = QDate::fromString(d.sVal1, QStringLiteral("yyyy-MM-dd"));
        const QDate toEnd = QDate::fromString(d.sVal2, QStringLiteral("yyyy-MM-dd"));
        // A date in another form cannot be shown: the span stays off.
        if (from.isValid() && toEnd.isValid()) {
            s.dateOption = DateOption::Span;
            s.dateFrom = from;
            // sVal2 is the exclusive next day, so one day is taken back to show the inclusive end
            // chosen in the dialog.
            s.dateTo = toEnd.addDays(-1);
        }
    }
}

} // namespace kape::ausw
