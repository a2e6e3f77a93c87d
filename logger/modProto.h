// Program-wide state and start-up of the logging program: the four
// interfaces' settings, the serial ports on which a bus interface answered,
// the pending-code time, the session autostart flag, and Main with its
// command line.
#pragma once

#include "platform/serial/PosixSerialLine.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kape::datafolder {
class DataFolderLock;
}

struct KeBus32Options;

// One interface's settings.
struct tProtoInterface {
    qint32 lProjektID = 0;   // ProjektID of the assigned project; 0 = none
    qint16 iComPort = 0;     // serial port number n of COM<n>; 0 = none
    bool bStartAuto = false; // start logging whenever the program starts
    bool bStarted = false;   // logging runs now (settings value Started)
    QString sEvalDB;         // the project's event database, filled by the check
};

// Index = interface number 1..4 (index 0 unused).
extern std::array<tProtoInterface, 5> aProtoInterface;
// Ports with a bus interface, ascending from index 0, at most four; the rest 0.
extern std::array<qint16, 256> aComPorts;
extern bool bNoComFound;
// The session autostart entry starts this program.
extern bool bAutoStartWin;
// Interval of the pending-code timer in milliseconds; 0 = off.
extern std::int32_t gFalseCodeCheckMs;
// Project-administration mode (the evaluation program handed it over).
extern bool bProjVerwaltung;
// The interface check at load reported a fault.
extern bool bIfaceCheckFailed;
// CodeCardID of stop and start rows (texts 2101, 2102).
extern QString gsStopText;
extern QString gsStartText;
// The data folder without a trailing separator.
extern QString gDataPath;

inline const QString kProgramTitle = QStringLiteral("KAPE_Protokollierung");
// The file name of this program as the autostart entry names it.
inline const QString kProgramFileName = QStringLiteral("KAPE_Protokollierung");

// The folder the program's executable lies in (the folder of the running
// executable unless a test set another one).
QString fProgramFolder();
void uSetProgramFolder(const QString &folder);

// --- the port scan -----------------------------------------------------------------

// Makes the serial line for a device path (the real POSIX line by default;
// tests give fake lines).
using SerialLineFactory = std::function<std::unique_ptr<kape::serial::SerialLine>(const std::string &devicePath)>;

// A serial line that creates its real line for each device it opens, so one
// bus control can probe devices of different kinds.
class RoutingSerialLine final : public kape::serial::SerialLine {
public:
    explicit RoutingSerialLine(SerialLineFactory factory);
    kape::serial::OpenResult open(const std::string &devicePath) override;
    bool isOpen() const override;
    void close() override;
    bool configure(const kape::serial::LineSettings &settings) override;
    bool setRts(bool on) override;
    bool setDtr(bool on) override;
    kape::serial::LineState cts() const override;
    kape::serial::LineState dsr() const override;
    void purge(bool input, bool output) override;
    int inputQueued() const override;
    int outputQueued() const override;
    int write(const std::uint8_t *data, std::size_t len) override;
    bool drain() override;
    int readAvailable(std::uint8_t *buf, std::size_t maxLen) override;
    kape::serial::WaitResult waitReadable(std::int64_t deadlineMs) override;
    void abortWait() override;
    void clearAbort() override;
    bool hungUp() const override;

private:
    SerialLineFactory m_factory;
    std::unique_ptr<kape::serial::SerialLine> m_line;
};

// What the scan's probe control is made with (tests: a fake line factory and
// a fake clock). Empty: the real lines and clocks.
struct PortScanSetup {
    SerialLineFactory lineFactory;
    kape::serial::Clock *clock = nullptr;
};

// Fills aComPorts and bNoComFound: tries each mapped COM port in ascending
// order with the hidden probe form's bus control and keeps up to four on
// which a bus interface answered.
void uScanComPorts(const PortScanSetup &setup = {});

// --- settings ------------------------------------------------------------------------

// A settings text as a whole number the way the settings are read: blanks
// around it allowed, anything else (or a value out of range) gives 0.
qint32 fSettingToLong(const QString &text);
// "Reads as the number 1" (StartAuto, Started).
bool fSettingIsOne(const QString &text);
// FalseCodeCheck seconds as the timer's milliseconds: the leading number of
// the text (as Val reads it), rounded to a whole number of seconds, times
// 1000; empty, negative or not a number gives 0 (off); more than a day is
// held at a day.
std::int32_t fFalseCodeCheckMs(const QString &text);

// Reads gDataPath, the four interfaces, the autostart flag (a stale entry is
// removed) and the pending-code time.
void uLoadInterfaceSettings();
// Writes interface n's four values (InterfaceAtCom, Projekt_ID, StartAuto,
// Started). Answers the first failing write's error code, 0 on success.
long uSaveInterfaceSettings(int n);
// Writes only the value Started of interface n.
long uWriteStarted(int n, bool started);
// True when the projects database exists and holds a row with that ProjektID.
bool fProjektExists(qint32 lProjektID);
// Checks the four interfaces against the projects database and the scanned
// ports, fills sEvalDB, resets and reports what no longer fits; true when
// nothing had to be reported.
bool fCheckInterfaceSettings();
// True when port n is among the scanned ports.
bool fComPortFound(int port);

// --- the command line --------------------------------------------------------------

enum class CommandLineAction {
    None,           // nothing is shown
    ShowDefault,    // the configuration dialog on the page it chooses
    ProjVerwaltung, // project administration (page 5), administration mode
    ProjTest,       // start and stop (page 4)
};
// The argument text: the program's arguments joined with one blank.
QString fCommandLineText(const QStringList &arguments);
// What the argument text asks for: the two switches compared as whole texts,
// case-sensitively; no argument shows the dialog only when no interface has a
// project or the interface check failed.
CommandLineAction fCommandLineAction(const QString &argumentText, bool anyProject, bool checkFailed);
// Carries the action out (sets bProjVerwaltung for "/PROJ_VERWALTUNG").
void uActOnCommandLine(CommandLineAction action);

// What a second instance does before it ends: with a notification area the
// message that the program runs there as an icon (50200, 50201); without one
// it asks the running instance to bring its status window to the front, and
// shows only that the program runs (50200) when that cannot be done.
void uAnswerSecondInstance();

// The data folder's lock (shared/DataFolderGuard.h), held from the start to
// the end of the program so that no restore or move replaces the folder
// while this program logs into it, and no second logging program uses it.
kape::datafolder::DataFolderLock &fDataFolderLock();
// Takes the lock of the data folder and ends a restore or move that was
// interrupted there, before any database is opened or setting changed.
// False, after its message, when the program must end: another program
// holds the folder (5102, title 5100) or the interrupted operation cannot be
// ended (5105, title 5106). What it ended is said with 5103 or 5104.
bool fTakeDataFolder(const QString &dataFolder);

// Asks the program to end in order (SIGTERM, SIGINT, SIGHUP): at once when
// the tray form is loaded, else as soon as it is.
void uRequestProgramEnd();

// Resets every program-wide variable to its start value (tests).
void uResetProtoState();

// The program's start-up. Answers the process exit status: it returns at once
// (status 0) for a second instance; otherwise it runs the event loop until
// the program ends.
int Main(const QStringList &arguments);
