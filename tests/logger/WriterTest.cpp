// The event writer, the pending-code timer and the spool of rows that could
// not be written.
#include "LoggerTestSupport.h"

#include "logger/EventWriter.h"
#include "logger/LoggingInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Every event's default time. The expected rows show it stored as the text "2024-03-01 10:00:00".
const QDateTime kT0(QDate(2024, 3, 1), QTime(10, 0, 0));

// The four texts for setTexts, in the order the expected rows use them: the user of an unassigned
// code, the word before a door number that has no description ("Tür 3"), and the CodeCardID of the
// start row and of the stop row.
WriterTexts texts()
{
    return {QStringLiteral("Unbekannt"), QStringLiteral("Tür"), QStringLiteral("Start"), QStringLiteral("Stopp")};
}

// One StdEval row as read back. The optional fields hold NULL columns, as in the start and stop
// rows. The defaulted comparison lets EXPECT_EQ check a whole row at once.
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

// Lets GoogleTest print a Row in a failure message. NULL fields are printed as NULL so they stand
// apart from empty strings.
void PrintTo(const Row &r, std::ostream *os)
{
    *os << "{if " << r.interfaceNr << ", mode " << r.mode << ", \"" << r.id << "\", user "
        << (r.user ? "\"" + *r.user + "\"" : std::string("NULL")) << ", adr "
        << (r.transAdr ? std::to_string(*r.transAdr) : std::string("NULL")) << ", von "
        << (r.von ? "\"" + *r.von + "\"" : std::string("NULL")) << ", " << r.dateTime << ", status "
        << (r.status ? std::to_string(*r.status) : std::string("NULL")) << "}";
}

// Reads every row through a connection of its own, ordered by Nr, so the result follows the order
// in which rows were inserted. The tests flush or close the writer before calling it.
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
        // A NULL column stays nullopt. That keeps it apart from an empty string, such as the user
        // "" of an assignment without a description.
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

// Adds one assignment row. desc may be a null QVariant, which stores NULL as the description;
// DatenHerkunft is always 0 here.
void addAssignment(const QString &path, int ident, int iface, const QString &key, const QVariant &desc)
{
    kape::db::Database db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                       "Beschreibung, DatenHerkunft) VALUES (?, ?, ?, ?, 0)"),
                        {ident, iface, key, desc}))
        << db.lastError().toStdString();
}

// Builds one event for the writer. adr and status are cast to 8 and 16 bits, so the tests keep
// them within those ranges.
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
    // Rolls back the open transaction and closes the connection. Nothing calls this on
    // destruction, so each test calls it once, before the Locker goes out of scope, to let the
    // writer in.
    void release() { EXPECT_TRUE(db.rollback()); db.close(); }
};

// A card ID used both as an assignment key and as the CodeCardID that the card telegram in
// StartAndStopRowsAndWaitingIdentifications turns into.
const std::string kCard = "01020304101100001515";

// Notices the writer thread has posted so far.
void deliverNotices()
{
    // The handler calls arrive as queued meta-calls on this thread. Until this runs, a notices
    // vector stays unchanged, so tests call it before looking at notices.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// A writer with texts, notices collected, opened on path.
struct OpenWriter {
    std::vector<WriterNotice> notices; // outlives the writer, whose close may still tell something
    EventWriter w;
    // The handler is set before open, so anything reported from the open on is collected. A failed
    // open is an EXPECT, not an ASSERT, so the test goes on after it.
    OpenWriter(int nr, const QString &path, int busyMs = 1000, qint64 reserve = EventWriter::kDefaultSpoolReserveBytes)
        : w(nr)
    {
        w.setTexts(texts());
        w.setBusyTimeoutMs(busyMs);
        w.setSpoolReserveBytes(reserve);
        w.setNoticeHandler([this](const WriterNotice &n) { notices.push_back(n); });
        QString err;
        EXPECT_TRUE(w.open(path, &err)) << err.toStdString();
    }
};

} // namespace

TEST(Writer, UserAndVonFromTheAssignments)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    // Assignments key on Identification, interface and key. The cases pair Identification 1, 2 and
    // 4 with access modes 1, 2 and 4, and use Identification 3 for door descriptions keyed by door
    // number.
    addAssignment(path, 1, 1, QStringLiteral("4711"), QStringLiteral("Meier"));
    addAssignment(path, 4, 1, QStringLiteral("4711"), QStringLiteral("Finger Meier"));
    addAssignment(path, 1, 2, QStringLiteral("4711"), QStringLiteral("Schulz"));
    addAssignment(path, 2, 1, QString::fromStdString(kCard), QStringLiteral("O'Brien"));
    // A NULL description gives the user an empty string, not the text for unknown codes (case
    // "555").
    addAssignment(path, 2, 1, QStringLiteral("555"), QVariant(QMetaType::fromType<QString>())); // no description
    addAssignment(path, 3, 1, QStringLiteral("3"), QStringLiteral("D'Artagnan's door"));
    // Door 5 with a NULL description gives the von text "TWZ 5 ", with the trailing space and
    // nothing after it.
    addAssignment(path, 3, 1, QStringLiteral("5"), QVariant(QMetaType::fromType<QString>()));
    addAssignment(path, 3, 2, QStringLiteral("8"), QStringLiteral("Lager"));

    struct Case {
        int iface, mode;
        std::string id;
        int adr;
        std::string user, von;
    };
    // Each von is the mode's prefix (PAD for 1, KRV for 2, TWZ for 4), then the door, then that
    // interface's description or "Tür" and the door. The cases map addresses to doors: 3 and 1
    // stay as they are, 195 and 19 give door 3, 24 gives door 8, 197 gives door 5. A code with no
    // assignment for that interface and mode gets "Unbekannt", as the third-interface and mode-2
    // "4711" cases show.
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
    // Each case opens a fresh writer on the same database and closes it, which commits its one
    // row. The case's row is therefore the last one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user + " / " + c.von);
        EventWriter w(c.iface);
        w.setTexts(texts());
        QString err;
        ASSERT_TRUE(w.open(path, &err)) << err.toStdString();
        EXPECT_TRUE(w.writeAccessEvent(event(c.mode, QString::fromStdString(c.id), c.adr, 1)));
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
    // The assignment is added after open. The first event is written before requeryAssignments and
    // flushed only after it, yet still gets the unknown-user text. So the lookup happens when the
    // event is written, not at commit.
    addAssignment(path, 1, 1, QStringLiteral("12"), QStringLiteral("Neu"));
    w.writeAccessEvent(event(1, QStringLiteral("12"), 1, 1));
    ASSERT_TRUE(w.requeryAssignments());
    w.writeAccessEvent(event(1, QStringLiteral("12"), 1, 1));
    ASSERT_TRUE(w.flush());
    const auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].user, "Unbekannt");
    EXPECT_EQ(rows[1].user, "Neu");
}

TEST(Writer, StartAndStopRowsAndWaitingIdentifications)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    QDateTime wall = kT0;
    // The wall-clock function gives the times of the start and stop rows. Moving wall ten seconds
    // on before the stop gives the stop row 10:00:10.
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
    // True here because no rows are left in a spool file. With rows left behind, as in
    // RowsThatFailedWhileLockedAreWrittenAfterRestart, it returns false.
    EXPECT_TRUE(EventWriter::waitForClosing());
    // Telegrams after the stop are ignored.
    EXPECT_EQ(li.feedTelegram(makeTelegram({64, 36, 6, 0x12, 0xFF, 0xFF, 0xFF}, TELE_STATUS_ACK, kT0)).kind,
              DecodedTelegram::Kind::Ignored);

    // Rows stand in the order they reached the database (by Nr), not by their own times: the code
    // from second 4 comes before those from seconds 3 and 2. Start and stop rows carry only the
    // interface, mode 0, their text and the time.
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

// The program ends right after waitForClosing(): by then every writer thread
// whose last interface has left must have closed its database, or it would
// still be at work while the program's statics are torn down.
TEST(Writer, WaitForClosingReturnsAfterTheDatabaseIsClosed)
{
    // Twenty rounds, because a close still running after waitForClosing would show only now and
    // then.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TempDataDir data;
        const QString path = data.makeEventDb();
        FakeClock clock;
        LoggingInterface li(1, clock, [&] { return kT0; });
        li.setTexts(texts());
        ASSERT_TRUE(li.open(path));
        li.startLogging();
        li.feedTelegram(makeTelegram({64, 36, 6, 0x12, 0xFF, 0xFF, 0xFF}, TELE_STATUS_ACK, kT0.addSecs(1)));
        EXPECT_TRUE(li.stopLogging());
        EXPECT_TRUE(EventWriter::waitForClosing());
        // The last connection's close removes the write-ahead log.
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    }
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
    // Ticks at set offsets from the telegrams. The code waits through 2999 ms and is written at
    // the 3000 ms tick, so the count goes from 1 (the start row) to 2 exactly there. It then stays
    // at 2, since the card never times out.
    for (const Tick &t : std::vector<Tick>{{1000, 1}, {2000, 1}, {2999, 1}, {3000, 2}, {4000, 2}, {60000, 2}}) {
        clock.now = t0 + t.after;
        li.timerTick();
        // The flush after each tick makes the count read committed rows only.
        ASSERT_TRUE(li.writer().flush());
        EXPECT_EQ(readRows(path).size(), t.rows) << "after " << t.after << " ms";
    }
    const auto rows = readRows(path);
    // The timed-out code is written with status 2 and its telegram's time, not the tick's.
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
    // A 50 ms busy timeout makes each try on the locked database fail quickly.
    OpenWriter ow(1, path, 50);
    EventWriter &w = ow.w;
    const QString spool = EventWriter::spoolPathFor(w.databasePath(), 1);

    ASSERT_TRUE(w.writeAccessEvent(event(1, QStringLiteral("1"), 1, 1, kT0.addSecs(1))));
    ASSERT_TRUE(w.flush());
    {
        Locker lock(path);
        for (int k = 2; k <= 4; ++k)
            EXPECT_TRUE(w.writeAccessEvent(event(1, QString::number(k), k, 1, kT0.addSecs(k))));
        // With the lock held the flush fails. The three rows are then queued in memory and already
        // in the spool file.
        EXPECT_FALSE(w.flush());
        EXPECT_TRUE(w.isFailing());
        EXPECT_EQ(w.queuedRows(), 3);
        EXPECT_EQ(EventWriter::readSpoolFile(spool).size(), 3u);
        EXPECT_TRUE(w.writeAccessEvent(event(1, QStringLiteral("5"), 5, 1, kT0.addSecs(5))));
        EXPECT_FALSE(w.flush());
        EXPECT_EQ(EventWriter::readSpoolFile(spool).size(), 4u); // kept as soon as it arrives
        lock.release();
    }
    deliverNotices();
    ASSERT_EQ(ow.notices.size(), 1u); // one notice, not one per row
    EXPECT_EQ(ow.notices[0].kind, WriterNotice::Kind::RowsWaiting);
    // The notice carries the database's own error text, here the lock.
    EXPECT_NE(ow.notices[0].error.indexOf(QStringLiteral("locked")), -1) << ow.notices[0].error.toStdString();

    EXPECT_TRUE(w.writeAccessEvent(event(1, QStringLiteral("6"), 6, 1, kT0.addSecs(6))));
    // Once the lock is gone, one flush writes the four waiting rows and the new one, in order. The
    // spool file is emptied but remains until close removes it, as checked after close.
    EXPECT_TRUE(w.flush());
    EXPECT_EQ(w.queuedRows(), 0);
    EXPECT_FALSE(w.isFailing());
    EXPECT_TRUE(EventWriter::readSpoolFile(spool).empty());
    deliverNotices();
    ASSERT_EQ(ow.notices.size(), 2u);
    EXPECT_EQ(ow.notices[1].kind, WriterNotice::Kind::RowsWritten);
    EXPECT_GE(ow.notices[1].rows, 4); // the four waiting rows (and the new one, unless the thread was first)

    const auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 6u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(rows[std::size_t(k)].id, std::to_string(k + 1));
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(QFileInfo::exists(spool));
}

TEST(Writer, WaitingRowsAreRetriedByTheWriterThread)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    LoggingInterface li(1, clock, [] { return kT0; });
    li.setTexts(texts());
    li.writer().setBusyTimeoutMs(50);
    ASSERT_TRUE(li.open(path));
    li.startLogging();
    ASSERT_TRUE(li.writer().flush());
    Locker lock(path);
    // Not acknowledged: written at once, but the database is locked.
    li.feedTelegram(makeTelegram({64, 36, 3, 0x47, 0x11, 0xFF, 0xFF}, TELE_STATUS_TIMEOUT, kT0));
    // The flush fails, and the row not acknowledged waits in the queue.
    EXPECT_FALSE(li.writer().flush());
    EXPECT_EQ(li.writer().queuedRows(), 1);
    lock.release();
    // No further row, no call: the writer thread tries again on its own.
    QTRY_COMPARE_WITH_TIMEOUT(int(readRows(path).size()), 2, 20000);
    EXPECT_EQ(li.writer().queuedRows(), 0);
    // A telegram that timed out is stored with status 4.
    EXPECT_EQ(readRows(path)[1].status, 4);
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
        // A 30 ms busy timeout makes each try fail quickly while the lock is held.
        li.writer().setBusyTimeoutMs(30);
        li.setNoticeHandler([&](const WriterNotice &n) { notices.push_back(n); });
        ASSERT_TRUE(li.open(path));
        li.startLogging();
        ASSERT_TRUE(li.writer().flush());
        Locker lock(path);
        // Five codes not acknowledged and one acknowledged card, all while locked. With the stop
        // row they make the seven rows the spool file keeps.
        for (int k = 1; k <= 5; ++k)
            li.feedTelegram(makeTelegram({64, 36, std::uint8_t(k), std::uint8_t(0x10 + k), 0xFF, 0xFF, 0xFF},
                                         TELE_STATUS_NAK, kT0.addSecs(k)));
        li.feedTelegram(makeTelegram({64, 36, 17, 1, 2, 3, 4, 5}, TELE_STATUS_ACK, kT0.addSecs(6)));
        wall = kT0.addSecs(7);
        EXPECT_TRUE(li.stopLogging());
        // False because rows remain in the spool file rather than in the database.
        EXPECT_FALSE(EventWriter::waitForClosing()); // rows left in the spool file
        ASSERT_FALSE(notices.empty());
        const QString err = notices.front().error;
        EXPECT_NE(err.indexOf(QStringLiteral("locked")), -1) << err.toStdString();
        lock.release();
    }
    const QString spool = EventWriter::spoolPathFor(path, 1);
    EXPECT_TRUE(QFileInfo::exists(spool));
    EXPECT_EQ(EventWriter::readSpoolFile(spool).size(), 7u); // 5 codes, the card, the stop row
    ASSERT_EQ(readRows(path).size(), 1u);                    // only the start row got through
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices.front().kind, WriterNotice::Kind::RowsWaiting);
    // The last notice tells the user that all seven rows are kept in the spool file.
    EXPECT_EQ(notices.back().kind, WriterNotice::Kind::RowsSpooled);
    EXPECT_EQ(notices.back().rows, 7);

    // Logging starts again on that database (here on another interface).
    LoggingInterface again(2, clock, [] { return kT0.addSecs(100); });
    again.setTexts(texts());
    ASSERT_TRUE(again.open(path));
    again.startLogging();
    EXPECT_TRUE(again.stopLogging());
    EXPECT_TRUE(EventWriter::waitForClosing());
    EXPECT_FALSE(QFileInfo::exists(spool));

    const auto rows = readRows(path);
    // Each entry is joined as "interface:code" to show which interface wrote each row.
    std::vector<std::string> ids;
    for (const auto &r : rows)
        ids.push_back(std::to_string(r.interfaceNr) + ":" + r.id);
    const std::vector<std::string> expect{"1:Start", "1:11", "1:12", "1:13", "1:14", "1:15",
                                          "1:00010002000300040005", "1:Stopp", "2:Start", "2:Stopp"};
    EXPECT_EQ(ids, expect);
    // The codes not acknowledged carry status 4; the acknowledged card has status 8 and mode 2.
    // The stop row keeps the wall time at the stop, 10:00:07, though it was written much later.
    EXPECT_EQ(rows[1].status, 4);
    EXPECT_EQ(rows[6].status, 8);
    EXPECT_EQ(rows[6].mode, 2);
    EXPECT_EQ(rows[7].dateTime, "2024-03-01 10:00:07");
}

// The stop queues the stop row and the close and returns: its outcome is
// told afterwards, never waited for while the database is locked.
TEST(Writer, StoppingOnALockedDatabaseDoesNotWait)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    FakeClock clock;
    QDateTime wall = kT0;
    std::vector<WriterNotice> notices;
    LoggingInterface li(1, clock, [&] { return wall; });
    li.setTexts(texts());
    li.writer().setBusyTimeoutMs(30);
    li.setNoticeHandler([&](const WriterNotice &n) { notices.push_back(n); });
    ASSERT_TRUE(li.open(path));
    li.startLogging();
    ASSERT_TRUE(li.writer().flush());

    Locker lock(path);
    li.feedTelegram(makeTelegram({64, 36, 3, 0x47, 0x11, 0xFF, 0xFF}, TELE_STATUS_TIMEOUT, kT0.addSecs(1)));
    EXPECT_FALSE(li.writer().flush());
    deliverNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, WriterNotice::Kind::RowsWaiting);

    wall = kT0.addSecs(2);
    // stopLogging returns at once with the lock still held, and only the one earlier notice exists
    // so far.
    EXPECT_TRUE(li.stopLogging());
    EXPECT_FALSE(li.isOpen());
    // The stop has returned with the lock still held, and nothing of the
    // close has reached the user yet.
    EXPECT_EQ(notices.size(), 1u);
    lock.release();

    // Now the close's outcome arrives: the rows (the stop row among them)
    // are written, or kept in the spool file, and the user is told which.
    const bool written = EventWriter::waitForClosing();
    ASSERT_EQ(notices.size(), 2u);
    const QString spool = EventWriter::spoolPathFor(path, 1);
    if (written) {
        EXPECT_EQ(notices[1].kind, WriterNotice::Kind::RowsWritten);
    } else {
        EXPECT_EQ(notices[1].kind, WriterNotice::Kind::RowsSpooled);
        EXPECT_EQ(notices[1].rows, 2);
        const auto kept = EventWriter::readSpoolFile(spool);
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[1].codeCardId, QStringLiteral("Stopp"));
    }

    // The same interface starts again on that database: the rows come first.
    wall = kT0.addSecs(3);
    // Reopening the same interface writes any kept rows before its new start row, so the stored
    // order is the same either way.
    ASSERT_TRUE(li.open(path));
    li.startLogging();
    EXPECT_TRUE(li.stopLogging());
    EXPECT_TRUE(EventWriter::waitForClosing());
    EXPECT_FALSE(QFileInfo::exists(spool));
    std::vector<std::string> ids;
    for (const auto &r : readRows(path))
        ids.push_back(r.id);
    const std::vector<std::string> expect{"Start", "4711", "Stopp", "Start", "Stopp"};
    EXPECT_EQ(ids, expect);
}

TEST(Writer, ASpoolFileOfAnOpenWriterIsLeftAlone)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    OpenWriter first(1, path, 30);
    {
        Locker lock(path);
        first.w.writeAccessEvent(event(1, QStringLiteral("1"), 1, 4));
        EXPECT_FALSE(first.w.flush());
        lock.release();
    }
    // The writer on interface 2 leaves interface 1's spool file alone while that writer is still
    // open. Nothing is queued for it, and the file still holds its row.
    OpenWriter second(2, path);
    EXPECT_EQ(second.w.queuedRows(), 0);
    EXPECT_EQ(EventWriter::readSpoolFile(EventWriter::spoolPathFor(path, 1)).size(), 1u);
    // The first writer's own close writes the row and removes its file. The single stored row is
    // that one, since plain writers add no start rows.
    EXPECT_TRUE(first.w.close());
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
    // A failed open must not create the database file.
    EXPECT_FALSE(QFileInfo::exists(data.dir + QStringLiteral("/missing.MDB")));
}

TEST(Writer, PendingCodeTimerInterval)
{
    PendingCodeTimer t;
    EXPECT_FALSE(t.isActive());
    // An interval above 65535 ms is kept exactly as given; setting zero stops the timer.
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
    std::atomic<int> commits{0};
    // The observer is set on the class, not on one writer. It is cleared after the block so later
    // tests are not affected.
    EventWriter::setCommitObserver([&](int, std::uint64_t) { ++commits; });
    {
        EventWriter w(1);
        w.setTexts(texts());
        // Rows are gathered for 200 ms before each commit, so the burst of 300 goes in a few
        // commits.
        w.setCommitDelayMs(200);
        ASSERT_TRUE(w.open(path));
        for (int k = 1; k <= 300; ++k)
            w.writeAccessEvent(event(1, QString::number(k), 1, 1));
        // The writer's own timer commits the rest, without another row or call.
        QTRY_COMPARE_WITH_TIMEOUT(int(readRows(path).size()), 300, 20000);
        EXPECT_EQ(w.queuedRows(), 0);
        EXPECT_FALSE(w.isFailing());
    }
    EventWriter::setCommitObserver({});
    // One commit per 200 ms at most: the first row alone, then the rest.
    EXPECT_LE(commits.load(), 10);
    // Every row is stored in the order written, though spread over several commits.
    const auto rows = readRows(path);
    for (int n = 0; n < 300; ++n)
        EXPECT_EQ(rows[std::size_t(n)].id, std::to_string(n + 1));
}

TEST(Writer, InterfacesOfOneProjectCommitTogetherInOrder)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    EventWriter w1(1), w3(3);
    for (EventWriter *w : {&w1, &w3}) {
        w->setTexts(texts());
        ASSERT_TRUE(w->open(path));
    }
    const std::vector<std::pair<EventWriter *, const char *>> steps{
        {&w1, "a"}, {&w3, "b"}, {&w1, "c"}, {&w3, "d"}, {&w1, "e"}};
    for (const auto &[w, id] : steps)
        EXPECT_TRUE(w->writeAccessEvent(event(1, QString::fromLatin1(id), 1, 1))) << id;
    // A flush of w3 alone also commits w1's rows, because the writers of one database commit
    // together. Rows keep the order of the calls across both interfaces.
    ASSERT_TRUE(w3.flush());
    EXPECT_EQ(w1.queuedRows() + w3.queuedRows(), 0);
    std::vector<std::string> got;
    for (const auto &r : readRows(path))
        got.push_back(std::to_string(r.interfaceNr) + r.id);
    EXPECT_EQ(got, (std::vector<std::string>{"1a", "3b", "1c", "3d", "1e"}));
    // Closing one interface leaves the other writing.
    EXPECT_TRUE(w1.close());
    EXPECT_TRUE(w3.writeAccessEvent(event(1, QStringLiteral("f"), 1, 1)));
    EXPECT_TRUE(w3.flush());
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
        // One line per row. The keys i, m, c, u, t, v, d and s hold interface, mode, code, user,
        // address, von, time and status, as the expected rows show. The third line is cut off
        // mid-row.
        f.write("{\"i\":4,\"m\":1,\"c\":\"12\",\"u\":\"O'Hara\",\"t\":3,\"v\":\"PAD 3 T\\u00fcr 3\",\"d\":\"2024-03-01 10:00:00\",\"s\":4}\n"
                "{\"i\":4,\"m\":0,\"c\":\"Stopp\",\"u\":null,\"t\":null,\"v\":null,\"d\":\"2024-03-01 10:00:05\",\"s\":null}\n"
                "{\"i\":4,\"m\":1,\"c\":\"13\",\"u\":\"X");
    }
    int bad = 0;
    EXPECT_EQ(EventWriter::readSpoolFile(spool, &bad).size(), 2u);
    // The cut line is counted as bad and dropped; the two whole rows come back.
    EXPECT_EQ(bad, 1);

    // Opening on interface 4 picks up that interface's own spool file. The flush writes its two
    // rows and empties the file.
    OpenWriter ow(4, path);
    ASSERT_TRUE(ow.w.flush());
    EXPECT_EQ(ow.w.queuedRows(), 0);
    EXPECT_TRUE(EventWriter::readSpoolFile(spool).empty());
    deliverNotices();
    ASSERT_GE(ow.notices.size(), 1u);
    // RowsRecovered comes first and counts only the two whole rows.
    EXPECT_EQ(ow.notices[0].kind, WriterNotice::Kind::RowsRecovered);
    EXPECT_EQ(ow.notices[0].rows, 2);
    const std::vector<Row> expect{
        {4, 1, "12", "O'Hara", 3, "PAD 3 Tür 3", "2024-03-01 10:00:00", 4},
        {4, 0, "Stopp", std::nullopt, std::nullopt, std::nullopt, "2024-03-01 10:00:05", std::nullopt},
    };
    EXPECT_EQ(readRows(path), expect);
    EXPECT_TRUE(ow.w.close());
    EXPECT_FALSE(QFileInfo::exists(spool));
}
