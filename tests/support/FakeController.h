// The access controller at bus address 0x40 as the controller read-out meets
// it, for FakeSerialLine::setResponder: it answers the presence telegram
// (function 0x02) with function 0x10 and a block read (function 0x03, data
// 0x01, HI, LO) with function 0x11 and the 16 bytes of its memory at address
// HI * 256 + LO (0xFF past the memory's end). Answers go to the asking
// transmitter.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kape::test {

struct FakeController {
    using Bytes = std::vector<std::uint8_t>;

    static constexpr int kBank = 16384;

    // Two banks, all 0xFF: a memory without data reads as bank 1's end block.
    Bytes memory = Bytes(2 * kBank, 0xFF);
    // Block addresses whose first read is answered by another station
    // (transmitter 0x41), which the read-out's filters drop.
    std::set<int> foreignFirst;
    std::set<int> foreignDone;
    // Faults: block addresses whose reads get no answer at all, and block
    // addresses answered with fewer data bytes (address -> bytes given).
    std::set<int> unanswered;
    std::map<int, int> shortAnswers;
    // Block reads answered so far.
    int reads = 0;

    std::optional<Bytes> reply(const Bytes &body);
};

} // namespace kape::test
