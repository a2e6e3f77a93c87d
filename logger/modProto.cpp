/*
 * Holds the logging program's shared state and its start sequence. For interfaces 1 to 4 the
 * globals keep the project, port, autostart and started flags, together with the ports the scan
 * found. Main starts in a fixed order: language, single instance, splash, command hook, data
 * folder lock, port scan, settings load, the status form, then the command line. Settings are read
 * from and written to the registry one value at a time. The checks drop an interface's assignment
 * when its project or port is gone.
 */
#include "logger/modProto.h"

#include "buscontrol/KeBus32.h"
#include "logger/ConfigDialogHook.h"
#include "logger/CommandReceiver.h"
#include "logger/ProjectDatabases.h"
#include "logger/frmProto.h"
#include "logger/frmTestCom.h"
#include "platform/db/Database.h"
#include "platform/serial/ComMap.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/DataFolderGuard.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"
#include "shared/frmSplash.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <limits>

// Indexed by interface number; the loops here read only entries 1 to 4.
std::array<tProtoInterface, 5> aProtoInterface{};
// Ports that opened in the last scan, packed at the front and ended by the first 0; a scan stores
// at most four.
std::array<qint16, 256> aComPorts{};
bool bNoComFound = true;
bool bAutoStartWin = false;
std::int32_t gFalseCodeCheckMs = 0;
bool bProjVerwaltung = false;
bool bIfaceCheckFailed = false;
QString gsStopText;
QString gsStartText;
// gDataPath: shared/Paths.cpp (both programs have one).

namespace {
QString g_programFolder;
// Keeps an end request that arrived before the status form was loaded, so that Main can apply it
// after Form_Load.
bool g_endRequested = false;
}

void uRequestProgramEnd()
{
    if (frmProto *f = frmProto::instance(); f && f->isLoaded())
        f->requestEnd();
    else
        g_endRequested = true;
}

QString fProgramFolder()
{
    // A folder set by uSetProgramFolder takes precedence; an empty one falls back to the
    // executable's directory.
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    return QCoreApplication::applicationDirPath();
}

void uSetProgramFolder(const QString &folder)
{
    g_programFolder = folder;
}

void uResetProtoState()
{
    aProtoInterface = {};
    aComPorts = {};
    bNoComFound = true;
    bAutoStartWin = false;
    gFalseCodeCheckMs = 0;
    bProjVerwaltung = false;
    bIfaceCheckFailed = false;
    gsStopText.clear();
    gsStartText.clear();
    gDataPath.clear();
}

// --- RoutingSerialLine ---------------------------------------------------------------

using kape::serial::LineState;
using kape::serial::OpenResult;
using kape::serial::WaitResult;

RoutingSerialLine::RoutingSerialLine(SerialLineFactory factory) : m_factory(std::move(factory)) {}

OpenResult RoutingSerialLine::open(const std::string &devicePath)
{
    // A second open is refused while the line is open. After close, open builds a new line for the
    // given path, from the factory or from the POSIX default. A factory that returns null gives
    // Missing.
    if (m_line && m_line->isOpen())
        return OpenResult::Busy;
    m_line = m_factory ? m_factory(devicePath) : kape::serial::createPosixSerialLine();
    if (!m_line)
        return OpenResult::Missing;
    return m_line->open(devicePath);
}
bool RoutingSerialLine::isOpen() const { return m_line && m_line->isOpen(); }
void RoutingSerialLine::close()
{
    if (m_line)
        m_line->close();
}
// Until open has created a line, each call gives its failure value (false, -1, Off or Error), and
// the void calls do nothing.
bool RoutingSerialLine::configure(const kape::serial::LineSettings &s) { return m_line && m_line->configure(s); }
bool RoutingSerialLine::setRts(bool on) { return m_line && m_line->setRts(on); }
bool RoutingSerialLine::setDtr(bool on) { return m_line && m_line->setDtr(on); }
LineState RoutingSerialLine::cts() const { return m_line ? m_line->cts() : LineState::Off; }
LineState RoutingSerialLine::dsr() const { return m_line ? m_line->dsr() : LineState::Off; }
void RoutingSerialLine::purge(bool input, bool output)
{
    if (m_line)
        m_line->purge(input, output);
}
int RoutingSerialLine::inputQueued() const { return m_line ? m_line->inputQueued() : -1; }
int RoutingSerialLine::outputQueued() const { return m_line ? m_line->outputQueued() : -1; }
int RoutingSerialLine::write(const std::uint8_t *data, std::size_t len) { return m_line ? m_line->write(data, len) : -1; }
bool RoutingSerialLine::drain() { return m_line && m_line->drain(); }
int RoutingSerialLine::readAvailable(std::uint8_t *buf, std::size_t maxLen)
{
    return m_line ? m_line->readAvailable(buf, maxLen) : -1;
}
WaitResult RoutingSerialLine::waitReadable(std::int64_t deadlineMs)
{
    return m_line ? m_line->waitReadable(deadlineMs) : WaitResult::Error;
}
void RoutingSerialLine::abortWait()
{
    if (m_line)
        m_line->abortWait();
}
void RoutingSerialLine::clearAbort()
{
    if (m_line)
        m_line->clearAbort();
}
bool RoutingSerialLine::hungUp() const { return m_line && m_line->hungUp(); }

// --- port scan ----------------------------------------------------------------------------

void uScanComPorts(const PortScanSetup &setup)
{
    // Earlier results are dropped first, so a scan that finds nothing leaves bNoComFound true and
    // every entry 0.
    aComPorts.fill(0);
    bNoComFound = true;

    KeBus32Options options;
    if (setup.lineFactory)
        options.line = std::make_unique<RoutingSerialLine>(setup.lineFactory);
    options.clock = setup.clock;
    // The probe form is local: on return, its destructor closes any port the control still holds.
    frmTestCom form(std::move(options));
    KeBus32 &vbuT = form.vbuT();

    std::size_t stored = 0;
    for (const int n : kape::serial::mappedComPorts()) {
        if (n < 1 || n > 255)
            continue;
        vbuT.setCommPort(qint16(n));
        // A number the control does not accept as its port is skipped rather than probed on the
        // previous port.
        if (vbuT.CommPort() != n)
            continue;
        // A port counts when it opens and is closed again at once. Example: if ports 1 to 6 are
        // mapped and 2 fails, the list is 1, 3, 4, 5 and port 6 is never tried.
        if (vbuT.OpenPort() != KeBus32Status::OPEN_OK)
            continue;
        vbuT.ClosePort();
        bNoComFound = false;
        aComPorts[stored++] = qint16(n);
        if (stored == 4)
            break;
    }
}

bool fComPortFound(int port)
{
    if (port == 0)
        return false;
    // The search stops at the first 0: with 3, 5, 0, port 5 is found and port 7 is not.
    for (const qint16 p : aComPorts) {
        if (p == 0)
            break;
        if (p == port)
            return true;
    }
    return false;
}

// --- settings ------------------------------------------------------------------------------

qint32 fSettingToLong(const QString &text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    // Only a whole decimal number in the 32-bit range counts. " 12 " gives 12, while "1.5", "abc"
    // or 3000000000 give 0.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(v);
}

bool fSettingIsOne(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // True only for text that reads as the number 1: "1", " 1.0 " and "1e0" count, "2" and "true"
    // do not.
    return ok && v == 1.0;
}

std::int32_t fFalseCodeCheckMs(const QString &text)
{
    // The leading number, as Val reads it: blanks skipped, a sign, digits
    // with one decimal point, an exponent.
    static const QRegularExpression lead(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto m = lead.match(text);
    // Text with no leading number gives 0, and anything after the number is ignored, so "2.5s"
    // reads as 2.5.
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    double seconds = m.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return 0;
    // Example: 2.5 becomes 2 and 3.5 becomes 4, giving 2000 and 4000 ms; 0.4 becomes 0, which
    // gives 0.
    seconds = std::nearbyint(seconds); // half to even
    if (seconds <= 0)
        return 0;
    constexpr double kDay = 86400.0;
    // Capped at one day, so the largest result is 86,400,000 ms, inside the 32-bit range.
    if (seconds > kDay)
        seconds = kDay;
    return std::int32_t(seconds) * 1000;
}

void uLoadInterfaceSettings()
{
    gDataPath = fStripBackslash(fGetDatenpfad());
    for (int n = 1; n <= 4; ++n) {
        const QString key = interfaceKey(n);
        tProtoInterface &p = aProtoInterface[std::size_t(n)];
        p.lProjektID = fSettingToLong(fGetRegValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Projekt_ID")));
        if (p.lProjektID < 0)
            p.lProjektID = 0;
        const qint32 port = fSettingToLong(fGetRegValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("InterfaceAtCom")));
        // Ports outside 0 to 256 read as 0, meaning no port.
        p.iComPort = (port >= 0 && port <= 256) ? qint16(port) : qint16(0);
        p.bStartAuto = fSettingIsOne(fGetRegValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("StartAuto")));
        p.bStarted = fSettingIsOne(fGetRegValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Started")));
        // The evaluation database is filled in by fCheckInterfaceSettings once the project passes
        // its check.
        p.sEvalDB.clear();
    }

    const QString run = fGetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName);
    if (run.isEmpty()) {
        bAutoStartWin = false;
    } else {
        const QFileInfo fi(run);
        // Autostart counts only when the value names an existing file with the program's file name
        // (case ignored). Any other non-empty value is deleted from the Run key.
        if (fi.exists() && fi.fileName().compare(kProgramFileName, Qt::CaseInsensitive) == 0) {
            bAutoStartWin = true;
        } else {
            fDeleteRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName);
            bAutoStartWin = false;
        }
    }

    gFalseCodeCheckMs = fFalseCodeCheckMs(fGetRegValue(HKEY_LOCAL_MACHINE, kLoggingKey, QStringLiteral("FalseCodeCheck")));
}

long uSaveInterfaceSettings(int n)
{
    // Interface numbers outside 1 to 4 write nothing.
    if (n < 1 || n > 4)
        return REG_ERROR_INVALID_PARAMETER;
    const QString key = interfaceKey(n);
    const tProtoInterface &p = aProtoInterface[std::size_t(n)];
    // Every value is still written after a failure; the result is the first nonzero code, or 0
    // when all writes succeeded.
    long first = 0;
    auto put = [&](const char *name, qint32 v) {
        const long r = fSetRegValue(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name), QVariant::fromValue<qint32>(v));
        if (r != 0 && first == 0)
            first = r;
    };
    put("InterfaceAtCom", p.iComPort);
    put("Projekt_ID", p.lProjektID);
    put("StartAuto", p.bStartAuto ? 1 : 0);
    put("Started", p.bStarted ? 1 : 0);
    return first;
}

long uWriteStarted(int n, bool started)
{
    // Writes only Started; no range check on n is made here.
    return fSetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("Started"),
                        QVariant::fromValue<qint32>(started ? 1 : 0));
}

namespace {
enum class ProjectCheck { Exists, Gone, Unknown };

ProjectCheck checkProject(qint32 id)
{
    // The projects database file is looked up ignoring case; a missing file counts as the project
    // being gone.
    if (kape::paths::findEntryNoCase(gDataPath, kProjectsDbName).isEmpty())
        return ProjectCheck::Gone;
    kape::db::Database db;
    QString err;
    if (!fOpenProjectsDb(db, gDataPath, &err))
        return ProjectCheck::Unknown;
    err.clear();
    const auto p = fFindProject(db, id, &err);
    if (p)
        return ProjectCheck::Exists;
    // A lookup that finds nothing without an error means Gone; a lookup with an error stays
    // Unknown.
    return err.isEmpty() ? ProjectCheck::Gone : ProjectCheck::Unknown;
}
} // namespace

bool fProjektExists(qint32 lProjektID)
{
    // Unknown counts as not existing here, while fCheckInterfaceSettings can keep an assignment in
    // that case.
    return checkProject(lProjektID) == ProjectCheck::Exists;
}

bool fCheckInterfaceSettings()
{
    bool result = true;
    for (int n = 1; n <= 4; ++n) {
        tProtoInterface &p = aProtoInterface[std::size_t(n)];
        if (p.lProjektID == 0)
            continue;
        // A projects database that cannot be read now (locked, damaged) does
        // not take the assignment away; only one that is missing or lacks
        // the project does.
        const ProjectCheck project = checkProject(p.lProjektID);
        // The project's database file is looked up even after an Unknown check; an empty result
        // drops the assignment just as a gone project does.
        const QString db = fGetProjDBFile(p.lProjektID);
        if (project == ProjectCheck::Gone || db.isEmpty()) {
            fMsgBox(QStringLiteral("50210"), vbExclamation, QStringLiteral("50211"));
            p.lProjektID = 0;
            p.bStartAuto = false;
            p.bStarted = false;
            p.sEvalDB.clear();
            uSaveInterfaceSettings(n);
            result = false;
            continue;
        }
        p.sEvalDB = db;
        // With no port the interface cannot start: both flags are cleared and saved, with no
        // message and without failing the check.
        if (p.iComPort == 0) {
            p.bStartAuto = false;
            p.bStarted = false;
            uSaveInterfaceSettings(n);
            continue;
        }
        if (!fComPortFound(p.iComPort)) {
            // The message number follows the interface: interface 3 gives 50222.
            fMsgBox(QString::number(50220 + n - 1), vbExclamation, QStringLiteral("50225"));
            p.iComPort = 0;
            p.bStartAuto = false;
            p.bStarted = false;
            uSaveInterfaceSettings(n);
            result = false;
        }
    }
    return result;
}

// --- command line ------------------------------------------------------------------------

QString fCommandLineText(const QStringList &arguments)
{
    // Everything after the program name, joined by single spaces: "prog /PROJ_TEST" gives
    // "/PROJ_TEST".
    return arguments.mid(1).join(QLatin1Char(' '));
}

CommandLineAction fCommandLineAction(const QString &argumentText, bool anyProject, bool checkFailed)
{
    if (argumentText.isEmpty())
        return (!anyProject || checkFailed) ? CommandLineAction::ShowDefault : CommandLineAction::None;
    // Switches must match exactly, case included, so "/proj_test" opens nothing.
    if (argumentText == QLatin1String("/PROJ_VERWALTUNG"))
        return CommandLineAction::ProjVerwaltung;
    if (argumentText == QLatin1String("/PROJ_TEST"))
        return CommandLineAction::ProjTest;
    return CommandLineAction::None;
}

void uActOnCommandLine(CommandLineAction action)
{
    switch (action) {
    case CommandLineAction::None:
        break;
    case CommandLineAction::ShowDefault:
        uShowConfigDialog(CONFIG_PAGE_DEFAULT);
        break;
    case CommandLineAction::ProjVerwaltung:
        // The flag is set before the dialog is shown.
        bProjVerwaltung = true;
        uShowConfigDialog(CONFIG_PAGE_PROJECTS);
        break;
    case CommandLineAction::ProjTest:
        uShowConfigDialog(CONFIG_PAGE_STARTSTOP);
        break;
    }
}

// --- the data folder ------------------------------------------------------------------------

kape::datafolder::DataFolderLock &fDataFolderLock()
{
    // One lock for the whole run, built on first use.
    static kape::datafolder::DataFolderLock lock;
    return lock;
}

bool fTakeDataFolder(const QString &dataFolder)
{
    namespace guard = kape::datafolder;
    guard::DataFolderLock &lock = fDataFolderLock();
    guard::DataFolderLock::Result locked = guard::DataFolderLock::Result::Locked;
    QString lockWhy;
    // A program that restored or moved the folder may still be on its way
    // out when it starts this one: a few seconds for its lock.
    QElapsedTimer waited;
    waited.start();
    guard::Recovery r;
    // Retries every 250 ms for as long as the lock is busy, up to 5 seconds; the nested loop keeps
    // handling events during each pause.
    for (;;) {
        r = guard::lockAndRecover(dataFolder, lock, true, &lockWhy, &locked);
        if (locked != guard::DataFolderLock::Result::Busy || waited.elapsed() >= 5000)
            break;
        QEventLoop pause;
        QTimer::singleShot(250, &pause, &QEventLoop::quit);
        pause.exec();
    }
    if (locked == guard::DataFolderLock::Result::Busy) {
        fMsgBox(QStringLiteral("5102, ") + fReasonItems(lockWhy), vbCritical, QStringLiteral("5100"));
        return false;
    }
    if (locked == guard::DataFolderLock::Result::Failed)
        return true;   // no folder to lock: the checks of the start say what is missing
    const guard::RecoveryMessage m = guard::recoveryMessage(r);
    // Recovery messages are shown whatever the outcome.
    if (!m.list.isEmpty())
        fMsgBox(m.list, m.icon, QStringLiteral("5106"));
    // A failed recovery releases the lock taken above and ends the start.
    if (r.outcome != guard::Recovery::Outcome::Failed)
        return true;
    lock.release();
    return false;
}

// --- Main -----------------------------------------------------------------------------------

void uAnswerSecondInstance()
{
    kape::ui::MessageRequest box;
    box.title = fGetText(50202);
    box.style = kape::ui::MB_ICONINFORMATION;
    if (fHasNotificationArea()) {
        // The running instance is the icon in the notification area.
        box.text = fGetText(50200) + QStringLiteral("\r\n") + fGetText(50201);
        kape::ui::showMessage(box);
        return;
    }
    // No notification area: the running instance shows its status window;
    // only where it has none (headless) or cannot be asked, the message says
    // that it runs.
    const short posted = fPostToProgram(kProgramTitle, WM_KAPE_SHOWWINDOW, 0, 0);
    // The status window is relied on only when the post succeeded and a display exists; otherwise
    // the short message is shown.
    if (posted == kPostOk && !kape::ui::isHeadless())
        return;
    box.text = fGetText(50200);
    kape::ui::showMessage(box);
}

int Main(const QStringList &arguments)
{
    // 1.
    bProjVerwaltung = false;
    bIfaceCheckFailed = false;
    // Closing the last window does not end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);

    // 2. Failures end the program inside. Qt's own texts (standard buttons,
    //    dialogs) follow the same language. The language database closes when
    //    Main returns, whichever way, while the application object and Qt's
    //    SQL layer still exist: closed in its own destructor after main() it
    //    would use what is gone already.
    struct LangDbAtEnd {
        ~LangDbAtEnd() { kape::lang::closeLangDB(); }
    } langDbAtEnd;
    uInitLangDB(kProgramTitle);
    uLoadQtTranslations();

    // 3. One instance only.
    if (fPrevInstance(kProgramTitle)) {
        uAnswerSecondInstance();
        // A second instance returns 0 before the splash, the hook or the data folder.
        return 0;
    }
    // Without its endpoint the evaluation program cannot find this one:
    // said at once, with the folder and the reason.
    if (const QString why = fProgramEndpointError(); !why.isEmpty())
        fMsgBox(QStringLiteral("5107, ") + fReasonItems(why), vbExclamation, QStringLiteral("5108"));

    // 4. The splash for at least one second (monotonic, so midnight does not matter).
    auto *splash = new frmSplash(frmSplash::Program::Protokollierung);
    splash->show();
    QCoreApplication::processEvents();
    QElapsedTimer splashTime;
    splashTime.start();

    // 5.
    gsStopText = fGetText(2101);
    gsStartText = fGetText(2102);

    // 6.
    const QString helpPath = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Hilfepfad"));
    uSetAppHelpFile(helpPath.isEmpty() ? QString() : fStripBackslash(helpPath) + QLatin1Char('/') + fGetText(100));

    // 8. Commands of the evaluation program from here on.
    fHookMainWindow(kProgramTitle, fWindowProc);

    // 9.
    gDataPath = fStripBackslash(fGetDatenpfad());
    // Without the data folder, the start is undone in reverse order: splash, command hook,
    // endpoint; langDbAtEnd closes the language database.
    if (!fTakeDataFolder(gDataPath)) {
        splash->close();
        delete splash;
        uUnhookMainWindow();
        uReleaseProgramEndpoint();
        return 1;
    }

    // 10, 11.
    uScanComPorts();
    uLoadInterfaceSettings();

    // 12, 13.
    auto *form = new frmProto();
    form->Form_Load();
    // An end requested while the form was still loading is applied now.
    if (g_endRequested)
        form->requestEnd();

    // 14.
    const qint64 left = 1000 - splashTime.elapsed();
    if (left > 0) {
        QEventLoop wait;
        QTimer::singleShot(int(left), &wait, &QEventLoop::quit);
        wait.exec();
    }
    splash->close();
    splash->deleteLater();

    // A form that is already ending skips the command line and the event loop.
    if (form->isEnding())
        return 0;

    // 15.
    bool anyProject = false;
    for (int n = 1; n <= 4; ++n)
        anyProject = anyProject || aProtoInterface[std::size_t(n)].lProjektID != 0;
    uActOnCommandLine(fCommandLineAction(fCommandLineText(arguments), anyProject, bIfaceCheckFailed));

    const int rc = QCoreApplication::exec();
    // After the event loop, the form is deleted before the endpoint is released.
    delete form;
    uReleaseProgramEndpoint();
    return rc;
}
