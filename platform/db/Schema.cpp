// Schema work: the database templates bundled as resources (their SQL, split
// into statements, and new database files made from them) and Database's
// table and column introspection.
#include "platform/db/Database.h"
#include "platform/db/DatabaseInternal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace; the schemas live in a
// static library, so their resource is registered on first use.
static void kapeInitSchemaResources()
{
    // std::call_once registers the resource once, even when several threads ask for a schema at
    // the same time.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(kape_db_schemas); });
}

namespace kape::db {

using namespace detail;

// ---------------------------------------------------------------------------
// Templates
// ---------------------------------------------------------------------------


QString schemaSql(const QString &schemaName)
{
    kapeInitSchemaResources();
    // Only these two template names are known; any other name, like a resource that cannot be
    // read, gives an empty string, which createFromSchema() reports as an unknown schema.
    if (schemaName != QLatin1String("projects") && schemaName != QLatin1String("eval_template"))
        return {};
    QFile f(QStringLiteral(":/kape/sql/%1.sql").arg(schemaName));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Cuts a script into statements at semicolons that stand outside quotes and comments, tracking the
// words of the current statement to tell a trigger body apart. Comments are dropped (a line
// comment becomes a newline, a block comment a blank), quoted parts are copied unchanged, and each
// statement is trimmed and keeps its closing semicolon; trailing text without one is kept as a
// last statement.
QStringList splitSqlStatements(const QString &sql)
{
    QStringList out;
    QString cur;
    QStringList words;        // upper-case words of the current statement, in order
    QString word;
    auto endWord = [&] {
        if (!word.isEmpty()) {
            words << word.toUpper();
            word.clear();
        }
    };
    auto isTrigger = [&] {
        // CREATE [TEMP|TEMPORARY] TRIGGER
        if (words.size() >= 2 && words[0] == QLatin1String("CREATE")) {
            if (words[1] == QLatin1String("TRIGGER"))
                return true;
            if (words.size() >= 3
                && (words[1] == QLatin1String("TEMP") || words[1] == QLatin1String("TEMPORARY"))
                && words[2] == QLatin1String("TRIGGER"))
                return true;
        }
        return false;
    };
    const int n = sql.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = sql[i];
        // The inner scan stops on the newline itself; the loop's ++i then steps past it.
        if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            endWord();
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            cur += QLatin1Char('\n');
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            endWord();
            i += 2;
            while (i < n && !(sql[i] == QLatin1Char('*') && i + 1 < n && sql[i + 1] == QLatin1Char('/')))
                ++i;
            ++i;
            cur += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')
            || c == QLatin1Char('[')) {
            endWord();
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            cur += c;
            ++i;
            while (i < n) {
                cur += sql[i];
                if (sql[i] == close) {
                    // A doubled quote (as in 'it''s') is an escaped quote and does not end the
                    // string; brackets have no such escape.
                    if (close != QLatin1Char(']') && i + 1 < n && sql[i + 1] == close) {
                        cur += sql[++i];
                        ++i;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // A quoted part counts as one word, so a quoted identifier can never be taken for
            // CREATE, TRIGGER or END.
            words << QStringLiteral("<q>");
            continue;
        }
        if (c == QLatin1Char(';')) {
            endWord();
            cur += c;
            // In a trigger only the semicolon after END closes the statement. Example: "CREATE
            // TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET x = 1; END;" passes over the first
            // semicolon (last word 1) and is cut at the second.
            if (isTrigger() && (words.isEmpty() || words.last() != QLatin1String("END")))
                continue;   // a statement inside the trigger body
            const QString stmt = cur.trimmed();
            // A semicolon on its own, as in ";;", gives no statement.
            if (stmt != QLatin1String(";"))
                out << stmt;
            cur.clear();
            words.clear();
            continue;
        }
        if (c.isLetterOrNumber() || c == QLatin1Char('_'))
            word += c;
        else
            endWord();
        cur += c;
    }
    endWord();
    const QString rest = cur.trimmed();
    if (!rest.isEmpty())
        out << rest;
    return out;
}

// Makes a new database file at `path` from a template; it fails with a message in `error` when the
// template is unknown, a file is already there or the folder is missing.
bool createFromSchema(const QString &path, const QString &schemaName, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString sql = schemaSql(schemaName);
    if (sql.isEmpty())
        return fail(QStringLiteral("Unknown database schema \"%1\"").arg(schemaName));
    // Any file that findFileNoCase() finds for the path counts as existing, so nothing is
    // overwritten.
    if (!findFileNoCase(path).isEmpty())
        return fail(QStringLiteral("%1: the file exists already").arg(path));
    const QFileInfo target(path);
    if (!QFileInfo(target.path()).isDir())
        return fail(QStringLiteral("%1: the folder does not exist").arg(target.path()));

    // Build the file beside its final place and rename it when complete, so
    // nobody ever sees a half-made database under the real name.
    const QString tmp = QDir(target.path())
                            .filePath(QStringLiteral(".%1.%2.creating")
                                          .arg(target.fileName(),
                                               QUuid::createUuid().toString(QUuid::Id128)));
    // Removes the temporary file and every side file SQLite may have left beside it (write-ahead
    // log, shared memory, rollback journal).
    auto removeTmp = [&] {
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-wal"));
        QFile::remove(tmp + QStringLiteral("-shm"));
        QFile::remove(tmp + QStringLiteral("-journal"));
    };
    {
        // The block ends before the rename so that the Database is gone and no handle on the
        // temporary file remains.
        Database db;
        OpenOptions opt;
        opt.createIfMissing = true;
        if (!db.open(tmp, opt)) {
            const QString e = db.lastError();
            removeTmp();
            return fail(e);
        }
        // All statements run in one transaction: when one fails, it is rolled back, the connection
        // closed and the temporary files removed, so nothing is left behind.
        Transaction tx(db);
        if (!tx.isActive()) {
            const QString e = db.lastError();
            db.close();
            removeTmp();
            return fail(e);
        }
        for (const QString &stmt : splitSqlStatements(sql)) {
            if (!db.exec(stmt)) {
                const QString e = db.lastError();
                tx.rollback();
                db.close();
                removeTmp();
                return fail(e);
            }
        }
        if (!tx.commit()) {
            const QString e = db.lastError();
            db.close();
            removeTmp();
            return fail(e);
        }
        db.close();
    }
    // Closing the last connection checkpoints the write-ahead log; only the
    // database file itself remains.
    QFile::remove(tmp + QStringLiteral("-wal"));
    QFile::remove(tmp + QStringLiteral("-shm"));
    // QFile::rename does not replace an existing file, so a file that appeared at `path` meanwhile
    // makes this fail; the temporary file is then removed.
    if (!QFile::rename(tmp, path)) {
        removeTmp();
        return fail(QStringLiteral("%1: cannot create the file").arg(path));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Schema information
// ---------------------------------------------------------------------------

QStringList Database::tables() const
{
    QStringList r;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    // '_' is a LIKE wildcard, so it is escaped to leave out just SQLite's own tables, whose names
    // start with "sqlite_". A failed query gives an empty list, as in views() below.
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                              "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")))
        while (q.next())
            r << q.value(0).toString();
    return r;
}

QStringList Database::views() const
{
    QStringList r;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name")))
        while (q.next())
            r << q.value(0).toString();
    return r;
}

bool Database::hasTable(const QString &name) const
{
    if (!isOpen())
        return false;
    // A table counts as present when objectType() finds any type for the name.
    return !objectType(connection(), name).isEmpty();
}

QStringList Database::columns(const QString &tableOrView) const
{
    QStringList r;
    if (!isOpen())
        return r;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(tableOrView))))
        while (q.next())
            r << q.value(1).toString();
    return r;
}

} // namespace kape::db
