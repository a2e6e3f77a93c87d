/*
 * Builds frames through kebus::buildFrame, optionally with a wrong checksum. It also turns the
 * PC's byte stream into events by feeding each byte to a kebus::FrameRecogniser and unstuffing
 * every complete frame into a body.
 */
#include "tools/bussim/Frame.h"

#include <memory>

namespace kape::bussim {

Bytes buildFrame(const Bytes &body, bool badChecksum)
{
    Bytes frame = kebus::buildFrame(body);
    if (!badChecksum || frame.size() < 3)
        return frame;
    // Cut the checksum (one byte, or DLE and byte) and the ETX; put a byte
    // that does not make the sum 0 and needs no stuffing.
    std::size_t bodyEnd = 1;
    for (std::uint8_t b : body)
        bodyEnd += (b == DLE || b == ETX) ? 2 : 1;
    unsigned sum = 0;
    for (std::size_t i = 1; i < bodyEnd; ++i)
        sum += frame[i];
    // good is the checksum byte that makes the sum 0 modulo 256; a sum of 0x37, for example, gives
    // 0xC9, so bad is 0xCA.
    const std::uint8_t good = std::uint8_t(0u - sum);
    std::uint8_t bad = std::uint8_t(good + 1);
    if (bad == DLE || bad == ETX)
        bad = std::uint8_t(good + 2);
    frame.resize(bodyEnd);
    frame.push_back(bad);
    frame.push_back(ETX);
    return frame;
}

FrameReader::Event FrameReader::feed(std::uint8_t b)
{
    Event ev;
    switch (recogniser_.feed(b, 0)) {
    // A byte outside any frame is reported as stray along with its value.
    case kebus::FrameRecogniser::Result::Dropped:
        ev.kind = Event::Kind::Stray;
        ev.byte = b;
        break;
    case kebus::FrameRecogniser::Result::Overflow:
        // An overlong frame resets the recogniser, so recognition starts over with the next byte.
        recogniser_.reset();
        ev.kind = Event::Kind::Overlong;
        break;
    case kebus::FrameRecogniser::Result::Complete: {
        ev.kind = Event::Kind::Frame;
        const int count = recogniser_.count();
        ev.frame.raw.assign(recogniser_.raw(), recogniser_.raw() + count);
        ev.frame.checksumOk = recogniser_.checksumGood();
        auto rec = std::make_unique<kebus::TeleRecord>();
        // The body holds the unstuffed content, while raw keeps the bytes as they arrived.
        const int len = kebus::unstuffInto(recogniser_.raw(), count, *rec);
        for (int i = 0; i < len; ++i)
            ev.frame.body.push_back(std::uint8_t(rec->Bytes[std::size_t(i)]));
        break;
    }
    case kebus::FrameRecogniser::Result::Started:
    case kebus::FrameRecogniser::Result::Stored:
        // Bytes that start or continue a frame give a None event.
        break;
    }
    return ev;
}

} // namespace kape::bussim
