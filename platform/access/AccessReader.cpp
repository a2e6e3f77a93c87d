/*
 * Implements the readers declared in AccessReader.h. MdbReader hands the Access file to the
 * kape-mdbcopy helper process, which writes the requested tables into a temporary SQLite file.
 * Both readers then pour SQLite tables into the caller's database through copyTablesFromSqlite.
 * resolveFile first turns the given name into a real path. runHelper starts the helper, enforces
 * the time limit and turns each kind of failure into one error text. copyTablesFromSqlite attaches
 * the source, builds every CREATE statement before running any, runs them in one transaction and
 * detaches again.
 */
#include "platform/access/AccessReader.h"

#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

namespace kape::access {

namespace {

constexpr const char *kHelperName = "kape-mdbcopy";
// The helper writes its one reason line behind this prefix on standard error; runHelper strips it
// off again.
constexpr const char *kHelperPrefix = "kape-mdbcopy: ";
constexpr const char *kSourceSchema = "kape_src";

// Every error text goes through here, so callers may pass a null error pointer.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The file behind `file` (last components matched without regard to case).
QString resolveFile(const QString &file, QString *error)
{
    // An empty name is never resolved; a path that resolves to a folder counts as missing too.
    const QString real = file.isEmpty() ? QString() : db::findFileNoCase(file);
    if (real.isEmpty() || !QFileInfo(real).isFile()) {
        setError(error, QStringLiteral("%1: the file does not exist").arg(file));
        return {};
    }
    return real;
}

struct HelperRun {
    bool ok = false;
    QByteArray out;
};

HelperRun runHelper(const MdbReader::Options &options, const QString &file,
                    const QStringList &args, QString *error)
{
    HelperRun run;
    const QString helper = options.helperPath.isEmpty()
        ? QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kHelperName)
        : options.helperPath;
    if (!QFileInfo(helper).isExecutable()) {
        setError(error, QStringLiteral("%1: the Access reader %2 is missing").arg(file, helper));
        return run;
    }
    QProcess p;
    p.setProgram(helper);
    p.setArguments(args);
    // Standard input is the null device, so the helper can never sit waiting for input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted()) {
        setError(error, QStringLiteral("%1: the Access reader %2 cannot be started: %3")
                            .arg(file, helper, p.errorString()));
        return run;
    }
    // On timeout the helper is killed and then waited for without limit, so no process outlives
    // the QProcess object; the default 30000 ms reads as "30 s" in the message.
    if (!p.waitForFinished(options.timeoutMs)) {
        p.kill();
        p.waitForFinished(-1);
        setError(error, QStringLiteral("%1: reading the file took longer than %2 s and was "
                                       "stopped (the file may be damaged)")
                            .arg(file)
                            .arg(options.timeoutMs / 1000.0));
        return run;
    }
    if (p.exitStatus() == QProcess::CrashExit) {
        setError(error, QStringLiteral("%1: the Access reader broke down on this file "
                                       "(the file may be damaged)")
                            .arg(file));
        return run;
    }
    // Only the last prefixed line of standard error is kept. For example, "kape-mdbcopy: table "X"
    // not found" gives the reason 'table "X" not found', which is then led by the file path.
    // Callers pass the resolved path as file.
    if (p.exitCode() != 0) {
        QString reason;
        const QList<QByteArray> lines = p.readAllStandardError().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith(kHelperPrefix))
                reason = QString::fromUtf8(line.mid(int(std::strlen(kHelperPrefix))));
        }
        if (reason.isEmpty())
            reason = QStringLiteral("the Access reader ended with status %1").arg(p.exitCode());
        // The helper names the file by its resolved path; say it once.
        if (!reason.startsWith(file))
            reason = file + QStringLiteral(": ") + reason;
        setError(error, reason);
        return run;
    }
    run.ok = true;
    run.out = p.readAllStandardOutput();
    return run;
}

} // namespace

std::optional<QStringList> MdbReader::tableNames(const QString &file, QString *error)
{
    const QString real = resolveFile(file, error);
    if (real.isEmpty())
        return std::nullopt;
    // One helper run with --list. Each non-empty output line is one table name, so the trailing
    // newline adds no empty entry.
    const HelperRun run = runHelper(m_options, real, {QStringLiteral("--list"), real}, error);
    if (!run.ok)
        return std::nullopt;
    QStringList names;
    for (const QByteArray &line : run.out.split('\n')) {
        if (!line.isEmpty())
            names << QString::fromUtf8(line);
    }
    return names;
}

bool MdbReader::load(const QString &file, const std::vector<TableRequest> &tables,
                     db::Database &target, QString *error)
{
    // Asking for no tables succeeds without looking at the file at all, even one that does not
    // exist.
    if (tables.empty())
        return true;
    const QString real = resolveFile(file, error);
    if (real.isEmpty())
        return false;
    // The helper's copy lives in this folder, which is removed with the copy on every return
    // below.
    QTemporaryDir dir;  // owner-only, removed with everything in it
    if (!dir.isValid()) {
        setError(error, QStringLiteral("%1: no temporary folder for the copy: %2")
                            .arg(file, dir.errorString()));
        return false;
    }
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    // The order FILE OUT, then each --table followed by its own --column pairs, is what the
    // helper's argument parser expects.
    QStringList args{real, copy};
    for (const TableRequest &t : tables) {
        args << QStringLiteral("--table") << t.table;
        for (const QString &c : t.columns)
            args << QStringLiteral("--column") << c;
    }
    if (!runHelper(m_options, real, args, error).ok)
        return false;
    QString copyError;
    if (!copyTablesFromSqlite(copy, tables, target, &copyError)) {
        // The message names the file as the caller gave it, not the resolved path.
        setError(error, QStringLiteral("%1: %2").arg(file, copyError));
        return false;
    }
    return true;
}

std::optional<QStringList> SqliteFixtureReader::tableNames(const QString &file, QString *error)
{
    const QString real = resolveFile(file, error);
    if (real.isEmpty())
        return std::nullopt;
    db::Database src;
    db::OpenOptions ro;
    ro.readOnly = true;
    // The fixture is opened read-only, so listing its tables cannot change it.
    if (!src.open(real, ro)) {
        setError(error, QStringLiteral("%1: %2").arg(file, src.lastError()));
        return std::nullopt;
    }
    return src.tables();
}

bool SqliteFixtureReader::load(const QString &file, const std::vector<TableRequest> &tables,
                               db::Database &target, QString *error)
{
    // Unlike MdbReader::load, an empty request still needs an existing file; the copy then
    // attaches, plans nothing and commits an empty transaction.
    const QString real = resolveFile(file, error);
    if (real.isEmpty())
        return false;
    QString copyError;
    if (!copyTablesFromSqlite(real, tables, target, &copyError)) {
        setError(error, QStringLiteral("%1: %2").arg(file, copyError));
        return false;
    }
    return true;
}

bool copyTablesFromSqlite(const QString &source, const std::vector<TableRequest> &tables,
                          db::Database &target, QString *error)
{
    if (!target.isOpen()) {
        setError(error, QStringLiteral("no database to copy into"));
        return false;
    }
    if (!QFileInfo(source).isFile()) {
        setError(error, QStringLiteral("the file does not exist"));
        return false;
    }
    const QString schema = QLatin1String(kSourceSchema);
    // The source path is bound as a value; only the fixed schema name is put into the SQL text.
    if (!target.exec(QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema), {source})) {
        setError(error, target.lastError());
        return false;
    }

    // Everything is checked before anything is created.
    struct Plan {
        QString sql;
    };
    std::vector<Plan> plans;
    QString failure;
    QStringList sourceTables;
    {
        db::Query q = target.query(
            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table'").arg(schema));
        if (!q.isValid())
            failure = QStringLiteral("not a readable database: %1").arg(q.lastError());
        while (failure.isEmpty() && q.next())
            sourceTables << q.value(0).toString();
    }
    for (const TableRequest &t : tables) {
        if (!failure.isEmpty())
            break;
        QString actual;
        for (const QString &name : sourceTables) {
            // The requested name is matched against the source without regard to case; the
            // source's own spelling is kept for the SELECT.
            if (name.compare(t.table, Qt::CaseInsensitive) == 0) {
                actual = name;
                break;
            }
        }
        if (actual.isEmpty()) {
            failure = QStringLiteral("table \"%1\" not found").arg(t.table);
            break;
        }
        if (target.hasTable(t.table)) {
            failure = QStringLiteral("table \"%1\" has been read already").arg(t.table);
            break;
        }
        QStringList columns;
        {
            // Column 1 of table_info is the column name.
            db::Query q = target.query(QStringLiteral("PRAGMA %1.table_info(%2)")
                                           .arg(schema, db::quoteIdentifier(actual)));
            while (q.next())
                columns << q.value(1).toString();
        }
        QStringList select;
        // With no column list, every source column is copied under its source name.
        if (t.columns.isEmpty()) {
            for (const QString &c : columns)
                select << db::quoteIdentifier(c);
        }
        for (const QString &want : t.columns) {
            QString found;
            for (const QString &c : columns) {
                if (c.compare(want, Qt::CaseInsensitive) == 0) {
                    found = c;
                    break;
                }
            }
            if (found.isEmpty()) {
                failure = QStringLiteral("column \"%1\" not found in table \"%2\"").arg(want, t.table);
                break;
            }
            // Each requested column is renamed to the spelling asked for. For example, asking for
            // "projektid" where the source has ProjektID gives "ProjektID" AS "projektid".
            select << db::quoteIdentifier(found) + QStringLiteral(" AS ") + db::quoteIdentifier(want);
        }
        if (!failure.isEmpty())
            break;
        // The target table carries the requested name, while the SELECT reads the source under its
        // actual name.
        plans.push_back({QStringLiteral("CREATE TABLE main.%1 AS SELECT %2 FROM %3.%4")
                             .arg(db::quoteIdentifier(t.table), select.join(QStringLiteral(", ")),
                                  schema, db::quoteIdentifier(actual))});
    }

    if (failure.isEmpty()) {
        // The CREATE statements run only once every table and column has been found. The
        // transaction is committed only when all of them succeed.
        db::Transaction tx(target);
        for (const Plan &p : plans) {
            if (!target.exec(p.sql)) {
                failure = target.lastError();
                break;
            }
        }
        if (failure.isEmpty() && !tx.commit())
            failure = target.lastError();
    }
    // Runs on every path after a successful ATTACH. It comes after the transaction's block has
    // closed, because SQLite refuses to detach a schema while a transaction is open.
    target.exec(QStringLiteral("DETACH DATABASE %1").arg(schema));
    if (!failure.isEmpty()) {
        setError(error, failure);
        return false;
    }
    return true;
}

} // namespace kape::access
