// Messaging between the two programs.
//
// Each program owns one local endpoint named after its title
// ("KAPE_Auswertung", "KAPE_Protokollierung") in the user's private runtime
// folder. The other program finds it there and posts the message WM_KAPE
// with a command code and an argument. A program counts as running while a
// connection to its endpoint succeeds; the endpoint lives from the program's
// single-instance check (or its hook, whichever comes first) to its end.
//
// Commands are delivered on the UI thread to the handler given to
// fHookMainWindow, and only between the hook and the unhook. Every frame the
// receiving program does not act on is dropped: other message numbers,
// commands of the other direction or unknown codes, and arguments out of
// range (an interface index outside 0..3, or anything but 0 where the
// command takes no argument).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The message: WM_APP (32768) plus 417.
inline constexpr int WM_KAPE = 33185;

// Evaluation program -> logging program.
inline constexpr int cmdOpenProjVerwaltung = 1;    // argument 0
inline constexpr int cmdStopProtokollierung = 3;   // argument: interface index 0..3
inline constexpr int cmdStartProtokollierung = 4;  // argument: interface index 0..3
inline constexpr int cmdRequeryDG = 5;             // argument 0
inline constexpr int cmdCloseProtokollierung = 6;  // argument 0

// Logging program -> evaluation program.
inline constexpr int cmdProjVerwaltungClosed = 2;  // argument 0
inline constexpr int cmdActivateAuswertung = 4;    // argument 0
inline constexpr int cmdProjekteChanged = 5;       // argument 0

// The two program titles (endpoint names).
inline const QString kTitleAuswertung = QStringLiteral("KAPE_Auswertung");
inline const QString kTitleProtokollierung = QStringLiteral("KAPE_Protokollierung");

// Results of fPostToProgram.
inline constexpr short kPostOk = 0;
inline constexpr short kPostFailed = 1;
inline constexpr short kPostNotRunning = 2;

// Receives a command the program acts on (UI thread).
using KapeCommandHandler = std::function<void(int command, int argument)>;

// True when the receiving program with this title acts on (command, argument)
// arriving as WM_KAPE. "KAPE_Protokollierung": 1, 3 (0..3), 4 (0..3), 5, 6;
// "KAPE_Auswertung": 2, 4, 5 with any argument; other titles: nothing. The
// logging program's commands without an argument need argument 0.
bool fIsKnownCommand(const QString &receiverTitle, int command, int argument);

// True when a program with this title runs (its endpoint accepts a
// connection); true for the program's own title once its endpoint exists.
bool fIsProgramRunning(const QString &title);

// Posts (message, wParam, lParam) to the program with this title and does not
// wait for it to be handled. 0 posted, 1 posting failed, 2 no such program.
// Senders pass WM_KAPE and the other program's title.
short fPostToProgram(const QString &title, qint32 message, qint32 wParam, qint32 lParam);

// A second instance asks the running instance of its own program to show
// its window: this message, posted with fPostToProgram to the program's own
// title, command and argument 0. It is no WM_KAPE command; the running
// instance acts on it through the handler of uSetShowWindowHandler (from its
// single-instance check on, whether or not its hook is installed).
inline constexpr int WM_KAPE_SHOWWINDOW = WM_KAPE + 1;
using ShowWindowHandler = std::function<void()>;
// Installs what this program does on WM_KAPE_SHOWWINDOW; nullptr: nothing
// (the request is dropped).
void uSetShowWindowHandler(ShowWindowHandler handler);

// Single-instance check for the program's start-up: true when another
// instance of the program with this title already runs (this one must end).
// Otherwise this process claims the title (its endpoint starts listening, so
// the other program finds it from now on) and the answer is false; asking
// again in the same process stays false. A stale claim left by a crashed
// instance does not count.
bool fPrevInstance(const QString &ownTitle);

// Starts delivering WM_KAPE commands for this program to the handler (claims
// the endpoint first when fPrevInstance has not). False when the endpoint
// cannot be claimed (another instance owns it, no private runtime folder,
// a bad title) or a hook is already installed; nothing is installed then.
bool fHookMainWindow(const QString &ownTitle, KapeCommandHandler handler);
// The same, for callers that do not look at the result.
void uHookMainWindow(const QString &ownTitle, KapeCommandHandler handler);

// Why this program's endpoint could not be made at its last attempt (the
// folder and the system's reason: a folder of another user, one that cannot
// be created, ...); "" when it was made or another instance holds it. The
// other program cannot find this one then: the programs report it at start.
QString fProgramEndpointError();

// Stops delivering commands; the program stays reachable (running) until it
// ends. Harmless when nothing is hooked or when called twice.
void uUnhookMainWindow();

// Gives the endpoint and the single-instance claim up before the process
// ends (the application object's end does this too).
void uReleaseProgramEndpoint();

namespace kape::messaging {

// Observer of the receiving side, mainly for diagnostics and tests. Lives on
// the UI thread.
class MessagingEvents : public QObject
{
    Q_OBJECT
public:
    static MessagingEvents *instance();

signals:
    // A command was handed to the hook's handler.
    void commandDelivered(int command, int argument);
    // A complete frame arrived and was dropped: not WM_KAPE, not a command of
    // this program, argument out of range, or no hook installed.
    void frameIgnored(int message, int command, int argument);
    // A connection sent something that is not a whole frame.
    void malformedInput();

private:
    using QObject::QObject;
};

}  // namespace kape::messaging
