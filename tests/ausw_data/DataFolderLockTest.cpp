// The data folder's lock and journal: a logging program that the evaluation
// program cannot see (another runtime folder) still keeps a restore, a move
// and a second logging program off its data folder; an evaluation program
// killed at each step of a restore or a move leaves a data folder that the
// next start of either program makes whole again (old or new, never mixed)
// without touching the interface settings.
#include "tests/ausw_data/DataTestEnv.h"
#include "tests/support/BusSimulatorProcess.h"
#include "tests/support/ProgramProcess.h"

#include "Ausw/shell/Backup.h"
#include "Ausw/shell/frmDatensicherung.h"
#include "shared/DataFolderGuard.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <csignal>

using namespace ausw_data;
namespace guard = kape::datafolder;

namespace {

constexpr kape::test::Waiter waitLong{60000, 50};

QString loggerProgram() { return QStringLiteral(KAPE_TOOL_KAPE_PROTOKOLLIERUNG); }

// The sections the logging program reads besides the shell's.
void addLoggerSections(DataEnv &env)
{
    QFile f(env.settings);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write((QStringLiteral("[") + kLoggingWindowKey + QStringLiteral("]\n[") + kPortsKey + QStringLiteral("]\n"))
                .toUtf8());
}

// The cards the simulator plays below.
int cardRows(const QString &db)
{
    kape::db::Database d;
    if (!d.open(db))
        return -1;
    kape::db::Query q = d.query(
        QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE AccessMode = 2 AND CodeCardID = '01020304101100001515'"));
    return q.next() ? q.value(0).toInt() : -1;
}

int eventRows(const QString &db)
{
    kape::db::Database d;
    if (!d.open(db))
        return -1;
    kape::db::Query q = d.query(QStringLiteral("SELECT COUNT(*) FROM StdEval"));
    return q.next() ? q.value(0).toInt() : -1;
}

// Every database below `folder` with an integrity check other than "ok".
QStringList unsoundDatabases(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, {QStringLiteral("*.mdb"), QStringLiteral("*.MDB"), QStringLiteral("*.cdb")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        kape::db::Database d;
        const QString check = d.open(p) ? d.pragma(QStringLiteral("integrity_check")) : d.lastError();
        if (check != QLatin1String("ok"))
            out << p + QStringLiteral(": ") + check;
    }
    return out;
}

QStringList interfaceSettings(const DataEnv &env)
{
    QStringList out;
    for (int n = 1; n <= 4; ++n)
        for (const char *name : {"Projekt_ID", "InterfaceAtCom", "StartAuto", "Started"})
            out << env.get(interfaceKey(n), QString::fromLatin1(name));
    return out;
}

}  // namespace

TEST(DataFolderLock, HeldOnceBesideTheFolderAndNamedWhenBusy)
{
    QTemporaryDir tmp;
    const QString data = tmp.path() + QStringLiteral("/Daten");
    ASSERT_TRUE(QDir().mkpath(data));
    guard::DataFolderLock first;
    QString why;
    ASSERT_EQ(first.acquire(data + QStringLiteral("/"), &why), guard::DataFolderLock::Result::Locked) << s(why);
    // Beside the folder, so that it stays while the folder is swapped.
    EXPECT_EQ(s(guard::lockFilePath(data)), s(tmp.path() + QStringLiteral("/.Daten.kape-lock")));
    EXPECT_TRUE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    guard::DataFolderLock second;
    EXPECT_EQ(second.acquire(data, &why), guard::DataFolderLock::Result::Busy);
    EXPECT_TRUE(why.contains(data)) << s(why);
    EXPECT_TRUE(why.contains(QString::number(QCoreApplication::applicationPid()))) << s(why);
    // A renamed folder keeps nobody out: the lock goes by the folder's name.
    ASSERT_TRUE(QDir().rename(data, tmp.path() + QStringLiteral("/_KAPE_0001")));
    EXPECT_EQ(second.acquire(data, &why), guard::DataFolderLock::Result::Busy);
    first.release();
    EXPECT_EQ(second.acquire(data, &why), guard::DataFolderLock::Result::Locked) << s(why);
}

// A logging program started with another runtime folder logs from the bus
// simulator: the evaluation program cannot see it, yet its restore and its
// move are refused with the reason, a second logging program on the same
// folder ends with its message, and every card played is stored once.
TEST(DataFolderLock, AnUnseenLoggingProgramKeepsRestoreMoveAndASecondLoggerOff)
{
    DataEnv env;
    addLoggerSections(env);
    kape::test::BusSimulatorProcess sim(env.root);
    ASSERT_FALSE(sim.device.isEmpty());
    env.set(kLoggingKey, QStringLiteral("FalseCodeCheck"), QStringLiteral("0"));
    env.set(kPortsKey, QStringLiteral("COM1"), sim.device);
    env.set(interfaceKey(1), QStringLiteral("Projekt_ID"), env.project);
    env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), 1);
    env.setLogging(1, 0, 1);
    const QString zip = env.root + QStringLiteral("/sich.ZIP");
    ASSERT_TRUE(kape::ausw::createBackup(env.data, zip));
    const QString db = env.eventDb(env.project);

    QProcessEnvironment other = kape::test::headlessEnvironment();
    QDir().mkpath(env.root + QStringLiteral("/other-run"));
    other.insert(QStringLiteral("KAPE417_RUNTIME_DIR"), env.root + QStringLiteral("/other-run"));
    kape::test::ProgramProcess logger;
    logger.startProgram(loggerProgram(), {}, other);
    ASSERT_TRUE(waitLong([&] { return env.get(interfaceKey(1), QStringLiteral("Started")) == QLatin1String("1"); }))
        << s(logger.stderrText());
    ASSERT_FALSE(fIsProgramRunning(kTitleProtokollierung));

    int played = 0;
    auto play = [&](int n) {
        for (int k = 0; k < n; ++k) {
            sim.send(QStringLiteral("send 40 24 11 12 34 AB 00 FF"));
            sim.send(QStringLiteral("send 11 26 40 02 14 1E"));
            ++played;
        }
    };
    play(3);
    ASSERT_TRUE(waitLong([&] { return cardRows(db) == played; })) << s(logger.stderrText());

    env.openMain();
    // The restore.
    {
        frmDatensicherung d(frmDatensicherung::Mode::Restore, env.main.get());
        d.show();
        d.lblUZF->setText(zip);
        env.presenter.answers = {vbYes};
        play(2);
        d.cmdUnzip->click();
    }
    ASSERT_EQ(env.boxHeads(), (QStringList{fGetText(50570), fGetText(5101)})) << s(env.boxes().join(QLatin1Char('\n')));
    EXPECT_TRUE(env.presenter.requests.back().text.contains(env.data)) << s(env.boxes().join(QLatin1Char('\n')));
    EXPECT_TRUE(gdbProjekte.isOpen());
    // The move.
    const QString target = env.root + QStringLiteral("/neu/Daten");
    play(2);
    EXPECT_FALSE(env.main->uChangeDatenpfad(target, env.data));
    ASSERT_EQ(env.boxHeads().size(), 3) << s(env.boxes().join(QLatin1Char('\n')));
    EXPECT_EQ(env.boxHeads().at(2), fGetText(5101));
    EXPECT_TRUE(env.presenter.requests.back().text.contains(env.data)) << s(env.boxes().join(QLatin1Char('\n')));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(s(QDir::cleanPath(env.datenpfad())), s(env.data));
    EXPECT_TRUE(QDir(env.root).entryList({QStringLiteral("_KAPE_*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // A second logging program on the same folder, whose runtime folder
    // cannot be used at all: it says both and ends; the first logs on.
    {
        QFile blocker(env.root + QStringLiteral("/blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcessEnvironment third = kape::test::headlessEnvironment();
        const QString badRun = env.root + QStringLiteral("/blocker/run");
        third.insert(QStringLiteral("KAPE417_RUNTIME_DIR"), badRun);
        kape::test::ProgramProcess second;
        second.startProgram(loggerProgram(), {}, third);
        ASSERT_TRUE(second.proc.waitForFinished(60000));
        EXPECT_NE(second.proc.exitCode(), 0);
        const QString err = second.stderrText();
        EXPECT_TRUE(err.contains(fGetText(5107))) << s(err);
        EXPECT_TRUE(err.contains(fGetText(5102))) << s(err);
        EXPECT_TRUE(err.contains(badRun)) << s(err);
        EXPECT_TRUE(err.contains(env.data)) << s(err);
    }
    EXPECT_EQ(logger.proc.state(), QProcess::Running);

    play(2);
    ASSERT_TRUE(waitLong([&] { return cardRows(db) >= played; })) << s(logger.stderrText());
    EXPECT_EQ(cardRows(db), played);
    logger.proc.terminate();
    ASSERT_TRUE(logger.proc.waitForFinished(60000));
    EXPECT_EQ(cardRows(db), played);
    EXPECT_EQ(env.get(interfaceKey(1), QStringLiteral("Projekt_ID")), QString::number(env.project));
}

// A move into a data folder that another program holds would overwrite
// what that program writes: refused before anything changes.
TEST(DataFolderLock, AMoveIntoAFolderAnotherProgramHoldsIsRefused)
{
    DataEnv env;
    const QString target = env.root + QStringLiteral("/neu/Daten");
    ASSERT_TRUE(QDir().mkpath(env.root + QStringLiteral("/neu")));
    guard::DataFolderLock other;
    ASSERT_EQ(other.acquire(target), guard::DataFolderLock::Result::Locked);
    const auto before = folderBytes(env.data);
    const QString storedBefore = env.datenpfad();
    env.openMain();

    EXPECT_FALSE(env.main->uChangeDatenpfad(target, env.data));

    EXPECT_EQ(env.boxHeads(), QStringList{fGetText(5101)}) << s(env.boxes().join(QLatin1Char('\n')));
    EXPECT_TRUE(env.presenter.requests.back().text.contains(target)) << s(env.boxes().join(QLatin1Char('\n')));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(env.datenpfad(), storedBefore);
    EXPECT_TRUE(gdbProjekte.isOpen());
    EXPECT_TRUE(env.main->isEnabled());
    env.main.reset();
    uCloseDatabases();
    EXPECT_EQ(folderBytes(env.data), before);
    // Given up on every road: the old folder can be locked again.
    guard::DataFolderLock again;
    EXPECT_EQ(again.acquire(env.data), guard::DataFolderLock::Result::Locked);
}

// ---------------------------------------------------------------------------
// Crashes at each step.

// The evaluation program's part of a restore or a move, run in a child
// process of the crash tests (see crashAt); it kills itself at the step named
// in KAPE417_STOP_AT.
TEST(DataFolderCrashChild, DISABLED_Run)
{
    const QString op = qEnvironmentVariable("KAPE417_CRASH_OP");
    if (op.isEmpty())
        GTEST_SKIP();
    const QString arg = qEnvironmentVariable("KAPE417_CRASH_ARG");
    RecordingMessagePresenter presenter;
    ScopedMessagePresenter scoped(&presenter);
    presenter.answers = {vbYes};
    kape::lang::closeLangDB();
    ASSERT_EQ(kape::lang::initLangDB(kAuswTitle), kape::lang::InitResult::Ok);
    gDataPath = fStripBackslash(fGetDatenpfad());
    ASSERT_TRUE(fOpenProjekteDB());
    SteppingClock clock{250};
    mdiAusw main([](ViewKind kind, QWidget *parent) -> AuswView * { return new PlainView(kind, parent); });
    main.uSetClock(&clock);
    main.MDIForm_Load();
    if (op == QLatin1String("restore")) {
        frmDatensicherung d(frmDatensicherung::Mode::Restore, &main);
        d.show();
        d.lblUZF->setText(arg);
        d.cmdUnzip->click();
    } else {
        main.uChangeDatenpfad(arg, gDataPath);
    }
    ADD_FAILURE() << "the step " << qgetenv("KAPE417_STOP_AT").toStdString() << " was never reached";
}

namespace {

// Runs the child; true when it died of SIGKILL.
bool crashAt(const QString &op, const QString &arg, const QString &step, QString *out)
{
    QProcess child;
    QProcessEnvironment e = kape::test::headlessEnvironment();
    e.insert(QStringLiteral("KAPE417_CRASH_OP"), op);
    e.insert(QStringLiteral("KAPE417_CRASH_ARG"), arg);
    e.insert(QStringLiteral("KAPE417_STOP_AT"), step);
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DataFolderCrashChild.DISABLED_Run"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForStarted() || !child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        *out = QStringLiteral("the child did not end");
        return false;
    }
    *out = QString::fromUtf8(child.readAll());
    return child.exitStatus() == QProcess::CrashExit && child.exitCode() == SIGKILL;
}

// The logging program started and ended again (command 6 once it listens).
QString runLogger()
{
    kape::test::ProgramProcess prog;
    prog.startProgram(loggerProgram(), {}, kape::test::headlessEnvironment());
    const bool ended = waitLong([&] {
        if (prog.proc.state() == QProcess::NotRunning)
            return true;
        fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0);
        return prog.proc.waitForFinished(500);
    });
    EXPECT_TRUE(ended) << s(prog.stderrText());
    return prog.stderrText();
}

// The evaluation program started until its main window shows, then killed.
QString runEvaluation(const QString &root)
{
    kape::test::ProgramProcess prog;
    QProcessEnvironment e = kape::test::headlessEnvironment();
    const QString dump = root + QStringLiteral("/dump.txt");
    QFile::remove(dump);
    e.insert(QStringLiteral("KAPE_AUSW_DUMP"), dump);
    prog.startProgram(QStringLiteral(KAPE_TOOL_KAPE_AUSWERTUNG), {}, e);
    EXPECT_TRUE(waitLong([&] { return QFile::exists(dump) || prog.proc.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(QFile::exists(dump)) << s(prog.stderrText());
    return prog.stderrText();
}

struct CrashCase {
    const char *step;
    bool newData;         // the data folder holds the new data afterwards
};

// A data folder with one project whose event database holds four events,
// interface 1 assigned to it; for a restore an archive of it with three.
struct CrashEnv {
    DataEnv env;
    QString zip;
    QStringList settingsBefore;

    explicit CrashEnv(bool forRestore)
    {
        addLoggerSections(env);
        env.set(interfaceKey(1), QStringLiteral("Projekt_ID"), env.project);
        const QFileInfo logger(loggerProgram());
        env.set(kProductKey, QStringLiteral("Protokollierpfad"), logger.absolutePath());
        env.set(kLoggingKey, QStringLiteral("Executable"), logger.fileName());
        if (forRestore) {
            zip = env.root + QStringLiteral("/sich.ZIP");
            EXPECT_TRUE(kape::ausw::createBackup(env.data, zip));
        }
        EXPECT_TRUE(env.execIn(env.project, QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, Date_Time, Status) "
                                                           "VALUES (1, 1, '77', '2026-12-02 08:00:00', 1)")));
        settingsBefore = interfaceSettings(env);
        uCloseDatabases();
    }

    // The data folder the settings name, whole and sound.
    void expectWhole(const QString &folder, bool newData, bool restore, const QString &log)
    {
        SCOPED_TRACE(s(log));
        // The first start said what it did.
        EXPECT_TRUE(log.contains(fGetText(newData ? 5103 : 5104)));
        EXPECT_EQ(s(QDir::cleanPath(env.datenpfad())), s(folder));
        ASSERT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(env.projectCount(folder), 1);
        const QString db = folder + env.eventDb(env.project).mid(env.data.size());
        // Restored data: the archive's three events and no note file; old or
        // moved data: four events and the note.
        const bool archived = restore && newData;
        EXPECT_EQ(eventRows(db), archived ? 3 : 4);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/Notizen/liesmich.txt")), !archived);
        EXPECT_EQ(unsoundDatabases(folder), QStringList());
        EXPECT_TRUE(QDir(env.root).entryList({QStringLiteral("_KAPE_*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
        EXPECT_FALSE(guard::hasJournal(folder));
        EXPECT_EQ(interfaceSettings(env), settingsBefore);
    }
};

}  // namespace

TEST(DataFolderCrash, KilledAtEachStepOfARestore)
{
    const CrashCase cases[] = {
        {"restore-aside", false},
        {"restore-extracting", false},
        {"restore-placed", false},
        {"restore-verified", true},
        {"restore-cleaned", true},
    };
    for (const CrashCase &c : cases) {
        for (const bool loggerFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.step) + (loggerFirst ? ", logging program first" : ", evaluation program first"));
            CrashEnv t(true);
            QString out;
            ASSERT_TRUE(crashAt(QStringLiteral("restore"), t.zip, QString::fromLatin1(c.step), &out)) << s(out);
            // The next start; after the evaluation program the logging
            // program too, which is what used to clear the settings.
            const QString log = loggerFirst ? runLogger() : runEvaluation(t.env.root) + runLogger();
            t.expectWhole(t.env.data, c.newData, true, log);
        }
    }
}

TEST(DataFolderCrash, KilledAtEachStepOfAMove)
{
    const CrashCase cases[] = {
        {"move-copying", false},
        {"move-copied", false},
        {"move-switched", true},
        {"move-deleted", true},
    };
    for (const CrashCase &c : cases) {
        for (const bool loggerFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.step) + (loggerFirst ? ", logging program first" : ", evaluation program first"));
            CrashEnv t(false);
            const QString target = t.env.root + QStringLiteral("/neu/Daten");
            QString out;
            ASSERT_TRUE(crashAt(QStringLiteral("move"), target, QString::fromLatin1(c.step), &out)) << s(out);
            const QString log = loggerFirst ? runLogger() : runEvaluation(t.env.root) + runLogger();
            t.expectWhole(c.newData ? target : t.env.data, c.newData, false, log);
            EXPECT_FALSE(QFileInfo::exists(c.newData ? t.env.data : target));
        }
    }
}
