#include "platform/db/Database.h"
#include "platform/db/SqlFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace; the schemas live in a
// static library, so their resource is registered on first use.
static void kapeInitSchemaResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(kape_db_schemas); });
}

namespace kape::db {

namespace {

constexpr const char *kRowidColumn = "__kape_rowid";

std::atomic<quint64> g_connectionCounter{0};

// SQLite primary result codes that callers distinguish.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteNotADb = 26;

ErrorKind kindOf(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return ErrorKind::Other;
    switch (code) {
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

// Busy timeout of a connection, kept as a property so error texts can say how
// long a statement waited.
int busyTimeoutOf(const QSqlDatabase &db)
{
    const QStringList opts = db.connectOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &o : opts) {
        const QString t = o.trimmed();
        if (t.startsWith(QLatin1String("QSQLITE_BUSY_TIMEOUT=")))
            return t.mid(21).toInt();
    }
    return 0;
}

QString errorText(const QSqlDatabase &db, const QSqlError &e, const QString &sql, ErrorKind kind)
{
    // SQLite's own text; Qt's driver text where SQLite has none (for example
    // "Unable to execute multiple statements at a time").
    QString native = e.databaseText();
    if (native.isEmpty() || native == QLatin1String("not an error"))
        native = e.driverText();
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
    if (!v.isValid())
        return v;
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

struct ExecOutcome {
    bool ok = false;
    QString error;
    ErrorKind kind = ErrorKind::None;
    int rowsAffected = 0;
    QVariant lastInsertId;
};

bool runOn(const QSqlDatabase &db, QSqlQuery &q, const QString &sql, const QVariantList *pos,
           const QVariantMap *named, ExecOutcome &out)
{
    out = ExecOutcome{};
    if (!db.isValid() || !db.isOpen()) {
        out.kind = ErrorKind::NotOpen;
        out.error = QStringLiteral("The database is not open [in: %1]").arg(sql.simplified());
        return false;
    }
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
    out.rowsAffected = q.numRowsAffected();
    out.lastInsertId = q.lastInsertId();
    return true;
}

bool runOn(const QSqlDatabase &db, const QString &sql, const QVariantList &pos, ExecOutcome &out)
{
    QSqlQuery q;
    const bool ok = runOn(db, q, sql, &pos, nullptr, out);
    q.finish();
    return ok;
}

// "SELECT * FROM <name> [WHERE ...|ORDER BY ...|LIMIT ...]": the single table
// or view a record set can write to.
QString singleSourceOf(const QString &sql)
{
    static const QRegularExpression re(
        QStringLiteral(R"re(^\s*SELECT\s+\*\s+FROM\s+(?:"((?:[^"]|"")+)"|\[([^\]]+)\]|([A-Za-z_][A-Za-z0-9_]*))\s*(.*)$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return {};
    QString name = m.captured(1);
    if (!name.isEmpty())
        name.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    else if (!m.captured(2).isEmpty())
        name = m.captured(2);
    else
        name = m.captured(3);
    const QString rest = m.captured(4).trimmed();
    static const QRegularExpression restOk(QStringLiteral(R"(^(?:$|;\s*$|WHERE\b|ORDER\s+BY\b|LIMIT\b))"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (!restOk.match(rest).hasMatch())
        return {};
    // An alias, a join or a union after the WHERE makes it more than one source.
    static const QRegularExpression multi(QStringLiteral(R"(\b(?:JOIN|UNION|GROUP\s+BY|DISTINCT)\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (multi.match(rest).hasMatch())
        return {};
    return name;
}

// "table" / "view" / "" for a name (case-insensitive).
QString objectType(const QSqlDatabase &db, const QString &name, QString *realName = nullptr)
{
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

// The INTEGER PRIMARY KEY column (the rowid alias) of a table, if any.
QString counterColumnOf(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table))))
        return {};
    QString col;
    int pkCount = 0;
    while (q.next()) {
        if (q.value(5).toInt() > 0) {
            ++pkCount;
            if (q.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                col = q.value(1).toString();
        }
    }
    return pkCount == 1 ? col : QString();
}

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

bool isIntegerType(const QVariant &v)
{
    return isNumericType(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

bool toYesNo(const QVariant &v)
{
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
    return QVariant(static_cast<qint64>(yes ? -1 : 0));
}

QVariant toDbDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    return dt.toLocalTime().toString(QLatin1String(kDbDateTimeFormat));
}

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

QString quoteIdentifier(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString jetVal(const QString &expression)
{
    return QStringLiteral("CAST(%1 AS NUMERIC)").arg(expression);
}

QString findFileNoCase(const QString &path)
{
    if (path.isEmpty())
        return {};
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return path;
    const QString clean = QDir::cleanPath(path);
    const bool absolute = clean.startsWith(QLatin1Char('/'));
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur = absolute ? QStringLiteral("/") : QString();
    for (const QString &part : parts) {
        const QString base = cur.isEmpty() ? QStringLiteral(".") : cur;
        const QString join = cur.isEmpty() ? part
                             : (cur.endsWith(QLatin1Char('/')) ? cur + part : cur + QLatin1Char('/') + part);
        if (QFileInfo::exists(join) || QFileInfo(join).isSymLink() || part == QLatin1String("..")) {
            cur = join;
            continue;
        }
        QStringList entries = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot,
                                                   QDir::NoSort);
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
        cur = cur.isEmpty() ? found
                            : (cur.endsWith(QLatin1Char('/')) ? cur + found : cur + QLatin1Char('/') + found);
    }
    return cur;
}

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

QString schemaSql(const QString &schemaName)
{
    kapeInitSchemaResources();
    if (schemaName != QLatin1String("projects") && schemaName != QLatin1String("eval_template"))
        return {};
    QFile f(QStringLiteral(":/kape/sql/%1.sql").arg(schemaName));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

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
                    if (close != QLatin1Char(']') && i + 1 < n && sql[i + 1] == close) {
                        cur += sql[++i];
                        ++i;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            words << QStringLiteral("<q>");
            continue;
        }
        if (c == QLatin1Char(';')) {
            endWord();
            cur += c;
            if (isTrigger() && (words.isEmpty() || words.last() != QLatin1String("END")))
                continue;   // a statement inside the trigger body
            const QString stmt = cur.trimmed();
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
    auto removeTmp = [&] {
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-wal"));
        QFile::remove(tmp + QStringLiteral("-shm"));
        QFile::remove(tmp + QStringLiteral("-journal"));
    };
    {
        Database db;
        OpenOptions opt;
        opt.createIfMissing = true;
        if (!db.open(tmp, opt)) {
            const QString e = db.lastError();
            removeTmp();
            return fail(e);
        }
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
    if (!QFile::rename(tmp, path)) {
        removeTmp();
        return fail(QStringLiteral("%1: cannot create the file").arg(path));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Query
// ---------------------------------------------------------------------------

bool Query::next()
{
    if (!m_ok)
        return false;
    if (m_q.next())
        return true;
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
    close();
}

Database::Database(Database &&other) noexcept
{
    *this = std::move(other);
}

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
    m_kind = ErrorKind::None;
}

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
        if (!options.createIfMissing || options.readOnly) {
            setError(QStringLiteral("%1: the database file does not exist").arg(path),
                     ErrorKind::NotFound);
            return false;
        }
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
        if (!db.open()) {
            const ErrorKind k = kindOf(db.lastError());
            setError(errorText(db, db.lastError(), {}, k == ErrorKind::Other ? ErrorKind::Other : k),
                     k);
        } else {
            m_connection = name;
            m_path = real;
            QString fnError;
            if (!registerSqlFunctions(db, &fnError))
                setError(fnError, ErrorKind::Other);
            // Reading the schema proves the file is an SQLite database.
            ExecOutcome out;
            QStringList pragmas;
            pragmas << QStringLiteral("PRAGMA busy_timeout = %1").arg(m_busyTimeoutMs);
            pragmas << QStringLiteral("SELECT count(*) FROM sqlite_master");
            if (!options.readOnly && !inMemory)
                pragmas << QStringLiteral("PRAGMA journal_mode = WAL");
            pragmas << QStringLiteral("PRAGMA foreign_keys = ON");
            pragmas << (options.fullSync ? QStringLiteral("PRAGMA synchronous = FULL")
                                         : QStringLiteral("PRAGMA synchronous = NORMAL"));
            if (options.walSizeLimitBytes >= 0 && !options.readOnly)
                pragmas << QStringLiteral("PRAGMA journal_size_limit = %1").arg(options.walSizeLimitBytes);
            ok = fnError.isEmpty();
            for (const QString &p : pragmas) {
                if (!ok)
                    break;
                QSqlQuery q;
                if (!runOn(db, q, p, nullptr, nullptr, out)) {
                    setError(out.error, out.kind);
                    ok = false;
                    break;
                }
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
            if (m_txDepth > 0) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("ROLLBACK"));
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_path.clear();
    m_txDepth = 0;
}

bool Database::isOpen() const
{
    if (m_connection.isEmpty())
        return false;
    return QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase Database::connection() const
{
    if (m_connection.isEmpty())
        return {};
    return QSqlDatabase::database(m_connection, false);
}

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
    return m_lastInsertId.toLongLong();
}

int Database::updateRows(const QString &table, const QVariantMap &values, const QVariantMap &key)
{
    if (values.isEmpty())
        return 0;
    QStringList sets, conds;
    QVariantList vals;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << QStringLiteral("%1 = ?").arg(quoteIdentifier(it.key()));
        vals << it.value();
    }
    for (auto it = key.cbegin(); it != key.cend(); ++it) {
        conds << QStringLiteral("%1 IS ?").arg(quoteIdentifier(it.key()));
        vals << it.value();
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2")
                      .arg(quoteIdentifier(table), sets.join(QStringLiteral(", ")));
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    if (!exec(sql, vals))
        return -1;
    return m_rowsAffected;
}

int Database::deleteRows(const QString &table, const QVariantMap &key)
{
    QStringList conds;
    QVariantList vals;
    for (auto it = key.cbegin(); it != key.cend(); ++it) {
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
        ok = exec(QStringLiteral("ROLLBACK TO ") + sp) && exec(QStringLiteral("RELEASE ") + sp);
    }
    --m_txDepth;
    return ok;
}

QStringList Database::tables() const
{
    QStringList r;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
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

bool Database::checkpointTruncate()
{
    QSqlQuery q;
    if (!prepareAndExec(q, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), nullptr, nullptr))
        return false;
    // One row: busy flag, log frames, frames checkpointed.
    const bool busy = q.next() && q.value(0).toInt() != 0;
    q.finish();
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
    if (!findFileNoCase(targetPath).isEmpty()) {
        setError(QStringLiteral("%1: the file exists already").arg(targetPath), ErrorKind::Other);
        return false;
    }
    if (!exec(QStringLiteral("VACUUM INTO ?"), {targetPath})) {
        QFile::remove(targetPath);
        return false;
    }
    return true;
}

QString Database::journalMode()
{
    return pragma(QStringLiteral("journal_mode")).toLower();
}

RecordSet Database::openTable(const QString &table, const QString &orderBy)
{
    QString sql = QStringLiteral("SELECT * FROM %1").arg(quoteIdentifier(table));
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    return makeRecordSet(sql, nullptr, nullptr);
}

RecordSet Database::openRecordset(const QString &sql, const QVariantList &values)
{
    return makeRecordSet(sql, &values, nullptr);
}

RecordSet Database::openRecordset(const QString &sql, const QVariantMap &named)
{
    return makeRecordSet(sql, nullptr, &named);
}

RecordSet Database::makeRecordSet(const QString &sql, const QVariantList *pos,
                                  const QVariantMap *named)
{
    RecordSet rs;
    auto s = std::make_shared<RecordSet::Shared>();
    s->connection = m_connection;
    s->sql = sql;
    if (pos)
        s->posValues = *pos;
    if (named) {
        s->namedValues = *named;
        s->named = true;
    }
    rs.m_s = s;
    if (!isOpen()) {
        rs.setErr(QStringLiteral("The database is not open"), ErrorKind::NotOpen);
        setError(rs.m_error, rs.m_kind);
        return rs;
    }
    const QSqlDatabase db = connection();
    const QString source = singleSourceOf(sql);
    if (!source.isEmpty()) {
        QString real;
        const QString type = objectType(db, source, &real);
        if (type == QLatin1String("table")) {
            s->target = real;
            s->targetIsTable = true;
            s->hasRowid = true;
            s->counterColumn = counterColumnOf(db, real);
            static const QRegularExpression head(QStringLiteral(R"(^\s*SELECT\s+\*)"),
                                                 QRegularExpression::CaseInsensitiveOption);
            s->sql = QString(sql).replace(head, QStringLiteral("SELECT rowid AS %1, *")
                                                    .arg(QLatin1String(kRowidColumn)));
        } else if (type == QLatin1String("view")) {
            s->target = real;
        }
    }
    if (!rs.load()) {
        setError(rs.m_error, rs.m_kind);
    } else {
        clearError();
        if (rs.recordCount() > 0)
            rs.setCurrentIndex(0);
    }
    return rs;
}

// ---------------------------------------------------------------------------
// Transaction
// ---------------------------------------------------------------------------

Transaction::Transaction(Database &db) : m_db(db)
{
    m_active = m_db.begin();
}

Transaction::~Transaction()
{
    if (m_active)
        m_db.rollback();
}

bool Transaction::commit()
{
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
    m_active = false;
    return m_db.rollback();
}

// ---------------------------------------------------------------------------
// PendingRow
// ---------------------------------------------------------------------------

PendingRow::PendingRow(Database &db, const QString &table, const QVariantMap &initial)
    : m_connection(db.connectionName()), m_table(table)
{
    const auto id = db.insertRow(table, initial);
    if (id)
        m_id = *id;
    else
        m_error = db.lastError();
}

PendingRow::~PendingRow()
{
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
    m_values.insert(column, value);
}

bool PendingRow::save()
{
    if (!m_id || m_done) {
        m_error = QStringLiteral("No pending row to save");
        return false;
    }
    if (!m_values.isEmpty()) {
        QStringList sets;
        QVariantList vals;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            sets << QStringLiteral("%1 = ?").arg(quoteIdentifier(it.key()));
            vals << it.value();
        }
        vals << *m_id;
        ExecOutcome out;
        if (!runOn(QSqlDatabase::database(m_connection, false),
                   QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                       .arg(quoteIdentifier(m_table), sets.join(QStringLiteral(", "))),
                   vals, out)) {
            m_error = out.error;
            return false;
        }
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

// ---------------------------------------------------------------------------
// RecordSet
// ---------------------------------------------------------------------------

void RecordSet::Shared::reindex()
{
    index.clear();
    index.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        index.insert(rows[i].bookmark, static_cast<int>(i));
}

RecordSet::RecordSet() = default;

RecordSet::~RecordSet()
{
    if (m_edit == EditMode::AddNewInserted)
        cancelUpdate();
}

RecordSet::RecordSet(RecordSet &&other) noexcept
{
    *this = std::move(other);
}

RecordSet &RecordSet::operator=(RecordSet &&other) noexcept
{
    if (this != &other) {
        if (m_edit == EditMode::AddNewInserted)
            cancelUpdate();
        m_s = std::move(other.m_s);
        m_current = other.m_current;
        m_pos = other.m_pos;
        m_deletedIndex = other.m_deletedIndex;
        m_noMatch = other.m_noMatch;
        m_lastModified = other.m_lastModified;
        m_edit = other.m_edit;
        m_editValues = std::move(other.m_editValues);
        m_origValues = std::move(other.m_origValues);
        m_dirty = std::move(other.m_dirty);
        m_editRowid = std::move(other.m_editRowid);
        m_error = std::move(other.m_error);
        m_kind = other.m_kind;
        other.m_edit = EditMode::None;
        other.m_pos = Pos::Bof;
    }
    return *this;
}

QSqlDatabase RecordSet::db() const
{
    if (!m_s)
        return {};
    return QSqlDatabase::database(m_s->connection, false);
}

void RecordSet::setErr(const QString &text, ErrorKind kind) const
{
    m_error = text;
    m_kind = kind;
}

bool RecordSet::checkOpen() const
{
    if (!m_s) {
        setErr(QStringLiteral("The record set is not open"), ErrorKind::NotOpen);
        return false;
    }
    if (!db().isOpen()) {
        setErr(QStringLiteral("The database of the record set is closed"), ErrorKind::NotOpen);
        return false;
    }
    return true;
}

bool RecordSet::isValid() const
{
    return m_s && m_kind != ErrorKind::NotOpen && !m_s->columns.isEmpty();
}

bool RecordSet::load()
{
    if (!checkOpen())
        return false;
    QSqlQuery q;
    ExecOutcome out;
    const bool ok = runOn(db(), q, m_s->sql, m_s->named ? nullptr : &m_s->posValues,
                          m_s->named ? &m_s->namedValues : nullptr, out);
    if (!ok) {
        setErr(out.error, out.kind);
        return false;
    }
    QSqlRecord rec = q.record();
    const int first = m_s->hasRowid ? 1 : 0;
    if (m_s->hasRowid)
        rec.remove(0);
    // Keep the bookmarks of rows that are still there (by rowid).
    QHash<qint64, Bookmark> oldMarks;
    if (m_s->hasRowid)
        for (const Row &r : m_s->rows)
            oldMarks.insert(r.rowid.toLongLong(), r.bookmark);
    std::vector<Row> rows;
    const int n = rec.count();
    while (q.next()) {
        Row r;
        if (m_s->hasRowid) {
            r.rowid = q.value(0);
            const auto it = oldMarks.constFind(r.rowid.toLongLong());
            r.bookmark = it != oldMarks.cend() ? it.value() : m_s->nextBookmark++;
        } else {
            r.bookmark = m_s->nextBookmark++;
        }
        r.values.reserve(n);
        for (int i = 0; i < n; ++i)
            r.values << q.value(first + i);
        rows.push_back(std::move(r));
    }
    if (q.lastError().type() != QSqlError::NoError) {
        const ErrorKind k = kindOf(q.lastError());
        setErr(errorText(db(), q.lastError(), m_s->sql, k), k);
        return false;
    }
    q.finish();
    m_s->columns = rec;
    m_s->rows = std::move(rows);
    m_s->reindex();
    setErr({}, ErrorKind::None);
    return true;
}

int RecordSet::recordCount() const
{
    return m_s ? static_cast<int>(m_s->rows.size()) : 0;
}

int RecordSet::indexOfBookmark(Bookmark b) const
{
    if (!m_s)
        return -1;
    const auto it = m_s->index.constFind(b);
    return it == m_s->index.cend() ? -1 : it.value();
}

int RecordSet::currentIndex() const
{
    if (m_pos != Pos::Row)
        return -1;
    return indexOfBookmark(m_current);
}

void RecordSet::setCurrentIndex(int index)
{
    const int n = recordCount();
    if (index < 0) {
        m_pos = Pos::Bof;
    } else if (index >= n) {
        m_pos = Pos::Eof;
    } else {
        m_pos = Pos::Row;
        m_current = m_s->rows[static_cast<size_t>(index)].bookmark;
    }
}

bool RecordSet::bof() const
{
    return recordCount() == 0 || m_pos == Pos::Bof;
}

bool RecordSet::eof() const
{
    return recordCount() == 0 || m_pos == Pos::Eof;
}

bool RecordSet::moveFirst()
{
    if (recordCount() == 0) {
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(0);
    return true;
}

bool RecordSet::moveLast()
{
    if (recordCount() == 0) {
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(recordCount() - 1);
    return true;
}

bool RecordSet::move(int rows)
{
    int base;
    if (m_pos == Pos::Deleted) {
        // The row after the deleted one sits at its index now.
        base = rows > 0 ? m_deletedIndex - 1 : m_deletedIndex;
    } else if (m_pos == Pos::Bof) {
        base = -1;
    } else if (m_pos == Pos::Eof) {
        base = recordCount();
    } else {
        base = currentIndex();
        if (base < 0) {
            setErr(QStringLiteral("No current record (the row was deleted)"), ErrorKind::NotFound);
            return false;
        }
    }
    if ((m_pos == Pos::Bof && rows <= 0) || (m_pos == Pos::Eof && rows >= 0)) {
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(base + rows);
    if (m_pos != Pos::Row) {
        return false;
    }
    return true;
}

bool RecordSet::moveNext()
{
    return move(1);
}

bool RecordSet::movePrevious()
{
    return move(-1);
}

int RecordSet::absolutePosition() const
{
    return currentIndex();
}

bool RecordSet::setAbsolutePosition(int index)
{
    if (index < 0 || index >= recordCount()) {
        setErr(QStringLiteral("Row %1 does not exist").arg(index), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(index);
    return true;
}

RecordSet::Bookmark RecordSet::bookmark() const
{
    return currentIndex() >= 0 ? m_current : 0;
}

bool RecordSet::setBookmark(Bookmark b)
{
    const int i = indexOfBookmark(b);
    if (i < 0) {
        setErr(QStringLiteral("Not a valid bookmark (the row is gone)"), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(i);
    return true;
}

int RecordSet::fieldCount() const
{
    return m_s ? m_s->columns.count() : 0;
}

QString RecordSet::fieldName(int index) const
{
    return m_s ? m_s->columns.fieldName(index) : QString();
}

int RecordSet::fieldIndex(const QString &name) const
{
    return m_s ? m_s->columns.indexOf(name) : -1;
}

QVariant RecordSet::value(int index) const
{
    if (!m_s || index < 0 || index >= fieldCount()) {
        setErr(QStringLiteral("No field number %1").arg(index), ErrorKind::NotFound);
        return {};
    }
    if (m_edit != EditMode::None)
        return m_editValues.value(index);
    const int i = currentIndex();
    if (i < 0) {
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
        return {};
    }
    return m_s->rows[static_cast<size_t>(i)].values.value(index);
}

QVariant RecordSet::value(const QString &name) const
{
    const int idx = fieldIndex(name);
    if (idx < 0) {
        setErr(QStringLiteral("No field named %1").arg(name), ErrorKind::NotFound);
        return {};
    }
    return value(idx);
}

QSqlRecord RecordSet::record() const
{
    if (!m_s)
        return {};
    QSqlRecord r = m_s->columns;
    const int i = currentIndex();
    for (int c = 0; c < r.count(); ++c) {
        if (m_edit != EditMode::None)
            r.setValue(c, m_editValues.value(c));
        else if (i >= 0)
            r.setValue(c, m_s->rows[static_cast<size_t>(i)].values.value(c));
    }
    return r;
}

bool RecordSet::valuesEqual(const QVariant &a, const QVariant &b, Qt::CaseSensitivity cs)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an && bn;
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return toYesNo(a) == toYesNo(b);
    const bool na = isNumericType(a), nb = isNumericType(b);
    if (na || nb) {
        if (isIntegerType(a) && isIntegerType(b))
            return a.toLongLong() == b.toLongLong();
        bool oka = false, okb = false;
        const double da = a.toString().trimmed().toDouble(&oka);
        const double db = b.toString().trimmed().toDouble(&okb);
        if (na && nb)
            return a.toDouble() == b.toDouble();
        return oka && okb && da == db;
    }
    return QString::compare(a.toString(), b.toString(), cs) == 0;
}

bool RecordSet::findFrom(int start, int step, const Predicate &pred)
{
    m_noMatch = true;
    if (!m_s)
        return false;
    if (m_edit != EditMode::None) {
        setErr(QStringLiteral("Finish or cancel the edit before searching"), ErrorKind::Other);
        return false;
    }
    const Pos savedPos = m_pos;
    const Bookmark savedCur = m_current;
    const int n = recordCount();
    for (int i = start; i >= 0 && i < n; i += step) {
        setCurrentIndex(i);
        if (pred(*this)) {
            m_noMatch = false;
            return true;
        }
    }
    m_pos = savedPos;
    m_current = savedCur;
    return false;
}

bool RecordSet::findFirst(const Predicate &pred)
{
    return findFrom(0, 1, pred);
}

bool RecordSet::findLast(const Predicate &pred)
{
    return findFrom(recordCount() - 1, -1, pred);
}

bool RecordSet::findNext(const Predicate &pred)
{
    int start;
    if (m_pos == Pos::Bof)
        start = 0;
    else if (m_pos == Pos::Deleted)
        start = m_deletedIndex;
    else if (m_pos == Pos::Eof)
        start = recordCount();
    else
        start = currentIndex() + 1;
    return findFrom(start, 1, pred);
}

bool RecordSet::findPrevious(const Predicate &pred)
{
    int start;
    if (m_pos == Pos::Eof)
        start = recordCount() - 1;
    else if (m_pos == Pos::Deleted)
        start = m_deletedIndex - 1;
    else if (m_pos == Pos::Bof)
        start = -1;
    else
        start = currentIndex() - 1;
    return findFrom(start, -1, pred);
}

namespace {
RecordSet::Predicate columnPredicate(const QVariantMap &columnValues, Qt::CaseSensitivity cs)
{
    return [columnValues, cs](const RecordSet &rs) {
        for (auto it = columnValues.cbegin(); it != columnValues.cend(); ++it)
            if (!RecordSet::valuesEqual(rs.value(it.key()), it.value(), cs))
                return false;
        return true;
    };
}
} // namespace

// Every named column exists; else no match and the error names the first unknown one.
bool RecordSet::checkColumns(const QVariantMap &columnValues)
{
    for (auto it = columnValues.cbegin(); it != columnValues.cend(); ++it)
        if (fieldIndex(it.key()) < 0) {
            m_noMatch = true;
            setErr(QStringLiteral("No field named %1").arg(it.key()), ErrorKind::NotFound);
            return false;
        }
    return true;
}

bool RecordSet::findFirst(const QVariantMap &columnValues, Qt::CaseSensitivity cs)
{
    if (!checkColumns(columnValues))
        return false;
    return findFirst(columnPredicate(columnValues, cs));
}

bool RecordSet::findNext(const QVariantMap &columnValues, Qt::CaseSensitivity cs)
{
    if (!checkColumns(columnValues))
        return false;
    return findNext(columnPredicate(columnValues, cs));
}

bool RecordSet::findFirst(const QString &column, const QVariant &value, Qt::CaseSensitivity cs)
{
    QVariantMap m;
    m.insert(column, value);
    return findFirst(m, cs);
}

bool RecordSet::findNext(const QString &column, const QVariant &value, Qt::CaseSensitivity cs)
{
    QVariantMap m;
    m.insert(column, value);
    return findNext(m, cs);
}

bool RecordSet::isUpdatable() const
{
    return m_s && !m_s->target.isEmpty();
}

QString RecordSet::updateTarget() const
{
    return m_s ? m_s->target : QString();
}

void RecordSet::setUpdateTarget(const QString &tableOrView, const QStringList &keyColumns)
{
    if (!m_s)
        return;
    QString real;
    const QString type = objectType(db(), tableOrView, &real);
    if (type.isEmpty()) {
        setErr(QStringLiteral("No table or view named %1").arg(tableOrView), ErrorKind::NotFound);
        return;
    }
    if (real.compare(m_s->target, Qt::CaseInsensitive) != 0) {
        // A different target: rows carry no rowid of it.
        m_s->hasRowid = false;
        m_s->targetIsTable = type == QLatin1String("table");
        m_s->counterColumn = m_s->targetIsTable ? counterColumnOf(db(), real) : QString();
    }
    m_s->target = real;
    m_s->keyColumns = keyColumns;
}

bool RecordSet::isEditing() const
{
    return m_edit == EditMode::Edit;
}

bool RecordSet::isAdding() const
{
    return m_edit == EditMode::AddNew || m_edit == EditMode::AddNewInserted;
}

// An open, updatable record set without an edit in progress; `busyText`
// is the error when an edit is open.
bool RecordSet::checkChangeable(const QString &busyText) const
{
    if (!checkOpen())
        return false;
    if (!isUpdatable()) {
        setErr(QStringLiteral("The record set cannot be changed (not a single table or view)"),
               ErrorKind::Other);
        return false;
    }
    if (m_edit != EditMode::None) {
        setErr(busyText, ErrorKind::Other);
        return false;
    }
    return true;
}

// Index of the current row when it may be changed, else -1 with the error set.
int RecordSet::currentForChange(const QString &busyText) const
{
    if (!checkChangeable(busyText))
        return -1;
    const int i = currentIndex();
    if (i < 0)
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
    return i;
}

// Leaves edit mode and forgets the edit buffer.
void RecordSet::endEdit()
{
    m_edit = EditMode::None;
    m_editValues.clear();
    m_origValues.clear();
    m_dirty.clear();
    m_editRowid = QVariant();
}

bool RecordSet::edit()
{
    const int i = currentForChange(QStringLiteral("An edit is already in progress"));
    if (i < 0)
        return false;
    const Row &r = m_s->rows[static_cast<size_t>(i)];
    m_editValues = r.values;
    m_origValues = r.values;
    m_editRowid = r.rowid;
    m_dirty.assign(static_cast<size_t>(fieldCount()), false);
    m_edit = EditMode::Edit;
    return true;
}

bool RecordSet::addNew()
{
    if (!checkChangeable(QStringLiteral("An edit is already in progress")))
        return false;
    m_editValues.clear();
    for (int c = 0; c < fieldCount(); ++c)
        m_editValues << QVariant();
    m_origValues = m_editValues;
    m_editRowid = QVariant();
    m_dirty.assign(static_cast<size_t>(fieldCount()), false);
    m_edit = EditMode::AddNew;
    return true;
}

// Reads the target row by rowid into `values` (matching columns by name).
static bool readRowByRowid(const QSqlDatabase &db, const QString &table, const QVariant &rowid,
                           const QSqlRecord &columns, QVariantList &values, QString &err,
                           ErrorKind &kind)
{
    QSqlQuery q;
    ExecOutcome out;
    const QVariantList args{rowid};
    if (!runOn(db, q, QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(quoteIdentifier(table)),
               &args, nullptr, out)) {
        err = out.error;
        kind = out.kind;
        return false;
    }
    if (!q.next()) {
        err = QStringLiteral("%1: the row is gone (deleted by another user?)").arg(table);
        kind = ErrorKind::NotFound;
        return false;
    }
    const QSqlRecord rec = q.record();
    for (int c = 0; c < columns.count(); ++c) {
        const int j = rec.indexOf(columns.fieldName(c));
        if (j >= 0) {
            while (values.size() <= c)
                values << QVariant();
            values[c] = q.value(j);
        }
    }
    q.finish();
    return true;
}

bool RecordSet::addNewAtOnce()
{
    if (!addNew())
        return false;
    if (!m_s->targetIsTable) {
        m_edit = EditMode::None;
        setErr(QStringLiteral("%1 is a view: a new row cannot be stored before it is complete")
                   .arg(m_s->target),
               ErrorKind::Other);
        return false;
    }
    ExecOutcome out;
    if (!runOn(db(), QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_s->target)),
               {}, out)) {
        m_edit = EditMode::None;
        setErr(out.error, out.kind);
        return false;
    }
    m_editRowid = out.lastInsertId;
    m_edit = EditMode::AddNewInserted;
    QString err;
    ErrorKind kind = ErrorKind::None;
    if (!readRowByRowid(db(), m_s->target, m_editRowid, m_s->columns, m_editValues, err, kind)) {
        cancelUpdate();
        setErr(err, kind);
        return false;
    }
    m_origValues = m_editValues;
    return true;
}

bool RecordSet::setValue(int index, const QVariant &value)
{
    if (m_edit == EditMode::None) {
        setErr(QStringLiteral("Call edit() or addNew() before changing a field"), ErrorKind::Other);
        return false;
    }
    if (index < 0 || index >= fieldCount()) {
        setErr(QStringLiteral("No field number %1").arg(index), ErrorKind::NotFound);
        return false;
    }
    m_editValues[index] = storedForm(value);
    m_dirty[static_cast<size_t>(index)] = true;
    return true;
}

bool RecordSet::setValue(const QString &name, const QVariant &value)
{
    const int idx = fieldIndex(name);
    if (idx < 0) {
        setErr(QStringLiteral("No field named %1").arg(name), ErrorKind::NotFound);
        return false;
    }
    return setValue(idx, value);
}

void RecordSet::cancelUpdate()
{
    if (m_edit == EditMode::AddNewInserted && m_s) {
        ExecOutcome out;
        if (!runOn(db(), QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoteIdentifier(m_s->target)),
                   QVariantList{m_editRowid}, out))
            setErr(out.error, out.kind);
    }
    endEdit();
}

// The WHERE clause that picks one row of the target: by rowid where the rows
// carry it, else by the key columns (all columns when none are set) with
// `values` as they were read. Appends the bound values to `args`.
bool RecordSet::rowCondition(const QVariant &rowid, const QVariantList &values, QString &where,
                             QVariantList &args) const
{
    if (m_s->hasRowid && rowid.isValid()) {
        where = QStringLiteral("rowid = ?");
        args << rowid;
        return true;
    }
    QStringList keys = m_s->keyColumns;
    if (keys.isEmpty())
        for (int c = 0; c < fieldCount(); ++c)
            keys << fieldName(c);
    QStringList conds;
    for (const QString &k : keys) {
        const int idx = fieldIndex(k);
        if (idx < 0) {
            setErr(QStringLiteral("Key field %1 is not in the record set").arg(k), ErrorKind::Other);
            return false;
        }
        conds << quoteIdentifier(k) + QStringLiteral(" IS ?");
        args << values.value(idx);
    }
    where = conds.join(QStringLiteral(" AND "));
    return true;
}

bool RecordSet::writeRow()
{
    const QSqlDatabase d = db();
    const QString target = quoteIdentifier(m_s->target);
    QStringList cols;
    QVariantList vals;
    for (int c = 0; c < fieldCount(); ++c) {
        if (m_dirty[static_cast<size_t>(c)]) {
            cols << quoteIdentifier(fieldName(c));
            vals << m_editValues[c];
        }
    }
    ExecOutcome out;
    if (m_edit == EditMode::AddNew) {
        QString sql;
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target);
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks << QStringLiteral("?");
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(target, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        if (!runOn(d, sql, vals, out)) {
            setErr(out.error, out.kind);
            return false;
        }
        if (m_s->targetIsTable)
            m_editRowid = out.lastInsertId;
        return true;
    }
    if (cols.isEmpty())
        return true;   // nothing changed
    QStringList sets;
    for (const QString &c : cols)
        sets << c + QStringLiteral(" = ?");
    QString where;
    if (!rowCondition(m_editRowid, m_origValues, where, vals))
        return false;
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(target, sets.join(QStringLiteral(", ")), where);
    if (!runOn(d, sql, vals, out)) {
        setErr(out.error, out.kind);
        return false;
    }
    if (out.rowsAffected == 0 && m_s->targetIsTable) {
        setErr(QStringLiteral("%1: the row was deleted or changed by another user").arg(m_s->target),
               ErrorKind::NotFound);
        return false;
    }
    return true;
}

bool RecordSet::update()
{
    if (!checkOpen())
        return false;
    if (m_edit == EditMode::None) {
        setErr(QStringLiteral("update() without edit() or addNew()"), ErrorKind::Other);
        return false;
    }
    // A row inserted at once is written like an edit of that row.
    const EditMode mode = m_edit;
    if (mode == EditMode::AddNewInserted)
        m_edit = EditMode::Edit;
    const bool ok = writeRow();
    m_edit = mode;
    if (!ok)
        return false;   // the edit stays open: the caller may correct it or cancel

    Row row;
    row.values = m_editValues;
    row.rowid = m_editRowid;
    if (m_s->hasRowid && m_editRowid.isValid()) {
        QString err;
        ErrorKind kind = ErrorKind::None;
        readRowByRowid(db(), m_s->target, m_editRowid, m_s->columns, row.values, err, kind);
    }
    if (mode == EditMode::Edit) {
        const int i = currentIndex();
        if (i >= 0) {
            m_s->rows[static_cast<size_t>(i)].values = row.values;
            m_lastModified = m_current;
        }
    } else {
        row.bookmark = m_s->nextBookmark++;
        m_s->rows.push_back(row);
        m_s->index.insert(row.bookmark, static_cast<int>(m_s->rows.size()) - 1);
        m_lastModified = row.bookmark;
        setCurrentIndex(static_cast<int>(m_s->rows.size()) - 1);
    }
    endEdit();
    setErr({}, ErrorKind::None);
    return true;
}

bool RecordSet::deleteCurrent()
{
    const int i = currentForChange(QStringLiteral("Finish or cancel the edit before deleting"));
    if (i < 0)
        return false;
    const Row &r = m_s->rows[static_cast<size_t>(i)];
    QString where;
    QVariantList vals;
    if (!rowCondition(r.rowid, r.values, where, vals))
        return false;
    ExecOutcome out;
    if (!runOn(db(), QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdentifier(m_s->target), where),
               vals, out)) {
        setErr(out.error, out.kind);
        return false;
    }
    m_s->rows.erase(m_s->rows.begin() + i);
    m_s->reindex();
    m_pos = Pos::Deleted;
    m_deletedIndex = i;
    setErr({}, ErrorKind::None);
    return true;
}

bool RecordSet::requery()
{
    if (!checkOpen())
        return false;
    if (m_edit != EditMode::None)
        cancelUpdate();
    if (!load())
        return false;
    m_noMatch = false;
    setCurrentIndex(recordCount() > 0 ? 0 : -1);
    return true;
}

RecordSet RecordSet::clone() const
{
    RecordSet c;
    c.m_s = m_s;
    if (m_s && !m_s->rows.empty())
        c.setCurrentIndex(0);
    c.m_error = m_error;
    c.m_kind = m_kind;
    return c;
}

} // namespace kape::db
