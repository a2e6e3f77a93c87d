#include "Ausw/shell/Handover.h"

#include "Ausw/shell/AuswShell.h"
#include "Ausw/shell/LoggerControl.h"
#include "Ausw/shell/frmProjDef.h"
#include "Ausw/shell/mdiAusw.h"
#include "Ausw/shell/modAusw.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"
#include "shared/frmWait.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <vector>

namespace {

struct Watch {
    QPointer<QTimer> timer;
    bool awaitingAppearance = false;  // started here, not answered yet
    std::int64_t startedAtMs = 0;
    int misses = 0;
};

struct HandoverGlobals {
    HandoverState state = HandoverState::Working;
    HandoverTiming timing;
    kape::serial::Clock *clock = nullptr;
    std::function<void()> beeper;
    QPointer<frmProjDef> view;  // the projects view that handed over
    qint64 startedPid = 0;
    TakeBackCause cause = TakeBackCause::None;
    std::vector<int> held;  // commands 4 and 5 that came during a take-back
    Watch watch;
};

HandoverGlobals &g()
{
    static HandoverGlobals s;
    return s;
}

kape::serial::Clock &clock()
{
    return g().clock ? *g().clock : kape::serial::systemClock();
}

mdiAusw *mainForm()
{
    return dynamic_cast<mdiAusw *>(fMainWindow());
}

void uBeep()
{
    if (g().beeper)
        g().beeper();
    else
        QApplication::beep();
}

// Starts the logging program for project administration: the file named by
// Executable in the folder Protokollierpfad, directly, with the one argument
// "/PROJ_VERWALTUNG". False when it cannot be started (the pid is 0 then).
bool fStartProtokollierung(const QString &folder, const QString &executable, qint64 *pid)
{
    *pid = 0;
    const QString file = fLoggingProgramFile(folder, executable);
    if (file.isEmpty())
        return false;
    return QProcess::startDetached(file, {QStringLiteral("/PROJ_VERWALTUNG")}, QFileInfo(file).absolutePath(), pid);
}

// The end of a hand-over (also command 2 while working).
void uTakeBack(TakeBackCause cause);
void uQueueCommand(int command);
void uRunCommand(int command);

void stopWatch()
{
    if (QTimer *t = g().watch.timer.data())
        t->stop();
}

void onWatchTick()
{
    Watch &w = g().watch;
    if (g().state != HandoverState::HandedOver) {
        stopWatch();
        return;
    }
    const bool running = fIsProgramRunning(kTitleProtokollierung);
    if (w.awaitingAppearance) {
        if (running) {
            w.awaitingAppearance = false;
            w.misses = 0;
        } else if (clock().nowMs() - w.startedAtMs >= g().timing.appearTimeoutMs) {
            stopWatch();
            uTakeBack(TakeBackCause::NeverAppeared);
        }
        return;
    }
    if (running) {
        w.misses = 0;
        return;
    }
    // Two looks in a row: a command 2 the program sent just before it ended
    // is delivered in between.
    if (++w.misses >= 2) {
        stopWatch();
        uTakeBack(TakeBackCause::ProgramGone);
    }
}

void startWatch(bool startedHere)
{
    Watch &w = g().watch;
    if (!w.timer) {
        w.timer = new QTimer(QCoreApplication::instance());
        QObject::connect(w.timer.data(), &QTimer::timeout, &onWatchTick);
    }
    w.awaitingAppearance = startedHere;
    w.startedAtMs = clock().nowMs();
    w.misses = 0;
    w.timer->start(std::max(1, g().timing.pollMs));
}

void uRestoreWindowState(mdiAusw *w, qint16 state)
{
    switch (state) {
    case 2: w->showMaximized(); break;
    case 1: w->showMinimized(); break;
    default: w->showNormal(); break;
    }
}

qint16 fWindowStateOf(const QWidget *w)
{
    if (w->isMinimized())
        return 1;
    if (w->isMaximized())
        return 2;
    return 0;
}

// Every view and the databases closed, toolbar and menus in the root state.
void uCloseForHandover(mdiAusw *w)
{
    w->uUnloadViews();
    if (gdbProjekte.isOpen() || gdbEval.isOpen())
        uCloseDatabases();
    w->fSetSymbView(QStringLiteral("ROOT"));
    w->fSetMenuView(QStringLiteral("ROOT"));
}

}  // namespace

HandoverState fHandoverState()
{
    return g().state;
}

bool fHandOverProjVerwaltung(frmProjDef &view)
{
    mdiAusw *w = mainForm();
    if (!w || g().state != HandoverState::Working || gbDataFolderBusy)
        return false;
    g().startedPid = 0;
    // 1.
    if (fMsgBox(QStringLiteral("50160, 50161"), 35, QStringLiteral("50162")) != vbYes)
        return false;
    // 2, 3.
    bool startedHere = false;
    switch (fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdOpenProjVerwaltung, 0)) {
    case kPostOk:
        break;
    case kPostFailed:
        fMsgBox(QStringLiteral("50170"), 16, QStringLiteral("50171"));
        return false;
    default: {
        const QString folder = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Protokollierpfad"));
        const QString executable = fGetRegValue(HKEY_LOCAL_MACHINE, kLoggingKey, QStringLiteral("Executable"));
        if (executable.isEmpty()) {
            fMsgBox(QStringLiteral("50180"), 16, QStringLiteral("50181"));
            return false;
        }
        qint64 pid = 0;
        if (!fStartProtokollierung(folder, executable, &pid)) {
            fMsgBox(QStringLiteral("50190"), 16, QStringLiteral("50191"));
            return false;
        }
        g().startedPid = pid;
        startedHere = true;
        break;
    }
    }
    // 4 to 7. The projects view is closed too; this runs on to the end.
    g().view = &view;
    w->treeView()->uCollapseAll();
    uCloseForHandover(w);
    // 8.
    view.iOldWindowState = fWindowStateOf(w);
    w->setEnabled(false);
    w->showMinimized();
    g().state = HandoverState::HandedOver;
    startWatch(startedHere);
    return true;
}

QString fOpenProjekteDBWhy()
{
    bool ok = gWS.OpenDatabase(gdbProjekte, gDataPath + QStringLiteral("/KAPE_Projekte.mdb"), false);
    QString why = gWS.lastError();
    if (ok) {
        grsProjekte = gdbProjekte.openRecordset(QStringLiteral("SELECT * from Projekte ORDER BY ProjektNr, ProjektName"));
        ok = grsProjekte.isValid();
        if (!ok)
            why = grsProjekte.lastError();
    }
    if (ok)
        return {};
    grsProjekte = kape::db::RecordSet();
    gdbProjekte.close();
    return why.isEmpty() ? QStringLiteral("%1/KAPE_Projekte.mdb cannot be opened").arg(gDataPath) : why;
}

void uReportProjekteDBNotOpened(const QString &why)
{
    uSetCurrentError(1, why);
    fMsgBox(QStringLiteral("50070"), 16, QStringLiteral("50072"), QVariant(), QVariant(), true);
    uClearCurrentError();
}

void uReOpenProjekteDB()
{
    const QString why = fOpenProjekteDBWhy();
    if (!why.isEmpty())
        uReportProjekteDBNotOpened(why);
}

void uOnProjVerwaltungClosed()
{
    uTakeBack(TakeBackCause::Command2);
}

namespace {

void uTakeBack(TakeBackCause cause)
{
    mdiAusw *w = mainForm();
    if (!w || gbDataFolderBusy || g().state == HandoverState::Returning)
        return;
    const bool fromHandover = g().state == HandoverState::HandedOver;
    stopWatch();
    g().state = HandoverState::Returning;
    g().cause = cause;
    if (!fromHandover) {
        // Command 2 while working: the same return, in place of what is open.
        w->setEnabled(false);
        uCloseForHandover(w);
    }
    // 1.
    if (fromHandover)
        uRestoreWindowState(w, g().view ? g().view->iOldWindowState : qint16(0));
    // 2 to 4. No event is handled during the pause: the logging program lets
    // go of the database files meanwhile.
    uShowWait(true, fGetText(4600));
    clock().sleepUntil(clock().nowMs() + g().timing.pauseMs);
    uShowWait(false);
    // 5.
    uReOpenProjekteDB();
    // 6.
    ShellTree *tree = w->treeView();
    const bool open = grsProjekte.isValid();
    const bool empty = open && grsProjekte.eof() && grsProjekte.bof() && grsProjekte.recordCount() == 0;
    if (!open || empty) {
        w->tbarTree->setEnabled(false);
        tree->setEnabled(false);
        if (empty)
            fMsgBox(QStringLiteral("50080, 50081"), 64, QStringLiteral("50082"));
        // No project: no trace of the one open before (its nodes, status).
        uCloseProjekt();
    } else {
        w->tbarTree->setEnabled(true);
        tree->setEnabled(true);
        tree->fSelectNode(QStringLiteral("PROJ_DEF"));
        w->uAktForTreeViewClick();
    }
    // 7.
    w->setEnabled(true);
    g().state = HandoverState::Working;
    // The commands that came meanwhile, in order.
    std::vector<int> held;
    held.swap(g().held);
    for (int command : held)
        uQueueCommand(command);
}

}  // namespace

void uActivateAuswertung()
{
    mdiAusw *w = mainForm();
    if (!w)
        return;
    if (!w->isEnabled()) {
        uBeep();
        return;
    }
    w->showNormal();
    w->raise();
    w->activateWindow();
}

namespace {

bool fProjektListEmpty()
{
    return grsProjekte.eof() && grsProjekte.bof() && grsProjekte.recordCount() == 0;
}

}  // namespace

void uOnProjekteChanged()
{
    mdiAusw *w = mainForm();
    if (!w || gbProjekteChangedBusy || gbDataFolderBusy || g().state != HandoverState::Working
        || !grsProjekte.isValid())
        return;
    gbProjekteChangedBusy = true;
    const bool hadNone = fProjektListEmpty();
    fMsgBox(QStringLiteral("50090"), 64, QStringLiteral("50091"));
    // The message lets commands through: a take-back may have run meanwhile.
    if (grsProjekte.isValid() && !gbDataFolderBusy && g().state == HandoverState::Working && grsProjekte.requery()) {
        if (gProjektID != 0 && grsProjekte.findFirst(QStringLiteral("ProjektID"), gProjektID)
            && !grsProjekte.noMatch()) {
            w->uSetStatusText(1, fGetText(2725) + QLatin1Char(' ') + grsProjekte.value(QStringLiteral("ProjektNr")).toString()
                                     + QStringLiteral(", ") + grsProjekte.value(QStringLiteral("ProjektName")).toString());
        } else {
            grsProjekte.moveFirst();
        }
        if (hadNone && !fProjektListEmpty()) {
            // The first project: the tree opens as after a take-back.
            w->tbarTree->setEnabled(true);
            w->treeView()->setEnabled(true);
            w->treeView()->fSelectNode(QStringLiteral("PROJ_DEF"));
            w->uAktForTreeViewClick();
        } else if (auto *view = qobject_cast<frmProjDef *>(w->fActiveView())) {
            view->uShowRequeried();
        }
    }
    gbProjekteChangedBusy = false;
}

namespace {

void uQueueCommand(int command)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [command] { uRunCommand(command); }, Qt::QueuedConnection);
}

void uRunCommand(int command)
{
    // While a take-back runs, 4 and 5 wait for its end (2 is answered by it).
    if (g().state == HandoverState::Returning && command != cmdProjVerwaltungClosed) {
        g().held.push_back(command);
        return;
    }
    switch (command) {
    case cmdProjVerwaltungClosed:
        uOnProjVerwaltungClosed();
        break;
    case cmdActivateAuswertung:
        uActivateAuswertung();
        break;
    case cmdProjekteChanged:
        uOnProjekteChanged();
        break;
    default:
        break;
    }
}

}  // namespace

void uAuswWindowProc(int command, int argument)
{
    // What a command does depends on the command alone.
    (void)argument;
    // Run from the event loop, not inside the delivery: a command's message
    // boxes and pauses let events through, which may end and delete the
    // connection that is still delivering.
    uQueueCommand(command);
}

void uSetHandoverTiming(const HandoverTiming &timing)
{
    g().timing = timing;
}

HandoverTiming fHandoverTiming()
{
    return g().timing;
}

void uSetHandoverClock(kape::serial::Clock *c)
{
    g().clock = c;
}

void uSetBeeper(std::function<void()> beeper)
{
    g().beeper = std::move(beeper);
}

qint64 fLastStartedProtokollierungPid()
{
    return g().startedPid;
}

TakeBackCause fLastTakeBackCause()
{
    return g().cause;
}
