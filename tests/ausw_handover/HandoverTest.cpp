// Handing project administration over to the logging program and taking it
// back, with the evaluation program's shell in this process and the real
// KAPE_Protokollierung (headless) as the other program; the command
// receiver's commands 2, 4 and 5.
#include "tests/ausw_shell/AuswTestEnv.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/WaitFor.h"

#include "Ausw/shell/Handover.h"
#include "Ausw/shell/frmProjDef.h"
#include "Ausw/shell/mdiAusw.h"
#include "platform/db/RecordSetModel.h"
#include "platform/messaging/LocalEndpoint.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Messaging.h"
#include "shared/frmWait.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTableView>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace ausw;
using kape::ui::MessageRequest;
using kape::ui::RecordingMessagePresenter;
using kape::ui::ScopedMessagePresenter;

namespace {

// Shared by every wait in this file, including settle().
constexpr kape::test::Waiter waitFor{30000, 20};

std::string s(const QString &q)
{
    return q.toStdString();
}

// "title | text" of a message list as the language database words it.
std::string box(std::initializer_list<int> texts, int title)
{
    // Builds the same "title | text" form that Shell::messages() produces, with the lines joined
    // by CRLF as the messages hold them.
    QStringList lines;
    for (int n : texts)
        lines << fGetText(n);
    return s(fGetText(title) + QStringLiteral(" | ") + lines.join(QStringLiteral("\r\n")));
}

// Lets the events of the next moments run (commands delivered run after
// their delivery).
void settle(int ms = 200)
{
    // The condition becomes true only at the deadline, so this always waits the full ms while
    // waitFor lets events run.
    QDeadlineTimer quiet(ms);
    waitFor([&] { return quiet.hasExpired(); });
}

QByteArray cmdline(qint64 pid)
{
    // On Linux the file holds the arguments, each ending in a NUL. The result is empty when the
    // process is gone or the file cannot be read.
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A clock that stands still until a test moves it; a sleep moves it to the
// deadline and first runs the hook.
struct FakeClock : kape::serial::Clock {
    // Starts at 1'000'000. A sleepUntil(1'005'000) from that value records 5000 and leaves now at
    // 1'005'000.
    std::int64_t now = 1'000'000;
    std::vector<std::int64_t> sleeps;  // lengths asked for
    std::function<void()> duringSleep;
    std::int64_t nowMs() const override { return now; }
    void sleepUntil(std::int64_t deadlineMs) override
    {
        sleeps.push_back(deadlineMs - now);
        if (duringSleep)
            duringSleep();
        // max() keeps the clock from going back when the deadline already lies in the past.
        now = std::max(now, deadlineMs);
    }
};

// Records the messages; a hook may run while one is shown (as a real box
// lets commands through).
struct Presenter : RecordingMessagePresenter {
    // Runs after the base class has recorded the request and taken its answer, so the hook already
    // sees the message in requests.
    std::function<void(const MessageRequest &)> whileShown;
    int present(const MessageRequest &r) override
    {
        const int answer = RecordingMessagePresenter::present(r);
        if (whileShown)
            whileShown(r);
        return answer;
    }
};

// Counts the commands handed to the receiver.
struct Deliveries {
    std::vector<int> commands;
    QMetaObject::Connection c;
    // Only commands delivered after construction are counted. The destructor disconnects because
    // the lambda captures this.
    Deliveries()
    {
        c = QObject::connect(kape::messaging::MessagingEvents::instance(), &kape::messaging::MessagingEvents::commandDelivered,
                             [this](int command, int) { commands.push_back(command); });
    }
    ~Deliveries() { QObject::disconnect(c); }
};

struct Shell {
    AuswEnv env;
    Presenter presenter;
    // Declared after presenter, so it is built after it and destroyed before it.
    ScopedMessagePresenter scoped{&presenter};
    FakeClock clock;
    int beeps = 0;
    std::unique_ptr<mdiAusw> w;
    // A logging program stand-in in this process: it only claims the name.
    std::unique_ptr<kape::messaging::LocalEndpoint> fakePeer;
    std::vector<kape::messaging::Frame> peerFrames;

    Shell()
    {
        // What a started logging program inherits.
        qputenv("KAPE_HEADLESS", "1");
        // These are set before any logging program is started, so a started program inherits them.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        gbDataFolderBusy = false;
        uSetHandoverClock(&clock);
        uSetBeeper([this] { ++beeps; });
        // The tests see the first value as the single 5000 pause on take-back and the second as
        // the 30000 limit for a started program that never appears.
        uSetHandoverTiming({5000, 30000, 100});
        // The sections the logging program writes to.
        QFile f(env.settings);
        EXPECT_TRUE(f.open(QIODevice::Append));
        // Appends empty section headers to the settings file, for the sections the logging program
        // writes to.
        f.write(QStringLiteral("[%1]\n[%2]\n").arg(kLoggingWindowKey, kPortsKey).toUtf8());
        f.close();
        env.set(kLoggingKey, QStringLiteral("FalseCodeCheck"), QStringLiteral("0"));
        QString err;
        // Each Shell gets its own evaluation database created from the eval_template schema.
        EXPECT_TRUE(kape::db::createFromSchema(env.data + QStringLiteral("/KAPE_E_Clean.cdb"), QStringLiteral("eval_template"),
                                               &err));
        EXPECT_TRUE(fHookMainWindow(kAuswTitle, uAuswWindowProc));
    }
    ~Shell()
    {
        w.reset();
        fakePeer.reset();
        // A logging program this test had started and left running.
        if (const qint64 pid = fLastStartedProtokollierungPid(); pid > 0 && cmdline(pid).endsWith("/PROJ_VERWALTUNG\0"))
            ::kill(pid_t(pid), SIGKILL);
        // The endpoint, clock, beeper and busy flag are process-wide, so they are reset before the
        // next Shell sets them again.
        uReleaseProgramEndpoint();
        uSetHandoverClock(nullptr);
        uSetBeeper({});
        gbDataFolderBusy = false;
    }

    // The real logging program as the one to start.
    void useRealProgram()
    {
        const QFileInfo fi(QStringLiteral(KAPE_TOOL_KAPE_PROTOKOLLIERUNG));
        // The tool path is split into the folder and file-name settings that the shell reads.
        setProgram(fi.absolutePath(), fi.fileName());
    }
    void setProgram(const QString &folder, const QString &executable)
    {
        env.set(kProductKey, QStringLiteral("Protokollierpfad"), folder);
        env.set(kLoggingKey, QStringLiteral("Executable"), executable);
    }
    void startFakePeer()
    {
        // Claims the logging program's name inside this process, so the shell finds it running
        // without starting anything. Incoming frames are kept as (message, command, argument).
        fakePeer.reset(kape::messaging::LocalEndpoint::claim(kTitleProtokollierung));
        ASSERT_TRUE(fakePeer);
        QObject::connect(fakePeer.get(), &kape::messaging::LocalEndpoint::frameReceived,
                         [this](qint32 m, qint32 c, qint32 a) { peerFrames.push_back({m, c, a}); });
    }

    void start()
    {
        gProjektID = fReadStartProjekt();
        // An ASSERT inside a void member returns from start(); the window is then never made, and
        // w stays null.
        ASSERT_TRUE(fOpenProjekteDB());
        w = std::make_unique<mdiAusw>();
        w->MDIForm_Load();
    }
    // The toolbar's project administration button, answering the question.
    void pressProjDef(int answer = vbYes)
    {
        // The answer is queued before the press because the question is the first message the
        // press shows.
        presenter.answers.push_back(answer);
        w->tbarSymb_ButtonClick(QStringLiteral("PROJ_DEF"));
    }
    frmProjDef *projDef() const { return qobject_cast<frmProjDef *>(w->fView(ViewKind::ProjDef)); }
    QString view() const { return w->fActiveView() ? w->fActiveView()->objectName() : QString(); }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto &r : presenter.requests)
            out.push_back(s(r.title + QStringLiteral(" | ") + r.text));
        return out;
    }
    // ProjektNr of every grid row, in order.
    QStringList gridNumbers() const
    {
        QStringList l;
        frmProjDef *v = projDef();
        // The column index is taken from grsProjekte but used on the view's model, so both must
        // share the same column layout.
        const int col = grsProjekte.fieldIndex(QStringLiteral("ProjektNr"));
        for (int r = 0; r < v->model->rowCount(); ++r)
            l << v->model->data(v->model->index(r, col)).toString();
        return l;
    }
    QString status() const { return w->fStatusText(1); }
    bool handedOver() const
    {
        // Handed over means the state, a minimized and disabled window, closed databases, no valid
        // project record set and no active view, all at once.
        return fHandoverState() == HandoverState::HandedOver && w->isMinimized() && !w->isEnabled()
               && !gdbProjekte.isOpen() && !gdbEval.isOpen() && !grsProjekte.isValid() && !w->fActiveView();
    }
    bool backAtWork() const
    {
        return fHandoverState() == HandoverState::Working && w->isEnabled() && !w->isMinimized() && gdbProjekte.isOpen();
    }
    // Sends a command to this program through its endpoint, as the logging
    // program does.
    static void post(int command, int argument = 0)
    {
        // Posts to this program's own title, so the command takes the same path as one sent by the
        // logging program.
        ASSERT_EQ(fPostToProgram(kTitleAuswertung, WM_KAPE, command, argument), kPostOk);
    }
};

bool alive(qint64 pid)
{
    // Signal 0 only tests that the pid exists. An exited but unreaped process has an empty
    // cmdline, so it also counts as gone.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0 && !cmdline(pid).isEmpty();
}

// The logging program's configuration dialog holds the projects database
// open (its write-ahead log exists) while the shell's is closed.
bool loggerHoldsProjects(const AuswEnv &env)
{
    // The presence of the -wal file next to the database is taken as a sign that it is open.
    return QFile::exists(env.data + QStringLiteral("/KAPE_Projekte.mdb-wal"));
}

}  // namespace

TEST(Handover, NotRunningStartsTheLoggingProgramAndItsCommand2BringsTheNewProject)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    sh.useRealProgram();
    sh.start();
    ASSERT_EQ(s(sh.status()), "Projekt: 100, Rathaus");
    ASSERT_FALSE(fIsProgramRunning(kTitleProtokollierung));

    sh.pressProjDef();
    // Only the question has been shown at this point; no further message comes with the handover.
    EXPECT_EQ(sh.messages(), (std::vector<std::string>{box({50160, 50161}, 50162)}));
    EXPECT_EQ(sh.presenter.requests.at(0).style, 35u);
    ASSERT_TRUE(sh.handedOver());
    // Nothing of this program holds the projects database now (the logging
    // program shows its administration only after its splash second).
    EXPECT_FALSE(loggerHoldsProjects(sh.env));
    // This is 0 here with the window left normal, and 2 in the next test after showMaximized.
    EXPECT_EQ(sh.projDef()->iOldWindowState, 0);
    // Started directly with the one argument.
    const qint64 pid = fLastStartedProtokollierungPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return fIsProgramRunning(kTitleProtokollierung); }));
    const QByteArray expectedCmdline =
        QFileInfo(QStringLiteral(KAPE_TOOL_KAPE_PROTOKOLLIERUNG)).absoluteFilePath().toUtf8() + '\0' + "/PROJ_VERWALTUNG" + '\0';
    // The expected command line is the absolute path, a NUL, /PROJ_VERWALTUNG and a NUL: exactly
    // one argument.
    EXPECT_EQ(cmdline(pid), expectedCmdline);
    ASSERT_TRUE(waitFor([&] { return loggerHoldsProjects(sh.env); }));
    EXPECT_TRUE(sh.handedOver());

    // A project comes in; command 6 closes the logging program, whose
    // administration says so with command 2 on its way out.
    sh.env.addProject(QStringLiteral("200"), QStringLiteral("Schule"));
    // Closing the logging program makes its administration send command 2. That command, not the
    // program's exit, ends the handover.
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    ASSERT_TRUE(waitFor([&] { return sh.backAtWork() && !sh.view().isEmpty(); }));
    EXPECT_EQ(fLastTakeBackCause(), TakeBackCause::Command2);
    // A single pause of 5000 on the fake clock during the take-back.
    EXPECT_EQ(sh.clock.sleeps, (std::vector<std::int64_t>{5000}));
    EXPECT_EQ(s(sh.view()), "frmProjDef");
    EXPECT_EQ(sh.gridNumbers(), (QStringList{QStringLiteral("100"), QStringLiteral("200")}));
    // Project 200 shows up in the grid, but the open project stays 100.
    EXPECT_EQ(s(sh.status()), "Projekt: 100, Rathaus");
    EXPECT_TRUE(gdbEval.isOpen());
    EXPECT_TRUE(sh.w->treeView()->isEnabled());
    EXPECT_TRUE(waitFor([&] { return !alive(pid); }));
    EXPECT_EQ(sh.messages().size(), 1u);
}

TEST(Handover, RunningGetsCommand1AndWhileHandedOverCommand4OnlyBeeps)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    sh.start();
    sh.w->showMaximized();
    // With no interface holding a project it opens its configuration dialog.
    kape::test::ProgramProcess logger;
    logger.startProgram(QStringLiteral(KAPE_TOOL_KAPE_PROTOKOLLIERUNG), {}, kape::test::headlessEnvironment());
    ASSERT_TRUE(waitFor([&] { return fIsProgramRunning(kTitleProtokollierung); })) << s(logger.stderrText());

    Deliveries delivered;
    sh.pressProjDef();
    ASSERT_TRUE(sh.handedOver());
    // The program was already running, so the shell starts nothing; the pid stays 0.
    EXPECT_EQ(fLastStartedProtokollierungPid(), 0);
    EXPECT_EQ(sh.projDef()->iOldWindowState, 2);

    // The tray's "show the evaluation program" while handed over.
    Shell::post(cmdActivateAuswertung);
    // While handed over, command 4 only beeps and leaves the handover as it is.
    ASSERT_TRUE(waitFor([&] { return sh.beeps == 1; }));
    EXPECT_TRUE(sh.handedOver());
    EXPECT_EQ(delivered.commands, (std::vector<int>{cmdActivateAuswertung}));

    // Command 1 put it into administration mode: closing it sends 2.
    sh.env.addProject(QStringLiteral("050"), QStringLiteral("Bahnhof"));
    // Project 050 is added before closing. The grid below must list it first, which shows that it
    // was re-read and sorted.
    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    ASSERT_TRUE(waitFor([&] { return sh.backAtWork() && !sh.view().isEmpty(); })) << s(logger.stderrText());
    EXPECT_EQ(fLastTakeBackCause(), TakeBackCause::Command2);
    EXPECT_TRUE(waitFor([&] { return logger.proc.state() == QProcess::NotRunning; }));
    EXPECT_EQ(logger.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(logger.proc.exitCode(), 0);
    // The window comes back maximized, as it was before the handover.
    EXPECT_TRUE(sh.w->isMaximized());
    EXPECT_EQ(sh.gridNumbers(), (QStringList{QStringLiteral("050"), QStringLiteral("100")}));
    // Back at work, command 4 brings the window to the front in normal state.
    Shell::post(cmdActivateAuswertung);
    // Back at work, the same command returns the window to normal state without a further beep.
    ASSERT_TRUE(waitFor([&] { return !sh.w->isMaximized(); }));
    EXPECT_EQ(sh.beeps, 1);
}

TEST(Handover, KilledLoggingProgramEndsTheHandover)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    sh.start();
    kape::test::ProgramProcess logger;
    logger.startProgram(QStringLiteral(KAPE_TOOL_KAPE_PROTOKOLLIERUNG), {}, kape::test::headlessEnvironment());
    ASSERT_TRUE(waitFor([&] { return fIsProgramRunning(kTitleProtokollierung); }));
    sh.pressProjDef();
    ASSERT_TRUE(sh.handedOver());
    // Still there: still handed over.
    settle(600);
    ASSERT_TRUE(sh.handedOver());

    logger.proc.kill();
    ASSERT_TRUE(logger.proc.waitForFinished(10000));
    ASSERT_TRUE(waitFor([&] { return sh.backAtWork() && !sh.view().isEmpty(); }));
    EXPECT_EQ(fLastTakeBackCause(), TakeBackCause::ProgramGone);
    EXPECT_EQ(s(sh.view()), "frmProjDef");
    EXPECT_EQ(s(sh.status()), "Projekt: 100, Rathaus");
    EXPECT_TRUE(gdbEval.isOpen());
    EXPECT_EQ(sh.messages().size(), 1u);
}

TEST(Handover, AStartedProgramThatNeverAnswersEndsItAfter30Seconds)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    // A program that ends at once without ever answering.
    const QFileInfo trueProgram(QStandardPaths::findExecutable(QStringLiteral("true")));
    // true ends at once and never answers, so the only way back is the time limit.
    ASSERT_TRUE(trueProgram.isExecutable());
    sh.setProgram(trueProgram.absolutePath(), trueProgram.fileName());
    sh.start();
    sh.pressProjDef();
    ASSERT_TRUE(sh.handedOver());
    ASSERT_GT(fLastStartedProtokollierungPid(), 0);
    // After 29999 on the fake clock and 500 ms of real events, the handover still stands. One more
    // unit reaches 30000 and ends it with NeverAppeared, so real time plays no part here.
    sh.clock.now += 29999;
    settle(500);
    ASSERT_TRUE(sh.handedOver());
    sh.clock.now += 1;
    ASSERT_TRUE(waitFor([&] { return sh.backAtWork() && !sh.view().isEmpty(); }));
    EXPECT_EQ(fLastTakeBackCause(), TakeBackCause::NeverAppeared);
    EXPECT_EQ(s(sh.view()), "frmProjDef");
}

// Refusals end the hand-over before anything closes.
TEST(Handover, RefusalsChangeNothing)
{
    // Folders below the test's own folder; "prog" there is a program that
    // would start (and end at once).
    struct Case {
        // The cases are a "no" or cancel to the question, an empty executable name, and four names
        // that do not resolve to a program file in the folder. One of the four is ../prog, which
        // points to an existing program outside the folder.
        const char *name;
        int answer;
        const char *folder;
        const char *executable;
        std::vector<int> messages;  // after the question: text and title
    };
    const Case cases[] = {
        {"no to the question", vbNo, "", "prog", {}},
        {"cancel", vbCancel, "", "prog", {}},
        {"empty Executable", vbYes, "", "", {50180, 50181}},
        {"missing file", vbYes, "", "KAPE_Protokollierung", {50190, 50191}},
        {"not executable", vbYes, "", "settings.ini", {50190, 50191}},
        {"a folder", vbYes, "", "sub", {50190, 50191}},
        {"a file of another folder", vbYes, "/sub", "../prog", {50190, 50191}},
    };
    const QString trueProgram = QStandardPaths::findExecutable(QStringLiteral("true"));
    ASSERT_FALSE(trueProgram.isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shell sh;
        // "prog" is a link to true, and "sub" is a folder, for the "a folder" and "../prog" cases.
        ASSERT_TRUE(QFile::link(trueProgram, sh.env.root + QStringLiteral("/prog")));
        ASSERT_TRUE(QDir().mkpath(sh.env.root + QStringLiteral("/sub")));
        sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
        sh.setProgram(sh.env.root + QString::fromUtf8(c.folder), QString::fromUtf8(c.executable));
        sh.start();
        sh.pressProjDef(c.answer);
        std::vector<std::string> expected{box({50160, 50161}, 50162)};
        if (!c.messages.empty())
            expected.push_back(box({c.messages[0]}, c.messages[1]));
        EXPECT_EQ(sh.messages(), expected);
        if (sh.presenter.requests.size() > 1) {
            // Only the second message, the refusal, is checked for style 16.
            EXPECT_EQ(sh.presenter.requests.back().style, 16u);
        }
        EXPECT_EQ(fHandoverState(), HandoverState::Working);
        EXPECT_EQ(fLastStartedProtokollierungPid(), 0);
        EXPECT_TRUE(sh.w->isEnabled());
        EXPECT_FALSE(sh.w->isMinimized());
        EXPECT_EQ(s(sh.view()), "frmProjDef");
        EXPECT_TRUE(gdbProjekte.isOpen());
        EXPECT_TRUE(gdbEval.isOpen());
        EXPECT_EQ(s(sh.status()), "Projekt: 100, Rathaus");
    }
}

TEST(Handover, TheTakeBackPausesWithTheWaitFormAndCommandsWaitForIt)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    const qint32 b = sh.env.addProject(QStringLiteral("200"), QStringLiteral("Schule"));
    // Interface 1 is given project 200. The test expects project 200 to be the open project once
    // the take-back is done.
    sh.env.set(interfaceKey(1), QStringLiteral("Projekt_ID"), b);
    sh.start();
    sh.startFakePeer();
    sh.pressProjDef();
    ASSERT_TRUE(sh.handedOver());
    ASSERT_TRUE(waitFor([&] { return !sh.peerFrames.empty(); }));
    // With the name already claimed, the shell starts no program and sends one frame: the command
    // that opens the administration, with argument 0.
    EXPECT_EQ(sh.peerFrames, (std::vector<kape::messaging::Frame>{{WM_KAPE, cmdOpenProjVerwaltung, 0}}));

    Deliveries delivered;
    QString waitText;
    bool restoredBeforePause = false;
    // Runs only during the first pause, then clears itself. At that moment the window must already
    // be restored but still disabled, and the wait form must show text 4600. Commands 4 and 5
    // posted now are delivered only after the pause ends.
    sh.clock.duringSleep = [&] {
        waitText = fWaitForm() ? fWaitForm()->lbl->text() : QString();
        restoredBeforePause = !sh.w->isMinimized() && !sh.w->isEnabled();
        // Commands arriving now wait for the pause to end.
        Shell::post(cmdActivateAuswertung);
        Shell::post(cmdProjekteChanged);
        sh.clock.duringSleep = nullptr;
    };
    Shell::post(cmdProjVerwaltungClosed);
    // Two messages means the question plus command 5's message. The busy flag must also be down
    // before the results are read.
    ASSERT_TRUE(waitFor([&] { return sh.presenter.requests.size() == 2 && !gbProjekteChangedBusy; }));
    settle();
    EXPECT_EQ(s(waitText), s(fGetText(4600)));
    EXPECT_TRUE(restoredBeforePause);
    EXPECT_EQ(sh.clock.sleeps, (std::vector<std::int64_t>{5000}));
    EXPECT_EQ(fWaitForm(), nullptr);
    EXPECT_EQ(fHandoverState(), HandoverState::Working);
    // The two that waited ran after it: the window was enabled again (no
    // beep) and the project list re-read.
    EXPECT_EQ(delivered.commands, (std::vector<int>{cmdProjVerwaltungClosed, cmdActivateAuswertung, cmdProjekteChanged}));
    // Command 4 ran after the take-back had enabled the window, so it did not beep.
    EXPECT_EQ(sh.beeps, 0);
    EXPECT_EQ(sh.messages(), (std::vector<std::string>{box({50160, 50161}, 50162), box({50090}, 50091)}));
    EXPECT_EQ(s(sh.view()), "frmProjDef");
    EXPECT_EQ(s(sh.status()), "Projekt: 200, Schule");
    EXPECT_EQ(gProjektID, b);
}

TEST(Handover, Commands2And4And5WithASecondNumberActAsWithZero)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    sh.start();
    sh.startFakePeer();
    sh.pressProjDef();
    ASSERT_TRUE(sh.handedOver());

    Deliveries delivered;
    // The argument is 1 instead of 0; each command below must act exactly as with 0.
    Shell::post(cmdActivateAuswertung, 1);   // handed over: a beep
    ASSERT_TRUE(waitFor([&] { return sh.beeps == 1; }));
    Shell::post(cmdProjVerwaltungClosed, 1);
    ASSERT_TRUE(waitFor([&] { return sh.backAtWork() && !sh.view().isEmpty(); }));
    EXPECT_EQ(fLastTakeBackCause(), TakeBackCause::Command2);
    Shell::post(cmdProjekteChanged, 1);
    ASSERT_TRUE(waitFor([&] { return sh.presenter.requests.size() == 2 && !gbProjekteChangedBusy; }));
    EXPECT_EQ(sh.messages().back(), box({50090}, 50091));
    sh.w->showMaximized();
    Shell::post(cmdActivateAuswertung, 1);
    ASSERT_TRUE(waitFor([&] { return !sh.w->isMaximized(); }));
    EXPECT_EQ(delivered.commands,
              (std::vector<int>{cmdActivateAuswertung, cmdProjVerwaltungClosed, cmdProjekteChanged, cmdActivateAuswertung}));
    EXPECT_EQ(sh.beeps, 1);
}

TEST(Handover, NoProjectLeftDisablesTheTreeAndSaysSo)
{
    Shell sh;
    const qint32 a = sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    // Gives the project interface settings, so that DG_INT1 exists in the tree before all projects
    // are deleted.
    ASSERT_TRUE(sh.env.setBasiswerte(a, {{{-1, 0, {}, {}}, {0, 0, {}, {}}, {0, 0, {}, {}}, {0, 0, {}, {}}}}));
    sh.start();
    ASSERT_TRUE(sh.w->treeView()->fExists(QStringLiteral("DG_INT1")));
    sh.startFakePeer();
    sh.pressProjDef();
    ASSERT_TRUE(sh.handedOver());
    {
        kape::db::Database db;
        ASSERT_TRUE(db.open(sh.env.data + QStringLiteral("/KAPE_Projekte.mdb")));
        // All projects are deleted while the shell holds no connection to the database.
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM Projekte")));
    }
    Shell::post(cmdProjVerwaltungClosed);
    ASSERT_TRUE(waitFor([&] { return fHandoverState() == HandoverState::Working; }));
    EXPECT_EQ(sh.messages(), (std::vector<std::string>{box({50160, 50161}, 50162), box({50080, 50081}, 50082)}));
    EXPECT_EQ(sh.presenter.requests.back().style, 64u);
    EXPECT_FALSE(sh.w->treeView()->isEnabled());
    EXPECT_FALSE(sh.w->tbarTree->isEnabled());
    EXPECT_TRUE(sh.w->isEnabled());
    EXPECT_EQ(s(sh.status()), "Projekt: kein Projekt");
    EXPECT_FALSE(sh.w->treeView()->fExists(QStringLiteral("DG_INT1")));
    EXPECT_TRUE(gdbProjekte.isOpen());
    // With no project left, the evaluation database stays closed while the projects database
    // reopens.
    EXPECT_FALSE(gdbEval.isOpen());
}

TEST(Handover, AProjectsDatabaseThatWillNotReopenLeavesTheProgramUsable)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    sh.start();
    sh.startFakePeer();
    sh.pressProjDef();
    ASSERT_TRUE(sh.handedOver());
    // Moving the file away makes the reopen after command 2 fail.
    ASSERT_TRUE(QFile::rename(sh.env.data + QStringLiteral("/KAPE_Projekte.mdb"), sh.env.root + QStringLiteral("/away.mdb")));
    Shell::post(cmdProjVerwaltungClosed);
    ASSERT_TRUE(waitFor([&] { return fHandoverState() == HandoverState::Working; }));
    ASSERT_EQ(sh.presenter.requests.size(), 2u);
    const MessageRequest &m = sh.presenter.requests.back();
    EXPECT_EQ(m.style, 16u);
    EXPECT_EQ(s(m.title), s(fGetText(50072)));
    // The text must begin with texts 50070 and 6200 and continue with "1, ", and it must not
    // contain text 50071.
    EXPECT_TRUE(m.text.startsWith(fGetText(50070) + QStringLiteral("\r\n\r\n") + fGetText(6200) + QStringLiteral("\r\n1, "))) << s(m.text);
    EXPECT_FALSE(m.text.contains(fGetText(50071)));
    EXPECT_FALSE(sh.w->treeView()->isEnabled());
    EXPECT_TRUE(sh.w->isEnabled());
    EXPECT_TRUE(sh.w->menuBar()->isEnabled());
    EXPECT_EQ(s(sh.status()), "Projekt: kein Projekt");
    EXPECT_FALSE(gdbProjekte.isOpen());
    EXPECT_FALSE(grsProjekte.isValid());
    // The projects view's button is not offered; a command 5 finds nothing to read.
    EXPECT_FALSE(sh.w->tbarSymb()->fVisible(QStringLiteral("PROJ_DEF")));
    Shell::post(cmdProjekteChanged);
    settle();
    EXPECT_EQ(sh.presenter.requests.size(), 2u);
}

TEST(Handover, Command5KeepsTheOpenProjectAndASecondOneDuringItsMessageIsDropped)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    const qint32 b = sh.env.addProject(QStringLiteral("300"), QStringLiteral("Schule"));
    // Interface 2 holds project 300, which is therefore the open project after start.
    sh.env.set(interfaceKey(2), QStringLiteral("Projekt_ID"), b);
    sh.start();
    ASSERT_EQ(s(sh.status()), "Projekt: 300, Schule");
    // A project that sorts first comes in from the logging program.
    sh.env.addProject(QStringLiteral("050"), QStringLiteral("Bahnhof"));

    // Project 050 sorts before the open project, so the grid gains a row above it.
    Deliveries delivered;
    int shownWhileBusy = 0;
    sh.presenter.whileShown = [&](const MessageRequest &) {
        // Acts on the first message only. While that message is shown, it posts a second command 5
        // and lets it be delivered. With the busy flag up, that command is dropped and adds no
        // message.
        if (shownWhileBusy++ > 0)
            return;
        EXPECT_TRUE(gbProjekteChangedBusy);
        Shell::post(cmdProjekteChanged);
        EXPECT_TRUE(waitFor([&] { return delivered.commands.size() == 2; }));
        settle();
    };
    Shell::post(cmdProjekteChanged);
    ASSERT_TRUE(waitFor([&] { return delivered.commands.size() == 2 && !gbProjekteChangedBusy; }));
    EXPECT_EQ(sh.messages(), (std::vector<std::string>{box({50090}, 50091)}));
    EXPECT_EQ(sh.presenter.requests.at(0).style, 64u);
    // The project record set stays on 300 although a new row came in before it.
    EXPECT_EQ(s(grsProjekte.value(QStringLiteral("ProjektNr")).toString()), "300");
    EXPECT_EQ(s(sh.status()), "Projekt: 300, Schule");
    EXPECT_EQ(gProjektID, b);
    EXPECT_EQ(sh.gridNumbers(), (QStringList{QStringLiteral("050"), QStringLiteral("100"), QStringLiteral("300")}));
    // That is 300's row, the third after 050 and 100.
    EXPECT_EQ(sh.projDef()->fCurrentRow(), 2);

    // Done with the first, the next one is handled again.
    Shell::post(cmdProjekteChanged);
    // With the busy flag down, a new command 5 shows its message again.
    ASSERT_TRUE(waitFor([&] { return sh.presenter.requests.size() == 2 && !gbProjekteChangedBusy; }));
    EXPECT_EQ(s(sh.status()), "Projekt: 300, Schule");
}

TEST(Handover, Commands2And5WaitOutAMoveOrRestore)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    sh.start();
    sh.startFakePeer();
    sh.pressProjDef();
    ASSERT_TRUE(sh.handedOver());
    Deliveries delivered;
    // With the data-folder flag up, command 2 and command 5 are delivered but do nothing, so the
    // handover stands.
    gbDataFolderBusy = true;
    Shell::post(cmdProjVerwaltungClosed);
    Shell::post(cmdProjekteChanged);
    ASSERT_TRUE(waitFor([&] { return delivered.commands.size() == 2; }));
    settle();
    EXPECT_TRUE(sh.handedOver());
    EXPECT_EQ(sh.messages().size(), 1u);
    gbDataFolderBusy = false;
    // Once the flag is down, a new command 2 takes the program back.
    Shell::post(cmdProjVerwaltungClosed);
    ASSERT_TRUE(waitFor([&] { return sh.backAtWork() && !sh.view().isEmpty(); }));

    // Working: command 5 during a move is dropped as well.
    gbDataFolderBusy = true;
    Shell::post(cmdProjekteChanged);
    // Four deliveries: the two dropped earlier, the successful 2 and this 5. Still only the
    // question has been shown.
    ASSERT_TRUE(waitFor([&] { return delivered.commands.size() == 4; }));
    settle();
    EXPECT_EQ(sh.messages().size(), 1u);
}

TEST(Handover, Command5BringsTheFirstProjectIntoAProgramStartedWithoutOne)
{
    Shell sh;
    sh.start();
    ASSERT_FALSE(sh.w->treeView()->isEnabled());
    ASSERT_FALSE(sh.w->tbarTree->isEnabled());
    ASSERT_EQ(sh.messages(), (std::vector<std::string>{box({50080, 50081}, 50082)}));
    // Cleared so that the count of 1 below is command 5's message alone.
    sh.presenter.requests.clear();
    // The logging program's administration creates the first project.
    sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    Shell::post(cmdProjekteChanged);
    ASSERT_TRUE(waitFor([&] { return sh.presenter.requests.size() == 1 && !gbProjekteChangedBusy; }));
    EXPECT_TRUE(sh.w->treeView()->isEnabled());
    EXPECT_TRUE(sh.w->tbarTree->isEnabled());
    EXPECT_EQ(s(sh.view()), "frmProjDef");
    ASSERT_NE(sh.projDef(), nullptr);
    // The grid was built from the projects database after command 5, with its single row.
    EXPECT_EQ(sh.gridNumbers(), QStringList{QStringLiteral("100")});
}
