// Moving the data folder through the main window, with the stand-in logging
// program: the happy path byte for byte, the restart with "/PROJ_TEST"
// exactly when an interface logged or starts automatically, the refusals
// before anything closes, failures before the switch leaving everything as
// it was, an old folder that cannot be deleted, and a logging program that
// does not end.
#include "tests/ausw_data/DataTestEnv.h"

#include "Ausw/shell/LoggerControl.h"
#include "shared/FileCopyIO.h"

using namespace ausw_data;

namespace {

// Looks up a text by its number.
QString fmt(int textNr) { return fGetText(textNr); }

// Entries below `root` (root included) that are not owner-only: folders
// 0700, files 0600.
QStringList notOwnerOnly(const QString &root)
{
    QStringList out;
    // Collects each relative path whose permission bits differ from owner-only.
    auto check = [&](const QString &p) {
        const QFileInfo fi(p);
        // Links are skipped, so only real files and folders are judged.
        if (fi.isSymLink())
            return;
        // Only these nine bits are compared; the ReadUser-style bits that Qt also reports are
        // masked out.
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                         | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                         | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const auto want = fi.isDir() ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     : QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // Exact equality: a file at 0644 is listed because of its group and other read bits, and
        // so is a folder at 0600, which lacks the owner's execute bit.
        if ((fi.permissions() & all) != want)
            out << QDir(root).relativeFilePath(p);
    };
    // The iterator does not yield the root itself, so it is checked first.
    check(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return out;
}

}  // namespace

TEST(Move, HappyPathTable)
{
    struct Row {
        const char *what;
        bool loggerRuns;
        int started, startAuto;   // interface 3
        QString restartLine;      // "" no restart
        bool message50550;
    };
    // The restart carries /PROJ_TEST when interface 3 logged or starts automatically, a plain
    // "start " otherwise; with no logger running there is no log at all.
    const Row rows[] = {
        {"logging, Started 1", true, 1, 0, QStringLiteral("start /PROJ_TEST"), true},
        {"StartAuto 1", true, 0, 1, QStringLiteral("start /PROJ_TEST"), true},
        {"neither", true, 0, 0, QStringLiteral("start "), false},
        {"not running", false, 1, 1, QString(), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        env.setLogging(3, r.started, r.startAuto);
        // Snapshot of the old folder; -wal and -shm files are left out, so open databases do not
        // disturb the comparison.
        const auto before = folderBytes(env.data);
        // The nested note must be in the snapshot, so the comparison covers a subfolder too.
        ASSERT_TRUE(before.count(QStringLiteral("Notizen/liesmich.txt")));
        if (r.loggerRuns)
            env.logger.start();
        env.openMain();
        const QString target = env.root + QStringLiteral("/neu/Daten");

        ASSERT_TRUE(env.main->uChangeDatenpfad(target, env.data));

        // The new folder must hold the same files, byte for byte.
        EXPECT_EQ(folderBytes(target), before);
        EXPECT_FALSE(QFileInfo::exists(env.data));
        EXPECT_EQ(notOwnerOnly(target), QStringList());
        EXPECT_EQ(s(env.datenpfad()), s(target));
        EXPECT_EQ(s(gDataPath), s(target));
        EXPECT_TRUE(gdbProjekte.isOpen());
        // After the switch the tree and the active view are back on the projects node.
        EXPECT_EQ(s(env.main->treeView()->fSelectedKey()), "PROJ_DEF");
        EXPECT_EQ(s(env.main->fActiveView()->Tag), "PROJ_DEF");
        EXPECT_TRUE(env.main->isEnabled());
        EXPECT_FALSE(gbDataFolderBusy);
        QStringList expected;
        if (r.loggerRuns) {
            // The logger was sent command 6 and ended. Its restart can come after uChangeDatenpfad
            // returns, so the fourth line is awaited.
            expected << QStringLiteral("start ") << QStringLiteral("cmd 6 0") << QStringLiteral("end");
            ASSERT_TRUE(waitFor([&] { return env.logger.lines().size() >= 4; }));
            expected << r.restartLine;
        }
        // With no logger running there is no log file, and lines() is empty.
        EXPECT_EQ(env.logger.lines(), expected);
        EXPECT_EQ(env.boxHeads().contains(fmt(50550)), r.message50550) << s(env.boxes().join(QLatin1Char('\n')));
        // Text 50550 is the only box, and only in the rows that restart with /PROJ_TEST.
        EXPECT_EQ(env.boxes().size(), r.message50550 ? 1 : 0) << s(env.boxes().join(QLatin1Char('\n')));
        // The restarted one is the logging program now.
        EXPECT_EQ(fIsProgramRunning(kTitleProtokollierung), r.loggerRuns);
    }
}

TEST(Move, RefusedBeforeAnythingCloses)
{
    struct Row {
        const char *what;
        QString target;   // relative to the temporary root ("@" the data folder)
    };
    // An empty target means the test root itself, which contains the data folder.
    const Row rows[] = {
        {"the data folder itself", QStringLiteral("@")},
        {"new inside old", QStringLiteral("@/Unter/Daten")},
        {"old inside new", QStringLiteral("")},
        {"a link to the data folder", QStringLiteral("alias")},
        {"through a link into the data folder", QStringLiteral("alias/Daten")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        // The link is made in every row, even where the target does not use it.
        ASSERT_TRUE(QFile::link(env.data, env.root + QStringLiteral("/alias")));
        QString target = r.target;
        // Every "@" becomes the data folder's path. Relative targets are put under the root, for
        // example "alias/Daten" becomes root/alias/Daten, and an empty target becomes root itself.
        target.replace(QLatin1Char('@'), env.data);
        if (!target.startsWith(QLatin1Char('/')))
            target = env.root + (target.isEmpty() ? QString() : QStringLiteral("/") + target);
        // With interface 1 both logging and auto-starting, closing anything would show in the log;
        // only "start " may appear.
        env.setLogging(1, 1, 1);
        const auto before = folderBytes(env.data);
        env.logger.start();
        env.openMain();
        const QString storedBefore = env.datenpfad();

        EXPECT_FALSE(env.main->uChangeDatenpfad(target, env.data));

        // The refusal is the only box, with text 50710 and title 50712.
        EXPECT_EQ(env.boxHeads(), QStringList{fmt(50710)});
        EXPECT_EQ(s(env.presenter.requests.at(0).title), s(fmt(50712)));
        EXPECT_EQ(env.logger.lines(), QStringList{QStringLiteral("start ")});
        EXPECT_TRUE(fIsProgramRunning(kTitleProtokollierung));
        EXPECT_TRUE(gdbProjekte.isOpen());
        EXPECT_EQ(s(env.main->fActiveView()->Tag), "PROJ_DEF");
        EXPECT_EQ(env.datenpfad(), storedBefore);
        EXPECT_EQ(s(gDataPath), s(env.data));
        // Nothing that still uses the data folder stays open during the byte comparison.
        env.main.reset();
        uCloseDatabases();
        EXPECT_EQ(folderBytes(env.data), before);
    }
}

TEST(Move, FailureBeforeTheSwitchLeavesEverythingAsItWas)
{
    struct Row {
        const char *what;
        bool targetExists;
        std::function<void(DataFolderMoveOps &)> inject;
        QString errHead;   // the message's second line starts with this
    };
    // The last number in errHead is the copy's result: 3 from the failing copy, 0 where the copy
    // itself reports success.
    const Row rows[] = {
        {"the Datenpfad write fails", false,
         [](DataFolderMoveOps &o) { o.writeDatenpfad = [](const QString &) { return false; }; },
         QStringLiteral("(Err: -2147220504 : 0)")},
        {"the copy fails", false,
         [](DataFolderMoveOps &o) {
             // Makes the target before failing, so the later check shows that a target the move
             // created is removed again.
             o.copy = [](const QString &, const QString &target) {
                 QDir().mkpath(target);
                 return 3L;
             };
         },
         QStringLiteral("(Err: -2147220504 : 3)")},
        {"the copy differs", true,
         [](DataFolderMoveOps &o) {
             // A real copy whose note is then altered, so the comparison of the two folders cannot
             // match.
             o.copy = [](const QString &source, const QString &target) {
                 const long rc = fCopyFiles(source, target, 0x214);
                 QFile f(target + QStringLiteral("/Notizen/liesmich.txt"));
                 f.open(QIODevice::WriteOnly | QIODevice::Truncate);
                 f.write("anders\n");
                 return rc;
             };
         },
         QStringLiteral("(Err: -2147220504 : 0)")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        // Interface 2 only starts automatically, which is still enough for a restart with
        // /PROJ_TEST.
        env.setLogging(2, 0, 1);
        const QString target = env.root + QStringLiteral("/neu/Daten");
        // A target that existed before the move must still exist afterwards.
        if (r.targetExists)
            QDir().mkpath(target);
        // Injected before openMain; the DataEnv destructor puts the default ops back.
        r.inject(fDataFolderMoveOps());
        const auto before = folderBytes(env.data);
        env.logger.start();
        env.openMain();
        const QString storedBefore = env.datenpfad();

        EXPECT_FALSE(env.main->uChangeDatenpfad(target, env.data));

        // First the 50550 box, then the error box; its lines are split on CRLF below.
        ASSERT_EQ(env.presenter.requests.size(), 2u) << s(env.boxes().join(QLatin1Char('\n')));
        EXPECT_EQ(s(env.boxHeads().at(0)), s(fmt(50550)));
        const QStringList lines = env.presenter.requests.at(1).text.split(QStringLiteral("\r\n"));
        EXPECT_EQ(s(lines.at(0)), s(fmt(50140)));
        EXPECT_EQ(s(lines.at(1)), s(r.errHead));
        EXPECT_EQ(s(env.presenter.requests.at(1).title), s(fmt(50142)));
        EXPECT_EQ(env.datenpfad(), storedBefore);
        EXPECT_EQ(s(gDataPath), s(env.data));
        EXPECT_EQ(QFileInfo::exists(target), r.targetExists);
        EXPECT_TRUE(gdbProjekte.isOpen());
        EXPECT_EQ(s(env.main->fActiveView()->Tag), "PROJ_DEF");
        EXPECT_TRUE(env.main->isEnabled());
        // Ended and started again, on the old folder.
        ASSERT_TRUE(waitFor([&] { return env.logger.lines().size() >= 4; }));
        EXPECT_EQ(env.logger.lines().at(3), QStringLiteral("start /PROJ_TEST"));
        env.main.reset();
        uCloseDatabases();
        EXPECT_EQ(folderBytes(env.data), before);
    }
}

TEST(Move, OldFolderThatCannotBeDeletedIsNamed)
{
    DataEnv env;
    const QString target = env.root + QStringLiteral("/neu/Daten");
    // Every removal reports 3, so the old folder survives the otherwise finished move.
    fDataFolderMoveOps().remove = [](const QString &) { return 3L; };
    const auto before = folderBytes(env.data);
    env.openMain();

    EXPECT_TRUE(env.main->uChangeDatenpfad(target, env.data));

    ASSERT_EQ(env.presenter.requests.size(), 1u);
    // The box names the old folder in parentheses on its third line.
    EXPECT_EQ(s(env.presenter.requests.at(0).text),
              s(fmt(50140) + QStringLiteral("\r\n") + fmt(50141) + QStringLiteral("\r\n(") + env.data + QLatin1Char(')')));
    EXPECT_EQ(s(env.presenter.requests.at(0).title), s(fmt(50142)));
    EXPECT_EQ(s(env.datenpfad()), s(target));
    EXPECT_EQ(folderBytes(target), before);
    EXPECT_TRUE(QFileInfo::exists(env.data));
    EXPECT_TRUE(gdbProjekte.isOpen());
}

TEST(Move, LoggingProgramThatDoesNotEnd)
{
    struct Row {
        const char *what;
        std::deque<int> answers;  // to the 50130 boxes
        int boxes;
    };
    // Each OK leads to another wait and another box; Cancel gives up the move.
    const Row rows[] = {
        {"Cancel at once", {vbCancel}, 1},
        {"OK, then Cancel", {vbOK, vbCancel}, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        env.setLogging(1, 1, 0);
        const auto before = folderBytes(env.data);
        // The logger ignores command 6 and so never ends.
        env.logger.start(true);
        env.openMain();
        const QString storedBefore = env.datenpfad();
        env.presenter.answers = r.answers;
        // Each clock reading moves on 1000 ms, so 30 s of clock time pass after about thirty
        // readings.
        env.clock.m_step = 1000;
        const QString target = env.root + QStringLiteral("/neu/Daten");
        // The clock time before the move, for measuring how long it waited.
        const std::int64_t start = env.clock.m_now;

        EXPECT_FALSE(env.main->uChangeDatenpfad(target, env.data));

        // One box per answer consumed: Cancel at once gives one box, OK then Cancel gives two.
        ASSERT_EQ(int(env.presenter.requests.size()), r.boxes);
        for (const auto &q : env.presenter.requests) {
            EXPECT_EQ(s(q.text), s(fmt(50130) + QStringLiteral("\r\n") + fmt(50131)));
            EXPECT_EQ(s(q.title), s(fmt(50132)));
            EXPECT_EQ(q.style, 65u);
        }
        // The main window was disabled meanwhile, the data folder busy.
        EXPECT_EQ(env.presenter.mainEnabled, std::vector<bool>(std::size_t(r.boxes), false));
        EXPECT_EQ(env.presenter.busy, std::vector<bool>(std::size_t(r.boxes), true));
        // Asked only once 30 s (of the clock) had passed, and again after 30 s more.
        EXPECT_GE(env.clock.m_now - start, 30000 * r.boxes);
        EXPECT_LT(env.clock.m_now - start, 36000 * r.boxes);
        // The logger is still running, and the move is abandoned with nothing changed.
        EXPECT_TRUE(fIsProgramRunning(kTitleProtokollierung));
        EXPECT_EQ(env.datenpfad(), storedBefore);
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(gdbProjekte.isOpen());
        EXPECT_EQ(s(env.main->fActiveView()->Tag), "PROJ_DEF");
        EXPECT_TRUE(env.main->isEnabled());
        EXPECT_FALSE(gbDataFolderBusy);
        // Killed directly, because it ignores command 6.
        env.logger.proc.kill();
        env.logger.proc.waitForFinished();
        env.main.reset();
        uCloseDatabases();
        EXPECT_EQ(folderBytes(env.data), before);
    }
}

TEST(Move, UnreadableStartSettingStopsBeforeAnythingCloses)
{
    DataEnv env;
    // A StartAuto value that does not read as a number.
    env.set(interfaceKey(2), QStringLiteral("StartAuto"), QStringLiteral("x"));
    const auto before = folderBytes(env.data);
    env.logger.start();
    env.openMain();
    const QString storedBefore = env.datenpfad();
    const QString target = env.root + QStringLiteral("/neu/Daten");

    EXPECT_FALSE(env.main->uChangeDatenpfad(target, env.data));

    ASSERT_EQ(env.presenter.requests.size(), 1u);
    // Lines: head 50140, the error code with 0, text 6200, and a last line that names the setting.
    const QStringList lines = env.presenter.requests.at(0).text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(s(lines.at(0)), s(fmt(50140)));
    EXPECT_EQ(s(lines.at(1)), "(Err: -2147220504 : 0)");
    EXPECT_EQ(s(lines.at(2)), s(fmt(6200)));
    EXPECT_TRUE(lines.at(3).contains(QStringLiteral("StartAuto of interface 2"))) << s(lines.at(3));
    // Only "start ", so command 6 was never sent: the setting is read before anything closes.
    EXPECT_EQ(env.logger.lines(), QStringList{QStringLiteral("start ")});
    EXPECT_EQ(env.datenpfad(), storedBefore);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(gdbProjekte.isOpen());
    EXPECT_EQ(s(env.main->fActiveView()->Tag), "PROJ_DEF");
    env.main.reset();
    uCloseDatabases();
    EXPECT_EQ(folderBytes(env.data), before);
}
