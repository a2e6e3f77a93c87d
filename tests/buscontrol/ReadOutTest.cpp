// A controller read-out the way the evaluation program does it: wake-up,
// presence test, probe and bank choice, block reads of 16 bytes, finish -
// through the control's synchronous members alone, against a fake access
// controller on a passive bus and behind the active interface.
#include "tests/buscontrol/ControlRig.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace kape::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kBank = 16384;

// The access controller at 0x40: answers the presence telegram (function
// 0x02) with function 0x10 and a block read (0x03, 0x01, HI, LO) with
// function 0x11 and the 16 bytes at that address.
struct FakeController {
    Bytes memory = Bytes(2 * kBank, 0xFF);
    // Block addresses whose first read is answered by another station
    // (transmitter 0x41), which the read-out's filters drop.
    std::set<int> foreignFirst;
    std::set<int> foreignDone;
    int reads = 0;

    std::optional<Bytes> reply(const Bytes &body)
    {
        if (body.size() < 3 || body[0] != 0x40)
            return std::nullopt;
        if (body[1] == 0x02)
            return Bytes{0xF0, 0x10, 0x40};
        if (body[1] == 0x03 && body.size() == 6 && body[3] == 0x01) {
            const int address = body[4] * 256 + body[5];
            ++reads;
            Bytes out{0xF0, 0x11, 0x40};
            if (foreignFirst.count(address) && !foreignDone.count(address)) {
                foreignDone.insert(address);
                out[2] = 0x41;
            }
            for (int i = 0; i < 16; ++i)
                out.push_back(memory[std::size_t(address + i)]);
            return out;
        }
        return std::nullopt;
    }
};

struct ReadOutResult {
    bool ok = false;
    QByteArray image;
    int blocks = 0;
};

// The bus dialogue of the read-out.
ReadOutResult readOut(KeBus32 &vbu, qint16 port)
{
    ReadOutResult r;
    vbu.setCommPort(port);
    vbu.setPCAnswerMode(true);
    vbu.setPCAdr(240);
    vbu.setReadyForReceive(true);
    vbu.ChangeFilters(6, 0);
    vbu.setShowTargets(240, true);
    vbu.setShowTransmitters(64, true);
    vbu.setShowFunctions(16, true);
    vbu.setShowFunctions(17, true);
    vbu.setUseEventNotification(false);
    vbu.setTeleAllBytes(false);
    if (vbu.OpenPort() != 0)
        return r;

    auto send = [&](const QList<qint16> &bytes) {
        vbu.setTransmitTeleArray(QVariant::fromValue(bytes));
        vbu.setTransmitTeleLen(qint16(bytes.size()));
        vbu.TransmitTele();
    };
    auto answered = [&] {
        if (vbu.TransmitTeleStatus() != 6)
            return false;
        vbu.WaitForReceive(2000);
        const quint16 s = vbu.ReceivedTeleStatus();
        return s == 6 || s == 21 || s == 61443;
    };
    auto readAnswer = [&] { return answered() && vbu.ReceivedTeleBytes(1) == 0x11; };
    auto finish = [&] {
        for (int i = 0; i < 3; ++i)
            send({0xFF, 0x08, 0xF0});
        vbu.ClosePort();
    };

    for (int i = 0; i < 3; ++i) {
        send({0xFF, 0x07, 0xF0});
        vbu.WaitForReceive(100);
    }
    bool present = false;
    for (int i = 0; i < 3 && !present; ++i) {
        send({0x40, 0x02, 0xF0});
        present = answered();
        if (!present && vbu.TransmitTeleStatus() == 21)
            vbu.WaitForReceive(100);
    }
    if (!present) {
        finish();
        return r;
    }
    bool probed = false;
    for (int i = 0; i < 3 && !probed; ++i) {
        send({0x40, 0x03, 0xF0, 0x01, 0x00, 0x00});
        probed = readAnswer();
    }
    if (!probed) {
        finish();
        return r;
    }
    bool allFF = true;
    for (qint16 p = 3; p <= 18; ++p)
        allFF = allFF && vbu.ReceivedTeleBytes(p) == 0xFF;
    const int bank = allFF ? 1 : 0;

    for (int address = bank * kBank; address <= bank * kBank + kBank - 16; address += 16) {
        bool got = false;
        for (int i = 0; i < 3 && !got; ++i) {
            send({0x40, 0x03, 0xF0, 0x01, qint16(address / 256), qint16(address % 256)});
            got = readAnswer();
        }
        if (!got) {
            finish();
            return r;
        }
        if (r.image.size() < address + 16)
            r.image.resize(address + 16, '\0');
        bool end = true;
        for (int i = 0; i < 16; ++i) {
            const qint16 v = vbu.ReceivedTeleBytes(qint16(3 + i));
            r.image[address + i] = char(v);
            end = end && v == 0xFF;
        }
        ++r.blocks;
        if (end)
            break;
    }
    for (int i = 0; i < 3; ++i)
        send({0xFF, 0x08, 0xF0});
    r.ok = vbu.ClosePort() == 0;
    return r;
}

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
        const ReadOutResult r = readOut(*rig.control, 3);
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
        const ReadOutResult r = readOut(*rig.control, 1);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(rig.control->Connected());
        const auto frames = rig.line->framesWritten();
        EXPECT_EQ(std::count(frames.begin(), frames.end(), Bytes{0x40, 0x02, 0xF0}), 3);
        EXPECT_EQ(std::count(frames.begin(), frames.end(), Bytes{0xFF, 0x08, 0xF0}), 3);
    }
}
