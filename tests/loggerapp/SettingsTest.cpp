// Interface settings, the pending-code time, the session autostart entry, the
// settings check, the command line and the port scan.
#include "tests/loggerapp/AppTestEnv.h"

#include "buscontrol/KeBus32.h"
#include "logger/frmProto.h"
#include "tests/support/FakeSerialLine.h"

#include "platform/ui/MessagePresenter.h"

#include <QFileInfo>

using namespace loggerapp;

// fSettingToLong accepts only a whole integer with optional surrounding spaces, else 0; "1.0",
// "0x10" and the overflowing "2147483648" all give 0. Among these cases, fSettingIsOne is true
// only for "1" and "1.0". fFalseCodeCheckMs takes the leading number in seconds and rounds it half
// to even. Negative values give 0, and results are capped at 86400000; for example, "100000" gives
// 86400000.
TEST(LoggerSettings, TextConversions)
{
    struct Case {
        const char *text;
        qint32 asLong;
        bool isOne;
        std::int32_t falseCodeMs;
    };
    // Worked rounding: "2.5" becomes 2, which is 2000 ms, and "3.5" becomes 4, which is 4000 ms.
    const std::vector<Case> cases{
        {"", 0, false, 0},
        {"0", 0, false, 0},
        {"1", 1, true, 1000},
        {"2", 2, false, 2000},
        {"3", 3, false, 3000},
        {" 7 ", 7, false, 7000},
        {"-5", -5, false, 0},
        {"1.0", 0, true, 1000},
        {"2.5", 0, false, 2000},     // half to even
        {"3.5", 0, false, 4000},
        {"3 seconds", 0, false, 3000}, // the leading number
        {"abc", 0, false, 0},
        {"33", 33, false, 33000},     // more than the old 16-bit interval allowed
        {"100000", 100000, false, 86400000},
        {"2147483648", 0, false, 86400000},
        {"0x10", 0, false, 0},
    };
    for (const Case &c : cases) {
        const QString t = QString::fromLatin1(c.text);
        EXPECT_EQ(fSettingToLong(t), c.asLong) << c.text;
        EXPECT_EQ(fSettingIsOne(t), c.isOne) << c.text;
        EXPECT_EQ(fFalseCodeCheckMs(t), c.falseCodeMs) << c.text;
    }
}

TEST(LoggerSettings, LoadAndSaveInterfaces)
{
    AppEnv env;
    env.setInterface(1, 5, 3, true, false);
    env.setInterface(2, 7, 0, false, true);
    // Hand edits: StartAuto 2, a string number, a missing value, a port out of range.
    env.set(interfaceKey(3), QStringLiteral("StartAuto"), 2);
    env.set(interfaceKey(3), QStringLiteral("Projekt_ID"), QStringLiteral(" 12 "));
    env.set(interfaceKey(3), QStringLiteral("InterfaceAtCom"), QStringLiteral("x"));
    // A deleted Started value has to load as false.
    EXPECT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, interfaceKey(4), QStringLiteral("Started")), 0);
    // 70000 does not fit the 16-bit port, so it loads as port 0.
    env.set(interfaceKey(4), QStringLiteral("InterfaceAtCom"), 70000);
    env.set(kLoggingKey, QStringLiteral("FalseCodeCheck"), QStringLiteral("3"));

    uLoadInterfaceSettings();
    struct Expect {
        qint32 projekt;
        qint16 port;
        bool startAuto;
        bool started;
    };
    // Index 0 is unused because interfaces are numbered 1 to 4. Interface 3 shows that StartAuto 2
    // counts as false, " 12 " as 12 and "x" as port 0.
    const Expect expect[5] = {{}, {5, 3, true, false}, {7, 0, false, true}, {12, 0, false, false}, {0, 0, false, false}};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(aProtoInterface[n].lProjektID, expect[n].projekt) << n;
        EXPECT_EQ(aProtoInterface[n].iComPort, expect[n].port) << n;
        EXPECT_EQ(aProtoInterface[n].bStartAuto, expect[n].startAuto) << n;
        EXPECT_EQ(aProtoInterface[n].bStarted, expect[n].started) << n;
    }
    // FalseCodeCheck "3" becomes 3000 ms. The settings store the data path with a trailing "/",
    // and loading drops it.
    EXPECT_EQ(gFalseCodeCheckMs, 3000);
    EXPECT_EQ(gDataPath, env.data);

    // Saving writes all four fields back as text numbers, and 0 means success.
    aProtoInterface[3] = {12, 4, true, true, {}};
    EXPECT_EQ(uSaveInterfaceSettings(3), 0);
    EXPECT_EQ(env.get(interfaceKey(3), QStringLiteral("InterfaceAtCom")), QStringLiteral("4"));
    EXPECT_EQ(env.get(interfaceKey(3), QStringLiteral("Projekt_ID")), QStringLiteral("12"));
    EXPECT_EQ(env.get(interfaceKey(3), QStringLiteral("StartAuto")), QStringLiteral("1"));
    EXPECT_EQ(env.get(interfaceKey(3), QStringLiteral("Started")), QStringLiteral("1"));
}

// uLoadInterfaceSettings sets bAutoStartWin only when the autostart entry names this program, in
// any letter case, and the target file exists. In every other case it removes the entry.
TEST(LoggerSettings, AutostartEntry)
{
    AppEnv env;
    const QString entry = kape::settings::autostartFile(kRunValueName);
    struct Case {
        const char *name;
        QString runPath;     // "" no entry
        bool createTarget;   // the file named by the entry exists
        bool expectFlag;
        bool entryKept;
    };
    const QString folder = env.root + QStringLiteral("/bin");
    QDir().mkpath(folder);
    const std::vector<Case> cases{
        {"no entry", QString(), false, false, false},
        {"the program", folder + QStringLiteral("/KAPE_Protokollierung"), true, true, true},
        {"letter case differs", folder + QStringLiteral("/kape_protokollierung"), true, true, true},
        {"missing file", folder + QStringLiteral("/gone/KAPE_Protokollierung"), false, false, false},
        {"other program", folder + QStringLiteral("/KAPE_Auswertung"), true, false, false},
    };
    for (const Case &c : cases) {
        // Each case starts with no entry, so a leftover from an earlier case cannot count.
        QFile::remove(entry);
        if (!c.runPath.isEmpty()) {
            if (c.createTarget) {
                QFile f(c.runPath);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                // The target is made executable by its owner so that it is a runnable file.
                f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
            }
            // Writing the run value creates the autostart file that the program reads.
            ASSERT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, c.runPath), 0) << c.name;
            ASSERT_TRUE(QFileInfo::exists(entry)) << c.name;
        }
        uLoadInterfaceSettings();
        EXPECT_EQ(bAutoStartWin, c.expectFlag) << c.name;
        EXPECT_EQ(QFileInfo::exists(entry), c.entryKept) << c.name;
        if (c.createTarget)
            QFile::remove(c.runPath);
    }
}

// Menu item 6 toggles the autostart entry, writing the program folder's path into it or deleting
// it, and shows no message either way.
TEST(LoggerSettings, MenuTogglesTheAutostartEntry)
{
    AppEnv env;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    const QString folder = env.root + QStringLiteral("/bin");
    QDir().mkpath(folder);
    uSetProgramFolder(folder);
    const QString entry = kape::settings::autostartFile(kRunValueName);
    {
        FakeBuses buses;
        frmProto form(buses.factory());
        form.Form_Load();
        EXPECT_FALSE(form.menuItem(6)->isChecked());
        form.menuItem(6)->trigger();
        EXPECT_TRUE(bAutoStartWin);
        EXPECT_TRUE(form.menuItem(6)->isChecked());
        ASSERT_TRUE(QFileInfo::exists(entry));
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName), folder + QStringLiteral("/KAPE_Protokollierung"));
        form.menuItem(6)->trigger();
        EXPECT_FALSE(bAutoStartWin);
        EXPECT_FALSE(form.menuItem(6)->isChecked());
        EXPECT_FALSE(QFileInfo::exists(entry));
    }
    uSetProgramFolder(QString());
    EXPECT_TRUE(presenter.requests.empty());
}

// Only an exact, case-sensitive "/PROJ_VERWALTUNG" or "/PROJ_TEST" as the one argument selects a
// view. Any other text gives None. No text gives ShowDefault unless some project exists and the
// check passed. An empty argument counts as no text.
TEST(LoggerSettings, CommandLine)
{
    struct Case {
        QStringList args;
        bool anyProject;
        bool checkFailed;
        CommandLineAction action;
    };
    const QString prog = QStringLiteral("/opt/kape/KAPE_Protokollierung");
    const std::vector<Case> cases{
        {{prog}, false, false, CommandLineAction::ShowDefault},
        {{prog}, true, false, CommandLineAction::None},
        {{prog}, true, true, CommandLineAction::ShowDefault},
        {{prog, QStringLiteral("/PROJ_VERWALTUNG")}, true, false, CommandLineAction::ProjVerwaltung},
        {{prog, QStringLiteral("/PROJ_TEST")}, true, false, CommandLineAction::ProjTest},
        {{prog, QStringLiteral("/PROJ_TEST")}, false, true, CommandLineAction::ProjTest},
        {{prog, QStringLiteral("/proj_test")}, false, false, CommandLineAction::None},
        {{prog, QStringLiteral("/PROJ_TEST ")}, false, false, CommandLineAction::None},
        {{prog, QStringLiteral("/PROJ_TEST"), QStringLiteral("x")}, false, false, CommandLineAction::None},
        {{prog, QStringLiteral(" /PROJ_VERWALTUNG")}, false, false, CommandLineAction::None},
        {{prog, QStringLiteral("/Proj_Verwaltung")}, false, false, CommandLineAction::None},
        {{prog, QString()}, false, false, CommandLineAction::ShowDefault}, // one empty argument: no text
    };
    // The case index identifies a failing row.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        const QString text = fCommandLineText(c.args);
        EXPECT_EQ(fCommandLineAction(text, c.anyProject, c.checkFailed), c.action) << k;
    }
}

// Interface 2 is saved and then checked. If the project row, its event database or the projects
// database is gone, the check fails, sets the project to 0, clears StartAuto and Started, and
// shows 50210. A port with no interface is reset to 0 and shows 50221. A port of 0 passes silently
// but clears both flags.
TEST(LoggerSettings, CheckOutcomes)
{
    struct Case {
        const char *name;
        bool projectExists;
        bool dbExists;
        bool projectsDbExists;
        qint16 port;
        bool startAuto;
        bool started;
        // expected
        bool result;
        qint32 projekt;
        qint16 portAfter;
        bool startAutoAfter;
        bool startedAfter;
        const char *message; // text number shown, or ""
    };
    const std::vector<Case> cases{
        {"all fits", true, true, true, 3, true, true, true, -1, 3, true, true, ""},
        {"project gone", false, true, true, 3, true, true, false, 0, 3, false, false, "50210"},
        {"database gone", true, false, true, 3, true, false, false, 0, 3, false, false, "50210"},
        {"projects database missing", true, true, false, 3, true, false, false, 0, 3, false, false, "50210"},
        {"no port", true, true, true, 0, true, true, true, -1, 0, false, false, ""},
        {"port without interface", true, true, true, 5, true, true, false, -1, 0, false, false, "50221"},
    };
    for (const Case &c : cases) {
        AppEnv env;
        kape::ui::RecordingMessagePresenter presenter;
        kape::ui::ScopedMessagePresenter scoped(&presenter);
        const qint32 id = env.addProject(QStringLiteral("P1"));
        if (!c.projectExists) {
            kape::db::Database db;
            ASSERT_TRUE(db.open(env.data + QStringLiteral("/KAPE_Projekte.mdb")));
            ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM Projekte")));
        }
        if (!c.dbExists) {
            ASSERT_TRUE(QFile::remove(env.eventDb(id)));
        }
        if (!c.projectsDbExists) {
            ASSERT_TRUE(QFile::remove(env.data + QStringLiteral("/KAPE_Projekte.mdb")));
        }
        // Only ports 1 and 3 have an interface, so port 5 fails the check.
        aComPorts = {};
        aComPorts[0] = 1;
        aComPorts[1] = 3;
        // The fields are project, port, StartAuto, Started and an empty event database path, which
        // the check fills in when it passes.
        aProtoInterface[2] = {id, c.port, c.startAuto, c.started, {}};
        ASSERT_EQ(uSaveInterfaceSettings(2), 0);
        EXPECT_EQ(fCheckInterfaceSettings(), c.result) << c.name;
        const tProtoInterface &p = aProtoInterface[2];
        // A project of -1 in the table means the id is kept unchanged.
        EXPECT_EQ(p.lProjektID, c.projekt < 0 ? id : c.projekt) << c.name;
        EXPECT_EQ(p.iComPort, c.portAfter) << c.name;
        EXPECT_EQ(p.bStartAuto, c.startAutoAfter) << c.name;
        EXPECT_EQ(p.bStarted, c.startedAfter) << c.name;
        if (c.projekt < 0) {
            EXPECT_EQ(p.sEvalDB, env.eventDb(id)) << c.name;
        }
        if (*c.message) {
            ASSERT_EQ(presenter.requests.size(), 1u) << c.name;
            EXPECT_EQ(presenter.requests[0].text, fGetText(QString::fromLatin1(c.message).toInt())) << c.name;
            // Style 48 is the style every shown check message must carry.
            EXPECT_EQ(presenter.requests[0].style, 48u) << c.name;
        } else {
            EXPECT_TRUE(presenter.requests.empty()) << c.name;
        }
        // What the check changed is in the settings.
        uLoadInterfaceSettings();
        // Reloading proves the check wrote its changes back to the settings.
        EXPECT_EQ(aProtoInterface[2].lProjektID, c.projekt < 0 ? id : c.projekt) << c.name;
        EXPECT_EQ(aProtoInterface[2].bStartAuto, c.startAutoAfter) << c.name;
    }
}

// Only ports mapped in the ports section are opened, in ascending order. The scan stops once four
// interfaces are found, so port 9 is never opened in the first case.
TEST(LoggerSettings, PortScan)
{
    using kape::test::FakeClock;
    using kape::test::FakeSerialLine;
    using kape::test::PeerProfile;
    struct Case {
        const char *name;
        std::vector<int> mapped;
        std::vector<int> withInterface;
        std::vector<int> expected;
        std::vector<std::string> opened; // devices opened, in order
    };
    const std::vector<Case> cases{
        {"1 3 4 7 9 found, four kept", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 3, 4, 7, 9}, {1, 3, 4, 7},
         {"/dev/fake1", "/dev/fake2", "/dev/fake3", "/dev/fake4", "/dev/fake5", "/dev/fake6", "/dev/fake7"}},
        {"none", {1, 2}, {}, {}, {"/dev/fake1", "/dev/fake2"}},
        {"unmapped ports are not tried", {2, 12}, {1, 2, 12}, {2, 12}, {"/dev/fake2", "/dev/fake12"}},
        {"nothing mapped", {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        AppEnv env;
        for (const int n : c.mapped)
            env.mapPort(n, QStringLiteral("/dev/fake%1").arg(n));
        // The fake clock lets the scan's waits pass without real time.
        FakeClock clock;
        std::vector<std::string> opened;
        PortScanSetup setup;
        setup.clock = &clock;
        // The factory records each opened path and answers like an active interface only for the
        // ports listed in withInterface.
        setup.lineFactory = [&](const std::string &path) -> std::unique_ptr<kape::serial::SerialLine> {
            opened.push_back(path);
            const int n = std::stoi(path.substr(std::string("/dev/fake").size()));
            const bool found = std::find(c.withInterface.begin(), c.withInterface.end(), n) != c.withInterface.end();
            return std::make_unique<FakeSerialLine>(clock, found ? PeerProfile::ActiveInterface : PeerProfile::NothingAttached);
        };
        uScanComPorts(setup);
        std::vector<int> got;
        // A zero entry in aComPorts is an empty slot.
        for (const qint16 p : aComPorts)
            if (p != 0)
                got.push_back(p);
        EXPECT_EQ(got, c.expected) << c.name;
        // bNoComFound is set exactly when no port was kept.
        EXPECT_EQ(bNoComFound, c.expected.empty()) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
        for (const int n : c.expected)
            EXPECT_TRUE(fComPortFound(n)) << c.name;
        // Port 0 never counts as found.
        EXPECT_FALSE(fComPortFound(0)) << c.name;
    }
}
