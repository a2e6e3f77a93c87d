// Evaluation conditions and sort texts: read, checked and translated into
// SQLite SQL over StdEval.
//
// An evaluation keeps its condition (`sFilter`) and sort text (`sSort`) in
// the old engine's SQL as the filter dialog and the sort actions write them,
// and a user-defined evaluation stores them in UserDefEvals.  Those texts are
// never run as SQL.  They are read by the small grammar below; what it does
// not know is refused with a reason, and nothing of a refused text reaches
// the database.  What it accepts is written anew as SQLite SQL in which every
// value is a bound parameter.
//
// Conditions (keywords, function and field names without regard to case):
//   condition  := term { OR term }
//   term       := factor { AND factor }
//   factor     := "(" condition ")" | comparison
//   comparison := number-field op integer            InterfaceNr AccessMode Status Nr
//               | text-field [NOT] LIKE 'pattern'    CodeCardID User Von
//               | Date_Time op DateValue('yyyy-MM-dd')
//               | Month(Date_Time) = Month(day)
//               | Year(Date_Time) = Year(day)
//   op         := = | <> | < | <= | > | >=
//   day        := Date() | DateAdd("m", integer, Date())
// A field may be written [Field].  Quotes inside a text are doubled.
//
// Translation:
//   * Month(...) = Month(day) AND Year(...) = Year(day) on the same day
//     becomes a half-open range on the stored text, from the first of that
//     month at midnight to the first of the next; Year alone a year range,
//     Month alone the month digits.  The day comes from the clock handed to
//     translate(), at every run.
//   * DateValue('d') is midnight of d ('yyyy-MM-dd 00:00:00').
//   * Equality terms on one field joined by OR (at any bracketing) become
//     one "field IN (?, ?, ...)", one bound value a term: a long stored
//     chain runs shallow and fast.  What still exceeds SQLite's limits
//     (expression depth, bound values) is refused before it runs.
//   * LIKE / NOT LIKE become jet_like() (platform/db/SqlFunctions.h); a NULL
//     field matches neither.
//   * Comparisons keep SQL's NULL rule: "Status <> 1" does not hold for a
//     row without a status.
//
// Sort texts: empty, or keys "<field> [ASC|DESC]" joined by commas, over the
// seven fields and Nr.  Date_Time and the number fields sort as stored; the
// text fields CodeCardID, User and Von by the kape_de collation.  The order
// always ends with Nr (ascending unless a key says otherwise), so every row
// has one place; keys after Nr and repeated fields change nothing and are
// dropped.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <vector>

namespace kape::ausw {

// The columns of StdEval as the evaluation reads them (SELECT order).
enum class EvalField {
    InterfaceNr = 0,
    AccessMode,
    CodeCardID,
    User,
    TransAdr,
    Von,
    Date_Time,
    Status,
    Nr,
};
inline constexpr int kEvalFieldCount = 9;

QString evalFieldName(EvalField f);
// The field of a name (without regard to case); false when unknown.
bool evalFieldFromName(const QString &name, EvalField *out);
// "InterfaceNr, AccessMode, CodeCardID, "User", TransAdr, Von, Date_Time, Status, Nr"
QString evalSelectList();

// The clock the month conditions follow.
using EvalClock = std::function<QDateTime()>;

struct EvalSortKey {
    EvalField field = EvalField::Nr;
    bool descending = false;
};

// Why a text was refused: what was found where (0-based character position
// in the text, -1 when the text as a whole is at fault).
struct EvalRefusal {
    enum Part { None, Condition, Sort };
    QString reason;               // in English, for logs and checks
    int position = -1;
    int textNr = 0;               // the reason's text number (0: none)
    QStringList args;             // the values put into that text
    Part part = None;             // which of the two texts was refused
    // "reason (at character n)" in the program's language.
    QString describe() const;
};

// A condition and sort text translated for one run.
struct EvalQuery {
    bool ok = false;
    EvalRefusal refusal;            // when !ok
    QString where;                  // SQLite condition with ? placeholders; empty: all rows
    QVariantList values;            // bound in order of the placeholders
    std::vector<EvalSortKey> order; // never empty, ends with Nr

    // "ORDER BY ..." in the given or the reversed direction.
    QString orderBy(bool reversed = false) const;
    // The SQL expression a key sorts by (with its collation).
    static QString sortExpression(EvalField f);
};

// Reads and translates; `now` supplies the day of the month conditions.
EvalQuery translateEvaluation(const QString &filter, const QString &sort, const QDateTime &now);

// Only reads the texts (a stored evaluation before it is used).
EvalRefusal checkFilterText(const QString &filter);   // empty reason: accepted
EvalRefusal checkSortText(const QString &sort);

// An empty text that binds as '' (Qt binds an empty QString without storage
// as NULL).
QString emptyText();
// `v` as a value to bind: a non-NULL empty text stays ''.
QVariant boundValue(const QVariant &v);

// The query text as the evaluation view composes it from its two texts (the
// old engine's form, never run here):
//   "SELECT  *  FROM StdEval [WHERE <filter>] [ ORDER BY <sort>]"
QString evaluationQueryText(const QString &filter, const QString &sort);

// The standard evaluations' condition texts.
namespace std_filter {
inline constexpr const char *kAll = "";
inline constexpr const char *kLastMonth =
    "(Month(Date_Time) = Month(DateAdd(\"m\", -1, Date())) AND Year(Date_Time) = Year(DateAdd(\"m\", -1, Date())))";
inline constexpr const char *kCurrentMonth =
    "(Month(Date_Time) = Month(Date()) AND Year(Date_Time) = Year(Date()))";
inline constexpr const char *kCodes = "(AccessMode = 1)";
inline constexpr const char *kCards = "(AccessMode = 2)";
inline constexpr const char *kFingers = "(AccessMode = 4)";
inline constexpr const char *kFalse = "(Status <> 1)";
inline constexpr const char *kStandardSort = "Date_Time ASC, Nr ASC";
inline constexpr const char *kAllFields = "InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr";
} // namespace std_filter

} // namespace kape::ausw
