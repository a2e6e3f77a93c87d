/*
 * Implements the wire codec for telegram frames. buildFrame turns record slots into bytes for the
 * line, either unchanged or as a stuffed frame with a checksum. On receipt, FrameRecogniser
 * collects bytes one at a time into its buffer, keeping a running sum and the end of the first
 * frame. filterValues, unstuffInto and storeRaw then read that buffer, with raw[0] as the STX.
 * After resumeAfterEnd the buffer can hold a second frame behind the first, split at
 * firstFrameCount.
 */
#include "buscontrol/core/Frame.h"

#include <algorithm>

namespace kebus {

std::vector<std::uint8_t> buildFrame(const std::int16_t *slots, int len, bool raw)
{
    len = std::clamp(len, 0, kTeleSlots);
    std::vector<std::uint8_t> out;
    // Raw mode adds no STX, checksum or ETX.
    if (raw) {
        out.reserve(std::size_t(len));
        for (int i = 0; i < len; ++i)
            out.push_back(static_cast<std::uint8_t>(slots[i] & 0xFF));
        return out;
    }
    out.reserve(std::size_t(len) * 2 + 4);
    out.push_back(STX);
    // Only the sum modulo 256 matters, so the low 8 bits of each slot do.
    // A slot is stuffed by the byte that actually goes on the line.
    unsigned sum = 0;
    // Example: body 0x01 0x10 is sent as 0x01 DLE 0x10, and the sum becomes 0x01 + 0x10 + 0x10 =
    // 0x21.
    for (int i = 0; i < len; ++i) {
        const auto b = static_cast<std::uint8_t>(slots[i] & 0xFF);
        if (b == DLE || b == ETX) {
            out.push_back(DLE);
            sum += DLE;
        }
        out.push_back(b);
        sum += b;
    }
    // For a sum of 0x21, c = 0xDF, and 0x21 + 0xDF = 0x100.
    unsigned c = (256 - (sum & 0xFF)) & 0xFF;
    if (c == DLE || c == ETX) {
        out.push_back(DLE);
        // Example: a sum of 0xF0 gives c = 0x10, sent as DLE 0x00. c = 0x03 wraps to 0xF3 in the
        // low byte and is sent as DLE 0xF3, adding 0x103, which is 3 modulo 256.
        c -= 16;   // DLE + (c - 16) keeps the sum at 0 modulo 256
    }
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(ETX);
    return out;
}

std::vector<std::uint8_t> buildFrame(const TeleRecord &tele, bool raw)
{
    return buildFrame(tele.Bytes.data(), tele.Len, raw);
}

std::vector<std::uint8_t> buildFrame(const std::vector<std::uint8_t> &body)
{
    std::vector<std::int16_t> slots(body.begin(), body.end());
    return buildFrame(slots.data(), int(slots.size()), false);
}

std::optional<std::uint8_t> frameTarget(const std::uint8_t *frame, std::size_t len)
{
    if (len < 2)
        return std::nullopt;
    if (frame[1] != DLE)
        return frame[1];
    if (len < 3)
        return std::nullopt;
    return frame[2];
}

std::optional<FilterValues> filterValues(const std::uint8_t *raw, int count)
{
    // Unstuff until the first unescaped ETX; the body is what comes before
    // the checksum byte.
    std::uint8_t taken[4] = {};
    int nTaken = 0;   // taken bytes, checksum and closing ETX included
    bool closed = false;
    // Starts at 1 to skip the STX. A DLE makes the next byte literal, and a DLE as the last byte
    // ends the scan.
    for (int i = 1; i < count; ++i) {
        std::uint8_t b = raw[i];
        if (b == DLE) {
            if (i + 1 >= count)
                break;
            b = raw[++i];
        } else if (b == ETX) {
            closed = true;
            ++nTaken;
            break;
        }
        if (nTaken < 4)
            taken[nTaken] = b;
        ++nTaken;
        if (nTaken > 5)
            break;   // enough to know the body has at least three bytes
    }
    // Example: STX 01 02 03 FA ETX takes five bytes including the ETX, giving a body of 3, so the
    // values are 01, 02, 03. A two-byte body gives nTaken 4 and nothing; an unclosed frame with at
    // most five taken bytes also gives nothing.
    const bool bodyOfThree = nTaken > 5 || (closed && nTaken - 2 >= 3);
    if (!bodyOfThree)
        return std::nullopt;
    return FilterValues{taken[0], taken[1], taken[2]};
}

FrameRecogniser::Result FrameRecogniser::feed(std::uint8_t byte, std::int64_t nowMs)
{
    if (!m_inFrame) {
        if (byte != STX)
            return Result::Dropped;
        m_inFrame = true;
        m_escape = false;
        m_sum = 0;
        m_count = 0;
        m_firstEnd = 0;
        m_startMs = nowMs;
        m_raw[m_count++] = byte;
        return Result::Started;
    }
    // Checked before storing, so at most kMaxRawFrame bytes are kept and the frame is abandoned;
    // the next frame must start with an STX again.
    if (m_count >= kMaxRawFrame) {
        m_inFrame = false;
        return Result::Overflow;
    }
    m_raw[m_count++] = byte;
    // DLE DLE is one escaped DLE, because the second toggle clears the escape. Every byte except
    // STX and ETX enters the sum, inserted DLEs included.
    if (byte == DLE) {
        m_sum += byte;
        m_escape = !m_escape;
        return Result::Stored;
    }
    if (byte == ETX) {
        if (m_escape) {
            m_sum += byte;
            m_escape = false;
            return Result::Stored;
        }
        m_inFrame = false;
        // Only the first ETX sets m_firstEnd, so after resumeAfterEnd the status frame's ETX
        // leaves the split unchanged.
        if (m_firstEnd == 0)
            m_firstEnd = m_count;
        return Result::Complete;
    }
    m_sum += byte;
    m_escape = false;
    return Result::Stored;
}

void FrameRecogniser::reset()
{
    m_inFrame = false;
    m_escape = false;
    m_count = 0;
    m_firstEnd = 0;
    m_sum = 0;
}

void FrameRecogniser::resumeAfterEnd()
{
    // m_count, m_sum and m_firstEnd are kept, so new bytes are stored behind the first frame.
    m_inFrame = true;
    m_escape = false;
}

int unstuffInto(const std::uint8_t *raw, int count, TeleRecord &rec)
{
    int n = 0;
    // Stops at kTeleSlots slots; the closing ETX is copied like any other byte.
    for (int i = 1; i < count && n < kTeleSlots; ++i) {
        std::uint8_t b = raw[i];
        if (b == DLE) {
            if (i + 1 >= count)
                break;
            b = raw[++i];
        }
        rec.Bytes[std::size_t(n++)] = b;
    }
    // n taken bytes: body, checksum, closing ETX.
    const int len = std::max(0, n - 2);
    if (n < 2) {
        // For a frame with fewer than two taken bytes, the slots up to 1 are zeroed so they never
        // show bytes of an earlier telegram.
        for (int i = n; i < 2; ++i)
            rec.Bytes[std::size_t(i)] = 0;
    }
    rec.Len = static_cast<std::int16_t>(len);
    return len;
}

int storeRaw(const std::uint8_t *raw, int count, TeleRecord &rec)
{
    // Clamped to kTeleSlots - 1 so that the closing 0 at slot count always fits.
    count = std::clamp(count, 0, kTeleSlots - 1);
    for (int i = 0; i < count; ++i)
        rec.Bytes[std::size_t(i)] = raw[i];
    rec.Bytes[std::size_t(count)] = 0;
    rec.Len = static_cast<std::int16_t>(count);
    return count;
}

} // namespace kebus
