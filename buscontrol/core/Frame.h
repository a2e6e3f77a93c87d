// Telegram frames of the Kavel bus: building, recognising and unstuffing.
//
// Frame on the wire: STX, body with DLE stuffing, checksum (stuffed when it is
// 0x10 or 0x03), ETX. The sum of every byte after the STX up to and including
// the checksum byte, inserted DLEs counted, is 0 modulo 256.
//
// No Qt here: the codec is shared by the passive and the active engine and by
// the test doubles' users.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kebus {

// Control bytes.
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;

// Telegram statuses, shared by the received and the transmit record.
// Unsigned 16-bit throughout; a container that wants the signed form casts.
inline constexpr std::uint16_t TELE_STATUS_NOACK = 0;
inline constexpr std::uint16_t TELE_STATUS_ACK = 6;
inline constexpr std::uint16_t TELE_STATUS_NAK = 21;
inline constexpr std::uint16_t TELE_STATUS_CHECKSUM = 0xFF00;
inline constexpr std::uint16_t TELE_STATUS_NOTHING = 0xF001;
inline constexpr std::uint16_t TELE_STATUS_DISTURBED = 0xF002;
inline constexpr std::uint16_t TELE_STATUS_TIMEOUT = 0xF003;
inline constexpr std::uint16_t TELE_STATUS_OVERFLOW = 0xF004;

// Limits.
inline constexpr int kMaxRawFrame = 1023;   // raw bytes of a received frame, STX..ETX
inline constexpr int kTeleSlots = 1024;     // slots of a telegram record
inline constexpr int kMaxTxFrame = 2052;    // largest frame built from 1024 body slots

// One telegram with its outcome.
struct TeleRecord {
    // Body bytes (raw bytes in raw mode), one per 16-bit slot.
    std::array<std::int16_t, kTeleSlots> Bytes{};
    // Body length; raw byte count in raw mode; -1 after OpenPort until the
    // first receipt.
    std::int16_t Len = 0;
    std::uint16_t Status = 0;
    // Low 32 bits of the millisecond clock at the event.
    std::uint32_t TimerTicks = 0;
    // Automation date: days since 30 December 1899, local time.
    double TimeDate = 0.0;
};

// Frame from the first `len` slots of `slots`. Framed mode stuffs and adds the
// checksum; raw mode (TeleAllBytes) writes the low 8 bits of the slots as they
// are. `len` is clamped to 0..kTeleSlots.
std::vector<std::uint8_t> buildFrame(const std::int16_t *slots, int len, bool raw);
std::vector<std::uint8_t> buildFrame(const TeleRecord &tele, bool raw);
// Convenience for plain byte bodies (framed mode).
std::vector<std::uint8_t> buildFrame(const std::vector<std::uint8_t> &body);

// The target byte of a built frame: the byte after STX, or the one after
// that when the first is a DLE. Nothing when the frame is too short.
std::optional<std::uint8_t> frameTarget(const std::uint8_t *frame, std::size_t len);

// Target, Function and Transmitter of a received frame, used by the filters.
struct FilterValues {
    std::uint8_t Target = 0;
    std::uint8_t Function = 0;
    std::uint8_t Transmitter = 0;
};

// Filter values of the raw frame raw[0..count) (raw[0] is STX, the frame ends
// at its first unescaped ETX). Nothing when the body holds fewer than three
// bytes: such a frame carries no addresses and is dropped as filtered.
std::optional<FilterValues> filterValues(const std::uint8_t *raw, int count);

// Byte-at-a-time frame recogniser with the 1023-byte limit.
class FrameRecogniser {
public:
    enum class Result {
        Dropped,    // a byte other than STX outside a frame
        Started,    // STX: a frame has begun
        Stored,     // a byte inside a frame
        Overflow,   // a 1024th raw byte: the frame is over-long (byte not stored)
        Complete,   // the closing ETX: the frame has ended
    };

    // Feed one byte; nowMs is the time noted for an STX.
    Result feed(std::uint8_t byte, std::int64_t nowMs);

    // Forget everything (not in a frame).
    void reset();
    // Go on collecting into the same buffer after a completed frame, up to
    // the next unescaped ETX (the active interface's status frame, whose
    // STX then counts as an ordinary byte).
    void resumeAfterEnd();

    bool inFrame() const { return m_inFrame; }
    std::int64_t startTimeMs() const { return m_startMs; }
    const std::uint8_t *raw() const { return m_raw.data(); }
    int count() const { return m_count; }
    // Raw count of the first completed frame (STX..its ETX).
    int firstFrameCount() const { return m_firstEnd; }
    // Checksum verdict of the frame that completed last.
    bool checksumGood() const { return (m_sum & 0xFF) == 0; }

private:
    std::array<std::uint8_t, kMaxRawFrame + 1> m_raw{};
    int m_count = 0;
    int m_firstEnd = 0;
    unsigned m_sum = 0;
    bool m_inFrame = false;
    bool m_escape = false;
    std::int64_t m_startMs = 0;
};

// Unstuff raw[1..count) into rec: body at 0..Len-1, the checksum byte at Len,
// 0x03 at Len+1. Sets Len and returns it. Leaves Status and times alone.
int unstuffInto(const std::uint8_t *raw, int count, TeleRecord &rec);
// Store raw[0..count) as it stands (raw mode): bytes at 0..count-1, 0 at
// count, Len = count.
int storeRaw(const std::uint8_t *raw, int count, TeleRecord &rec);

} // namespace kebus
