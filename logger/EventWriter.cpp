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
#include <map>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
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
const QString kRecordSpool =
    QStringLiteral("INSERT INTO SpoolsWritten (SpoolID, InterfaceNr, Rows, Date_Time) VALUES (?, ?, ?, ?)");

// The write-ahead log is cut back to this after each checkpoint.
constexpr qint64 kWalSizeLimitBytes = 4 * 1024 * 1024;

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

struct SpoolContent {
    QString id; // empty: a file without header (or without any line)
    std::vector<StdEvalRow> rows;
    int badLines = 0;
};

SpoolContent parseSpool(const QByteArray &data)
{
    SpoolContent c;
    for (const QByteArray &line : data.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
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
        if (auto r = rowFromJson(o))
            c.rows.push_back(std::move(*r));
        else
            ++c.badLines;
    }
    return c;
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
        bool holdsAll = true; // every waiting row of the interface is in the file
        int unkept = 0;       // rows that could not be put into the file
        bool noticed = false; // RowsWaiting given in this failing period
        qint64 reserve = 0;
    };
    enum class Spool { None, In, Unkept };
    struct Waiting {
        int nr;
        StdEvalRow row;
        Spool spool = Spool::None;
    };

    void run();
    void process(WorkItem &item);
    bool due() const;
    bool tryCommit();
    void spoolNewRows();
    void attach(WorkItem &item);
    void detach(WorkItem &item);
    bool isRecorded(const QString &id);
    void takeOver(int nr, std::vector<WriterNotice> *notices, int *taken);
    bool rewriteSpool(Iface &s, const std::vector<StdEvalRow> &rows, QString *error);
    bool resetSpool(Iface &s);
    void notify(Iface &s, WriterNotice::Kind kind, int rows, const QString &path, const QString &error,
                std::vector<WriterNotice> *direct = nullptr);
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
        std::deque<WorkItem> items;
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
            items.swap(incoming);
        }
        for (WorkItem &item : items)
            process(item);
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
    waiting.clear();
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

void EventDbWorker::notify(Iface &s, WriterNotice::Kind kind, int rows, const QString &path, const QString &error,
                           std::vector<WriterNotice> *direct)
{
    WriterNotice n;
    n.kind = kind;
    n.interfaceNr = s.nr;
    n.rows = rows;
    n.path = path;
    n.error = error;
    if (direct) {
        direct->push_back(n);
        return;
    }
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
        waiting.push_back({item.link->nr, std::move(r), Spool::None});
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

// While writing fails, rows are kept in their interface's spool file as
// soon as they arrive.
void EventDbWorker::spoolNewRows()
{
    if (!failing || crashed)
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
        QString err;
        if (s.holdsAll && s.fd >= 0) {
            const off_t start = ::lseek(s.fd, 0, SEEK_END);
            off_t end = start;
            bool good = start >= 0;
            for (std::size_t k = 0; good && k < rows.size(); ++k) {
                const QByteArray line = rowToJson(rows[k]->row);
                good = writeAll(s.fd, line);
                if (good) {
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
        for (std::size_t k = 0; k < rows.size(); ++k)
            rows[k]->spool = k < kept ? Spool::In : Spool::Unkept;
        s.rows += int(kept);
        if (kept == rows.size()) {
            if (!s.noticed) {
                s.noticed = true;
                notify(s, WriterNotice::Kind::RowsWaiting, waitingOf(nr), opt.path, lastError);
            }
            continue;
        }
        s.unkept += int(rows.size() - kept);
        if (s.holdsAll) {
            // Said once per failing period; the stop tells the final count.
            s.holdsAll = false;
            s.noticed = true;
            notify(s, WriterNotice::Kind::SpoolFailed, s.unkept, s.path,
                   lastError.isEmpty() ? err : lastError + QStringLiteral("; ") + err);
        }
    }
}

bool EventDbWorker::isRecorded(const QString &id)
{
    if (id.isEmpty() || !db.hasTable(kSpoolTable))
        return false;
    bool ok = false;
    const QVariant v = db.scalar(QStringLiteral("SELECT 1 FROM SpoolsWritten WHERE SpoolID = ?"), {id}, &ok);
    return ok && v.isValid();
}

bool EventDbWorker::tryCommit()
{
    if (waiting.empty() || crashed)
        return true;
    std::vector<Iface *> spools;
    for (auto &[nr, s] : ifaces)
        if (s.rows > 0)
            spools.push_back(&s);

    QString err;
    bool ok = db.isOpen() && db.begin();
    if (!ok)
        err = db.isOpen() ? db.lastError() : QStringLiteral("%1: the database is not open").arg(opt.path);
    for (auto it = waiting.begin(); ok && it != waiting.end(); ++it) {
        const StdEvalRow &r = it->row;
        const QVariantList values{
            r.interfaceNr,
            r.accessMode,
            text(r.codeCardId),
            r.user ? text(*r.user) : nullString(),
            r.transAdr ? QVariant(*r.transAdr) : nullInt(),
            r.von ? text(*r.von) : nullString(),
            r.dateTime.isEmpty() ? nullString() : QVariant(r.dateTime),
            r.status ? QVariant(*r.status) : nullInt(),
        };
        ok = db.exec(kInsertSql, values);
        if (!ok)
            err = db.lastError(); // before the rollback replaces it
    }
    if (ok && !spools.empty()) {
        const QVariant when = kape::db::toDbDateTime(QDateTime::currentDateTime());
        ok = db.exec(kCreateSpoolTable);
        for (auto it = spools.begin(); ok && it != spools.end(); ++it)
            ok = db.exec(kRecordSpool, {(*it)->id, (*it)->nr, (*it)->rows, when});
        if (!ok)
            err = db.lastError();
    }
    if (ok) {
        ok = db.commit();
        if (!ok)
            err = db.lastError();
    }
    if (!ok && db.transactionDepth() > 0)
        db.rollback();

    const std::int64_t now = clock.nowMs();
    if (!ok) {
        lastFailMs = now;
        lastError = err;
        if (!failing) {
            failing = true;
            for (auto &[nr, s] : ifaces)
                if (s.link)
                    s.link->failing = true;
        }
        spoolNewRows();
        return false;
    }

    lastCommitMs = now;
    committedOnce = true;
    std::map<int, int> counts;
    for (const Waiting &w : waiting)
        ++counts[w.nr];
    waiting.clear();
    std::function<void(int, std::uint64_t)> observer;
    std::function<bool()> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        observer = g_commitObserver;
        hook = g_afterSpoolCommit;
    }
    for (auto &[nr, n] : counts) {
        const auto it = ifaces.find(nr);
        if (it != ifaces.end() && it->second.link)
            it->second.link->queued -= n;
        committedTotal[nr] += std::uint64_t(n);
        if (observer)
            observer(nr, committedTotal[nr]);
    }
    if (!spools.empty() && hook && hook()) {
        crashed = true;
        dropAll();
        return true;
    }
    for (Iface *s : spools)
        resetSpool(*s);
    // Files taken over from interfaces that are not here are done.
    for (auto it = ifaces.begin(); it != ifaces.end();) {
        if (!it->second.link) {
            if (it->second.fd >= 0) {
                ::unlink(QFile::encodeName(it->second.path).constData());
                syncDirectoryOf(it->second.path);
                ::close(it->second.fd);
            }
            it = ifaces.erase(it);
        } else {
            ++it;
        }
    }
    if (failing) {
        failing = false;
        for (auto &[nr, s] : ifaces) {
            if (s.link)
                s.link->failing = false;
            if (s.noticed)
                notify(s, WriterNotice::Kind::RowsWritten, counts[nr], opt.path, QString());
            s.noticed = false;
            s.holdsAll = s.fd >= 0;
            s.unkept = 0;
        }
        lastError.clear();
        // What the log grew by while the rows waited is given back.
        db.checkpointTruncate();
    }
    return true;
}

// After its rows are committed a spool file starts afresh under a new id,
// with its reserve.
bool EventDbWorker::resetSpool(Iface &s)
{
    s.rows = 0;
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
    waiting.clear();
}

// The whole list afresh under a temporary name, then in place of the old
// file; the new file is held locked.
bool EventDbWorker::rewriteSpool(Iface &s, const std::vector<StdEvalRow> &rows, QString *error)
{
    const QString tmp = s.path + QStringLiteral(".tmp");
    const QByteArray tmpName = QFile::encodeName(tmp);
    const QByteArray name = QFile::encodeName(s.path);
    const QString id = s.id.isEmpty() ? newSpoolId() : s.id;
    QByteArray data = headerJson(id);
    for (const auto &r : rows)
        data += rowToJson(r);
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
    return true;
}

// Rows that another interface's writer left behind in this database's
// spool files (a file whose lock is held belongs to a writer that is still
// open and stays alone).
void EventDbWorker::takeOver(int nr, std::vector<WriterNotice> *notices, int *taken)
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
        if (c.rows.empty() || isRecorded(c.id)) {
            ::unlink(QFile::encodeName(path).constData());
            syncDirectoryOf(path);
            ::close(fd);
            continue;
        }
        Iface s;
        s.nr = n;
        s.path = path;
        s.fd = fd;
        s.id = c.id;
        s.rows = int(c.rows.size());
        if (c.id.isEmpty() || c.badLines > 0) {
            QString err;
            if (!rewriteSpool(s, c.rows, &err)) {
                ::close(s.fd);
                continue;
            }
        }
        for (auto &r : c.rows)
            waiting.push_back({n, std::move(r), Spool::In});
        *taken += s.rows;
        ifaces[n] = std::move(s);
    }
    (void)notices;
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
        o.busyTimeoutMs = opt.busyTimeoutMs;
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
    std::vector<WriterNotice> notices;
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
        if (isRecorded(c.id))
            c.rows.clear(); // written already; only the file was left
        s.id = c.id;
        if (c.rows.empty()) {
            resetSpool(s);
        } else {
            if (c.id.isEmpty() || c.badLines > 0) {
                // A file cut short by a crash, or one without an id: keep the rows that read.
                if (!rewriteSpool(s, c.rows, &err)) {
                    ::close(s.fd);
                    return fail(err);
                }
            }
            s.rows = int(c.rows.size());
            for (auto &r : c.rows)
                waiting.push_back({nr, std::move(r), Spool::In});
            taken += s.rows;
            reserveRoom(s.fd, s.reserve);
        }
        ifaces[nr] = std::move(s);
    }
    Iface &s = ifaces[nr];
    s.assign = std::move(assign);
    s.holdsAll = s.fd >= 0;
    takeOver(nr, &notices, &taken);
    for (Waiting &w : waiting)
        if (w.nr == nr && w.spool == Spool::In)
            item.link->queued += 1;
    if (taken > 0)
        notify(s, WriterNotice::Kind::RowsRecovered, taken, s.path, QString());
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
    bool allWritten = left == 0;
    QString error = lastError;
    if (left > 0) {
        std::vector<StdEvalRow> rows;
        bool complete = true;
        for (const Waiting &w : waiting) {
            if (w.nr != nr)
                continue;
            rows.push_back(w.row);
            complete = complete && w.spool == Spool::In;
        }
        QString err;
        if (complete && s.fd >= 0) {
            reply.kept = true;
            notify(s, WriterNotice::Kind::RowsSpooled, left, s.path, QString());
        } else if (rewriteSpool(s, rows, &err)) {
            reply.kept = true;
            notify(s, WriterNotice::Kind::RowsSpooled, left, s.path, QString());
        } else {
            const int kept = s.rows;
            if (kept > 0)
                notify(s, WriterNotice::Kind::RowsSpooled, kept, s.path, QString());
            notify(s, WriterNotice::Kind::SpoolFailed, left - kept, s.path,
                   error.isEmpty() ? err : error + QStringLiteral("; ") + err);
        }
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [nr](const Waiting &w) { return w.nr == nr; }),
                      waiting.end());
        if (s.fd >= 0)
            ::close(s.fd); // the file stays for the next open
    } else if (s.fd >= 0) {
        if (s.rows == 0) {
            ::unlink(QFile::encodeName(s.path).constData());
            syncDirectoryOf(s.path);
        }
        ::close(s.fd);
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
