// A restore while the real logging program logs interface 1 from the bus
// simulator: the restore ends it, it comes back with "/PROJ_TEST" and logs a
// card event into the restored database after the restored rows; no aside
// folder remains.
#include "tests/ausw_data/DataTestEnv.h"
#include "tests/support/BusSimulatorProcess.h"
#include "tests/support/ProgramProcess.h"

#include "Ausw/shell/Backup.h"
#include "Ausw/shell/frmDatensicherung.h"

#include <QLabel>
#include <QPushButton>

using namespace ausw_data;

namespace {

constexpr kape::test::Waiter waitLong{30000, 50};

using Simulator = kape::test::BusSimulatorProcess;

// AccessMode|CodeCardID of every row, in Nr order, and the Nr values.
QStringList rows(const QString &db, QList<qint64> *nrs = nullptr)
{
    kape::db::Database d;
    if (!d.open(db))
        return {QStringLiteral("cannot open")};
    kape::db::Query q = d.query(QStringLiteral("SELECT AccessMode, CodeCardID, Nr FROM StdEval ORDER BY Nr"));
    QStringList out;
    while (q.next()) {
        out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        if (nrs)
            nrs->append(q.value(2).toLongLong());
    }
    return out;
}

}  // namespace

TEST(RestoreEndToEnd, LoggingProgramComesBackAndLogsIntoTheRestoredData)
{
    DataEnv env;
    Simulator sim(env.root);
    ASSERT_FALSE(sim.device.isEmpty());
    // The sections the logging program reads besides the shell's.
    {
        QFile f(env.settings);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write((QStringLiteral("[") + kLoggingWindowKey + QStringLiteral("]\n[") + kPortsKey + QStringLiteral("]\n"))
                    .toUtf8());
    }
    env.set(kLoggingKey, QStringLiteral("FalseCodeCheck"), QStringLiteral("0"));
    env.set(kPortsKey, QStringLiteral("COM1"), sim.device);
    env.set(interfaceKey(1), QStringLiteral("Projekt_ID"), env.project);
    env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), 1);
    env.setLogging(1, 0, 1);
    const QFileInfo logger(QStringLiteral(KAPE_TOOL_KAPE_PROTOKOLLIERUNG));
    env.set(kProductKey, QStringLiteral("Protokollierpfad"), logger.absolutePath());
    env.set(kLoggingKey, QStringLiteral("Executable"), logger.fileName());
    const QString db = env.eventDb(env.project);
    const QStringList archived = rows(db);
    ASSERT_EQ(archived.size(), 3);
    const QString zip = env.root + QStringLiteral("/sich.ZIP");
    ASSERT_TRUE(kape::ausw::createBackup(env.data, zip));

    // The logging program logs: its start row and a card.
    kape::test::ProgramProcess prog;
    prog.startProgram(logger.absoluteFilePath(), {}, kape::test::headlessEnvironment());
    ASSERT_TRUE(waitLong([&] { return env.get(interfaceKey(1), QStringLiteral("Started")) == QLatin1String("1"); }))
        << s(prog.stderrText());
    sim.send(QStringLiteral("send 40 24 11 12 34 AB 00 FF"));
    sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
    ASSERT_TRUE(waitLong([&] { return rows(db).size() >= 5; })) << s(prog.stderrText());

    env.openMain();
    env.main->uSetClock(nullptr);
    {
        frmDatensicherung d(frmDatensicherung::Mode::Restore, env.main.get());
        d.show();
        d.lblUZF->setText(zip);
        env.presenter.answers = {vbYes};
        d.cmdUnzip->click();
    }
    EXPECT_EQ(env.boxHeads(), (QStringList{fGetText(50570), fGetText(50550), fGetText(50559)}))
        << s(env.boxes().join(QLatin1Char('\n')));
    // It ended on command 6 (its end was seen while the restore waited).
    EXPECT_TRUE(prog.proc.state() == QProcess::NotRunning || prog.proc.waitForFinished(30000));
    EXPECT_EQ(prog.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(prog.proc.exitCode(), 0);

    // Back, with its start and stop page, logging into the restored data.
    ASSERT_TRUE(waitLong([] { return fIsProgramRunning(kTitleProtokollierung); }));
    ASSERT_TRUE(waitLong([&] { return rows(db).size() >= 4; }));
    EXPECT_EQ(rows(db).mid(0, 3), archived);
    sim.send(QStringLiteral("send 40 24 11 12 34 AB 00 FF"));
    sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
    ASSERT_TRUE(waitLong([&] { return rows(db).size() >= 5; }));
    QList<qint64> nrs;
    const QStringList after = rows(db, &nrs);
    EXPECT_EQ(after.mid(0, 3), archived);
    EXPECT_EQ(after.at(3).section(QLatin1Char('|'), 0, 0), QStringLiteral("0"));   // its start row
    EXPECT_EQ(after.at(4), QStringLiteral("2|01020304101100001515"));
    EXPECT_GT(nrs.at(4), nrs.at(2));
    EXPECT_TRUE(QDir(env.root).entryList({QStringLiteral("_KAPE_*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_TRUE(gdbProjekte.isOpen());
    EXPECT_EQ(s(env.main->fActiveView()->Tag), "PROJ_DEF");

    // The restarted program ends on command 6 as before.
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    EXPECT_TRUE(waitLong([] { return !fIsProgramRunning(kTitleProtokollierung); }));
}
