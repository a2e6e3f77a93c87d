// The read-out end to end: the logging program as a process, logging on the
// pseudo-terminal of kape-bussim's access controller behind the active
// interface; the read-out stops it, reads the controller over the real serial
// line, starts it again and stores the controller's identifiers.
#include "tests/loggerapp/AppTestEnv.h"
#include "tests/support/BusSimProcess.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/WaitFor.h"
#include "tests/ausw_zuk/ReadOutRig.h"

#include "Ausw/databasis/frmProgressReadQX.h"
#include "Ausw/shell/AuswShell.h"
#include "Ausw/shell/modAusw.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#if defined(KAPE_TOOL_KAPE_BUSSIM) && defined(KAPE_TOOL_KAPE_PROTOKOLLIERUNG)

namespace {
constexpr kape::test::Waiter waitFor{30000, 50};
} // namespace

TEST(ReadOutEndToEnd, LoggingProgramLendsItsInterface)
{
    loggerapp::AppEnv env;
    // The controller's memory: a code, a card, then nothing (0xFF).
    QByteArray memory = QByteArray::fromHex("A000000012345FFF" "A800000012345678" "9A");
    const QString memoryFile = env.root + QStringLiteral("/memory.bin");
    {
        QFile f(memoryFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(memory);
    }
    kape::test::BusSimProcess sim(
        {QStringLiteral("--mode"), QStringLiteral("active"), QStringLiteral("--persist"),
         QStringLiteral("--controller-memory"), memoryFile});
    ASSERT_FALSE(sim.devicePath().empty());
    const qint32 id = env.addProject(QStringLiteral("E2E"));
    env.mapPort(2, QString::fromStdString(sim.devicePath()));
    env.setInterface(1, id, 2, true, false);

    kape::test::ProgramProcess logger;
    logger.startProgram(QStringLiteral(KAPE_TOOL_KAPE_PROTOKOLLIERUNG), {}, kape::test::headlessEnvironment());
    ASSERT_TRUE(waitFor([&] { return env.started(1) == QLatin1String("1"); })) << logger.stderrText().toStdString();
    ASSERT_TRUE(waitFor([&] { return env.rows(id).size() >= 1; }));

    // This process is the evaluation program with the project open.
    kape::lang::closeLangDB();
    ASSERT_EQ(kape::lang::initLangDB(kAuswTitle), kape::lang::InitResult::Ok);
    gDataPath = env.data;
    uResetInterfaceStates();
    ASSERT_TRUE(gWS.OpenDatabase(gdbEval, env.eventDb(id), true));
    kape::ui::RecordingMessagePresenter presenter;   // answers Yes: stop the logging
    kape::ui::ScopedMessagePresenter scoped(&presenter);

    bool ok = false;
    {
        frmProgressReadQX form;
        form.uStartReadQX(1);
        ok = form.fReadQXOK;
    }
    EXPECT_TRUE(ok) << logger.stderrText().toStdString() << sim.log();
    ASSERT_EQ(presenter.requests.size(), 1u);   // the question whether to stop logging
    EXPECT_EQ(zuktest::ReadOutRig::numbersOf(presenter.requests[0].text), "50310, 50311");
    EXPECT_EQ(zuktest::ReadOutRig::assignments(),
              (std::vector<std::string>{"1/1/12345/2/", "2/1/01020304050607080910/2/"}));
    EXPECT_FALSE(QFileInfo::exists(frmProgressReadQX::fImagePath()));
    EXPECT_TRUE(aInterface[1].bQXUpdated);
    gdbEval.close();

    // Logging runs again: start, stop, start rows, and a card logs.
    EXPECT_EQ(env.started(1), QStringLiteral("1"));
    ASSERT_TRUE(waitFor([&] { return env.rows(id).size() >= 3; }));
    sim.control("send 40 24 11 12 34 AB 00 FF");
    sim.control("send 11 26 40 02 14 1E");
    ASSERT_TRUE(waitFor([&] { return env.rows(id).size() >= 4; })) << logger.stderrText().toStdString();
    EXPECT_EQ(env.rows(id).back().substr(0, 24), "1|2|01020304101100001515");

    ASSERT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    EXPECT_TRUE(logger.proc.waitForFinished(30000));
}

#endif
