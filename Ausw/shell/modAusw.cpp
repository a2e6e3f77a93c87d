#include "Ausw/shell/modAusw.h"

#include "Ausw/shell/AuswShell.h"
#include "Ausw/shell/DataFolderSwitch.h"
#include "Ausw/shell/BackupSafety.h"
#include "Ausw/shell/Handover.h"
#include "Ausw/shell/ShellRules.h"
#include "Ausw/shell/frmLogin.h"
#include "Ausw/shell/mdiAusw.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"
#include "shared/frmSplash.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWindow>

bool fOpenProjekteDB()
{
    bool ok = gWS.OpenDatabase(gdbProjekte, gDataPath + QStringLiteral("/KAPE_Projekte.mdb"), false);
    if (ok) {
        grsProjekte = gdbProjekte.openRecordset(QStringLiteral("SELECT * from Projekte ORDER BY ProjektNr, ProjektName"));
        ok = grsProjekte.isValid();
    }
    if (!ok)
        fMsgBox(QStringLiteral("50070, 50071"), 16, QStringLiteral("50072"));
    return ok;
}

void uCloseDatabases()
{
    gdbEval.close();
    grsProjekte = kape::db::RecordSet();
    gdbProjekte.close();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

qint32 fReadStartProjekt()
{
    std::array<QString, 4> stored;
    for (int n = 1; n <= 4; ++n)
        stored[std::size_t(n - 1)] = fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("Projekt_ID"));
    return fStartProjekt(stored, gaProjektID);
}

void uSplashWait(kape::serial::Clock &clock, std::int64_t deadlineMs)
{
    for (;;) {
        const std::int64_t left = deadlineMs - clock.nowMs();
        if (left <= 0)
            return;
        QEventLoop loop;
        QTimer::singleShot(int(std::min<std::int64_t>(left, 50)), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

namespace {

void writeTestDump(const mdiAusw &w)
{
    const QString path = qEnvironmentVariable("KAPE_AUSW_DUMP");
    if (path.isEmpty())
        return;
    QFile f(path + QStringLiteral(".part"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(w.fDumpState().toUtf8());
        f.close();
        QFile::remove(path);
        f.rename(path);
    }
}

// For the tests of the program's end: KAPE_AUSW_END
// "menu" ends the program through File > Exit, "closebox" through the main
// window's close box, as soon as the event loop runs.
void scheduleTestEnd(mdiAusw &w)
{
    const QString how = qEnvironmentVariable("KAPE_AUSW_END");
    if (how == QLatin1String("menu")) {
        QTimer::singleShot(0, &w, [&w] { w.mnu_Click(QStringLiteral("mnuDatei"), 8); });
    } else if (how == QLatin1String("closebox")) {
        QTimer::singleShot(0, &w, [&w] {
            // What the window system delivers when the close box is clicked.
            if (QWindow *window = w.windowHandle())
                window->close();
        });
    }
}

}  // namespace

int Main(kape::serial::Clock &clock)
{
    // 1. Qt's own texts (standard buttons, dialogs) follow the language.
    uInitLangDB(kAuswTitle);
    uLoadQtTranslations();
    // 2.
    if (fPrevInstance(kAuswTitle)) {
        fMsgBox(QStringLiteral("50060, 50061"), 64, QStringLiteral("50062"));
        return 0;
    }
    // Without its endpoint the logging program cannot find this one: said
    // at once, with the folder and the reason.
    if (const QString why = fProgramEndpointError(); !why.isEmpty())
        fMsgBox(QStringLiteral("5107, ") + fReasonItems(why), vbExclamation, QStringLiteral("5108"));
    // 3.
    uSetHandoverClock(&clock);
    fHookMainWindow(kAuswTitle, uAuswWindowProc);
    // 4, 5.
    auto *splash = new frmSplash(frmSplash::Program::Auswertung);
    splash->show();
    QCoreApplication::processEvents();
    const std::int64_t deadline = clock.nowMs() + 2000;
    auto endSplash = [&splash]() {
        if (splash) {
            splash->close();
            delete splash;
            splash = nullptr;
        }
    };
    // 6, 7.
    gbProjekteChangedBusy = false;
    uInitHelpFile();
    // 8.
    if (!fTestForPWD()) {
        endSplash();
        uUnhookMainWindow();
        uEndProgram(1);
    }
    QCoreApplication::processEvents();
    // 9.
    gProjektID = 0;
    gDataPath = fStripBackslash(fGetDatenpfad());
    // What a killed backup left behind: its snapshots and its unfinished archive.
    kape::ausw::removeBackupLeftovers(
        fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datensicherungspfad")));
    // A restore or move that was cut short is ended before any database of
    // the folder is opened.
    if (!fRecoverDataFolderAtStart(gDataPath, clock)) {
        endSplash();
        uUnhookMainWindow();
        uReleaseProgramEndpoint();
        return 1;
    }
    // 10.
    gProjektID = fReadStartProjekt();
    // 11.
    if (!fOpenProjekteDB()) {
        endSplash();
        uUnhookMainWindow();
        uReleaseProgramEndpoint();
        return 1;
    }
    gsCodeCardDoorVal = kape::db::jetVal(QStringLiteral("CodeCardDoor"));
    uSplashWait(clock, deadline);
    auto *main = new mdiAusw();
    main->setAttribute(Qt::WA_DeleteOnClose, false);
    main->MDIForm_Load();
    endSplash();
    writeTestDump(*main);
    scheduleTestEnd(*main);

    const int rc = QCoreApplication::exec();
    delete main;
    uReleaseProgramEndpoint();
    // The program-wide databases close here, while the application object
    // and Qt's SQL layer still exist: closed in their own destructors after
    // main() they would use what is gone already.
    uCloseDatabases();
    kape::lang::closeLangDB();
    return rc;
}
