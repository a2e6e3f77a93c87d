#include "logger/EventWriter.h"

#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QUuid>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kInsertSql = QStringLiteral(
    "INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, Date_Time, Status) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
const QString kSpoolTable = QStringLiteral("SpoolsWritten");
// The same definition as in the schema, for databases made before the table.
const QString kCreateSpoolTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS SpoolsWritten (SpoolID TEXT PRIMARY KEY NOT NULL, InterfaceNr INTEGER, "
    "Rows INTEGER, Date_Time TEXT)");
// Rows: how many of the file's first rows are in the database.
const QString kRecordSpool =
    QStringLiteral("INSERT OR REPLACE INTO SpoolsWritten (SpoolID, InterfaceNr, Rows, Date_Time) VALUES (?, ?, ?, ?)");

// The write-ahead log is cut back to this after each checkpoint.
constexpr qint64 kWalSizeLimitBytes = 4 * 1024 * 1024;
// The connection waits for another program's lock this long at a time.
constexpr int kBusySliceMs = 20;

std::mutex g_hookMutex;
std::function<bool()> g_afterSpoolCommit;
std::function<void(int, std::uint64_t)> g_commitObserver;

QVariant nullString() { return QVariant(QMetaType::fromType<QString>()); }
QVariant nullInt() { return QVariant(QMetaType::fromType<int>()); }
// A text value; an empty text is stored as empty text, never as NULL.
QVariant text(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

QString sysError(const QString &what, int err)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

QByteArray rowToJson(const StdEvalRow &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("i"), r.interfaceNr);
    o.insert(QStringLiteral("m"), r.accessMode);
    o.insert(QStringLiteral("c"), r.codeCardId);
    o.insert(QStringLiteral("u"), r.user ? QJsonValue(*r.user) : QJsonValue());
    o.insert(QStringLiteral("t"), r.transAdr ? QJsonValue(*r.transAdr) : QJsonValue());
    o.insert(QStringLiteral("v"), r.von ? QJsonValue(*r.von) : QJsonValue());
    o.insert(QStringLiteral("d"), r.dateTime);
    o.insert(QStringLiteral("s"), r.status ? QJsonValue(*r.status) : QJsonValue());
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray headerJson(const QString &id)
{
    QJsonObject o;
    o.insert(QStringLiteral("spool"), id);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<StdEvalRow> rowFromJson(const QJsonObject &o)
{
    if (!o.value(QStringLiteral("i")).isDouble() || !o.value(QStringLiteral("m")).isDouble()
        || !o.value(QStringLiteral("c")).isString() || !o.value(QStringLiteral("d")).isString())
        return std::nullopt;
    StdEvalRow r;
    r.interfaceNr = o.value(QStringLiteral("i")).toInt();
    r.accessMode = o.value(QStringLiteral("m")).toInt();
    r.codeCardId = o.value(QStringLiteral("c")).toString();
    r.dateTime = o.value(QStringLiteral("d")).toString();
    if (o.value(QStringLiteral("u")).isString())
        r.user = o.value(QStringLiteral("u")).toString();
    if (o.value(QStringLiteral("t")).isDouble())
        r.transAdr = o.value(QStringLiteral("t")).toInt();
    if (o.value(QStringLiteral("v")).isString())
        r.von = o.value(QStringLiteral("v")).toString();
    if (o.value(QStringLiteral("s")).isDouble())
        r.status = o.value(QStringLiteral("s")).toInt();
    return r;
}

// Where a row stands in its spool file: the line's first byte and length
// (with its newline).
struct SpoolLine {
    qint64 offset = -1;
    int bytes = 0;
};

struct SpoolContent {
    QString id; // empty: a file without header (or without any line)
    std::vector<StdEvalRow> rows;
    std::vector<SpoolLine> lines; // one for each row
    int badLines = 0;
    bool endsCleanly = true; // the last line has its newline
};

SpoolContent parseSpool(const QByteArray &data)
{
    SpoolContent c;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype nl = data.indexOf('\n', pos);
        const bool complete = nl >= 0;
        if (!complete)
            nl = data.size();
        const QByteArray line = data.mid(pos, nl - pos);
        const qint64 start = pos;
        pos = nl + 1;
        if (line.trimmed().isEmpty())
            continue;
        if (!complete)
            c.endsCleanly = false;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            ++c.badLines;
            continue;
        }
        const QJsonObject o = doc.object();
        if (o.value(QStringLiteral("spool")).isString()) {
            if (c.id.isEmpty())
                c.id = o.value(QStringLiteral("spool")).toString();
            continue;
        }
        if (auto r = rowFromJson(o)) {
            c.rows.push_back(std::move(*r));
            c.lines.push_back({start, int(line.size() + 1)});
        } else {
            ++c.badLines;
        }
    }
    return c;
}

// One row read back from its place in a spool file.
std::optional<StdEvalRow> readSpoolRow(int fd, const SpoolLine &at)
{
    if (fd < 0 || at.offset < 0 || at.bytes <= 0)
        return std::nullopt;
    QByteArray buf(at.bytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < at.bytes) {
        const ssize_t n = ::pread(fd, buf.data() + got, size_t(at.bytes - got), off_t(at.offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += n;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(buf, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return rowFromJson(doc.object());
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QByteArray readAll(int fd)
{
    QByteArray data;
    char buf[8192];
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return data;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buf, n);
    }
    return data;
}

void syncDirectoryOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Room for rows the disk may later refuse: blocks allocated behind the end
// of the file, which appends then fill without asking for new ones.
void reserveRoom(int fd, qint64 bytes)
{
    if (bytes <= 0)
        return;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end >= 0)
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, off_t(bytes));
}

QString newSpoolId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Opens and locks a spool file; -1 when it cannot be opened or another
// writer holds it (*busy).
int openLocked(const QString &path, bool create, bool *busy, QString *error)
{
    *busy = false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        if (error)
            *error = sysError(path, errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *busy = errno == EWOULDBLOCK;
        if (error)
            *error = sysError(path, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// What a writer shares with its writer thread.
struct WriterLink {
    int nr = 0;
    EventWriter *writer = nullptr;
    QObject *context = nullptr; // null once the writer has left
    std::mutex mutex;
    std::atomic<int> queued{0};
    std::atomic<bool> failing{false};
    std::atomic<int> unkept{0}; // the running count last told
};

namespace {

struct Reply {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    bool kept = false; // a close: the rows left are all in the spool file
    QString error;
    QString path;
    std::vector<WriterNotice> notices;

    void finish(bool good, const QString &err = QString())
    {
        std::lock_guard<std::mutex> lock(mutex);
        ok = good;
        error = err;
        done = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return done; });
    }
};

struct WorkItem {
    enum class Kind { Row, Requery, Attach, Detach, Barrier } kind = Kind::Row;
    std::shared_ptr<WriterLink> link;
    StdEvalRow row;
    bool resolve = false;
    QString defaultUser;
    QString doorWord;
    QString callerVon;
    qint64 reserve = 0;
    std::shared_ptr<Reply> reply;
};

} // namespace

// The writer thread of one event database file.
struct EventDbWorker {
    struct Options {
        QString path;
        int busyTimeoutMs = 1000;
        int commitDelayMs = 10;
        int lossNoticeIntervalMs = EventWriter::kDefaultLossNoticeIntervalMs;
        int unkeptCapRows = EventWriter::kDefaultUnkeptCapRows;
    };

    explicit EventDbWorker(Options o) : opt(std::move(o)) {}
    ~EventDbWorker();

    // Main side.
    bool post(WorkItem item); // false when the thread has ended
    void start() { thread = std::thread([this] { run(); }); }

    // --- writer thread ---------------------------------------------------------------------------
    struct Iface {
        int nr = 0;
        std::shared_ptr<WriterLink> link; // null: a file taken over from an interface that is not here
        AssignmentLookup assign;
        QString path;
        int fd = -1;
        QString id;
        int rows = 0;         // rows in the file
        int written = 0;      // of them, the first ones are in the database (recorded under id)
        bool holdsAll = true; // every waiting row of the interface is in the file
        int unkept = 0;       // rows neither written nor kept in the file (this failing period)
        int dropped = 0;      // of them, let go beyond the cap for rows held in memory
        int toldUnkept = 0;   // the count the user was last told
        std::int64_t toldUnkeptMs = 0;
        QString lossError;
        bool noticed = false; // RowsWaiting given in this failing period
        int writtenInPeriod = 0;
        int recovered = 0;     // rows of earlier spool files taken over at this interface's open
        int recoveredLeft = 0; // of them, not yet committed
        qint64 reserve = 0;
    };
    enum class Spool : std::uint8_t { None, In, Unkept };
    struct Waiting {
        int nr = 0;
        Spool spool = Spool::None;
        int recoveredFor = 0;            // taken over at the open of this interface
        SpoolLine line;                  // In: its place in the spool file
        std::unique_ptr<StdEvalRow> row; // null: only in the spool file, read back when written
    };

    void run();
    void process(WorkItem &item);
    void pullRows();
    bool due() const;
    bool tryCommit();
    bool commitPiece();
    bool beginWithinBusyTimeout(QString *error);
    void spoolNewRows(bool quiet = false);
    void capUnkept();
    void reportLoss(Iface &s, bool force = false);
    void attach(WorkItem &item);
    void detach(WorkItem &item);
    int recordedRows(const QString &id);
    bool loadSpool(Iface &s, SpoolContent &c, int owner, int *taken, QString *error);
    void takeOver(int nr, int *taken);
    bool rewriteSpool(Iface &s, const std::vector<StdEvalRow> &rows, QString *error,
                      std::vector<SpoolLine> *lines = nullptr);
    bool resetSpool(Iface &s);
    void notify(Iface &s, WriterNotice::Kind kind, int rows, const QString &path, const QString &error);
    void addWaiting(Waiting w);
    void forget(const Waiting &w); // the counters, for a row leaving the queue
    void dropAll();
    int waitingOf(int nr) const;

    Options opt;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<WorkItem> incoming; // guarded by mutex
    int attached = 0;              // attaches posted minus detaches done (mutex)
    bool ended = false;            // (mutex)
    std::atomic<bool> finished{false}; // run() has returned
    std::atomic<std::int64_t> nextDueMs{0};

    kape::db::Database db;
    std::map<int, Iface> ifaces;
    std::deque<Waiting> waiting;
    int freshRows = 0;    // waiting rows not yet tried for the spool file (Spool::None)
    int heldInFile = 0;   // rows in a spool file whose text is also held in memory
    int heldUnkept = 0;   // rows neither written nor in a spool file
    std::atomic<int> heldRows{0}; // rows whose text is held in memory
    int freedSinceTrim = 0;       // row texts let go since the last malloc_trim
    std::map<int, std::uint64_t> committedTotal;
    const kape::serial::Clock &clock = kape::serial::systemClock();
    bool failing = false;
    bool crashed = false;
    bool committedOnce = false;
    std::int64_t lastCommitMs = 0;
    std::int64_t lastFailMs = 0;
    QString lastError;
};

namespace {
std::mutex g_registryMutex;
std::map<QString, std::weak_ptr<EventDbWorker>> g_workers;
} // namespace

// A close handed to the writer thread and not yet known to be done.
struct PendingClose {
    std::shared_ptr<Reply> reply;
    std::shared_ptr<WriterLink> link;
    std::shared_ptr<EventDbWorker> worker; // keeps the thread's owner until it is done

    bool done()
    {
        std::lock_guard<std::mutex> lock(reply->mutex);
        return reply->done;
    }
    // Dropping the worker here never waits: its thread has ended, or
    // another owner remains.
    bool releasable() { return done() && (worker->finished || worker.use_count() > 1); }
};

namespace {
std::mutex g_closingMutex;
std::vector<std::shared_ptr<PendingClose>> g_closing; // guarded by g_closingMutex

void reapClosing()
{
    std::lock_guard<std::mutex> lock(g_closingMutex);
    g_closing.erase(std::remove_if(g_closing.begin(), g_closing.end(),
                                   [](const std::shared_ptr<PendingClose> &c) { return c->releasable(); }),
                    g_closing.end());
}
} // namespace

EventDbWorker::~EventDbWorker()
{
    if (thread.joinable())
        thread.join();
}

bool EventDbWorker::post(WorkItem item)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ended)
            return false;
        if (item.kind == WorkItem::Kind::Attach)
            ++attached;
        incoming.push_back(std::move(item));
    }
    cv.notify_one();
    return true;
}

bool EventDbWorker::due() const
{
    if (waiting.empty() || crashed)
        return false;
    const std::int64_t now = clock.nowMs();
    if (failing)
        return now - lastFailMs >= EventWriter::kRetryIntervalMs;
    return opt.commitDelayMs == 0 || !committedOnce || now - lastCommitMs >= opt.commitDelayMs;
}

void EventDbWorker::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                if (!incoming.empty())
                    break;
                if (attached == 0) {
                    ended = true;
                    break;
                }
                if (due())
                    break;
                if (!waiting.empty() && !crashed) {
                    const std::int64_t at = failing ? lastFailMs + EventWriter::kRetryIntervalMs
                                                    : lastCommitMs + opt.commitDelayMs;
                    const std::int64_t wait = std::max<std::int64_t>(1, at - clock.nowMs());
                    cv.wait_for(lock, std::chrono::milliseconds(wait));
                } else {
                    cv.wait(lock);
                }
            }
            if (ended)
                break;
        }
        // One at a time: a commit that waits takes in the rows behind
        // (pullRows), and they must not overtake items taken out already.
        for (;;) {
            WorkItem item;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (incoming.empty())
                    break;
                item = std::move(incoming.front());
                incoming.pop_front();
            }
            process(item);
            if (freshRows >= EventWriter::kPieceRows)
                spoolNewRows(); // a long queue while failing: into the file in pieces
        }
        spoolNewRows();
        if (due())
            tryCommit();
    }
    // The last writer has left: rows of files taken over stay in them.
    if (db.isOpen() && waiting.empty() && !crashed)
        db.checkpointTruncate();
    for (auto &[nr, s] : ifaces)
        if (s.fd >= 0)
            ::close(s.fd);
    ifaces.clear();
    while (!waiting.empty()) {
        forget(waiting.front());
        waiting.pop_front();
    }
    db.close();
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    cv.notify_all();
}

int EventDbWorker::waitingOf(int nr) const
{
    return int(std::count_if(waiting.begin(), waiting.end(), [nr](const Waiting &w) { return w.nr == nr; }));
}

void EventDbWorker::addWaiting(Waiting w)
{
    if (w.row)
        ++heldRows;
    if (w.spool == Spool::None)
        ++freshRows;
    else if (w.spool == Spool::In && w.row)
        ++heldInFile;
    else if (w.spool == Spool::Unkept)
        ++heldUnkept;
    waiting.push_back(std::move(w));
}

void EventDbWorker::forget(const Waiting &w)
{
    if (w.row)
        --heldRows;
    if (w.spool == Spool::None)
        --freshRows;
    else if (w.spool == Spool::In && w.row)
        --heldInFile;
    else if (w.spool == Spool::Unkept)
        --heldUnkept;
    if (w.recoveredFor > 0) {
        const auto it = ifaces.find(w.recoveredFor);
        if (it != ifaces.end() && it->second.recoveredLeft > 0)
            --it->second.recoveredLeft;
    }
}

void EventDbWorker::notify(Iface &s, WriterNotice::Kind kind, int rows, const QString &path, const QString &error)
{
    WriterNotice n;
    n.kind = kind;
    n.interfaceNr = s.nr;
    n.rows = rows;
    n.path = path;
    n.error = error;
    if (!s.link)
        return;
    std::lock_guard<std::mutex> lock(s.link->mutex);
    if (!s.link->context)
        return;
    EventWriter *w = s.link->writer;
    QMetaObject::invokeMethod(s.link->context, [w, n] { w->deliverNotice(n); }, Qt::QueuedConnection);
}

void EventDbWorker::process(WorkItem &item)
{
    using K = WorkItem::Kind;
    if (crashed) {
        if (item.kind == K::Detach) {
            std::lock_guard<std::mutex> lock(mutex);
            --attached;
        }
        if (item.kind == K::Row && item.link)
            --item.link->queued;
        if (item.reply)
            item.reply->finish(false, QStringLiteral("the writer has stopped"));
        return;
    }
    switch (item.kind) {
    case K::Row: {
        const auto it = ifaces.find(item.link->nr);
        if (it == ifaces.end() || it->second.link != item.link) {
            --item.link->queued;
            return;
        }
        StdEvalRow &r = item.row;
        if (item.resolve) {
            const AssignmentLookup &a = it->second.assign;
            const std::uint8_t adr = std::uint8_t(r.transAdr.value_or(0));
            r.user = a.userText(r.interfaceNr, r.accessMode, r.codeCardId, item.defaultUser);
            r.von = fModulePrefix(r.accessMode).isEmpty()
                ? item.callerVon
                : a.vonText(r.interfaceNr, r.accessMode, adr, item.doorWord);
        }
        Waiting w;
        w.nr = item.link->nr;
        w.row = std::make_unique<StdEvalRow>(std::move(r));
        addWaiting(std::move(w));
        return;
    }
    case K::Requery: {
        spoolNewRows();
        const auto it = ifaces.find(item.link->nr);
        if (it != ifaces.end() && it->second.link == item.link) {
            AssignmentLookup fresh;
            if (fresh.load(db))
                it->second.assign = std::move(fresh);
        }
        return;
    }
    case K::Attach:
        spoolNewRows();
        attach(item);
        return;
    case K::Detach:
        spoolNewRows();
        detach(item);
        return;
    case K::Barrier:
        spoolNewRows();
        if (!waiting.empty())
            tryCommit();
        item.reply->finish(waiting.empty() && !crashed, lastError);
        return;
    }
}

// The rows that arrived meanwhile (and only rows: whatever else was posted
// keeps its place behind them), while a commit waits or a backlog drains.
void EventDbWorker::pullRows()
{
    std::deque<WorkItem> rows;
    {
        std::lock_guard<std::mutex> lock(mutex);
        while (!incoming.empty() && incoming.front().kind == WorkItem::Kind::Row
               && rows.size() < std::size_t(EventWriter::kPieceRows)) {
            rows.push_back(std::move(incoming.front()));
            incoming.pop_front();
        }
    }
    for (WorkItem &item : rows)
        process(item);
}

// While writing fails, rows are kept in their interface's spool file as
// soon as they arrive. Quietly (a commit waiting for a lock, not yet
// failed) they are put into the file too, but nothing is told and a file
// that cannot take them leaves them as they were.
void EventDbWorker::spoolNewRows(bool quiet)
{
    if ((!failing && !quiet) || crashed || freshRows == 0)
        return;
    std::map<int, std::vector<Waiting *>> fresh;
    for (Waiting &w : waiting)
        if (w.spool == Spool::None)
            fresh[w.nr].push_back(&w);
    for (auto &[nr, rows] : fresh) {
        Iface &s = ifaces[nr];
        s.nr = nr;
        // Row by row, so that a reserve running out keeps what fits.
        std::size_t kept = 0;
        std::vector<SpoolLine> lines;
        QString err;
        if (s.holdsAll && s.fd >= 0) {
            const off_t start = ::lseek(s.fd, 0, SEEK_END);
            off_t end = start;
            bool good = start >= 0;
            for (std::size_t k = 0; good && k < rows.size(); ++k) {
                const QByteArray line = rowToJson(*rows[k]->row);
                good = writeAll(s.fd, line);
                if (good) {
                    lines.push_back({qint64(end), int(line.size())});
                    end += off_t(line.size());
                    ++kept;
                }
            }
            if (good && ::fdatasync(s.fd) != 0) {
                good = false;
                kept = 0;
                end = start;
            }
            if (!good) {
                err = sysError(s.path, errno);
                if (start >= 0 && ::ftruncate(s.fd, end) == 0)
                    ::fdatasync(s.fd); // no half line stays behind
            }
        } else if (s.holdsAll) {
            err = QStringLiteral("%1: the spool file is not open").arg(s.path);
        }
        for (std::size_t k = 0; k < kept; ++k) {
            Waiting &w = *rows[k];
            --freshRows;
            w.spool = Spool::In;
            w.line = lines[k];
            // Beyond a few thousand, the file alone holds the row.
            if (heldInFile >= EventWriter::kHeldSpooledRows) {
                w.row.reset();
                --heldRows;
                ++freedSinceTrim;
            } else {
                ++heldInFile;
            }
        }
        s.rows += int(kept);
        if (kept == rows.size()) {
            if (!quiet && !s.noticed) {
                s.noticed = true;
                notify(s, WriterNotice::Kind::RowsWaiting, waitingOf(nr), opt.path, lastError);
            }
            continue;
        }
        if (quiet)
            continue; // tried again when the commit has failed
        for (std::size_t k = kept; k < rows.size(); ++k) {
            --freshRows;
            rows[k]->spool = Spool::Unkept;
            ++heldUnkept;
        }
        s.unkept += int(rows.size() - kept);
        if (s.holdsAll) {
            // The file takes no more rows in this failing period.
            s.holdsAll = false;
            s.noticed = true;
            s.lossError = lastError.isEmpty() ? err : lastError + QStringLiteral("; ") + err;
        }
    }
    // The memory of rows now held by their file alone goes back to the
    // system, not only once the backlog is written.
    if (freedSinceTrim >= 10 * EventWriter::kPieceRows) {
        freedSinceTrim = 0;
        ::malloc_trim(0);
    }
    if (!quiet) {
        capUnkept();
        for (auto &[nr, s] : ifaces)
            reportLoss(s);
    }
}

// Rows that no spool file could take stay in memory up to the cap; the
// newest beyond it are let go (they count as rows neither written nor kept).
void EventDbWorker::capUnkept()
{
    if (heldUnkept <= opt.unkeptCapRows)
        return;
    int over = heldUnkept - opt.unkeptCapRows;
    std::vector<bool> drop(waiting.size(), false);
    for (std::size_t k = waiting.size(); k-- > 0 && over > 0;) {
        Waiting &w = waiting[k];
        if (w.spool != Spool::Unkept)
            continue;
        drop[k] = true;
        --over;
        const auto it = ifaces.find(w.nr);
        if (it != ifaces.end()) {
            ++it->second.dropped;
            if (it->second.link)
                --it->second.link->queued;
        }
        forget(w);
    }
    std::deque<Waiting> keep;
    for (std::size_t k = 0; k < waiting.size(); ++k)
        if (!drop[k])
            keep.push_back(std::move(waiting[k]));
    waiting.swap(keep);
}

// The running count of rows neither written nor kept: told at once, then
// at most once every lossNoticeIntervalMs while it grows.
void EventDbWorker::reportLoss(Iface &s, bool force)
{
    if (s.unkept <= s.toldUnkept)
        return;
    const std::int64_t now = clock.nowMs();
    if (!force && s.toldUnkept > 0 && now - s.toldUnkeptMs < opt.lossNoticeIntervalMs)
        return;
    s.toldUnkept = s.unkept;
    s.toldUnkeptMs = now;
    if (s.link)
        s.link->unkept = s.unkept;
    notify(s, WriterNotice::Kind::SpoolFailed, s.unkept, s.path, s.lossError);
}

// How many of a spool file's first rows the database holds already (all
// of them for a file recorded whole).
int EventDbWorker::recordedRows(const QString &id)
{
    if (id.isEmpty() || !db.hasTable(kSpoolTable))
        return 0;
    bool ok = false;
    const QVariant v = db.scalar(QStringLiteral("SELECT Rows FROM SpoolsWritten WHERE SpoolID = ?"), {id}, &ok);
    if (!ok || !v.isValid())
        return 0;
    return v.isNull() ? std::numeric_limits<int>::max() : v.toInt();
}

// The write lock, within the busy timeout. The connection itself waits
// only a short slice at a time; between the slices the rows that arrived
// meanwhile are put into the spool file, so no row waits in memory alone
// while another program holds the database.
bool EventDbWorker::beginWithinBusyTimeout(QString *error)
{
    const std::int64_t start = clock.nowMs();
    for (;;) {
        if (db.begin())
            return true;
        const std::int64_t waited = clock.nowMs() - start;
        if (db.lastErrorKind() != kape::db::ErrorKind::Busy || waited >= opt.busyTimeoutMs) {
            *error = db.lastErrorKind() == kape::db::ErrorKind::Busy
                ? QStringLiteral("%1: the database is locked by another connection (waited %2 ms)")
                      .arg(opt.path)
                      .arg(waited)
                : db.lastError();
            return false;
        }
        pullRows();
        spoolNewRows(true);
    }
}

// Writes what waits, oldest first, in pieces of at most kPieceRows rows:
// what fits is stored, and what is stored is never tried again.
bool EventDbWorker::tryCommit()
{
    if (waiting.empty() || crashed)
        return true;
    bool ok = true;
    while (ok && !waiting.empty() && !crashed) {
        ok = commitPiece();
        if (ok && !waiting.empty()) {
            pullRows();
            spoolNewRows();
        }
    }
    if (crashed)
        return true;
    if (!ok) {
        lastFailMs = clock.nowMs();
        if (!failing) {
            failing = true;
            for (auto &[nr, s] : ifaces)
                if (s.link)
                    s.link->failing = true;
        }
        spoolNewRows();
        // Rows that were in their file already (taken over, or put there
        // while the commit waited) are waiting now too.
        for (auto &[nr, s] : ifaces) {
            if (!s.noticed && s.link && waitingOf(nr) > 0) {
                s.noticed = true;
                notify(s, WriterNotice::Kind::RowsWaiting, waitingOf(nr), opt.path, lastError);
            }
            reportLoss(s);
        }
        return false;
    }
    if (failing) {
        failing = false;
        for (auto &[nr, s] : ifaces) {
            if (s.link)
                s.link->failing = false;
            if (s.noticed)
                notify(s, WriterNotice::Kind::RowsWritten, s.writtenInPeriod, opt.path, QString());
            s.noticed = false;
            s.holdsAll = s.fd >= 0;
            s.unkept = 0;
            s.toldUnkept = 0;
            s.lossError.clear();
            if (s.link)
                s.link->unkept = 0;
        }
        lastError.clear();
        // What the log grew by while the rows waited is given back, and so
        // is the memory the rows took.
        db.checkpointTruncate();
        waiting.shrink_to_fit();
        ::malloc_trim(0);
    }
    for (auto &[nr, s] : ifaces)
        s.writtenInPeriod = 0;
    return true;
}

bool EventDbWorker::commitPiece()
{
    QString err;
    bool ok = db.isOpen();
    if (!ok)
        err = QStringLiteral("%1: the database is not open").arg(opt.path);
    else
        ok = beginWithinBusyTimeout(&err);
    const std::size_t n = std::min<std::size_t>(waiting.size(), EventWriter::kPieceRows);
    std::map<int, int> fromFile; // rows of each spool file in this piece
    std::map<int, int> unreadable;
    for (std::size_t k = 0; ok && k < n; ++k) {
        const Waiting &w = waiting[k];
        std::optional<StdEvalRow> back;
        const StdEvalRow *r = w.row.get();
        if (w.spool == Spool::In)
            ++fromFile[w.nr];
        if (!r) {
            const auto it = ifaces.find(w.nr);
            back = readSpoolRow(it != ifaces.end() ? it->second.fd : -1, w.line);
            if (!back) {
                ++unreadable[w.nr]; // the file was changed behind our back
                continue;
            }
            r = &*back;
        }
        const QVariantList values{
            r->interfaceNr,
            r->accessMode,
            text(r->codeCardId),
            r->user ? text(*r->user) : nullString(),
            r->transAdr ? QVariant(*r->transAdr) : nullInt(),
            r->von ? text(*r->von) : nullString(),
            r->dateTime.isEmpty() ? nullString() : QVariant(r->dateTime),
            r->status ? QVariant(*r->status) : nullInt(),
        };
        ok = db.exec(kInsertSql, values);
        if (!ok)
            err = db.lastError(); // before the rollback replaces it
    }
    // How far each spool file is written, in the same transaction.
    if (ok && !fromFile.empty()) {
        const QVariant when = kape::db::toDbDateTime(QDateTime::currentDateTime());
        ok = db.exec(kCreateSpoolTable);
        for (auto it = fromFile.begin(); ok && it != fromFile.end(); ++it) {
            const Iface &s = ifaces[it->first];
            ok = db.exec(kRecordSpool, {s.id, s.nr, s.written + it->second, when});
        }
        if (!ok)
            err = db.lastError();
    }
    if (ok) {
        ok = db.commit();
        if (!ok)
            err = db.lastError();
    }
    if (!ok) {
        if (db.transactionDepth() > 0)
            db.rollback();
        lastError = err;
        return false;
    }

    lastCommitMs = clock.nowMs();
    committedOnce = true;
    std::map<int, int> counts;
    for (std::size_t k = 0; k < n; ++k) {
        const Waiting &w = waiting.front();
        ++counts[w.nr];
        forget(w);
        waiting.pop_front();
    }
    for (auto &[nr, rows] : fromFile)
        ifaces[nr].written += rows;
    for (auto &[nr, rows] : unreadable) {
        Iface &s = ifaces[nr];
        s.unkept += rows;
        s.dropped += rows;
        reportLoss(s, true);
    }
    std::function<void(int, std::uint64_t)> observer;
    std::function<bool()> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        observer = g_commitObserver;
        hook = g_afterSpoolCommit;
    }
    for (auto &[nr, c] : counts) {
        const int stored = c - (unreadable.count(nr) ? unreadable[nr] : 0);
        const auto it = ifaces.find(nr);
        if (it != ifaces.end()) {
            if (it->second.link)
                it->second.link->queued -= c;
            it->second.writtenInPeriod += stored;
        }
        committedTotal[nr] += std::uint64_t(stored);
        if (observer)
            observer(nr, committedTotal[nr]);
    }
    if (!fromFile.empty() && hook && hook()) {
        crashed = true;
        dropAll();
        return true;
    }
    // A file whose rows are all written starts afresh; one taken over from
    // an interface that is not here is done.
    for (auto it = ifaces.begin(); it != ifaces.end();) {
        Iface &s = it->second;
        if (s.rows > 0 && s.written >= s.rows) {
            if (s.link) {
                resetSpool(s);
            } else {
                if (s.fd >= 0) {
                    ::unlink(QFile::encodeName(s.path).constData());
                    syncDirectoryOf(s.path);
                    ::close(s.fd);
                }
                it = ifaces.erase(it);
                continue;
            }
        }
        ++it;
    }
    // Rows of an earlier run are said to be added once they are.
    for (auto &[nr, s] : ifaces) {
        if (s.recovered > 0 && s.recoveredLeft == 0) {
            notify(s, WriterNotice::Kind::RowsRecovered, s.recovered, s.path, QString());
            s.recovered = 0;
        }
    }
    return true;
}

// After its rows are committed a spool file starts afresh under a new id,
// with its reserve.
bool EventDbWorker::resetSpool(Iface &s)
{
    s.rows = 0;
    s.written = 0;
    if (s.fd < 0)
        return false;
    s.id = newSpoolId();
    const bool ok = ::ftruncate(s.fd, 0) == 0 && writeAll(s.fd, headerJson(s.id)) && ::fdatasync(s.fd) == 0;
    reserveRoom(s.fd, s.reserve);
    s.holdsAll = ok;
    return ok;
}

void EventDbWorker::dropAll()
{
    for (auto &[nr, s] : ifaces) {
        if (s.fd >= 0)
            ::close(s.fd);
        s.fd = -1;
        if (s.link)
            s.link->queued = 0;
    }
    while (!waiting.empty()) {
        forget(waiting.front());
        waiting.pop_front();
    }
}

// The rows afresh under a temporary name and a new id, then in place of the
// old file; the new file is held locked. (A new id: the database may hold a
// count of rows written under the old one.)
bool EventDbWorker::rewriteSpool(Iface &s, const std::vector<StdEvalRow> &rows, QString *error,
                                 std::vector<SpoolLine> *lines)
{
    const QString tmp = s.path + QStringLiteral(".tmp");
    const QByteArray tmpName = QFile::encodeName(tmp);
    const QByteArray name = QFile::encodeName(s.path);
    const QString id = newSpoolId();
    QByteArray data = headerJson(id);
    std::vector<SpoolLine> at;
    at.reserve(rows.size());
    for (const auto &r : rows) {
        const QByteArray line = rowToJson(r);
        at.push_back({qint64(data.size()), int(line.size())});
        data += line;
    }
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmpName.constData(), name.constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmpName.constData());
        if (error)
            *error = sysError(s.path, err);
        return false;
    }
    syncDirectoryOf(s.path);
    if (s.fd >= 0)
        ::close(s.fd);
    bool busy = false;
    s.fd = openLocked(s.path, false, &busy, nullptr);
    s.id = id;
    s.rows = int(rows.size());
    s.written = 0;
    if (lines)
        *lines = std::move(at);
    return true;
}

// The rows of a spool file read at open join the queue, first; those the
// database holds already (a crash behind their commit) are left out. False
// when the file had to be rewritten and could not be.
bool EventDbWorker::loadSpool(Iface &s, SpoolContent &c, int owner, int *taken, QString *error)
{
    const int done = recordedRows(c.id);
    if (done > 0) {
        const std::size_t skip = std::min<std::size_t>(c.rows.size(), std::size_t(done));
        c.rows.erase(c.rows.begin(), c.rows.begin() + std::ptrdiff_t(skip));
        c.lines.erase(c.lines.begin(), c.lines.begin() + std::ptrdiff_t(skip));
    }
    s.id = c.id;
    s.rows = int(c.rows.size());
    s.written = 0;
    if (c.rows.empty())
        return true;
    if (c.id.isEmpty() || c.badLines > 0 || done > 0 || !c.endsCleanly) {
        // A file cut short by a crash, one without an id, or one partly
        // written: keep the rows that read and are not yet in the database.
        if (!rewriteSpool(s, c.rows, error, &c.lines))
            return false;
    }
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
        Waiting w;
        w.nr = s.nr;
        w.spool = Spool::In;
        w.line = c.lines[k];
        w.recoveredFor = owner;
        if (heldInFile < EventWriter::kHeldSpooledRows)
            w.row = std::make_unique<StdEvalRow>(std::move(c.rows[k]));
        addWaiting(std::move(w));
    }
    *taken += s.rows;
    c.rows.clear();
    c.rows.shrink_to_fit();
    return true;
}

// Rows that another interface's writer left behind in this database's
// spool files (a file whose lock is held belongs to a writer that is still
// open and stays alone).
void EventDbWorker::takeOver(int nr, int *taken)
{
    for (int n = 1; n <= 4; ++n) {
        if (n == nr || ifaces.count(n))
            continue;
        const QString path = EventWriter::spoolPathFor(db.path(), n);
        if (!QFileInfo::exists(path))
            continue;
        bool busy = false;
        const int fd = openLocked(path, false, &busy, nullptr);
        if (fd < 0)
            continue;
        SpoolContent c = parseSpool(readAll(fd));
        Iface s;
        s.nr = n;
        s.path = path;
        s.fd = fd;
        QString err;
        if (!loadSpool(s, c, nr, taken, &err)) {
            ::close(s.fd);
            continue;
        }
        if (s.rows == 0) {
            ::unlink(QFile::encodeName(path).constData());
            syncDirectoryOf(path);
            ::close(s.fd);
            continue;
        }
        ifaces[n] = std::move(s);
    }
}

void EventDbWorker::attach(WorkItem &item)
{
    Reply &reply = *item.reply;
    const int nr = item.link->nr;
    auto fail = [&](const QString &err) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            --attached;
        }
        reply.finish(false, err);
    };
    if (!db.isOpen()) {
        kape::db::OpenOptions o;
        o.fullSync = true;
        // The busy timeout is waited out in slices (beginWithinBusyTimeout).
        o.busyTimeoutMs = std::max(1, std::min(opt.busyTimeoutMs, kBusySliceMs));
        o.walSizeLimitBytes = kWalSizeLimitBytes;
        if (!db.open(opt.path, o))
            return fail(db.lastError());
    }
    const auto existing = ifaces.find(nr);
    if (existing != ifaces.end() && existing->second.link)
        return fail(QStringLiteral("%1: interface %2 logs into this database already").arg(db.path()).arg(nr));
    AssignmentLookup assign;
    QString err;
    if (!assign.load(db, &err))
        return fail(err);

    int taken = 0;
    if (existing != ifaces.end()) {
        // Its file was taken over by another interface of this database.
        Iface &s = existing->second;
        s.link = item.link;
        s.reserve = item.reserve;
        reserveRoom(s.fd, s.reserve);
    } else {
        Iface s;
        s.nr = nr;
        s.link = item.link;
        s.reserve = item.reserve;
        s.path = EventWriter::spoolPathFor(db.path(), nr);
        bool busy = false;
        s.fd = openLocked(s.path, true, &busy, &err);
        if (s.fd < 0)
            return fail(err);
        syncDirectoryOf(s.path);
        SpoolContent c = parseSpool(readAll(s.fd));
        if (!loadSpool(s, c, nr, &taken, &err)) {
            ::close(s.fd);
            return fail(err);
        }
        if (s.rows == 0)
            resetSpool(s);
        else
            reserveRoom(s.fd, s.reserve);
        ifaces[nr] = std::move(s);
    }
    Iface &s = ifaces[nr];
    s.assign = std::move(assign);
    s.holdsAll = s.fd >= 0;
    takeOver(nr, &taken);
    for (Waiting &w : waiting)
        if (w.nr == nr && w.spool == Spool::In)
            item.link->queued += 1;
    // Told once they are in the database.
    s.recovered = taken;
    s.recoveredLeft = taken;
    reply.path = db.path();
    reply.finish(true);
}

void EventDbWorker::detach(WorkItem &item)
{
    Reply &reply = *item.reply;
    const int nr = item.link->nr;
    const auto it = ifaces.find(nr);
    if (it == ifaces.end() || it->second.link != item.link) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            --attached;
        }
        reply.finish(true);
        return;
    }
    Iface &s = it->second;
    // One more try (at most one busy timeout), then the rows are kept.
    if (waitingOf(nr) > 0)
        tryCommit();
    spoolNewRows();
    const int left = waitingOf(nr);
    bool allWritten = left == 0 && s.dropped == 0;
    QString error = lastError;
    if (left > 0) {
        int inFile = 0;
        for (const Waiting &w : waiting)
            if (w.nr == nr && w.spool == Spool::In)
                ++inFile;
        int lost = s.dropped;
        if (inFile == left && s.fd >= 0) {
            reply.kept = lost == 0;
            notify(s, WriterNotice::Kind::RowsSpooled, left, s.path, QString());
        } else {
            std::vector<StdEvalRow> rows;
            rows.reserve(std::size_t(left));
            int unreadable = 0;
            for (const Waiting &w : waiting) {
                if (w.nr != nr)
                    continue;
                if (w.row) {
                    rows.push_back(*w.row);
                } else if (auto back = readSpoolRow(s.fd, w.line)) {
                    rows.push_back(std::move(*back));
                } else {
                    ++unreadable;
                }
            }
            QString err;
            if (rewriteSpool(s, rows, &err)) {
                lost += unreadable;
                reply.kept = lost == 0;
                notify(s, WriterNotice::Kind::RowsSpooled, int(rows.size()), s.path, QString());
            } else {
                // The file still holds what it held.
                lost += left - inFile;
                if (inFile > 0)
                    notify(s, WriterNotice::Kind::RowsSpooled, inFile, s.path, QString());
                error = error.isEmpty() ? err : error + QStringLiteral("; ") + err;
            }
        }
        if (lost > 0)
            notify(s, WriterNotice::Kind::SpoolFailed, lost, s.path, error);
        for (const Waiting &w : waiting)
            if (w.nr == nr)
                forget(w);
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [nr](const Waiting &w) { return w.nr == nr; }),
                      waiting.end());
        if (s.fd >= 0)
            ::close(s.fd); // the file stays for the next open
    } else {
        if (s.dropped > 0)
            notify(s, WriterNotice::Kind::SpoolFailed, s.dropped, s.path, error);
        if (s.fd >= 0) {
            if (s.rows == s.written) {
                ::unlink(QFile::encodeName(s.path).constData());
                syncDirectoryOf(s.path);
            }
            ::close(s.fd);
        }
    }
    item.link->queued = 0;
    item.link->failing = false;
    ifaces.erase(it);
    {
        std::lock_guard<std::mutex> lock(mutex);
        --attached;
    }
    reply.finish(allWritten, allWritten ? QString() : error);
}

// --- EventWriter ----------------------------------------------------------------------------------

EventWriter::EventWriter(int interfaceNr) : m_interfaceNr(interfaceNr), m_context(new QObject)
{
}

EventWriter::~EventWriter()
{
    // The end of a writer waits for its closes, so no row and no notice is
    // left behind.
    for (const auto &c : m_closing)
        c->reply->wait();
    close();
    for (const auto &c : m_closing) {
        std::lock_guard<std::mutex> lock(c->link->mutex);
        c->link->context = nullptr;
    }
    m_closing.clear();
    reapClosing();
    delete m_context;
}

void EventWriter::setNoticeHandler(std::function<void(const WriterNotice &)> handler)
{
    m_notice = std::move(handler);
}

void EventWriter::deliverNotice(const WriterNotice &n)
{
    if (m_notice)
        m_notice(n);
}

void EventWriter::setAfterSpoolCommitHook(std::function<bool()> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_afterSpoolCommit = std::move(hook);
}

void EventWriter::setCommitObserver(std::function<void(int, std::uint64_t)> observer)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_commitObserver = std::move(observer);
}

QString EventWriter::spoolPathFor(const QString &dbPath, int interfaceNr)
{
    return dbPath + QStringLiteral("-if%1.spool").arg(interfaceNr);
}

std::vector<StdEvalRow> EventWriter::readSpoolFile(const QString &path, int *badLines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (badLines)
            *badLines = 0;
        return {};
    }
    SpoolContent c = parseSpool(f.readAll());
    if (badLines)
        *badLines = c.badLines;
    return std::move(c.rows);
}

bool EventWriter::isOpen() const
{
    return m_worker != nullptr;
}

QString EventWriter::databasePath() const
{
    return m_path;
}

bool EventWriter::open(const QString &dbPath, QString *error)
{
    closeQuiet();
    const QString existing = kape::db::findFileNoCase(dbPath);
    if (existing.isEmpty() || QFileInfo(existing).isDir()) {
        if (error)
            *error = existing.isEmpty() ? QStringLiteral("%1: the database file does not exist").arg(dbPath)
                                        : QStringLiteral("%1: is a folder, not a database file").arg(existing);
        return false;
    }
    const QString key = QFileInfo(existing).canonicalFilePath();
    auto link = std::make_shared<WriterLink>();
    link->nr = m_interfaceNr;
    link->writer = this;
    link->context = m_context;
    auto reply = std::make_shared<Reply>();
    WorkItem item;
    item.kind = WorkItem::Kind::Attach;
    item.link = link;
    item.reserve = m_reserveBytes;
    item.reply = reply;

    std::shared_ptr<EventDbWorker> worker;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        const auto it = g_workers.find(key);
        if (it != g_workers.end())
            worker = it->second.lock();
        if (!worker || !worker->post(item)) {
            EventDbWorker::Options o;
            o.path = existing;
            o.busyTimeoutMs = m_busyTimeoutMs;
            o.commitDelayMs = m_commitDelayMs;
            o.lossNoticeIntervalMs = m_lossNoticeIntervalMs;
            o.unkeptCapRows = m_unkeptCapRows;
            worker = std::make_shared<EventDbWorker>(o);
            worker->post(item);
            worker->start();
            g_workers[key] = worker;
        }
    }
    reply->wait();
    if (!reply->ok) {
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->context = nullptr;
        }
        if (error)
            *error = reply->error;
        return false;
    }
    m_worker = std::move(worker);
    m_link = std::move(link);
    m_path = reply->path;
    return true;
}

bool EventWriter::requeryAssignments(QString *error)
{
    if (!m_worker) {
        if (error)
            *error = QStringLiteral("database not open");
        return false;
    }
    WorkItem item;
    item.kind = WorkItem::Kind::Requery;
    item.link = m_link;
    return m_worker->post(std::move(item));
}

bool EventWriter::enqueue(StdEvalRow row, bool resolveTexts)
{
    if (!m_worker)
        return false;
    WorkItem item;
    item.kind = WorkItem::Kind::Row;
    item.link = m_link;
    item.resolve = resolveTexts;
    if (resolveTexts) {
        item.defaultUser = m_texts.defaultUser;
        item.doorWord = m_texts.doorWord;
        item.callerVon = row.von.value_or(QString());
    }
    item.row = std::move(row);
    ++m_link->queued;
    if (!m_worker->post(std::move(item))) {
        --m_link->queued;
        return false;
    }
    return true;
}

bool EventWriter::writeAccessEvent(const tPendingEvent &ev)
{
    StdEvalRow r;
    r.interfaceNr = m_interfaceNr;
    r.accessMode = ev.accessMode;
    r.codeCardId = ev.sCodeCardID;
    r.transAdr = ev.bytTransAdr;
    r.von = ev.sVon;
    r.dateTime = kape::db::toDbDateTime(ev.dtDateTime).toString();
    r.status = ev.iStatus;
    return enqueue(std::move(r), true);
}

bool EventWriter::writeStartRow(const QDateTime &when)
{
    return writeStartStopRow(m_texts.startText, when);
}

bool EventWriter::writeStopRow(const QDateTime &when)
{
    return writeStartStopRow(m_texts.stopText, when);
}

bool EventWriter::writeStartStopRow(const QString &text, const QDateTime &when)
{
    StdEvalRow r;
    r.interfaceNr = m_interfaceNr;
    r.accessMode = ACCESSMODE_STARTSTOP;
    r.codeCardId = text;
    r.dateTime = kape::db::toDbDateTime(when).toString();
    return enqueue(std::move(r), false);
}

bool EventWriter::writeRow(const StdEvalRow &row)
{
    return enqueue(row, false);
}

bool EventWriter::flush()
{
    if (!m_worker)
        return false;
    auto reply = std::make_shared<Reply>();
    WorkItem item;
    item.kind = WorkItem::Kind::Barrier;
    item.link = m_link;
    item.reply = reply;
    if (!m_worker->post(std::move(item)))
        return false;
    reply->wait();
    return reply->ok;
}

int EventWriter::queuedRows() const
{
    return m_link ? m_link->queued.load() : 0;
}

bool EventWriter::isFailing() const
{
    return m_link && m_link->failing.load();
}

int EventWriter::unkeptRows() const
{
    return m_link ? m_link->unkept.load() : 0;
}

int EventWriter::rowsHeldInMemory() const
{
    return m_worker ? m_worker->heldRows.load() : 0;
}

bool EventWriter::close(QString *error, bool *kept)
{
    if (kept)
        *kept = true;
    if (!m_worker)
        return true;
    auto reply = std::make_shared<Reply>();
    WorkItem item;
    item.kind = WorkItem::Kind::Detach;
    item.link = m_link;
    item.reply = reply;
    const bool posted = m_worker->post(std::move(item));
    if (posted)
        reply->wait();
    // Notices still on their way come first, then those of the close.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(m_context, QEvent::MetaCall);
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->context = nullptr;
    }
    m_link.reset();
    m_worker.reset(); // the last writer of a file ends its thread
    m_path.clear();
    if (error)
        *error = reply->error;
    if (kept)
        *kept = reply->ok || reply->kept;
    return posted && reply->ok;
}

bool EventWriter::closeLater()
{
    m_closing.erase(std::remove_if(m_closing.begin(), m_closing.end(),
                                   [](const std::shared_ptr<PendingClose> &c) { return c->releasable(); }),
                    m_closing.end());
    reapClosing();
    if (!m_worker)
        return false;
    auto c = std::make_shared<PendingClose>();
    c->reply = std::make_shared<Reply>();
    c->link = m_link;
    c->worker = m_worker;
    WorkItem item;
    item.kind = WorkItem::Kind::Detach;
    item.link = m_link;
    item.reply = c->reply;
    const bool posted = m_worker->post(std::move(item));
    if (posted) {
        m_closing.push_back(c);
        std::lock_guard<std::mutex> lock(g_closingMutex);
        g_closing.push_back(c);
    } else {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->context = nullptr;
    }
    m_link.reset();
    // The thread's owner is now the pending close (or another writer of
    // the file): dropping it here never waits for the thread.
    m_worker.reset();
    m_path.clear();
    return posted;
}

void EventWriter::closeQuiet()
{
    closeLater();
}

bool EventWriter::waitForClosing()
{
    std::vector<std::shared_ptr<PendingClose>> all;
    {
        std::lock_guard<std::mutex> lock(g_closingMutex);
        all = g_closing;
    }
    bool allWritten = true;
    for (const auto &c : all) {
        c->reply->wait();
        allWritten = allWritten && c->reply->ok;
    }
    if (QCoreApplication::instance()) {
        for (const auto &c : all) {
            QObject *context = nullptr;
            {
                std::lock_guard<std::mutex> lock(c->link->mutex);
                context = c->link->context;
            }
            if (context)
                QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
        }
    }
    // A thread whose last writer has left ends now: wait until it has closed
    // its database (the program may end right after this), so no thread is
    // still at work while the program's statics are torn down. The
    // destructor of its last owner joins it.
    for (const auto &c : all) {
        EventDbWorker &w = *c->worker;
        std::unique_lock<std::mutex> lock(w.mutex);
        if (w.attached == 0)
            w.cv.wait(lock, [&w] { return w.finished.load(); });
    }
    {
        std::lock_guard<std::mutex> lock(g_closingMutex);
        g_closing.erase(std::remove_if(g_closing.begin(), g_closing.end(),
                                       [](const std::shared_ptr<PendingClose> &c) { return c->done(); }),
                        g_closing.end());
    }
    all.clear();
    return allWritten;
}
