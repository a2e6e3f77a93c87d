/*
 * Builds the filter dialog's value lists: the SELECT text for the lists read from the database,
 * the reading of those lists, and the fixed lists taken from the language texts. valueListSql
 * alone decides which keys are database lists. isDatabaseValueList and readValueList both go
 * through it, so a key it does not know gives no SQL, false and an empty list.
 */
#include "Ausw/evaluations/FilterValueLists.h"

#include "platform/db/SqlFunctions.h"
#include "shared/Language.h"

namespace kape::ausw {

QString valueListSql(const QString &key)
{
    const QString collate = QStringLiteral(" COLLATE ") + QLatin1String(db::kGermanCollation);
    QString field;
    // InterfaceNr is ordered as stored, without the collation the text fields get.
    if (key == QLatin1String("INTNR"))
        return QStringLiteral("SELECT DISTINCT InterfaceNr FROM StdEval ORDER BY InterfaceNr");
    // Only these three keys get the collated outer SELECT; any other key returns an empty text.
    if (key == QLatin1String("ZKCODE"))
        field = QStringLiteral("CodeCardID");
    else if (key == QLatin1String("USER"))
        field = QStringLiteral("\"User\"");
    else if (key == QLatin1String("FROM"))
        field = QStringLiteral("Von");
    else
        return {};
    // The exact values first (a quick binary comparison over every row), then
    // those few merged and ordered by the collation.
    return QStringLiteral("SELECT DISTINCT v") + collate + QStringLiteral(" FROM (SELECT DISTINCT ") + field
        + QStringLiteral(" AS v FROM StdEval) ORDER BY 1");
}

bool isDatabaseValueList(const QString &key)
{
    return !valueListSql(key).isEmpty();
}

QStringList readValueList(db::Database &db, const QString &key, bool *failed)
{
    QStringList list;
    const QString sql = valueListSql(key);
    if (failed)
        *failed = false;
    if (sql.isEmpty())
        return list;
    db::Query q = db.query(sql);
    // A query that could not be run leaves the list empty and sets *failed.
    if (!q.isValid()) {
        if (failed)
            *failed = true;
        return list;
    }
    while (q.next())
        list << q.value(0).toString();
    // An error met while stepping keeps the rows read so far and only sets *failed.
    if (failed && !q.lastError().isEmpty())
        *failed = true;
    q.finish();
    return list;
}

QStringList fixedValueList(const QString &key)
{
    QStringList out;
    if (key == QLatin1String("ZGART")) {
        // Each fixed list is four consecutive text numbers, and their order is the order of the
        // codes in valueCodes.
        for (int n = 2300; n <= 2303; ++n)
            out << fGetText(n);
    } else if (key == QLatin1String("STATUS")) {
        for (int n = 2310; n <= 2313; ++n)
            out << fGetText(n);
    }
    return out;
}

} // namespace kape::ausw
