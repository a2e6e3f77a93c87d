// The logging program around a move and a restore, with a stand-in that
// keeps the interfaces' Started values as the logging program does (all 0 at
// once on command 6) and takes five seconds to end: logging comes back on
// every interface that logged, and one that does not is named. Besides: the
// messages say what happened, the logging program's file follows one rule
// on every road, and the move's wait form is gone before any message.
#include "tests/ausw_data/DataTestEnv.h"

#include "Ausw/shell/Backup.h"
#include "Ausw/shell/LoggerControl.h"
#include "Ausw/shell/frmDatensicherung.h"
#include "shared/FileCopyIO.h"
#include "shared/frmWait.h"

#include <QLabel>
#include <QPushButton>

#include <zip.h>

using namespace ausw_data;

namespace {

// Expected texts are looked up by number through fGetText, so the checks follow whatever wording
// the text table holds.
QString t(int n) { return fGetText(n); }
// Keeps the order of the numbers, so the result compares directly with boxHeads().
QStringList texts(const QList<int> &numbers)
{
    QStringList out;
    for (int n : numbers)
        out << t(n);
    return out;
}

// An environment variable for one scope.
struct EnvVar {
    // The name is copied so the destructor can unset it after the caller's string is gone. A value
    // set here reaches the logger only if it is set before FakeLogger::start, which copies the
    // process environment at that moment.
    QByteArray name;
    EnvVar(const char *n, const QByteArray &value) : name(n) { qputenv(n, value); }
    ~EnvVar() { qunsetenv(name.constData()); }
};

// A ZIP marked as a backup whose projects database is no SQLite file: its
// restore is rolled back.
void writeBrokenBackup(const QString &path)
{
    int err = 0;
    // ZIP_TRUNCATE empties any archive already at the path, so the file holds only the entry added
    // below.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // An ASSERT_* here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(za);
    // sizeof bytes - 1 drops the terminating NUL, so the entry holds exactly the 11 characters.
    static const char bytes[] = "kein SQLite";
    // With freep 0 libzip does not free the buffer; its static storage keeps it alive until
    // zip_close reads it.
    zip_source_t *src = zip_source_buffer(za, bytes, sizeof bytes - 1, 0);
    // The entry gets the projects database's name, so the restore finds something to open, and
    // opening it is what goes wrong.
    ASSERT_GE(zip_file_add(za, "KAPE_Projekte.mdb", src, 0), 0);
    // The comment marks the archive as a backup. The length drops the NUL, which only works
    // because kBackupComment is an array and not a pointer.
    zip_set_archive_comment(za, kape::ausw::kBackupComment, zip_uint16_t(sizeof kape::ausw::kBackupComment - 1));
    // zip_close is where the archive is actually written; a non-zero result means no usable file
    // exists.
    ASSERT_EQ(zip_close(za), 0);
}

// Move and MoveFails go through uChangeDatenpfad on the main window; Restore and RestoreRolledBack
// go through the backup form in restore mode.
enum class Road { Move, MoveFails, Restore, RestoreRolledBack };

// Runs one road through the main window or the backup form.
void runRoad(DataEnv &env, Road road, const std::function<void(frmDatensicherung &)> &prepare = {})
{
    // The same path prepareBackup writes to.
    const QString zip = env.root + QStringLiteral("/sich.ZIP");
    switch (road) {
    case Road::Move:
        // The target below the test root does not exist yet.
        EXPECT_TRUE(env.main->uChangeDatenpfad(env.root + QStringLiteral("/neu/Daten"), env.data));
        return;
    case Road::MoveFails:
        // A copy a row has already injected, such as one that renames the database away, is kept;
        // otherwise the copy returns 3, which the move must treat as a failed copy.
        if (!fDataFolderMoveOps().copy)
            fDataFolderMoveOps().copy = [](const QString &, const QString &) { return 3L; };
        EXPECT_FALSE(env.main->uChangeDatenpfad(env.root + QStringLiteral("/neu/Daten"), env.data));
        return;
    case Road::Restore:
    case Road::RestoreRolledBack: {
        // The form lives on the stack with the main window as its parent and is destroyed when
        // this case returns.
        frmDatensicherung d(frmDatensicherung::Mode::Restore, env.main.get());
        // Called only on the restore roads, so a row's form hook never runs on a move.
        if (prepare)
            prepare(d);
        d.show();
        // The label carries the archive the restore reads.
        d.lblUZF->setText(zip);
        // The first box shown, text 50570 in the rows of the tests, is answered Yes so the restore
        // goes ahead.
        env.presenter.answers = {vbYes};
        // The click runs the whole restore before returning, so every box has been recorded by the
        // time runRoad ends.
        d.cmdUnzip->click();
        d.setParent(nullptr);
        return;
    }
    }
}

void prepareBackup(DataEnv &env, Road road)
{
    const QString zip = env.root + QStringLiteral("/sich.ZIP");
    // Restore gets a real backup of the data folder, RestoreRolledBack the broken archive, and the
    // move roads get none.
    if (road == Road::Restore)
        ASSERT_TRUE(kape::ausw::createBackup(env.data, zip));
    else if (road == Road::RestoreRolledBack)
        writeBrokenBackup(zip);
}

// A missing or non-numeric Started value reads as 0 through toInt.
int started(DataEnv &env, int n) { return env.get(interfaceKey(n), QStringLiteral("Started")).toInt(); }

// Records besides each box whether the wait form showed.
struct WaitWatchingPresenter : kape::ui::RecordingMessagePresenter {
    std::vector<bool> waitShown;
    int present(const kape::ui::MessageRequest &r) override
    {
        // No wait form at all counts as not shown, the same as a hidden one.
        waitShown.push_back(fWaitForm() && fWaitForm()->isVisible());
        return RecordingMessagePresenter::present(r);
    }
};

}  // namespace

TEST(LoggingComesBack, AfterMoveAndRestoreWithASlowLoggingProgram)
{
    // Each row runs in its own DataEnv, so settings, folders, logger and injected ops start fresh.
    struct Row {
        const char *what;
        Road road;
        bool secondStartsAuto;   // interface 2 logs and starts automatically; else it is idle
        QString dead;            // interfaces the stand-in never starts
        QList<int> heads;        // the boxes' first lines (text numbers)
    };
    // The last row expects text 5302 as the second box, where the other rows have 50550; that
    // box's full text and title are checked below.
    const Row rows[] = {
        {"move", Road::Move, true, QString(), {50550}},
        {"failed move", Road::MoveFails, false, QString(), {50550, 50140}},
        {"restore", Road::Restore, false, QString(), {50570, 50550, 50559}},
        {"rolled-back restore", Road::RestoreRolledBack, true, QString(), {50570, 50550, 50565}},
        {"restore, interface 1 does not come back", Road::Restore, true, QStringLiteral("1"),
         {50570, 5302, 50559}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        // Interface 1 logs (started by hand), interface 2 as the row says,
        // interfaces 3 and 4 are idle.
        env.setLogging(1, 1, 0);
        // The second interface is either fully on (Started 1, StartAuto 1) or fully off (both 0).
        env.setLogging(2, r.secondStartsAuto ? 1 : 0, r.secondStartsAuto ? 1 : 0);
        env.setLogging(3, 0, 0);
        env.setLogging(4, 0, 0);
        // The backup is made from the untouched data folder, before the logger starts and the main
        // window opens.
        prepareBackup(env, r.road);
        // These three variables must be set before env.logger.start copies the environment; they
        // stay set until the end of the row.
        EnvVar keep("KAPE_FAKELOGGER_STARTED", "1");
        EnvVar slow("KAPE_FAKELOGGER_END_MS", "5000");
        // Rows without a dead interface pass an empty value.
        EnvVar dead("KAPE_FAKELOGGER_DEAD", r.dead.toUtf8());
        // The timing is process-wide, so it is saved here and put back after the road, and later
        // rows see it unchanged.
        const LoggerComebackTiming timingBefore = fLoggerComebackTiming();
        if (!r.dead.isEmpty())
            fLoggerComebackTiming().boundMs = 8000;
        // start returns once the program's endpoint is claimed and its "start " line is logged, so
        // openMain sees it running.
        env.logger.start();
        env.openMain();
        // Real time: the stand-in takes real seconds to end.
        env.main->uSetClock(&kape::serial::systemClock());

        runRoad(env, r.road);
        // Restored before any check, so a failing expectation cannot leave the changed bound in
        // place.
        fLoggerComebackTiming() = timingBefore;

        // On failure, every box is printed as text|title|style.
        EXPECT_EQ(env.boxHeads(), texts(r.heads)) << s(env.boxes().join(QLatin1Char('\n')));
        // Started again with the start switch, though the stand-in had
        // written Started 0 before it ended.
        const QStringList lines = env.logger.lines();
        // filter keeps every line that contains "start"; the last of them is the restart, and it
        // must carry /PROJ_TEST.
        EXPECT_EQ(lines.filter(QStringLiteral("start")).last(), QStringLiteral("start /PROJ_TEST")) << s(lines.join(QLatin1Char('|')));
        // Interface 1 was asked to start again; interface 2 starts by itself.
        EXPECT_TRUE(lines.contains(QStringLiteral("cmd 4 0"))) << s(lines.join(QLatin1Char('|')));
        EXPECT_FALSE(lines.contains(QStringLiteral("cmd 4 1"))) << s(lines.join(QLatin1Char('|')));
        // With interface 1 dead, the logger never sets its Started back, so it stays 0.
        EXPECT_EQ(started(env, 1), r.dead.isEmpty() ? 1 : 0);
        EXPECT_EQ(started(env, 2), r.secondStartsAuto ? 1 : 0);
        EXPECT_EQ(started(env, 3), 0);
        EXPECT_EQ(started(env, 4), 0);
        if (!r.dead.isEmpty()) {
            // The second box is the one that reports the missing interface.
            const auto &box = env.presenter.requests.at(1);
            // The box text is exactly three texts joined by CRLF.
            EXPECT_EQ(s(box.text), s(t(5302) + QStringLiteral("\r\n") + t(2720) + QStringLiteral("\r\n") + t(50551)));
            EXPECT_EQ(s(box.title), s(t(50558)));
        }
        // The main window is torn down first. The logger is then ended inside the row, so the next
        // row's start cannot find an old one still holding the endpoint.
        env.main.reset();
        env.logger.stopAll();
    }
}

TEST(LoggingComesBack, MessagesSayWhatHappened)
{
    struct Row {
        const char *what;
        Road road;
        bool loggerRuns;
        std::function<void(DataEnv &)> arrange;
        std::function<void(DataEnv &, frmDatensicherung &)> prepareForm;
        QList<int> heads;   // text numbers
    };
    // Only the first row runs the logger; its Executable "fehlt" names no file, so only the
    // restart goes wrong.
    const Row rows[] = {
        {"a move whose only failure is the restart", Road::Move, true,
         [](DataEnv &env) { env.set(kLoggingKey, QStringLiteral("Executable"), QStringLiteral("fehlt")); }, {},
         {5303}},
        {"a failed move whose old projects database no longer opens", Road::MoveFails, false,
         [](DataEnv &env) {
             // The database is captured by path value because the op stays installed after this
             // lambda's scope. Renaming it away before failing means the old projects database
             // cannot be reopened after the failed move.
             fDataFolderMoveOps().copy = [data = env.data](const QString &, const QString &) {
                 QFile::rename(data + QStringLiteral("/KAPE_Projekte.mdb"), data + QStringLiteral("/weg.mdb"));
                 return 3L;
             };
         },
         {}, {50070, 50140}},
        {"a restore whose projects database then no longer opens", Road::Restore, false, {},
         [](DataEnv &env, frmDatensicherung &d) {
             // Deletes as usual, then, for any path other than the data folder, moves the projects
             // database aside, so the database cannot be opened once the restore has cleared its
             // old data.
             d.restoreOps.remove = [data = env.data](const QString &p) -> long {
                 const long rc = fDeleteFiles(p, 0x14);
                 if (p != data)
                     QFile::rename(data + QStringLiteral("/KAPE_Projekte.mdb"), data + QStringLiteral("/weg.mdb"));
                 return rc;
             };
         },
         {50570, 50070, 50559}},
        {"a rollback that fails", Road::RestoreRolledBack, false, {},
         [](DataEnv &env, frmDatensicherung &d) {
             // Only the move from the folder named _KAPE_0001 back into the data folder fails,
             // with 3; every other move goes through fMoveFiles.
             d.restoreOps.move = [data = env.data](const QString &source, const QString &target) -> long {
                 if (QFileInfo(source).fileName() == QLatin1String("_KAPE_0001") && target == data)
                     return 3;
                 return fMoveFiles(source, target, 0x14);
             };
         },
         {50570, 50070, 5304}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        prepareBackup(env, r.road);
        if (r.arrange)
            r.arrange(env);
        // The other rows run with no logger, so no restart message mixes into their boxes.
        if (r.loggerRuns)
            env.logger.start();
        env.openMain();

        // Wraps the row's hook so it also gets env; runRoad calls it only on the restore roads.
        runRoad(env, r.road, [&](frmDatensicherung &d) {
            if (r.prepareForm)
                r.prepareForm(env, d);
        });

        EXPECT_EQ(env.boxHeads(), texts(r.heads)) << s(env.boxes().join(QLatin1Char('\n')));
        // These checks hold for every box in every row, not only the expected heads.
        for (const auto &box : env.presenter.requests) {
            // The program goes on: no box says that it ends.
            EXPECT_FALSE(box.text.contains(t(50071))) << s(box.text);
            // Old data that stay aside are never called put back.
            if (box.text.contains(t(50568))) {
                EXPECT_FALSE(box.text.contains(t(50565)) || box.text.contains(t(50564))) << s(box.text);
            }
        }
        if (r.road == Road::Move) {
            // The move is complete, the failed restart named with its reason.
            QStringList lines = env.presenter.requests.empty()
                                    ? QStringList()
                                    : env.presenter.requests.at(0).text.split(QStringLiteral("\r\n"));
            EXPECT_GE(lines.size(), 5);
            while (lines.size() < 5)
                lines << QString();
            EXPECT_EQ(s(lines.at(1)), s(t(5300)));
            EXPECT_EQ(s(lines.at(2)), s(t(5301)));
            EXPECT_EQ(s(lines.at(3)), s(t(6200)));
            EXPECT_TRUE(lines.at(4).contains(QStringLiteral("fehlt"))) << s(lines.at(4));
            EXPECT_EQ(env.presenter.requests.empty() ? std::string() : s(env.presenter.requests.at(0).title),
                      s(t(50142)));
            // Although the restart failed, the move itself completed: the new path is stored, the
            // old folder is gone, and no logger runs.
            EXPECT_EQ(s(env.datenpfad()), s(env.root + QStringLiteral("/neu/Daten")));
            EXPECT_FALSE(QFileInfo::exists(env.data));
            EXPECT_FALSE(fIsProgramRunning(kTitleProtokollierung));
        }
        env.main.reset();
    }
}

TEST(LoggingComesBack, LoggingProgramFileFollowsOneRule)
{
    struct Row {
        const char *what;
        QString executable;   // "@" the stand-in's path relative to the folder
        bool folderIsRoot;    // Protokollierpfad: the test's folder, else the stand-in's
        bool starts;
    };
    const Row rows[] = {
        {"the plain name of the stand-in", QStringLiteral("kape-fakelogger"), false, true},
        {"a path leading out of the folder", QStringLiteral("@"), true, false},
        {"the folder itself", QStringLiteral("."), true, false},
        {"the parent folder", QStringLiteral(".."), true, false},
        {"a folder in it", QStringLiteral("data"), true, false},
        {"a file that is not executable", QStringLiteral("settings.ini"), true, false},
        {"nothing", QString(), true, false},
    };
    // Seven rows on two roads give fourteen runs, each with a fresh DataEnv.
    for (Road road : {Road::Move, Road::Restore}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(r.what) + (road == Road::Move ? " (move)" : " (restore)"));
            DataEnv env;
            prepareBackup(env, road);
            const QFileInfo exe(FakeLogger::program());
            const QString folder = r.folderIsRoot ? env.root : exe.absolutePath();
            QString executable = r.executable;
            if (executable == QLatin1String("@"))
                executable = QDir(folder).relativeFilePath(exe.absoluteFilePath());
            else if (executable == QLatin1String("kape-fakelogger"))
                executable = exe.fileName();
            // These settings override the ones the DataEnv constructor wrote.
            env.set(kProductKey, QStringLiteral("Protokollierpfad"), folder);
            env.set(kLoggingKey, QStringLiteral("Executable"), executable);
            // The test starts the logger itself, whatever the settings say, so only the restart
            // depends on the Executable rule.
            env.logger.start();
            env.openMain();

            runRoad(env, road);

            // Captured before the wait and used only in the failure message.
            const QStringList lines = env.logger.lines();
            if (r.starts) {
                // The restart can come after the road returns, so the fourth log line is awaited.
                ASSERT_TRUE(waitFor([&] { return env.logger.lines().size() >= 4; }));
            }
            // Without a restart the log keeps three lines ("start ", "cmd 6 0", "end"); the
            // restart adds a fourth.
            EXPECT_EQ(env.logger.lines().size(), r.starts ? 4 : 3) << s(lines.join(QLatin1Char('|')));
            const QString boxes = env.boxes().join(QLatin1Char('\n'));
            // Text 5300 appears in a box exactly when the restart did not happen.
            EXPECT_EQ(boxes.contains(t(5300)), !r.starts) << s(boxes);
            env.main.reset();
            env.logger.stopAll();
        }
    }
}

TEST(LoggingComesBack, MoveClosesItsWaitFormBeforeEveryMessage)
{
    struct Row {
        const char *what;
        std::function<void(DataEnv &)> arrange;
        bool ignore6;
        std::deque<int> answers;
        QList<int> heads;   // text numbers
    };
    const Row rows[] = {
        {"an unreadable start setting", [](DataEnv &env) {
             env.set(interfaceKey(2), QStringLiteral("StartAuto"), QStringLiteral("x"));
         }, false, {}, {50140}},
        {"a logging program that does not end", [](DataEnv &env) { env.setLogging(1, 1, 0); }, true, {vbOK, vbCancel},
         {50130, 50130}},
        {"a failed copy", [](DataEnv &env) {
             env.setLogging(1, 1, 0);
             fDataFolderMoveOps().copy = [](const QString &, const QString &) { return 3L; };
         }, false, {}, {50550, 50140}},
        {"a move that succeeds", [](DataEnv &env) { env.setLogging(1, 1, 0); }, false, {}, {50550}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        // Declared after env, so it is destroyed before env; while it is installed, env's own
        // presenter records nothing.
        WaitWatchingPresenter presenter;
        ScopedMessagePresenter scoped(&presenter);
        r.arrange(env);
        env.logger.start(r.ignore6);
        env.openMain();
        // Each clock reading moves on 1000 ms, so the wait for a logger that does not end passes
        // in about thirty readings.
        env.clock.m_step = 1000;
        // Used only by the row whose logger ignores command 6: the first 50130 box is answered OK
        // and the second Cancel.
        presenter.answers = r.answers;

        // The result is not checked here; only the boxes and the wait form are.
        env.main->uChangeDatenpfad(env.root + QStringLiteral("/neu/Daten"), env.data);

        QStringList heads;
        for (const auto &q : presenter.requests)
            heads << q.text.section(QStringLiteral("\r\n"), 0, 0);
        EXPECT_EQ(heads, texts(r.heads));
        // Every box was shown with no visible wait form, on every road, whether the move succeeded
        // or failed.
        EXPECT_EQ(presenter.waitShown, std::vector<bool>(presenter.requests.size(), false));
        EXPECT_FALSE(fWaitForm() && fWaitForm()->isVisible());
        // Killed directly, because in one row the logger ignores command 6.
        env.logger.proc.kill();
        env.logger.proc.waitForFinished();
        env.main.reset();
    }
}
