// The control through the real serial layer: kape-bussim plays the active
// interface device behind a pseudo-terminal. These tests start other
// processes, which the thread sanitizer's bookkeeping of an uninstrumented Qt
// does not survive; they live apart from the tests of the sanitizer builds.
#include "buscontrol/KeBus32.h"
#include "tests/buscontrol/ControlRig.h"
#include "tests/support/BusSimProcess.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#ifdef KAPE_TOOL_KAPE_BUSSIM

using namespace kape::test;

namespace {

using Simulator = BusSimProcess;

std::unique_ptr<KeBus32> controlFor(const std::string &device)
{
    KeBus32Options options;
    options.deviceResolver = [device](int n) { return n == 4 ? device : std::string(); };
    options.beeper = [](int, int) {};
    auto control = std::make_unique<KeBus32>(std::move(options));
    control->setCommPort(4);
    return control;
}

} // namespace

TEST(PtyEndToEnd, ActiveInterfaceThroughThePseudoTerminal)
{
    Simulator sim({"--mode", "active"});
    ASSERT_FALSE(sim.devicePath().empty());
    auto control = controlFor(sim.devicePath());
    QSignalSpy spy(control.get(), &KeBus32::TeleReceived);
    control->setUseEventNotification(true);
    ASSERT_EQ(control->OpenPort(), KeBus32Status::OPEN_OK);
    EXPECT_EQ(control->interfaceKind(), KeBus32Status::IF_KIND_USB);
    EXPECT_TRUE(control->watchThreadRunning());

    // A relayed telegram with receive code 0x30.
    sim.control("send 40 13 11 10 code=30");
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 1; }));
    EXPECT_EQ(control->ReceivedTeleStatus(), 6);
    EXPECT_EQ(control->ReceivedTeleLen(), 4);
    EXPECT_EQ(control->ReceivedTeleString(), QString::fromLatin1("\x40\x13\x11\x10"));
    control->setReadyForReceive(true);

    // A second one after re-arming.
    sim.control("send 40 14 11 code=10");
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 2; }));
    EXPECT_EQ(control->ReceivedTeleString(), QString::fromLatin1("\x40\x14\x11"));

    EXPECT_EQ(control->ClosePort(), KeBus32Status::CLOSE_OK);
    EXPECT_FALSE(control->watchThreadRunning());
    // The simulator ends when the PC lets go of the line.
    ASSERT_TRUE(sim.process().waitForFinished(15000));
    // Set-up: probe, 12, 6 and the registration; take-down: the
    // registration, 12 and 11.
    EXPECT_EQ(sim.logged("command "), (std::vector<std::string>{"FF", "0C", "06", "0C", "0B"}));
    EXPECT_EQ(sim.logged("registered "), (std::vector<std::string>{"F0", "F0"}));
    EXPECT_FALSE(control->LineFailed());
}

TEST(PtyEndToEnd, LineFailedWhenTheFarEndCloses)
{
    Simulator sim({"--mode", "active"});
    ASSERT_FALSE(sim.devicePath().empty());
    auto control = controlFor(sim.devicePath());
    QSignalSpy failed(control.get(), &KeBus32::lineFailed);
    control->setUseEventNotification(true);
    ASSERT_EQ(control->OpenPort(), KeBus32Status::OPEN_OK);

    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(15000));
    ASSERT_TRUE(waitUntil([&] { return failed.count() >= 1; }));
    EXPECT_TRUE(control->LineFailed());
    EXPECT_FALSE(control->watchThreadRunning());
    EXPECT_TRUE(control->Connected());
    EXPECT_EQ(control->ClosePort(), KeBus32Status::CLOSE_OK);
    EXPECT_FALSE(control->Connected());
    EXPECT_EQ(failed.count(), 1);
}

#endif // KAPE_TOOL_KAPE_BUSSIM
