/*
 * Answers the controller's telegrams: presence checks and 16-byte block reads, with per-address
 * faults for reads that go unanswered, come from another station first, or come back short.
 */
#include "tests/support/FakeController.h"

namespace kape::test {

std::optional<FakeController::Bytes> FakeController::reply(const Bytes &body)
{
    if (body.size() < 3 || body[0] != 0x40)
        return std::nullopt;
    const std::uint8_t asker = body[2];
    if (body[1] == 0x02)
        return Bytes{asker, 0x10, 0x40};
    if (body[1] == 0x03 && body.size() == 6 && body[3] == 0x01) {
        // HI 0x40 and LO 0x00 give address 16384, which is kBank, the start of the second bank.
        const int address = body[4] * 256 + body[5];
        // Counted before the fault checks, so unanswered reads count too.
        ++reads;
        if (unanswered.count(address))
            return std::nullopt;
        Bytes out{asker, 0x11, 0x40};
        // Only the first read of such a block comes from transmitter 0x41.
        if (foreignFirst.count(address) && !foreignDone.count(address)) {
            foreignDone.insert(address);
            out[2] = 0x41;
        }
        const auto cut = shortAnswers.find(address);
        const int given = cut == shortAnswers.end() ? 16 : cut->second;
        for (int i = 0; i < given; ++i) {
            const std::size_t a = std::size_t(address + i);
            out.push_back(a < memory.size() ? memory[a] : 0xFF);
        }
        return out;
    }
    return std::nullopt;
}

} // namespace kape::test
