// Rewriting the texts of stored events from changed assignments: the same
// texts the logging program's event writer gives a new event, events without
// an assignment keep theirs, and each range of events is rewritten wholly or
// not at all, in a transaction of its own.
#include "Ausw/databasis/AssignmentChanges.h"
#include "Ausw/databasis/AssignmentTexts.h"
#include "logger/EventWriter.h"
#include "platform/db/Database.h"
#include "shared/Assignments.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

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
