// The active interface device: relayed telegrams with status frames, sends
// with answer frames.
#include "tests/buscontrol/BusRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace kebus;
using namespace kape::test;

namespace {

// Takes a by value and appends b, so operands like kTelegram stay untouched.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bus telegram 40 13 11 10 and status frames to PC address 0xF0.
const Bytes kTelegram{0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03};
// The four bytes that follow kTelegram's 0x02.
const Bytes kBody{0x40, 0x13, 0x11, 0x10};
Bytes statusFrame(std::uint8_t pc, std::uint8_t code)
{
    return FakeSerialLine::frame({pc, 0x73, 0x4B, 0x04, 0, 0, 0, 0, 0, code});
}

// Opens the port, then clears the written bytes and traces so the checks see only the test's own
// traffic. Len 2 and Status 0x1234 are markers: a Len still at 2 means DoReceive handed nothing
// over, and Status 0x1234 shows a send left the received record alone.
struct ActiveRig : BusRig {
    ActiveRig()
        : BusRig(PeerProfile::ActiveInterface)
    {
        EXPECT_EQ(core->OpenPort(), 0);
        line->clearWritten();
        traces.clear();
        rx().Len = 2;
        rx().Status = 0x1234;
    }
    // True when this exact line was traced since the rig was set up.
    bool traced(const std::string &t) const { return std::find(traces.begin(), traces.end(), t) != traces.end(); }
};

} // namespace

// Maps each status-frame code to the received status. 0x10 and 0x30 both give 6, and 0x77, not
// among the other listed codes, gives 0xF002.
TEST(Active, ReceiveCodeTable)
{
    const std::vector<std::pair<std::uint8_t, std::uint16_t>> codes = {
        {0x10, 6}, {0x30, 6}, {0x20, 21}, {0x40, 21}, {0x50, 0xF003}, {0x60, 0}, {0xA0, 0xFF00}, {0x77, 0xF002},
    };
    for (const auto &[code, status] : codes) {
        ActiveRig rig;
        // Input is scheduled 10 ms ahead on the fake clock.
        const std::int64_t base = rig.clock.peek() + 10;
        // The telegram, then its status frame 4 ms later.
        rig.line->scheduleInput(base, kTelegram);
        rig.line->scheduleInput(base + 4, statusFrame(0xF0, code));
        // Only the telegram is due at base; DoReceive has to wait for the status frame 4 ms later.
        rig.clock.advanceTo(base);
        ASSERT_TRUE(rig.core->DoReceive()) << int(code);
        EXPECT_EQ(rig.rx().Status, status) << int(code);
        EXPECT_EQ(rig.rxBody(), kBody) << int(code);
        // The record is stamped when the status frame arrives (base + 4), not when the telegram
        // arrives.
        EXPECT_EQ(rig.rx().TimerTicks, std::uint32_t(base + 4)) << int(code);
        EXPECT_EQ(rig.rx().TimeDate, BusRig::dateAt(base + 4)) << int(code);
        EXPECT_FALSE(rig.comm().ReadyForReceive);
        EXPECT_TRUE(rig.line->writtenBytes().empty());   // the device acknowledges, not the PC
    }
}

TEST(Active, ReceiveTable)
{
    struct Case {
        std::string name;
        Bytes input;
        std::function<void(ActiveRig &)> prepare;
        bool telegram;
        std::uint16_t status;
        // Expected Len. 2 means the rig's marker is untouched and nothing was handed over.
        std::int16_t len;
        std::string trace;
    };
    // A status frame for 0x41 still hands over (Len 4) and traces STATUS LOST. A status frame
    // ahead of the telegram hands nothing over. FilterTable[FILTER_BASE_TRANSMITTER + 0x11] zeroed
    // drops the telegram from transmitter 0x11. Raw mode hands over all 8 frame bytes.
    const std::vector<Case> cases = {
        {"status frame for another address", kTelegram + statusFrame(0x41, 0x30), nullptr, true, 0xF002, 4,
         "STATUS LOST"},
        {"no status frame", kTelegram, nullptr, false, 0xF001, 2, ""},
        {"status frame first", statusFrame(0xF0, 0x30) + kTelegram, nullptr, false, 0xF001, 2, "STATUS FIRST"},
        {"transmitter filtered", kTelegram + statusFrame(0xF0, 0x30),
         [](ActiveRig &r) { r.comm().FilterTable[FILTER_BASE_TRANSMITTER + 0x11] = 0; }, false, 0xF001, 2, ""},
        {"one-byte body filtered", Bytes{0x02, 0xF0, 0x10, 0x00, 0x03} + statusFrame(0xF0, 0x30), nullptr, false,
         0xF001, 2, ""},
        {"stray byte", Bytes{0x55} + kTelegram, nullptr, false, 0xF001, 2, ""},
        {"raw mode keeps the telegram's own bytes", kTelegram + statusFrame(0xF0, 0x30),
         [](ActiveRig &r) { r.comm().TeleAllBytes = true; }, true, 6, 8, ""},
        {"status frame to a changed PC address", kTelegram + statusFrame(0x22, 0x30),
         [](ActiveRig &r) { r.comm().PCAdr = 0x22; }, true, 6, 4, ""},
    };
    for (const Case &c : cases) {
        ActiveRig rig;
        const std::int64_t base = rig.clock.peek() + 10;
        rig.line->scheduleInput(base, c.input);
        rig.clock.advanceTo(base);
        // Applied after the input is due and before DoReceive reads it.
        if (c.prepare)
            c.prepare(rig);
        EXPECT_EQ(rig.core->DoReceive(), c.telegram) << c.name;
        EXPECT_EQ(rig.rx().Status, c.status) << c.name;
        EXPECT_EQ(rig.rx().Len, c.len) << c.name;
        // Ready to receive exactly when nothing was handed over.
        EXPECT_EQ(bool(rig.comm().ReadyForReceive), !c.telegram) << c.name;
        if (!c.trace.empty()) {
            EXPECT_TRUE(rig.traced(c.trace)) << c.name;
        }
        if (c.name == "raw mode keeps the telegram's own bytes") {
            EXPECT_EQ(rig.rxBody(), kTelegram);
        }
        if (c.name == "no status frame") {
            // Without a status frame, DoReceive waits 100 ms on the fake clock before giving up.
            EXPECT_EQ(rig.clock.peek() - base, 100) << c.name;
        }
    }
}

// An STX followed by 1100 bytes and no end is handed over with the overflow status and Len -1,
// stamped at base.
TEST(Active, OverlongFrameHandsOverNoPhantom)
{
    ActiveRig rig;
    Bytes endless{0x02};
    endless.insert(endless.end(), 1100, 0x01);
    const std::int64_t base = rig.clock.peek() + 10;
    rig.line->scheduleInput(base, endless);
    rig.clock.advanceTo(base);
    EXPECT_TRUE(rig.core->DoReceive());
    EXPECT_EQ(rig.rx().Status, TELE_STATUS_OVERFLOW);
    EXPECT_EQ(rig.rx().Len, -1);
    EXPECT_EQ(rig.rx().TimerTicks, std::uint32_t(base));
}

// Sends 40 13 F0 per case and checks the transmit status, the fake-clock time the send took, the
// start timestamp, and the bytes on the line.
TEST(Active, SendTable)
{
    struct Case {
        std::string name;
        std::function<void(ActiveRig &)> prepare;
        std::uint16_t status;
        // Fake-clock milliseconds from the start of TransmitTele to its return.
        std::int64_t end;
        bool written;
    };
    // Answers arrive after 3 ms. A 940 ms delay is still accepted, while no answer ends the wait
    // at 950 ms with 0xF002. A closed port and a failing write return at once with nothing
    // written.
    const std::vector<Case> cases = {
        {"answer 1", [](ActiveRig &r) { r.line->activeDevice().answerCode = 1; }, 6, 3, true},
        {"answer 2", [](ActiveRig &r) { r.line->activeDevice().answerCode = 2; }, 21, 3, true},
        {"answer 3", [](ActiveRig &r) { r.line->activeDevice().answerCode = 3; }, 0xF002, 3, true},
        {"answer 4", [](ActiveRig &r) { r.line->activeDevice().answerCode = 4; }, 0xF002, 3, true},
        {"answer 5", [](ActiveRig &r) { r.line->activeDevice().answerCode = 5; }, 0, 3, true},
        {"unknown answer code", [](ActiveRig &r) { r.line->activeDevice().answerCode = 9; }, 0xF002, 3, true},
        {"answer late in the wait", [](ActiveRig &r) { r.line->activeDevice().answerDelayMs = 940; }, 6, 940, true},
        {"no answer", [](ActiveRig &r) { r.line->activeDevice().answerTelegrams = false; }, 0xF002, 950, true},
        {"port closed", [](ActiveRig &r) { ASSERT_EQ(r.core->ClosePort(), 0); r.line->clearWritten(); }, 0xF003, 0,
         false},
        // A byte read ahead goes with the purged input; the answer frame is
        // read from its own STX.
        {"held STX and stale input purged first",
         [](ActiveRig &r) {
             // The stale 40 13 input and the held 0x02 are purged before sending, and the answer
             // still gives 6 after 3 ms.
             r.line->activeDevice().answerCode = 1;
             r.line->injectInput({0x40, 0x13});
             r.comm().PendingByte = 0x02;
             r.comm().PendingValid = true;
         },
         6, 3, true},
        {"write fails", [](ActiveRig &r) { r.line->setWriteFails(true); }, 0xF004, 0, false},
    };
    for (const Case &c : cases) {
        ActiveRig rig;
        c.prepare(rig);
        rig.core->setTransmitBody({0x40, 0x13, 0xF0});
        // Preset, so every case must overwrite the status.
        rig.tx().Status = 0x4321;
        const std::int64_t start = rig.clock.peek();
        rig.core->TransmitTele();
        EXPECT_EQ(rig.tx().Status, c.status) << c.name;
        EXPECT_EQ(rig.clock.peek() - start, c.end) << c.name;
        // The send is stamped with its start time even when it takes 950 ms.
        EXPECT_EQ(rig.tx().TimerTicks, std::uint32_t(start)) << c.name;
        const Bytes frame{0x02, 0x40, 0x13, 0xF0, 0xBD, 0x03};
        EXPECT_EQ(rig.line->writtenBytes(), c.written ? frame : Bytes{}) << c.name;
        EXPECT_EQ(rig.rx().Status, 0x1234) << c.name;   // a send never changes the received record
        // The receive thread flag stays set after every send, the failing ones included.
        EXPECT_TRUE(rig.comm().ThreadReceive) << c.name;
    }
}

// With answer code 3, the transmit status is 0xF002, the status telegram records 0xF001, and the
// control stays ready to receive.
TEST(Active, AnswerCode3MarksTheAnswerFrame)
{
    ActiveRig rig;
    rig.line->activeDevice().answerCode = 3;
    rig.core->setTransmitBody({0x40, 0x13, 0xF0});
    rig.core->TransmitTele();
    EXPECT_EQ(rig.tx().Status, 0xF002);
    EXPECT_EQ(rig.comm().StatusTele.Status, 0xF001);
    EXPECT_TRUE(rig.comm().ReadyForReceive);
}

// The same announcement as in the control test, checked here on the core's own fields.
TEST(Active, PcAddressChangeIsAnnounced)
{
    ActiveRig rig;
    rig.core->setPCAdr(0x22);
    // The new address is stored before the announcement frame is checked.
    EXPECT_EQ(rig.comm().PCAdr, 0x22);
    // 4B 73 <old> 01 <new>
    EXPECT_EQ(rig.line->writtenBytes(), (Bytes{0x02, 0x4B, 0x73, 0xF0, 0x01, 0x22, 0x2F, 0x03}));
    EXPECT_EQ(rig.line->registeredPcAddress(), 0x22);
    rig.line->clearWritten();
    rig.core->setPCAdr(255);
    EXPECT_EQ(rig.comm().PCAdr, 255);
    EXPECT_TRUE(rig.line->writtenBytes().empty());
}
