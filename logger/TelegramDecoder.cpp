/*
 * Decodes bus telegrams into identifications and controller answers, and keeps one waiting
 * identification per module position. fDecodeTelegram only classifies a telegram.
 * PendingTable::apply turns that result into changes of its slots and returns the events that are
 * now complete. feed chains the two steps. takeTimedOut, closeAll and clear are called by the
 * owner, by clock or at stop and start, and close or drop whatever is still waiting. Slots run
 * from 1 to 16; index 0 is never filled by apply.
 */
#include "logger/TelegramDecoder.h"

namespace {

// Only NAK, disturbed and timeout count as not acknowledged. NOACK (0) and checksum statuses do
// not, so an identification with such a status still waits.
bool isNotAckedStatus(std::uint16_t s)
{
    return s == TELE_STATUS_NAK || s == TELE_STATUS_DISTURBED || s == TELE_STATUS_TIMEOUT;
}

// True when every body byte in [first, last] lies inside the telegram.
bool hasBytes(const ReceivedTelegram &t, int last)
{
    // Body indices start at 0, so hasBytes(t, 7) needs at least 8 bytes.
    return last < t.length();
}

// The other fields keep their defaults; in particular position stays 0, which apply rejects.
DecodedTelegram ignored(DecodedTelegram::Reason r)
{
    DecodedTelegram d;
    d.kind = DecodedTelegram::Kind::Ignored;
    d.reason = r;
    return d;
}

} // namespace

// Examples: address 5 gives code position 5, address 20 gives card position 12, address 195 gives
// fingerprint position 11. Cards and fingerprints of the same door share a position.
ModuleInfo fModuleOf(int address)
{
    if (address >= 1 && address <= 8)
        return {ACCESSMODE_CODE, address};
    if (address >= 17 && address <= 24)
        return {ACCESSMODE_CARD, address - 8};
    if (address >= 193 && address <= 200)
        return {ACCESSMODE_FINGER, address - 184};
    return {};
}

DecodedTelegram fDecodeTelegram(const ReceivedTelegram &t)
{
    using R = DecodedTelegram::Reason;
    // Byte 2 (the transmitter) is needed to classify anything, so the telegram must have at least
    // 3 bytes.
    if (!hasBytes(t, 2))
        return ignored(R::TooShort);

    const int transmitter = t.byte(2);
    const ModuleInfo module = fModuleOf(transmitter);

    if (module.accessMode != 0) {
        // An identification is filed whatever its checksum: dropping it
        // would let the controller's answer to it close an older card still
        // waiting at the same position. Only the acknowledgement decides
        // whether it waits.
        DecodedTelegram d;
        d.kind = DecodedTelegram::Kind::Identification;
        d.position = module.position;
        d.accessMode = module.accessMode;
        d.transAdr = static_cast<std::uint8_t>(transmitter);
        d.notAcked = isNotAckedStatus(t.status);
        // The casts cannot see -1, because every byte read here was checked with hasBytes first.
        const auto b = [&](int n) { return static_cast<std::uint8_t>(t.byte(n)); };
        switch (module.accessMode) {
        case ACCESSMODE_CODE:
            if (!hasBytes(t, 6))
                return ignored(R::TooShort);
            d.codeCardId = fCodeFromBytes(b(3), b(4), b(5), b(6));
            break;
        case ACCESSMODE_CARD:
            if (!hasBytes(t, 7))
                return ignored(R::TooShort);
            d.codeCardId = fCardBytesToString(b(3), b(4), b(5), b(6), b(7));
            break;
        default: // fingerprint
            if (!hasBytes(t, 7))
                return ignored(R::TooShort);
            // The fingerprint text uses bytes 6 and 7 only, but needs the same length as a card.
            d.codeCardId = fFingerprintText(b(6), b(7));
            break;
        }
        return d;
    }

    // Only the controller's own telegrams can be answers; every other address is ignored below.
    if (transmitter == BUSADR_CONTROLLER) {
        // An answer counts only when acknowledged with a good checksum.
        if (t.status != TELE_STATUS_ACK)
            return ignored(t.checksumBad() ? R::ChecksumBad : R::AnswerNotAcked);
        if (!hasBytes(t, 5))
            return ignored(R::TooShort);
        // Byte 0, the target, names the module being answered. Its position decides which waiting
        // identification the answer closes.
        const ModuleInfo answered = fModuleOf(t.byte(0));
        if (answered.accessMode == 0)
            return ignored(R::AnswerUnknown);
        const int a3 = t.byte(3), a4 = t.byte(4), a5 = t.byte(5);
        int status = 0;
        if (answered.accessMode == ACCESSMODE_CODE) {
            // A code module is granted only by the data 1, 0, 30; no pattern here refuses a code.
            if (a3 == 1 && a4 == 0 && a5 == 30)
                status = EVENTSTATUS_GRANTED;
        } else if (a4 == 20 && a5 == 30) {
            if (a3 == 2)
                status = EVENTSTATUS_GRANTED;
            else if (a3 == 5)
                status = EVENTSTATUS_DENIED;
        }
        if (status == 0)
            return ignored(R::AnswerUnknown);
        DecodedTelegram d;
        d.kind = DecodedTelegram::Kind::Answer;
        d.position = answered.position;
        d.accessMode = answered.accessMode;
        d.answerStatus = status;
        return d;
    }

    return ignored(R::OtherTransmitter);
}

std::vector<tPendingEvent> PendingTable::apply(const DecodedTelegram &d, const QDateTime &wallTime,
                                               std::int64_t monoMs)
{
    std::vector<tPendingEvent> done;
    // Ignored results carry position 0 and end here, so they never touch a slot.
    if (d.position < 1 || d.position > PENDING_POSITIONS)
        return done;
    tPendingEvent &slot = m_pos[std::size_t(d.position)];

    switch (d.kind) {
    case DecodedTelegram::Kind::Identification: {
        if (slot.bPending) {
            // Superseded: written with its own identifier, address, time and
            // access mode; codes as refused, cards and fingerprints as no answer.
            tPendingEvent old = slot;
            old.bPending = false;
            old.iStatus = old.accessMode == ACCESSMODE_CODE ? EVENTSTATUS_DENIED : EVENTSTATUS_NO_ANSWER;
            done.push_back(std::move(old));
        }
        tPendingEvent fresh;
        fresh.bPending = true;
        fresh.sCodeCardID = d.codeCardId;
        fresh.bytTransAdr = d.transAdr;
        fresh.dtDateTime = wallTime;
        fresh.accessMode = d.accessMode;
        fresh.monoMs = monoMs;
        // A non-acknowledged identification is written at once with status 4. The slot is left
        // empty so that a later answer closes nothing.
        if (d.notAcked) {
            fresh.bPending = false;
            fresh.iStatus = EVENTSTATUS_NOT_ACKED;
            done.push_back(fresh);
            slot = tPendingEvent{};
        } else {
            slot = std::move(fresh);
        }
        break;
    }
    case DecodedTelegram::Kind::Answer:
        // An answer with nothing waiting at its position returns no event and changes nothing.
        if (slot.bPending) {
            tPendingEvent ev = slot;
            ev.bPending = false;
            ev.iStatus = static_cast<std::int16_t>(d.answerStatus);
            done.push_back(std::move(ev));
            slot = tPendingEvent{};
        }
        break;
    case DecodedTelegram::Kind::Ignored:
        break;
    }
    return done;
}

std::vector<tPendingEvent> PendingTable::feed(const ReceivedTelegram &tele, std::int64_t monoMs)
{
    return apply(fDecodeTelegram(tele), tele.timeDate, monoMs);
}

std::vector<tPendingEvent> PendingTable::takeTimedOut(std::int64_t nowMonoMs)
{
    std::vector<tPendingEvent> done;
    // Only positions 1 to 8 are checked; these are the code positions, so cards and fingerprints
    // are never closed here.
    for (int p = 1; p <= 8; ++p) {
        tPendingEvent &slot = m_pos[std::size_t(p)];
        if (!slot.bPending)
            continue;
        // The age is cut to whole seconds before the comparison. An age of 2999 ms gives 2 and
        // keeps waiting; 3000 ms gives 3 and closes with status 2.
        const std::int64_t wholeSeconds = (nowMonoMs - slot.monoMs) / 1000;
        if (wholeSeconds > 2) {
            tPendingEvent ev = slot;
            ev.bPending = false;
            ev.iStatus = EVENTSTATUS_DENIED;
            done.push_back(std::move(ev));
            slot = tPendingEvent{};
        }
    }
    return done;
}

std::vector<tPendingEvent> PendingTable::closeAll()
{
    std::vector<tPendingEvent> done;
    // Positions are closed in ascending order, which is the order they are returned in for
    // writing.
    for (int p = 1; p <= PENDING_POSITIONS; ++p) {
        tPendingEvent &slot = m_pos[std::size_t(p)];
        if (!slot.bPending)
            continue;
        tPendingEvent ev = slot;
        ev.bPending = false;
        ev.iStatus = EVENTSTATUS_NO_ANSWER;
        done.push_back(std::move(ev));
        slot = tPendingEvent{};
    }
    return done;
}

void PendingTable::clear()
{
    // Unlike closeAll, this returns nothing, so waiting identifications are dropped without being
    // written.
    m_pos.fill(tPendingEvent{});
}

int PendingTable::waitingCount() const
{
    int n = 0;
    for (int p = 1; p <= PENDING_POSITIONS; ++p)
        n += m_pos[std::size_t(p)].bPending ? 1 : 0;
    return n;
}
