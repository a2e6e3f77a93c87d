// Rewriting the texts of stored events from changed assignments: the same
// texts the logging program's event writer gives a new event, events without
// an assignment keep theirs, and each range of events is rewritten wholly or
// not at all, in a transaction of its own.
#include "Ausw/databasis/AssignmentChanges.h"
#include "Ausw/databasis/AssignmentTexts.h"
#include "Ausw/databasis/EventTextRewriteJob.h"
#include "Ausw/shell/AuswShell.h"
#include "tests/ausw_shell/AuswTestEnv.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/frmWait.h"
#include "logger/EventWriter.h"
#include "platform/db/Database.h"
#include "shared/Assignments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

using namespace kape::ausw;

namespace {

const QString kCard = QStringLiteral("01020304101100001515");
const QVariant kNull = QVariant(QMetaType::fromType<QString>());

std::string s(const QVariant &v)
{
    return v.isNull() ? std::string("<null>") : v.toString().toStdString();
}

struct EventDb {
    QTemporaryDir dir;
    QString path;
    kape::db::Database db;
    EventDb()
    {
        path = dir.path() + QStringLiteral("/KAPE_E_00000001.MDB");
        QString err;
        EXPECT_TRUE(kape::db::createFromSchema(path, QStringLiteral("eval_template"), &err)) << err.toStdString();
        EXPECT_TRUE(db.open(path));
        EXPECT_TRUE(uResetDoorRows(db, QStringLiteral("Tür"), &err)) << err.toStdString();
    }
    void assign(int identification, int iface, const QString &id, const QVariant &text)
    {
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT OR REPLACE INTO Zuordnungen (Identification, InterfaceNr, "
                                           "CodeCardDoor, Beschreibung, DatenHerkunft) VALUES (?, ?, ?, ?, 1)"),
                            {identification, iface, id, text}))
            << db.lastError().toStdString();
    }
    void unassign(int identification, int iface, const QString &id)
    {
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM Zuordnungen WHERE Identification = ? AND InterfaceNr = ? "
                                           "AND CodeCardDoor = ?"),
                            {identification, iface, id}));
    }
    // User and Von of every event, in Nr order.
    std::vector<std::pair<std::string, std::string>> texts(qint64 fromNr = 0)
    {
        std::vector<std::pair<std::string, std::string>> r;
        kape::db::Query q =
            db.query(QStringLiteral("SELECT \"User\", Von FROM StdEval WHERE Nr >= ? ORDER BY Nr"), {fromNr});
        while (q.next())
            r.emplace_back(s(q.value(0)), s(q.value(1)));
        return r;
    }
    qint64 maxNr() { return db.scalar(QStringLiteral("SELECT COALESCE(MAX(Nr), 0) FROM StdEval")).toLongLong(); }
};

struct Ev {
    int iface;
    int mode;
    QString id;
    int adr;
};

// Writes the events the way the logging program does, with the assignments
// the database holds now: per interface (in number order) a start row, its
// events, a stop row.
void writeEvents(const QString &path, const std::vector<Ev> &events)
{
    std::set<int> ifaces;
    for (const Ev &e : events)
        ifaces.insert(e.iface);
    for (const int iface : ifaces) {
        EventWriter w(iface);
        w.setTexts({QStringLiteral("Unbekannt"), QStringLiteral("Tür"), QStringLiteral("Start"), QStringLiteral("Stopp")});
        QString err;
        ASSERT_TRUE(w.open(path, &err)) << err.toStdString();
        const QDateTime when(QDate(2025, 3, 1), QTime(10, 0));
        w.writeStartRow(when);
        for (const Ev &e : events) {
            if (e.iface != iface)
                continue;
            tPendingEvent p;
            p.accessMode = e.mode;
            p.sCodeCardID = e.id;
            p.bytTransAdr = std::uint8_t(e.adr);
            p.iStatus = 1;
            p.dtDateTime = when;
            ASSERT_TRUE(w.writeAccessEvent(p));
        }
        w.writeStopRow(when);
        ASSERT_TRUE(w.close(&err)) << err.toStdString();
    }
}

} // namespace

// 6.101's cases: the rewrite gives each event with an assignment the texts
// the event writer gives it with the same assignments; the others keep
// theirs; start and stop rows are untouched.
TEST(AssignmentTexts, RewriteEqualsWhatTheEventWriterWrites)
{
    EventDb f;
    // The assignments when the events were logged.
    f.assign(1, 2, QStringLiteral("4711"), QStringLiteral("Meier alt"));
    f.assign(1, 1, QStringLiteral("4711"), QStringLiteral("Huber"));
    f.assign(4, 2, QStringLiteral("4711"), QStringLiteral("Finger Meier"));
    f.assign(2, 2, kCard, QStringLiteral("O'Brien"));
    f.assign(1, 2, QStringLiteral("555"), QStringLiteral("Vorher"));
    f.assign(1, 2, QStringLiteral("999"), QStringLiteral("Ehemals"));
    const std::vector<Ev> events{
        {2, 1, QStringLiteral("4711"), 3},     // code 4711 on interface 2
        {1, 1, QStringLiteral("4711"), 3},     // code 4711 on interface 1
        {2, 4, QStringLiteral("4711"), 0xC3},  // fingerprint 4711 on interface 2
        {2, 2, kCard, 0x12},                   // card module 0x12: door 2
        {2, 1, QStringLiteral("555"), 5},      // its description becomes Null, door 5's too
        {2, 1, QStringLiteral("999"), 1},      // its assignment is removed
        {2, 1, QStringLiteral("123"), 4},      // never had an assignment
    };
    writeEvents(f.path, events);
    const qint64 logged = f.maxNr();

    // The assignments change.
    f.assign(1, 2, QStringLiteral("4711"), QStringLiteral("Meier neu"));
    f.assign(3, 2, QStringLiteral("3"), QStringLiteral("Haupteingang"));
    f.assign(3, 2, QStringLiteral("2"), QStringLiteral("Lager"));
    f.assign(1, 2, QStringLiteral("555"), kNull);
    f.assign(3, 2, QStringLiteral("5"), kNull);
    f.unassign(1, 2, QStringLiteral("999"));
    f.assign(3, 1, QStringLiteral("3"), QStringLiteral("Pforte"));

    QString err;
    ASSERT_TRUE(uUpdateAktEvalTexts(f.db, &err)) << err.toStdString();
    const auto rewritten = f.texts();

    // The same events logged now.
    writeEvents(f.path, events);
    const auto fresh = f.texts(logged + 1);
    ASSERT_EQ(rewritten.size(), fresh.size());

    using P = std::pair<std::string, std::string>;
    // Rows in writing order: interface 1 (start, code 4711, stop), then
    // interface 2 (start, six events, stop).
    const std::vector<P> expected{
        {"<null>", "<null>"},
        {"Huber", "PAD 3 Pforte"},
        {"<null>", "<null>"},
        {"<null>", "<null>"},
        {"Meier neu", "PAD 3 Haupteingang"},
        {"Finger Meier", "TWZ 3 Haupteingang"},
        {"O'Brien", "KRV 2 Lager"},
        {"", "PAD 5 "},
        {"Ehemals", "PAD 1 Tür 1"},      // keeps its user: no assignment any more
        {"Unbekannt", "PAD 4 Tür 4"},
        {"<null>", "<null>"},
    };
    EXPECT_EQ(rewritten, expected);
    for (size_t i = 0; i < rewritten.size(); ++i) {
        SCOPED_TRACE(i);
        if (rewritten[i].first == "Ehemals") {
            EXPECT_EQ(fresh[i].first, "Unbekannt");   // the writer's default; the stored event keeps its user
            EXPECT_EQ(rewritten[i].second, fresh[i].second);
            continue;
        }
        EXPECT_EQ(rewritten[i], fresh[i]);
    }
    // Start and stop rows keep their identification text too.
    EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE Nr <= ? AND AccessMode = 0 AND "
                                         "CodeCardID IN ('Start', 'Stopp')"),
                          {logged})
                  .toInt(),
              4);
}

// A range is rewritten with both statements or with neither: when the second
// statement fails, no event of that range has a new door name beside an old
// user; the ranges before it are done, the ones after it untouched.
TEST(AssignmentTexts, AFailingRangeKeepsBothTextsOfItsEvents)
{
    EventDb f;
    std::vector<Ev> events;
    for (int k = 0; k < 6; ++k)
        events.push_back({1, 1, QString::number(100 + k), 3});
    writeEvents(f.path, events);   // rows 1 start, 2-7 codes, 8 stop
    for (int k = 0; k < 6; ++k)
        f.assign(1, 1, QString::number(100 + k), QStringLiteral("User %1").arg(k));
    f.assign(3, 1, QStringLiteral("3"), QStringLiteral("Neu"));
    // Rewriting the user of event 5 fails.
    ASSERT_TRUE(f.db.exec(QStringLiteral("CREATE TEMP TRIGGER fail_user BEFORE UPDATE OF \"User\" ON main.StdEval "
                                         "WHEN OLD.Nr = 5 BEGIN SELECT RAISE(ABORT, 'disk full'); END")));

    std::vector<EventTextRange> done;
    EventTextRewrite how;
    how.rangeSize = 3;   // ranges 1-3, 4-6, 7-8
    how.onRange = [&](const EventTextRange &r) { done.push_back(r); };
    QString err;
    EXPECT_FALSE(fRewriteEventTexts(f.db, how, &err));
    EXPECT_NE(err.indexOf(QStringLiteral("disk full")), -1) << err.toStdString();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].firstNr, 1);
    EXPECT_EQ(done[0].lastNr, 3);
    EXPECT_EQ(done[0].rowsChanged, 4);   // Von and User of events 2 and 3

    using P = std::pair<std::string, std::string>;
    const std::vector<P> expected{
        {"<null>", "<null>"},
        {"User 0", "PAD 3 Neu"},
        {"User 1", "PAD 3 Neu"},
        {"Unbekannt", "PAD 3 Tür 3"},   // range 4-6 rolled back whole
        {"Unbekannt", "PAD 3 Tür 3"},
        {"Unbekannt", "PAD 3 Tür 3"},
        {"Unbekannt", "PAD 3 Tür 3"},   // range 7-8 never ran
        {"<null>", "<null>"},
    };
    EXPECT_EQ(f.texts(), expected);
    EXPECT_EQ(f.db.transactionDepth(), 0);

    // Once the fault is gone, a new run completes the rest.
    ASSERT_TRUE(f.db.exec(QStringLiteral("DROP TRIGGER temp.fail_user")));
    ASSERT_TRUE(uUpdateAktEvalTexts(f.db, &err)) << err.toStdString();
    EXPECT_EQ(f.texts()[4], P("User 3", "PAD 3 Neu"));
    EXPECT_EQ(f.texts()[6], P("User 5", "PAD 3 Neu"));
    // Texts that are right already are not written again.
    int written = 0;
    how.onRange = [&](const EventTextRange &r) { written += r.rowsChanged; };
    ASSERT_TRUE(fRewriteEventTexts(f.db, how, &err)) << err.toStdString();
    EXPECT_EQ(written, 0);
}

// Between two ranges the write lock is free: another connection that does
// not wait at all can insert an event then.
TEST(AssignmentTexts, AnotherWriterGetsInBetweenTwoRanges)
{
    EventDb f;
    std::vector<Ev> events;
    for (int k = 0; k < 10; ++k)
        events.push_back({1, 2, QString::number(k), 0x11});
    writeEvents(f.path, events);
    f.assign(3, 1, QStringLiteral("1"), QStringLiteral("Tor"));

    kape::db::Database logger;
    kape::db::OpenOptions o;
    o.busyTimeoutMs = 0;
    ASSERT_TRUE(logger.open(f.path, o));
    int inserted = 0;
    EventTextRewrite how;
    how.rangeSize = 4;
    how.onRange = [&](const EventTextRange &r) {
        EXPECT_TRUE(logger.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", "
                                               "TransAdr, Von, Date_Time, Status) VALUES (1, 2, 'x', 'u', 17, "
                                               "'KRV 1 Tür 1', '2025-03-01 10:00:01', 1)")))
            << r.firstNr << ": " << logger.lastError().toStdString();
        ++inserted;
    };
    QString err;
    ASSERT_TRUE(fRewriteEventTexts(f.db, how, &err)) << err.toStdString();
    EXPECT_EQ(inserted, 3);   // Nr 1-4, 5-8, 9-12
    // Events added after the run began were left as written.
    EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE Von = 'KRV 1 Tür 1'")).toInt(), 3);
    EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE Von = 'KRV 1 Tor'")).toInt(), 10);
}

TEST(AssignmentTexts, AnEmptyOrClosedDatabase)
{
    EventDb f;
    QString err;
    EXPECT_TRUE(uUpdateAktEvalTexts(f.db, &err)) << err.toStdString();
    kape::db::Database closed;
    EXPECT_FALSE(uUpdateAktEvalTexts(closed, &err));
    EXPECT_FALSE(err.isEmpty());
}

// A range holds so many events, however far apart their numbers lie.
TEST(AssignmentTexts, RangesCountEventsNotNumbers)
{
    EventDb f;
    for (const qint64 nr : {1, 2, 3, 1000000, 1000001})
        ASSERT_TRUE(f.db.exec(QStringLiteral("INSERT INTO StdEval (Nr, InterfaceNr, AccessMode, CodeCardID, \"User\", "
                                             "TransAdr, Von) VALUES (?, 1, 1, '1', 'x', 1, 'x')"),
                              {nr}));
    f.assign(1, 1, QStringLiteral("1"), QStringLiteral("Eins"));
    std::vector<std::pair<qint64, qint64>> ranges;
    EventTextRewrite how;
    how.rangeSize = 2;
    how.pauseMs = 0;
    how.onRange = [&](const EventTextRange &r) { ranges.emplace_back(r.firstNr, r.lastNr); };
    QString err;
    ASSERT_TRUE(fRewriteEventTexts(f.db, how, &err)) << err.toStdString();
    EXPECT_EQ(ranges, (std::vector<std::pair<qint64, qint64>>{{1, 2}, {3, 1000000}, {1000001, 1000001}}));
    EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE \"User\" = 'Eins' AND Von = 'PAD 1 Tür 1'"))
                  .toInt(),
              5);
}

namespace {

// `events` code events of interface 1 (codes 0 to 49 at doors 1 to 8) whose
// texts are all out of date: every one of them is rewritten.
void fillStaleEvents(EventDb &f, int events)
{
    ASSERT_TRUE(f.db.exec(QStringLiteral(
        "INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, Date_Time, Status) "
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?) "
        "SELECT 1, 1, CAST(k % 50 AS TEXT), 'alt', 1 + k % 8, 'alt', '2025-03-01 10:00:00', 1 FROM n"),
        {events}))
        << f.db.lastError().toStdString();
    for (int code = 0; code < 50; ++code)
        f.assign(1, 1, QString::number(code), QStringLiteral("Neu %1").arg(code));
}

// A connection of the logging program's kind inserting events at about
// 400 a second until stopped; the longest time one insert waited for the
// write lock.
struct LoggingInserts {
    QString path;
    std::atomic<bool> stop{false};
    std::atomic<qint64> longestMs{0};
    std::atomic<int> inserted{0};
    std::atomic<bool> failed{false};
    std::thread thread;

    explicit LoggingInserts(const QString &p) : path(p)
    {
        thread = std::thread([this] {
            kape::db::Database db;
            kape::db::OpenOptions o;
            o.fullSync = true;
            if (!db.open(path, o)) {
                failed = true;
                return;
            }
            while (!stop) {
                // The wait: until the write lock is this connection's.
                QElapsedTimer t;
                t.start();
                kape::db::Transaction tx(db);
                longestMs = std::max<qint64>(longestMs, t.elapsed());
                if (!tx.isActive()
                    || !db.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", "
                                               "TransAdr, Von, Date_Time, Status) VALUES (2, 1, '1', 'u', 1, 'v', "
                                               "'2025-03-01 11:00:00', 1)"))
                    || !tx.commit())
                    failed = true;
                ++inserted;
                std::this_thread::sleep_for(std::chrono::microseconds(2500));
            }
        });
    }
    ~LoggingInserts() { finish(); }
    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

// The rename offer answered Yes over 200,000 events: the rewrite runs beside
// the window, whose timer keeps firing (at least every 250 ms), while the wait
// form tells the progress; every text is rewritten; and the logging
// program's inserts wait at most 500 ms each.
TEST(AssignmentTexts, TheRenameOffersRewriteLeavesTheWindowFree)
{
    ausw::AuswEnv env;
    EventDb f;
    constexpr int kEvents = 200000;
    fillStaleEvents(f, kEvents);
    ASSERT_TRUE(gdbEval.open(f.path));
    kape::ui::RecordingMessagePresenter presenter;
    presenter.answers = {kape::ui::IDYES};
    kape::ui::ScopedMessagePresenter scoped(&presenter);

    // The window's timer: the longest gap between two of its ticks, and
    // what the wait form said meanwhile.
    QElapsedTimer clock;
    qint64 lastTick = -1;
    qint64 longestGap = 0;
    QStringList progress;
    bool modal = false;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick >= 0)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        if (frmWait *w = fWaitForm()) {
            modal = modal || w->isModal();
            if (progress.isEmpty() || progress.back() != w->lbl->text())
                progress << w->lbl->text();
        }
    });

    // What a busy machine alone costs a thread that wakes every 20 ms: its
    // longest lateness is allowed on top of the 250 ms and the 500 ms.
    std::atomic<bool> refStop{false};
    std::atomic<qint64> refLateMs{0};
    std::thread reference([&] {
        QElapsedTimer t;
        t.start();
        qint64 last = 0;
        while (!refStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const qint64 now = t.elapsed();
            refLateMs = std::max<qint64>(refLateMs, now - last - 20);
            last = now;
        }
    });

    LoggingInserts logging(f.path);
    clock.start();
    tick.start();
    QString err;
    const bool ok = fOfferRename(&err);
    tick.stop();
    logging.finish();
    refStop = true;
    reference.join();

    EXPECT_TRUE(ok) << err.toStdString();
    EXPECT_FALSE(fRenameRewriteRunning());
    EXPECT_EQ(fWaitForm(), nullptr);
    EXPECT_LE(longestGap, 250 + refLateMs) << "the window's timer stood still; a thread of its own was late by "
                                           << refLateMs << " ms";
    EXPECT_TRUE(modal);
    EXPECT_GE(progress.size(), 3) << progress.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(logging.failed);
    EXPECT_GT(logging.inserted, 0);
    const RenameRewriteFigures figures = fLastRenameRewrite();
    EXPECT_LE(logging.longestMs, 500 + refLateMs)
        << "an insert of the logging program waited too long; longest range " << figures.longestRangeMs << " ms of "
        << figures.ranges << " ranges; a thread of its own was late by " << refLateMs << " ms";
    // Every stale event got its texts; the logging program's own stayed.
    EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE InterfaceNr = 1 AND \"User\" LIKE 'Neu %' "
                                         "AND Von LIKE 'PAD _ Tür _'"))
                  .toInt(),
              kEvents);
    EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE InterfaceNr = 2 AND \"User\" = 'u'")).toInt(),
              int(logging.inserted));
    gdbEval.close();
}

// Closing the wait form while the rewrite runs (the program ending closes
// every window) ends it after its current range and says so; the ranges
// done keep both texts of each event, the others keep their old ones.
TEST(AssignmentTexts, ClosingDuringTheRewriteWaitsForTheCurrentRange)
{
    ausw::AuswEnv env;
    EventDb f;
    fillStaleEvents(f, 20000);
    ASSERT_TRUE(gdbEval.open(f.path));
    kape::ui::RecordingMessagePresenter presenter;
    presenter.answers = {kape::ui::IDYES};
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    EventTextRewrite ranges;
    ranges.rangeSize = 200;
    ranges.lockTargetMs = 1000000;   // ranges of 200 events throughout
    ranges.pauseMs = 50;
    uSetRenameRewriteRanges(ranges);

    QString said;
    bool closed = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Once a range is done.
        frmWait *w = fWaitForm();
        const QString zero = QLocale().toString(0);
        if (closed || !w || w->lbl->text() == fGetText(5606).arg(zero, QLocale().toString(20000))
            || w->lbl->text() == fGetText(5606).arg(0).arg(0))
            return;
        closed = true;
        w->close();
        said = w->lbl->text();
    });
    closer.start();
    QString err;
    EXPECT_TRUE(fOfferRename(&err)) << err.toStdString();
    closer.stop();
    uSetRenameRewriteRanges({});

    EXPECT_TRUE(closed);
    EXPECT_EQ(said.toStdString(), fGetText(5607).toStdString());
    const int rewritten =
        f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE \"User\" LIKE 'Neu %' AND Von LIKE 'PAD%'")).toInt();
    const int untouched = f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE \"User\" = 'alt' AND Von = 'alt'")).toInt();
    EXPECT_EQ(rewritten % 200, 0) << rewritten;
    EXPECT_GE(rewritten, 200);
    EXPECT_LT(rewritten, 20000);
    EXPECT_EQ(rewritten + untouched, 20000);
    gdbEval.close();
}

// A range whose texts are all current is passed over after a read-only
// check: no write lock (a run that changes nothing goes through while
// another connection holds the lock), no commit, no pause. After a range
// that changed rows the pause lasts as long as the range held the lock.
TEST(AssignmentTexts, RangesThatChangeNothingTakeNoLockAndNoPause)
{
    EventDb f;
    f.assign(1, 1, QStringLiteral("5"), QStringLiteral("Fünf"));
    f.assign(1, 1, QStringLiteral("25"), QStringLiteral("Fünfundzwanzig"));
    std::vector<Ev> events;
    for (int k = 1; k <= 30; ++k)
        events.push_back({1, 1, QString::number(k), 1 + k % 8});
    writeEvents(f.path, events);   // Nr 1 start, 2-31 the codes, 32 stop: all texts current

    // Nothing to change, while another connection holds the write lock.
    {
        kape::db::Database other;
        ASSERT_TRUE(other.open(f.path));
        ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        kape::db::Database quick;
        kape::db::OpenOptions o;
        o.busyTimeoutMs = 0;
        ASSERT_TRUE(quick.open(f.path, o));
        EventTextRewrite how;
        how.rangeSize = 10;
        QString err;
        EXPECT_TRUE(fRewriteEventTexts(quick, how, &err)) << err.toStdString();
        ASSERT_TRUE(other.exec(QStringLiteral("ROLLBACK")));
    }

    // Code 5 (Nr 6, in the first range) renamed: one range written, one commit.
    f.assign(1, 1, QStringLiteral("5"), QStringLiteral("Neu"));
    const QVariant h = f.db.connection().driver()->handle();
    sqlite3 *handle = *static_cast<sqlite3 *const *>(h.data());
    int commits = 0;
    sqlite3_commit_hook(
        handle,
        [](void *counter) {
            ++*static_cast<int *>(counter);
            return 0;
        },
        &commits);
    std::vector<EventTextRange> ranges;
    EventTextRewrite how;
    how.rangeSize = 10;
    how.lockTargetMs = 1000000;   // ranges of ten events throughout
    how.onRange = [&](const EventTextRange &r) { ranges.push_back(r); };
    QString err;
    ASSERT_TRUE(fRewriteEventTexts(f.db, how, &err)) << err.toStdString();
    sqlite3_commit_hook(handle, nullptr, nullptr);
    EXPECT_EQ(commits, 1);
    ASSERT_EQ(ranges.size(), 4u);   // Nr 1-10, 11-20, 21-30, 31-32
    EXPECT_EQ(ranges[0].rowsChanged, 1);
    EXPECT_GT(ranges[0].nanoseconds, 0);
    const std::int64_t heldMs = (ranges[0].nanoseconds + 999999) / 1000000;
    EXPECT_EQ(ranges[0].pauseMs, int(std::min<std::int64_t>(std::max<std::int64_t>(heldMs, 10), 110)));
    for (std::size_t k = 1; k < ranges.size(); ++k) {
        EXPECT_EQ(ranges[k].rowsChanged, 0) << k;
        EXPECT_EQ(ranges[k].nanoseconds, 0) << k;
        EXPECT_EQ(ranges[k].pauseMs, 0) << k;
    }
    EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT \"User\" FROM StdEval WHERE Nr = 6")).toString().toStdString(), "Neu");
    EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE \"User\" = 'Fünfundzwanzig'")).toInt(), 1);
}

// A run for one renamed assignment rewrites the events of that assignment
// (both their texts, as a run over every event does) and nothing else: other
// events keep their texts even where those are out of date. A run for every
// event then rewrites those too.
TEST(AssignmentTexts, ARunForOneAssignmentTouchesOnlyItsEvents)
{
    struct Case {
        const char *what;
        EventTextAssignment only;
    };
    const std::vector<Case> cases{
        {"code 10 of interface 1", {1, 1, QStringLiteral("10")}},
        {"card 10 of interface 1", {2, 1, QStringLiteral("10")}},
        {"fingerprint 7 of interface 2", {4, 2, QStringLiteral("7")}},
        {"door 3 of interface 1", {3, 1, QStringLiteral("3")}},
        {"door 4 of interface 2", {3, 2, QStringLiteral("4")}},
        {"a code without a row", {1, 1, QStringLiteral("99")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EventDb f;
        // Codes, cards and fingerprints 10, 11 and 7 on both interfaces, at
        // doors 3 and 4 (modules 0x13/0xC4, 0x14/0xC3), all written before
        // any assignment: every event has texts to change.
        std::vector<Ev> events;
        for (const int iface : {1, 2})
            for (const int mode : {1, 2, 4})
                for (const char *id : {"10", "11", "7"})
                    for (const int adr : {0x13, 0x14, 0xC3, 0xC4})
                        events.push_back({iface, mode, QString::fromLatin1(id), adr});
        writeEvents(f.path, events);
        for (const int iface : {1, 2}) {
            for (const int mode : {1, 2, 4})
                for (const char *id : {"10", "11", "7"})
                    f.assign(mode, iface, QString::fromLatin1(id), QStringLiteral("N %1 %2 %3").arg(iface).arg(mode).arg(id));
            f.assign(3, iface, QStringLiteral("3"), QStringLiteral("Haupt %1").arg(iface));
            f.assign(3, iface, QStringLiteral("4"), kNull);
        }
        // The events that belong to the assignment.
        std::vector<bool> mine;
        {
            kape::db::Query q = f.db.query(
                QStringLiteral("SELECT InterfaceNr, AccessMode, CodeCardID, TransAdr FROM StdEval ORDER BY Nr"));
            while (q.next()) {
                const int iface = q.value(0).toInt();
                const int mode = q.value(1).toInt();
                const bool access = mode == 1 || mode == 2 || mode == 4;
                const QString door = QString::number(q.value(3).toInt(), 16).toUpper().right(1);
                mine.push_back(access && iface == c.only.interfaceNr
                               && (c.only.identification == 3 ? door == c.only.codeCardDoor
                                                              : mode == c.only.identification
                                                                    && q.value(2).toString() == c.only.codeCardDoor));
            }
        }
        const auto before = f.texts();
        ASSERT_EQ(before.size(), mine.size());

        EventTextRewrite how;
        how.rangeSize = 16;
        how.pauseMs = 0;
        how.only = c.only;
        QString err;
        ASSERT_TRUE(fRewriteEventTexts(f.db, how, &err)) << err.toStdString();
        const auto keyed = f.texts();
        how.only.reset();
        ASSERT_TRUE(fRewriteEventTexts(f.db, how, &err)) << err.toStdString();
        const auto all = f.texts();

        int rewritten = 0;
        int leftStale = 0;
        for (std::size_t k = 0; k < mine.size(); ++k) {
            EXPECT_EQ(keyed[k], mine[k] ? all[k] : before[k]) << "event " << k + 1;
            rewritten += mine[k] && all[k] != before[k];
            leftStale += !mine[k] && all[k] != before[k];
        }
        EXPECT_EQ(rewritten, c.only.codeCardDoor == QStringLiteral("99") ? 0 : c.only.identification == 3 ? 18 : 4);
        EXPECT_GE(leftStale, 50);
    }
}
