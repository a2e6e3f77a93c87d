// Opening and closing the port, interface detection, active set-up and take-down.
#include "tests/buscontrol/BusRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace kebus;
using namespace kape::test;
using kape::serial::LineState;

namespace {

// Interface command frames and the address registration for PC address 240.
const Bytes kProbe{0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0xFF, 0x73, 0x03};
// Like kProbe, these frames share one header and differ only in the byte after 0x01 (0x0C, 0x06,
// 0x0B, against the probe's 0xFF) and in the checksum that keeps the wire sum at 0 modulo 256.
const Bytes kCmd12{0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0x0C, 0x66, 0x03};
const Bytes kCmd6{0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0x06, 0x6C, 0x03};
const Bytes kCmd11{0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0x0B, 0x67, 0x03};
// The registration's last body byte is the PC address. 4B 73 F0 01 F0 sums to 0x29F, and the
// checksum 0x61 brings the total to 0x300.
const Bytes kRegister240{0x02, 0x4B, 0x73, 0xF0, 0x01, 0xF0, 0x61, 0x03};

// Joins frames in the order given, as they appear back to back on the line.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(OpenClose, OpenPortResultTable)
{
    struct Case {
        std::string name;
        PeerProfile profile;
        std::function<void(BusRig &)> prepare;
        std::uint16_t result;
        std::int16_t kind;
        bool connected;
        Bytes written;
        std::vector<std::int32_t> bauds;   // successful line settings in order
    };
    // The table pins these result codes. 0xF001 means the port cannot be found or opened. 0xF007
    // means a line setting failed, either the first one at 9600 or the one at 256000. 0xF003 means
    // the set-up at Baudrate failed, 0xF005 that nothing answered the probe, and 0xF009 that an
    // active interface stayed silent to a command. Every recorded baud list starts at 9600, the
    // second setting uses Baudrate, and 256000 follows only for an active interface.
    const std::vector<Case> cases = {
        {"missing port", PeerProfile::Missing, nullptr, 0xF001, IF_KIND_UNDETECTED, false, {}, {}},
        {"busy port", PeerProfile::Busy, nullptr, 0xF001, IF_KIND_UNDETECTED, false, {}, {}},
        {"port fails to open", PeerProfile::Failing, nullptr, 0xF001, IF_KIND_UNDETECTED, false, {}, {}},
        {"unmapped COM number", PeerProfile::PassiveConverter, [](BusRig &r) { r.core->CommPort = 99; },
         0xF001, IF_KIND_UNDETECTED, false, {}, {}},
        {"first line settings fail", PeerProfile::PassiveConverter,
         [](BusRig &r) { r.line->failConfigureCall(1); }, 0xF007, IF_KIND_UNDETECTED, false, {}, {}},
        {"line set-up at Baudrate fails", PeerProfile::PassiveConverter,
         [](BusRig &r) { r.comm().Baudrate = 0; }, 0xF003, IF_KIND_UNDETECTED, false, {}, {9600}},
        {"passive converter found by its loop", PeerProfile::PassiveConverter, nullptr, 0,
         IF_KIND_PASSIVE, true, {}, {9600, 9600}},
        {"passive converter at another Baudrate", PeerProfile::PassiveConverter,
         [](BusRig &r) { r.comm().Baudrate = 19200; }, 0, IF_KIND_PASSIVE, true, {}, {9600, 19200}},
        {"CTS on with RTS off is no loop", PeerProfile::PassiveConverter,
         [](BusRig &r) { r.line->setCtsOverride(LineState::On); }, 0xF005, IF_KIND_NONE, false, kProbe,
         {9600, 9600}},
        {"nothing attached", PeerProfile::NothingAttached, nullptr, 0xF005, IF_KIND_NONE, false, kProbe,
         {9600, 9600}},
        {"active interface", PeerProfile::ActiveInterface, nullptr, 0, IF_KIND_USB, true,
         concat({kProbe, kCmd12, kCmd6, kRegister240}), {9600, 9600, 256000}},
        {"active interface refuses 256000 baud", PeerProfile::ActiveInterface,
         [](BusRig &r) { r.line->rejectBaudrate(256000); }, 0xF007, IF_KIND_USB, false, kProbe, {9600, 9600}},
        {"active interface ignores command 12", PeerProfile::ActiveInterface,
         [](BusRig &r) { r.line->activeDevice().silentCommands = {12}; }, 0xF009, IF_KIND_NONE, false,
         concat({kProbe, kCmd12}), {9600, 9600, 256000}},
        {"active interface ignores command 6", PeerProfile::ActiveInterface,
         [](BusRig &r) { r.line->activeDevice().silentCommands = {6}; }, 0xF009, IF_KIND_NONE, false,
         concat({kProbe, kCmd12, kCmd6}), {9600, 9600, 256000}},
        {"no detection before any", PeerProfile::NothingAttached,
         [](BusRig &r) { r.core->TestForInterface = false; }, 0, IF_KIND_UNDETECTED, true, {}, {9600, 9600}},
    };
    for (const Case &c : cases) {
        BusRig rig(c.profile);
        // A stale receive length that every OpenPort outcome in the table resets to -1.
        rig.rx().Len = 3;
        if (c.prepare)
            c.prepare(rig);
        EXPECT_EQ(rig.core->OpenPort(), c.result) << c.name;
        EXPECT_EQ(rig.comm().InterfaceKind, c.kind) << c.name;
        EXPECT_EQ(rig.core->Connected(), c.connected) << c.name;
        EXPECT_EQ(rig.line->isOpen(), c.connected) << c.name;
        EXPECT_EQ(rig.line->writtenBytes(), c.written) << c.name;
        EXPECT_EQ(rig.line->configuredBaudrates(), c.bauds) << c.name;
        EXPECT_EQ(rig.rx().Len, -1) << c.name;
        EXPECT_TRUE(rig.beeps.empty()) << c.name;
        // Passive cases with a prepare step skip this check, since one of them changes CommPort to
        // 99 before it is resolved.
        if (c.profile != PeerProfile::PassiveConverter || c.prepare == nullptr) {
            // The default CommPort 2 is resolved exactly once per OpenPort.
            EXPECT_TRUE(rig.resolved == std::vector<int>{2}) << c.name;
        }
        if (c.connected) {
            EXPECT_TRUE(rig.comm().ReadyForReceive) << c.name;
        }
    }
}

TEST(OpenClose, PassiveLoopTestWritesNothingAndLeavesRtsOn)
{
    BusRig rig(PeerProfile::PassiveConverter);
    const std::int64_t t0 = rig.clock.peek();
    ASSERT_EQ(rig.core->OpenPort(), 0);
    EXPECT_TRUE(rig.line->writtenBytes().empty());
    // The line is opened at the path resolved for the default CommPort 2.
    EXPECT_EQ(rig.line->lastPath(), "/dev/fakeCOM2");
    // Set-up turns RTS on, the loop test turns it off for 50 ms and on again.
    const auto rts = rig.line->rtsChanges();
    ASSERT_EQ(rts.size(), 3u);
    EXPECT_TRUE(rts[0].on);
    EXPECT_FALSE(rts[1].on);
    EXPECT_TRUE(rts[2].on);
    // RTS stays off for 50 ms during the loop test, and the whole open takes 100 ms of virtual
    // time.
    EXPECT_EQ(rts[2].timeMs - rts[1].timeMs, 50);
    EXPECT_EQ(rig.clock.peek() - t0, 100);
    EXPECT_TRUE(rig.line->rts());
    EXPECT_TRUE(rig.line->dtr());
}

TEST(OpenClose, NothingAttachedProbesFor500ms)
{
    BusRig rig(PeerProfile::NothingAttached);
    const std::int64_t t0 = rig.clock.peek();
    rig.comm().TeleAllBytes = true;
    // 0xF005 means the probe went out and no answer came, so the port is closed again exactly
    // once.
    EXPECT_EQ(rig.core->OpenPort(), 0xF005);
    // Loop test 100 ms, then the probe's answer wait of 500 ms less 50.
    const auto w = rig.line->written();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front().timeMs - t0, 100);
    EXPECT_EQ(w.front().baudrate, 9600);
    EXPECT_EQ(rig.clock.peek() - w.front().timeMs, 450);
    EXPECT_EQ(rig.line->closeCount(), 1);
    // Detection found nothing: raw mode is back.
    EXPECT_TRUE(rig.comm().TeleAllBytes);
}

TEST(OpenClose, ActiveSetUpAndTakeDown)
{
    BusRig rig(PeerProfile::ActiveInterface);
    // A non-default PC address must reach the interface in the registration frame.
    rig.comm().PCAdr = 0x55;
    rig.comm().TeleAllBytes = true;
    ASSERT_EQ(rig.core->OpenPort(), 0);
    // An active interface switches raw mode off for the session.
    EXPECT_FALSE(rig.comm().TeleAllBytes);
    // commandsReceived records the command byte of each command frame: the probe's 0xFF, then 12
    // and 6.
    EXPECT_EQ(rig.line->commandsReceived(), (Bytes{0xFF, 12, 6}));
    EXPECT_EQ(rig.line->registeredPcAddress(), 0x55);
    // Probe at the container's speed, the rest at 256000.
    const auto w = rig.line->written();
    // Three 13-byte command frames and one 8-byte registration make 47 bytes. Index 12 is the
    // probe's ETX, still at 9600, and index 13 starts command 12 at 256000.
    ASSERT_EQ(w.size(), 13u + 13u + 13u + 8u);
    EXPECT_EQ(w[12].baudrate, 9600);
    EXPECT_EQ(w[13].baudrate, 256000);
    EXPECT_EQ(w.back().baudrate, 256000);
    // The registration went through the transmit record.
    EXPECT_EQ(rig.tx().Len, 5);
    // For address 0x55 the body sums to 0x204, which needs checksum 0xFC.
    const Bytes reg{0x02, 0x4B, 0x73, 0xF0, 0x01, 0x55, 0xFC, 0x03};
    const Bytes all = rig.line->writtenBytes();
    EXPECT_EQ(Bytes(all.end() - 8, all.end()), reg);
    // The registration sent at set-up leaves TELE_STATUS_NOACK in the transmit record.
    EXPECT_EQ(rig.tx().Status, TELE_STATUS_NOACK);

    rig.line->clearWritten();
    rig.line->activeDevice().answerDelayMs = 2;
    EXPECT_EQ(rig.core->ClosePort(), 0);
    EXPECT_FALSE(rig.core->Connected());
    EXPECT_FALSE(rig.line->isOpen());
    // Take-down sends the registration again, then commands 12 and 11.
    EXPECT_EQ(rig.line->commandsReceived(), (Bytes{0xFF, 12, 6, 12, 11}));
    EXPECT_EQ(rig.line->writtenBytes(), concat({reg, kCmd12, kCmd11}));
    // The transmit record is left holding command 11's 10-byte body (4B 72 F0 A5 00 4B 00 F0 01
    // 0B) and an ACK status.
    EXPECT_EQ(rig.tx().Len, 10);
    EXPECT_EQ(rig.tx().Status, TELE_STATUS_ACK);
    EXPECT_TRUE(rig.beeps.empty());
}

TEST(OpenClose, TakeDownFramesAreFramedInRawMode)
{
    BusRig rig(PeerProfile::ActiveInterface);
    ASSERT_EQ(rig.core->OpenPort(), 0);
    // Raw mode switched on after opening must not change how the take-down frames are built.
    rig.comm().TeleAllBytes = true;
    rig.line->clearWritten();
    EXPECT_EQ(rig.core->ClosePort(), 0);
    // These are written with the default PC address 240, framed and checksummed as in normal mode.
    EXPECT_EQ(rig.line->writtenBytes(), concat({kRegister240, kCmd12, kCmd11}));
}

TEST(OpenClose, CloseResultTable)
{
    struct Case {
        std::string name;
        PeerProfile profile;
        bool testForInterface;
        std::vector<std::uint16_t> results;   // ClosePort results in order
        std::vector<std::pair<int, int>> beeps;
    };
    // A second ClosePort returns 0xF001 and beeps 1200/500. Closing a port opened without
    // detection returns 0xF002 and beeps too, yet still closes the line.
    const std::vector<Case> cases = {
        {"passive, closed twice", PeerProfile::PassiveConverter, true, {0, 0xF001}, {{1200, 500}}},
        {"active, closed twice", PeerProfile::ActiveInterface, true, {0, 0xF001}, {{1200, 500}}},
        {"kind never detected", PeerProfile::NothingAttached, false, {0xF002, 0xF001},
         {{1200, 500}, {1200, 500}}},
    };
    for (const Case &c : cases) {
        BusRig rig(c.profile);
        rig.core->TestForInterface = c.testForInterface;
        ASSERT_EQ(rig.core->OpenPort(), 0) << c.name;
        std::vector<std::uint16_t> results;
        for (std::size_t i = 0; i < c.results.size(); ++i)
            results.push_back(rig.core->ClosePort());
        EXPECT_EQ(results, c.results) << c.name;
        EXPECT_EQ(rig.beeps, c.beeps) << c.name;
        EXPECT_FALSE(rig.core->Connected()) << c.name;
        // However many ClosePort calls are made, the line is closed only once.
        EXPECT_EQ(rig.line->closeCount(), 1) << c.name;
    }
}

TEST(OpenClose, OpenTwiceBeepsAndKeepsThePortOpen)
{
    BusRig rig(PeerProfile::PassiveConverter);
    ASSERT_EQ(rig.core->OpenPort(), 0);
    rig.rx().Len = 4;
    // Opening a port that is already open answers 0xF002 with a beep, resets the receive length,
    // and does not reopen the line.
    EXPECT_EQ(rig.core->OpenPort(), 0xF002);
    EXPECT_EQ(rig.rx().Len, -1);
    EXPECT_TRUE(rig.core->Connected());
    EXPECT_EQ(rig.beeps, (std::vector<std::pair<int, int>>{{1200, 500}}));
    EXPECT_EQ(rig.line->openCount(), 1);
}

TEST(OpenClose, KindSurvivesClosingAndIsReusedWithoutDetection)
{
    BusRig rig(PeerProfile::PassiveConverter);
    ASSERT_EQ(rig.core->OpenPort(), 0);
    ASSERT_EQ(rig.core->ClosePort(), 0);
    // With detection off, the kind found by the first open is reused.
    rig.core->TestForInterface = false;
    const auto rtsBefore = rig.line->rtsChanges().size();
    ASSERT_EQ(rig.core->OpenPort(), 0);
    EXPECT_EQ(rig.comm().InterfaceKind, IF_KIND_PASSIVE);
    EXPECT_EQ(rig.line->rtsChanges().size(), rtsBefore + 1);   // set-up only, no loop test
    EXPECT_EQ(rig.core->ClosePort(), 0);
    EXPECT_TRUE(rig.beeps.empty());
}

TEST(OpenClose, DestructorClosesAnOpenPort)
{
    BusRig rig(PeerProfile::ActiveInterface);
    ASSERT_EQ(rig.core->OpenPort(), 0);
    // Counts the trace line written for each TransmitTele on the USB interface.
    auto sends = [&] { return std::count(rig.traces.begin(), rig.traces.end(), "TransmitTele USB\n"); };
    const auto before = sends();
    // Destroying the core while the port is open runs the same three-frame take-down as ClosePort.
    rig.core.reset();
    // The take-down: registration, command 12, command 11.
    EXPECT_EQ(sends() - before, 3);
    EXPECT_TRUE(rig.beeps.empty());
}

TEST(OpenClose, CommPortAndSettersFollowTheirRules)
{
    BusRig rig(PeerProfile::PassiveConverter);
    // 0 and 257 are refused; 5 is accepted while the port is closed.
    EXPECT_FALSE(rig.core->setCommPort(0));
    EXPECT_FALSE(rig.core->setCommPort(257));
    EXPECT_TRUE(rig.core->setCommPort(5));
    EXPECT_EQ(rig.core->CommPort, 5);
    ASSERT_EQ(rig.core->OpenPort(), 0);
    EXPECT_EQ(rig.resolved, std::vector<int>{5});
    // CommPort cannot change while the port is open.
    EXPECT_FALSE(rig.core->setCommPort(3));
    EXPECT_EQ(rig.core->CommPort, 5);

    // Baudrate while open re-applies the line set-up.
    rig.core->setBaudrate(4800);
    EXPECT_EQ(rig.line->baudrate(), 4800);
    rig.core->setBaudrate(0);   // refused by the line, the port stays open
    EXPECT_TRUE(rig.core->Connected());
    EXPECT_EQ(rig.line->baudrate(), 4800);
    // The block keeps the refused value even though the line stays at 4800.
    EXPECT_EQ(rig.comm().Baudrate, 0);
}

TEST(OpenClose, FreshControlDefaults)
{
    BusRig rig(PeerProfile::PassiveConverter);
    const KeBusCore &core = *rig.core;
    const CommBlock &b = core.comm();
    EXPECT_EQ(b.PCAdr, 240);
    EXPECT_TRUE(core.PCAnswerMode());
    EXPECT_EQ(core.CommPort, 2);
    EXPECT_EQ(b.Baudrate, 9600);
    EXPECT_EQ(core.QuittTO, 90);
    EXPECT_EQ(core.QuittTOLong, 120);
    EXPECT_EQ(b.OwnAckWindow, 60);
    EXPECT_EQ(b.ForeignAckWait, 120);
    EXPECT_TRUE(core.TestForInterface);
    EXPECT_FALSE(core.UseEventNotification);
    EXPECT_FALSE(core.Connected());
    EXPECT_FALSE(b.TeleAllBytes);
    EXPECT_TRUE(b.ThreadReceive);
    EXPECT_TRUE(b.ReadyForReceive);
    EXPECT_EQ(b.ThreadState, THREAD_NONE);
    EXPECT_EQ(b.InterfaceKind, IF_KIND_UNDETECTED);
    EXPECT_EQ(b.RxTele.Len, 0);
    EXPECT_EQ(b.TxTele.Len, 0);
    EXPECT_EQ(b.RxTele.TimeDate, 0.0);
    EXPECT_EQ(b.TxTele.TimeDate, 0.0);
    EXPECT_EQ(b.RxTele.TimerTicks, std::uint32_t(1'000'000));
    // No filter entry starts at 0, the value that blocks a telegram in the passive tests.
    for (int i = 0; i < kFilterEntries; ++i)
        ASSERT_NE(b.FilterTable[std::size_t(i)], 0) << i;
}

TEST(OpenClose, DefaultResolverReadsTheComMap)
{
    // mkdtemp replaces the XXXXXX in place with a unique directory name.
    char dirTemplate[] = "/tmp/kebus-commap-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string file = dir + "/settings.ini";
    {
        std::ofstream out(file);
        // The settings file maps COM numbers to device paths under its Ports section, and only
        // COM7 is mapped here.
        out << "[Software\\Brolan\\KAPE 417\\Ports]\n"
            << "COM7=\"/dev/fakeSeven\"\n";
    }
    // The previous value is saved so that the environment can be restored for later tests.
    const char *old = std::getenv("KAPE417_SETTINGS");
    const std::string saved = old ? old : "";
    setenv("KAPE417_SETTINGS", file.c_str(), 1);

    FakeClock clock;
    auto fake = std::make_unique<FakeSerialLine>(clock, PeerProfile::PassiveConverter);
    FakeSerialLine *line = fake.get();
    line->setExpectedPath("/dev/fakeSeven");
    CoreOptions options;
    options.clock = &clock;
    options.beeper = [](int, int) {};
    KeBusCore core(std::move(fake), std::move(options));
    // A COM number missing from the map fails with 0xF001 before the line is opened.
    core.CommPort = 3;   // not mapped
    EXPECT_EQ(core.OpenPort(), 0xF001);
    EXPECT_EQ(line->openCount(), 0);
    core.CommPort = 7;
    EXPECT_EQ(core.OpenPort(), 0);
    EXPECT_EQ(line->lastPath(), "/dev/fakeSeven");
    EXPECT_EQ(core.ClosePort(), 0);

    if (old)
        setenv("KAPE417_SETTINGS", saved.c_str(), 1);
    else
        unsetenv("KAPE417_SETTINGS");
    std::filesystem::remove_all(dir);
}

TEST(OpenClose, SendWithoutADetectedInterfaceSaysSo)
{
    struct Case {
        std::string name;
        PeerProfile profile;
        std::function<void(BusRig &)> prepare;
        std::int16_t kind;
        bool open;
        std::uint16_t status;
    };
    // A closed port gives 0xF003, and an open port whose kind is 0 or 1 gives 0xF001. Neither
    // writes a byte.
    const std::vector<Case> cases = {
        {"kind 0, never opened", PeerProfile::PassiveConverter, nullptr, IF_KIND_UNDETECTED, false, 0xF003},
        {"kind 1 after a failed detection", PeerProfile::NothingAttached,
         [](BusRig &r) { ASSERT_EQ(r.core->OpenPort(), 0xF005); }, IF_KIND_NONE, false, 0xF003},
        {"kind 0 open without detection", PeerProfile::PassiveConverter,
         [](BusRig &r) {
             r.core->TestForInterface = false;
             ASSERT_EQ(r.core->OpenPort(), 0);
         },
         IF_KIND_UNDETECTED, true, 0xF001},
        {"kind 1 open without detection", PeerProfile::NothingAttached,
         [](BusRig &r) {
             ASSERT_EQ(r.core->OpenPort(), 0xF005);
             r.core->TestForInterface = false;
             ASSERT_EQ(r.core->OpenPort(), 0);
         },
         IF_KIND_NONE, true, 0xF001},
    };
    for (const Case &c : cases) {
        BusRig rig(c.profile);
        if (c.prepare)
            c.prepare(rig);
        ASSERT_EQ(rig.comm().InterfaceKind, c.kind) << c.name;
        ASSERT_EQ(rig.core->Connected(), c.open) << c.name;
        rig.line->clearWritten();
        rig.core->setTransmitBody({0x40, 0x13, 0xF0});
        // What an earlier send left.
        rig.tx().Status = 6;
        rig.tx().TimerTicks = 42;
        rig.tx().TimeDate = 1.5;
        rig.clock.advanceBy(1234);
        const std::int64_t now = rig.clock.peek();

        rig.core->TransmitTele();
        EXPECT_EQ(rig.tx().Status, c.status) << c.name;
        // TimerTicks and TimeDate are set to the send time even when nothing is sent.
        EXPECT_EQ(rig.tx().TimerTicks, std::uint32_t(now)) << c.name;
        EXPECT_EQ(rig.tx().TimeDate, BusRig::dateAt(now)) << c.name;
        EXPECT_TRUE(rig.line->writtenBytes().empty()) << c.name;
        // A refused send does not advance the virtual clock.
        EXPECT_EQ(rig.clock.peek(), now) << c.name;

        // TransmitAndReceive does not go on to receive.
        rig.tx().Status = 6;
        // With the send refused, TransmitAndReceive gives the receive record TELE_STATUS_NOTHING
        // and Len -1 without waiting.
        rig.core->TransmitAndReceive(500);
        EXPECT_EQ(rig.tx().Status, c.status) << c.name;
        EXPECT_EQ(rig.rx().Status, TELE_STATUS_NOTHING) << c.name;
        EXPECT_EQ(rig.rx().Len, -1) << c.name;
    }
}
