// Frame building, recognition and unstuffing.
#include "buscontrol/core/Frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kebus;
using Bytes = std::vector<std::uint8_t>;
using Res = FrameRecogniser::Result;

namespace {

// Feed all bytes; the results in order.
std::vector<Res> feedAll(FrameRecogniser &rec, const Bytes &bytes, std::int64_t now = 0)
{
    // Every byte is fed with the same timestamp, so tests that check start or overflow times pass
    // their own now. The result vector has exactly one entry per input byte.
    std::vector<Res> out;
    for (std::uint8_t b : bytes)
        out.push_back(rec.feed(b, now));
    return out;
}

// Copies the first Len bytes of the record. A Len of 0 or below gives an empty vector, so a record
// marked -1 reads as having no body.
Bytes bodyOf(const TeleRecord &rec)
{
    Bytes out;
    for (int i = 0; i < rec.Len; ++i)
        out.push_back(std::uint8_t(rec.Bytes[std::size_t(i)]));
    return out;
}

} // namespace

TEST(Frame, BuildsLiteralFrames)
{
    struct Case {
        std::string name;
        std::vector<std::int16_t> slotWords;
        bool raw;
        Bytes expected;
    };
    // Each checksum makes the wire bytes between STX and ETX sum to 0 modulo 256, stuffing DLEs
    // included. For body 40 13 11 10 the wire carries 40 13 11 10 10, which sums to 0x84, so the
    // checksum is 0x7C. A checksum of 0x10 goes out as 10 00 and one of 0x03 as 10 F3; both keep
    // that sum (F0+10+00, FD+10+F3). Raw mode adds no STX, checksum or ETX and stuffs nothing.
    const std::vector<Case> cases = {
        {"data DLE stuffed", {0x40, 0x13, 0x11, 0x10}, false, {0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03}},
        {"checksum 0x10 stuffed as 10 00", {0xF0}, false, {0x02, 0xF0, 0x10, 0x00, 0x03}},
        {"checksum 0x03 stuffed as 10 F3", {0xFD}, false, {0x02, 0xFD, 0x10, 0xF3, 0x03}},
        {"data ETX stuffed", {0x03}, false, {0x02, 0x10, 0x03, 0xED, 0x03}},
        {"empty body", {}, false, {0x02, 0x00, 0x03}},
        {"slot above 255 sends its low byte", {0x1FF}, false, {0x02, 0xFF, 0x01, 0x03}},
        {"slot whose low byte is DLE is stuffed", {0x110}, false, {0x02, 0x10, 0x10, 0xE0, 0x03}},
        {"broadcast", {0xFF, 0x13, 0x11}, false, {0x02, 0xFF, 0x13, 0x11, 0xDD, 0x03}},
        {"raw mode writes low bytes only", {0x102, 0x40, 0x10, 0x03}, true, {0x02, 0x40, 0x10, 0x03}},
        {"raw mode empty", {}, true, {}},
    };
    for (const Case &c : cases) {
        // Slot words are 16-bit but only their low byte reaches the wire, as the 0x1FF, 0x110 and
        // raw 0x102 cases show.
        EXPECT_EQ(buildFrame(c.slotWords.data(), int(c.slotWords.size()), c.raw), c.expected) << c.name;
    }
    // The byte-body overload and the record overload agree.
    EXPECT_EQ(buildFrame(Bytes{0x40, 0x13, 0x11, 0x10}),
              (Bytes{0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03}));
    // The record overload reads Len bytes from Bytes. Here that is the single byte 0xF0, whose
    // checksum 0x10 must come out stuffed.
    TeleRecord rec;
    rec.Bytes[0] = 0xF0;
    rec.Len = 1;
    EXPECT_EQ(buildFrame(rec, false), (Bytes{0x02, 0xF0, 0x10, 0x00, 0x03}));
}

TEST(Frame, ReceivesLiteralFrames)
{
    struct Case {
        std::string name;
        Bytes wire;
        bool good;
        Bytes body;
        int checksum;     // slot Len
        bool hasFilterValues;
        FilterValues values;
    };
    // body holds the unstuffed bytes before the checksum. Filter values come from the first three
    // unstuffed body bytes and exist only for bodies of three or more bytes. A bad checksum still
    // completes the frame; only checksumGood reports it.
    const std::vector<Case> cases = {
        {"stuffed data DLE", {0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03}, true,
         {0x40, 0x13, 0x11, 0x10}, 0x7C, true, {0x40, 0x13, 0x11}},
        {"stuffed checksum", {0x02, 0xF0, 0x10, 0x00, 0x03}, true, {0xF0}, 0x00, false, {}},
        {"bad checksum", {0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7D, 0x03}, false,
         {0x40, 0x13, 0x11, 0x10}, 0x7D, true, {0x40, 0x13, 0x11}},
        {"stuffed target", {0x02, 0x10, 0x10, 0x20, 0x30, 0x90, 0x03}, true, {0x10, 0x20, 0x30}, 0x90, true,
         {0x10, 0x20, 0x30}},
        {"stuffed function and transmitter", {0x02, 0x40, 0x10, 0x03, 0x10, 0x10, 0x8D, 0x03}, true,
         {0x40, 0x03, 0x10}, 0x8D, true, {0x40, 0x03, 0x10}},
        {"two-byte body carries no addresses", {0x02, 0x40, 0x13, 0xAD, 0x03}, true, {0x40, 0x13}, 0xAD, false, {}},
        {"empty body", {0x02, 0x00, 0x03}, true, {}, 0x00, false, {}},
    };
    for (const Case &c : cases) {
        FrameRecogniser rec;
        const auto results = feedAll(rec, c.wire);
        // The STX yields Started, each byte up to the ETX yields Stored, and the ETX yields
        // Complete.
        ASSERT_EQ(results.front(), Res::Started) << c.name;
        for (std::size_t i = 1; i + 1 < results.size(); ++i)
            EXPECT_EQ(results[i], Res::Stored) << c.name << " byte " << i;
        EXPECT_EQ(results.back(), Res::Complete) << c.name;
        // count is the raw wire length, including the STX, stuffing DLEs and ETX.
        EXPECT_EQ(rec.count(), int(c.wire.size())) << c.name;
        EXPECT_EQ(rec.checksumGood(), c.good) << c.name;

        TeleRecord tele;
        // unstuffInto returns the body length and writes the body, then the unstuffed checksum,
        // then 0x03 into the record. A checksum sent as 10 00 is stored as 0x00.
        EXPECT_EQ(unstuffInto(rec.raw(), rec.count(), tele), int(c.body.size())) << c.name;
        EXPECT_EQ(bodyOf(tele), c.body) << c.name;
        EXPECT_EQ(tele.Bytes[c.body.size()], c.checksum) << c.name;
        EXPECT_EQ(tele.Bytes[c.body.size() + 1], 0x03) << c.name;

        // filterValues works on the raw stuffed bytes, so a stuffed target sent as 10 10 still
        // reads as 0x10.
        const auto fv = filterValues(rec.raw(), rec.count());
        ASSERT_EQ(fv.has_value(), c.hasFilterValues) << c.name;
        if (fv) {
            EXPECT_EQ(fv->Target, c.values.Target) << c.name;
            EXPECT_EQ(fv->Function, c.values.Function) << c.name;
            EXPECT_EQ(fv->Transmitter, c.values.Transmitter) << c.name;
        }
    }
}

TEST(Frame, RawStoreKeepsEveryByte)
{
    const Bytes wire{0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03};
    FrameRecogniser rec;
    feedAll(rec, wire);
    TeleRecord tele;
    // A non-zero marker just past the copied bytes shows that storeRaw writes a zero after them.
    tele.Bytes[8] = 77;
    // storeRaw keeps the frame as received, with STX, stuffing and ETX, so Len is the raw count 8
    // rather than the body length 4.
    EXPECT_EQ(storeRaw(rec.raw(), rec.count(), tele), 8);
    EXPECT_EQ(tele.Len, 8);
    EXPECT_EQ(bodyOf(tele), wire);
    EXPECT_EQ(tele.Bytes[8], 0);
}

TEST(Frame, EveryOneByteBodyRoundTrips)
{
    for (int v = 0; v < 256; ++v) {
        const Bytes frame = buildFrame(Bytes{std::uint8_t(v)});
        // Sum after the STX through the checksum byte is 0 modulo 256.
        unsigned sum = 0;
        for (std::size_t i = 1; i + 1 < frame.size(); ++i)
            sum += frame[i];
        EXPECT_EQ(sum % 256, 0u) << v;
        EXPECT_EQ(frame.front(), STX);
        EXPECT_EQ(frame.back(), ETX);

        FrameRecogniser rec;
        const auto results = feedAll(rec, frame);
        // Bodies 0x03 and 0x10, and bodies whose checksum is 0x03 or 0x10 (0xFD, 0xF0), must not
        // end the frame before the real ETX.
        for (std::size_t i = 0; i + 1 < results.size(); ++i)
            ASSERT_NE(results[i], Res::Complete) << "ended early for " << v;
        ASSERT_EQ(results.back(), Res::Complete) << v;
        EXPECT_TRUE(rec.checksumGood()) << v;
        TeleRecord tele;
        // v = 0x10 is sent as 02 10 10 E0 03 and still unstuffs to one byte.
        ASSERT_EQ(unstuffInto(rec.raw(), rec.count(), tele), 1) << v;
        EXPECT_EQ(tele.Bytes[0], v);
    }
}

TEST(Frame, LongRandomBodyRoundTrips)
{
    // A fixed seed keeps the random body the same on every run.
    std::mt19937 gen(417);
    std::uniform_int_distribution<int> dist(0, 255);
    Bytes body(400);
    for (auto &b : body)
        b = std::uint8_t(dist(gen));
    // Make sure every special byte is in there.
    body[0] = 0x02;
    // Two DLEs in a row check that stuffing and unstuffing keep them as two separate data bytes.
    body[1] = 0x03;
    body[2] = 0x10;
    body[3] = 0x10;
    const Bytes frame = buildFrame(body);
    // Even after stuffing, the frame must fit the recogniser's raw buffer, or feeding it would
    // report Overflow.
    ASSERT_LE(frame.size(), std::size_t(kMaxRawFrame));

    FrameRecogniser rec;
    const auto results = feedAll(rec, frame);
    // Exactly one Complete shows that no data 0x03 or inner STX ended or restarted the frame
    // early.
    EXPECT_EQ(std::count(results.begin(), results.end(), Res::Complete), 1);
    EXPECT_EQ(results.back(), Res::Complete);
    EXPECT_TRUE(rec.checksumGood());
    TeleRecord tele;
    ASSERT_EQ(unstuffInto(rec.raw(), rec.count(), tele), int(body.size()));
    EXPECT_EQ(bodyOf(tele), body);
}

TEST(Frame, RecogniserTable)
{
    struct Case {
        std::string name;
        Bytes wire;
        std::vector<Res> expected;
        Bytes body;   // when the last result is Complete
    };
    const auto S = Res::Started, D = Res::Dropped, I = Res::Stored, C = Res::Complete;
    // In the first case, 10 10 before the ETX is the stuffed checksum 0x10 (E0+10+10 is 0x100), so
    // the ETX after it ends the frame. A DLE followed by 03 makes that 03 data, and an STX inside
    // a frame is data. Bytes before the first STX, even 03 and 10, each give Dropped.
    const std::vector<Case> cases = {
        {"10 10 03 ends after a data DLE", {0x02, 0xE0, 0x10, 0x10, 0x03}, {S, I, I, I, C}, {0xE0}},
        {"10 03 is data", {0x02, 0x41, 0x10, 0x03, 0xAC, 0x03}, {S, I, I, I, I, C}, {0x41, 0x03}},
        {"inner STX is data", {0x02, 0x41, 0x02, 0xBD, 0x03}, {S, I, I, I, C}, {0x41, 0x02}},
        {"leading junk dropped", {0x55, 0x03, 0x10, 0x02, 0x41, 0x02, 0xBD, 0x03}, {D, D, D, S, I, I, I, C},
         {0x41, 0x02}},
    };
    for (const Case &c : cases) {
        FrameRecogniser rec;
        EXPECT_EQ(feedAll(rec, c.wire), c.expected) << c.name;
        TeleRecord tele;
        unstuffInto(rec.raw(), rec.count(), tele);
        EXPECT_EQ(bodyOf(tele), c.body) << c.name;
        EXPECT_TRUE(rec.checksumGood()) << c.name;
        // After Complete the recogniser stays outside a frame until the next STX.
        EXPECT_FALSE(rec.inFrame()) << c.name;
    }
}

TEST(Frame, LengthLimit)
{
    // 1023 raw bytes: STX, 1020 data bytes 0x01, checksum 0x04, ETX.
    Bytes exact{0x02};
    // 1020 bytes of 0x01 sum to 0x3FC, so the checksum 0x04 brings the total to 0x400, which is 0
    // modulo 256.
    exact.insert(exact.end(), 1020, 0x01);
    exact.push_back(0x04);
    exact.push_back(0x03);
    ASSERT_EQ(exact.size(), 1023u);
    {
        FrameRecogniser rec;
        const auto results = feedAll(rec, exact);
        EXPECT_EQ(results.back(), Res::Complete);
        EXPECT_EQ(rec.count(), 1023);
        EXPECT_TRUE(rec.checksumGood());
    }
    // 1023 raw bytes without an ETX: the 1024th byte overflows.
    Bytes tooLong{0x02};
    // STX plus 1022 data bytes fills 1023 raw bytes without an ETX.
    tooLong.insert(tooLong.end(), 1022, 0x01);
    {
        FrameRecogniser rec;
        const auto results = feedAll(rec, tooLong, 5);
        EXPECT_EQ(results.back(), Res::Stored);
        // The 1024th byte overflows even though it is an ETX, and the recogniser leaves the frame.
        EXPECT_EQ(rec.feed(0x03, 9), Res::Overflow);
        EXPECT_FALSE(rec.inFrame());
        // The start time stays that of the STX fed at 5, not the overflowing byte's 9.
        EXPECT_EQ(rec.startTimeMs(), 5);
        // The rest of the frame is read as bytes outside a frame.
        EXPECT_EQ(rec.feed(0x01, 10), Res::Dropped);
    }
}

TEST(Frame, ResumeCollectsTheFollowingFrame)
{
    // A telegram and a status frame back to back: the second STX is data.
    const Bytes first{0x02, 0x41, 0x02, 0xBD, 0x03};
    const Bytes second{0x02, 0xF0, 0x73, 0x4B, 0x04, 0x03};
    FrameRecogniser rec;
    EXPECT_EQ(feedAll(rec, first).back(), Res::Complete);
    // resumeAfterEnd keeps the first frame's bytes and continues collecting, so the next STX is
    // Stored as data rather than Started.
    rec.resumeAfterEnd();
    const auto results = feedAll(rec, second);
    EXPECT_EQ(results.front(), Res::Stored);
    EXPECT_EQ(results.back(), Res::Complete);
    // firstFrameCount marks where the first frame's 5 raw bytes end, while count runs on across
    // both frames: 5 plus 6.
    EXPECT_EQ(rec.firstFrameCount(), 5);
    EXPECT_EQ(rec.count(), 11);
}

TEST(Frame, TargetOfBuiltFrame)
{
    const Bytes plain{0x02, 0xCF, 0x13, 0x11, 0x0D, 0x03};
    const Bytes stuffed{0x02, 0x10, 0x10, 0x20, 0x30, 0x90, 0x03};
    // frameTarget reads the first body byte after the STX and unstuffs a leading 10 10 to 0x10.
    EXPECT_EQ(frameTarget(plain.data(), plain.size()), std::optional<std::uint8_t>(0xCF));
    EXPECT_EQ(frameTarget(stuffed.data(), stuffed.size()), std::optional<std::uint8_t>(0x10));
    // With only the STX, or only the STX and the first DLE of a stuffed pair, no complete target
    // exists and the result is empty.
    EXPECT_EQ(frameTarget(plain.data(), 1), std::nullopt);
    EXPECT_EQ(frameTarget(stuffed.data(), 2), std::nullopt);
}
