/*
 * Reads the rows of one SQLite statement at a time over a single read-only connection. open() sets
 * up the connection (busy timeout, mmap_size, the program's SQL functions), prepare() compiles a
 * statement and binds its values, next() steps it, and type(), integer(), real() and text() read
 * the columns of the row next() just returned. Only one statement is held: prepare() finalizes the
 * previous one, and finish() runs at the end of the rows, on any prepare or step failure and in
 * the destructor. error_ keeps the text of the last failure and is cleared by each open() and
 * prepare().
 */
#include "platform/db/RowReader.h"

#include "platform/db/SqlFunctions.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace kape::db {

RowReader::~RowReader()
{
    // The statement is finalized before the connection is closed; with a live statement
    // sqlite3_close_v2 would not close the connection at once.
    finish();
    if (db_)
        sqlite3_close_v2(db_);
}

QString RowReader::dbError(const char *what) const
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what),
                                        db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("no connection"));
}

bool RowReader::open(const QString &path, const RowReaderOptions &options)
{
    error_.clear();
    // A second open() is refused and the connection already held stays as it is.
    if (db_) {
        error_ = QStringLiteral("the reader is open already");
        return false;
    }
    // Checked beforehand so that a missing path, or a folder, fails with a readable message
    // instead of an SQLite error.
    if (!QFileInfo(path).isFile()) {
        error_ = QStringLiteral("%1: the database file does not exist").arg(path);
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error_ = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        // sqlite3_open_v2 may hand back a handle even on failure; it is closed and reset so a
        // later open() can try again.
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    // Negative settings are clamped to 0; a timeout of 0 fails at once on a lock, and an mmap_size
    // of 0 turns memory-mapped reads off.
    sqlite3_busy_timeout(db_, std::max(0, options.busyTimeoutMs));
    const QByteArray mmap = "PRAGMA mmap_size = " + QByteArray::number(std::max<qint64>(0, options.mmapBytes));
    if (sqlite3_exec(db_, mmap.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        error_ = dbError("mmap_size");
        return false;
    }
    QString fnError;
    if (!registerSqlFunctions(db_, &fnError)) {
        error_ = fnError;
        return false;
    }
    return true;
}

void RowReader::finish()
{
    if (stmt_) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

bool RowReader::prepare(const QString &sql, const QVariantList &values)
{
    finish();
    error_.clear();
    if (!db_) {
        error_ = QStringLiteral("the database is not open");
        return false;
    }
    const QByteArray text = sql.toUtf8();
    // Only the first statement of `sql` is compiled. Text that holds no statement (empty, blanks
    // or just a comment) leaves stmt_ null and counts as a failure.
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK || !stmt_) {
        error_ = dbError("prepare");
        finish();
        return false;
    }
    // Every placeholder must get a value: with 2 placeholders and 3 values the statement is
    // dropped and the error reads "the statement takes 2 values, 3 given".
    if (sqlite3_bind_parameter_count(stmt_) != values.size()) {
        error_ = QStringLiteral("the statement takes %1 values, %2 given")
                     .arg(sqlite3_bind_parameter_count(stmt_))
                     .arg(values.size());
        finish();
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        int rc;
        switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(stmt_, i + 1);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::SChar:
            rc = sqlite3_bind_int64(stmt_, i + 1, v.toLongLong());
            break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            // Values above the largest qint64 cannot be held as SQLite integers and are bound as
            // reals, losing precision: 2^64-1 binds as about 1.8e19.
            if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                rc = sqlite3_bind_double(stmt_, i + 1, v.toDouble());
            else
                rc = sqlite3_bind_int64(stmt_, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, i + 1, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since `b` goes away at the end of this
            // case.
            rc = sqlite3_bind_blob64(stmt_, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        // Every other type (QString, dates and the rest) is bound as the UTF-8 of its toString().
        default: {
            const QByteArray b = v.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt_, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            error_ = dbError("bind");
            finish();
            return false;
        }
    }
    return true;
}

bool RowReader::next()
{
    if (!stmt_)
        return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end and sets no error; any other code is a failure. Either way the
    // statement is finalized, so later calls return false.
    if (rc != SQLITE_DONE)
        error_ = dbError("read");
    // The read transaction ends with the statement.
    finish();
    return false;
}

int RowReader::columnCount() const
{
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

RowReader::Type RowReader::type(int column) const
{
    // Reads the current row, so it has meaning only after next() returned true.
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Real;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
    }
}

qint64 RowReader::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double RowReader::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

std::string_view RowReader::text(int column) const
{
    // The pointer is read before the byte count so that the count is of the UTF-8 form SQLite just
    // made. The view points into SQLite's memory and is valid until the next step or finish(); a
    // NULL gives an empty view, told apart from an empty text only by type().
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(p, size_t(n)) : std::string_view();
}

} // namespace kape::db
