// The tray form of the logging program: the four interfaces' bus controls
// and logging state, starting and stopping logging, the pending-code timer,
// the tray icon with its tip, menu and status lines, and the commands of the
// evaluation program.
//
// Starting and stopping never let other events run in between: a command,
// a line failure or a program end that arrives while one is under way (for
// instance while one of its messages is open) waits until it is done.
#pragma once

#include "logger/BusControl.h"
#include "logger/LoggingInterface.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

// Tray statuses of an interface (uSetTrayMenuStatus).
inline constexpr int TRAYSTATUS_NO_PORT = 0;    // project, no serial port
inline constexpr int TRAYSTATUS_RUNNING = 1;    // logging runs
inline constexpr int TRAYSTATUS_STOPPED = 2;    // project and port, stopped
inline constexpr int TRAYSTATUS_NO_PROJECT = 3; // port, no project
inline constexpr int TRAYSTATUS_NONE = 4;       // neither

// The application error raised when OpenPort fails (the program's first own
// error number) and when an interface's database cannot be opened.
inline constexpr qint32 kErrOpenPort = qint32(0x80040001u);
inline constexpr qint32 kErrOpenDatabase = qint32(0x80040002u);
inline constexpr qint32 kErrStop = qint32(0x80040003u);

class frmProto : public QWidget {
    Q_OBJECT
public:
    // busFactory makes the bus control of each interface (default: KeBus32
    // over the real serial port).
    explicit frmProto(BusControlFactory busFactory = {}, QWidget *parent = nullptr);
    ~frmProto() override;

    // The loaded tray form (nullptr before and after).
    static frmProto *instance();

    // --- the form's life ---------------------------------------------------------------
    // Captions, tray icon, the pending-code timer, the settings check, the
    // automatic starts and the resume questions.
    void Form_Load();
    bool isLoaded() const { return m_loaded; }
    // Ends the program in order: every logging interface stopped, the
    // command hook removed, the other forms closed, the event loop left.
    // Command 6, Exit and the signals run it when no start or stop is under
    // way; uEndProgram and a fatal message run it at once (they do not come
    // back), see logger/ProgramEnd.h. Runs once; later calls do nothing.
    void uEndLogging();
    bool isEnding() const { return m_ending; }

    // --- starting and stopping -----------------------------------------------------------
    bool fOpenInterfaceDB(int i);
    bool fStartInterface(int i);
    bool uStopInterface(int i);
    void uCloseInterfaceQuiet(int i);
    int fGetActiveIntMask() const;
    // For the configuration dialog's start and stop page.
    bool fProtoKonfChanged(int iProjNr, bool fStart);
    // For the evaluation program's commands 3 and 4 (no questions).
    bool fProtoKonfChangedByAuswertung(int iProjNr, bool fStart);

    // --- tray ----------------------------------------------------------------------------------
    void uSetTrayMenuStatus(int iNr, int iStatus);
    int trayStatus(int iNr) const { return m_status.at(std::size_t(iNr)); }
    // The icon resource shown (1000 + mask); 0 before the first start or stop.
    int trayIconResource() const { return m_iconResource; }
    QString trayTip() const;
    QMenu *trayMenu() const { return mnuSystray; }
    QAction *menuItem(int index) const { return mnuSys[std::size_t(index)]; }
    QAction *statusLine(int i) const { return mnuStat[std::size_t(i)]; }
    void mnuSys_Click(int index);
    // Without a notification area: the status window that stands in for the
    // tray icon (nullptr with a tray icon or when headless), and bringing it
    // to the front (a second instance asks for that).
    QWidget *statusWindow() { return m_hasStatusWindow ? this : nullptr; }
    void showStatusWindow();

    // Re-reads every logging interface's assignments (command 5).
    void uRequeryDG();

    // --- commands ----------------------------------------------------------------------------
    // A WM_KAPE command; carried out at once, or after the start or stop
    // under way.
    void receiveCommand(int command, int argument);
    // The program was asked to end (SIGTERM, SIGINT, SIGHUP); as command 6.
    void requestEnd();

    // Access for tests and the configuration dialog.
    BusControl &bus(int i) { return *vbu[std::size_t(i)]; }
    LoggingInterface &logging(int i) { return *m_li[std::size_t(i)]; }
    PendingCodeTimer &pendingTimer() { return *tmrCheck; }
    void tmrCheck_Timer();
    // True while a start or stop (or the load) is under way.
    bool isBusy() const { return m_busy > 0; }
    // The tray icon's tooltip: the program's title, then for each interface
    // with rows neither written nor kept the running count.
    QString trayToolTip() const;

signals:
    // The program has ended its logging and leaves the event loop.
    void ended();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct BusyGuard {
        explicit BusyGuard(frmProto *f);
        ~BusyGuard();
        frmProto *form;
    };
    void runOrDefer(std::function<void()> fn);
    void drainDeferred();
    void executeCommand(int command, int argument);
    void setUpBusForLogging(int i);
    void applyTrayIcon();
    void onTelegram(int i);
    void onLineFailed(int i);
    void onWriterNotice(const WriterNotice &notice);
    void notifyUser(const QString &text);
    void updateToolTip();
    void buildMenu();
    void buildStatusWindow();
    void startEvaluationProgram();
    void toggleAutostart();
    int statusWhenStopped(int i) const;

    std::array<std::unique_ptr<BusControl>, 4> vbu;
    std::array<std::unique_ptr<LoggingInterface>, 4> m_li;
    std::array<int, 4> m_status{{TRAYSTATUS_NONE, TRAYSTATUS_NONE, TRAYSTATUS_NONE, TRAYSTATUS_NONE}};
    std::unique_ptr<PendingCodeTimer> tmrCheck;
    QSystemTrayIcon *cSysTray = nullptr;
    QMenu *mnuSystray = nullptr;
    QMenu *mnuStatus = nullptr;
    std::array<QAction *, 9> mnuSys{};
    std::array<QAction *, 4> mnuStat{};
    std::array<QLabel *, 4> m_statusLabels{};
    QString sDefaultUser;
    int m_iconResource = 0;
    int m_busy = 0;
    bool m_loaded = false;
    bool m_ending = false;
    bool m_drainScheduled = false;
    bool m_hasStatusWindow = false;
    std::deque<std::function<void()>> m_deferred;
    std::map<int, int> m_unkeptRows; // interface number -> rows neither written nor kept
};

// True when the desktop has a notification area for the tray icon (never
// when the program runs headless); without one the tray form shows itself as
// a small status window.
bool fHasNotificationArea();

// The sixteen tray icons: bit 0 to 3 of the mask light the quarter of
// interface 1 to 4.
class QIcon;
QIcon fTrayIcon(int mask);
