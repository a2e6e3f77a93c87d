// The logging program as a process in headless mode, logging from the bus
// simulator through the real serial layer: events in the project database,
// the second instance, the evaluation program's commands from another
// process, the line going away, the orderly end on SIGTERM, and an end
// through a failure (three interfaces, each closing its waiting events).
#include "tests/loggerapp/AppTestEnv.h"
#include "tests/support/BusSimulatorProcess.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/WaitFor.h"

#include "shared/Messaging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <set>
#include <memory>
#include <vector>

using namespace loggerapp;

namespace {

constexpr kape::test::Waiter waitFor{30000, 50};

const QString kCardId = QStringLiteral("01020304101100001515");

using Simulator = kape::test::BusSimulatorProcess;

struct Program : kape::test::ProgramProcess {
    void start(const QStringList &args = {})
    {
        startProgram(QStringLiteral(KAPE_TOOL_KAPE_PROTOKOLLIERUNG), args, kape::test::headlessEnvironment());
    }
};

// A data folder with one project whose interface 1 sits on the simulator
// and starts automatically; the pending-code timer ticks every second.
struct E2E {
    AppEnv env;
    Simulator sim{env.root};
    qint32 id = 0;

    E2E()
    {
        id = env.addProject(QStringLiteral("E2E"));
        EXPECT_TRUE(env.execIn(id, QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung) VALUES (2, 1, ?, 'Alice')"),
                               {kCardId}));
        env.mapPort(1, sim.device);
        env.setInterface(1, id, 1, true, false);
        env.set(kLoggingKey, QStringLiteral("FalseCodeCheck"), QStringLiteral("1"));
    }
    bool rowsReach(std::size_t n) { return waitFor([&] { return env.rows(id).size() >= n; }); }
    std::string row(std::size_t k) { return env.rows(id).at(k); }
};

} // namespace

TEST(LoggerProcess, LogsFromTheSimulatorAndObeysCommands)
{
    E2E t;
    Program prog;
    prog.start();
    ASSERT_TRUE(waitFor([&] { return t.env.started(1) == QLatin1String("1"); })) << prog.stderrText().toStdString();
    ASSERT_TRUE(t.rowsReach(1));
    const std::string start = "1|0|" + fGetText(2102).toStdString() + "|-|-|-|-";
    const std::string stop = "1|0|" + fGetText(2101).toStdString() + "|-|-|-|-";
    EXPECT_EQ(t.row(0), start);

    // A card at module 17 and the controller's granting answer: one row.
    t.sim.send(QStringLiteral("send 40 24 11 12 34 AB 00 FF"));
    t.sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
    ASSERT_TRUE(t.rowsReach(2)) << prog.stderrText().toStdString();
    EXPECT_EQ(t.row(1), "1|2|" + kCardId.toStdString() + "|Alice|17|KRV 1 Door 1|1");

    // A code without an answer: written with status 2 by the timer.
    t.sim.send(QStringLiteral("send 40 24 03 12 FF FF FF"));
    ASSERT_TRUE(t.rowsReach(3));
    EXPECT_EQ(t.row(2), "1|1|12|" + fGetText(2100).toStdString() + "|3|PAD 3 Door 3|2");

    // A second instance ends at once with its message; the first runs on.
    {
        Program second;
        second.start();
        ASSERT_TRUE(second.proc.waitForFinished(30000));
        EXPECT_EQ(second.proc.exitCode(), 0);
        EXPECT_TRUE(second.stderrText().contains(fGetText(50200))) << second.stderrText().toStdString();
        // Headless there is no notification area to point to.
        EXPECT_FALSE(second.stderrText().contains(fGetText(50201))) << second.stderrText().toStdString();
    }
    EXPECT_EQ(prog.proc.state(), QProcess::Running);
    EXPECT_TRUE(fIsProgramRunning(kTitleProtokollierung));

    // Commands from this process: stop, start (acknowledged in Started).
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdStopProtokollierung, 0), kPostOk);
    ASSERT_TRUE(waitFor([&] { return t.env.started(1) == QLatin1String("0"); }));
    ASSERT_TRUE(t.rowsReach(4));
    EXPECT_EQ(t.row(3), stop);
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdStartProtokollierung, 0), kPostOk);
    ASSERT_TRUE(waitFor([&] { return t.env.started(1) == QLatin1String("1"); }));
    ASSERT_TRUE(t.rowsReach(5));
    EXPECT_EQ(t.row(4), start);

    // Command 7 does nothing.
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, 7, 0), kPostOk);

    // The assignment changes; after command 5 events carry it.
    ASSERT_TRUE(t.env.execIn(t.id, QStringLiteral("UPDATE Zuordnungen SET Beschreibung = 'Bob' WHERE Identification = 2 AND CodeCardDoor = ?"),
                             {kCardId}));
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdRequeryDG, 0), kPostOk);
    // The command and the telegrams travel different ways: give card
    // readings until one carries the new assignment; none after it may
    // carry the old one.
    std::size_t rows = 5;
    bool changed = false;
    for (int k = 0; k < 40 && !changed; ++k) {
        t.sim.send(QStringLiteral("send 40 24 11 12 34 AB 00 FF"));
        t.sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
        ASSERT_TRUE(t.rowsReach(++rows));
        changed = t.row(rows - 1) == "1|2|" + kCardId.toStdString() + "|Bob|17|KRV 1 Door 1|1";
        if (!changed) {
            EXPECT_EQ(t.row(rows - 1), "1|2|" + kCardId.toStdString() + "|Alice|17|KRV 1 Door 1|1");
        }
    }
    ASSERT_TRUE(changed);
    t.sim.send(QStringLiteral("send 40 24 11 12 34 AB 00 FF"));
    t.sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
    ASSERT_TRUE(t.rowsReach(++rows));
    EXPECT_EQ(t.row(rows - 1), "1|2|" + kCardId.toStdString() + "|Bob|17|KRV 1 Door 1|1");
    EXPECT_EQ(prog.proc.state(), QProcess::Running);
    EXPECT_EQ(t.env.started(1), QStringLiteral("1"));

    // The simulator's end closes: the interface stops with a stop row.
    t.sim.stop();
    ASSERT_TRUE(waitFor([&] { return t.env.started(1) == QLatin1String("0"); })) << prog.stderrText().toStdString();
    ASSERT_TRUE(t.rowsReach(rows + 1));
    EXPECT_EQ(t.row(rows), stop);
    EXPECT_EQ(prog.proc.state(), QProcess::Running);
    // Its notice names the interface, the device and the system's reason.
    const QString notice = fGetText(2520).section(QStringLiteral("%2"), 0, 0).arg(QStringLiteral("1")) + t.sim.device
                           + QStringLiteral(": ");
    EXPECT_TRUE(waitFor([&] { return prog.stderrText().contains(notice); })) << prog.stderrText().toStdString();

    // Command 6 ends the program.
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    ASSERT_TRUE(prog.proc.waitForFinished(30000));
    EXPECT_EQ(prog.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(prog.proc.exitCode(), 0);
    EXPECT_EQ(t.env.rows(t.id).size(), rows + 1);
}

TEST(LoggerProcess, EndsInOrderOnSigterm)
{
    E2E t;
    // No pending-code timer: the code waits until the end closes it.
    t.env.set(kLoggingKey, QStringLiteral("FalseCodeCheck"), QStringLiteral("0"));
    Program prog;
    prog.start();
    ASSERT_TRUE(waitFor([&] { return t.env.started(1) == QLatin1String("1"); })) << prog.stderrText().toStdString();
    // A code at module 5 waits; the granted card after it shows that the
    // program has read it.
    t.sim.send(QStringLiteral("send 40 24 05 34 FF FF FF"));
    t.sim.send(QStringLiteral("send 40 24 11 12 34 AB 00 FF"));
    t.sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
    ASSERT_TRUE(t.rowsReach(2)) << prog.stderrText().toStdString();
    prog.proc.terminate();
    ASSERT_TRUE(prog.proc.waitForFinished(30000));
    EXPECT_EQ(prog.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(prog.proc.exitCode(), 0);
    EXPECT_EQ(t.env.started(1), QStringLiteral("0"));
    const std::string user = fGetText(2100).toStdString();
    EXPECT_EQ(t.env.rows(t.id), (std::vector<std::string>{
                                    "1|0|" + fGetText(2102).toStdString() + "|-|-|-|-",
                                    "1|2|" + kCardId.toStdString() + "|Alice|17|KRV 1 Door 1|1",
                                    "1|1|34|" + user + "|5|PAD 5 Door 5|8",
                                    "1|0|" + fGetText(2101).toStdString() + "|-|-|-|-",
                                }));
    EXPECT_FALSE(fIsProgramRunning(kTitleProtokollierung));
}

// SIGTERM while telegrams arrive at 2,000 a second: every telegram written
// to the line before the signal is stored. The simulator sends the signal
// itself once its n-th write has returned and plays nothing after it; the
// program reads its input dry before the stop purges the driver's queues.
TEST(LoggerProcess, SigtermWhileTelegramsArriveStoresEveryOneWrittenBefore)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        E2E t;
        Program prog;
        prog.start();
        ASSERT_TRUE(waitFor([&] { return t.env.started(1) == QLatin1String("1"); })) << prog.stderrText().toStdString();
        ASSERT_TRUE(t.rowsReach(1));
        // Cards and their granting answers, one pair a millisecond; the
        // signal follows the answer to the last card counted.
        const int cards = 400 + 61 * round;
        t.sim.send(QStringLiteral("term %1 %2").arg(prog.proc.processId()).arg(2 * cards));
        QByteArray script;
        for (int k = 0; k < cards + 500; ++k) {
            script += QStringLiteral("send 40 24 11 12 34 AB %1 %2 after=1\n")
                          .arg(k / 256, 2, 16, QLatin1Char('0'))
                          .arg(k % 256, 2, 16, QLatin1Char('0'))
                          .toLatin1();
            script += "send 11 26 40 02 14 1E\n";
        }
        t.sim.proc.write(script);
        for (int k = 0; k < 100 && t.sim.proc.bytesToWrite() > 0; ++k)
            t.sim.proc.waitForBytesWritten(1000);
        const auto simLog = [&] {
            QFile f(t.env.root + QStringLiteral("/sim.log"));
            return f.open(QIODevice::ReadOnly) ? f.readAll().right(3000).toStdString() : std::string();
        };
        ASSERT_TRUE(prog.proc.waitForFinished(60000)) << prog.stderrText().toStdString() << simLog();
        EXPECT_EQ(prog.proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(prog.proc.exitCode(), 0);
        kape::db::Database db;
        ASSERT_TRUE(db.open(t.env.eventDb(t.id)));
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM StdEval WHERE AccessMode = 2")).toInt(), cards)
            << prog.stderrText().toStdString();
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(DISTINCT CodeCardID) FROM StdEval WHERE AccessMode = 2")).toInt(),
                  cards);
    }
}

TEST(LoggerProcess, ACardWithABadChecksumIsFiledAndAnswered)
{
    // Card A waits at module 18; card B comes with a bad checksum; the
    // controller grants: B is granted, A was superseded without an answer.
    E2E t;
    Program prog;
    prog.start();
    ASSERT_TRUE(waitFor([&] { return t.env.started(1) == QLatin1String("1"); })) << prog.stderrText().toStdString();
    t.sim.send(QStringLiteral("send 40 24 12 12 34 AB 00 FF"));
    t.sim.send(QStringLiteral("send 40 24 12 00 00 00 00 01 badsum"));
    t.sim.send(QStringLiteral("send 12 26 40 02 14 1E"));
    // A granted card at module 17 after them: once it is stored, they are read.
    t.sim.send(QStringLiteral("send 40 24 11 00 00 00 00 02"));
    t.sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
    const std::string user = fGetText(2100).toStdString();
    const std::string last = "1|2|00000000000000000002|" + user + "|17|KRV 1 Door 1|1";
    ASSERT_TRUE(waitFor([&] {
        const auto rows = t.env.rows(t.id);
        return !rows.empty() && rows.back() == last;
    })) << prog.stderrText().toStdString();
    EXPECT_EQ(t.env.rows(t.id), (std::vector<std::string>{
                                    "1|0|" + fGetText(2102).toStdString() + "|-|-|-|-",
                                    "1|2|" + kCardId.toStdString() + "|Alice|18|KRV 2 Door 2|8",
                                    "1|2|00000000000000000001|" + user + "|18|KRV 2 Door 2|1",
                                    last,
                                }));
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    ASSERT_TRUE(prog.proc.waitForFinished(30000));
}

TEST(LoggerProcess, AnEndThroughAFailureClosesEveryInterface)
{
    // Three interfaces on three simulated buses, two of them in one project;
    // a card waits on each, a code besides on interface 1.
    AppEnv env;
    std::vector<std::unique_ptr<Simulator>> sims;
    for (int n = 1; n <= 3; ++n) {
        const QString dir = env.root + QStringLiteral("/sim%1").arg(n);
        ASSERT_TRUE(QDir().mkpath(dir));
        sims.push_back(std::make_unique<Simulator>(dir));
        ASSERT_FALSE(sims.back()->device.isEmpty());
        env.mapPort(n, sims.back()->device);
    }
    const qint32 a = env.addProject(QStringLiteral("A"));
    const qint32 b = env.addProject(QStringLiteral("B"));
    const qint32 projectOf[4] = {0, a, a, b};
    for (int n = 1; n <= 3; ++n)
        env.setInterface(n, projectOf[n], n, true, false);

    Program prog;
    prog.start();
    ASSERT_TRUE(waitFor([&] {
        return env.started(1) == QLatin1String("1") && env.started(2) == QLatin1String("1")
            && env.started(3) == QLatin1String("1");
    })) << prog.stderrText().toStdString();

    auto rowsOf = [&](int n) { return env.rows(projectOf[n], QStringLiteral("WHERE InterfaceNr = %1").arg(n)); };
    sims[0]->send(QStringLiteral("send 40 24 05 34 FF FF FF"));
    for (int n = 1; n <= 3; ++n) {
        Simulator &sim = *sims[std::size_t(n - 1)];
        sim.send(QStringLiteral("send 40 24 12 12 34 AB 00 FF")); // card at module 18: waits
        sim.send(QStringLiteral("send 40 24 11 00 00 00 00 01")); // card at module 17 ...
        sim.send(QStringLiteral("send 11 26 40 02 14 1E"));       // ... granted
    }
    // Once the granted card is stored, the telegrams before it have been read.
    ASSERT_TRUE(waitFor([&] { return rowsOf(1).size() >= 2 && rowsOf(2).size() >= 2 && rowsOf(3).size() >= 2; }))
        << prog.stderrText().toStdString();

    // The projects database goes; command 1 opens project administration,
    // which cannot open it and ends the program.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(env.data + QStringLiteral("/KAPE_Projekte.mdb") + QLatin1String(suffix));
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdOpenProjVerwaltung, 0), kPostOk);
    ASSERT_TRUE(prog.proc.waitForFinished(30000));
    EXPECT_EQ(prog.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(prog.proc.exitCode(), 1);
    EXPECT_TRUE(prog.stderrText().contains(fGetText(50110))) << prog.stderrText().toStdString();

    const std::string user = fGetText(2100).toStdString();
    const std::string start = "|0|" + fGetText(2102).toStdString() + "|-|-|-|-";
    const std::string stop = "|0|" + fGetText(2101).toStdString() + "|-|-|-|-";
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string nr = std::to_string(n);
        std::vector<std::string> expected{nr + start, nr + "|2|00000000000000000001|" + user + "|17|KRV 1 Door 1|1"};
        if (n == 1)
            expected.push_back("1|1|34|" + user + "|5|PAD 5 Door 5|8");
        expected.push_back(nr + "|2|" + kCardId.toStdString() + "|" + user + "|18|KRV 2 Door 2|8");
        expected.push_back(nr + stop);
        EXPECT_EQ(rowsOf(n), expected);
        EXPECT_EQ(env.started(n), QStringLiteral("0"));
    }
    EXPECT_FALSE(fIsProgramRunning(kTitleProtokollierung));
}

TEST(LoggerProcess, NoPortAndNoProjectShowTheDialogAndKeepRunning)
{
    AppEnv env;
    Program prog;
    prog.start();
    // Nothing assigned: the configuration dialog loads and, with no project
    // yet, says so on its project page (headless: the message goes to the
    // standard error stream); the program runs on.
    ASSERT_TRUE(waitFor([&] { return fIsProgramRunning(kTitleProtokollierung); })) << prog.stderrText().toStdString();
    const QString dialogMessage = QStringLiteral("[KAPE message] %1: %2 | %3")
                                      .arg(fGetText(50118), fGetText(50115), fGetText(50117));
    EXPECT_TRUE(waitFor([&] { return prog.stderrText().contains(dialogMessage); })) << prog.stderrText().toStdString();
    EXPECT_EQ(prog.proc.state(), QProcess::Running);
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    ASSERT_TRUE(prog.proc.waitForFinished(30000));
    EXPECT_EQ(prog.proc.exitCode(), 0);
}

namespace {

// Two projects, interface 1 on one, interface 2 on the other, each on a
// simulator of its own; both start automatically.
struct TwoProjects {
    AppEnv env;
    QString dirA = env.root + QStringLiteral("/simA");
    QString dirB = env.root + QStringLiteral("/simB");
    bool dirsMade = QDir().mkpath(dirA) && QDir().mkpath(dirB);
    Simulator simA{dirA};
    Simulator simB{dirB};
    qint32 idA = 0;
    qint32 idB = 0;

    TwoProjects()
    {
        idA = env.addProject(QStringLiteral("A"));
        idB = env.addProject(QStringLiteral("B"));
        env.mapPort(1, simA.device);
        env.mapPort(2, simB.device);
        env.setInterface(1, idA, 1, true, false);
        env.setInterface(2, idB, 2, true, false);
        env.set(kLoggingKey, QStringLiteral("FalseCodeCheck"), QStringLiteral("1"));
    }
    // The card rows of a project: card id and Date_Time.
    std::vector<std::pair<QString, QDateTime>> cards(qint32 id) const
    {
        std::vector<std::pair<QString, QDateTime>> out;
        kape::db::Database db;
        if (!db.open(env.eventDb(id)))
            return out;
        kape::db::Query q = db.query(QStringLiteral("SELECT CodeCardID, Date_Time FROM StdEval WHERE AccessMode = 2 ORDER BY Nr"));
        while (q.next())
            out.emplace_back(q.value(0).toString(), kape::db::fromDbDateTime(q.value(1)));
        return out;
    }
};

// A card at module 17 (last card byte n) and the controller's granting answer.
void playCard(Simulator &sim, int n)
{
    sim.send(QStringLiteral("send 40 24 11 12 34 AB 00 %1").arg(n, 2, 16, QLatin1Char('0')));
    sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
    sim.proc.waitForBytesWritten(1000); // on the bus now, not when the event loop runs
}

// Every card stored once, each within a second of when it was played.
void expectCardsOnce(const std::vector<std::pair<QString, QDateTime>> &rows, const std::vector<QDateTime> &played)
{
    ASSERT_EQ(rows.size(), played.size());
    std::set<QString> distinct;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        distinct.insert(rows[k].first);
        // Date_Time keeps whole seconds.
        const qint64 ms = played[k].msecsTo(rows[k].second);
        EXPECT_TRUE(ms > -1000 && ms <= 1000) << "card " << k << " stored " << ms << " ms off its time";
    }
    EXPECT_EQ(distinct.size(), played.size());
}

struct LockScenario {
    TwoProjects t;
    Program prog;
    kape::db::Database lock;
    std::vector<QDateTime> playedA, playedB;
    QDeadlineTimer lockEnds;

    void startAndLock()
    {
        prog.start();
        ASSERT_TRUE(waitFor([&] { return t.env.rows(t.idA).size() >= 1 && t.env.rows(t.idB).size() >= 1; }))
            << prog.stderrText().toStdString();
        ASSERT_TRUE(lock.open(t.env.eventDb(t.idA)));
        ASSERT_TRUE(lock.begin()) << lock.lastError().toStdString(); // BEGIN IMMEDIATE: the write lock
        lockEnds = QDeadlineTimer(15000);
    }
    // 40 cards 250 ms apart to project A, 20 of them alongside to project B.
    void play()
    {
        QDeadlineTimer next(0);
        for (int k = 0; k < 40; ++k) {
            while (!next.hasExpired())
                QThread::msleep(5);
            next = QDeadlineTimer(250);
            playedA.push_back(QDateTime::currentDateTime());
            playCard(t.simA, k);
            if (k % 2 == 0) {
                playedB.push_back(QDateTime::currentDateTime());
                playCard(t.simB, k);
            }
        }
    }
};

} // namespace

// Another program holds the write lock of one project's database for 15 s:
// the telegrams are read as they come, the other project's rows are
// committed meanwhile, and every row gets the time it was received.
TEST(LoggerProcess, ALockedDatabaseHoldsUpNeitherReceptionNorOtherProjects)
{
    LockScenario s;
    ASSERT_NO_FATAL_FAILURE(s.startAndLock());
    s.play();
    // Still locked: the other project's rows are in.
    ASSERT_TRUE(waitFor([&] { return s.t.cards(s.t.idB).size() >= 20; }, 3000)) << s.prog.stderrText().toStdString();
    EXPECT_FALSE(s.lockEnds.hasExpired());
    EXPECT_TRUE(s.t.cards(s.t.idA).empty());
    while (!s.lockEnds.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(s.lock.rollback());
    s.lock.close();
    ASSERT_TRUE(waitFor([&] { return s.t.cards(s.t.idA).size() >= 40; })) << s.prog.stderrText().toStdString();
    expectCardsOnce(s.t.cards(s.t.idA), s.playedA);
    expectCardsOnce(s.t.cards(s.t.idB), s.playedB);
    EXPECT_EQ(s.prog.proc.state(), QProcess::Running);
}

// The same, ended by SIGTERM while the lock is held: the rows wait in the
// spool file and are written at the next start, none twice.
TEST(LoggerProcess, SigtermWhileLockedKeepsEveryRowForTheNextStart)
{
    LockScenario s;
    ASSERT_NO_FATAL_FAILURE(s.startAndLock());
    s.play();
    ASSERT_TRUE(waitFor([&] { return s.t.cards(s.t.idB).size() >= 20; }, 3000)) << s.prog.stderrText().toStdString();
    // The last telegrams off the line (what is still in the terminal when
    // the program ends was never received).
    QThread::msleep(1000);
    s.prog.proc.terminate();
    ASSERT_TRUE(s.prog.proc.waitForFinished(30000));
    EXPECT_EQ(s.prog.proc.exitCode(), 0);
    EXPECT_FALSE(s.lockEnds.hasExpired());
    ASSERT_TRUE(s.lock.rollback());
    s.lock.close();
    EXPECT_TRUE(s.t.cards(s.t.idA).empty());

    Program again;
    again.start();
    ASSERT_TRUE(waitFor([&] { return s.t.cards(s.t.idA).size() >= 40; })) << again.stderrText().toStdString();
    // Give a duplicate the chance to show.
    QThread::msleep(500);
    expectCardsOnce(s.t.cards(s.t.idA), s.playedA);
    expectCardsOnce(s.t.cards(s.t.idB), s.playedB);
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    ASSERT_TRUE(again.proc.waitForFinished(30000));
}
