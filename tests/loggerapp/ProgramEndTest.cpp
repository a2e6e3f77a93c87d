// Every way the logging program ends closes its events first: each logging
// interface writes its waiting identifications with status 8 and their own
// access mode, then its stop row, and Started becomes 0.
#include "tests/loggerapp/AppTestEnv.h"
#include "tests/support/WaitFor.h"

#include "logger/CommandReceiver.h"
#include "logger/ProgramEnd.h"
#include "logger/frmProto.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Messaging.h"
#include "shared/Paths.h"


#include <csignal>
#include <functional>

using namespace loggerapp;

namespace {

// Shared waiter that raiseAndWait uses to poll until the form reports that it is ending.
constexpr kape::test::Waiter waitFor{10000, 10};

// The third byte carries the module number. The expected rows show that cardAt is logged as a card
// identification (access mode 2) at that module, and codeAt as a code (access mode 1).
ReceivedTelegram cardAt(int module) { return telegram({64, 36, std::uint8_t(module), 0x12, 0x34, 0xAB, 0x00, 0xFF}); }
ReceivedTelegram codeAt(int module) { return telegram({64, 36, std::uint8_t(module), 0x12, 0xFF, 0xFF, 0xFF}); }

// Expected StdEval row for interface n, in the rows() layout
// "InterfaceNr|AccessMode|CodeCardID|User|TransAdr|Von|Status". The start and stop rows have
// access mode 0, texts 2102 and 2101 in the User column, and NULL, shown as "-", everywhere else.
std::string startRow(int n) { return std::to_string(n) + "|0|" + fGetText(2102).toStdString() + "|-|-|-|-"; }
std::string stopRow(int n) { return std::to_string(n) + "|0|" + fGetText(2101).toStdString() + "|-|-|-|-"; }

// Runs the installed Qt message handler with a fatal message as qFatal does,
// without the abort that follows it.
void fatalMessage()
{
    // qInstallMessageHandler answers the handler it replaces, so installing and at once
    // reinstalling reads the handler in force without leaving it changed.
    const QtMessageHandler handler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(handler);
    ASSERT_NE(handler, nullptr);
    // Calling the handler directly with QtFatalMsg runs the program's fatal route, but the abort
    // that qFatal adds never happens, so the test process lives on.
    handler(QtFatalMsg, QMessageLogContext(), QStringLiteral("test: fatal"));
}

// The end started by a signal does not have to be complete when raise() returns, so the test polls
// isEnding() before it looks at any rows.
void raiseAndWait(frmProto &form, int sig)
{
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_TRUE(waitFor([&] { return form.isEnding(); }));
}

} // namespace

// Each route gets its own run: three autostart interfaces log into one project, two of them have
// an identification waiting, and then the route ends the program.
TEST(LoggerEnd, EveryEndClosesTheWaitingEventsFirst)
{
    struct Route {
        const char *name;
        std::function<void(frmProto &, AppEnv &)> end;
    };
    // For uEndProgram and the missing-projects-database route, setEndProgramThrows(true) turns the
    // end into a ProgramEnded exception. The flag is switched back straight after, so the routes
    // that follow do not throw.
    const std::vector<Route> routes{
        {"uEndProgram",
         [](frmProto &, AppEnv &) {
             kape::paths::setEndProgramThrows(true);
             EXPECT_THROW(uEndProgram(1), kape::paths::ProgramEnded);
             kape::paths::setEndProgramThrows(false);
         }},
        {"command 1 without a projects database",
         [](frmProto &, AppEnv &env) {
             // Without the projects database, command 1 cannot go on and ends the program through
             // the same end path.
             ASSERT_TRUE(QFile::remove(env.data + QStringLiteral("/KAPE_Projekte.mdb")));
             kape::paths::setEndProgramThrows(true);
             EXPECT_THROW(fWindowProc(cmdOpenProjVerwaltung, 0), kape::paths::ProgramEnded);
             kape::paths::setEndProgramThrows(false);
         }},
        {"fatal message", [](frmProto &, AppEnv &) { fatalMessage(); }},
        {"command 6", [](frmProto &, AppEnv &) { fWindowProc(cmdCloseProtokollierung, 0); }},
        {"Exit", [](frmProto &form, AppEnv &) { form.menuItem(8)->trigger(); }},
        {"SIGTERM", [](frmProto &form, AppEnv &) { raiseAndWait(form, SIGTERM); }},
        {"SIGINT", [](frmProto &form, AppEnv &) { raiseAndWait(form, SIGINT); }},
        {"SIGHUP", [](frmProto &form, AppEnv &) { raiseAndWait(form, SIGHUP); }},
    };

    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        // A fresh environment for each route keeps one route's rows out of the next route's
        // checks.
        AppEnv env;
        kape::ui::RecordingMessagePresenter presenter;
        kape::ui::ScopedMessagePresenter scoped(&presenter);
        FakeBuses buses;
        const qint32 id = env.addProject(QStringLiteral("P1"));
        // All three interfaces share one project, so all rows land in one event database, and the
        // checks split them by InterfaceNr.
        env.setInterface(1, id, 3, true, false);
        env.setInterface(2, id, 4, true, false);
        env.setInterface(3, id, 5, true, false);
        uLoadInterfaceSettings();
        // Filling aComPorts and clearing bNoComFound sets the state that uScanComPorts leaves
        // behind, so ports 3, 4 and 5 count as having an interface.
        aComPorts = {};
        aComPorts[0] = 3;
        aComPorts[1] = 4;
        aComPorts[2] = 5;
        bNoComFound = false;

        // The routes are installed before the form exists, so the signal and fatal routes already
        // reach it once it loads.
        ProgramEndRoutes endRoutes;
        ASSERT_TRUE(endRoutes.signalsInstalled());
        frmProto form(buses.factory());
        // Form_Load starts every interface with StartAuto set, and each one's Started then reads
        // 1.
        form.Form_Load();
        for (int n = 1; n <= 3; ++n)
            ASSERT_EQ(env.started(n), QStringLiteral("1")) << n;

        // A card waits at module 18 of interface 1, a code at module 5 of
        // interface 2; interface 3 has nothing waiting.
        buses.bus[0]->deliver(cardAt(18));
        // Delivered telegrams only wait as pending identifications; the test expects the end to
        // write them with status 8.
        buses.bus[1]->deliver(codeAt(5));

        route.end(form, env);

        EXPECT_TRUE(form.isEnding());
        // Text 2100 is what the program writes into the User column for these identification rows.
        const std::string user = fGetText(2100).toStdString();
        const std::string card = "01020304101100001515";
        EXPECT_EQ(env.rows(id, QStringLiteral("WHERE InterfaceNr = 1")),
                  (std::vector<std::string>{startRow(1), "1|2|" + card + "|" + user + "|18|KRV 2 Door 2|8", stopRow(1)}));
        EXPECT_EQ(env.rows(id, QStringLiteral("WHERE InterfaceNr = 2")),
                  (std::vector<std::string>{startRow(2), "2|1|12|" + user + "|5|PAD 5 Door 5|8", stopRow(2)}));
        EXPECT_EQ(env.rows(id, QStringLiteral("WHERE InterfaceNr = 3")),
                  (std::vector<std::string>{startRow(3), stopRow(3)}));
        // Every route must leave Started at 0 in the settings and every fake bus disconnected.
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(env.started(n), QStringLiteral("0")) << n;
            EXPECT_FALSE(buses.bus[std::size_t(n - 1)]->connected) << n;
        }
        // Undo the per-form global hooks before the next iteration builds a new form.
        uUnhookMainWindow();
        uReleaseProgramEndpoint();
    }
}

// Once a ProgramEndRoutes object is destroyed, uEndProgram no longer ends logging: Started stays 1
// until uEndLogging is called directly.
TEST(LoggerEnd, RoutesAreRemovedWithTheirObject)
{
    AppEnv env;
    FakeBuses buses;
    const qint32 id = env.addProject(QStringLiteral("P1"));
    env.setInterface(1, id, 3, true, false);
    uLoadInterfaceSettings();
    aComPorts = {};
    aComPorts[0] = 3;
    bNoComFound = false;
    frmProto form(buses.factory());
    form.Form_Load();
    {
        // The routes are installed and removed at once when this block closes.
        ProgramEndRoutes endRoutes;
    }
    // Without the routes an end through uEndProgram leaves the interface
    // alone (the evaluation program's ends).
    kape::paths::setEndProgramThrows(true);
    EXPECT_THROW(uEndProgram(1), kape::paths::ProgramEnded);
    kape::paths::setEndProgramThrows(false);
    EXPECT_FALSE(form.isEnding());
    EXPECT_EQ(env.started(1), QStringLiteral("1"));
    form.uEndLogging();
    EXPECT_EQ(env.started(1), QStringLiteral("0"));
}

// qFatal really aborts here, so it runs in a child process. The parent then reads the database
// that the child wrote before it died.
TEST(LoggerEndDeathTest, QFatalClosesTheWaitingEventsBeforeTheAbort)
{
    // The child process is forked with this environment; everything that
    // opens a database or a port is made in the child.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The environment is made in the parent, so its files are there for the forked child and still
    // exist for the checks afterwards.
    AppEnv env;
    const qint32 id = env.addProject(QStringLiteral("P1"));
    env.setInterface(1, id, 3, true, false);
    auto run = [&] {
        kape::ui::RecordingMessagePresenter presenter;
        kape::ui::ScopedMessagePresenter scoped(&presenter);
        FakeBuses buses;
        uLoadInterfaceSettings();
        aComPorts = {};
        aComPorts[0] = 3;
        bNoComFound = false;
        ProgramEndRoutes endRoutes;
        frmProto form(buses.factory());
        form.Form_Load();
        buses.bus[0]->deliver(cardAt(18));
        qFatal("test: fatal %d", 42);
    };
    // EXPECT_DEATH matches the fatal text on the child's stderr. The rows checked next prove that
    // the handler flushed the waiting card before the abort.
    EXPECT_DEATH(run(), "test: fatal 42");
    const std::string user = fGetText(2100).toStdString();
    EXPECT_EQ(env.rows(id), (std::vector<std::string>{startRow(1),
                                                      "1|2|01020304101100001515|" + user + "|18|KRV 2 Door 2|8",
                                                      stopRow(1)}));
    EXPECT_EQ(env.started(1), QStringLiteral("0"));
}

// The program's Main leaves no database of its own open behind it: the
// language database is closed while the application object still exists.
TEST(LoggerEnd, MainClosesTheLanguageDatabaseAtItsEnd)
{
    AppEnv env;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    // A non-zero count here makes the zero checked after Main show that Main closed the language
    // database.
    ASSERT_GT(fGetLangCount(), 0);
    // Command 6 as soon as the tray form is there.
    QTimer ender;
    ender.setInterval(20);
    // The timer sends command 6 once the form exists. The isEnding guard keeps it from sending
    // again while the end is running.
    QObject::connect(&ender, &QTimer::timeout, [] {
        if (frmProto *f = frmProto::instance(); f && !f->isEnding())
            fWindowProc(cmdCloseProtokollierung, 0);
    });
    ender.start();
    EXPECT_EQ(Main(QStringList{QString(kProgramTitle)}), 0);
    ender.stop();
    // With the language database closed, the count is 0 and text lookups answer an empty string.
    EXPECT_EQ(fGetLangCount(), 0);
    EXPECT_EQ(fGetText(1000), QString());
    uUnhookMainWindow();
    uReleaseProgramEndpoint();
}
