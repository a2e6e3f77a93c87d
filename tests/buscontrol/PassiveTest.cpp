// The passive interface in virtual time: receive pass and send.
#include "tests/buscontrol/BusRig.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kebus;
using namespace kape::test;

namespace {

// Telegrams on the bus (PC address 240 = 0xF0).
const Bytes kToPc{0x02, 0xF0, 0x13, 0x11, 0x05, 0xE7, 0x03};
// The same telegram with its checksum one too high.
const Bytes kToPcBad{0x02, 0xF0, 0x13, 0x11, 0x05, 0xE8, 0x03};
// Carries a stuffed data DLE; the wire sum after the STX is 0x100.
const Bytes kForeign{0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03};
const Bytes kForeignBad{0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7D, 0x03};
const Bytes kBroadcast{0x02, 0xFF, 0x13, 0x11, 0xDD, 0x03};
const Bytes kBroadcastBad{0x02, 0xFF, 0x13, 0x11, 0xDE, 0x03};
// On receive, a telegram to 0xCF waits for an answer like a foreign one. On send, 0xCF, like 0xFF,
// awaits none.
const Bytes kTo207{0x02, 0xCF, 0x13, 0x11, 0x0D, 0x03};
// Body F0 alone; its checksum 0x10 is stuffed as 10 00.
const Bytes kOneByte{0x02, 0xF0, 0x10, 0x00, 0x03};
// Body F0 13 with checksum FD: F0+13+FD is 0x200.
const Bytes kTwoBytes{0x02, 0xF0, 0x13, 0xFD, 0x03};

// Unstuffed bodies as stored in the receive record, without checksum or ETX.
const Bytes kBodyToPc{0xF0, 0x13, 0x11, 0x05};
const Bytes kBodyForeign{0x40, 0x13, 0x11, 0x10};

// Takes the left side by value and appends to that copy, so the constants stay unchanged.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An open passive interface; the previous telegram is a marker that a pass
// without a telegram must leave alone.
struct PassiveRig : BusRig {
    // Opens the port and clears the written log, so each test sees only the bytes written after
    // set-up.
    PassiveRig()
        : BusRig(PeerProfile::PassiveConverter)
    {
        EXPECT_EQ(core->OpenPort(), 0);
        line->clearWritten();
        // Marker values that rxUntouched checks after a pass that yields no telegram.
        auto &r = rx();
        r.Len = 2;
        r.Bytes[0] = 0x77;
        r.Bytes[1] = 0x78;
        r.Status = 0x1234;
        r.TimerTicks = 42;
        r.TimeDate = 1.5;
    }
    bool rxUntouched()
    {
        const auto &r = rx();
        return r.Len == 2 && r.Bytes[0] == 0x77 && r.Status == 0x1234 && r.TimerTicks == 42 && r.TimeDate == 1.5;
    }
};

struct Arrival {
    std::int64_t at;   // ms after the base time
    Bytes bytes;
};

} // namespace

TEST(Passive, ReceiveTable)
{
    struct Case {
        std::string name;
        std::vector<Arrival> input;
        std::function<void(PassiveRig &)> prepare;
        bool telegram;
        std::uint16_t status;
        Bytes body;
        std::int64_t frameEnd;   // T, ms after base
        std::int64_t passEnd;    // clock after the pass, ms after base; -1: not checked
        Bytes written;
        bool pending = false;
    };
    const auto noMarkers = [](PassiveRig &) {};
    // status is the receive record's result. 6 or 21 echoes the ACK or NAK, 0 marks a broadcast,
    // 0xF003 means no answer came in the window, and 0xF002 means another byte came instead of an
    // answer. 0xFF in the high byte marks a bad checksum, with any answer in the low byte (0xFF00,
    // 0xFF06). By default the PC's own ACK window is 60 ms and the wait for a foreign answer is
    // 120 ms.
    const std::vector<Case> cases = {
        {"to PC: own ACK", {{0, kToPc}}, nullptr, true, 6, kBodyToPc, 0, 0, {0x06}},
        {"to PC, next bytes already waiting", {{0, kToPc + Bytes{0x02}}}, nullptr, true, 0xF002, kBodyToPc, 0, 0, {}},
        {"to PC, own ACK window passed", {{0, kToPc}}, [](PassiveRig &r) { r.clock.setAdvancePerRead(61); },
         true, 0xF003, kBodyToPc, -1, -1, {}},
        {"to PC, bad checksum: never acknowledged", {{0, kToPcBad}}, nullptr, true, 0xFF00, kBodyToPc, 0, 0, {}},
        {"to PC, answer mode off: listens like for others", {{0, kToPc}, {7, {0x06}}},
         [](PassiveRig &r) { r.core->setPCAnswerMode(false); }, true, 6, kBodyToPc, 0, 7, {}},
        {"to PC at another PC address", {{0, kToPc}},
         [](PassiveRig &r) { r.comm().PCAdr = 0x30; }, true, 0xF003, kBodyToPc, 0, 120, {}},
        {"broadcast: no waiting", {{0, kBroadcast}}, nullptr, true, 0, {0xFF, 0x13, 0x11}, 0, 0, {}},
        {"broadcast, bad checksum", {{0, kBroadcastBad}}, nullptr, true, 0xFF00, {0xFF, 0x13, 0x11}, 0, 0, {}},
        {"foreign, addressee ACKs", {{0, kForeign}, {5, {0x06}}}, nullptr, true, 6, kBodyForeign, 0, 5, {}},
        {"foreign, addressee NAKs", {{0, kForeign}, {9, {0x15}}}, nullptr, true, 21, kBodyForeign, 0, 9, {}},
        {"foreign, silence", {{0, kForeign}}, nullptr, true, 0xF003, kBodyForeign, 0, 120, {}},
        {"foreign, ACK too late", {{0, kForeign}, {121, {0x06}}}, nullptr, true, 0xF003, kBodyForeign, 0, 120, {}},
        {"foreign, custom wait", {{0, kForeign}, {150, {0x06}}}, [](PassiveRig &r) { r.core->setQuittTOLong(200); },
         true, 6, kBodyForeign, 0, 150, {}},
        {"foreign, next telegram's STX", {{0, kForeign}, {5, {0x02}}}, nullptr, true, 0xF002, kBodyForeign, 0, 5,
         {}, true},
        {"foreign, bad checksum, acknowledged", {{0, kForeignBad}, {5, {0x06}}}, nullptr, true, 0xFF06, kBodyForeign,
         0, 5, {}},
        {"to 207, silence", {{0, kTo207}}, nullptr, true, 0xF003, {0xCF, 0x13, 0x11}, 0, 120, {}},
        {"to 207, ACK", {{0, kTo207}, {3, {0x06}}}, nullptr, true, 6, {0xCF, 0x13, 0x11}, 0, 3, {}},
        {"frame completes within 75 ms", {{0, {0x02, 0x40, 0x13}}, {70, {0x11, 0x10, 0x10, 0x7C, 0x03}}, {75, {0x06}}},
         nullptr, true, 6, kBodyForeign, 70, 75, {}},
        {"raw mode stores the frame as it came", {{0, kForeign}, {5, {0x06}}},
         [](PassiveRig &r) { r.comm().TeleAllBytes = true; }, true, 6, kForeign, 0, 5, {}},
        // No telegram: nothing stored, nothing sent.
        {"transmitter blocked, to PC", {{0, kToPc}},
         [](PassiveRig &r) { r.comm().FilterTable[FILTER_BASE_TRANSMITTER + 0x11] = 0; }, false, 0, {}, 0, 0, {}},
        {"function blocked", {{0, kForeign}, {5, {0x06}}},
         [](PassiveRig &r) { r.comm().FilterTable[FILTER_BASE_FUNCTION + 0x13] = 0; }, false, 0, {}, 0, 0, {}},
        {"target blocked", {{0, kForeign}, {5, {0x06}}},
         [](PassiveRig &r) { r.comm().FilterTable[FILTER_BASE_TARGET + 0x40] = 0; }, false, 0, {}, 0, 0, {}},
        {"one-byte body dropped", {{0, kOneByte}}, noMarkers, false, 0, {}, 0, 0, {}},
        {"two-byte body dropped", {{0, kTwoBytes}}, noMarkers, false, 0, {}, 0, 0, {}},
        {"frame stalls past 75 ms", {{0, {0x02, 0x40, 0x13}}, {80, {0x11, 0x10, 0x10, 0x7C, 0x03}}}, nullptr,
         false, 0, {}, 0, 76, {}},
        {"stray byte first", {{0, Bytes{0x55} + kToPc}}, nullptr, false, 0, {}, 0, 0, {}},
    };
    for (const Case &c : cases) {
        PassiveRig rig;
        // Input starts 10 ms after set-up, and the clock is moved to that base before the pass, so
        // arrival times count from the frame's first byte.
        const std::int64_t base = rig.clock.peek() + 10;
        for (const Arrival &a : c.input)
            rig.line->scheduleInput(base + a.at, a.bytes);
        rig.clock.advanceTo(base);
        if (c.prepare)
            c.prepare(rig);
        // RTS changes counted from here show whether the pass switched RTS after reading ahead.
        const auto rtsBefore = rig.line->rtsChanges().size();

        EXPECT_EQ(rig.core->DoReceive(), c.telegram) << c.name;
        // Cancels the per-read clock advance that the ACK-window case sets.
        rig.clock.setAdvancePerRead(0);
        const std::int64_t end = rig.clock.peek();
        // A passEnd of -1 skips the check for the case whose clock advances on every read.
        if (c.passEnd >= 0) {
            EXPECT_EQ(end - base, c.passEnd) << c.name;
        }
        EXPECT_EQ(rig.line->writtenBytes(), c.written) << c.name;
        // PendingValid is set only when the pass read ahead into the next telegram's STX.
        EXPECT_EQ(bool(rig.comm().PendingValid), c.pending) << c.name;
        if (c.pending) {
            EXPECT_EQ(rig.comm().PendingByte, 0x02) << c.name;
            EXPECT_EQ(rig.line->rtsChanges().size(), rtsBefore + 1) << c.name;   // RTS switched
        }
        // With no telegram, the marker record and ReadyForReceive stay as they were. This covers
        // filtered frames, bodies under three bytes, a frame stalled more than 75 ms (the pass
        // ends at 76) and a stray byte before the STX.
        if (!c.telegram) {
            EXPECT_TRUE(rig.rxUntouched()) << c.name;
            EXPECT_TRUE(rig.comm().ReadyForReceive) << c.name;
            continue;
        }
        EXPECT_EQ(rig.rx().Status, c.status) << c.name;
        EXPECT_EQ(rig.rxBody(), c.body) << c.name;
        EXPECT_FALSE(rig.comm().ReadyForReceive) << c.name;
        if (c.frameEnd >= 0 && c.passEnd >= 0) {
            // TimerTicks is the time of the frame's last byte (70 in the split-frame case), while
            // TimeDate is taken when the pass ends.
            EXPECT_EQ(rig.rx().TimerTicks, std::uint32_t(base + c.frameEnd)) << c.name;
            EXPECT_EQ(rig.rx().TimeDate, BusRig::dateAt(end)) << c.name;
        }
        // In normal mode the record holds the body, then the checksum, then 0x03. In raw mode it
        // holds the whole frame followed by a zero.
        if (!rig.comm().TeleAllBytes) {
            // The checksum byte follows the body, then 0x03.
            EXPECT_EQ(rig.rx().Bytes[c.body.size() + 1], 0x03) << c.name;
        } else {
            EXPECT_EQ(rig.rx().Bytes[c.body.size()], 0) << c.name;
        }
    }
}

TEST(Passive, OwnAckGoesOutAtTheFrameEnd)
{
    PassiveRig rig;
    const std::int64_t base = rig.clock.peek() + 10;
    // The frame trickles in, one byte per millisecond.
    rig.line->scheduleInput(base, kToPc, 1);
    rig.clock.advanceTo(base);
    ASSERT_TRUE(rig.core->DoReceive());
    const auto w = rig.line->written();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].byte, 0x06);
    // kToPc's 7 bytes arrive 1 ms apart, so the ETX and the ACK both fall at base+6, and
    // TimerTicks records that same moment.
    EXPECT_EQ(w[0].timeMs, base + std::int64_t(kToPc.size()) - 1);
    EXPECT_EQ(rig.rx().TimerTicks, std::uint32_t(w[0].timeMs));
    EXPECT_EQ(rig.rx().Status, 6);
}

TEST(Passive, NextTelegramStartsWithTheByteReadAhead)
{
    PassiveRig rig;
    const std::int64_t base = rig.clock.peek() + 10;
    rig.line->scheduleInput(base, kForeign);
    rig.line->scheduleInput(base + 5, kToPc);
    rig.clock.advanceTo(base);
    ASSERT_TRUE(rig.core->DoReceive());
    EXPECT_EQ(rig.rx().Status, 0xF002);
    // The next STX arrived in the foreign telegram's answer slot and is held for the following
    // pass.
    ASSERT_TRUE(rig.comm().PendingValid);
    // The telegram cleared ReadyForReceive; each test here sets it again before the next pass.
    rig.comm().ReadyForReceive = true;
    ASSERT_TRUE(rig.core->DoReceive());
    EXPECT_EQ(rig.rxBody(), kBodyToPc);
    EXPECT_EQ(rig.rx().Status, 6);
    EXPECT_FALSE(rig.comm().PendingValid);
    EXPECT_EQ(rig.line->writtenBytes(), Bytes{0x06});
}

TEST(Passive, EveryPurgeDropsTheByteReadAhead)
{
    // A foreign telegram answered by the next telegram's STX: that STX is
    // held for the next receive. Whatever throws the input away must throw
    // the held byte away with it, or the next frame is read behind a stale
    // STX (02 F0 13 11 05 ..., wrong checksum, never acknowledged).
    struct Case {
        std::string name;
        Bytes restOfFrame;   // what followed the held STX
        std::function<void(PassiveRig &)> purge;
    };
    // A send to 0x40, which the rig answers with ACK after 5 ms; sending purges the input first.
    const auto send = [](PassiveRig &r) {
        r.core->setTransmitBody({0x40, 0x13, 0xF0});
        r.core->TransmitTele();
        EXPECT_EQ(r.tx().Status, 6);
    };
    const std::vector<Case> cases = {
        {"send with the rest of the frame waiting", {0xF0, 0x13}, send},
        {"send with only the held byte", {}, send},
        {"event notification switched off", {0xF0, 0x13}, [](PassiveRig &r) { r.core->setUseEventNotification(false); }},
        {"event notification switched on", {}, [](PassiveRig &r) { r.core->setUseEventNotification(true); }},
    };
    for (const Case &c : cases) {
        PassiveRig rig;
        rig.line->addStation(0x40, StationReply::Ack, 5);
        const std::int64_t base = rig.clock.peek() + 10;
        rig.line->scheduleInput(base, kForeign);
        // The next telegram's STX arrives 5 ms after the foreign one, in its ACK slot, followed
        // either by the rest of a frame or by nothing.
        rig.line->scheduleInput(base + 5, Bytes{0x02} + c.restOfFrame);
        rig.clock.advanceTo(base);
        ASSERT_TRUE(rig.core->DoReceive()) << c.name;
        ASSERT_EQ(rig.rx().Status, 0xF002) << c.name;
        ASSERT_TRUE(rig.comm().PendingValid) << c.name;

        c.purge(rig);
        EXPECT_FALSE(rig.comm().PendingValid) << c.name;
        // The purge empties the line's input queue as well as the held byte.
        EXPECT_EQ(rig.line->inputQueued(), 0) << c.name;

        // The next telegram to the PC arrives whole and is acknowledged.
        rig.line->clearWritten();
        const std::int64_t next = rig.clock.peek() + 200;
        rig.line->scheduleInput(next, kToPc);
        rig.clock.advanceTo(next);
        rig.comm().ReadyForReceive = true;
        ASSERT_TRUE(rig.core->DoReceive()) << c.name;
        EXPECT_EQ(rig.rxBody(), kBodyToPc) << c.name;
        EXPECT_EQ(rig.rx().Status, 6) << c.name;
        EXPECT_EQ(rig.line->writtenBytes(), Bytes{0x06}) << c.name;
    }
}

TEST(Passive, StrayBytesAreDroppedOnePerPass)
{
    PassiveRig rig;
    const std::int64_t base = rig.clock.peek() + 10;
    // 0x55 and 0x06 come before the broadcast, outside any frame.
    rig.line->scheduleInput(base, Bytes{0x55, 0x06} + kBroadcast);
    rig.clock.advanceTo(base);
    EXPECT_FALSE(rig.core->DoReceive());
    // Only 0x55 was consumed; 0x06 and the broadcast remain queued.
    EXPECT_EQ(rig.line->inputQueued(), int(kBroadcast.size()) + 1);
    EXPECT_FALSE(rig.core->DoReceive());
    EXPECT_TRUE(rig.core->DoReceive());
    EXPECT_EQ(rig.rxBody(), (Bytes{0xFF, 0x13, 0x11}));
    EXPECT_FALSE(rig.core->DoReceive());   // empty queue: ends at once
}

TEST(Passive, OverlongFrameHandsOverNoPhantom)
{
    PassiveRig rig;
    const std::int64_t base = rig.clock.peek() + 10;
    // A good telegram first ...
    rig.line->scheduleInput(base, kBroadcast);
    rig.clock.advanceTo(base);
    ASSERT_TRUE(rig.core->DoReceive());
    ASSERT_EQ(rig.rx().Len, 3);
    // ... then a frame that never ends: STX and 1029 data bytes.
    Bytes endless{0x02};
    // STX plus 1029 bytes is 1030 in all, 6 more than the 1024 the recogniser reads before
    // overflowing.
    endless.insert(endless.end(), 1029, 0x01);
    rig.line->scheduleInput(base + 20, endless);
    rig.clock.advanceTo(base + 20);
    rig.comm().ReadyForReceive = true;
    EXPECT_TRUE(rig.core->DoReceive());
    // An overflow still counts as a telegram. Its status is TELE_STATUS_OVERFLOW, Len is -1 so the
    // earlier 3-byte body is not read as this one, and its times come from the STX at base+20.
    EXPECT_EQ(rig.rx().Status, TELE_STATUS_OVERFLOW);
    EXPECT_EQ(rig.rx().Len, -1);
    EXPECT_EQ(rig.rx().TimerTicks, std::uint32_t(base + 20));
    EXPECT_EQ(rig.rx().TimeDate, BusRig::dateAt(base + 20));
    EXPECT_FALSE(rig.comm().ReadyForReceive);
    // 1024 bytes were read; the rest is read later as bytes outside a frame.
    EXPECT_EQ(rig.line->inputQueued(), 6);
    // The next pass drops one leftover byte and stores nothing.
    EXPECT_FALSE(rig.core->DoReceive());
    EXPECT_EQ(rig.line->inputQueued(), 5);
    EXPECT_TRUE(rig.line->writtenBytes().empty());
}

TEST(Passive, LongestFrameIsAccepted)
{
    PassiveRig rig;
    // 1023 raw bytes: broadcast header, 1017 data bytes 0x01, checksum, ETX.
    Bytes frame{0x02, 0xFF, 0x13, 0x11};
    frame.insert(frame.end(), 1017, 0x01);
    // 0xFF+0x13+0x11 plus 1017 ones is 1308, which is 28 modulo 256, so the checksum is 228
    // (0xE4).
    unsigned sum = 0xFF + 0x13 + 0x11 + 1017;
    frame.push_back(std::uint8_t((256 - sum % 256) % 256));
    frame.push_back(0x03);
    ASSERT_EQ(frame.size(), 1023u);
    // A checksum of 0x10 or 0x03 would be stuffed and push the frame past 1023 raw bytes.
    ASSERT_NE(frame[frame.size() - 2], 0x10);
    ASSERT_NE(frame[frame.size() - 2], 0x03);
    const std::int64_t base = rig.clock.peek() + 10;
    rig.line->scheduleInput(base, frame);
    rig.clock.advanceTo(base);
    ASSERT_TRUE(rig.core->DoReceive());
    EXPECT_EQ(rig.rx().Status, 0);
    // Len 1020 is the 3 header bytes plus the 1017 data bytes.
    EXPECT_EQ(rig.rx().Len, 1020);
}

TEST(Passive, TimingWindowsCrossThe32BitMillisecondWrap)
{
    struct Case {
        std::string name;
        std::vector<Arrival> input;
        std::uint16_t status;
        std::int64_t passEnd;
        Bytes written;
    };
    const std::vector<Case> cases = {
        {"foreign ACK across the wrap", {{0, kForeign}, {100, {0x06}}}, 6, 100, {}},
        {"foreign silence across the wrap", {{0, kForeign}}, 0xF003, 120, {}},
        {"own ACK at the wrap", {{0, kToPc}}, 6, 0, {0x06}},
    };
    for (const Case &c : cases) {
        // The clock is 60 ms short of 2^32 when the frame arrives.
        BusRig rig(PeerProfile::PassiveConverter, (std::int64_t(1) << 32) - 60 - 200);
        ASSERT_EQ(rig.core->OpenPort(), 0);
        rig.line->clearWritten();
        // The frame arrives 60 ms before the 32-bit millisecond count wraps, so both a 100 ms ACK
        // and the 120 ms silence window end after the wrap. The rig starts 200 ms earlier still,
        // which leaves time to open the port.
        const std::int64_t base = (std::int64_t(1) << 32) - 60;
        for (const Arrival &a : c.input)
            rig.line->scheduleInput(base + a.at, a.bytes);
        rig.clock.advanceTo(base);
        ASSERT_TRUE(rig.core->DoReceive()) << c.name;
        EXPECT_EQ(rig.rx().Status, c.status) << c.name;
        EXPECT_EQ(rig.clock.peek() - base, c.passEnd) << c.name;
        // TimerTicks keeps the low 32 bits of the 64-bit time, 2^32 - 60 here.
        EXPECT_EQ(rig.rx().TimerTicks, std::uint32_t(base)) << c.name;
        EXPECT_EQ(rig.line->writtenBytes(), c.written) << c.name;
    }
}

TEST(Passive, SendTable)
{
    struct Case {
        std::string name;
        std::vector<std::int16_t> body;
        std::function<void(PassiveRig &)> prepare;
        std::uint16_t status;
        std::int64_t end;        // ms after the send started
        Bytes written;
        bool pending = false;
    };
    // Checksums follow the wire-sum rule: 40 13 F0 sums to 0x143, so the checksum is 0xBD. end is
    // the station's 5 ms reply delay, the full 120 ms for a silent station, or 0 for 0xFF and
    // 0xCF. 0xF001 means another byte came instead of an answer and is held as pending; 0xF003
    // means a closed port and 0xF004 a failed write.
    const std::vector<Case> cases = {
        {"addressee ACKs", {0x40, 0x13, 0xF0}, nullptr, 6, 5, {0x02, 0x40, 0x13, 0xF0, 0xBD, 0x03}},
        {"addressee NAKs", {0x41, 0x13, 0xF0}, nullptr, 21, 5, {0x02, 0x41, 0x13, 0xF0, 0xBC, 0x03}},
        {"addressee silent", {0x42, 0x13, 0xF0}, nullptr, 0xF002, 120, {0x02, 0x42, 0x13, 0xF0, 0xBB, 0x03}},
        {"another byte first", {0x43, 0x13, 0xF0}, nullptr, 0xF001, 5, {0x02, 0x43, 0x13, 0xF0, 0xBA, 0x03}, true},
        {"to all stations: no answer awaited", {0xFF, 0x13, 0xF0}, nullptr, 0, 0,
         {0x02, 0xFF, 0x13, 0xF0, 0xFE, 0x03}},
        {"to 207: no answer awaited", {0xCF, 0x13, 0xF0}, nullptr, 0, 0, {0x02, 0xCF, 0x13, 0xF0, 0x2E, 0x03}},
        {"raw mode: the supplied bytes exactly", {0x02, 0x40, 0x13, 0xF0, 0xBD, 0x03},
         [](PassiveRig &r) { r.comm().TeleAllBytes = true; }, 6, 5, {0x02, 0x40, 0x13, 0xF0, 0xBD, 0x03}},
        {"raw mode to 207", {0x02, 0xCF, 0x13, 0xF0, 0x2E, 0x03},
         [](PassiveRig &r) { r.comm().TeleAllBytes = true; }, 0, 0, {0x02, 0xCF, 0x13, 0xF0, 0x2E, 0x03}},
        {"stale input is purged first", {0x40, 0x13, 0xF0},
         [](PassiveRig &r) { r.line->injectInput({0x55, 0x06}); }, 6, 5, {0x02, 0x40, 0x13, 0xF0, 0xBD, 0x03}},
        {"port closed: nothing sent", {0x40, 0x13, 0xF0},
         [](PassiveRig &r) { ASSERT_EQ(r.core->ClosePort(), 0); }, 0xF003, 0, {}},
        {"write fails", {0x40, 0x13, 0xF0}, [](PassiveRig &r) { r.line->setWriteFails(true); }, 0xF004, 0, {}},
    };
    for (const Case &c : cases) {
        PassiveRig rig;
        // Each station answers frames to its address with the given reply after the given delay;
        // 0x43 sends an STX instead.
        rig.line->addStation(0x40, StationReply::Ack, 5);
        rig.line->addStation(0x41, StationReply::Nak, 5);
        rig.line->addStation(0x42, StationReply::Silent);
        rig.line->addStation(0x43, StationReply::OtherByte, 5, 0x02);
        rig.line->addStation(0xCF, StationReply::Ack, 5);
        rig.line->addStation(0xFF, StationReply::Ack, 5);
        auto &tx = rig.tx();
        for (std::size_t i = 0; i < c.body.size(); ++i)
            tx.Bytes[i] = c.body[i];
        tx.Len = std::int16_t(c.body.size());
        // A preset status that every case must overwrite.
        tx.Status = 0x4321;
        if (c.prepare)
            c.prepare(rig);
        const std::int64_t start = rig.clock.peek();

        rig.core->TransmitTele();
        EXPECT_EQ(rig.tx().Status, c.status) << c.name;
        EXPECT_EQ(rig.clock.peek() - start, c.end) << c.name;
        EXPECT_EQ(rig.line->writtenBytes(), c.written) << c.name;
        // TimerTicks is the start of the send and TimeDate its end.
        EXPECT_EQ(rig.tx().TimerTicks, std::uint32_t(start)) << c.name;
        EXPECT_EQ(rig.tx().TimeDate, BusRig::dateAt(rig.clock.peek())) << c.name;
        EXPECT_EQ(bool(rig.comm().PendingValid), c.pending) << c.name;
        EXPECT_TRUE(rig.rxUntouched()) << c.name;   // a send never changes the received record
        EXPECT_TRUE(rig.comm().ThreadReceive) << c.name;
    }
}

TEST(Passive, SendRefusedWhileTheWatchThreadOwnsWaitingInput)
{
    PassiveRig rig;
    rig.line->addStation(0x40, StationReply::Ack, 5);
    rig.core->setTransmitBody({0x40, 0x13, 0xF0});
    rig.tx().Status = 6;
    rig.line->injectInput(kBroadcast);
    // With the watch thread marked running and input waiting, TransmitTele refuses to send and
    // leaves the input queued.
    rig.comm().ThreadState = THREAD_RUNNING;   // as if the watch thread ran
    const std::int64_t start = rig.clock.peek();
    rig.core->TransmitTele();
    rig.comm().ThreadState = THREAD_NONE;
    EXPECT_TRUE(rig.line->writtenBytes().empty());
    EXPECT_EQ(rig.tx().Status, TELE_STATUS_NOTHING);   // not the previous send's 6
    EXPECT_EQ(rig.tx().TimerTicks, std::uint32_t(start));
    // The input stays for the watch thread.
    EXPECT_EQ(rig.line->inputQueued(), int(kBroadcast.size()));
    EXPECT_TRUE(rig.comm().ThreadReceive);
    EXPECT_TRUE(rig.core->DoReceive());
    EXPECT_EQ(rig.rxBody(), (Bytes{0xFF, 0x13, 0x11}));
}

TEST(Passive, SynchronousReceive)
{
    struct Case {
        std::string name;
        std::vector<Arrival> input;
        std::int32_t duration;
        std::uint16_t status;
        std::int16_t len;
        std::int64_t end;
    };
    // The wait window is the duration less 50 ms, worked out in 64 bits. 500 waits 450 and 51
    // waits 1, while 50, -1 and INT32_MIN do not wait, though input already queued is still
    // received. A telegram ends the wait when it arrives; one that is filtered out ends it too,
    // without storing anything.
    const std::vector<Case> cases = {
        // No telegram: length -1, so the previous telegram's bytes are not
        // read as this receive's.
        {"nothing within a short wait returns at once", {}, 40, 0xF001, -1, 0},
        {"nothing within the wait", {}, 500, 0xF001, -1, 450},
        {"telegram within the wait", {{100, kBroadcast}}, 500, 0, 3, 100},
        {"telegram after the wait", {{460, kBroadcast}}, 500, 0xF001, -1, 450},
        {"only a filtered telegram", {{100, kOneByte}}, 500, 0xF001, -1, 100},
        // Any 32-bit duration: the window is reckoned in 64 bits.
        {"50 does not wait", {}, 50, 0xF001, -1, 0},
        {"51 waits 1 ms", {}, 51, 0xF001, -1, 1},
        {"-1 does not wait", {}, -1, 0xF001, -1, 0},
        {"INT32_MIN does not wait", {}, INT32_MIN, 0xF001, -1, 0},
        {"INT32_MIN with input queued receives it", {{0, kBroadcast}}, INT32_MIN, 0, 3, 0},
        {"INT32_MAX waits its whole window", {}, INT32_MAX, 0xF001, -1, std::int64_t(INT32_MAX) - 50},
    };
    for (const Case &c : cases) {
        PassiveRig rig;
        // The clock is not moved to the first arrival; WaitForReceive itself advances virtual
        // time.
        const std::int64_t base = rig.clock.peek();
        for (const Arrival &a : c.input)
            rig.line->scheduleInput(base + a.at, a.bytes);
        rig.core->WaitForReceive(c.duration);
        EXPECT_EQ(rig.rx().Status, c.status) << c.name;
        EXPECT_EQ(rig.rx().Len, c.len) << c.name;
        EXPECT_EQ(rig.clock.peek() - base, c.end) << c.name;
        EXPECT_TRUE(rig.comm().ThreadReceive) << c.name;
    }
}

TEST(Passive, TransmitAndReceive)
{
    PassiveRig rig;
    rig.line->addStation(0x41, StationReply::Nak, 5);
    rig.line->addStation(0x40, StationReply::Ack, 5);
    // NAK: no receive is tried.
    rig.core->setTransmitBody({0x41, 0x13, 0xF0});
    // This telegram arrives 20 ms later and stays queued, because a NAK stops TransmitAndReceive
    // before it receives.
    rig.line->scheduleInput(rig.clock.peek() + 20, kToPc);
    rig.core->TransmitAndReceive(500);
    EXPECT_EQ(rig.tx().Status, 21);
    // The receive record still gets 0xF001 and Len -1.
    EXPECT_EQ(rig.rx().Status, 0xF001);
    EXPECT_EQ(rig.rx().Len, -1);
    // ACK: the answer telegram is received and acknowledged.
    rig.core->setTransmitBody({0x40, 0x13, 0xF0});
    rig.line->clearWritten();
    rig.core->TransmitAndReceive(500);
    EXPECT_EQ(rig.tx().Status, 6);
    EXPECT_EQ(rig.rx().Status, 6);
    EXPECT_EQ(rig.rxBody(), kBodyToPc);
    // The send frame, followed by the PC's own ACK for the queued telegram received during the 500
    // ms wait.
    EXPECT_EQ(rig.line->writtenBytes(), (Bytes{0x02, 0x40, 0x13, 0xF0, 0xBD, 0x03, 0x06}));
}

TEST(Passive, SettersAndFilters)
{
    PassiveRig rig;
    // Mask 6 with value 0 clears every function and transmitter entry and leaves the target
    // entries at 1.
    rig.core->ChangeFilters(6, 0);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(rig.comm().FilterTable[std::size_t(FILTER_BASE_FUNCTION + i)], 0);
        ASSERT_EQ(rig.comm().FilterTable[std::size_t(FILTER_BASE_TRANSMITTER + i)], 0);
        ASSERT_EQ(rig.comm().FilterTable[std::size_t(FILTER_BASE_TARGET + i)], 1);
    }
    // Sets the function and transmitter entries back to 1 before the single-entry checks.
    rig.core->ChangeFilters(FILTER_FUNCTIONS | FILTER_TRANSMITTERS | 8, 1);
    // Indices -1 and 300 are refused and an out-of-range read gives 0; 255 is the last valid
    // index.
    EXPECT_FALSE(rig.core->setFilterEntry(FILTER_BASE_TARGET, 300, 0));
    EXPECT_FALSE(rig.core->setFilterEntry(FILTER_BASE_TARGET, -1, 0));
    EXPECT_EQ(rig.core->filterEntry(FILTER_BASE_TARGET, 300), 0);
    EXPECT_TRUE(rig.core->setFilterEntry(FILTER_BASE_TARGET, 255, 0));
    EXPECT_EQ(rig.core->filterEntry(FILTER_BASE_TARGET, 255), 0);
    EXPECT_EQ(rig.core->filterEntry(FILTER_BASE_TRANSMITTER, 255), 1);
    EXPECT_EQ(rig.comm().FilterTable[std::size_t(FILTER_BASE_TARGET + 255)], 0);
    rig.core->setPCAnswerMode(false);
    // Answer mode off clears AnswerBits; answer mode on sets bit 0 and keeps the other bits, so 6
    // becomes 7.
    EXPECT_EQ(rig.comm().AnswerBits, 0);
    rig.comm().AnswerBits = 6;
    rig.core->setPCAnswerMode(true);
    EXPECT_EQ(rig.comm().AnswerBits, 7);
    rig.core->setQuittTO(30);
    // setQuittTO copies its value into the block's own-ACK window.
    EXPECT_EQ(rig.comm().OwnAckWindow, 30);

    // Event notification: the block's copy and ThreadReceive follow, queues purged.
    rig.line->injectInput(kBroadcast);
    rig.comm().ReadyForReceive = false;
    // Switching notification off copies the flag into the block, stops ThreadReceive, re-arms
    // ReadyForReceive and purges the queued broadcast.
    rig.core->setUseEventNotification(false);
    EXPECT_FALSE(rig.comm().UseEventNotification);
    EXPECT_FALSE(rig.comm().ThreadReceive);
    EXPECT_TRUE(rig.comm().ReadyForReceive);
    EXPECT_EQ(rig.line->inputQueued(), 0);
    rig.core->UseEventNotification = true;
    // Writing the field directly changes nothing until loadedUseEventNotification copies it to the
    // block; ThreadReceive stays off.
    rig.core->loadedUseEventNotification();
    EXPECT_TRUE(rig.comm().UseEventNotification);
    EXPECT_FALSE(rig.comm().ThreadReceive);

    rig.core->setTransmitBody({0x41, 0xE4});
    // Slot values become the chars of the string, here 0x41 and 0xE4.
    EXPECT_EQ(rig.core->TransmitTeleString, std::string("\x41\xE4"));
}
