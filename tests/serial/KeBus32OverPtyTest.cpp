// The KeBus32 control over the real serial line with the simulator as the
// active interface: telegrams as TeleReceived events, closing with the
// take-down frames, and a line that goes away under the watch thread.
#include "buscontrol/KeBus32.h"
#include "platform/serial/PosixSerialLine.h"
#include "tests/serial/BusSimProcess.h"
#include "tests/serial/PtyControl.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#ifdef KAPE_TOOL_KAPE_BUSSIM

using namespace bussimtest;

namespace {

Bytes received(const KeBus32 &ctl)
{
    Bytes out;
    for (qint16 i = 0; i < ctl.ReceivedTeleLen(); ++i)
        out.push_back(std::uint8_t(ctl.ReceivedTeleBytes(i)));
    return out;
}

} // namespace

TEST(KeBus32OverPty, RelayedTelegramsArriveAsEvents)
{
    Simulator sim({"--send", "F0 13 11 10", "--send", "40 13 11 10"});
    ASSERT_FALSE(sim.devicePath().empty());
    auto ctl = controlFor(sim.devicePath());
    ctl->setUseEventNotification(true);
    QSignalSpy spy(ctl.get(), &KeBus32::TeleReceived);

    ASSERT_EQ(ctl->OpenPort(), KeBus32Status::OPEN_OK);
    EXPECT_EQ(ctl->interfaceKind(), KeBus32Status::IF_KIND_USB);
    EXPECT_EQ(ctl->TransmitTeleLen(), 5);
    EXPECT_TRUE(ctl->watchThreadRunning());

    struct Expected {
        Bytes body;
        quint16 status;
    };
    const std::vector<Expected> expected = {
        {{0xF0, 0x13, 0x11, 0x10}, KeBus32Status::TELE_STATUS_ACK}, // code 0x30
        {{0x40, 0x13, 0x11, 0x10}, KeBus32Status::TELE_STATUS_ACK}, // code 0x10
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (spy.count() <= int(i)) {
            ASSERT_TRUE(spy.wait(5000)) << i << "\n" << sim.log();
        }
        // One telegram at a time: the next waits for ReadyForReceive.
        EXPECT_EQ(spy.count(), int(i) + 1);
        EXPECT_FALSE(ctl->ReadyForReceive());
        EXPECT_EQ(ctl->ReceivedTeleStatus(), expected[i].status) << i;
        EXPECT_EQ(received(*ctl), expected[i].body) << i;
        ctl->setReadyForReceive(true);
    }

    EXPECT_EQ(ctl->ClosePort(), KeBus32Status::CLOSE_OK);
    EXPECT_FALSE(ctl->watchThreadRunning());
    EXPECT_FALSE(ctl->Connected());
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    EXPECT_EQ(sim.process().exitCode(), 0);
    const std::string log = sim.log();
    const auto takeDown = log.find("command 0C\n", log.find("relay 40 13 11 10"));
    ASSERT_NE(takeDown, std::string::npos) << log;
    EXPECT_NE(log.find("command 0B\n", takeDown), std::string::npos) << log;
}

TEST(KeBus32OverPty, LineGoneEndsTheWatchThread)
{
    Simulator sim({"--persist"});
    ASSERT_FALSE(sim.devicePath().empty());
    auto ctl = controlFor(sim.devicePath());
    ctl->setUseEventNotification(true);
    QSignalSpy failed(ctl.get(), &KeBus32::lineFailed);
    ASSERT_EQ(ctl->OpenPort(), KeBus32Status::OPEN_OK);
    ASSERT_TRUE(ctl->watchThreadRunning());
    EXPECT_FALSE(ctl->LineFailed());

    // The simulator ends and takes the terminal with it, as an unplugged
    // adapter would.
    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    if (failed.count() == 0) {
        ASSERT_TRUE(failed.wait(5000));
    }
    EXPECT_TRUE(ctl->LineFailed());
    EXPECT_FALSE(ctl->watchThreadRunning());
    ctl->ClosePort();
    EXPECT_FALSE(ctl->Connected());
}

#endif // KAPE_TOOL_KAPE_BUSSIM
