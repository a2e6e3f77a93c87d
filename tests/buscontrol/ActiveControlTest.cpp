// The control on the active interface device: detection and set-up,
// relayed telegrams with their status frames (synchronous and as events),
// the device's answers to the PC's telegrams, the address change and the
// take-down.
#include "tests/buscontrol/ControlRig.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kape::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Telegram body that the device relays and the control must hand over unchanged.
const Bytes kBody{0x40, 0x13, 0x11, 0x10};

// Internal command frame body ending in command code c. Open sends 0xFF, 12 and 6; close sends 12
// and 11.
Bytes command(std::uint8_t c)
{
    return {0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, c};
}

} // namespace

// Opens the port against the active-interface fake and checks the probe, the speed switch, the
// commands, the registration and the take-down frames.
TEST(ActiveControl, DetectionAndSetUp)
{
    ControlRig rig(PeerProfile::ActiveInterface);
    KeBus32 &c = *rig.control;
    ASSERT_EQ(c.OpenPort(), KeBus32Status::OPEN_OK);
    EXPECT_EQ(c.interfaceKind(), KeBus32Status::IF_KIND_USB);
    EXPECT_EQ(rig.line->baudrate(), 256000);
    // The device must have seen the commands in exactly this order.
    EXPECT_EQ(rig.line->commandsReceived(), (Bytes{0xFF, 12, 6}));
    EXPECT_EQ(rig.line->registeredPcAddress(), 0xF0);
    // The probe goes out at the configured speed, the set-up at 256000.
    const auto written = rig.line->written();
    ASSERT_FALSE(written.empty());
    // The rig's configured speed is 9600, and only the set-up after the probe runs at 256000.
    EXPECT_EQ(written.front().baudrate, 9600);
    EXPECT_EQ(written.back().baudrate, 256000);
    const std::vector<Bytes> frames = rig.line->framesWritten();
    // The registration frame follows the "4B 73 <old> 01 <new>" pattern with old and new both
    // 0xF0.
    EXPECT_EQ(frames, (std::vector<Bytes>{command(0xFF), command(12), command(6), {0x4B, 0x73, 0xF0, 0x01, 0xF0}}));
    // The transmit telegram is the last internal frame.
    EXPECT_EQ(c.TransmitTeleLen(), 5);
    EXPECT_EQ(txBody(c), (Bytes{0x4B, 0x73, 0xF0, 0x01, 0xF0}));
    // -1: nothing has been received yet.
    EXPECT_EQ(c.ReceivedTeleLen(), -1);

    // The take-down: registration, commands 12 and 11.
    rig.line->clearWritten();
    // The count is taken after clearing, so the slice below holds only what ClosePort wrote,
    // whether or not clearing also resets framesWritten.
    const std::size_t before = rig.line->framesWritten().size();
    EXPECT_EQ(c.ClosePort(), KeBus32Status::CLOSE_OK);
    const std::vector<Bytes> all = rig.line->framesWritten();
    EXPECT_EQ(std::vector<Bytes>(all.begin() + std::ptrdiff_t(before), all.end()),
              (std::vector<Bytes>{{0x4B, 0x73, 0xF0, 0x01, 0xF0}, command(12), command(11)}));
}

// Breaks one set-up step per case. A silent probe gives a different status from a silent command
// 12 or 6, and the control must not report itself connected in any case.
TEST(ActiveControl, SetUpFailures)
{
    struct Case {
        const char *name;
        std::function<void(FakeSerialLine &)> prepare;
        quint16 result;
    };
    const std::vector<Case> cases = {
        {"probe unanswered", [](FakeSerialLine &l) { l.activeDevice().silentCommands = {0xFF}; },
         KeBus32Status::OPEN_NO_INTERFACE},
        {"command 12 unanswered", [](FakeSerialLine &l) { l.activeDevice().silentCommands = {12}; },
         KeBus32Status::OPEN_INTERFACE_SILENT},
        {"command 6 unanswered", [](FakeSerialLine &l) { l.activeDevice().silentCommands = {6}; },
         KeBus32Status::OPEN_INTERFACE_SILENT},
        {"256000 refused", [](FakeSerialLine &l) { l.rejectBaudrate(256000); },
         KeBus32Status::OPEN_LINE_SETTINGS_FAILED},
    };
    for (const Case &c : cases) {
        ControlRig rig(PeerProfile::ActiveInterface);
        c.prepare(*rig.line);
        EXPECT_EQ(rig.control->OpenPort(), c.result) << c.name;
        EXPECT_FALSE(rig.control->Connected()) << c.name;
    }
}

// Every case runs twice: once waiting synchronously with WaitForReceive, and once with event
// notification delivering TeleReceived.
TEST(ActiveControl, RelayedTelegrams)
{
    struct Case {
        const char *name;
        std::uint8_t statusAddress;   // 0: no status frame
        std::uint8_t code;
        bool handedOver;
        quint16 status;
    };
    const std::vector<Case> cases = {
        {"receive code 0x30", 0xF0, 0x30, true, 6},
        {"receive code 0x10", 0xF0, 0x10, true, 6},
        {"receive code 0x20", 0xF0, 0x20, true, 21},
        {"receive code 0x50", 0xF0, 0x50, true, 0xF003},
        {"status frame for another address", 0x41, 0x30, true, 0xF002},
        {"no status frame", 0, 0, false, 0xF001},
    };
    // The synchronous run goes first and the event run second, each with a fresh rig.
    for (const bool events : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (events ? " (event)" : " (synchronous)"));
            ControlRig rig(PeerProfile::ActiveInterface);
            KeBus32 &k = *rig.control;
            QSignalSpy spy(&k, &KeBus32::TeleReceived);
            if (events) {
                rig.line->setIdleWaitsBlock(true);
                k.setUseEventNotification(true);
            }
            ASSERT_EQ(k.OpenPort(), 0);
            rig.line->clearWritten();
            // The telegram and its status frame arrive in a single injection.
            Bytes input = FakeSerialLine::frame(kBody);
            if (c.statusAddress) {
                const Bytes status =
                    FakeSerialLine::frame({c.statusAddress, 0x73, 0x4B, 0x04, 0, 0, 0, 0, 0, c.code});
                input.insert(input.end(), status.begin(), status.end());
            }
            rig.line->injectInput(input);
            if (events) {
                if (c.handedOver) {
                    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 1; }));
                } else {
                    // No signal can be awaited here, so the wait is for the trace marking
                    // DoReceive's end with nothing handed over. processEvents then flushes any
                    // queued signal before the count is checked.
                    ASSERT_TRUE(waitUntil([&] {
                        const auto t = rig.traces();
                        return std::find(t.begin(), t.end(), "*CommWatchProc-DoReceive Ende NONE\n") != t.end();
                    }));
                    QCoreApplication::processEvents();
                    EXPECT_EQ(spy.count(), 0);
                    EXPECT_TRUE(k.ReadyForReceive());
                    // Skips the checks below, which assume either a handover or the synchronous
                    // path.
                    continue;
                }
            } else {
                k.WaitForReceive(1000);
            }
            EXPECT_EQ(k.ReceivedTeleStatus(), c.status);
            if (c.handedOver) {
                EXPECT_EQ(rig.rxBody(), kBody);
                EXPECT_FALSE(k.ReadyForReceive());
            } else {
                EXPECT_EQ(k.ReceivedTeleLen(), -1);
            }
            EXPECT_TRUE(rig.line->writtenBytes().empty());   // the device acknowledges, not the PC
        }
    }
}

// The device's answer code decides the transmit status. The written frame is the same in every
// case, and the control is ready to receive afterwards.
TEST(ActiveControl, AnswersToThePcsTelegrams)
{
    struct Case {
        const char *name;
        std::function<void(ActiveDeviceConfig &)> prepare;
        quint16 status;
    };
    const std::vector<Case> cases = {
        {"answer 1", [](ActiveDeviceConfig &d) { d.answerCode = 1; }, 6},
        {"answer 2", [](ActiveDeviceConfig &d) { d.answerCode = 2; }, 21},
        {"answer 3", [](ActiveDeviceConfig &d) { d.answerCode = 3; }, 0xF002},
        {"answer 5", [](ActiveDeviceConfig &d) { d.answerCode = 5; }, 0},
        {"no answer", [](ActiveDeviceConfig &d) { d.answerTelegrams = false; }, 0xF002},
    };
    for (const Case &c : cases) {
        ControlRig rig(PeerProfile::ActiveInterface);
        KeBus32 &k = *rig.control;
        ASSERT_EQ(k.OpenPort(), 0) << c.name;
        // Applied after OpenPort, so the set-up handshake is answered normally and only the
        // telegram sent below meets the changed device.
        c.prepare(rig.line->activeDevice());
        rig.line->clearWritten();
        k.setTransmitTeleArray(QList<qint16>{0x40, 0x13, 0xF0});
        k.TransmitTele();
        EXPECT_EQ(k.TransmitTeleStatus(), c.status) << c.name;
        EXPECT_EQ(rig.line->writtenBytes(), (Bytes{0x02, 0x40, 0x13, 0xF0, 0xBD, 0x03})) << c.name;
        EXPECT_TRUE(k.ReadyForReceive()) << c.name;
    }
}

TEST(ActiveControl, PcAddressChange)
{
    ControlRig rig(PeerProfile::ActiveInterface);
    KeBus32 &k = *rig.control;
    ASSERT_EQ(k.OpenPort(), 0);
    rig.line->clearWritten();
    k.setPCAdr(0x22);
    EXPECT_EQ(k.PCAdr(), 0x22);
    // 4B 73 <old> 01 <new>, no answer awaited.
    EXPECT_EQ(rig.line->writtenBytes(), (Bytes{0x02, 0x4B, 0x73, 0xF0, 0x01, 0x22, 0x2F, 0x03}));
    EXPECT_EQ(rig.line->registeredPcAddress(), 0x22);
    rig.line->clearWritten();
    // 255 is stored, but no announcement is written.
    k.setPCAdr(255);
    EXPECT_EQ(k.PCAdr(), 255);
    EXPECT_TRUE(rig.line->writtenBytes().empty());
}
