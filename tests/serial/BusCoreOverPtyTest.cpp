// The bus control core over the real serial line, with the simulator as the
// bus: opening with detection, receiving, sending and closing end to end.
#include "buscontrol/core/KeBusCore.h"
#include "platform/serial/PosixSerialLine.h"
#include "tests/serial/BusSimProcess.h"

#include <gtest/gtest.h>

#ifdef KAPE_TOOL_KAPE_BUSSIM

using namespace bussimtest;
using namespace kebus;

namespace {

std::unique_ptr<KeBusCore> coreFor(const std::string &devicePath, int *beeps)
{
    CoreOptions o;
    o.deviceResolver = [devicePath](int) { return devicePath; };
    o.beeper = [beeps](int, int) { ++*beeps; };
    return std::make_unique<KeBusCore>(kape::serial::createPosixSerialLine(), o);
}

Bytes received(const KeBusCore &core)
{
    Bytes out;
    for (int i = 0; i < core.comm().RxTele.Len; ++i)
        out.push_back(std::uint8_t(core.comm().RxTele.Bytes[std::size_t(i)]));
    return out;
}

bool waitForExit(Simulator &sim)
{
    return sim.process().waitForFinished(10000) && sim.process().exitStatus() == QProcess::NormalExit
        && sim.process().exitCode() == 0;
}

} // namespace

TEST(BusCoreOverPty, ActiveInterfaceEndToEnd)
{
    Simulator sim({"--send", "F0 13 11 10", "--on", "40 20 F0", "--reply", "F0 21 40 05"});
    ASSERT_FALSE(sim.devicePath().empty());
    int beeps = 0;
    auto core = coreFor(sim.devicePath(), &beeps);

    ASSERT_EQ(core->OpenPort(), 0);
    EXPECT_EQ(core->comm().InterfaceKind, IF_KIND_USB);
    EXPECT_EQ(core->comm().TxTele.Len, 5); // the address registration went last

    // The scripted telegram to the PC, relayed with receive code 0x30.
    core->WaitForReceive(3000);
    EXPECT_EQ(core->comm().RxTele.Status, TELE_STATUS_ACK);
    EXPECT_EQ(received(*core), (Bytes{0xF0, 0x13, 0x11, 0x10}));

    // A telegram to station 0x40: answer code 1, then the station's reply.
    core->setTransmitBody({0x40, 0x20, 0xF0, 0x01});
    core->TransmitTele();
    EXPECT_EQ(core->comm().TxTele.Status, TELE_STATUS_ACK);
    core->WaitForReceive(3000);
    EXPECT_EQ(core->comm().RxTele.Status, TELE_STATUS_ACK);
    EXPECT_EQ(received(*core), (Bytes{0xF0, 0x21, 0x40, 0x05}));

    EXPECT_EQ(core->ClosePort(), 0);
    EXPECT_EQ(beeps, 0);
    ASSERT_TRUE(waitForExit(sim)) << sim.log();
    const std::string log = sim.log();
    // Take-down: registration, command 12, command 11, in that order.
    const auto offline = log.find("command 0C\n", log.find("relay F0 21 40 05"));
    ASSERT_NE(offline, std::string::npos) << log;
    EXPECT_NE(log.find("command 0B\n", offline), std::string::npos) << log;
}

TEST(BusCoreOverPty, PassiveBusEndToEnd)
{
    // A pseudo-terminal has no RTS/CTS loop to detect: the control keeps the
    // passive kind of an earlier detection and opens without testing.
    Simulator sim({"--mode", "passive", "--send", "40 13 11 10", "--on", "40 20 F0", "--reply",
                   "F0 21 40 05"});
    ASSERT_FALSE(sim.devicePath().empty());
    int beeps = 0;
    auto core = coreFor(sim.devicePath(), &beeps);
    core->TestForInterface = false;
    core->comm().InterfaceKind = IF_KIND_PASSIVE;

    ASSERT_EQ(core->OpenPort(), 0);
    // Another station's telegram, acknowledged by its addressee.
    core->WaitForReceive(3000);
    EXPECT_EQ(core->comm().RxTele.Status, TELE_STATUS_ACK);
    EXPECT_EQ(received(*core), (Bytes{0x40, 0x13, 0x11, 0x10}));

    struct Send {
        Bytes body;
        std::uint16_t status;
    };
    for (const Send &s : {Send{{0xFF, 0x01, 0xF0}, TELE_STATUS_NOACK}, Send{{0x40, 0x20, 0xF0, 0x01}, TELE_STATUS_ACK}}) {
        core->setTransmitBody(s.body);
        core->TransmitTele();
        EXPECT_EQ(core->comm().TxTele.Status, s.status) << int(s.body[0]);
    }
    // The station's reply to the PC, which the control acknowledges itself.
    core->WaitForReceive(3000);
    EXPECT_EQ(core->comm().RxTele.Status, TELE_STATUS_ACK);
    EXPECT_EQ(received(*core), (Bytes{0xF0, 0x21, 0x40, 0x05}));

    EXPECT_EQ(core->ClosePort(), 0);
    ASSERT_TRUE(waitForExit(sim)) << sim.log();
    const std::string log = sim.log();
    EXPECT_NE(log.find("pc-frame FF 01 F0"), std::string::npos) << log;
    EXPECT_NE(log.find("pc-byte 06"), std::string::npos) << log;
}

TEST(BusCoreOverPty, NothingAttachedIsNotAnInterface)
{
    Simulator sim({"--mode", "none", "--persist"});
    ASSERT_FALSE(sim.devicePath().empty());
    int beeps = 0;
    auto core = coreFor(sim.devicePath(), &beeps);
    EXPECT_EQ(core->OpenPort(), 0xF005);
    EXPECT_FALSE(core->Connected());
    EXPECT_EQ(core->comm().InterfaceKind, IF_KIND_NONE);
    // The port was released: it opens again.
    auto line = kape::serial::createPosixSerialLine();
    EXPECT_EQ(line->open(sim.devicePath()), kape::serial::OpenResult::Ok);
}

#endif // KAPE_TOOL_KAPE_BUSSIM
