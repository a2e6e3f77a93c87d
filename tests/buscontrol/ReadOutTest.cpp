// A controller read-out the way the evaluation program does it: wake-up,
// presence test, probe and bank choice, block reads of 16 bytes, finish -
// through the control's synchronous members alone, against a fake access
// controller on a passive bus and behind the active interface.
#include "tests/buscontrol/ControlRig.h"
#include "tests/support/FakeController.h"
#include "tests/support/ReadOutDialogue.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace kape::test;
using Bytes = std::vector<std::uint8_t>;

namespace {
constexpr int kBank = FakeController::kBank;
} // namespace

TEST(ReadOut, ReproducesTheControllerMemory)
{
    struct Case {
        const char *name;
        PeerProfile profile;
        int bank;
        int endBlock;        // address of the sixteen 0xFF bytes
        std::set<int> foreign;
    };
    const std::vector<Case> cases = {
        {"passive, bank 0", PeerProfile::PassiveConverter, 0, 0x2F0, {}},
        {"passive, bank 1", PeerProfile::PassiveConverter, 1, kBank + 0x1A0, {}},
        {"passive, busy bus", PeerProfile::PassiveConverter, 0, 0x200, {0x40, 0x110}},
        {"active, bank 0", PeerProfile::ActiveInterface, 0, 0x2F0, {}},
        {"active, bank 1", PeerProfile::ActiveInterface, 1, kBank + 0x1A0, {}},
        {"active, busy bus", PeerProfile::ActiveInterface, 0, 0x200, {0x40, 0x110}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeController controller;
        std::mt19937 random(42);
        for (int a = c.bank * kBank; a < c.endBlock; ++a)
            controller.memory[std::size_t(a)] = std::uint8_t(random() % 255);   // never a block of 0xFF
        controller.foreignFirst = c.foreign;

        ControlRig rig(c.profile);
        rig.line->addStation(0x40, StationReply::Ack, 2);
        rig.line->setResponder([&controller](const Bytes &body) { return controller.reply(body); });
        const ReadOutResult r = readOutDialogue(*rig.control, 3);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(rig.line->lastPath(), "/dev/fakeCOM3");

        // The image: bank 1 has 16384 zero bytes before its data; it ends with
        // the end block.
        ASSERT_EQ(r.image.size(), c.endBlock + 16);
        EXPECT_EQ(r.blocks, (c.endBlock - c.bank * kBank) / 16 + 1);
        for (int a = 0; a < c.bank * kBank; ++a)
            ASSERT_EQ(r.image[a], '\0') << a;
        for (int a = c.bank * kBank; a < c.endBlock + 16; ++a)
            ASSERT_EQ(std::uint8_t(r.image[a]), controller.memory[std::size_t(a)]) << a;
        EXPECT_EQ(controller.foreignDone, c.foreign);
        EXPECT_FALSE(rig.control->Connected());

        // Finish telegrams went out last (before the take-down frames of the
        // active interface).
        const auto frames = rig.line->framesWritten();
        const auto finish = std::count(frames.begin(), frames.end(), Bytes{0xFF, 0x08, 0xF0});
        EXPECT_EQ(finish, 3);
    }
}

TEST(ReadOut, SilentControllerEndsWithTheFinishTelegrams)
{
    for (const PeerProfile profile : {PeerProfile::PassiveConverter, PeerProfile::ActiveInterface}) {
        ControlRig rig(profile);
        const ReadOutResult r = readOutDialogue(*rig.control, 1);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(rig.control->Connected());
        const auto frames = rig.line->framesWritten();
        EXPECT_EQ(std::count(frames.begin(), frames.end(), Bytes{0x40, 0x02, 0xF0}), 3);
        EXPECT_EQ(std::count(frames.begin(), frames.end(), Bytes{0xFF, 0x08, 0xF0}), 3);
    }
}
