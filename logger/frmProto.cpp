/*
 * Holds the logging program's main form. It shows an icon in the notification area, or a small
 * status window when there is none, and runs four logging interfaces. Each interface pairs a bus
 * control vbu[i] with a LoggingInterface m_li[i]. Starting an interface opens its event database,
 * sets the bus filters, starts logging, opens the port and saves settings. Stopping drains input,
 * closes the port, stops the writer and saves settings. Line failures, commands, end requests and
 * Exit go through runOrDefer. They wait while any BusyGuard is alive or the form is not yet
 * loaded, and then run from the event loop.
 */
#include "logger/frmProto.h"

#include "logger/CommandReceiver.h"
#include "logger/ConfigDialogHook.h"
#include "logger/ProjectDatabases.h"
#include "logger/modProto.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {
// Set by the constructor; the destructor clears it only while it still names that form, and
// instance() returns it.
frmProto *g_instance = nullptr;

// Interface indices run from 0 to 3; the user-facing numbers are one higher.
bool validIndex(int i) { return i >= 0 && i <= 3; }

// Room a title bar takes beside its title: the window icon and the
// minimise, maximise and close buttons, with their margins.
constexpr int kTitleBarReserve = 160;
// How long a stop reads the input queue for telegrams that reached the
// machine before it closes the port.
constexpr int kStopDrainMs = 200;

// aProtoInterface is indexed from 1, so iface(0) is aProtoInterface[1].
tProtoInterface &iface(int i) { return aProtoInterface[std::size_t(i + 1)]; }

// Shows a message list with the failure's number and description appended.
void showFailure(const QString &list, int style, const QString &title, qint32 number, const QString &description)
{
    // The failure is the current error only while the message box is shown.
    uSetCurrentError(number, description);
    fMsgBox(list, style, title, QVariant(), QVariant(), true);
    uClearCurrentError();
}

QString openResultText(quint16 r)
{
    // Example: r = 42 gives "2a", then "2A", padded to "OpenPort 0x002A".
    return QStringLiteral("OpenPort 0x") + QString::number(r, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}
} // namespace

// --- icons ---------------------------------------------------------------------------------------

QIcon fTrayIcon(int mask)
{
    // Draws the same picture at four sizes. Bit k of mask lights interface k+1 green. For example,
    // mask 5 lights top left and bottom left, and leaves the other two grey.
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1F, 0x3A, 0x68));
        p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s / 6, s / 6);
        // Interface 1 top left, 2 top right, 3 bottom left, 4 bottom right.
        const qreal cell = (s - 1) / 2;
        for (int k = 0; k < 4; ++k) {
            const bool on = (mask >> k) & 1;
            const QRectF r(0.5 + (k % 2) * cell + cell * 0.2, 0.5 + (k / 2) * cell + cell * 0.2, cell * 0.6,
                           cell * 0.6);
            p.setBrush(on ? QColor(0x2E, 0xCC, 0x40) : QColor(0x8A, 0x8F, 0x98));
            // The outline grows with the size: 1.0 at 16 pixels, 2.0 at 48.
            p.setPen(QPen(QColor(0x0B, 0x16, 0x2A), s / 32 + 0.5));
            p.drawEllipse(r);
        }
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// --- the form ---------------------------------------------------------------------------------------

frmProto::frmProto(BusControlFactory busFactory, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmProto"));
    g_instance = this;
    for (int i = 0; i < 4; ++i) {
        // Without a factory each interface gets its own KeBusControl. The callbacks capture the
        // index, so one handler serves all four.
        vbu[std::size_t(i)] = busFactory ? busFactory(i) : std::make_unique<KeBusControl>();
        vbu[std::size_t(i)]->onTeleReceived = [this, i] { onTelegram(i); };
        // Telegrams are handled at once, but a line failure stops the interface. It therefore
        // waits through runOrDefer until no guarded work is running and the form is loaded.
        vbu[std::size_t(i)]->onLineFailed = [this, i] { runOrDefer([this, i] { onLineFailed(i); }); };
        // LoggingInterface is numbered from 1, like the user-facing interface numbers.
        m_li[std::size_t(i)] = std::make_unique<LoggingInterface>(i + 1);
        m_li[std::size_t(i)]->setNoticeHandler([this](const WriterNotice &n) { onWriterNotice(n); });
    }
    tmrCheck = std::make_unique<PendingCodeTimer>();
    connect(tmrCheck.get(), &PendingCodeTimer::tick, this, &frmProto::tmrCheck_Timer);
    buildMenu();
}

frmProto::~frmProto()
{
    // A form that goes without the program's end still closes its ports
    // and databases.
    for (int i = 0; i < 4; ++i) {
        // Only interfaces that are both started and logging are stopped; others are left as they
        // are.
        if (iface(i).bStarted && m_li[std::size_t(i)]->isLogging())
            uStopInterface(i);
    }
    if (cSysTray)
        cSysTray->hide();
    // The handler captures this, so it is removed before the form goes.
    if (m_hasStatusWindow)
        uSetShowWindowHandler(nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

frmProto *frmProto::instance()
{
    return g_instance;
}

frmProto::BusyGuard::BusyGuard(frmProto *f) : form(f)
{
    // Guards nest; only the outermost one ending can start the deferred work.
    ++form->m_busy;
}

frmProto::BusyGuard::~BusyGuard()
{
    // The last guard schedules one zero-delay drain. m_drainScheduled stops a second timer when
    // several guards end before it runs. The timer's context is the form, so the drain does not
    // run once the form is gone.
    if (--form->m_busy == 0 && !form->m_deferred.empty() && !form->m_drainScheduled) {
        form->m_drainScheduled = true;
        QTimer::singleShot(0, form, [f = form] {
            f->m_drainScheduled = false;
            f->drainDeferred();
        });
    }
}

void frmProto::runOrDefer(std::function<void()> fn)
{
    // Before Form_Load sets m_loaded, or while any guard lives, work is queued in arrival order.
    if (m_busy > 0 || !m_loaded) {
        m_deferred.push_back(std::move(fn));
        return;
    }
    fn();
}

void frmProto::drainDeferred()
{
    // The conditions are checked before each entry. Entries stop running when one leaves the form
    // busy, and when uEndLogging empties the queue.
    while (m_busy == 0 && m_loaded && !m_deferred.empty()) {
        auto fn = std::move(m_deferred.front());
        m_deferred.pop_front();
        fn();
    }
}

void frmProto::buildMenu()
{
    mnuSystray = new QMenu(this);
    mnuSystray->setObjectName(QStringLiteral("mnuSystray"));
    // Tags are text numbers: Form_Load reads them through fGetText.
    mnuSystray->setProperty("tag", 2000);
    mnuStatus = new QMenu(mnuSystray);
    mnuSys[0] = mnuStatus->menuAction();
    mnuSystray->addAction(mnuSys[0]);
    // Entry 0 is the status submenu. The odd entries are separators with tag 2001. Entries 2, 4, 6
    // and 8 are the actions that mnuSys_Click dispatches on.
    const int tags[9] = {2010, 2001, 2011, 2001, 2012, 2001, 2013, 2001, 2014};
    for (int k = 1; k < 9; ++k) {
        if (k % 2 == 1) {
            mnuSys[std::size_t(k)] = mnuSystray->addSeparator();
        } else {
            QAction *a = mnuSystray->addAction(QString());
            connect(a, &QAction::triggered, this, [this, k] { mnuSys_Click(k); });
            mnuSys[std::size_t(k)] = a;
        }
    }
    for (int k = 0; k < 9; ++k) {
        mnuSys[std::size_t(k)]->setObjectName(QStringLiteral("mnuSys_%1").arg(k));
        mnuSys[std::size_t(k)]->setProperty("tag", tags[k]);
    }
    // Entry 6 is the autostart switch; its check mark follows bAutoStartWin.
    mnuSys[6]->setCheckable(true);
    for (int i = 0; i < 4; ++i) {
        QAction *a = mnuStatus->addAction(QString());
        a->setObjectName(QStringLiteral("mnuStat_%1").arg(i));
        a->setProperty("tag", 2050 + i);
        // Status entries start disabled; uSetTrayMenuStatus enables those of running or stopped
        // interfaces.
        a->setEnabled(false);
        mnuStat[std::size_t(i)] = a;
    }
}

void frmProto::buildStatusWindow()
{
    // Without a notification area the form itself is the program's window:
    // the status lines and a button with the tray menu.
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(fGetText(1000), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    for (int i = 0; i < 4; ++i) {
        // The labels copy the menu texts here, and uSetTrayMenuStatus keeps them in step
        // afterwards.
        m_statusLabels[std::size_t(i)] = new QLabel(mnuStat[std::size_t(i)]->text(), this);
        layout->addWidget(m_statusLabels[std::size_t(i)]);
    }
    auto *menuButton = new QPushButton(fGetText(2000), this);
    menuButton->setMenu(mnuSystray);
    layout->addWidget(menuButton);
    setWindowTitle(fGetText(1000));
    setWindowIcon(fTrayIcon(fGetActiveIntMask()));
    // The title bar holds the icon, the title and the window's buttons: the
    // window is wide enough for the whole title beside them.
    QFont titleFont = font();
    titleFont.setBold(true);
    // Example: with a layout 250 wide and a bold title advance of 200, the minimum width is
    // max(250, 360) = 360.
    setMinimumWidth(qMax(layout->totalMinimumSize().width(),
                         QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarReserve));
    m_hasStatusWindow = true;
    // A second instance brings this window to the front.
    uSetShowWindowHandler([this] { showStatusWindow(); });
    show();
}

void frmProto::showStatusWindow()
{
    // Does nothing without a status window, or once the program is ending.
    if (!m_hasStatusWindow || m_ending)
        return;
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool fHasNotificationArea()
{
    // A headless session counts as having no notification area, even when the system reports a
    // tray.
    return !kape::ui::isHeadless() && QSystemTrayIcon::isSystemTrayAvailable();
}

void frmProto::Form_Load()
{
    // The guard keeps every deferred call waiting until loading is complete.
    BusyGuard busy(this);

    // 1. Captions.
    mnuStatus->setTitle(fGetText(2010));
    for (const int k : {2, 4, 6, 8})
        mnuSys[std::size_t(k)]->setText(fGetText(mnuSys[std::size_t(k)]->property("tag").toInt()));
    for (int i = 0; i < 4; ++i)
        mnuStat[std::size_t(i)]->setText(fGetText(2050 + i));

    // 2. The tray icon.
    if (fHasNotificationArea()) {
        // The icon starts with every light grey; applyTrayIcon at the end of loading shows the
        // started interfaces.
        cSysTray = new QSystemTrayIcon(fTrayIcon(0), this);
        cSysTray->setToolTip(fGetText(1000));
        cSysTray->setContextMenu(mnuSystray);
        connect(cSysTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A double click opens the configuration dialog, as menu entry 2 does; a single click
            // pops up the menu at the cursor.
            if (reason == QSystemTrayIcon::DoubleClick)
                mnuSys_Click(2);
            else if (reason == QSystemTrayIcon::Trigger)
                mnuSystray->popup(QCursor::pos());
        });
        cSysTray->show();
    } else if (!kape::ui::isHeadless()) {
        buildStatusWindow();
    }

    // 3.
    sDefaultUser = fGetText(2100);
    const WriterTexts texts = fWriterTextsFromLanguage();
    for (auto &li : m_li)
        li->setTexts(texts);

    // 4. The pending-code timer.
    tmrCheck->setIntervalMs(gFalseCodeCheckMs);

    // 5.
    mnuSys[6]->setChecked(bAutoStartWin);

    // Set before any interface starts, but deferred work still waits for the guard at the end of
    // this method.
    m_loaded = true;

    // 6.
    bIfaceCheckFailed = !fCheckInterfaceSettings();

    // 7.
    for (int i = 0; i < 4 && !m_ending; ++i) {
        tProtoInterface &p = iface(i);
        int status;
        // Without a project, the status is NO_PROJECT if a port is set and NONE otherwise; the
        // interface is not started.
        if (p.lProjektID == 0) {
            status = p.iComPort != 0 ? TRAYSTATUS_NO_PROJECT : TRAYSTATUS_NONE;
        } else if (p.bStartAuto) {
            if (fOpenInterfaceDB(i)) {
                if (fStartInterface(i)) {
                    uWriteStarted(i + 1, true);
                    p.bStarted = true;
                    status = TRAYSTATUS_RUNNING;
                } else {
                    uStopInterface(i);
                    uWriteStarted(i + 1, false);
                    p.bStarted = false;
                    status = statusWhenStopped(i);
                }
            } else {
                uCloseInterfaceQuiet(i);
                uWriteStarted(i + 1, false);
                p.bStarted = false;
                status = statusWhenStopped(i);
            }
        } else if (!p.bStarted) {
            status = statusWhenStopped(i);
        } else {
            // An interface that is marked started from before is started again only if the user
            // answers Yes. For index 2 the message list is "50012,50015" with title 50016.
            const int answer = fMsgBox(QStringLiteral("%1,50015").arg(50010 + i), vbYesNo + vbQuestion,
                                       QStringLiteral("50016"));
            if (answer != vbYes) {
                uWriteStarted(i + 1, false);
                p.bStarted = false;
                status = statusWhenStopped(i);
            } else if (fOpenInterfaceDB(i)) {
                if (fStartInterface(i)) {
                    status = TRAYSTATUS_RUNNING;
                } else {
                    uStopInterface(i);
                    status = TRAYSTATUS_STOPPED;
                }
            } else {
                uCloseInterfaceQuiet(i);
                uWriteStarted(i + 1, false);
                p.bStarted = false;
                status = statusWhenStopped(i);
            }
        }
        uSetTrayMenuStatus(i, status);
    }
    applyTrayIcon();

    // Commands that arrived before loading are queued. The guard ending on return schedules them
    // to run.
    for (const auto &[cmd, arg] : fTakeEarlyCommands())
        m_deferred.emplace_back([this, cmd = cmd, arg = arg] { executeCommand(cmd, arg); });
}

int frmProto::statusWhenStopped(int i) const
{
    // A stopped interface without a port shows NO_PORT instead of STOPPED.
    return iface(i).iComPort != 0 ? TRAYSTATUS_STOPPED : TRAYSTATUS_NO_PORT;
}

void frmProto::closeEvent(QCloseEvent *event)
{
    // Only an end that is under way lets the window close.
    if (m_ending) {
        event->accept();
        return;
    }
    // The status window (no notification area) stays: the program ends
    // through the menu's Exit only.
    event->ignore();
    showMinimized();
}

// --- starting and stopping ------------------------------------------------------------------------

bool frmProto::fOpenInterfaceDB(int i)
{
    if (!validIndex(i))
        return false;
    BusyGuard busy(this);
    tProtoInterface &p = iface(i);
    // The path is looked up from the project once and cached in sEvalDB for later calls.
    QString path = p.sEvalDB;
    if (path.isEmpty() && p.lProjektID != 0) {
        path = fGetProjDBFile(p.lProjektID);
        p.sEvalDB = path;
    }
    QString err;
    if (path.isEmpty()) {
        err = QStringLiteral("no event database for project %1").arg(p.lProjektID);
    } else if (m_li[std::size_t(i)]->open(path, &err)) {
        return true;
    }
    // The message list, for example "50021,50025" for index 1, gets the error number and text
    // appended by showFailure.
    showFailure(QStringLiteral("%1,50025").arg(50020 + i), vbCritical, QStringLiteral("50026"), kErrOpenDatabase,
                err);
    return false;
}

void frmProto::setUpBusForLogging(int i)
{
    BusControl &b = *vbu[std::size_t(i)];
    b.ChangeFilters(1, 0);
    b.ChangeFilters(2, 0);
    b.ChangeFilters(4, 0);
    // The addresses shown are the broadcast address, the controller, and modules 1–8, 17–24 and
    // 193–200, the same ranges fModuleOf knows.
    b.setShowTargets(255, true);
    b.setShowTargets(64, true);
    b.setShowTransmitters(64, true);
    for (qint16 k = 1; k <= 8; ++k) {
        b.setShowTargets(k, true);
        b.setShowTargets(qint16(k + 16), true);
        b.setShowTransmitters(k, true);
        b.setShowTransmitters(qint16(k + 16), true);
        b.setShowTransmitters(qint16(k + 192), true);
        b.setShowTargets(qint16(k + 192), true);
    }
    b.setShowFunctions(36, true);
    b.setShowFunctions(38, true);
    b.setShowFunctions(21, true);
    b.setShowFunctions(19, true);
    b.setPCAnswerMode(false);
    b.setCommPort(iface(i).iComPort);
    b.setUseEventNotification(true);
}

bool frmProto::fStartInterface(int i)
{
    if (!validIndex(i))
        return false;
    tProtoInterface &p = iface(i);
    if (p.iComPort == 0)
        return false;
    BusyGuard busy(this);
    LoggingInterface &li = *m_li[std::size_t(i)];

    // The do/while(false) lets every failed step break out to the one message at the end.
    qint32 errNumber = 0;
    QString errText;
    do {
        setUpBusForLogging(i);
        if (!li.isOpen()) {
            errNumber = kErrOpenDatabase;
            errText = QStringLiteral("the project database is not open");
            break;
        }
        // Start row; a row that cannot be written now waits in the writer's
        // queue and spool file, so it is not a failure of the start.
        li.startLogging();
        const quint16 r = vbu[std::size_t(i)]->OpenPort();
        if (r != 0) {
            errNumber = kErrOpenPort;
            // The device and the system's reason, then the control's code.
            const QString why = vbu[std::size_t(i)]->openFailure(r);
            // With r = 5 and no reason given, the text is just "OpenPort 0x0005"; otherwise the
            // reason is followed by the code in parentheses.
            errText = why.isEmpty() ? openResultText(r) : why + QStringLiteral(" (") + openResultText(r) + QLatin1Char(')');
            break;
        }
        // From here the interface counts as started even if a later step fails. Callers such as
        // Form_Load then call uStopInterface.
        p.bStarted = true;
        applyTrayIcon();
        if (const long rc = uSaveInterfaceSettings(i + 1); rc != 0) {
            errNumber = qint32(rc);
            errText = QStringLiteral("settings not written (%1)").arg(rc);
            break;
        }
        const QString path = fGetProjDBFile(p.lProjektID);
        QString err;
        if (path.isEmpty() || !uSetProtoOverInt(path, i + 1, &err)) {
            errNumber = kErrOpenDatabase;
            errText = path.isEmpty() ? QStringLiteral("no event database for project %1").arg(p.lProjektID) : err;
            break;
        }
        return true;
    } while (false);

    // The caller decides what to do next; this only reports and returns false.
    showFailure(QStringLiteral("%1,50025").arg(50030 + i), vbCritical, QStringLiteral("50036"), errNumber, errText);
    return false;
}

bool frmProto::uStopInterface(int i)
{
    if (!validIndex(i))
        return false;
    BusyGuard busy(this);
    tProtoInterface &p = iface(i);
    BusControl &b = *vbu[std::size_t(i)];
    LoggingInterface &li = *m_li[std::size_t(i)];
    QStringList failures;

    // What reached the machine is logged before the stop purges the
    // driver's queues: the input read dry (within a bound), the telegrams
    // announced delivered. A telegram cut off is told in bytes.
    if (b.Connected() && li.isLogging()) {
        const int partial = b.drainReceived(kStopDrainMs);
        // partial is the number of bytes of a telegram cut off by the drain's time bound.
        if (partial > 0)
            notifyUser(fGetText(5401).arg(i + 1).arg(partial));
    }

    // Every step runs, whatever failed before: the interface ends stopped.
    b.setUseEventNotification(false);
    if (b.Connected())
        b.ClosePort();
    // Checked again after closing, because ClosePort reports no result here.
    if (b.Connected())
        failures << QStringLiteral("the serial port did not close");
    b.setUseEventNotification(true);

    if (li.isOpen()) {
        // Never waits on the database: rows that cannot be written are told
        // by the writer's notices (kept in the spool file or lost).
        li.stopLogging();
    } else {
        li.closeQuiet();
    }

    // The interface is marked stopped even when the close or the settings failed.
    p.bStarted = false;
    if (const long rc = uSaveInterfaceSettings(i + 1); rc != 0)
        failures << QStringLiteral("settings not written (%1)").arg(rc);
    applyTrayIcon();

    // All failures are collected and shown in one message.
    if (!failures.isEmpty()) {
        showFailure(QStringLiteral("50000"), vbCritical, QStringLiteral("50001"), kErrStop,
                    failures.join(QStringLiteral("; ")));
        return false;
    }
    return true;
}

// Never shows a message: the result of saving the settings is not checked.
void frmProto::uCloseInterfaceQuiet(int i)
{
    if (!validIndex(i))
        return;
    BusyGuard busy(this);
    BusControl &b = *vbu[std::size_t(i)];
    if (b.Connected()) {
        b.setUseEventNotification(false);
        b.ClosePort();
        b.setUseEventNotification(true);
    }
    m_li[std::size_t(i)]->closeQuiet();
    iface(i).bStarted = false;
    uSaveInterfaceSettings(i + 1);
    applyTrayIcon();
}

// Example: interfaces 1 and 4 started give 1 | 8 = 9.
int frmProto::fGetActiveIntMask() const
{
    int mask = 0;
    for (int i = 0; i < 4; ++i)
        if (iface(i).bStarted)
            mask |= 1 << i;
    return mask;
}

void frmProto::applyTrayIcon()
{
    const int mask = fGetActiveIntMask();
    // Example: mask 9 gives resource number 1009.
    m_iconResource = 1000 + mask;
    const QIcon icon = fTrayIcon(mask);
    if (cSysTray)
        cSysTray->setIcon(icon);
    // The window icon is changed only while the form is visible.
    if (isVisible())
        setWindowIcon(icon);
}

bool frmProto::fProtoKonfChanged(int iProjNr, bool fStart)
{
    if (!validIndex(iProjNr))
        return false;
    const int i = iProjNr;
    BusyGuard busy(this);
    BusControl &b = *vbu[std::size_t(i)];
    if (fStart) {
        // If the interface is not connected, it is started directly. Any failure closes it quietly
        // and returns false.
        if (!b.Connected()) {
            if (!fOpenInterfaceDB(i) || !fStartInterface(i)) {
                uCloseInterfaceQuiet(i);
                return false;
            }
            uSetTrayMenuStatus(i, TRAYSTATUS_RUNNING);
            return true;
        }
        // If the interface is already connected, Yes restarts it. No and Cancel leave it running
        // and return true.
        const int answer = fMsgBox(QStringLiteral("50040,50041"), vbYesNoCancel + vbQuestion, QStringLiteral("50042"));
        if (answer == vbYes) {
            uStopInterface(i);
            if (!fOpenInterfaceDB(i) || !fStartInterface(i)) {
                uCloseInterfaceQuiet(i);
                uSetTrayMenuStatus(i, statusWhenStopped(i));
                return false;
            }
        }
        return true;
    }
    // For a stop, anything connected or marked started is stopped, and the result of
    // uStopInterface is returned.
    if (b.Connected() || iface(i).bStarted) {
        const bool ok = uStopInterface(i);
        uSetTrayMenuStatus(i, TRAYSTATUS_STOPPED);
        return ok;
    }
    return true;
}

bool frmProto::fProtoKonfChangedByAuswertung(int iProjNr, bool fStart)
{
    if (!validIndex(iProjNr))
        return false;
    // A start request for an interface that is already connected is answered at once, without the
    // restart question.
    if (fStart && vbu[std::size_t(iProjNr)]->Connected())
        return true;
    const bool ok = fProtoKonfChanged(iProjNr, fStart);
    // The open configuration dialog shows the new state at once.
    uConfigDialogFollowInterface(iProjNr);
    return ok;
}

// --- the tray ---------------------------------------------------------------------------------------

void frmProto::uSetTrayMenuStatus(int iNr, int iStatus)
{
    // Statuses outside 0 to 4 are ignored. The text number is 2060 + 10·index + status; for
    // example, index 2 with status 3 gives 2093.
    if (!validIndex(iNr) || iStatus < 0 || iStatus > 4)
        return;
    m_status[std::size_t(iNr)] = iStatus;
    QAction *a = mnuStat[std::size_t(iNr)];
    a->setText(fGetText(2060 + 10 * iNr + iStatus));
    a->setEnabled(iStatus == TRAYSTATUS_RUNNING || iStatus == TRAYSTATUS_STOPPED);
    if (QLabel *l = m_statusLabels[std::size_t(iNr)])
        l->setText(a->text());
}

QString frmProto::trayTip() const
{
    return cSysTray ? cSysTray->toolTip() : fGetText(1000);
}

void frmProto::uRequeryDG()
{
    for (int i = 0; i < 4; ++i) {
        // Only interfaces that are connected and have an open database reread their assignments.
        if (vbu[std::size_t(i)]->Connected() && m_li[std::size_t(i)]->isOpen())
            m_li[std::size_t(i)]->requeryAssignments();
    }
}

void frmProto::mnuSys_Click(int index)
{
    // The indices are those of buildMenu's action entries.
    switch (index) {
    case 2:
        uShowConfigDialog(CONFIG_PAGE_DEFAULT);
        break;
    case 4:
        startEvaluationProgram();
        break;
    case 6:
        toggleAutostart();
        break;
    case 8:
        // Exit is deferred like the other ways to end. If project management was opened by the
        // evaluation program, that program is first told it has closed.
        runOrDefer([this] {
            if (bProjVerwaltung) {
                bProjVerwaltung = false;
                fPostToProgram(kTitleAuswertung, WM_KAPE, cmdProjVerwaltungClosed, 0);
            }
            uEndLogging();
        });
        break;
    default:
        break;
    }
}

void frmProto::startEvaluationProgram()
{
    const QString folder = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Auswertepfad"));
    const QString exe = fGetRegValue(HKEY_LOCAL_MACHINE, kEvalKey, QStringLiteral("Executable"));
    // The evaluation program is started only when the post reports that it is not running;
    // otherwise it is just asked to come forward.
    const short posted = fPostToProgram(kTitleAuswertung, WM_KAPE, cmdActivateAuswertung, 0);
    if (posted != kPostNotRunning)
        return;
    // Started only when the configured program is there and executable,
    // directly (no shell), with its folder as the working folder.
    const QString path = fStripBackslash(folder) + QLatin1Char('/') + exe;
    const QFileInfo fi(path);
    if (folder.isEmpty() || exe.isEmpty() || !fi.isFile() || !fi.isExecutable()
        || !QProcess::startDetached(fi.absoluteFilePath(), {}, fi.absolutePath())) {
        fMsgBox(QStringLiteral("50050,50051"), vbCritical, QStringLiteral("50052"));
    }
}

void frmProto::toggleAutostart()
{
    // The check mark follows the outcome: after a failed write of the run entry, autostart stays
    // off.
    if (bAutoStartWin) {
        fDeleteRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName);
        bAutoStartWin = false;
    } else {
        const QString path = fProgramFolder() + QLatin1Char('/') + kProgramFileName;
        bAutoStartWin = fSetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, path) == 0;
    }
    mnuSys[6]->setChecked(bAutoStartWin);
}

// --- events ------------------------------------------------------------------------------------------

void frmProto::onTelegram(int i)
{
    // The telegram is taken even when it is then dropped, so the control does not keep it.
    const ReceivedTelegram t = vbu[std::size_t(i)]->takeTelegram();
    // Telegrams of an interface that no longer logs are dropped.
    if (!iface(i).bStarted || !m_li[std::size_t(i)]->isLogging())
        return;
    m_li[std::size_t(i)]->feedTelegram(t);
}

void frmProto::tmrCheck_Timer()
{
    for (int i = 0; i < 4; ++i) {
        // Only started interfaces get the tick that closes codes still waiting.
        if (iface(i).bStarted)
            m_li[std::size_t(i)]->timerTick();
    }
}

void frmProto::onLineFailed(int i)
{
    // A failure on an interface that is neither started nor connected is ignored.
    if (!iface(i).bStarted && !vbu[std::size_t(i)]->Connected())
        return;
    // The reason is read before the port is closed.
    QString why = vbu[std::size_t(i)]->lineFailure();
    if (why.isEmpty())
        why = QStringLiteral("COM%1").arg(iface(i).iComPort);
    uStopInterface(i);
    uSetTrayMenuStatus(i, TRAYSTATUS_STOPPED);
    uConfigDialogFollowInterface(i);
    notifyUser(fGetText(2520).arg(QString::number(i + 1), why));
}

void frmProto::notifyUser(const QString &text)
{
    // The tray shows a balloon when there is one; the text always goes to stderr as well.
    if (cSysTray)
        cSysTray->showMessage(fGetText(1000), text, QSystemTrayIcon::Warning);
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(kProgramTitle), qUtf8Printable(text));
    std::fflush(stderr);
}

void frmProto::onWriterNotice(const WriterNotice &n)
{
    QString text;
    switch (n.kind) {
    case WriterNotice::Kind::RowsWaiting:
        text = fGetText(2500).arg(n.interfaceNr).arg(n.error.isEmpty() ? QStringLiteral("-") : n.error);
        break;
    case WriterNotice::Kind::RowsWritten:
        text = fGetText(2501).arg(n.interfaceNr).arg(n.rows);
        // m_unkeptRows keeps interfaces whose rows could not even be spooled, until a later
        // RowsWritten for that interface clears the entry.
        m_unkeptRows.erase(n.interfaceNr);
        break;
    case WriterNotice::Kind::RowsSpooled:
        text = fGetText(2502).arg(n.interfaceNr).arg(n.rows).arg(n.path);
        break;
    case WriterNotice::Kind::RowsRecovered:
        text = fGetText(2503).arg(n.interfaceNr).arg(n.rows);
        break;
    case WriterNotice::Kind::SpoolFailed:
        text = fGetText(2504).arg(n.interfaceNr).arg(n.rows).arg(n.error);
        m_unkeptRows[n.interfaceNr] = n.rows;
        break;
    }
    updateToolTip();
    notifyUser(text);
}

QString frmProto::trayToolTip() const
{
    QString tip = fGetText(1000);
    // Each interface with rows that were not kept adds a line, for example one for interface 2
    // with its row count.
    for (const auto &[nr, rows] : m_unkeptRows)
        tip += QLatin1Char('\n') + fGetText(5400).arg(nr).arg(rows);
    return tip;
}

void frmProto::updateToolTip()
{
    if (cSysTray)
        cSysTray->setToolTip(trayToolTip());
}

// --- commands ----------------------------------------------------------------------------------------

void frmProto::receiveCommand(int command, int argument)
{
    // Commands from other programs never run inside guarded work; they wait their turn in the
    // queue.
    runOrDefer([this, command, argument] { executeCommand(command, argument); });
}

void frmProto::requestEnd()
{
    runOrDefer([this] { uEndLogging(); });
}

void frmProto::executeCommand(int command, int argument)
{
    // Once the program is ending, every command is dropped.
    if (m_ending)
        return;
    switch (command) {
    case cmdOpenProjVerwaltung:
        bProjVerwaltung = true;
        uShowConfigDialog(CONFIG_PAGE_PROJECTS, true);
        break;
    case cmdStopProtokollierung:
        if (validIndex(argument))
            fProtoKonfChangedByAuswertung(argument, false);
        break;
    case cmdStartProtokollierung:
        if (validIndex(argument))
            fProtoKonfChangedByAuswertung(argument, true);
        break;
    case cmdRequeryDG:
        uRequeryDG();
        break;
    case cmdCloseProtokollierung:
        uEndLogging();
        break;
    default:
        break;
    }
}

void frmProto::uEndLogging()
{
    if (m_ending)
        return;
    // Set first, so later calls to uEndLogging and executeCommand return at once and closeEvent
    // accepts.
    m_ending = true;
    BusyGuard busy(this);
    uUnhookMainWindow();
    uCloseConfigDialog();
    // Menus are skipped; every other visible top-level window except this form is closed.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible() && !qobject_cast<QMenu *>(w))
            w->close();
    }
    for (int i = 0; i < 4; ++i) {
        if (iface(i).bStarted)
            uStopInterface(i);
    }
    // The program ends only when every writer is done: each row is in its
    // database or its spool file, and the user has been told.
    EventWriter::waitForClosing();
    tmrCheck->setIntervalMs(0);
    if (cSysTray)
        cSysTray->hide();
    hide();
    // Queued work is dropped so nothing runs after the end has been signalled.
    m_deferred.clear();
    emit ended();
    QCoreApplication::exit(0);
}
