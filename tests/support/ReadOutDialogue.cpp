/*
 * Runs one controller read-out through the control's synchronous calls: it sets up the port for
 * address 240, wakes the bus, checks that the controller at 0x40 answers, probes address 0 to pick
 * a bank, then reads 16-byte blocks into the image until an all-0xFF block or the bank's end. Each
 * request is tried up to three times. A request still unanswered ends the dialogue with the finish
 * telegrams, leaves ok false and keeps any image already read.
 */
#include "tests/support/ReadOutDialogue.h"

#include <QList>
#include <QVariant>

namespace kape::test {

namespace {
// Bytes per bank; bank 1 starts at address 16384.
constexpr int kBank = 16384;
}

ReadOutResult readOutDialogue(KeBus32 &vbu, qint16 port)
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
    // A telegram counts as answered only when its transmit status is 6 and a receive status of 6,
    // 21 or 61443 follows within two seconds.
    auto answered = [&] {
        if (vbu.TransmitTeleStatus() != 6)
            return false;
        vbu.WaitForReceive(2000);
        const quint16 s = vbu.ReceivedTeleStatus();
        return s == 6 || s == 21 || s == 61443;
    };
    // Byte 1 of a received telegram is its function; 0x11 marks a block-read answer, whose 16 data
    // bytes sit at indexes 3 to 18.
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
    // Sixteen 0xFF bytes at address 0 mean bank 0 is empty, so bank 1 is read instead.
    const int bank = allFF ? 1 : 0;

    // For bank 1 the addresses run 16384, 16400, ... up to 32752, which is at most 1024 blocks.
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
        // The image is indexed by address, so in bank 1 its first 16384 bytes stay zero.
        if (r.image.size() < address + 16)
            r.image.resize(address + 16, '\0');
        bool end = true;
        for (int i = 0; i < 16; ++i) {
            const qint16 v = vbu.ReceivedTeleBytes(qint16(3 + i));
            r.image[address + i] = char(v);
            end = end && v == 0xFF;
        }
        ++r.blocks;
        // The all-0xFF end block is stored and counted before the loop stops.
        if (end)
            break;
    }
    for (int i = 0; i < 3; ++i)
        send({0xFF, 0x08, 0xF0});
    // Only this path sets ok; every early return leaves it false.
    r.ok = vbu.ClosePort() == 0;
    return r;
}

} // namespace kape::test
