// The telegram decoder of the logging program, free of any UI: it recognises
// identifications of code, card and fingerprint modules and the central access
// controller's answers, keeps the identifications that wait for an answer per
// module position, and says which access events are complete.
#pragma once

#include "shared/Assignments.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// Bus addresses.
inline constexpr int BUSADR_CONTROLLER = 64;
inline constexpr int BUSADR_ALL = 255;

// Event statuses of `StdEval.Status`.
inline constexpr int EVENTSTATUS_GRANTED = 1;
inline constexpr int EVENTSTATUS_DENIED = 2;    // refused, no answer in time, code superseded
inline constexpr int EVENTSTATUS_NOT_ACKED = 4; // the module's telegram was not acknowledged
inline constexpr int EVENTSTATUS_NO_ANSWER = 8; // card/fingerprint superseded, or open at stop

// Telegram statuses as the bus control reports them.
inline constexpr std::uint16_t TELE_STATUS_NOACK = 0;
inline constexpr std::uint16_t TELE_STATUS_ACK = 6;
inline constexpr std::uint16_t TELE_STATUS_NAK = 21;
inline constexpr std::uint16_t TELE_STATUS_CHECKSUM = 0xFF00; // high byte: checksum wrong
inline constexpr std::uint16_t TELE_STATUS_NOTHING = 0xF001;
inline constexpr std::uint16_t TELE_STATUS_DISTURBED = 0xF002;
inline constexpr std::uint16_t TELE_STATUS_TIMEOUT = 0xF003;
inline constexpr std::uint16_t TELE_STATUS_OVERFLOW = 0xF004;

// Number of module positions per interface: 1-8 code modules, 9-16 the card
// and fingerprint modules of doors 1-8 (both kinds of a door share one).
inline constexpr int PENDING_POSITIONS = 16;

// One received telegram as the bus control hands it over.
struct ReceivedTelegram {
    // The body slots 0 to length-1: target, function, transmitter, data. The
    // checksum (the control's slot `Len`) is not part of it.
    std::vector<std::uint8_t> bytes;
    // `ReceivedTeleStatus`, as 16 bits (0xF003 etc.; the control's signed
    // 16-bit reading converts unchanged).
    std::uint16_t status = 0;
    // `ReceivedTeleTimeDate`: wall-clock time of reception.
    QDateTime timeDate;

    int length() const { return int(bytes.size()); }
    // Body byte n, or -1 outside 0..length-1.
    int byte(int n) const { return n >= 0 && n < length() ? bytes[std::size_t(n)] : -1; }
    bool checksumBad() const { return (status & 0xFF00u) == TELE_STATUS_CHECKSUM; }

    // Builds a telegram from the control's accessors: byteAt(n) for n in
    // 0..len-1 (values outside 0..255 end the body there).
    template <typename ByteAt>
    static ReceivedTelegram fromAccessors(int len, ByteAt byteAt, int status, const QDateTime &time)
    {
        ReceivedTelegram t;
        t.status = static_cast<std::uint16_t>(status);
        t.timeDate = time;
        for (int n = 0; n < len; ++n) {
            const int b = byteAt(n);
            if (b < 0 || b > 255)
                break;
            t.bytes.push_back(static_cast<std::uint8_t>(b));
        }
        return t;
    }
};

// What a telegram means, before anything is changed.
struct DecodedTelegram {
    enum class Kind {
        Ignored,        // not an access telegram, an answer that does not count, or too short
        Identification, // a code, card or fingerprint was read
        Answer,         // the controller granted or refused a waiting identification
    };
    enum class Reason {
        None,
        OtherTransmitter,  // transmitter is neither a module nor the controller
        ChecksumBad,       // controller's answer with status high byte 0xFF
        TooShort,          // a byte the telegram needs lies beyond its length
        AnswerNotAcked,    // controller's answer with another status than 6
        AnswerUnknown,     // answer bytes not a recognised answer, or unknown module
    };

    Kind kind = Kind::Ignored;
    Reason reason = Reason::None;
    int position = 0;           // 1..16 for identifications and answers
    int accessMode = 0;         // the module's access mode (the one answered for answers)
    std::uint8_t transAdr = 0;  // identifications: the module's address
    QString codeCardId;         // identifications: the identifier text
    bool notAcked = false;      // identifications: status exactly 21, 0xF002 or 0xF003
    int answerStatus = 0;       // answers: EVENTSTATUS_GRANTED or EVENTSTATUS_DENIED
};

// The module kind of a bus address: its access mode (1, 2, 4) and position
// (1..16), or {0, 0} when the address is no module.
struct ModuleInfo {
    int accessMode = 0;
    int position = 0;
};
ModuleInfo fModuleOf(int address);

// Reads a telegram completely. Reads only bytes inside its length. An
// identification is one whatever its status (statuses 21, 0xF002 and 0xF003
// mark it not acknowledged, anything else lets it wait, a bad checksum
// included); a controller's answer counts only with status 6.
DecodedTelegram fDecodeTelegram(const ReceivedTelegram &tele);

// An identification waiting for the controller's answer, and the event that
// is written once it is complete.
struct tPendingEvent {
    bool bPending = false;
    QString sCodeCardID;
    QString sUser;                // filled by the writer
    std::uint8_t bytTransAdr = 0; // the module that read it
    QString sVon;                 // filled by the writer
    QDateTime dtDateTime;         // wall-clock time of reception (stored)
    std::int16_t iStatus = 0;
    int accessMode = 0;           // from its own module's address
    std::int64_t monoMs = 0;      // monotonic time when it was filed (timeout)
};

// The identifications of one interface that wait for an answer, and the rule
// that closes them. Every operation returns the events that are complete, in
// the order they must be written.
class PendingTable {
public:
    // Applies a decoded telegram. wallTime is stored with a new identification
    // (normally the telegram's time); monoMs is the monotonic clock now.
    std::vector<tPendingEvent> apply(const DecodedTelegram &decoded, const QDateTime &wallTime,
                                     std::int64_t monoMs);
    // Convenience: decode, then apply (the telegram's own time is stored).
    std::vector<tPendingEvent> feed(const ReceivedTelegram &tele, std::int64_t monoMs);

    // Code positions waiting more than two whole seconds are closed with
    // status 2; card and fingerprint positions never time out.
    std::vector<tPendingEvent> takeTimedOut(std::int64_t nowMonoMs);
    // Closes everything still waiting with status 8 (logging stops), each with
    // the access mode of its own module, and empties the table.
    std::vector<tPendingEvent> closeAll();
    // Empties the table without writing anything (logging starts).
    void clear();

    const tPendingEvent &at(int position) const { return m_pos.at(std::size_t(position)); }
    int waitingCount() const;

private:
    std::array<tPendingEvent, PENDING_POSITIONS + 1> m_pos{}; // index 0 unused
};
