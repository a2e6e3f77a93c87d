// The telegram decoder and the table of waiting identifications.
#include "logger/TelegramDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixed wall-clock base for every case: telegram times are given, and written times are compared,
// as whole seconds after it.
const QDateTime kT0(QDate(2024, 3, 1), QTime(10, 0, 0));

// Builds a received telegram from its raw body bytes, its status word and an offset from kT0; the
// helpers below shape the body and then call this one.
ReceivedTelegram tele(std::vector<std::uint8_t> body, std::uint16_t status, int secondsAfterT0 = 0)
{
    ReceivedTelegram t;
    t.bytes = std::move(body);
    t.status = status;
    t.timeDate = kT0.addSecs(secondsAfterT0);
    return t;
}

// Body bytes: target, function, transmitter, data.
ReceivedTelegram code(int module, std::vector<std::uint8_t> digits, std::uint16_t status = TELE_STATUS_ACK, int s = 0)
{
    // The module goes in as the transmitter byte at index 2 and the identifier bytes follow from
    // index 3, so four code bytes give a seven-byte body.
    std::vector<std::uint8_t> b{64, 36, std::uint8_t(module)};
    b.insert(b.end(), digits.begin(), digits.end());
    return tele(b, status, s);
}
// Same layout as code(); the cases pass five data bytes, so a full card body is eight bytes long.
ReceivedTelegram card(int module, std::vector<std::uint8_t> data, std::uint16_t status = TELE_STATUS_ACK, int s = 0)
{
    std::vector<std::uint8_t> b{64, 36, std::uint8_t(module)};
    b.insert(b.end(), data.begin(), data.end());
    return tele(b, status, s);
}
// A fingerprint body has three zero data bytes and then the number's low and high byte at indices
// 6 and 7, eight bytes in all.
ReceivedTelegram finger(int module, std::uint8_t low, std::uint8_t high, std::uint16_t status = TELE_STATUS_ACK, int s = 0)
{
    return tele({64, 36, std::uint8_t(module), 0, 0, 0, low, high}, status, s);
}
// An answer runs the other way: the module is the first byte and 64 the third. The cases use the
// trailing bytes 1,0,30 to grant a code, 2,20,30 to grant a card or fingerprint, and 5,20,30 to
// refuse one; any other combination is expected to change nothing.
ReceivedTelegram answer(int module, std::uint8_t a3, std::uint8_t a4, std::uint8_t a5,
                        std::uint16_t status = TELE_STATUS_ACK)
{
    return tele({std::uint8_t(module), 38, 64, a3, a4, a5}, status);
}

// One event handed back for writing, cut down to comparable fields; its time becomes seconds after
// kT0 so each case can state it as a plain number.
struct Written {
    int mode;
    int status;
    std::string id;
    int transAdr;
    int secondsAfterT0;
    bool operator==(const Written &) const = default;
};

// Lets gtest print a Written readably when a vector comparison fails; argument-dependent lookup
// finds it because it shares Written's namespace.
void PrintTo(const Written &w, std::ostream *os)
{
    *os << "{mode " << w.mode << ", status " << w.status << ", \"" << w.id << "\", adr " << w.transAdr
        << ", +" << w.secondsAfterT0 << "s}";
}

// An identification expected to stay pending at one table position after all of a case's
// telegrams; its time is not compared.
struct Waiting {
    int position;
    int mode;
    std::string id;
    int transAdr;
};

struct Case {
    const char *name;
    std::vector<ReceivedTelegram> telegrams;
    std::vector<Written> written;
    std::vector<Waiting> waiting; // every other position is empty
};

// Turns the events returned by feed into Written values; secsTo gives a negative count for a time
// before kT0.
std::vector<Written> toWritten(const std::vector<tPendingEvent> &evs)
{
    std::vector<Written> out;
    for (const auto &e : evs)
        out.push_back({e.accessMode, e.iStatus, e.sCodeCardID.toStdString(), e.bytTransAdr,
                       int(kT0.secsTo(e.dtDateTime))});
    return out;
}

} // namespace

TEST(Decoder, HexBCDAndIdentifierTexts)
{
    struct H {
        int in;
        const char *out;
    };
    // HexBCD yields the two nibble characters of a byte. A high nibble of F gives an empty text
    // (0xF5, 0xFF), a low nibble of F keeps only the high digit (0x7F gives "7"), and a value
    // beyond one byte (0x1F5) gives nothing.
    for (const H &h : std::vector<H>{{0xF5, ""}, {0x7F, "7"}, {0x42, "42"}, {0xFF, ""}, {0x0A, "0A"},
                                     {0xAB, "AB"}, {0x00, "00"}, {0x1F5, ""}}) {
        EXPECT_EQ(HexBCD(h.in).toStdString(), h.out) << std::hex << h.in;
    }
    // Each of the four bytes contributes its HexBCD text: 0x5F adds "5" and 0xFF adds nothing, so
    // the result is "12345"; a leading 0xF1 adds nothing and "234567" follows.
    EXPECT_EQ(fCodeFromBytes(0x12, 0x34, 0x5F, 0xFF).toStdString(), "12345");
    EXPECT_EQ(fCodeFromBytes(0xAB, 0xCD, 0xEF, 0xFF).toStdString(), "ABCDE");
    EXPECT_EQ(fCodeFromBytes(0xF1, 0x23, 0x45, 0x67).toStdString(), "234567");
    // Every nibble is written as a two-digit decimal number: 0x12 gives "0102", 0xAB "1011", 0x00
    // "0000" and 0xFF "1515". Five bytes therefore always give twenty characters.
    EXPECT_EQ(fCardBytesToString(0x12, 0x34, 0xAB, 0x00, 0xFF).toStdString(), "01020304101100001515");
    EXPECT_EQ(fCardBytesToString(0, 0, 0, 0, 0).toStdString(), "00000000000000000000");

    struct F {
        std::uint8_t low, high;
        unsigned number;
        const char *text;
    };
    // The number is low + 256 × high, read as unsigned: 0x30 × 256 + 0x39 = 12345, and a set top
    // bit (0x8000) gives 32768, not a negative value.
    for (const F &f : std::vector<F>{{0x00, 0x00, 0, "0"},
                                     {0x39, 0x30, 12345, "12345"},
                                     {0xFF, 0x7F, 32767, "32767"},
                                     {0x00, 0x80, 32768, "32768"},
                                     {0x05, 0x80, 32773, "32773"},
                                     {0xFF, 0xFF, 65535, "65535"}}) {
        EXPECT_EQ(fFingerprintNumber(f.low, f.high), f.number);
        EXPECT_EQ(fFingerprintText(f.low, f.high).toStdString(), f.text);
    }
}

TEST(Decoder, ModulesAndPositions)
{
    struct M {
        int adr, mode, pos;
    };
    // Addresses 1–8 give mode 1 at positions 1–8, 17–24 give mode 2 and 193–200 give mode 4, both
    // at positions 9–16; all others give mode 0 and position 0. A card at 21 and a fingerprint at
    // 197 thus share position 13, which the sequence cases rely on.
    for (const M &m : std::vector<M>{{0, 0, 0}, {1, 1, 1}, {8, 1, 8}, {9, 0, 0}, {16, 0, 0}, {17, 2, 9},
                                     {24, 2, 16}, {25, 0, 0}, {64, 0, 0}, {192, 0, 0}, {193, 4, 9},
                                     {197, 4, 13}, {200, 4, 16}, {201, 0, 0}, {255, 0, 0}}) {
        const ModuleInfo info = fModuleOf(m.adr);
        EXPECT_EQ(info.accessMode, m.mode) << m.adr;
        EXPECT_EQ(info.position, m.pos) << m.adr;
    }
}

TEST(Decoder, Sequences)
{
    // card1 decodes to card1Id by the nibble rule above; card2 differs only in its last nibble.
    const std::vector<std::uint8_t> card1{0x12, 0x34, 0xAB, 0x00, 0xFF};
    const std::vector<std::uint8_t> card2{0x00, 0x00, 0x00, 0x00, 0x01};
    const std::string card1Id = "01020304101100001515";
    const std::string card2Id = "00000000000000000001";

    // Each case is written as {name, telegrams, written, waiting}, and a written entry as {mode,
    // status, id, transmitter, seconds}. In the expectations, mode 1 is a code, 2 a card and 4 a
    // fingerprint. A superseded code is written with status 2, a superseded card or fingerprint
    // with 8, and an unacknowledged code at once with 4. A card at 20 waits at position 12, one at
    // 17 at position 9.
    const std::vector<Case> cases{
        {"acknowledged code waits", {code(3, {0x12, 0x34, 0x5F, 0xFF})}, {}, {{3, 1, "12345", 3}}},
        {"code granted by the controller",
         {code(3, {0x12, 0x34, 0x5F, 0xFF}), answer(3, 1, 0, 30)},
         {{1, 1, "12345", 3, 0}},
         {}},
        {"code not acknowledged (timeout) is written at once",
         {code(3, {0x12, 0x34, 0x5F, 0xFF}, TELE_STATUS_TIMEOUT)},
         {{1, 4, "12345", 3, 0}},
         {}},
        {"code refused by NAK", {code(5, {0x99, 0xFF, 0xFF, 0xFF}, TELE_STATUS_NAK)}, {{1, 4, "99", 5, 0}}, {}},
        {"code disturbed", {code(8, {0x11, 0x11, 0x11, 0x11}, TELE_STATUS_DISTURBED)}, {{1, 4, "11111111", 8, 0}}, {}},
        {"unacknowledged code supersedes a waiting one",
         {code(2, {0x11, 0xFF, 0xFF, 0xFF}), code(2, {0x22, 0xFF, 0xFF, 0xFF}, TELE_STATUS_TIMEOUT, 1)},
         {{1, 2, "11", 2, 0}, {1, 4, "22", 2, 1}},
         {}},
        {"code superseded by a newer code",
         {code(1, {0x11, 0xFF, 0xFF, 0xFF}), code(1, {0x22, 0xFF, 0xFF, 0xFF}, TELE_STATUS_ACK, 2)},
         {{1, 2, "11", 1, 0}},
         {{1, 1, "22", 1}}},
        {"two cards at module 20",
         {card(20, card1), card(20, card2, TELE_STATUS_ACK, 4)},
         {{2, 8, card1Id, 20, 0}},
         {{12, 2, card2Id, 20}}},
        {"fingerprint supersedes a card of the same door: the card keeps mode 2",
         {card(21, card1), finger(197, 0x39, 0x30, TELE_STATUS_ACK, 1)},
         {{2, 8, card1Id, 21, 0}},
         {{13, 4, "12345", 197}}},
        {"card supersedes a fingerprint: the fingerprint keeps mode 4",
         {finger(197, 0x39, 0x30), card(21, card1, TELE_STATUS_ACK, 1)},
         {{4, 8, "12345", 197, 0}},
         {{13, 2, card1Id, 21}}},
        {"card refused", {card(17, card1), answer(17, 5, 20, 30)}, {{2, 2, card1Id, 17, 0}}, {}},
        {"card granted", {card(24, card1), answer(24, 2, 20, 30)}, {{2, 1, card1Id, 24, 0}}, {}},
        {"fingerprint granted", {finger(200, 0x01, 0x00), answer(200, 2, 20, 30)}, {{4, 1, "1", 200, 0}}, {}},
        {"fingerprint refused", {finger(193, 0x00, 0x80), answer(193, 5, 20, 30)}, {{4, 2, "32768", 193, 0}}, {}},
        {"answer to the fingerprint module closes a waiting card with the card's mode",
         {card(21, card1), answer(197, 2, 20, 30)},
         {{2, 1, card1Id, 21, 0}},
         {}},
        {"answer not acknowledged changes nothing",
         {card(17, card1), answer(17, 5, 20, 30, TELE_STATUS_TIMEOUT)},
         {},
         {{9, 2, card1Id, 17}}},
        {"answer with other bytes changes nothing",
         {card(17, card1), answer(17, 5, 20, 31), answer(17, 1, 0, 30), code(4, {0x12, 0xFF, 0xFF, 0xFF}),
          answer(4, 2, 20, 30), answer(4, 1, 0, 29)},
         {},
         {{4, 1, "12", 4}, {9, 2, card1Id, 17}}},
        {"answer to an empty position or an unknown module", {answer(3, 1, 0, 30), answer(100, 1, 0, 30)}, {}, {}},
        {"transmitter 100 changes nothing",
         {code(3, {0x12, 0xFF, 0xFF, 0xFF}), tele({64, 36, 100, 1, 2, 3, 4, 5}, TELE_STATUS_ACK)},
         {},
         {{3, 1, "12", 3}}},
        {"bad checksum: the identification is filed all the same",
         {code(3, {0x12, 0xFF, 0xFF, 0xFF}, 0xFF06), card(17, card1, 0xFF00), finger(197, 1, 0, 0xFF15)},
         {},
         {{3, 1, "12", 3}, {9, 2, card1Id, 17}, {13, 4, "1", 197}}},
        {"bad checksum: the identification supersedes the waiting one",
         {card(18, card1), card(18, card2, 0xFF06, 1), code(6, {0x11, 0xFF, 0xFF, 0xFF}),
          code(6, {0x22, 0xFF, 0xFF, 0xFF}, 0xFF00, 2)},
         {{2, 8, card1Id, 18, 0}, {1, 2, "11", 6, 0}},
         {{6, 1, "22", 6}, {10, 2, card2Id, 18}}},
        {"card A waits, card B with a bad checksum, the grant: A no answer, B granted",
         {card(18, card1), card(18, card2, 0xFF06, 1), answer(18, 2, 20, 30)},
         {{2, 8, card1Id, 18, 0}, {2, 1, card2Id, 18, 1}},
         {}},
        {"bad checksum: never an answer",
         {code(3, {0x12, 0xFF, 0xFF, 0xFF}), answer(3, 1, 0, 30, 0xFF06), card(17, card1), answer(17, 2, 20, 30, 0xFF00)},
         {},
         {{3, 1, "12", 3}, {9, 2, card1Id, 17}}},
        {"telegrams one byte short of their identifier are rejected",
         {code(3, {0x12, 0x34, 0x56}), card(17, {1, 2, 3, 4}), tele({64, 36, 197, 0, 0, 0, 1}, TELE_STATUS_ACK),
          tele({64, 36}, TELE_STATUS_ACK), tele({}, TELE_STATUS_ACK)},
         {},
         {}},
        {"an answer one byte short is rejected",
         {card(17, card1), tele({17, 38, 64, 5, 20}, TELE_STATUS_ACK)},
         {},
         {{9, 2, card1Id, 17}}},
        {"a short telegram does not disturb a waiting identification",
         {card(18, card1), card(18, {1, 2, 3, 4})},
         {},
         {{10, 2, card1Id, 18}}},
    };

    // Every case starts from a fresh table and feeds all telegrams at monotonic time 0, so no
    // timeout can interfere; written gathers what all the feed calls returned.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PendingTable table;
        std::vector<Written> written;
        for (const auto &t : c.telegrams) {
            const auto evs = toWritten(table.feed(t, 0));
            written.insert(written.end(), evs.begin(), evs.end());
        }
        EXPECT_EQ(written, c.written);
        // Index 0 stays unused so positions 1..PENDING_POSITIONS index the vector directly; any
        // position not listed as waiting must be free.
        std::vector<bool> expectWaiting(PENDING_POSITIONS + 1, false);
        for (const Waiting &w : c.waiting) {
            expectWaiting[std::size_t(w.position)] = true;
            const tPendingEvent &p = table.at(w.position);
            EXPECT_TRUE(p.bPending) << "position " << w.position;
            EXPECT_EQ(p.accessMode, w.mode) << "position " << w.position;
            EXPECT_EQ(p.sCodeCardID.toStdString(), w.id) << "position " << w.position;
            EXPECT_EQ(p.bytTransAdr, w.transAdr) << "position " << w.position;
            // A waiting entry keeps status 0 until it is written.
            EXPECT_EQ(p.iStatus, 0);
        }
        for (int p = 1; p <= PENDING_POSITIONS; ++p)
            if (!expectWaiting[std::size_t(p)])
                EXPECT_FALSE(table.at(p).bPending) << "position " << p;
    }
}

TEST(Decoder, ReasonsOfIgnoredTelegrams)
{
    using R = DecodedTelegram::Reason;
    struct C {
        ReceivedTelegram t;
        R reason;
    };
    // Every one of these telegrams decodes as Ignored. An answer whose status is not an
    // acknowledgement gives AnswerNotAcked, while one with unknown bytes or sent to a non-module
    // address (64) gives AnswerUnknown. A body short of its identifier gives TooShort, and
    // transmitter 100 gives OtherTransmitter.
    const std::vector<C> cases{
        {answer(3, 1, 0, 30, 0xFF06), R::ChecksumBad},
        {answer(17, 2, 20, 30, 0xFF00), R::ChecksumBad},
        {code(3, {0x12, 0xFF, 0xFF}), R::TooShort},
        {card(17, {1, 2, 3, 4}), R::TooShort},
        {tele({64, 36, 197, 0, 0, 0, 1}, TELE_STATUS_ACK), R::TooShort},
        {answer(3, 1, 0, 30, TELE_STATUS_NOACK), R::AnswerNotAcked},
        {answer(3, 1, 0, 31), R::AnswerUnknown},
        {answer(64, 1, 0, 30), R::AnswerUnknown},
        {tele({64, 36, 100, 1, 2, 3, 4, 5}, TELE_STATUS_ACK), R::OtherTransmitter},
    };
    for (const C &c : cases) {
        const DecodedTelegram d = fDecodeTelegram(c.t);
        EXPECT_EQ(d.kind, DecodedTelegram::Kind::Ignored);
        EXPECT_EQ(d.reason, c.reason);
    }
}

TEST(Decoder, FromAccessorsStopsAtTheBody)
{
    // The control's slot Len is the checksum; controlSlots past it read -1.
    const std::vector<int> controlSlots{17, 38, 64, 5, 20, 30, 0x5A};
    // Stands in for the control's slot accessor: -1 outside the slots.
    auto byteAt = [&](int n) { return n >= 0 && n < int(controlSlots.size()) ? controlSlots[std::size_t(n)] : -1; };
    // A length of 6 copies slots 0–5 and leaves out the checksum in slot 6. The status arrives as
    // an int, and -4093 is kept as its 16-bit pattern 0xF003 (-4093 + 65536).
    const ReceivedTelegram t = ReceivedTelegram::fromAccessors(6, byteAt, -4093 /* 0xF003 */, kT0);
    EXPECT_EQ(t.bytes, (std::vector<std::uint8_t>{17, 38, 64, 5, 20, 30}));
    EXPECT_EQ(t.status, 0xF003);
    // byte() gives -1 for any index outside the body, on either side.
    EXPECT_EQ(t.byte(6), -1);
    EXPECT_EQ(t.byte(-1), -1);
    // Asked for 9 bytes while the accessor returns -1 from slot 7 onward, the copy stops there, so
    // the body holds 7 bytes including the checksum slot.
    const ReceivedTelegram cut = ReceivedTelegram::fromAccessors(9, byteAt, 6, kT0);
    EXPECT_EQ(cut.length(), 7);
}

TEST(Decoder, CodesTimeOutOnTheMonotonicClock)
{
    PendingTable table;
    // The telegram's wall-clock time lies an hour ahead (the clock was set
    // back since): the timeout still follows the monotonic clock.
    ReceivedTelegram c = code(2, {0x47, 0x11, 0xFF, 0xFF});
    c.timeDate = kT0.addSecs(3600);
    // All three identifications are filed at monotonic time 100000 ms: the code at position 2, the
    // card (17) at 9 and the fingerprint (194) at 10.
    table.feed(c, 100000);
    table.feed(card(17, {1, 2, 3, 4, 5}), 100000);
    table.feed(finger(194, 1, 0), 100000);

    struct Tick {
        std::int64_t now;
        std::size_t written;
    };
    // Only the waiting code times out, the first time 3000 ms have passed (102999 is still too
    // early), and it is handed back once only. The card and fingerprint never time out, even at
    // 10000000.
    for (const Tick &t : std::vector<Tick>{{101000, 0}, {102000, 0}, {102999, 0}, {103000, 1}, {104000, 0},
                                           {10000000, 0}}) {
        const auto evs = table.takeTimedOut(t.now);
        ASSERT_EQ(evs.size(), t.written) << t.now;
        if (!evs.empty()) {
            EXPECT_EQ(evs[0].iStatus, EVENTSTATUS_DENIED);
            EXPECT_EQ(evs[0].accessMode, ACCESSMODE_CODE);
            EXPECT_EQ(evs[0].sCodeCardID.toStdString(), "4711");
            EXPECT_EQ(evs[0].dtDateTime, kT0.addSecs(3600)); // the stored time is the wall clock's
        }
    }
    EXPECT_FALSE(table.at(2).bPending);
    EXPECT_TRUE(table.at(9).bPending);
    EXPECT_TRUE(table.at(10).bPending);

    // At stop every waiting identification is written with status 8 and its own mode.
    const auto closed = table.closeAll();
    // The card at position 9 is expected before the fingerprint at position 10.
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].accessMode, ACCESSMODE_CARD);
    EXPECT_EQ(closed[1].accessMode, ACCESSMODE_FINGER);
    for (const auto &e : closed)
        EXPECT_EQ(e.iStatus, EVENTSTATUS_NO_ANSWER);
    // After closeAll nothing is left waiting.
    EXPECT_EQ(table.waitingCount(), 0);
}
