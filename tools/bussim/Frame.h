// The simulator's view of frames, over the bus control's own codec.
#pragma once

#include "buscontrol/core/Frame.h"

#include <cstdint>
#include <vector>

namespace kape::bussim {

using Bytes = std::vector<std::uint8_t>;

using kebus::ACK;
using kebus::DLE;
using kebus::ETX;
using kebus::NAK;
using kebus::STX;

// The frame of a telegram body. With badChecksum the checksum byte is wrong
// (a disturbed telegram for the receiver to reject).
Bytes buildFrame(const Bytes &body, bool badChecksum = false);

// One received frame: its raw bytes (STX through ETX) and what they carry.
struct Frame {
    Bytes raw;
    Bytes body;        // unstuffed, without the checksum byte
    bool checksumOk = false;
};

// Byte-at-a-time frame reader. Bytes outside a frame come back as stray
// bytes (acknowledgements, noise).
class FrameReader {
public:
    struct Event {
        enum class Kind { None, Frame, Stray, Overlong } kind = Kind::None;
        Frame frame;           // Kind::Frame
        std::uint8_t byte = 0; // Kind::Stray
    };

    Event feed(std::uint8_t b);
    void reset() { recogniser_.reset(); }

private:
    kebus::FrameRecogniser recogniser_;
};

} // namespace kape::bussim
