// The walk over the controller's memory image: record lengths, identifier
// texts equal to what the logging program logs, the end marker, images that
// end without one, and arbitrary bytes.
#include "Ausw/databasis/QXImage.h"
#include "logger/TelegramDecoder.h"
#include "shared/Assignments.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kape::ausw;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kEnd(16, 0xFF);

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Found {
    int identification;
    std::string text;
    std::size_t offset;
    bool operator==(const Found &) const = default;
};

std::vector<Found> found(const QXImageContent &c)
{
    std::vector<Found> out;
    for (const QXIdentifier &id : c.identifiers)
        out.push_back({id.identification, id.text.toStdString(), id.offset});
    return out;
}

void PrintTo(const Found &f, std::ostream *os)
{
    *os << "{" << f.identification << ", \"" << f.text << "\", " << f.offset << "}";
}

} // namespace

// A record of every type the parse passes over, followed by a code record:
// the code is found right behind it, so each type is passed by exactly its
// length. The filler bytes are code record types, so a length too short
// would find a code too early.
TEST(QXImage, SkippedRecordsArePassedByTheirLength)
{
    struct Case {
        std::uint8_t type;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {0x08, 7}, {0x88, 7}, {0x10, 2}, {0x90, 2}, {0x18, 3}, {0x98, 3}, {0x20, 8},
        {0x28, 9}, {0x29, 9}, {0x2A, 9}, {0x2B, 9}, {0x30, 4}, {0xB0, 4}, {0x38, 4},
        {0xB8, 4}, {0xC0, 8}, {0x00, 1}, {0x01, 1}, {0x7F, 1}, {0xA1, 1}, {0xFE, 1},
        {0xFF, 1},
    };
    const Bytes code{0xA0, 0x00, 0x00, 0x00, 0x12, 0x34, 0x5F, 0xFF};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(c.type));
        Bytes image{c.type};
        image.resize(c.length, 0xA0);
        image = cat({image, code, kEnd});
        const QXImageContent content = parseQXImage(image);
        EXPECT_TRUE(content.complete);
        EXPECT_EQ(content.stopOffset, c.length + 8);
        EXPECT_EQ(found(content), (std::vector<Found>{{IDENTIFICATION_CODE, "12345", c.length}}));
    }
}

// One identifier record each; its text, and the same bytes as the module's
// telegram through the logging program's decoder.
TEST(QXImage, IdentifierTextsEqualTheLoggedOnes)
{
    struct Case {
        const char *what;
        Bytes record;
        int identification;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"odd code", {0xA0, 0, 0, 0, 0x12, 0x34, 0x5F, 0xFF}, IDENTIFICATION_CODE, "12345"},
        {"even code", {0xA0, 0, 0, 0, 0x12, 0x34, 0xFF, 0xFF}, IDENTIFICATION_CODE, "1234"},
        {"leading zeros", {0xA0, 0, 0, 0, 0x00, 0x12, 0xFF, 0xFF}, IDENTIFICATION_CODE, "0012"},
        {"filler F", {0xA0, 0, 0, 0, 0x12, 0x3F, 0xFF, 0xFF}, IDENTIFICATION_CODE, "123"},
        {"eight digits", {0xA0, 0, 0, 0, 0x98, 0x76, 0x54, 0x32}, IDENTIFICATION_CODE, "98765432"},
        {"empty code", {0xA0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, IDENTIFICATION_CODE, ""},
        // The logged text decides: 0xFF and 0xFx give no digit, xF one.
        {"FF before digits", {0xA0, 0, 0, 0, 0xFF, 0x12, 0xFF, 0xFF}, IDENTIFICATION_CODE, "12"},
        {"F5 inside", {0xA0, 0, 0, 0, 0x12, 0xF5, 0x34, 0xFF}, IDENTIFICATION_CODE, "1234"},
        {"5F inside", {0xA0, 0, 0, 0, 0x12, 0x5F, 0x34, 0xFF}, IDENTIFICATION_CODE, "12534"},
        {"digits after FF", {0xA0, 0, 0, 0, 0x12, 0xFF, 0x34, 0x56}, IDENTIFICATION_CODE, "123456"},
        {"card 0x00", {0xA8, 0, 0, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}, IDENTIFICATION_CARD,
         "01020304050607080910"},
        {"card 0x40", {0xA9, 0, 0, 0x40, 0x12, 0x34, 0xAB, 0x00, 0xFF}, IDENTIFICATION_CARD,
         "01020304101100001515"},
        {"card 0x60", {0xAA, 0, 0, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00}, IDENTIFICATION_CARD,
         "00000000000000000000"},
        {"card 0x9F", {0xAB, 0, 0, 0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, IDENTIFICATION_CARD,
         "15151515151515151515"},
        {"fingerprint 0x20", {0xA8, 0, 0, 0x20, 0, 0, 0, 0x39, 0x30}, IDENTIFICATION_FINGER, "12345"},
        {"fingerprint 0x21", {0xA9, 0, 0, 0x21, 0, 0, 0, 0x01, 0x00}, IDENTIFICATION_FINGER, "1"},
        {"fingerprint 0xA0", {0xAA, 0, 0, 0xA0, 0, 0, 0, 0x00, 0x00}, IDENTIFICATION_FINGER, "0"},
        {"fingerprint 0x8000", {0xAB, 0, 0, 0x20, 0, 0, 0, 0x00, 0x80}, IDENTIFICATION_FINGER, "32768"},
        {"fingerprint 0xFFFF", {0xA8, 0, 0, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, IDENTIFICATION_FINGER,
         "65535"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QXImageContent content = parseQXImage(cat({c.record, kEnd}));
        ASSERT_TRUE(content.complete);
        ASSERT_EQ(found(content), (std::vector<Found>{{c.identification, c.text, 0}}));

        // The module's telegram carries the record's bytes 5 to 9 as its
        // data: code modules at 1, card modules at 17, fingerprint modules
        // at 193.
        const int module = c.identification == IDENTIFICATION_CODE ? 1
            : c.identification == IDENTIFICATION_CARD              ? 17
                                                                   : 193;
        ReceivedTelegram t;
        t.status = TELE_STATUS_ACK;
        t.bytes = {64, 36, std::uint8_t(module)};
        t.bytes.insert(t.bytes.end(), c.record.begin() + 4, c.record.end());
        const DecodedTelegram d = fDecodeTelegram(t);
        ASSERT_EQ(d.kind, DecodedTelegram::Kind::Identification);
        EXPECT_EQ(d.accessMode, c.identification);
        EXPECT_EQ(d.codeCardId.toStdString(), c.text);
    }
}

// Whole images: the end marker, a bank-1 image, images that end without a
// marker or inside a record.
TEST(QXImage, ImagesAndTheirEnd)
{
    const Bytes code{0xA0, 0x01, 0x02, 0x03, 0x12, 0x34, 0xFF, 0xFF};
    const Bytes card{0xA8, 0x01, 0x02, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
    const Bytes finger{0xAB, 0x01, 0x02, 0x21, 0x00, 0x00, 0x00, 0x39, 0x30};
    const Bytes skip{0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Found fCode{IDENTIFICATION_CODE, "1234", 0};
    const Bytes bank1Zeros(16384, 0x00);

    struct Case {
        const char *what;
        Bytes image;
        bool complete;
        std::size_t stopOffset;
        std::vector<Found> found;
    };
    const std::vector<Case> cases = {
        {"end marker first", kEnd, true, 0, {}},
        {"end marker and more", cat({kEnd, code, kEnd}), true, 0, {}},
        {"three kinds", cat({code, skip, card, finger, code, kEnd}), true, 42,
         {fCode,
          {IDENTIFICATION_CARD, "01020304050607080910", 16},
          {IDENTIFICATION_FINGER, "12345", 25},
          {IDENTIFICATION_CODE, "1234", 34}}},
        // Fifteen 0xFF after a skipped record: no marker, no record.
        {"fifteen 0xFF are no marker", cat({code, Bytes(15, 0xFF), Bytes{0x00}, kEnd}), true, 24, {fCode}},
        {"bank 1", cat({bank1Zeros, code, kEnd}), true, 16392, {{IDENTIFICATION_CODE, "1234", 16384}}},
        {"empty image", {}, false, 0, {}},
        {"records end with the image", cat({code, card}), false, 17,
         {fCode, {IDENTIFICATION_CARD, "01020304050607080910", 8}}},
        {"fifteen 0xFF at the end", cat({code, Bytes(15, 0xFF)}), false, 23, {fCode}},
        {"code cut short", cat({code, Bytes{0xA0, 0, 0, 0, 0x56, 0x78, 0xFF}}), false, 8, {fCode}},
        {"card cut short", cat({code, Bytes{0xA9, 0, 0, 0, 1, 2, 3, 4}}), false, 8, {fCode}},
        {"skipped record cut short", Bytes{0x08, 0, 0, 0, 0, 0}, false, 0, {}},
        {"full bank without marker", Bytes(16384, 0x00), false, 16384, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QXImageContent content = parseQXImage(c.image);
        EXPECT_EQ(content.complete, c.complete);
        EXPECT_EQ(content.stopOffset, c.stopOffset);
        EXPECT_EQ(found(content), c.found);
    }
}

// The walker step by step: an identifier belongs to the step that passed its
// record, and the end answers the same every time.
TEST(QXImage, WalkerSteps)
{
    const Bytes image = cat({Bytes{0x10, 0x00}, Bytes{0xA0, 0, 0, 0, 0x42, 0xFF, 0xFF, 0xFF}, Bytes{0x00}});
    QXImageWalker walker(image);
    EXPECT_EQ(walker.next(), QXWalkStep::Record);
    EXPECT_EQ(walker.identifier(), nullptr);
    EXPECT_EQ(walker.position(), 2u);
    EXPECT_EQ(walker.next(), QXWalkStep::Record);
    ASSERT_NE(walker.identifier(), nullptr);
    EXPECT_EQ(walker.identifier()->text, QStringLiteral("42"));
    EXPECT_EQ(walker.position(), 10u);
    EXPECT_EQ(walker.next(), QXWalkStep::Record);
    EXPECT_EQ(walker.position(), 11u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(walker.next(), QXWalkStep::PastEnd);
        EXPECT_EQ(walker.identifier(), nullptr);
        EXPECT_EQ(walker.position(), 11u);
    }
}

// Random images, built mostly of record types, 0xFF runs and cut-off
// records: the walk ends within one step per byte, stops inside the image,
// and every identifier's record lies wholly inside it.
TEST(QXImage, ArbitraryImagesNeverFail)
{
    std::mt19937 random(20240301);
    const Bytes types{0x08, 0x88, 0x10, 0x90, 0x18, 0x98, 0x20, 0x28, 0x2B, 0x30, 0xB0, 0x38,
                      0xB8, 0xA0, 0xA8, 0xA9, 0xAA, 0xAB, 0xC0, 0x00, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = random() % 400;
        Bytes image;
        image.reserve(size);
        while (image.size() < size) {
            switch (random() % 4) {
            case 0: image.push_back(types[random() % types.size()]); break;
            case 1: image.insert(image.end(), std::size_t(random() % 17), std::uint8_t(0xFF)); break;
            default: image.push_back(std::uint8_t(random())); break;
            }
        }
        image.resize(size);
        const std::vector<std::uint8_t> exact(image.begin(), image.end());

        QXImageWalker walker(exact);
        std::size_t steps = 0;
        QXWalkStep step;
        while ((step = walker.next()) == QXWalkStep::Record) {
            ASSERT_LE(++steps, size) << round;
            if (const QXIdentifier *id = walker.identifier()) {
                ASSERT_LE(id->offset + std::size_t(qxRecordLength(exact[id->offset])), size) << round;
                ASSERT_TRUE(exact[id->offset] == 0xA0 || (exact[id->offset] >= 0xA8 && exact[id->offset] <= 0xAB));
            }
        }
        ASSERT_LE(walker.position(), size) << round;
        if (step == QXWalkStep::End) {
            ASSERT_LE(walker.position() + 16, size) << round;
        }
        const QXImageContent content = parseQXImage(exact);
        EXPECT_EQ(content.complete, step == QXWalkStep::End) << round;
        EXPECT_EQ(content.stopOffset, walker.position()) << round;
    }
}
