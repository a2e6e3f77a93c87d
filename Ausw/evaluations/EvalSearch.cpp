/*
 * Turns one search (field, compare mode, text) into three equal forms: a Jet criteria string, a
 * bound SQLite condition that uses an eval_date_text function, and a predicate run on rows in
 * memory. The coded fields AccessMode and Status are searched by matching the pattern against each
 * code's display text, then comparing the column with the codes whose text matched.
 * findInRecordSet asks the database for the first matching Nr inside the record set's run and
 * order. It falls back to reading rows through the record set with the predicate when the function
 * cannot be registered or the statement fails.
 */
#include "Ausw/evaluations/EvalSearch.h"

#include "Ausw/evaluations/EvalText.h"
#include "platform/db/SqlFunctions.h"
#include "shared/Language.h"

#include <QSqlDriver>

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kape::ausw {

namespace {

// The codes matching() walks, exactly four each; their order is the order matched codes appear in
// the built conditions.
constexpr int kModes[] = {0, 1, 2, 4};
constexpr int kStatuses[] = {1, 2, 4, 8};

// Reads codes[0..3], so every caller must pass an array of four. The text is matched
// case-sensitively, and each code whose display text fits the pattern is kept in array order.
QList<int> matching(const int *codes, QString (*text)(int), int compare, const QString &t)
{
    const db::JetPattern pattern(searchPattern(compare, t), Qt::CaseSensitive);
    QList<int> out;
    for (int i = 0; i < 4; ++i) {
        if (pattern.matches(text(codes[i])))
            out << codes[i];
    }
    return out;
}

// Empty when no code matched, so callers can choose their own fallback; codes {1, 4} on Status
// give "(Status = 1 OR Status = 4)".
QString codePart(const QString &field, const QList<int> &codes)
{
    if (codes.isEmpty())
        return {};
    QStringList terms;
    for (int c : codes)
        terms << field + QStringLiteral(" = ") + QString::number(c);
    return QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// A NULL or non-numeric value never matches. The round trip through int rejects values outside
// int, so a truncated large number cannot land on a code.
bool codeIn(const QVariant &v, const QList<int> &codes)
{
    if (v.isNull())
        return false;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok && codes.contains(int(n)) && qlonglong(int(n)) == n;
}

} // namespace

QString searchDateText(const QVariant &stored)
{
    return fEvalDateText(stored);
}

// Compare 1 is exact, 2 is "starts with", 3 is "ends with", and any other value is "contains"; for
// t "ab", mode 2 gives "ab*" and mode 0 gives "*ab*".
QString searchPattern(int compare, const QString &t)
{
    switch (compare) {
    case 1: return t;
    case 2: return t + QLatin1Char('*');
    case 3: return QLatin1Char('*') + t;
    default: return QLatin1Char('*') + t + QLatin1Char('*');
    }
}

// Only the four codes in kModes have a text; any other code gives an empty string.
QString accessModeText(int code)
{
    switch (code) {
    case 0: return fGetText(2910);
    case 1: return fGetText(2911);
    case 2: return fGetText(2912);
    case 4: return fGetText(2909);
    default: return {};
    }
}

QString statusText(int code)
{
    switch (code) {
    case 1: return fGetText(2913);
    case 2: return fGetText(2914);
    case 4: return fGetText(2915);
    case 8: return fGetText(2916);
    default: return {};
    }
}

QList<int> matchingAccessModes(int compare, const QString &t)
{
    return matching(kModes, &accessModeText, compare, t);
}

QList<int> matchingStatuses(int compare, const QString &t)
{
    return matching(kStatuses, &statusText, compare, t);
}

// Quotes are doubled only for the quoted literal, while the code lookups use the raw text so they
// match the display texts as shown. A field search whose text fits no code compares with -1, which
// is not among the listed codes, so the condition stays valid. In the all-fields case the code
// parts are simply left out.
QString fGetSearchCriteria(const SearchSpec &s)
{
    QString t = s.text;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    const QString v = QLatin1Char('\'') + searchPattern(s.compare, t) + QLatin1Char('\'');
    const QString modes = codePart(QStringLiteral("AccessMode"), matchingAccessModes(s.compare, s.text));
    const QString statuses = codePart(QStringLiteral("Status"), matchingStatuses(s.compare, s.text));
    switch (s.field) {
    case 1: return QStringLiteral("CStr(InterfaceNr) LIKE ") + v;
    case 2: return modes.isEmpty() ? QStringLiteral("AccessMode = -1") : modes;
    case 3: return QStringLiteral("CodeCardID LIKE ") + v;
    case 4: return QStringLiteral("User LIKE ") + v;
    case 5: return QStringLiteral("Von LIKE ") + v;
    case 6: return QStringLiteral("CStr(Date_Time) LIKE ") + v;
    case 7: return statuses.isEmpty() ? QStringLiteral("Status = -1") : statuses;
    default: {
        QString c = QStringLiteral("CStr(InterfaceNr) LIKE ") + v + QStringLiteral(" OR ");
        if (!modes.isEmpty())
            c += modes + QStringLiteral(" OR ");
        c += QStringLiteral("CodeCardID LIKE ") + v + QStringLiteral(" OR ");
        c += QStringLiteral("User LIKE ") + v + QStringLiteral(" OR ");
        c += QStringLiteral("Von LIKE ") + v + QStringLiteral(" OR ");
        c += QStringLiteral("CStr(Date_Time) LIKE ") + v;
        if (!statuses.isEmpty())
            c += QStringLiteral(" OR ") + statuses;
        return c;
    }
    }
}

// The pattern is shared by pointer, so every lambda copied into the returned predicate uses one
// compiled pattern. NULL values never match. InterfaceNr is matched as its decimal text, and
// Date_Time as searchDateText().
EvalRecordSet::Predicate searchPredicate(const SearchSpec &s)
{
    auto pattern = std::make_shared<db::JetPattern>(searchPattern(s.compare, s.text));
    const auto like = [pattern](const QVariant &v) { return !v.isNull() && pattern->matches(v.toString()); };
    const auto number = [pattern](const QVariant &v) {
        return !v.isNull() && pattern->matches(QString::number(v.toLongLong()));
    };
    const auto date = [pattern](const QVariant &v) {
        return !v.isNull() && pattern->matches(searchDateText(v));
    };
    QList<int> modes = matchingAccessModes(s.compare, s.text);
    QList<int> statuses = matchingStatuses(s.compare, s.text);
    switch (s.field) {
    case 1: return [number](const EvalRow &r) { return number(r[EvalField::InterfaceNr]); };
    case 2:
        // The -1 keeps a field search with no matching code text from matching any listed code, as
        // in the criteria string.
        if (modes.isEmpty())
            modes << -1;
        return [modes](const EvalRow &r) { return codeIn(r[EvalField::AccessMode], modes); };
    case 3: return [like](const EvalRow &r) { return like(r[EvalField::CodeCardID]); };
    case 4: return [like](const EvalRow &r) { return like(r[EvalField::User]); };
    case 5: return [like](const EvalRow &r) { return like(r[EvalField::Von]); };
    case 6: return [date](const EvalRow &r) { return date(r[EvalField::Date_Time]); };
    case 7:
        if (statuses.isEmpty())
            statuses << -1;
        return [statuses](const EvalRow &r) { return codeIn(r[EvalField::Status], statuses); };
    default:
        // Captures the code lists as they are; an empty list makes codeIn() false, so that field
        // drops out of the OR.
        return [=](const EvalRow &r) {
            return number(r[EvalField::InterfaceNr]) || codeIn(r[EvalField::AccessMode], modes)
                || like(r[EvalField::CodeCardID]) || like(r[EvalField::User]) || like(r[EvalField::Von])
                || date(r[EvalField::Date_Time]) || codeIn(r[EvalField::Status], statuses);
        };
    }
}

namespace {

// searchDateText() on the stored UTF-8 text, written into `out` (at least
// kDateTextBytes long) by the grid's own slicer; the length, or -1 when the
// text is left to searchDateText() (not a stored time, or a form it does
// not cut).
constexpr int kDateTextBytes = kStoredDateTextBytes;

// Returns -1 when the slicer does not cut this text, which sends dateTextFunction() to its slower
// fallback.
int storedDateTextUtf8(const unsigned char *s, int n, char *out)
{
    return fStoredDateTextUtf8(reinterpret_cast<const char *>(s), n, out, kape::lang::currentLanguage());
}

void dateTextFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // A wrong argument count or an SQL NULL gives NULL, so jet_like on it cannot match.
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    // A NULL pointer for a non-NULL value means the text conversion failed to allocate, so the
    // error is reported as out of memory.
    if (!t) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    // A stored time is cut straight from its bytes, without a copy per row.
    char buf[kDateTextBytes];
    // sqlite3_value_bytes is read after sqlite3_value_text, so it gives the UTF-8 length of the
    // converted text.
    const int n = storedDateTextUtf8(reinterpret_cast<const unsigned char *>(t), sqlite3_value_bytes(argv[0]), buf);
    if (n >= 0) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since buf dies when the function returns.
        sqlite3_result_text(ctx, buf, n, SQLITE_TRANSIENT);
        return;
    }
    const QByteArray out = searchDateText(QString::fromUtf8(t, sqlite3_value_bytes(argv[0]))).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// Appends one bound value per code, in placeholder order. There are no parentheses; callers either
// use the terms alone, OR them with other terms, or wrap them.
QString codeTerms(const QString &field, const QList<int> &codes, QVariantList &values)
{
    QStringList terms;
    for (int c : codes) {
        terms << field + QStringLiteral(" = ?");
        values << c;
    }
    return terms.join(QStringLiteral(" OR "));
}

} // namespace

// Each call of like() appends the pattern to values. The order of calls must therefore match the
// order of the "?" placeholders, and C++17 evaluates the chained << left to right. The text is
// bound as a value, so no quote doubling is needed here.
SearchCondition searchCondition(const SearchSpec &s)
{
    SearchCondition c;
    const QString p = searchPattern(s.compare, s.text);
    auto like = [&](const QString &expr) {
        c.values << p;
        return QStringLiteral("jet_like(") + expr + QStringLiteral(", ?)");
    };
    const QString number = QStringLiteral("CAST(InterfaceNr AS TEXT)");
    const QString date = QStringLiteral("eval_date_text(Date_Time)");
    QList<int> modes = matchingAccessModes(s.compare, s.text);
    QList<int> statuses = matchingStatuses(s.compare, s.text);
    switch (s.field) {
    case 1: c.where = like(number); break;
    case 2:
        if (modes.isEmpty())
            modes << -1;
        c.where = codeTerms(QStringLiteral("AccessMode"), modes, c.values);
        break;
    case 3: c.where = like(QStringLiteral("CodeCardID")); break;
    case 4: c.where = like(QStringLiteral("\"User\"")); break;
    case 5: c.where = like(QStringLiteral("Von")); break;
    case 6: c.where = like(date); break;
    case 7:
        if (statuses.isEmpty())
            statuses << -1;
        c.where = codeTerms(QStringLiteral("Status"), statuses, c.values);
        break;
    default: {
        QStringList terms;
        terms << like(number);
        if (!modes.isEmpty())
            terms << codeTerms(QStringLiteral("AccessMode"), modes, c.values);
        terms << like(QStringLiteral("CodeCardID")) << like(QStringLiteral("\"User\"")) << like(QStringLiteral("Von"))
              << like(date);
        if (!statuses.isEmpty())
            terms << codeTerms(QStringLiteral("Status"), statuses, c.values);
        c.where = terms.join(QStringLiteral(" OR "));
        break;
    }
    }
    return c;
}

// Reaches the raw sqlite3 handle through the Qt driver. It gives false for a closed connection or
// a driver whose handle is not "sqlite3*". It registers on every call, and a later registration of
// the same name and arity replaces the earlier one.
bool registerSearchFunctions(db::Database &db)
{
    const QSqlDatabase conn = db.connection();
    if (!conn.isOpen() || !conn.driver())
        return false;
    const QVariant h = conn.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *handle = *static_cast<sqlite3 *const *>(h.data());
    if (!handle)
        return false;
    // Not deterministic: the text follows the program's language.
    return sqlite3_create_function_v2(handle, "eval_date_text", 1, SQLITE_UTF8, nullptr, dateTextFunction, nullptr,
                                      nullptr, nullptr)
        == SQLITE_OK;
}

bool findInRecordSet(EvalRecordSet &rs, const SearchSpec &s, bool fromStart)
{
    const EvalQuery *q = rs.query();
    if (!q)
        return false;
    // With no current row there is nothing to continue after, so the search starts from the first
    // row.
    if (!fromStart && !rs.hasCurrent())
        fromStart = true;
    // This copy carries only the query, bound and count that keysetCondition() builds its text
    // from.
    EvalRun run;
    run.query = *q;
    run.highestNr = rs.highestNr();
    run.count = rs.recordCount();
    const SearchCondition cond = searchCondition(s);
    QVariantList values;
    QString sql = QStringLiteral("SELECT Nr FROM StdEval WHERE ");
    if (!q->where.isEmpty()) {
        sql += QLatin1Char('(') + q->where + QStringLiteral(") AND ");
        values += q->values;
    }
    // The Nr bound keeps the search inside the run, so rows logged after it opened are never
    // found. The values are appended in the same order as the placeholders: the query's values,
    // the bound, the search values, then the keyset values.
    sql += QStringLiteral("+Nr <= ? AND (") + cond.where + QLatin1Char(')');
    values << run.highestNr;
    values += cond.values;
    if (!fromStart) {
        const EvalRow *cur = rs.current();
        if (!cur)
            return false;
        // The anchor is copied because a pointer from current() only holds until the next call.
        const EvalRow anchor = *cur;
        sql += QStringLiteral(" AND ") + eval_read::keysetCondition(run, anchor, false, values);
    }
    sql += QLatin1Char(' ') + q->orderBy() + QStringLiteral(" LIMIT 1");
    db::Database &db = rs.database();
    if (registerSearchFunctions(db)) {
        db::Query found = db.query(sql, values);
        if (found.isValid()) {
            const bool any = found.next();
            const qint64 nr = any ? found.value(0).toLongLong() : 0;
            // next() returning false with an error set means the statement failed, not that no row
            // matched; only then does the code fall back to reading rows.
            const bool failed = !any && !found.lastError().isEmpty();
            // finish() releases the statement before findNr() runs, so no statement stays open
            // between calls.
            found.finish();
            if (!failed)
                return any && rs.findNr(nr);
        }
    }
    // The database could not run it: the rows are read and matched here.
    const EvalRecordSet::Predicate pred = searchPredicate(s);
    // Reads and matches rows window by window; findNext() continues after the current row in the
    // view's order.
    return fromStart ? rs.findFirst(pred) : rs.findNext(pred);
}

// Fields 1 to 7 map to columns 0 to 6, so field 4 gives 3. An all-fields search returns the first
// field whose own predicate matches the row, or -1 when none does.
int searchFoundColumn(const SearchSpec &s, const EvalRow &row)
{
    if (s.field >= 1 && s.field <= 7)
        return s.field - 1;
    for (int field = 1; field <= 7; ++field) {
        if (searchPredicate({field, s.compare, s.text})(row))
            return field - 1;
    }
    return -1;
}

} // namespace kape::ausw
