// The event writer, the pending-code timer and the spool of rows that could
// not be written.
#include "LoggerTestSupport.h"

#include "logger/EventWriter.h"
#include "logger/LoggingInterface.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <string>
#include <vector>

namespace {

const QDateTime kT0(QDate(2024, 3, 1), QTime(10, 0, 0));

WriterTexts texts()
{
    return {QStringLiteral("Unbekannt"), QStringLiteral("Tür"), QStringLiteral("Start"), QStringLiteral("Stopp")};
}

struct Row {
    int interfaceNr;
    int mode;
    std::string id;
    std::optional<std::string> user;
    std::optional<int> transAdr;
    std::optional<std::string> von;
    std::string dateTime;
    std::optional<int> status;
    bool operator==(const Row &) const = default;
};

void PrintTo(const Row &r, std::ostream *os)
{
    *os << "{if " << r.interfaceNr << ", mode " << r.mode << ", \"" << r.id << "\", user "
        << (r.user ? "\"" + *r.user + "\"" : std::string("NULL")) << ", adr "
        << (r.transAdr ? std::to_string(*r.transAdr) : std::string("NULL")) << ", von "
        << (r.von ? "\"" + *r.von + "\"" : std::string("NULL")) << ", " << r.dateTime << ", status "
        << (r.status ? std::to_string(*r.status) : std::string("NULL")) << "}";
}

std::vector<Row> readRows(const QString &path)
{
    kape::db::Database db;
    EXPECT_TRUE(db.open(path)) << db.lastError().toStdString();
    std::vector<Row> rows;
    kape::db::Query q = db.query(QStringLiteral(
        "SELECT InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, Date_Time, Status FROM StdEval ORDER BY Nr"));
    EXPECT_TRUE(q.isValid()) << q.lastError().toStdString();
    while (q.next()) {
        Row r;
        r.interfaceNr = q.value(0).toInt();
        r.mode = q.value(1).toInt();
        r.id = q.value(2).toString().toStdString();
        if (!q.value(3).isNull())
            r.user = q.value(3).toString().toStdString();
        if (!q.value(4).isNull())
            r.transAdr = q.value(4).toInt();
        if (!q.value(5).isNull())
            r.von = q.value(5).toString().toStdString();
        r.dateTime = q.value(6).toString().toStdString();
        if (!q.value(7).isNull())
            r.status = q.value(7).toInt();
        rows.push_back(r);
    }
    return rows;
}

void addAssignment(const QString &path, int ident, int iface, const QString &key, const QVariant &desc)
{
    kape::db::Database db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                       "Beschreibung, DatenHerkunft) VALUES (?, ?, ?, ?, 0)"),
                        {ident, iface, key, desc}))
        << db.lastError().toStdString();
}

tPendingEvent event(int mode, const QString &id, int adr, int status, const QDateTime &when = kT0)
{
    tPendingEvent e;
    e.accessMode = mode;
    e.sCodeCardID = id;
    e.bytTransAdr = std::uint8_t(adr);
    e.iStatus = std::int16_t(status);
    e.dtDateTime = when;
    return e;
}

// Holds the write lock of a database until released.
struct Locker {
    kape::db::Database db;
    explicit Locker(const QString &path)
    {
        EXPECT_TRUE(db.open(path));
        EXPECT_TRUE(db.begin()) << db.lastError().toStdString();
    }
    void release() { EXPECT_TRUE(db.rollback()); db.close(); }
};

const std::string kCard = "01020304101100001515";

} // namespace

TEST(Writer, UserAndVonFromTheAssignments)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    addAssignment(path, 1, 1, QStringLiteral("4711"), QStringLiteral("Meier"));
    addAssignment(path, 4, 1, QStringLiteral("4711"), QStringLiteral("Finger Meier"));
    addAssignment(path, 1, 2, QStringLiteral("4711"), QStringLiteral("Schulz"));
    addAssignment(path, 2, 1, QString::fromStdString(kCard), QStringLiteral("O'Brien"));
    addAssignment(path, 2, 1, QStringLiteral("555"), QVariant(QMetaType::fromType<QString>())); // no description
    addAssignment(path, 3, 1, QStringLiteral("3"), QStringLiteral("D'Artagnan's door"));
    addAssignment(path, 3, 1, QStringLiteral("5"), QVariant(QMetaType::fromType<QString>()));
    addAssignment(path, 3, 2, QStringLiteral("8"), QStringLiteral("Lager"));

    struct Case {
        int iface, mode;
        std::string id;
        int adr;
        std::string user, von;
    };
    const std::vector<Case> cases{
        {1, 1, "4711", 3, "Meier", "PAD 3 D'Artagnan's door"},
        {1, 4, "4711", 195, "Finger Meier", "TWZ 3 D'Artagnan's door"},
        {2, 1, "4711", 3, "Schulz", "PAD 3 Tür 3"},
        {1, 2, "4711", 19, "Unbekannt", "KRV 3 D'Artagnan's door"},
        {1, 2, kCard, 24, "O'Brien", "KRV 8 Tür 8"},
        {2, 2, kCard, 24, "Unbekannt", "KRV 8 Lager"},
        {1, 2, "555", 17, "", "KRV 1 Tür 1"},
        {1, 4, "9", 197, "Unbekannt", "TWZ 5 "},
        {3, 1, "4711", 1, "Unbekannt", "PAD 1 Tür 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user + " / " + c.von);
        EventWriter w(c.iface);
        w.setTexts(texts());
        QString err;
        ASSERT_TRUE(w.open(path, &err)) << err.toStdString();
        tPendingEvent ev = event(c.mode, QString::fromStdString(c.id), c.adr, 1);
        EXPECT_EQ(w.writeAccessEvent(ev), EventWriter::Result::Written);
        EXPECT_EQ(ev.sUser.toStdString(), c.user);
        EXPECT_EQ(ev.sVon.toStdString(), c.von);
        EXPECT_TRUE(w.close());
        const auto rows = readRows(path);
        ASSERT_FALSE(rows.empty());
        const Row expect{c.iface, c.mode, c.id, c.user, c.adr, c.von, "2024-03-01 10:00:00", 1};
        EXPECT_EQ(rows.back(), expect);
    }
}

TEST(Writer, AssignmentsChangeOnlyAfterRequery)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    EventWriter w(1);
    w.setTexts(texts());
    ASSERT_TRUE(w.open(path));
    addAssignment(path, 1, 1, QStringLiteral("12"), QStringLiteral("Neu"));
    tPendingEvent a = event(1, QStringLiteral("12"), 1, 1);
    w.writeAccessEvent(a);
    EXPECT_EQ(a.sUser.toStdString(), "Unbekannt");
    ASSERT_TRUE(w.requeryAssignments());
    tPendingEvent b = event(1, QStringLiteral("12"), 1, 1);
    w.writeAccessEvent(b);
    EXPECT_EQ(b.sUser.toStdString(), "Neu");
}

TEST(Writer, StartAndStopRowsAndWaitingIdentifications)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    QDateTime wall = kT0;
    LoggingInterface li(2, clock, [&] { return wall; });
    li.setTexts(texts());
    ASSERT_TRUE(li.open(path));
    li.startLogging();
    li.feedTelegram(makeTelegram({64, 36, 21, 0x12, 0x34, 0xAB, 0x00, 0xFF}, TELE_STATUS_ACK, kT0.addSecs(1)));
    li.feedTelegram(makeTelegram({64, 36, 197, 0, 0, 0, 0x05, 0x80}, TELE_STATUS_ACK, kT0.addSecs(2)));
    li.feedTelegram(makeTelegram({64, 36, 194, 0, 0, 0, 0x07, 0x00}, TELE_STATUS_ACK, kT0.addSecs(3)));
    li.feedTelegram(makeTelegram({64, 36, 6, 0x12, 0xFF, 0xFF, 0xFF}, TELE_STATUS_ACK, kT0.addSecs(4)));
    wall = kT0.addSecs(10);
    EXPECT_TRUE(li.stopLogging());
    EXPECT_FALSE(li.isOpen());
    // Telegrams after the stop are ignored.
    EXPECT_EQ(li.feedTelegram(makeTelegram({64, 36, 6, 0x12, 0xFF, 0xFF, 0xFF}, TELE_STATUS_ACK, kT0)).kind,
              DecodedTelegram::Kind::Ignored);

    const std::vector<Row> expect{
        {2, 0, "Start", std::nullopt, std::nullopt, std::nullopt, "2024-03-01 10:00:00", std::nullopt},
        {2, 2, kCard, "Unbekannt", 21, "KRV 5 Tür 5", "2024-03-01 10:00:01", 8},
        {2, 1, "12", "Unbekannt", 6, "PAD 6 Tür 6", "2024-03-01 10:00:04", 8},
        {2, 4, "7", "Unbekannt", 194, "TWZ 2 Tür 2", "2024-03-01 10:00:03", 8},
        {2, 4, "32773", "Unbekannt", 197, "TWZ 5 Tür 5", "2024-03-01 10:00:02", 8},
        {2, 0, "Stopp", std::nullopt, std::nullopt, std::nullopt, "2024-03-01 10:00:10", std::nullopt},
    };
    EXPECT_EQ(readRows(path), expect);
}

TEST(Writer, TimerTicksOnAFakeClock)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    LoggingInterface li(1, clock, [] { return kT0; });
    li.setTexts(texts());
    ASSERT_TRUE(li.open(path));
    li.startLogging();
    li.feedTelegram(makeTelegram({64, 36, 3, 0x47, 0x11, 0xFF, 0xFF}, TELE_STATUS_ACK, kT0));
    li.feedTelegram(makeTelegram({64, 36, 17, 1, 2, 3, 4, 5}, TELE_STATUS_ACK, kT0));
    const std::int64_t t0 = clock.now;

    struct Tick {
        std::int64_t after;
        std::size_t rows; // rows in StdEval after the tick (start row included)
    };
    for (const Tick &t : std::vector<Tick>{{1000, 1}, {2000, 1}, {2999, 1}, {3000, 2}, {4000, 2}, {60000, 2}}) {
        clock.now = t0 + t.after;
        li.timerTick();
        EXPECT_EQ(readRows(path).size(), t.rows) << "after " << t.after << " ms";
    }
    const auto rows = readRows(path);
    const Row expect{1, 1, "4711", "Unbekannt", 3, "PAD 3 Tür 3", "2024-03-01 10:00:00", 2};
    EXPECT_EQ(rows[1], expect);
    EXPECT_TRUE(li.pending().at(9).bPending); // cards never time out

    // An interface that does not log ignores the timer.
    LoggingInterface idle(3, clock);
    idle.timerTick();
    EXPECT_EQ(idle.pending().waitingCount(), 0);
}

TEST(Writer, AFailedInsertIsRetriedAndWrittenInOrder)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    EventWriter w(1, &clock);
    w.setTexts(texts());
    w.setBusyTimeoutMs(50);
    w.setCommitDelayMs(0);
    std::vector<WriterNotice> notices;
    w.setNoticeHandler([&](const WriterNotice &n) { notices.push_back(n); });
    ASSERT_TRUE(w.open(path));

    tPendingEvent e1 = event(1, QStringLiteral("1"), 1, 1, kT0.addSecs(1));
    ASSERT_EQ(w.writeAccessEvent(e1), EventWriter::Result::Written);
    {
        Locker lock(path);
        for (int k = 2; k <= 4; ++k) {
            clock.now += 600; // the third row retries (1200 ms after the failure) and fails again
            tPendingEvent e = event(1, QString::number(k), k, 1, kT0.addSecs(k));
            EXPECT_EQ(w.writeAccessEvent(e), EventWriter::Result::Queued);
        }
        EXPECT_EQ(w.queuedRows(), 3);
        EXPECT_TRUE(QFileInfo::exists(EventWriter::spoolPathFor(w.databasePath(), 1)));
        EXPECT_FALSE(w.retryQueued());
        lock.release();
    }
    ASSERT_EQ(notices.size(), 1u); // one notice, not one per row
    EXPECT_EQ(notices[0].kind, WriterNotice::Kind::RowsWaiting);

    tPendingEvent e5 = event(1, QStringLiteral("5"), 5, 1, kT0.addSecs(5));
    clock.now += 500; // less than the retry interval after the last failure: only queued
    EXPECT_EQ(w.writeAccessEvent(e5), EventWriter::Result::Queued);
    clock.now += 500;
    tPendingEvent e6 = event(1, QStringLiteral("6"), 6, 1, kT0.addSecs(6));
    EXPECT_EQ(w.writeAccessEvent(e6), EventWriter::Result::Written);
    EXPECT_EQ(w.queuedRows(), 0);
    EXPECT_FALSE(QFileInfo::exists(EventWriter::spoolPathFor(w.databasePath(), 1)));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].kind, WriterNotice::Kind::RowsWritten);
    EXPECT_EQ(notices[1].rows, 5); // the four waiting rows and the new one

    const auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 6u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(rows[std::size_t(k)].id, std::to_string(k + 1));
}

TEST(Writer, WaitingRowsAreRetriedOnTheTimerTick)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    LoggingInterface li(1, clock, [] { return kT0; });
    li.setTexts(texts());
    li.writer().setBusyTimeoutMs(50);
    ASSERT_TRUE(li.open(path));
    li.startLogging();
    Locker lock(path);
    // Not acknowledged: written at once, but the database is locked.
    li.feedTelegram(makeTelegram({64, 36, 3, 0x47, 0x11, 0xFF, 0xFF}, TELE_STATUS_TIMEOUT, kT0));
    EXPECT_EQ(li.writer().queuedRows(), 1);
    li.timerTick();
    EXPECT_EQ(li.writer().queuedRows(), 1);
    lock.release();
    li.timerTick();
    EXPECT_EQ(li.writer().queuedRows(), 0);
    const auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].status, 4);
}

TEST(Writer, RowsThatFailedWhileLockedAreWrittenAfterRestart)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    QDateTime wall = kT0;
    std::vector<WriterNotice> notices;
    {
        LoggingInterface li(1, clock, [&] { return wall; });
        li.setTexts(texts());
        li.writer().setBusyTimeoutMs(30);
        li.setNoticeHandler([&](const WriterNotice &n) { notices.push_back(n); });
        ASSERT_TRUE(li.open(path));
        li.startLogging();
        Locker lock(path);
        for (int k = 1; k <= 5; ++k)
            li.feedTelegram(makeTelegram({64, 36, std::uint8_t(k), std::uint8_t(0x10 + k), 0xFF, 0xFF, 0xFF},
                                         TELE_STATUS_NAK, kT0.addSecs(k)));
        li.feedTelegram(makeTelegram({64, 36, 17, 1, 2, 3, 4, 5}, TELE_STATUS_ACK, kT0.addSecs(6)));
        wall = kT0.addSecs(7);
        EXPECT_FALSE(li.stopLogging()); // rows left in the spool file
        lock.release();
    }
    const QString spool = EventWriter::spoolPathFor(path, 1);
    EXPECT_TRUE(QFileInfo::exists(spool));
    EXPECT_EQ(EventWriter::readSpoolFile(spool).size(), 7u); // 5 codes, the card, the stop row
    ASSERT_EQ(readRows(path).size(), 1u);                    // only the start row got through
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices.front().kind, WriterNotice::Kind::RowsWaiting);
    EXPECT_EQ(notices.back().kind, WriterNotice::Kind::RowsSpooled);
    EXPECT_EQ(notices.back().rows, 7);

    // Logging starts again on that database (here on another interface).
    LoggingInterface again(2, clock, [] { return kT0.addSecs(100); });
    again.setTexts(texts());
    ASSERT_TRUE(again.open(path));
    again.startLogging();
    EXPECT_FALSE(QFileInfo::exists(spool));
    EXPECT_TRUE(again.stopLogging());

    const auto rows = readRows(path);
    std::vector<std::string> ids;
    for (const auto &r : rows)
        ids.push_back(std::to_string(r.interfaceNr) + ":" + r.id);
    const std::vector<std::string> expect{"1:Start", "1:11", "1:12", "1:13", "1:14", "1:15",
                                          "1:00010002000300040005", "1:Stopp", "2:Start", "2:Stopp"};
    EXPECT_EQ(ids, expect);
    EXPECT_EQ(rows[1].status, 4);
    EXPECT_EQ(rows[6].status, 8);
    EXPECT_EQ(rows[6].mode, 2);
    EXPECT_EQ(rows[7].dateTime, "2024-03-01 10:00:07");
}

TEST(Writer, ASpoolFileOfAnOpenWriterIsLeftAlone)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    EventWriter first(1);
    first.setTexts(texts());
    first.setBusyTimeoutMs(30);
    ASSERT_TRUE(first.open(path));
    {
        Locker lock(path);
        tPendingEvent e = event(1, QStringLiteral("1"), 1, 4);
        EXPECT_EQ(first.writeAccessEvent(e), EventWriter::Result::Queued);
        lock.release();
    }
    EventWriter second(2);
    second.setTexts(texts());
    ASSERT_TRUE(second.open(path));
    EXPECT_EQ(second.queuedRows(), 0);
    EXPECT_TRUE(QFileInfo::exists(EventWriter::spoolPathFor(path, 1)));
    EXPECT_TRUE(first.close());
    EXPECT_FALSE(QFileInfo::exists(EventWriter::spoolPathFor(path, 1)));
    EXPECT_EQ(readRows(path).size(), 1u);
}

TEST(Writer, OpenFailsForAMissingDatabase)
{
    TempDataDir data;
    EventWriter w(1);
    QString err;
    EXPECT_FALSE(w.open(data.dir + QStringLiteral("/missing.MDB"), &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(w.isOpen());
    EXPECT_FALSE(QFileInfo::exists(data.dir + QStringLiteral("/missing.MDB")));
}

TEST(Writer, PendingCodeTimerInterval)
{
    PendingCodeTimer t;
    EXPECT_FALSE(t.isActive());
    t.setIntervalMs(100000); // beyond 16 bits
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.intervalMs(), 100000);
    t.setIntervalMs(0);
    EXPECT_FALSE(t.isActive());
}

TEST(Writer, RowsOfABurstAreCommittedTogether)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    EventWriter w(1, &clock);
    w.setTexts(texts());
    w.setCommitDelayMs(10);
    ASSERT_TRUE(w.open(path));

    struct Step {
        std::int64_t advanceMs;
        EventWriter::Result result;
        std::size_t rowsInDb;
    };
    const std::vector<Step> steps{
        {0, EventWriter::Result::Written, 1},  // quiet before: committed at once
        {3, EventWriter::Result::Buffered, 1}, // 3 ms after the last commit
        {6, EventWriter::Result::Buffered, 1}, // 9 ms
        {1, EventWriter::Result::Written, 4},  // 10 ms: the group is committed with it
        {100, EventWriter::Result::Written, 5},
        {0, EventWriter::Result::Buffered, 5},
    };
    int k = 0;
    for (const Step &s : steps) {
        clock.now += s.advanceMs;
        tPendingEvent e = event(1, QString::number(++k), 1, 1);
        EXPECT_EQ(w.writeAccessEvent(e), s.result) << "row " << k;
        EXPECT_EQ(readRows(path).size(), s.rowsInDb) << "row " << k;
    }
    EXPECT_EQ(w.queuedRows(), 1);
    EXPECT_FALSE(w.isFailing());
    // The writer's timer commits the rest without another row.
    QTRY_COMPARE_WITH_TIMEOUT(int(readRows(path).size()), 6, 10000);
    EXPECT_EQ(w.queuedRows(), 0);
    const auto rows = readRows(path);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(rows[std::size_t(n)].id, std::to_string(n + 1));
}

TEST(Writer, InterfacesOfOneProjectCommitTogetherInOrder)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    EventWriter w1(1, &clock), w3(3, &clock);
    for (EventWriter *w : {&w1, &w3}) {
        w->setTexts(texts());
        ASSERT_TRUE(w->open(path));
    }
    struct Step {
        EventWriter *w;
        std::int64_t advanceMs;
        const char *id;
        EventWriter::Result result;
    };
    const std::vector<Step> steps{
        {&w1, 0, "a", EventWriter::Result::Written},
        {&w3, 2, "b", EventWriter::Result::Buffered},
        {&w1, 2, "c", EventWriter::Result::Buffered},
        {&w3, 2, "d", EventWriter::Result::Buffered},
        {&w1, 10, "e", EventWriter::Result::Written},
    };
    for (const Step &s : steps) {
        clock.now += s.advanceMs;
        tPendingEvent e = event(1, QString::fromLatin1(s.id), 1, 1);
        EXPECT_EQ(s.w->writeAccessEvent(e), s.result) << s.id;
    }
    EXPECT_EQ(w1.queuedRows() + w3.queuedRows(), 0);
    std::vector<std::string> got;
    for (const auto &r : readRows(path))
        got.push_back(std::to_string(r.interfaceNr) + r.id);
    EXPECT_EQ(got, (std::vector<std::string>{"1a", "3b", "1c", "3d", "1e"}));
    // Closing one interface leaves the other writing.
    EXPECT_TRUE(w1.close());
    tPendingEvent f = event(1, QStringLiteral("f"), 1, 1);
    clock.now += 100;
    EXPECT_EQ(w3.writeAccessEvent(f), EventWriter::Result::Written);
    EXPECT_EQ(readRows(path).size(), 6u);
}

TEST(Writer, ASpoolFileCutShortByACrashGivesBackItsWholeRows)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    const QString spool = EventWriter::spoolPathFor(path, 4);
    {
        QFile f(spool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"i\":4,\"m\":1,\"c\":\"12\",\"u\":\"O'Hara\",\"t\":3,\"v\":\"PAD 3 T\\u00fcr 3\",\"d\":\"2024-03-01 10:00:00\",\"s\":4}\n"
                "{\"i\":4,\"m\":0,\"c\":\"Stopp\",\"u\":null,\"t\":null,\"v\":null,\"d\":\"2024-03-01 10:00:05\",\"s\":null}\n"
                "{\"i\":4,\"m\":1,\"c\":\"13\",\"u\":\"X");
    }
    int bad = 0;
    EXPECT_EQ(EventWriter::readSpoolFile(spool, &bad).size(), 2u);
    EXPECT_EQ(bad, 1);

    std::vector<WriterNotice> notices;
    EventWriter w(4);
    w.setTexts(texts());
    w.setNoticeHandler([&](const WriterNotice &n) { notices.push_back(n); });
    ASSERT_TRUE(w.open(path));
    EXPECT_EQ(w.queuedRows(), 0);
    EXPECT_FALSE(QFileInfo::exists(spool));
    ASSERT_GE(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, WriterNotice::Kind::RowsRecovered);
    EXPECT_EQ(notices[0].rows, 2);
    const std::vector<Row> expect{
        {4, 1, "12", "O'Hara", 3, "PAD 3 Tür 3", "2024-03-01 10:00:00", 4},
        {4, 0, "Stopp", std::nullopt, std::nullopt, std::nullopt, "2024-03-01 10:00:05", std::nullopt},
    };
    EXPECT_EQ(readRows(path), expect);
}
