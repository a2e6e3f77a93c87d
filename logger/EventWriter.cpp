#include "logger/EventWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractEventDispatcher>
#include <QMetaType>

#include <algorithm>
#include <map>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kInsertSql = QStringLiteral(
    "INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, Date_Time, Status) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");

QVariant nullString() { return QVariant(QMetaType::fromType<QString>()); }
QVariant nullInt() { return QVariant(QMetaType::fromType<int>()); }
// A text value; an empty text is stored as empty text, never as NULL.
QVariant text(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

std::vector<StdEvalRow> plainRows(const std::deque<EventWriter::QueuedRow> &q)
{
    std::vector<StdEvalRow> v;
    v.reserve(q.size());
    for (const auto &r : q)
        v.push_back(r.row);
    return v;
}

QString sysError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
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

std::optional<StdEvalRow> rowFromJson(const QByteArray &line)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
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

std::vector<StdEvalRow> parseSpool(const QByteArray &data, int *badLines)
{
    std::vector<StdEvalRow> rows;
    int bad = 0;
    for (const QByteArray &line : data.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (auto r = rowFromJson(line))
            rows.push_back(std::move(*r));
        else
            ++bad;
    }
    if (badLines)
        *badLines = bad;
    return rows;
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

} // namespace

// One connection per database file and thread, shared by the writers of the
// interfaces that log into that file; a commit takes the rows of all of them.
struct SharedEventDb {
    kape::db::Database db;
    QString key;
    std::vector<EventWriter *> writers;
    std::uint64_t nextSeq = 1;
    std::int64_t lastCommitMs = 0;
    bool committedOnce = false;
    bool inCommit = false;

    ~SharedEventDb();
    bool insert(const StdEvalRow &r);
    bool commitAll(const kape::serial::Clock &clock);
};

namespace {

thread_local std::map<QString, std::weak_ptr<SharedEventDb>> t_sharedDbs;

std::shared_ptr<SharedEventDb> acquireSharedDb(const QString &path, const kape::db::OpenOptions &opt, QString *error)
{
    const QString existing = kape::db::findFileNoCase(path);
    QString key = existing.isEmpty() ? QString() : QFileInfo(existing).canonicalFilePath();
    if (!key.isEmpty()) {
        const auto it = t_sharedDbs.find(key);
        if (it != t_sharedDbs.end()) {
            if (auto sp = it->second.lock())
                return sp;
        }
    }
    auto sp = std::make_shared<SharedEventDb>();
    if (!sp->db.open(path, opt)) {
        if (error)
            *error = sp->db.lastError();
        return {};
    }
    if (key.isEmpty())
        key = QFileInfo(sp->db.path()).canonicalFilePath();
    sp->key = key;
    t_sharedDbs[key] = sp;
    return sp;
}

} // namespace

SharedEventDb::~SharedEventDb()
{
    const auto it = t_sharedDbs.find(key);
    if (it != t_sharedDbs.end() && it->second.expired())
        t_sharedDbs.erase(it);
}

bool SharedEventDb::insert(const StdEvalRow &r)
{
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
    return db.exec(kInsertSql, values);
}

bool SharedEventDb::commitAll(const kape::serial::Clock &clock)
{
    if (inCommit)
        return false;
    const std::vector<EventWriter *> involved = [&] {
        std::vector<EventWriter *> v;
        for (EventWriter *w : writers)
            if (!w->m_queue.empty())
                v.push_back(w);
        return v;
    }();
    if (involved.empty())
        return true;
    std::vector<const EventWriter::QueuedRow *> rows;
    for (EventWriter *w : involved)
        for (const auto &q : w->m_queue)
            rows.push_back(&q);
    std::sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return a->seq < b->seq; });

    inCommit = true;
    bool ok = db.isOpen();
    {
        kape::db::Transaction tx(db);
        ok = ok && tx.isActive();
        for (auto it = rows.begin(); ok && it != rows.end(); ++it)
            ok = insert((*it)->row);
        ok = ok && tx.commit();
    }
    const QString error = ok ? QString() : db.lastError();
    inCommit = false;

    std::vector<std::function<void()>> after;
    if (ok) {
        lastCommitMs = clock.nowMs();
        committedOnce = true;
        for (EventWriter *w : involved)
            w->committed(after);
    } else {
        for (EventWriter *w : involved)
            w->failed(error, after);
    }
    for (auto &f : after)
        f();
    return ok;
}

EventWriter::EventWriter(int interfaceNr, const kape::serial::Clock *clock)
    : m_interfaceNr(interfaceNr), m_clock(clock ? *clock : kape::serial::systemClock())
{
    m_commitTimer.setSingleShot(true);
    QObject::connect(&m_commitTimer, &QTimer::timeout, [this] { retryQueued(); });
}

EventWriter::~EventWriter()
{
    closeQuiet();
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
    return parseSpool(f.readAll(), badLines);
}

void EventWriter::notify(WriterNotice::Kind kind, int rows, const QString &path, const QString &error)
{
    if (!m_notice)
        return;
    WriterNotice n;
    n.kind = kind;
    n.interfaceNr = m_interfaceNr;
    n.rows = rows;
    n.path = path;
    n.error = error;
    m_notice(n);
}

bool EventWriter::isOpen() const
{
    return m_shared && m_shared->db.isOpen();
}

QString EventWriter::databasePath() const
{
    return m_shared ? m_shared->db.path() : QString();
}

kape::db::Database &EventWriter::database()
{
    static kape::db::Database closed;
    return m_shared ? m_shared->db : closed;
}

bool EventWriter::open(const QString &dbPath, QString *error)
{
    closeQuiet();
    kape::db::OpenOptions opt;
    opt.fullSync = true;
    opt.busyTimeoutMs = m_busyTimeoutMs;
    m_shared = acquireSharedDb(dbPath, opt, error);
    if (!m_shared)
        return false;
    if (!m_assign.load(m_shared->db, error)) {
        m_shared.reset();
        return false;
    }
    m_shared->writers.push_back(this);
    m_spoolPath = spoolPathFor(m_shared->db.path(), m_interfaceNr);
    takeOverSpools();
    if (!m_queue.empty())
        retryQueued();
    return true;
}

bool EventWriter::requeryAssignments(QString *error)
{
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("database not open");
        return false;
    }
    return m_assign.load(m_shared->db, error);
}

void EventWriter::pushRow(const StdEvalRow &row)
{
    m_queue.push_back({m_shared ? m_shared->nextSeq++ : 0, row});
}

void EventWriter::takeOverSpools()
{
    // Own file first, then those other interfaces left behind; a file whose
    // lock is held belongs to a writer that is still open and stays alone.
    std::vector<int> order{m_interfaceNr};
    for (int n = 1; n <= 4; ++n)
        if (n != m_interfaceNr)
            order.push_back(n);
    int taken = 0;
    for (const int n : order) {
        const QString path = spoolPathFor(m_shared->db.path(), n);
        if (!QFileInfo::exists(path))
            continue;
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        int bad = 0;
        std::vector<StdEvalRow> rows = parseSpool(readAll(fd), &bad);
        if (n == m_interfaceNr) {
            m_spoolFd = fd; // keeps the lock; the rows are in it already
            m_failing = !rows.empty();
            for (auto &r : rows)
                pushRow(r);
            taken += int(rows.size());
            if (rows.empty()) {
                dropSpool();
            } else if (bad > 0) {
                // A line cut short by a crash: keep only the rows that read.
                QString err;
                m_spoolComplete = rewriteSpool(&err);
            }
            continue;
        }
        QString err;
        const bool kept = rows.empty() || appendToSpool(rows, &err);
        if (kept) {
            for (auto &r : rows)
                pushRow(r);
            taken += int(rows.size());
            m_failing = m_failing || !rows.empty();
            ::unlink(name.constData());
            syncDirectoryOf(path);
        }
        ::close(fd);
    }
    if (taken > 0)
        notify(WriterNotice::Kind::RowsRecovered, taken, m_spoolPath, QString());
}

bool EventWriter::openOwnSpool(QString *error)
{
    if (m_spoolFd >= 0)
        return true;
    if (m_spoolPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("no event database open");
        return false;
    }
    const QByteArray name = QFile::encodeName(m_spoolPath);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = sysError(m_spoolPath);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error)
            *error = sysError(m_spoolPath);
        ::close(fd);
        return false;
    }
    m_spoolFd = fd;
    syncDirectoryOf(m_spoolPath);
    return true;
}

bool EventWriter::appendToSpool(const std::vector<StdEvalRow> &rows, QString *error)
{
    if (!openOwnSpool(error))
        return false;
    QByteArray data;
    for (const auto &r : rows)
        data += rowToJson(r);
    if (::lseek(m_spoolFd, 0, SEEK_END) < 0 || !writeAll(m_spoolFd, data) || ::fsync(m_spoolFd) != 0) {
        if (error)
            *error = sysError(m_spoolPath);
        return false;
    }
    return true;
}

void EventWriter::dropSpool()
{
    if (m_spoolFd < 0)
        return;
    ::unlink(QFile::encodeName(m_spoolPath).constData());
    syncDirectoryOf(m_spoolPath);
    ::close(m_spoolFd);
    m_spoolFd = -1;
    m_spoolComplete = true;
}

void EventWriter::releaseSpool()
{
    if (m_spoolFd >= 0) {
        ::close(m_spoolFd);
        m_spoolFd = -1;
    }
}

StdEvalRow EventWriter::rowForEvent(tPendingEvent &ev) const
{
    const int n = m_interfaceNr;
    ev.sUser = m_assign.userText(n, ev.accessMode, ev.sCodeCardID, m_texts.defaultUser);
    const QString von = m_assign.vonText(n, ev.accessMode, ev.bytTransAdr, m_texts.doorWord);
    if (!fModulePrefix(ev.accessMode).isEmpty())
        ev.sVon = von;
    StdEvalRow r;
    r.interfaceNr = n;
    r.accessMode = ev.accessMode;
    r.codeCardId = ev.sCodeCardID;
    r.user = ev.sUser;
    r.transAdr = ev.bytTransAdr;
    r.von = ev.sVon;
    r.dateTime = kape::db::toDbDateTime(ev.dtDateTime).toString();
    r.status = ev.iStatus;
    return r;
}

EventWriter::Result EventWriter::writeAccessEvent(tPendingEvent &ev)
{
    return writeRow(rowForEvent(ev));
}

EventWriter::Result EventWriter::writeStartRow(const QDateTime &when)
{
    return writeStartStopRow(when, m_texts.startText);
}

EventWriter::Result EventWriter::writeStopRow(const QDateTime &when)
{
    return writeStartStopRow(when, m_texts.stopText);
}

EventWriter::Result EventWriter::writeStartStopRow(const QDateTime &when, const QString &text)
{
    StdEvalRow r;
    r.interfaceNr = m_interfaceNr;
    r.accessMode = ACCESSMODE_STARTSTOP;
    r.codeCardId = text;
    r.dateTime = kape::db::toDbDateTime(when).toString();
    return writeRow(r);
}

void EventWriter::committed(std::vector<std::function<void()>> &after)
{
    m_commitTimer.stop();
    const int rows = int(m_queue.size());
    m_queue.clear();
    if (m_failing) {
        m_failing = false;
        dropSpool();
        const QString path = databasePath();
        after.push_back([this, rows, path] { notify(WriterNotice::Kind::RowsWritten, rows, path, QString()); });
    }
}

void EventWriter::failed(const QString &error, std::vector<std::function<void()>> &after)
{
    m_lastFailMs = m_clock.nowMs();
    if (m_failing)
        return;
    // From now on the spool file mirrors the queue.
    m_failing = true;
    if (m_spoolComplete) {
        QString err;
        if (!appendToSpool(plainRows(m_queue), &err))
            m_spoolComplete = false; // written in full when the writer closes
    }
    const int rows = int(m_queue.size());
    const QString path = databasePath();
    after.push_back([this, rows, path, error] { notify(WriterNotice::Kind::RowsWaiting, rows, path, error); });
}

EventWriter::Result EventWriter::writeRow(const StdEvalRow &row)
{
    pushRow(row);
    if (m_failing) {
        if (m_spoolComplete) {
            QString err;
            if (!appendToSpool({row}, &err))
                m_spoolComplete = false;
        }
        // Retried with the row, but not more often than every retry interval,
        // so a database locked for long does not hold up every event.
        if (m_clock.nowMs() - m_lastFailMs < kRetryIntervalMs)
            return Result::Queued;
        return retryQueued() ? Result::Written : Result::Queued;
    }
    if (!isOpen())
        return retryQueued() ? Result::Written : Result::Queued;
    const std::int64_t now = m_clock.nowMs();
    const bool due = m_commitDelayMs == 0 || !m_shared->committedOnce
        || now - m_shared->lastCommitMs >= m_commitDelayMs;
    if (due && !m_shared->inCommit)
        return retryQueued() ? Result::Written : Result::Queued;
    // A burst (or a commit under way): the row joins the next group commit.
    if (!m_commitTimer.isActive() && QAbstractEventDispatcher::instance()) {
        const std::int64_t wait = m_shared->lastCommitMs + m_commitDelayMs - now;
        m_commitTimer.start(int(std::clamp<std::int64_t>(wait, 0, m_commitDelayMs)));
    }
    return Result::Buffered;
}

bool EventWriter::retryQueued()
{
    m_commitTimer.stop();
    if (m_queue.empty())
        return true;
    if (!isOpen()) {
        std::vector<std::function<void()>> after;
        failed(QStringLiteral("database not open"), after);
        for (auto &f : after)
            f();
        return false;
    }
    if (m_shared->inCommit)
        return false;
    // Keep the shared connection alive while notices run.
    const std::shared_ptr<SharedEventDb> keep = m_shared;
    return keep->commitAll(m_clock) && m_queue.empty();
}

bool EventWriter::close()
{
    if (!m_queue.empty())
        retryQueued();
    const bool allWritten = m_queue.empty();
    closeQuiet();
    return allWritten;
}

bool EventWriter::rewriteSpool(QString *error)
{
    if (m_spoolPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("no event database was open");
        return false;
    }
    // The whole queue afresh under a temporary name, then in place of the old file.
    const QString tmp = m_spoolPath + QStringLiteral(".tmp");
    const QByteArray tmpName = QFile::encodeName(tmp);
    const QByteArray name = QFile::encodeName(m_spoolPath);
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QByteArray data;
    for (const auto &r : m_queue)
        data += rowToJson(r.row);
    bool ok = fd >= 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    QString err;
    if (!ok)
        err = sysError(tmp);
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = sysError(tmp);
    }
    if (ok && ::rename(tmpName.constData(), name.constData()) != 0) {
        ok = false;
        err = sysError(m_spoolPath);
    }
    if (!ok) {
        ::unlink(tmpName.constData());
        if (error)
            *error = err;
        return false;
    }
    syncDirectoryOf(m_spoolPath);
    // Hold the lock on the new file.
    releaseSpool();
    const int nfd = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (nfd >= 0 && ::flock(nfd, LOCK_EX | LOCK_NB) == 0)
        m_spoolFd = nfd;
    else if (nfd >= 0)
        ::close(nfd);
    m_spoolComplete = true;
    return true;
}

void EventWriter::closeQuiet()
{
    if (!m_failing && !m_queue.empty())
        retryQueued(); // rows of a group commit that is still due
    if (!m_queue.empty()) {
        const int rows = int(m_queue.size());
        QString err;
        bool kept = m_failing && m_spoolComplete && m_spoolFd >= 0;
        if (!kept)
            kept = rewriteSpool(&err);
        if (kept)
            notify(WriterNotice::Kind::RowsSpooled, rows, m_spoolPath, QString());
        else
            notify(WriterNotice::Kind::SpoolFailed, rows, m_spoolPath, err);
        m_queue.clear();
    }
    m_commitTimer.stop();
    releaseSpool();
    m_spoolComplete = true;
    m_failing = false;
    m_spoolPath.clear();
    m_assign.clear();
    if (m_shared) {
        auto &w = m_shared->writers;
        w.erase(std::remove(w.begin(), w.end(), this), w.end());
        m_shared.reset();
    }
}
