// The connection: Database (opening a file, statements, row helpers,
// transactions, copies), Query, Transaction and PendingRow, with the value
// helpers they share (yes/no and date forms, identifier quoting, file lookup
// without regard to case) and the error and statement helpers of
// DatabaseInternal.h.
#include "platform/db/Database.h"
#include "platform/db/DatabaseInternal.h"
#include "platform/db/SqlFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRegularExpression>
#include <QSqlError>

#include <atomic>

namespace kape::db {

namespace {

// Shared by every Database in the process. Each open() increments it, so each Qt connection gets
// its own name (kape_db_1, kape_db_2, ...), even when several threads open at once.
std::atomic<quint64> g_connectionCounter{0};

// SQLite primary result codes that callers distinguish.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteNotADb = 26;

// Busy timeout of a connection, kept as a property so error texts can say how
// long a statement waited.
int busyTimeoutOf(const QSqlDatabase &db)
{
    // Reads back the option string that open() set. For example,
    // "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY" splits into two options. The prefix is 21
    // characters, so mid(21) leaves "5000".
    const QStringList opts = db.connectOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &o : opts) {
        const QString t = o.trimmed();
        if (t.startsWith(QLatin1String("QSQLITE_BUSY_TIMEOUT=")))
            return t.mid(21).toInt();
    }
    // With no timeout option, or a value that is not a number, the wait is reported as 0 ms.
    return 0;
}

} // namespace

namespace detail {

// Maps a Qt SQL error onto the ErrorKind that callers branch on. Qt carries the SQLite result code
// as text. Extended codes keep the primary code in their low byte, so 261 & 0xff gives 5 and reads
// as Busy.
ErrorKind kindOf(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    // A missing or non-numeric code gives Other rather than being read as code 0.
    if (!ok)
        return ErrorKind::Other;
    switch (code) {
    // Busy and locked both become Busy, which is the kind errorText reports together with the wait
    // time.
    case kSqliteBusy:
    case kSqliteLocked:
        return ErrorKind::Busy;
    case kSqliteConstraint:
        return ErrorKind::Constraint;
    case kSqliteNotADb:
        return ErrorKind::NotADatabase;
    case kSqliteCantOpen:
        return ErrorKind::NotFound;
    default:
        return ErrorKind::Other;
    }
}

// Builds the message stored by Database and Query: the database file name, the best available
// error text and, when sql is given, the statement collapsed to one line. Example: Busy on
// /tmp/a.db with a 5000 ms timeout gives "/tmp/a.db: the database is locked by another connection
// (waited 5000 ms): database is locked [in: ...]".
QString errorText(const QSqlDatabase &db, const QSqlError &e, const QString &sql, ErrorKind kind)
{
    // SQLite's own text; Qt's driver text where SQLite has none (for example
    // "Unable to execute multiple statements at a time").
    QString native = e.databaseText();
    // An empty SQLite text, or one saying "not an error", is treated alike and replaced by the
    // driver's text.
    if (native.isEmpty() || native == QLatin1String("not an error"))
        native = e.driverText();
    // The last fallback is Qt's combined text.
    if (native.isEmpty())
        native = e.text();
    QString msg;
    if (kind == ErrorKind::Busy) {
        msg = QStringLiteral("%1: the database is locked by another connection "
                             "(waited %2 ms): %3")
                  .arg(db.databaseName())
                  .arg(busyTimeoutOf(db))
                  .arg(native);
    } else {
        msg = QStringLiteral("%1: %2").arg(db.databaseName(), native);
    }
    if (!sql.isEmpty())
        msg += QStringLiteral(" [in: %1]").arg(sql.simplified());
    return msg;
}

// Values as they are stored: dates as ISO text, yes/no as -1/0.
QVariant storedForm(const QVariant &v)
{
    // An invalid QVariant passes through unchanged, and the driver binds it as NULL.
    if (!v.isValid())
        return v;
    // A QDate becomes yyyy-MM-dd text and a QTime becomes HH:mm:ss text. An invalid date or time
    // becomes an invalid QVariant, which stores NULL. A bool goes through fromYesNo, so true is
    // stored as -1.
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return toDbDateTime(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().isValid() ? QVariant(v.toDate().toString(QStringLiteral("yyyy-MM-dd")))
                                    : QVariant();
    case QMetaType::QTime:
        return v.toTime().isValid() ? QVariant(v.toTime().toString(QStringLiteral("HH:mm:ss")))
                                    : QVariant();
    case QMetaType::Bool:
        return fromYesNo(v.toBool());
    default:
        return v;
    }
}

// Central executor for Database and PendingRow. It resets out, checks that the connection is open,
// prepares a fresh forward-only statement, binds positional values and then named values (each
// through storedForm), and executes. On failure out.kind and out.error are filled in and false is
// returned. The caller owns q and must finish it.
bool runOn(const QSqlDatabase &db, QSqlQuery &q, const QString &sql, const QVariantList *pos,
           const QVariantMap *named, ExecOutcome &out)
{
    // Resetting out keeps an earlier ok flag, row count or insert id from leaking into this
    // result.
    out = ExecOutcome{};
    if (!db.isValid() || !db.isOpen()) {
        out.kind = ErrorKind::NotOpen;
        out.error = QStringLiteral("The database is not open [in: %1]").arg(sql.simplified());
        return false;
    }
    // Replaces whatever q held before, so the caller's object now carries this statement and its
    // result rows.
    q = QSqlQuery(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        out.kind = kindOf(q.lastError());
        out.error = errorText(db, q.lastError(), sql, out.kind);
        return false;
    }
    if (pos) {
        for (const QVariant &v : *pos)
            q.addBindValue(storedForm(v));
    }
    if (named) {
        // A key without a prefix gets ':', so "id" and ":id" both bind to :id. Names starting with
        // '@' or '$' are kept as written.
        for (auto it = named->cbegin(); it != named->cend(); ++it) {
            QString name = it.key();
            if (!name.startsWith(QLatin1Char(':')) && !name.startsWith(QLatin1Char('@'))
                && !name.startsWith(QLatin1Char('$')))
                name.prepend(QLatin1Char(':'));
            q.bindValue(name, storedForm(it.value()));
        }
    }
    if (!q.exec()) {
        out.kind = kindOf(q.lastError());
        out.error = errorText(db, q.lastError(), sql, out.kind);
        return false;
    }
    out.ok = true;
    // rowsAffected counts rows changed by INSERT, UPDATE or DELETE. lastInsertId is the rowid of
    // the latest insert, which insertRow returns.
    out.rowsAffected = q.numRowsAffected();
    out.lastInsertId = q.lastInsertId();
    return true;
}

// For statements whose rows are not needed. The query is finished as soon as it has run, so the
// statement does not stay open.
bool runOn(const QSqlDatabase &db, const QString &sql, const QVariantList &pos, ExecOutcome &out)
{
    QSqlQuery q;
    const bool ok = runOn(db, q, sql, &pos, nullptr, out);
    q.finish();
    return ok;
}

// "table" / "view" / "" for a name (case-insensitive).
QString objectType(const QSqlDatabase &db, const QString &name, QString *realName)
{
    // Matches the name against sqlite_master ignoring case and reports its stored spelling through
    // realName. For example, "orders" finds table "Orders" and sets realName to "Orders". No
    // match, or a failed statement, gives an empty string and leaves realName untouched.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN ('table','view') "
                             "AND name = ? COLLATE NOCASE"));
    q.addBindValue(name);
    if (q.exec() && q.next()) {
        if (realName)
            *realName = q.value(1).toString();
        return q.value(0).toString();
    }
    return {};
}

// toYesNo uses this to choose numeric comparison. Strings and bools are not numeric here, so text
// such as "1" takes the string path.
bool isNumericType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

bool toYesNo(const QVariant &v)
{
    // Traces: NULL gives false, 3 gives true, "0.0" parses to 0 and gives false, "  " gives false,
    // "No" gives false. "yes" and any other unmatched text give true.
    if (!v.isValid() || v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumericType(v))
        return v.toDouble() != 0.0;
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return false;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok)
        return d != 0.0;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return false;
    return true;
}

QVariant fromYesNo(bool yes)
{
    // Stored as a 64-bit integer, -1 for yes. toYesNo reads any nonzero number back as yes.
    return QVariant(static_cast<qint64>(yes ? -1 : 0));
}

QVariant toDbDateTime(const QDateTime &dt)
{
    // An invalid date-time becomes a null string QVariant, which binds as NULL. A valid one is
    // converted to local time before formatting.
    if (!dt.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    return dt.toLocalTime().toString(QLatin1String(kDbDateTimeFormat));
}

// Tries kDbDateTimeFormat first, then ISO 8601, then a bare yyyy-MM-dd at midnight. A value that
// is already a QDateTime is returned as is. Input that is NULL, invalid or unparsable gives an
// invalid QDateTime.
QDateTime fromDbDateTime(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString s = v.toString().trimmed();
    QDateTime dt = QDateTime::fromString(s, QLatin1String(kDbDateTimeFormat));
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

// Doubles each embedded double quote and wraps the name in quotes, so my"tab becomes "my""tab" and
// is read as one identifier.
QString quoteIdentifier(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// The expression is inserted as written, without quoting, so it must already be valid SQL. For
// example, jetVal("price") gives CAST(price AS NUMERIC).
QString jetVal(const QString &expression)
{
    return QStringLiteral("CAST(%1 AS NUMERIC)").arg(expression);
}

// Returns the path unchanged if it exists or is a symlink. Otherwise it walks the cleaned path one
// component at a time: a component that exists as spelled is kept, and one that does not is
// replaced by a directory entry equal to it ignoring case. If any component has no match, the
// result is empty. Example: Data/Shop.DB on a disk holding data/shop.db gives data/shop.db.
QString findFileNoCase(const QString &path)
{
    if (path.isEmpty())
        return {};
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return path;
    const QString clean = QDir::cleanPath(path);
    // Only a leading '/' makes the path absolute. Relative paths are searched from the current
    // directory through the "." base.
    const bool absolute = clean.startsWith(QLatin1Char('/'));
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur = absolute ? QStringLiteral("/") : QString();
    for (const QString &part : parts) {
        const QString base = cur.isEmpty() ? QStringLiteral(".") : cur;
        const QString join = cur.isEmpty() ? part
                             : (cur.endsWith(QLatin1Char('/')) ? cur + part : cur + QLatin1Char('/') + part);
        // ".." is kept without lookup, because entryList with NoDotAndDotDot never lists it.
        if (QFileInfo::exists(join) || QFileInfo(join).isSymLink() || part == QLatin1String("..")) {
            cur = join;
            continue;
        }
        QStringList entries = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot,
                                                   QDir::NoSort);
        // Sorting makes the choice repeatable when entries differ only in case. With A.db and
        // a.db, "A.db" sorts first ('A' is 65, 'a' is 97) and wins.
        std::sort(entries.begin(), entries.end());
        QString found;
        for (const QString &e : entries) {
            if (e.compare(part, Qt::CaseInsensitive) == 0) {
                found = e;
                break;
            }
        }
        if (found.isEmpty())
            return {};
        // No extra slash is added after a root that already ends in '/'.
        cur = cur.isEmpty() ? found
                            : (cur.endsWith(QLatin1Char('/')) ? cur + found : cur + QLatin1Char('/') + found);
    }
    return cur;
}

// For files that may not exist yet. It returns an existing match if there is one. Otherwise only
// the parent folder is matched ignoring case and the file name is appended as given, so
// DATA/new.db with folder data gives data/new.db. If the parent is not found either, the original
// path is returned.
QString resolvePathNoCase(const QString &path)
{
    const QString found = findFileNoCase(path);
    if (!found.isEmpty())
        return found;
    const QFileInfo fi(path);
    const QString dir = findFileNoCase(fi.path());
    if (dir.isEmpty())
        return path;
    return QDir(dir).filePath(fi.fileName());
}

// ---------------------------------------------------------------------------
// Query
// ---------------------------------------------------------------------------

bool Query::next()
{
    // Once a Query has failed it stays failed, and next() returns false without stepping.
    if (!m_ok)
        return false;
    if (m_q.next())
        return true;
    // Running out of rows and a step error both make QSqlQuery::next() return false. Only a real
    // error is recorded and clears m_ok, so the end of the rows and a failure can be told apart
    // afterwards.
    if (m_q.lastError().isValid() && m_q.lastError().type() != QSqlError::NoError) {
        m_kind = kindOf(m_q.lastError());
        m_error = errorText(m_db, m_q.lastError(), m_q.lastQuery(), m_kind);
        m_ok = false;
    }
    return false;
}

QVariant Query::value(int column) const
{
    return m_q.value(column);
}

QVariant Query::value(const QString &column) const
{
    const int i = m_q.record().indexOf(column);
    // An unknown column name gives an invalid QVariant, not an error.
    return i < 0 ? QVariant() : m_q.value(i);
}

QSqlRecord Query::record() const
{
    return m_q.record();
}

int Query::columnCount() const
{
    return m_q.record().count();
}

void Query::finish()
{
    m_q.finish();
}

// ---------------------------------------------------------------------------
// Database
// ---------------------------------------------------------------------------

Database::Database() = default;

Database::~Database()
{
    // Closing here rolls back any open transaction and removes the named Qt connection.
    close();
}

Database::Database(Database &&other) noexcept
{
    *this = std::move(other);
}

// Closes this object's own connection first, then takes over the other's name, path, error state,
// transaction depth and timeout. The other's name and path are cleared, so its close() returns at
// once and cannot remove the connection that moved here.
Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        close();
        m_connection = std::move(other.m_connection);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
        m_kind = other.m_kind;
        m_rowsAffected = other.m_rowsAffected;
        m_lastInsertId = std::move(other.m_lastInsertId);
        m_txDepth = other.m_txDepth;
        m_busyTimeoutMs = other.m_busyTimeoutMs;
        other.m_connection.clear();
        other.m_path.clear();
        other.m_txDepth = 0;
    }
    return *this;
}

void Database::setError(const QString &text, ErrorKind kind)
{
    m_error = text;
    m_kind = kind;
}

void Database::clearError()
{
    m_error.clear();
    // Every successful statement run through prepareAndExec calls this, so m_error and m_kind
    // describe only the latest statement.
    m_kind = ErrorKind::None;
}

// Closes any previous connection and resolves the path ignoring case (":memory:" is used as
// given). It rejects a missing file unless creation is allowed, and rejects a folder. It then adds
// a uniquely named QSQLITE connection with the timeout and read-only options, opens it, registers
// the SQL functions and runs the setup statements. On any failure the connection is torn down, the
// first error is kept and false is returned.
bool Database::open(const QString &path, const OpenOptions &options)
{
    close();
    clearError();
    if (path.isEmpty()) {
        setError(QStringLiteral("No database file given"), ErrorKind::NotFound);
        return false;
    }
    const bool inMemory = path == QLatin1String(":memory:");
    QString real = inMemory ? path : findFileNoCase(path);
    if (inMemory) {
        // a private database of this connection, gone when it closes
    } else if (real.isEmpty()) {
        // A missing file is an error unless createIfMissing is set. A read-only open never creates
        // a file, even with createIfMissing.
        if (!options.createIfMissing || options.readOnly) {
            setError(QStringLiteral("%1: the database file does not exist").arg(path),
                     ErrorKind::NotFound);
            return false;
        }
        // For a new file only the parent folder is matched ignoring case; SQLite creates the file
        // itself.
        real = resolvePathNoCase(path);
    } else if (QFileInfo(real).isDir()) {
        setError(QStringLiteral("%1: is a folder, not a database file").arg(real),
                 ErrorKind::NotADatabase);
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        setError(QStringLiteral("The Qt SQLite driver (QSQLITE) is not installed"), ErrorKind::Other);
        return false;
    }

    const QString name = QStringLiteral("kape_db_%1").arg(++g_connectionCounter);
    // A negative timeout is clamped to 0.
    m_busyTimeoutMs = std::max(0, options.busyTimeoutMs);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(real);
        QStringList opts;
        opts << QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs);
        if (options.readOnly)
            opts << QStringLiteral("QSQLITE_OPEN_READONLY");
        db.setConnectOptions(opts.join(QLatin1Char(';')));
        // Here m_connection is still empty, so the failure path below removes the connection by
        // name rather than through close().
        if (!db.open()) {
            const ErrorKind k = kindOf(db.lastError());
            setError(errorText(db, db.lastError(), {}, k == ErrorKind::Other ? ErrorKind::Other : k),
                     k);
        } else {
            // From here on m_connection is set, so the failure path uses close().
            m_connection = name;
            m_path = real;
            QString fnError;
            // A failed registration sets ok to false below, so no setup statement runs and open()
            // fails.
            if (!registerSqlFunctions(db, &fnError))
                setError(fnError, ErrorKind::Other);
            // Reading the schema proves the file is an SQLite database.
            ExecOutcome out;
            QStringList pragmas;
            // The order is fixed. busy_timeout comes first so later statements wait for locks.
            // Then the schema read. Then WAL, for writable file databases only. Then foreign keys,
            // then synchronous FULL or NORMAL. Then a journal size limit when it is non-negative
            // and the open is writable. Then mmap_size when it is positive and the database is
            // file-backed.
            pragmas << QStringLiteral("PRAGMA busy_timeout = %1").arg(m_busyTimeoutMs);
            pragmas << QStringLiteral("SELECT count(*) FROM sqlite_master");
            if (!options.readOnly && !inMemory)
                pragmas << QStringLiteral("PRAGMA journal_mode = WAL");
            pragmas << QStringLiteral("PRAGMA foreign_keys = ON");
            pragmas << (options.fullSync ? QStringLiteral("PRAGMA synchronous = FULL")
                                         : QStringLiteral("PRAGMA synchronous = NORMAL"));
            if (options.walSizeLimitBytes >= 0 && !options.readOnly)
                pragmas << QStringLiteral("PRAGMA journal_size_limit = %1").arg(options.walSizeLimitBytes);
            if (options.mmapSizeBytes > 0 && !inMemory)
                pragmas << QStringLiteral("PRAGMA mmap_size = %1").arg(options.mmapSizeBytes);
            ok = fnError.isEmpty();
            for (const QString &p : pragmas) {
                if (!ok)
                    break;
                QSqlQuery q;
                // A fresh QSqlQuery for each statement. The first failure stores its error and
                // stops the loop.
                if (!runOn(db, q, p, nullptr, nullptr, out)) {
                    setError(out.error, out.kind);
                    ok = false;
                    break;
                }
                // Only the journal_mode statement's result is read. It returns the resulting mode,
                // and any answer other than wal fails the open.
                if (p.contains(QLatin1String("journal_mode")) && q.next()
                    && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
                    setError(QStringLiteral("%1: cannot switch the database to write-ahead logging "
                                            "(journal mode stays %2)")
                                 .arg(real, q.value(0).toString()),
                             ErrorKind::Other);
                    ok = false;
                    break;
                }
                q.finish();
            }
        }
    }
    // The saved error is restored after teardown. If the connection had opened, close() removes
    // it. Otherwise its handle is closed and its name removed here, so no half-made connection
    // stays registered with Qt.
    if (!ok) {
        const QString err = m_error;
        const ErrorKind kind = m_kind;
        if (!m_connection.isEmpty()) {
            close();
        } else {
            {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                if (db.isValid())
                    db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        setError(err, kind);
        return false;
    }
    return true;
}

void Database::close()
{
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid() && db.isOpen()) {
            // A single ROLLBACK ends the outer transaction together with every savepoint.
            if (m_txDepth > 0) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("ROLLBACK"));
            }
            db.close();
        }
    }
    // removeDatabase runs after the inner scope has released its handle. Clearing the name, path
    // and depth lets the object be opened again; the last error is kept.
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_path.clear();
    m_txDepth = 0;
}

bool Database::isOpen() const
{
    if (m_connection.isEmpty())
        return false;
    // Passing false looks the connection up without opening it.
    return QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase Database::connection() const
{
    if (m_connection.isEmpty())
        return {};
    return QSqlDatabase::database(m_connection, false);
}

// Common path for the Database statements. It runs on the current connection, or on an invalid one
// when closed, which runOn reports as NotOpen. The row count and insert id come from the outcome
// even on failure, when they are reset values. Success clears the error and failure stores it.
bool Database::prepareAndExec(QSqlQuery &q, const QString &sql, const QVariantList *pos,
                              const QVariantMap *named)
{
    ExecOutcome out;
    const bool ok = runOn(connection(), q, sql, pos, named, out);
    m_rowsAffected = out.rowsAffected;
    m_lastInsertId = out.lastInsertId;
    if (ok)
        clearError();
    else
        setError(out.error, out.kind);
    return ok;
}

bool Database::exec(const QString &sql, const QVariantList &values)
{
    // The statement is finished right after it runs, so any result rows are dropped.
    QSqlQuery q;
    const bool ok = prepareAndExec(q, sql, &values, nullptr);
    q.finish();
    return ok;
}

bool Database::exec(const QString &sql, const QVariantMap &named)
{
    QSqlQuery q;
    const bool ok = prepareAndExec(q, sql, nullptr, &named);
    q.finish();
    return ok;
}

// The Query keeps the live statement for iteration and the connection, which next() uses for error
// texts. Copying m_error and m_kind lets a failed Query report the failure by itself.
Query Database::query(const QString &sql, const QVariantList &values)
{
    Query r;
    r.m_db = connection();
    r.m_ok = prepareAndExec(r.m_q, sql, &values, nullptr);
    r.m_error = m_error;
    r.m_kind = m_kind;
    return r;
}

Query Database::query(const QString &sql, const QVariantMap &named)
{
    Query r;
    r.m_db = connection();
    r.m_ok = prepareAndExec(r.m_q, sql, nullptr, &named);
    r.m_error = m_error;
    r.m_kind = m_kind;
    return r;
}

// Returns the first column of the first row. ok is false on a prepare, run or step error. No row
// at all gives an invalid QVariant with ok true.
QVariant Database::scalar(const QString &sql, const QVariantList &values, bool *ok)
{
    QSqlQuery q;
    if (!prepareAndExec(q, sql, &values, nullptr)) {
        if (ok)
            *ok = false;
        return {};
    }
    QVariant v;
    if (q.next())
        v = q.value(0);
    else if (q.lastError().type() != QSqlError::NoError) {
        const ErrorKind k = kindOf(q.lastError());
        setError(errorText(connection(), q.lastError(), sql, k), k);
        if (ok)
            *ok = false;
        return {};
    }
    q.finish();
    if (ok)
        *ok = true;
    return v;
}

std::optional<QSqlRecord> Database::lookup(const QString &table, const QVariantMap &key)
{
    // Example: key {id: 7, parent: NULL} gives SELECT * FROM "t" WHERE "id" = ? AND "parent" IS
    // NULL LIMIT 1, bound with [7]. Null values add no bound value, and map order keeps the marks
    // and values aligned. An empty key returns the table's first row.
    QString sql = QStringLiteral("SELECT * FROM %1").arg(quoteIdentifier(table));
    QVariantList values;
    QStringList conds;
    for (auto it = key.cbegin(); it != key.cend(); ++it) {
        if (it.value().isNull()) {
            conds << QStringLiteral("%1 IS NULL").arg(quoteIdentifier(it.key()));
        } else {
            conds << QStringLiteral("%1 = ?").arg(quoteIdentifier(it.key()));
            values << it.value();
        }
    }
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" LIMIT 1");
    QSqlQuery q;
    if (!prepareAndExec(q, sql, &values, nullptr))
        return std::nullopt;
    if (!q.next()) {
        if (q.lastError().type() != QSqlError::NoError) {
            const ErrorKind k = kindOf(q.lastError());
            setError(errorText(connection(), q.lastError(), sql, k), k);
        } else {
            // A query that ran without error but found no row is reported as NotFound with
            // std::nullopt.
            setError(QStringLiteral("%1: no row with the given key").arg(table), ErrorKind::NotFound);
        }
        return std::nullopt;
    }
    QSqlRecord rec = q.record();
    q.finish();
    return rec;
}

std::optional<QSqlRecord> Database::lookup(const QString &table, const QString &keyColumn,
                                           const QVariant &keyValue)
{
    QVariantMap key;
    key.insert(keyColumn, keyValue);
    return lookup(table, key);
}

std::optional<qint64> Database::insertRow(const QString &table, const QVariantMap &values)
{
    QString sql;
    QVariantList vals;
    // An empty map inserts a row made only of column defaults.
    if (values.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(table));
    } else {
        QStringList cols, marks;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            cols << quoteIdentifier(it.key());
            marks << QStringLiteral("?");
            vals << it.value();
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteIdentifier(table), cols.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
    }
    if (!exec(sql, vals))
        return std::nullopt;
    // Returns the new row's rowid, taken from the insert id that exec recorded.
    return m_lastInsertId.toLongLong();
}

int Database::updateRows(const QString &table, const QVariantMap &values, const QVariantMap &key)
{
    // With no values nothing runs, the error state is left alone, and 0 is returned.
    if (values.isEmpty())
        return 0;
    QStringList sets, conds;
    QVariantList vals;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << QStringLiteral("%1 = ?").arg(quoteIdentifier(it.key()));
        vals << it.value();
    }
    for (auto it = key.cbegin(); it != key.cend(); ++it) {
        // IS ? lets a NULL key value match NULL rows. Example: values {name: "x"}, key {id: 3}
        // gives UPDATE "t" SET "name" = ? WHERE "id" IS ? with ["x", 3]. SET values bind first and
        // key values after, matching the order of the marks. An empty key updates every row.
        conds << QStringLiteral("%1 IS ?").arg(quoteIdentifier(it.key()));
        vals << it.value();
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2")
                      .arg(quoteIdentifier(table), sets.join(QStringLiteral(", ")));
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    if (!exec(sql, vals))
        return -1;
    // Returns -1 on failure, otherwise the number of rows changed.
    return m_rowsAffected;
}

int Database::deleteRows(const QString &table, const QVariantMap &key)
{
    QStringList conds;
    QVariantList vals;
    for (auto it = key.cbegin(); it != key.cend(); ++it) {
        // Same IS ? matching as updateRows. An empty key deletes every row of the table.
        conds << QStringLiteral("%1 IS ?").arg(quoteIdentifier(it.key()));
        vals << it.value();
    }
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(table));
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    if (!exec(sql, vals))
        return -1;
    return m_rowsAffected;
}

bool Database::begin()
{
    // The outermost level uses BEGIN IMMEDIATE, which takes the write lock at the start. Inner
    // levels are savepoints named after the depth before the increment: the second begin creates
    // kape_sp1 and the third creates kape_sp2. The depth rises only on success.
    const QString sql = m_txDepth == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                                       : QStringLiteral("SAVEPOINT kape_sp%1").arg(m_txDepth);
    if (!exec(sql))
        return false;
    ++m_txDepth;
    return true;
}

bool Database::commit()
{
    if (m_txDepth <= 0) {
        setError(QStringLiteral("%1: commit without a transaction").arg(m_path), ErrorKind::Other);
        return false;
    }
    // At depth n > 1 this releases kape_sp(n-1), the savepoint made when the depth went from n-1
    // to n. After three begins (depth 3), commit releases kape_sp2 and the depth becomes 2.
    const QString sql = m_txDepth == 1 ? QStringLiteral("COMMIT")
                                       : QStringLiteral("RELEASE kape_sp%1").arg(m_txDepth - 1);
    if (!exec(sql))
        return false;
    --m_txDepth;
    return true;
}

bool Database::rollback()
{
    if (m_txDepth <= 0) {
        setError(QStringLiteral("%1: rollback without a transaction").arg(m_path), ErrorKind::Other);
        return false;
    }
    bool ok;
    if (m_txDepth == 1) {
        ok = exec(QStringLiteral("ROLLBACK"));
    } else {
        const QString sp = QStringLiteral("kape_sp%1").arg(m_txDepth - 1);
        // ROLLBACK TO undoes the savepoint's changes but leaves it open, so RELEASE then removes
        // it. Because of &&, RELEASE is skipped if ROLLBACK TO fails.
        ok = exec(QStringLiteral("ROLLBACK TO ") + sp) && exec(QStringLiteral("RELEASE ") + sp);
    }
    // The depth drops by one whether or not the statements succeeded.
    --m_txDepth;
    return ok;
}

bool Database::checkpointTruncate()
{
    QSqlQuery q;
    if (!prepareAndExec(q, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), nullptr, nullptr))
        return false;
    // One row: busy flag, log frames, frames checkpointed.
    const bool busy = q.next() && q.value(0).toInt() != 0;
    q.finish();
    // Success needs the statement to run and the busy flag to be 0. A missing result row counts as
    // not busy.
    if (busy) {
        setError(QStringLiteral("%1: the write-ahead log is in use and was not emptied").arg(m_path), ErrorKind::Busy);
        return false;
    }
    return true;
}

QString Database::pragma(const QString &name)
{
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z_]+$"));
    if (!ok.match(name).hasMatch()) {
        setError(QStringLiteral("Not a pragma name: %1").arg(name), ErrorKind::Other);
        return {};
    }
    bool good = false;
    const QVariant v = scalar(QStringLiteral("PRAGMA ") + name, {}, &good);
    return good ? v.toString() : QString();
}

bool Database::copyTo(const QString &targetPath)
{
    // Any existing file at the target is refused, whatever the case of its name.
    if (!findFileNoCase(targetPath).isEmpty()) {
        setError(QStringLiteral("%1: the file exists already").arg(targetPath), ErrorKind::Other);
        return false;
    }
    // VACUUM INTO writes a compacted copy to the bound path. On failure any partly written target
    // is removed.
    if (!exec(QStringLiteral("VACUUM INTO ?"), {targetPath})) {
        QFile::remove(targetPath);
        return false;
    }
    return true;
}

QString Database::journalMode()
{
    // Lower-cased, so "WAL" comes back as "wal".
    return pragma(QStringLiteral("journal_mode")).toLower();
}

// ---------------------------------------------------------------------------
// Transaction
// ---------------------------------------------------------------------------

Transaction::Transaction(Database &db) : m_db(db)
{
    // m_active records whether this object started a level, so the destructor rolls back only that
    // level.
    m_active = m_db.begin();
}

Transaction::~Transaction()
{
    // Leaving scope without a commit undoes this level.
    if (m_active)
        m_db.rollback();
}

bool Transaction::commit()
{
    // A Transaction that never started or has already ended sets an error on the Database and
    // leaves the depth alone.
    if (!m_active) {
        m_db.setError(QStringLiteral("No transaction to commit"), ErrorKind::Other);
        return false;
    }
    if (!m_db.commit())
        return false;   // still active: the destructor rolls it back
    m_active = false;
    return true;
}

bool Transaction::rollback()
{
    if (!m_active)
        return false;
    // Marked inactive before the call, so a failed rollback is not tried again by the destructor.
    m_active = false;
    return m_db.rollback();
}

// ---------------------------------------------------------------------------
// PendingRow
// ---------------------------------------------------------------------------

PendingRow::PendingRow(Database &db, const QString &table, const QVariantMap &initial)
    : m_connection(db.connectionName()), m_table(table)
{
    // The row is inserted at once so that it has a rowid. Later statements reach the database
    // through the stored connection name rather than through the Database object. If the insert
    // fails, m_id stays empty and the Database's error is kept.
    const auto id = db.insertRow(table, initial);
    if (id)
        m_id = *id;
    else
        m_error = db.lastError();
}

PendingRow::~PendingRow()
{
    // A row that was inserted but neither saved nor abandoned is deleted here.
    if (m_id && !m_done)
        abandon();
}

PendingRow::PendingRow(PendingRow &&other) noexcept
{
    *this = std::move(other);
}

PendingRow &PendingRow::operator=(PendingRow &&other) noexcept
{
    if (this != &other) {
        // This object's own pending row is abandoned first. The moved-from object is left with no
        // id and marked done, so its destructor deletes nothing.
        if (m_id && !m_done)
            abandon();
        m_connection = std::move(other.m_connection);
        m_table = std::move(other.m_table);
        m_id = other.m_id;
        m_values = std::move(other.m_values);
        m_done = other.m_done;
        m_error = std::move(other.m_error);
        other.m_id.reset();
        other.m_done = true;
    }
    return *this;
}

void PendingRow::setValue(const QString &column, const QVariant &value)
{
    // Values stay in memory until save(). Setting the same column again replaces the earlier
    // value.
    m_values.insert(column, value);
}

bool PendingRow::save()
{
    if (!m_id || m_done) {
        m_error = QStringLiteral("No pending row to save");
        return false;
    }
    // With no values set, save() just marks the inserted row as kept.
    if (!m_values.isEmpty()) {
        QStringList sets;
        QVariantList vals;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            sets << QStringLiteral("%1 = ?").arg(quoteIdentifier(it.key()));
            vals << it.value();
        }
        // The rowid is bound last, matching the WHERE rowid = ? after the SET marks.
        vals << *m_id;
        ExecOutcome out;
        if (!runOn(QSqlDatabase::database(m_connection, false),
                   QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                       .arg(quoteIdentifier(m_table), sets.join(QStringLiteral(", "))),
                   vals, out)) {
            m_error = out.error;
            return false;
        }
        // No changed row means the row no longer exists. m_done stays false, so the destructor
        // still calls abandon().
        if (out.rowsAffected == 0) {
            m_error = QStringLiteral("%1: the new row %2 has been deleted meanwhile")
                          .arg(m_table)
                          .arg(*m_id);
            return false;
        }
    }
    m_done = true;
    return true;
}

bool PendingRow::abandon()
{
    if (!m_id || m_done)
        return false;
    // Marked done before the delete, so a failed delete is not retried. If the named connection
    // has been closed, runOn reports NotOpen.
    m_done = true;
    ExecOutcome out;
    if (!runOn(QSqlDatabase::database(m_connection, false),
               QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoteIdentifier(m_table)),
               QVariantList{*m_id}, out)) {
        m_error = out.error;
        return false;
    }
    return true;
}

} // namespace kape::db
