// Database access for both programs and setup: SQLite files through Qt Sql.
//
// Every database (projects database, event databases, the template, the
// language database) is an SQLite file opened through kape::db::Database.
// Each open gets its own Qt connection name, so any number of databases (and
// the same file twice) can be open at once.  Every connection runs in WAL
// mode with a busy timeout and foreign keys on; event databases also use
// synchronous=FULL so a committed access event survives a power cut.
//
// Errors never throw: each call returns a success flag (or an empty result)
// and the text of the last error is available from lastError().
//
// Bound values are stored in the database's forms: a QDateTime becomes
// 'yyyy-MM-dd HH:mm:ss' text, a bool becomes -1 (yes) or 0 (no).
//
// Conventions of the stored data:
//   * yes/no fields hold -1 for yes and 0 for no (NULL counts as no); use
//     toYesNo()/fromYesNo() to convert.
//   * dates and times are ISO local-time text 'yyyy-MM-dd HH:mm:ss'; use
//     toDbDateTime()/fromDbDateTime().
//   * every value reaches SQL as a bound parameter; table and column names
//     passed to the helpers below are quoted as identifiers, never values.
//
// A Database and its record sets belong to the thread that opened it (a Qt
// Sql rule).
#pragma once

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kape::db {

// What kind of failure the last call ran into.
enum class ErrorKind {
    None,
    NotOpen,      // no open database / record set without a database
    NotFound,     // database file missing, no such row, no current record
    Busy,         // the file stayed locked by another connection past the busy timeout
    Constraint,   // unique key / NOT NULL / foreign key violated
    NotADatabase, // the file is not an SQLite database
    Other
};

struct OpenOptions {
    // synchronous=FULL (event databases).  Otherwise synchronous=NORMAL,
    // which in WAL mode keeps the file consistent but may lose the very last
    // commits on a power cut.
    bool fullSync = false;
    // How long a statement waits for another connection's lock before it
    // fails with ErrorKind::Busy.
    int busyTimeoutMs = 5000;
    // Create the file when it does not exist.  Off by default: opening a
    // missing database is an error (ErrorKind::NotFound), as it always was.
    bool createIfMissing = false;
    // Open read-only (no journal mode change is attempted).
    bool readOnly = false;
    // Bytes the write-ahead log is cut back to after a checkpoint has reset
    // it (journal_size_limit); negative: SQLite's default (no limit).
    qint64 walSizeLimitBytes = -1;
    // Bytes of the database file read through a memory map (mmap_size)
    // rather than copied into the page cache; 0: no map (SQLite's default).
    // Writes still go through the file, and the write-ahead log is never
    // mapped, so the map is safe beside another program writing.
    qint64 mmapSizeBytes = 0;
};

// The map of a database the evaluation program reads whole (counts, value
// lists, searches): large enough for several million events, small enough to
// leave room in the address space.
inline constexpr qint64 kReadMapBytes = qint64(256) * 1024 * 1024;

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

// Yes/no as stored: -1 yes, 0 no.  NULL, 0, "", "0", "False" read as no.
bool toYesNo(const QVariant &v);
QVariant fromYesNo(bool yes);      // -1 or 0 (qint64)

// Date/time as stored ('yyyy-MM-dd HH:mm:ss', local time).  An invalid
// QDateTime becomes NULL; NULL or unparsable text reads as an invalid QDateTime.
QVariant toDbDateTime(const QDateTime &dt);
QDateTime fromDbDateTime(const QVariant &v);
inline constexpr const char *kDbDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

// "name" quoted as an SQL identifier ("a""b").
QString quoteIdentifier(const QString &name);

// The numeric value of a text expression, as the old engine's Val() gave it
// (leading number, 0 when there is none): "CAST(<expression> AS NUMERIC)".
// For ORDER BY of identifiers held as text, e.g. jetVal("CodeCardDoor").
QString jetVal(const QString &expression);

// The file behind `path`, looked up component by component: the exact
// name first, else a name that differs only in case (first in sorted order).
// Returns the existing path, or an empty string when nothing matches.
QString findFileNoCase(const QString &path);

// Like findFileNoCase, but when nothing exists returns `path` unchanged
// (so it can be used for creating a file under its historical name).
QString resolvePathNoCase(const QString &path);

// The embedded schema SQL: "projects" (KAPE_Projekte.mdb) or
// "eval_template" (KAPE_E_Clean.cdb and each project event database).
// Empty when the name is unknown.
QString schemaSql(const QString &schemaName);

// Creates a new database file at `path` from a schema.  Fails (without
// touching it) when the file already exists.  On failure no partial file
// is left behind and *error (if given) tells why.
bool createFromSchema(const QString &path, const QString &schemaName,
                      QString *error = nullptr);

// The schema's statements split into single statements (comments removed,
// trigger bodies kept whole).
QStringList splitSqlStatements(const QString &sql);

class Database;
class RecordSet;

// ---------------------------------------------------------------------------
// Query: a forward-only statement over an open database, for reading many
// rows without loading them all (and for statements with results in general).
// ---------------------------------------------------------------------------
class Query {
public:
    Query() = default;
    bool isValid() const { return m_ok; }   // prepared and executed without error
    bool next();                             // next row; false at the end or on error
    QVariant value(int column) const;
    QVariant value(const QString &column) const;   // case-insensitive name
    QSqlRecord record() const;                     // current row with names
    int columnCount() const;
    QString lastError() const { return m_error; }
    ErrorKind errorKind() const { return m_kind; }
    void finish();                                 // releases the statement (and its read lock)
    QSqlQuery &raw() { return m_q; }

private:
    friend class Database;
    QSqlQuery m_q;
    QSqlDatabase m_db;
    bool m_ok = false;
    QString m_error;
    ErrorKind m_kind = ErrorKind::None;
};

// ---------------------------------------------------------------------------
// Database: one open SQLite file.
// ---------------------------------------------------------------------------
class Database {
public:
    Database();
    ~Database();                      // closes
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens `path` (looked up without regard to case when the exact name does
    // not exist).  Closes what was open before.  ":memory:" opens a new empty
    // database of this connection alone, held in memory (no write-ahead log).
    bool open(const QString &path, const OpenOptions &options = {});
    void close();                     // releases the connection; record sets on it stop working
    bool isOpen() const;
    QString path() const { return m_path; }               // the file actually opened
    QString connectionName() const { return m_connection; }
    QSqlDatabase connection() const;  // for Qt models (QSqlQueryModel etc.)

    // Runs one statement with bound values: positional ("?") or named
    // (":name"; keys given with or without the colon).  Text holding several
    // statements is refused (nothing runs).  Jet forms are not accepted:
    // write "DELETE FROM t" for "DELETE * FROM t", || for &, -1/0 for
    // True/False, jetVal() for Val().
    bool exec(const QString &sql, const QVariantList &values = {});
    bool exec(const QString &sql, const QVariantMap &named);
    int rowsAffected() const { return m_rowsAffected; }   // of the last exec
    QVariant lastInsertId() const { return m_lastInsertId; } // of the last exec (rowid)

    // A statement whose rows are read one by one.
    Query query(const QString &sql, const QVariantList &values = {});
    Query query(const QString &sql, const QVariantMap &named);

    // The first column of the first row; invalid QVariant when no row or on
    // error (ok tells which).
    QVariant scalar(const QString &sql, const QVariantList &values = {}, bool *ok = nullptr);

    // Table lookup by key: the first row of `table` whose columns equal the
    // given values (NULL matches NULL).  std::nullopt on a miss (errorKind()
    // NotFound) or an error.
    std::optional<QSqlRecord> lookup(const QString &table, const QVariantMap &key);
    std::optional<QSqlRecord> lookup(const QString &table, const QString &keyColumn,
                                     const QVariant &keyValue);

    // Plain row helpers.  insertRow returns the new rowid (the counter of a
    // table with INTEGER PRIMARY KEY), or nullopt on error.  updateRows and
    // deleteRows return the number of rows changed, or -1 on error.
    std::optional<qint64> insertRow(const QString &table, const QVariantMap &values);
    int updateRows(const QString &table, const QVariantMap &values, const QVariantMap &key);
    int deleteRows(const QString &table, const QVariantMap &key);

    // Record sets (see RecordSet).  openTable reads every row of a table or
    // view; openRecordset runs a SELECT.  A record set over "SELECT * FROM <table> ..."
    // or over a table/view can be edited; other SELECTs are read-only unless
    // setUpdateTarget() is called on the result.
    RecordSet openTable(const QString &table, const QString &orderBy = {});
    RecordSet openRecordset(const QString &sql, const QVariantList &values = {});
    RecordSet openRecordset(const QString &sql, const QVariantMap &named);

    // Transactions.  begin() starts an IMMEDIATE transaction (so a writer
    // waits for the lock up front instead of failing half-way); nested calls
    // use savepoints.  Prefer the Transaction guard below.
    bool begin();
    bool commit();
    bool rollback();
    int transactionDepth() const { return m_txDepth; }

    // Schema information.
    QStringList tables() const;       // user tables (no sqlite_ internals)
    QStringList views() const;
    bool hasTable(const QString &name) const;   // table or view, case-insensitive
    QStringList columns(const QString &tableOrView) const;
    QString journalMode();             // "wal" normally

    // Writes a consistent copy of the whole database (everything committed,
    // including what still sits in the write-ahead log) to a new file
    // `targetPath`, while other connections go on working.  Fails when the
    // target exists.
    bool copyTo(const QString &targetPath);
    QString pragma(const QString &name);   // e.g. "synchronous", "foreign_keys", "busy_timeout"
    // Copies what the write-ahead log holds into the database and, when no
    // reader is in the way, empties the log file (wal_checkpoint(TRUNCATE)).
    // False when the log could not be emptied (lastError tells why).
    bool checkpointTruncate();

    // Last error of this database's own calls (including failed openRecordset
    // and query calls; record sets and queries keep their own lastError()).
    QString lastError() const { return m_error; }
    ErrorKind lastErrorKind() const { return m_kind; }

    // Internal: used by RecordSet/Query/Transaction.
    void setError(const QString &text, ErrorKind kind);
    void clearError();

private:
    bool prepareAndExec(QSqlQuery &q, const QString &sql, const QVariantList *pos,
                        const QVariantMap *named);
    RecordSet makeRecordSet(const QString &sql, const QVariantList *pos,
                            const QVariantMap *named);

    QString m_connection;
    QString m_path;
    QString m_error;
    ErrorKind m_kind = ErrorKind::None;
    int m_rowsAffected = 0;
    QVariant m_lastInsertId;
    int m_txDepth = 0;
    int m_busyTimeoutMs = 5000;
};

// ---------------------------------------------------------------------------
// Transaction guard: begins on construction, rolls back on destruction unless
// committed.
// ---------------------------------------------------------------------------
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    bool isActive() const { return m_active; }  // begun and not yet committed/rolled back
    bool commit();
    bool rollback();

private:
    Database &m_db;
    bool m_active = false;
};

// ---------------------------------------------------------------------------
// PendingRow: a new row whose counter must be known before it is saved.
// The row is inserted at once (with `initial` values, defaults elsewhere) so
// id() is the real counter; save() writes the further values; a row neither
// saved nor kept is deleted again when the object goes away (or on
// abandon()).
// ---------------------------------------------------------------------------
class PendingRow {
public:
    PendingRow() = default;
    PendingRow(Database &db, const QString &table, const QVariantMap &initial = {});
    ~PendingRow();
    PendingRow(PendingRow &&other) noexcept;
    PendingRow &operator=(PendingRow &&other) noexcept;
    PendingRow(const PendingRow &) = delete;
    PendingRow &operator=(const PendingRow &) = delete;

    bool isValid() const { return m_id.has_value(); }   // the row was inserted
    qint64 id() const { return m_id.value_or(0); }
    void setValue(const QString &column, const QVariant &value);
    bool save();          // UPDATE with the values set; keeps the row
    bool abandon();       // deletes the row again
    QString lastError() const { return m_error; }

private:
    QString m_connection;
    QString m_table;
    std::optional<qint64> m_id;
    QVariantMap m_values;
    bool m_done = false;
    QString m_error;
};

} // namespace kape::db

// The in-memory record set (returned by Database::openTable/openRecordset).
#include "platform/db/RecordSet.h"
