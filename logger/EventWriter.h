// The event writer of one logging interface: the rows of `StdEval` in the
// interface's project event database, with the user and door texts from its
// assignments.
//
// The caller's thread never waits on the database. Every operation on the
// event database (opening it, reading the assignments, inserting,
// committing, checkpointing) and every write of a spool file runs on a
// writer thread, one per event database file, which the writers of all
// interfaces logging into that file share. writeRow() and its kin only put
// the row into that thread's in-memory queue and return: a database locked
// by another program, a full disk or a slow fsync delay the rows of that
// database only, never the reading of telegrams, and never another
// database's rows. The row's `Date_Time` is the time the caller gave (the
// telegram's time of reception), never the time the row could be written.
// Stopping never waits either: closeLater() queues the detach behind the
// interface's rows (one last try to commit them, at most one busy timeout,
// then what still waits is kept in its spool file) and returns at once; the
// outcome reaches the notice handler afterwards (RowsSpooled, SpoolFailed).
// An open() after it, of the same database, is queued behind that detach.
// Calls that wait for the writer thread: open() (until the file is open and
// the assignments are read; reading never waits for another program's
// write lock in WAL mode), close() (the detach, with its outcome returned),
// waitForClosing() (every closeLater() so far: the program's end) and the
// destructor (this writer's closes); flush() waits for tests and benchmarks.
//
// Group commit: a row is committed at once when the last commit lies at least
// the commit delay back (a quiet interface commits every event on its own);
// rows that follow closer than that wait in memory and are committed
// together at the end of the delay, so a burst costs one synced commit per
// delay, not one per row. The interfaces of one database commit together,
// and their rows are stored in the order they were written.
//
// No row is lost silently:
// - A row that cannot be written (database locked, disk full) stays queued
//   and is retried, in order, every kRetryIntervalMs. From the first failure
//   on, the queued rows of each interface are also kept in its spool file
//   beside the event database ("<database file>-if<n>.spool": a header line
//   with the file's id, then one JSON object per row, synced). When logging
//   stops with rows still waiting, the spool file stays; the next open of that
//   database by any interface writes those rows first.
// - While a commit waits for another program's lock (up to the busy
//   timeout), the rows formed meanwhile are put into the spool file within
//   some 20 ms plus one sync, without a notice: a wait that ends within the
//   busy timeout is not a failure.
// - The spool file is created when the interface opens the database, with
//   room reserved for about kDefaultSpoolReserveBytes / 100 rows
//   (fallocate), so rows can be kept when the disk fills up.
// - When even that room is exhausted, the user is told how many rows could
//   be neither written nor kept (SpoolFailed), at once and then again at most
//   every loss notice interval while the count grows; rows are never said to
//   be kept when they are not. Such rows stay in memory, up to the cap for
//   unkept rows (kDefaultUnkeptCapRows), and are still written when the
//   database can be written before logging stops; rows beyond the cap are let
//   go, and the count says so.
// - The notice carries the database's own error (the failing statement's,
//   not the rollback's).
// A backlog is written in pieces of at most kPieceRows rows, oldest first:
// what fits is stored, and what is stored is never tried again. Rows that a
// spool file holds are kept in memory only up to kHeldSpooledRows (per
// database); the others are read back from their file when written.
// Memory taken by a backlog is given back once it is written.
// Spooled rows are written exactly once: the commit that writes rows of a
// spool file records in the table `SpoolsWritten` how many of the file's
// first rows (under its id) are now in the database (that commit creates
// the table on a database made before it); the next open skips them (a
// crash between the commit and the file's trimming). A file whose rows are
// all written starts afresh under a new id.
// Rows taken over from an earlier run are said to be added (RowsRecovered)
// once they are committed, never before.
//
// Notices are delivered on the thread that opened the writer, through its
// event loop (close(), waitForClosing() and the destructor deliver those
// still due before they return).
#pragma once

#include "logger/TelegramDecoder.h"
#include "platform/db/Database.h"
#include "platform/serial/PosixSerialLine.h"
#include "platform/serial/SerialLine.h"
#include "shared/Assignments.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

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
        RowsWaiting,   // rows could not be written; they are in the spool file and retried
        RowsWritten,   // every waiting row has now been written
        RowsSpooled,   // logging stopped with rows waiting: they are in the spool file
        RowsRecovered, // rows of an earlier spool file have been written
        SpoolFailed,   // rows could be neither written nor kept in the spool file (rows: how many
                       // so far in this failing period; at the stop: how many are lost)
    };
    Kind kind = Kind::RowsWaiting;
    int interfaceNr = 0;
    int rows = 0;      // rows concerned
    QString path;      // database or spool file
    QString error;     // the database's or file system's error text
};

struct EventDbWorker;
struct WriterLink;
struct PendingClose;

class EventWriter {
public:
    // The commit delay and the retries are timed by the system's monotonic
    // clock on the writer thread.
    explicit EventWriter(int interfaceNr);
    ~EventWriter();
    EventWriter(const EventWriter &) = delete;
    EventWriter &operator=(const EventWriter &) = delete;

    int interfaceNr() const { return m_interfaceNr; }
    void setTexts(const WriterTexts &texts) { m_texts = texts; }
    const WriterTexts &texts() const { return m_texts; }
    void setNoticeHandler(std::function<void(const WriterNotice &)> handler);
    // How long an insert waits for another program's lock before the rows
    // count as failed (default 1000 ms). The first writer to open a file sets
    // it for the writer thread of that file.
    void setBusyTimeoutMs(int ms) { m_busyTimeoutMs = ms; }
    // Longest time a row waits in memory during a burst before it is
    // committed (default 10 ms); 0 commits every row on its own.
    void setCommitDelayMs(int ms) { m_commitDelayMs = ms < 0 ? 0 : ms; }
    int commitDelayMs() const { return m_commitDelayMs; }
    // Room reserved for the spool file at open (default kDefaultSpoolReserveBytes).
    void setSpoolReserveBytes(qint64 bytes) { m_reserveBytes = bytes < 0 ? 0 : bytes; }
    static constexpr qint64 kDefaultSpoolReserveBytes = 1024 * 1024;
    // Shortest time between two notices of a growing count of rows neither
    // written nor kept (default kDefaultLossNoticeIntervalMs).
    void setLossNoticeIntervalMs(int ms) { m_lossNoticeIntervalMs = ms < 0 ? 0 : ms; }
    static constexpr int kDefaultLossNoticeIntervalMs = 5000;
    // Rows that no spool file can take are held in memory up to this many
    // (per database, about 0.4 KB each); beyond it they are lost and counted.
    void setUnkeptCapRows(int rows) { m_unkeptCapRows = rows < 0 ? 0 : rows; }
    static constexpr int kDefaultUnkeptCapRows = 50000;
    // Rows per transaction when a backlog is written.
    static constexpr int kPieceRows = 1000;
    // Rows of spool files whose text is also kept in memory (per database).
    static constexpr int kHeldSpooledRows = 2000;

    // Opens the event database on its writer thread (event-database
    // durability: every commit synced, the write-ahead log bounded) and reads
    // its assignments; creates this interface's spool file with its reserve
    // and takes over the rows of any unowned spool file of this database,
    // which are written first. Waits for the writer thread. False with
    // *error when the database or `Zuordnungen` cannot be read.
    bool open(const QString &dbPath, QString *error = nullptr);
    bool isOpen() const;
    QString databasePath() const;

    // Re-reads `Zuordnungen`; rows written after this call get the new texts.
    bool requeryAssignments(QString *error = nullptr);

    // Between two attempts while the rows cannot be written.
    static constexpr std::int64_t kRetryIntervalMs = 1000;

    // Writes one access event (user and door texts from the assignments)
    // with ev.accessMode, ev.iStatus, ev.bytTransAdr and ev.dtDateTime.
    // False when the writer is not open (the row is dropped).
    bool writeAccessEvent(const tPendingEvent &ev);
    bool writeStartRow(const QDateTime &when);
    bool writeStopRow(const QDateTime &when);
    // Queues a prepared row (user and door as given).
    bool writeRow(const StdEvalRow &row);

    // Waits until every row queued so far has been committed or has failed
    // once more; true when no row of this database waits any more.
    bool flush();
    // Rows of this interface not yet committed (queued or waiting; rows let
    // go beyond the cap for unkept rows are not counted).
    int queuedRows() const;
    // True while the rows of this database wait because writing failed.
    bool isFailing() const;
    // The running count of this interface's rows neither written nor kept,
    // as last told (0 when none).
    int unkeptRows() const;
    // Rows whose text the writer thread of this database holds in memory.
    int rowsHeldInMemory() const;

    // Tries the interface's waiting rows once more (at most one busy
    // timeout), keeps what still waits in the spool file and closes. True
    // when nothing was left waiting; *error tells the last error otherwise,
    // *kept whether every row left waiting is in the spool file.
    // Waits for the writer thread.
    bool close(QString *error = nullptr, bool *kept = nullptr);
    // close() without waiting: the detach is queued behind the rows and the
    // writer is closed at once; its outcome arrives as notices. False when
    // the writer was not open.
    bool closeLater();
    // closeLater() for a failed start (which wrote no rows).
    void closeQuiet();
    // Waits until every closeLater() so far (of all writers) is done and
    // delivers the notices still due; a writer thread whose last writer has
    // left has ended when it returns. True when every row of those writers
    // was written. For the program's end.
    static bool waitForClosing();

    // The spool file of interface n for a database file.
    static QString spoolPathFor(const QString &dbPath, int interfaceNr);
    // Rows of a spool file, in order (lines that cannot be read are skipped
    // and counted in *badLines).
    static std::vector<StdEvalRow> readSpoolFile(const QString &path, int *badLines = nullptr);

    // Test and benchmark hooks, called on the writer thread.
    // After the commit that wrote spooled rows, before the spool files are
    // emptied: answering true stops the writer there, as a crash would.
    static void setAfterSpoolCommitHook(std::function<bool()> hook);
    // After every commit: interface number and the total rows it has
    // committed so far.
    static void setCommitObserver(std::function<void(int interfaceNr, std::uint64_t totalRows)> observer);

private:
    // The start or stop row of this interface: access mode start/stop, the
    // given text in place of a code card.
    bool writeStartStopRow(const QString &text, const QDateTime &when);
    bool enqueue(StdEvalRow row, bool resolveTexts);
    void deliverNotice(const WriterNotice &n);
    friend struct EventDbWorker;

    int m_interfaceNr;
    int m_busyTimeoutMs = 1000;
    int m_commitDelayMs = 10;
    qint64 m_reserveBytes = kDefaultSpoolReserveBytes;
    int m_lossNoticeIntervalMs = kDefaultLossNoticeIntervalMs;
    int m_unkeptCapRows = kDefaultUnkeptCapRows;
    WriterTexts m_texts;
    std::function<void(const WriterNotice &)> m_notice;
    std::shared_ptr<EventDbWorker> m_worker;
    std::shared_ptr<WriterLink> m_link;
    std::vector<std::shared_ptr<PendingClose>> m_closing; // closeLater()s not yet known to be done
    QObject *m_context = nullptr; // receives the notices on the caller's thread
    QString m_path;
};
