// The event writer when things go wrong: the error the database gave, a
// crash right after spooled rows were committed, a full disk.
#include "LoggerTestSupport.h"

#include "logger/EventWriter.h"
#include "logger/LoggingInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QDateTime kT0(QDate(2024, 3, 1), QTime(10, 0, 0));

WriterTexts texts()
{
    return {QStringLiteral("Unbekannt"), QStringLiteral("Tür"), QStringLiteral("Start"), QStringLiteral("Stopp")};
}

tPendingEvent code(int n, const QDateTime &when = kT0)
{
    tPendingEvent e;
    e.accessMode = 1;
    e.sCodeCardID = QString::number(n);
    e.bytTransAdr = 3;
    e.iStatus = 1;
    e.dtDateTime = when;
    return e;
}

void deliverNotices()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// CodeCardID of every row, in order.
std::vector<std::string> ids(const QString &path)
{
    kape::db::Database db;
    EXPECT_TRUE(db.open(path)) << db.lastError().toStdString();
    std::vector<std::string> out;
    kape::db::Query q = db.query(QStringLiteral("SELECT CodeCardID FROM StdEval ORDER BY Nr"));
    while (q.next())
        out.push_back(q.value(0).toString().toStdString());
    return out;
}

std::vector<std::string> range(int from, int to)
{
    std::vector<std::string> v;
    for (int k = from; k <= to; ++k)
        v.push_back(std::to_string(k));
    return v;
}

struct Writer {
    std::vector<WriterNotice> notices; // outlives the writer, whose close may still tell something
    EventWriter w;
    explicit Writer(int nr, const QString &path, qint64 reserve = EventWriter::kDefaultSpoolReserveBytes,
                    const std::function<void(EventWriter &)> &setUp = {})
        : w(nr)
    {
        w.setTexts(texts());
        w.setBusyTimeoutMs(50);
        w.setSpoolReserveBytes(reserve);
        if (setUp)
            setUp(w);
        w.setNoticeHandler([this](const WriterNotice &n) { notices.push_back(n); });
        QString err;
        EXPECT_TRUE(w.open(path, &err)) << err.toStdString();
    }
    std::vector<WriterNotice::Kind> kinds()
    {
        deliverNotices();
        std::vector<WriterNotice::Kind> k;
        for (const auto &n : notices)
            k.push_back(n.kind);
        return k;
    }
};

// A small file system of its own (tmpfs) for the data folder; a file fills
// it up until released.
struct SmallDisk {
    QTemporaryDir dir;
    QString root;
    bool mounted = false;
    int fillFd = -1;

    explicit SmallDisk(const char *size)
    {
        root = dir.path() + QStringLiteral("/mnt");
        QDir().mkpath(root);
        const QByteArray opts = QByteArray("size=") + size;
        mounted = ::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, opts.constData()) == 0;
    }
    ~SmallDisk()
    {
        release();
        if (mounted)
            ::umount2(QFile::encodeName(root).constData(), MNT_DETACH);
    }
    void fill()
    {
        fillFd = ::open(QFile::encodeName(root + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fillFd, 0);
        static const char block[4096] = {};
        while (::write(fillFd, block, sizeof block) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        ::fsync(fillFd);
    }
    void release()
    {
        if (fillFd < 0)
            return;
        ::close(fillFd);
        fillFd = -1;
        ::unlink(QFile::encodeName(root + QStringLiteral("/filler")).constData());
    }
};

// Holds the write lock of a database until released.
struct Locker {
    kape::db::Database db;
    explicit Locker(const QString &path)
    {
        EXPECT_TRUE(db.open(path));
        EXPECT_TRUE(db.begin()) << db.lastError().toStdString();
    }
    void release()
    {
        if (db.isOpen()) {
            EXPECT_TRUE(db.rollback());
            db.close();
        }
    }
    ~Locker() { release(); }
};

// Room in the database for rows up to the counter n of table Room: an
// insert beyond it fails as on a full disk.
void limitRoom(const QString &path, int rows)
{
    kape::db::Database db;
    ASSERT_TRUE(db.open(path));
    if (!db.hasTable(QStringLiteral("Room"))) {
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE Room (n INTEGER)")));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO Room VALUES (0)")));
        ASSERT_TRUE(db.exec(QStringLiteral(
            "CREATE TRIGGER NoRoom BEFORE INSERT ON StdEval "
            "WHEN (SELECT coalesce(max(Nr), 0) FROM StdEval) >= (SELECT n FROM Room) "
            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
    }
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE Room SET n = ?"), {rows}));
}

// Waits (with a generous deadline) until cond holds.
template <typename F>
bool waitFor(F cond, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

// A statement that ends the transaction itself (as a full disk does): the
// notice gives its error, not the failed rollback's.
TEST(WriterFault, TheDatabasesOwnErrorIsReported)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    {
        kape::db::Database db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER NoRoom BEFORE INSERT ON StdEval "
                                           "BEGIN SELECT RAISE(ROLLBACK, 'no room left for rows'); END")));
    }
    Writer wr(1, path);
    wr.w.writeAccessEvent(code(1));
    EXPECT_FALSE(wr.w.flush());
    deliverNotices();
    ASSERT_EQ(wr.notices.size(), 1u);
    EXPECT_EQ(wr.notices[0].kind, WriterNotice::Kind::RowsWaiting);
    EXPECT_NE(wr.notices[0].error.indexOf(QStringLiteral("no room left for rows")), -1)
        << wr.notices[0].error.toStdString();
    EXPECT_EQ(wr.notices[0].error.indexOf(QStringLiteral("rollback")), -1) << wr.notices[0].error.toStdString();
    QString err;
    EXPECT_FALSE(wr.w.close(&err));
    EXPECT_NE(err.indexOf(QStringLiteral("no room left for rows")), -1) << err.toStdString();
}

// A crash between the commit of spooled rows and the spool file's removal
// leaves the file behind; the next start must not write its rows again. The
// database predates the bookkeeping table.
TEST(WriterFault, SpooledRowsAreWrittenOnceAfterACrashBehindTheCommit)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    {
        kape::db::Database db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE SpoolsWritten")));
    }
    const QString spool = EventWriter::spoolPathFor(path, 2);
    {
        QFile f(spool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"i\":2,\"m\":1,\"c\":\"1\",\"u\":\"A\",\"t\":3,\"v\":\"PAD 3\",\"d\":\"2024-03-01 10:00:01\",\"s\":1}\n"
                "{\"i\":2,\"m\":1,\"c\":\"2\",\"u\":\"A\",\"t\":3,\"v\":\"PAD 3\",\"d\":\"2024-03-01 10:00:02\",\"s\":1}\n");
    }
    struct Case {
        const char *name;
        int openingInterface; // its own file, or one left by another interface
    };
    for (const Case &c : {Case{"own file", 2}, Case{"other interface's file", 3}}) {
        SCOPED_TRACE(c.name);
        int crashes = 0;
        EventWriter::setAfterSpoolCommitHook([&] { return ++crashes == 1; });
        {
            Writer first(c.openingInterface, path);
            first.w.flush();
            first.w.close();
        }
        EXPECT_EQ(crashes, 1);
        EXPECT_EQ(EventWriter::readSpoolFile(spool).size(), 2u); // left behind by the "crash"
        EXPECT_EQ(ids(path).size(), 2u);
        {
            Writer second(c.openingInterface, path);
            ASSERT_TRUE(second.w.flush());
            EXPECT_TRUE(second.w.close());
        }
        EventWriter::setAfterSpoolCommitHook({});
        EXPECT_FALSE(QFileInfo::exists(spool));
        EXPECT_EQ(ids(path), (std::vector<std::string>{"1", "2"}));
        // Again for the next case, on a database with the table.
        kape::db::Database db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM StdEval")));
        QFile f(spool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"i\":2,\"m\":1,\"c\":\"1\",\"u\":\"A\",\"t\":3,\"v\":\"PAD 3\",\"d\":\"2024-03-01 10:00:01\",\"s\":1}\n"
                "{\"i\":2,\"m\":1,\"c\":\"2\",\"u\":\"A\",\"t\":3,\"v\":\"PAD 3\",\"d\":\"2024-03-01 10:00:02\",\"s\":1}\n");
    }
    kape::db::Database db;
    ASSERT_TRUE(db.open(path));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM SpoolsWritten")).toInt(), 2);
}

// The data folder's disk fills up while logging: rows go to the spool
// file's reserve and are written once there is room again, also after
// logging stopped in between. Beyond the reserve the user is told that rows
// are lost, and how many; they are never said to be kept.
TEST(WriterFault, AFullDiskKeepsRowsInTheReserveAndCountsTheLostOnes)
{
    struct Case {
        const char *name;
        qint64 reserve;
        int rowsWhileFull;
        bool stopWhileFull;
        std::vector<std::string> stored;  // after room is made and logging runs again
        int lost;                         // rows said to be lost at the stop
    };
    const std::vector<Case> cases{
        {"freed while logging", 64 * 1024, 100, false, range(1, 102), 0},
        {"stopped while full", 64 * 1024, 100, true, range(1, 102), 0},
        // One page: some 40 rows.
        {"reserve exhausted, freed while logging", 1, 100, false, range(1, 102), 0},
        {"reserve exhausted, stopped while full", 1, 100, true, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk("1m");
        if (!disk.mounted && ::geteuid() == 0)
            FAIL() << "no small file system could be mounted";
        if (!disk.mounted)
            GTEST_SKIP() << "mounting a small file system needs root";
        QString err;
        const QString path = disk.root + QStringLiteral("/events.MDB");
        ASSERT_TRUE(kape::db::createFromSchema(path, QStringLiteral("eval_template"), &err)) << err.toStdString();
        std::vector<WriterNotice::Kind> kinds;
        int lost = 0;
        int kept = 0;
        {
            Writer wr(1, path, c.reserve);
            wr.w.writeAccessEvent(code(1));
            ASSERT_TRUE(wr.w.flush());
            disk.fill();
            for (int k = 2; k <= c.rowsWhileFull + 1; ++k)
                wr.w.writeAccessEvent(code(k));
            EXPECT_FALSE(wr.w.flush());
            if (!c.stopWhileFull) {
                disk.release();
                wr.w.writeAccessEvent(code(c.rowsWhileFull + 2));
                EXPECT_TRUE(wr.w.flush());
            }
            wr.w.close();
            kinds = wr.kinds();
            for (const auto &n : wr.notices) {
                if (n.kind == WriterNotice::Kind::SpoolFailed)
                    lost = n.rows;
                if (n.kind == WriterNotice::Kind::RowsSpooled)
                    kept = n.rows;
            }
        }
        ASSERT_FALSE(kinds.empty());
        const bool reserveHolds = c.reserve >= 64 * 1024;
        EXPECT_EQ(kinds.front(), reserveHolds ? WriterNotice::Kind::RowsWaiting : kinds.front());
        // Rows the reserve could not take are never said to be kept.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WriterNotice::Kind::SpoolFailed) > 0, !reserveHolds);
        if (c.stopWhileFull) {
            disk.release();
            if (reserveHolds) {
                EXPECT_EQ(kinds.back(), WriterNotice::Kind::RowsSpooled);
                EXPECT_EQ(kept, c.rowsWhileFull);
            } else {
                EXPECT_EQ(kinds.back(), WriterNotice::Kind::SpoolFailed);
                EXPECT_GT(lost, 0);
                EXPECT_EQ(kept + lost, c.rowsWhileFull); // every row accounted for: kept or said to be lost
            }
            Writer again(1, path);
            again.w.writeAccessEvent(code(c.rowsWhileFull + 2));
            ASSERT_TRUE(again.w.flush());
            again.w.close();
        } else {
            EXPECT_EQ(kinds.back(), WriterNotice::Kind::RowsWritten);
        }
        const auto got = ids(path);
        if (c.lost < 0) {
            // Row 1, the rows the reserve held, the row after the restart.
            ASSERT_EQ(int(got.size()), 1 + kept + 1);
            EXPECT_EQ(got, [&] {
                auto v = range(1, 1 + kept);
                v.push_back(std::to_string(c.rowsWhileFull + 2));
                return v;
            }());
        } else {
            EXPECT_EQ(got, c.stored);
        }
    }
}

// The disk is full and the spool file's reserve used up: the count of rows
// neither written nor kept is told while it grows, before any stop (and it
// is the count a kill would lose: every row is in the file or counted). Rows
// beyond the cap for rows held in memory are let go, newest first, and
// counted too.
TEST(WriterFault, TheRunningCountOfUnkeptRowsGrowsWithTheRowsLost)
{
    SmallDisk disk("1m");
    if (!disk.mounted && ::geteuid() == 0)
        FAIL() << "no small file system could be mounted";
    if (!disk.mounted)
        GTEST_SKIP() << "mounting a small file system needs root";
    QString err;
    const QString path = disk.root + QStringLiteral("/events.MDB");
    ASSERT_TRUE(kape::db::createFromSchema(path, QStringLiteral("eval_template"), &err)) << err.toStdString();
    const QString spool = EventWriter::spoolPathFor(path, 1);
    auto lastCount = [](Writer &wr) {
        wr.kinds();
        int rows = -1;
        for (const auto &n : wr.notices)
            if (n.kind == WriterNotice::Kind::SpoolFailed)
                rows = n.rows;
        return rows;
    };
    // Two batches of rows while the disk is full.
    {
        Writer wr(1, path, 1, [](EventWriter &w) { w.setLossNoticeIntervalMs(0); });
        wr.w.writeAccessEvent(code(1));
        ASSERT_TRUE(wr.w.flush());
        EXPECT_EQ(wr.w.unkeptRows(), 0);
        disk.fill();
        int first = 0;
        for (const int last : {101, 201}) {
            SCOPED_TRACE(last);
            for (int k = last - 99; k <= last; ++k)
                wr.w.writeAccessEvent(code(k));
            EXPECT_FALSE(wr.w.flush());
            const int inFile = int(EventWriter::readSpoolFile(spool).size());
            const int rows = lastCount(wr);
            EXPECT_EQ(rows, last - 1 - inFile); // every row since the disk filled: in the file or counted
            EXPECT_EQ(wr.w.unkeptRows(), rows);
            if (last == 101) {
                first = rows;
            } else {
                EXPECT_EQ(rows, first + 100); // the file took no more
            }
        }
        EXPECT_GT(first, 0);
        wr.w.close();
    }
    disk.release();
    QFile::remove(spool);
    {
        kape::db::Database db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM StdEval")));
    }

    // With a cap of 150 rows held in memory.
    {
        std::vector<WriterNotice> notices;
        EventWriter w(1);
        w.setTexts(texts());
        w.setBusyTimeoutMs(50);
        w.setSpoolReserveBytes(1);
        w.setLossNoticeIntervalMs(0);
        w.setUnkeptCapRows(150);
        w.setNoticeHandler([&](const WriterNotice &n) { notices.push_back(n); });
        ASSERT_TRUE(w.open(path, &err)) << err.toStdString();
        w.writeAccessEvent(code(1));
        ASSERT_TRUE(w.flush());
        disk.fill();
        for (int k = 2; k <= 201; ++k)
            w.writeAccessEvent(code(k));
        EXPECT_FALSE(w.flush());
        const int inFile = int(EventWriter::readSpoolFile(spool).size());
        deliverNotices();
        const int counted = w.unkeptRows();
        EXPECT_EQ(counted, 200 - inFile);
        EXPECT_EQ(w.queuedRows(), inFile + 150);
        disk.release();
        EXPECT_TRUE(w.flush());
        // Row 1, the rows in the file, the 150 oldest held in memory.
        EXPECT_EQ(ids(path), range(1, 1 + inFile + 150));
        w.close();
        deliverNotices();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back().kind, WriterNotice::Kind::SpoolFailed);
        EXPECT_EQ(notices.back().rows, counted - 150); // lost for good
    }
}

// A backlog is written in pieces, oldest first: with room for about half of
// it, that half is stored, in order, at the next try; the rest stays in the
// spool file and follows later, none twice. A crash between a piece's
// commit and the trimming of the spool file adds no duplicate either.
TEST(WriterFault, ABacklogIsWrittenInPiecesAndNeverTwice)
{
    struct Case {
        const char *name;
        int rows;
        int crashAtPiece; // 0: no crash
    };
    for (const Case &c : {Case{"no crash", 20000, 0}, Case{"crash behind the second piece", 5000, 2}}) {
        SCOPED_TRACE(c.name);
        const int kRows = c.rows;
        TempDataDir data;
        const QString path = data.makeEventDb();
        limitRoom(path, 0);
        int pieces = 0;
        EventWriter::setAfterSpoolCommitHook([&] { return ++pieces == c.crashAtPiece; });
        {
            Writer wr(1, path, 4 * 1024 * 1024);
            for (int k = 1; k <= kRows; ++k)
                wr.w.writeAccessEvent(code(k));
            EXPECT_FALSE(wr.w.flush());
            EXPECT_EQ(int(EventWriter::readSpoolFile(EventWriter::spoolPathFor(path, 1)).size()), kRows);
            limitRoom(path, kRows / 2 + 10);
            wr.w.flush(); // one more try
            if (c.crashAtPiece == 0) {
                EXPECT_EQ(ids(path), range(1, kRows / 2));
                EXPECT_EQ(wr.w.queuedRows(), kRows / 2);
                EXPECT_TRUE(wr.w.isFailing());
            } else {
                EXPECT_EQ(ids(path), range(1, c.crashAtPiece * EventWriter::kPieceRows));
            }
            wr.w.close();
        }
        EventWriter::setAfterSpoolCommitHook({});
        limitRoom(path, 10 * kRows);
        {
            Writer again(2, path);
            EXPECT_TRUE(again.w.flush());
            EXPECT_TRUE(again.w.close());
            const auto kinds = again.kinds();
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WriterNotice::Kind::RowsRecovered), 1);
        }
        EXPECT_EQ(ids(path), range(1, kRows));
        EXPECT_FALSE(QFileInfo::exists(EventWriter::spoolPathFor(path, 1)));
    }
}

// Rows kept from an earlier run are said to be added once they are in the
// database, not when they are read at the start (the disk may still be full).
TEST(WriterFault, RowsOfAnEarlierRunAreSaidToBeAddedOnlyOnceCommitted)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    {
        QFile f(EventWriter::spoolPathFor(path, 1));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"i\":1,\"m\":1,\"c\":\"1\",\"u\":\"A\",\"t\":3,\"v\":\"PAD 3\",\"d\":\"2024-03-01 10:00:01\",\"s\":1}\n"
                "{\"i\":1,\"m\":1,\"c\":\"2\",\"u\":\"A\",\"t\":3,\"v\":\"PAD 3\",\"d\":\"2024-03-01 10:00:02\",\"s\":1}\n");
    }
    limitRoom(path, 0);
    Writer wr(1, path);
    EXPECT_FALSE(wr.w.flush());
    auto kinds = wr.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WriterNotice::Kind::RowsRecovered), 0);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WriterNotice::Kind::RowsWaiting), 1);
    limitRoom(path, 100);
    EXPECT_TRUE(wr.w.flush());
    kinds = wr.kinds();
    ASSERT_EQ(std::count(kinds.begin(), kinds.end(), WriterNotice::Kind::RowsRecovered), 1);
    EXPECT_GT(std::find(kinds.begin(), kinds.end(), WriterNotice::Kind::RowsRecovered),
              std::find(kinds.begin(), kinds.end(), WriterNotice::Kind::RowsWaiting));
    for (const auto &n : wr.notices) {
        if (n.kind == WriterNotice::Kind::RowsRecovered) {
            EXPECT_EQ(n.rows, 2);
        }
    }
    EXPECT_EQ(ids(path), (std::vector<std::string>{"1", "2"}));
}

// While a commit waits for another program's lock, the rows formed
// meanwhile go into the spool file at once, not when the wait has failed;
// a wait that ends within the busy timeout tells nothing.
TEST(WriterFault, RowsFormedWhileACommitWaitsForALockAreSpooledAtOnce)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    const QString spool = EventWriter::spoolPathFor(path, 1);
    Writer wr(1, path);
    wr.w.setBusyTimeoutMs(60000); // the first writer of the file sets it: reopen
    wr.w.close();
    EventWriter w(1);
    std::vector<WriterNotice> notices;
    w.setTexts(texts());
    w.setBusyTimeoutMs(60000);
    w.setNoticeHandler([&](const WriterNotice &n) { notices.push_back(n); });
    QString err;
    ASSERT_TRUE(w.open(path, &err)) << err.toStdString();
    {
        Locker lock(path);
        for (int k = 1; k <= 20; ++k) {
            w.writeAccessEvent(code(k));
            EXPECT_TRUE(waitFor([&] { return int(EventWriter::readSpoolFile(spool).size()) >= k; }, 30))
                << "row " << k << " is not in the spool file";
        }
        EXPECT_EQ(ids(path).size(), 0u);
        EXPECT_FALSE(w.isFailing());
        lock.release();
        EXPECT_TRUE(w.flush());
    }
    deliverNotices();
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(ids(path), range(1, 20));
    EXPECT_TRUE(EventWriter::readSpoolFile(spool).empty());
    EXPECT_TRUE(w.close());
}

// While a lock holds a long backlog back, the rows that the spool file holds
// are not also held in memory beyond the bound; the memory is given back
// and every row written once the lock is gone.
TEST(WriterFault, RowsHeldBackByALockStayWithinTheMemoryBound)
{
#if defined(__SANITIZE_THREAD__)
    constexpr int kRows = 20000; // the thread sanitizer's build runs some ten times slower
#else
    constexpr int kRows = 100000;
#endif
    constexpr int kBound = EventWriter::kHeldSpooledRows + EventWriter::kPieceRows;
    TempDataDir data;
    const QString path = data.makeEventDb();
    Writer wr(1, path);
    Locker lock(path);
    int most = 0;
    for (int k = 1; k <= kRows; ++k) {
        wr.w.writeAccessEvent(code(k));
        if (k % 500 == 0) {
            // The writer thread takes the rows in; what it holds stays bounded.
            EXPECT_TRUE(waitFor([&] { return wr.w.isFailing(); }));
            most = std::max(most, wr.w.rowsHeldInMemory());
        }
    }
    EXPECT_TRUE(waitFor([&] { return wr.w.rowsHeldInMemory() <= EventWriter::kHeldSpooledRows; }));
    most = std::max(most, wr.w.rowsHeldInMemory());
    EXPECT_LE(most, kBound);
    EXPECT_EQ(wr.w.queuedRows(), kRows);
    lock.release();
    EXPECT_TRUE(wr.w.flush());
    EXPECT_EQ(wr.w.rowsHeldInMemory(), 0);
    const auto got = ids(path);
    EXPECT_EQ(got, range(1, kRows));
    EXPECT_TRUE(wr.w.close());
}
