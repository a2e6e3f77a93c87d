// The event writer of one logging interface: the interface's open project
// event database, its assignments, and the rows of `StdEval`.
//
// Group commit: a row is committed at once when the last commit lies at least
// the commit delay back (an interface that is quiet commits every event on its
// own); rows that follow closer than that wait in memory and are committed
// together at the end of the delay (by a timer of the writer's thread, the
// next row, the pending-code timer tick or the stop), so a burst of telegrams
// costs one synced commit per delay, not one per row. Writers of one thread
// on the same database file (several interfaces of one project) share one
// connection and commit their rows together, in the order they were written.
//
// No row is lost: a row that cannot be written (database locked, disk full)
// waits in this interface's queue and is retried, in order, before the next
// row, on the next timer tick and before the stop row. While rows wait they
// are also kept in a spool file beside the event database
// ("<database file>-if<n>.spool", one JSON object per line, synced); when the
// writer closes with rows still waiting the spool file stays, and the next
// open of that database by any interface writes those rows first.
#pragma once

#include "logger/TelegramDecoder.h"
#include "platform/db/Database.h"
#include "platform/serial/PosixSerialLine.h"
#include "shared/Assignments.h"

#include <QDateTime>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// One row of `StdEval` as it is inserted. Start and stop rows leave User,
// TransAdr, Von and Status empty (NULL).
struct StdEvalRow {
    int interfaceNr = 0;
    int accessMode = 0;
    QString codeCardId;
    std::optional<QString> user;
    std::optional<int> transAdr;
    std::optional<QString> von;
    QString dateTime; // stored form, 'yyyy-MM-dd HH:mm:ss' local time
    std::optional<int> status;

    bool operator==(const StdEvalRow &) const = default;
};

// The texts the writer puts into rows, in the current language: text 2100
// (user of an identifier without assignment), 2400 (the word for a door),
// 2102 (start row) and 2101 (stop row).
struct WriterTexts {
    QString defaultUser;
    QString doorWord;
    QString startText;
    QString stopText;
};

// What the user is told about rows that could not be written. The writer
// gives one notice when rows start waiting, not one per row.
struct WriterNotice {
    enum class Kind {
        RowsWaiting,   // the first row could not be written; it waits and is retried
        RowsWritten,   // every waiting row has now been written
        RowsSpooled,   // logging stopped with rows waiting: they are in the spool file
        RowsRecovered, // rows of an earlier spool file were taken over at open
        SpoolFailed,   // rows could not even be kept in the spool file: they are lost
    };
    Kind kind = Kind::RowsWaiting;
    int interfaceNr = 0;
    int rows = 0;      // rows concerned
    QString path;      // database or spool file
    QString error;     // the database's or file system's error text
};

class EventWriter {
public:
    // The monotonic clock times the commit delay (default: the system's).
    explicit EventWriter(int interfaceNr, const kape::serial::Clock *clock = nullptr);
    ~EventWriter();
    EventWriter(const EventWriter &) = delete;
    EventWriter &operator=(const EventWriter &) = delete;

    int interfaceNr() const { return m_interfaceNr; }
    void setTexts(const WriterTexts &texts) { m_texts = texts; }
    const WriterTexts &texts() const { return m_texts; }
    void setNoticeHandler(std::function<void(const WriterNotice &)> handler) { m_notice = std::move(handler); }
    // How long an insert waits for another program's lock before the row is
    // queued (default 1000 ms). The first writer to open a file sets it for
    // the connection all writers of that file share.
    void setBusyTimeoutMs(int ms) { m_busyTimeoutMs = ms; }
    // Longest time a row waits in memory during a burst before it is
    // committed (default 10 ms); 0 commits every row on its own.
    void setCommitDelayMs(int ms) { m_commitDelayMs = ms < 0 ? 0 : ms; }
    int commitDelayMs() const { return m_commitDelayMs; }

    // Opens the event database (event-database durability: every commit
    // synced) and reads its assignments; then takes over the rows of any
    // unowned spool file of this database and tries to write them first.
    // False with *error when the database or `Zuordnungen` cannot be read.
    bool open(const QString &dbPath, QString *error = nullptr);
    bool isOpen() const;
    QString databasePath() const;
    // The connection (shared with the other writers of this thread on the file).
    kape::db::Database &database();

    // Re-reads `Zuordnungen` (after the assignments changed).
    bool requeryAssignments(QString *error = nullptr);
    const AssignmentLookup &assignments() const { return m_assign; }

    // While rows wait after a failure, a new row retries them only when the
    // last failure lies this long back (the timer tick and the stop always do).
    static constexpr std::int64_t kRetryIntervalMs = 1000;

    enum class Result {
        Written,  // committed
        Buffered, // waits for the group commit at the end of the commit delay
        Queued,   // could not be written: waits for a retry and is in the spool file
    };

    // Writes one access event: fills ev.sUser and ev.sVon from the
    // assignments and inserts the row with ev.accessMode, ev.iStatus,
    // ev.bytTransAdr and ev.dtDateTime.
    Result writeAccessEvent(tPendingEvent &ev);
    Result writeStartRow(const QDateTime &when);
    Result writeStopRow(const QDateTime &when);
    // The row an access event becomes (also fills ev.sUser and ev.sVon).
    StdEvalRow rowForEvent(tPendingEvent &ev) const;
    // Inserts a prepared row through the queue.
    Result writeRow(const StdEvalRow &row);

    // Writes every waiting row (buffered or queued), in order, in one
    // transaction. True when no row waits any more.
    bool retryQueued();
    bool flush() { return retryQueued(); }
    // Rows not yet committed (buffered or queued).
    int queuedRows() const { return int(m_queue.size()); }
    struct QueuedRow {
        std::uint64_t seq = 0; // order of writing across the writers of one file
        StdEvalRow row;
    };
    // True while rows wait because writing them failed.
    bool isFailing() const { return m_failing; }

    // Tries the waiting rows once more, keeps what still waits in the spool
    // file and closes the database. True when nothing was left waiting.
    bool close();
    // Closes without retrying rows that failed (rows of a due group commit
    // are still committed); failed rows stay in the spool file.
    void closeQuiet();

    // The spool file of interface n for a database file.
    static QString spoolPathFor(const QString &dbPath, int interfaceNr);
    // Rows of a spool file, in order (lines that cannot be read are skipped
    // and counted in *badLines).
    static std::vector<StdEvalRow> readSpoolFile(const QString &path, int *badLines = nullptr);

private:
    // The start or stop row of this interface at when, with its text.
    Result writeStartStopRow(const QDateTime &when, const QString &text);
    bool appendToSpool(const std::vector<StdEvalRow> &rows, QString *error);
    bool openOwnSpool(QString *error);
    bool rewriteSpool(QString *error);
    void dropSpool();
    void releaseSpool();
    void takeOverSpools();
    void notify(WriterNotice::Kind kind, int rows, const QString &path, const QString &error);
    void pushRow(const StdEvalRow &row);
    void committed(std::vector<std::function<void()>> &after);
    void failed(const QString &error, std::vector<std::function<void()>> &after);
    friend struct SharedEventDb;

    int m_interfaceNr;
    const kape::serial::Clock &m_clock;
    int m_busyTimeoutMs = 1000;
    int m_commitDelayMs = 10;
    std::int64_t m_lastFailMs = 0;
    bool m_failing = false;  // the rows of m_queue failed and are being spooled
    QTimer m_commitTimer;
    WriterTexts m_texts;
    std::function<void(const WriterNotice &)> m_notice;
    std::shared_ptr<struct SharedEventDb> m_shared;
    AssignmentLookup m_assign;
    std::deque<QueuedRow> m_queue; // rows not yet committed, in order
    QString m_spoolPath;
    int m_spoolFd = -1;      // own spool file, locked while open
    bool m_spoolComplete = true; // the spool file holds every queued row
};
