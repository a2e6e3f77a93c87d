// The active interface device at 0x4B: it handles the bus's acknowledgements
// itself, relays each bus telegram followed by a status frame, and answers
// each telegram the PC sends with an answer frame.
#include "buscontrol/core/KeBusCore.h"

namespace kebus {

namespace {

// True when rec holds at least four bytes and starts as a device frame to the PC: PC address,
// FN_IF_STATUS, ADR_INTERFACE, then the given kind byte. Callers that read byte 9 must check Len
// >= 10 themselves.
bool begins(const TeleRecord &rec, std::int16_t pcAdr, std::uint8_t kind)
{
    return rec.Len >= 4 && rec.Bytes[0] == pcAdr && rec.Bytes[1] == FN_IF_STATUS
        && rec.Bytes[2] == ADR_INTERFACE && rec.Bytes[3] == kind;
}

// Maps byte 9 of the device's status frame, which activeReceiveLocked stores in StatusTele.Status,
// to the status reported for the relayed telegram. Any code not listed becomes
// TELE_STATUS_DISTURBED.
std::uint16_t receiveCodeStatus(int code)
{
    switch (code) {
    case 0x10:
    case 0x30:
        return TELE_STATUS_ACK;
    case 0x20:
    case 0x40:
        return TELE_STATUS_NAK;
    case 0x50:
        return TELE_STATUS_TIMEOUT;
    case 0x60:
        return TELE_STATUS_NOACK;
    case 0xA0:
        return TELE_STATUS_CHECKSUM;
    default:
        return TELE_STATUS_DISTURBED;
    }
}

} // namespace

// Reads either one frame (statusMode) or a relayed telegram with its status frame behind it. Each
// byte comes from the read-ahead byte first, otherwise from the line. It must arrive within 100 ms
// of the previous byte, or of entry for the first byte. A silent gap gives Timeout, and a byte
// outside a frame gives Nothing.
KeBusCore::ActiveOutcome KeBusCore::activeReceiveLocked(bool statusMode)
{
    CommBlock &b = *m_block;
    FrameRecogniser frame;
    std::int64_t last = m_clock->nowMs();
    bool firstDone = false;

    for (;;) {
        std::uint8_t byte = 0;
        if (const auto pending = takePendingByte()) {
            byte = *pending;
        } else {
            if (!waitForInput(last + 100))
                return ActiveOutcome::Timeout;
            const auto got = readLineByte();
            if (!got)
                return ActiveOutcome::Nothing;
            byte = *got;
        }
        // Restarts the 100 ms gap from this byte's arrival.
        last = m_clock->nowMs();

        switch (frame.feed(byte, last)) {
        case FrameRecogniser::Result::Dropped:
            return ActiveOutcome::Nothing;
        case FrameRecogniser::Result::Started:
        case FrameRecogniser::Result::Stored:
            continue;
        case FrameRecogniser::Result::Overflow: {
            // Overflow is recorded in the record the caller reads: StatusTele while waiting for an
            // answer, RxTele otherwise. The time used is that of the frame's STX.
            TeleRecord &rec = statusMode ? b.StatusTele : b.RxTele;
            rec.Status = TELE_STATUS_OVERFLOW;
            rec.TimerTicks = ticks(frame.startTimeMs());
            rec.TimeDate = dateNow();
            if (!statusMode)
                rec.Len = -1;   // no bytes to hand over
            return ActiveOutcome::Overflow;
        }
        case FrameRecogniser::Result::Complete:
            break;
        }

        if (statusMode) {
            // Whatever frame came first is the answer.
            unstuffInto(frame.raw(), frame.count(), b.StatusTele);
            // 0 stands for a good checksum. m_statusFresh tells activeSendLocked that this frame
            // arrived during the current wait.
            b.StatusTele.Status = frame.checksumGood() ? 0 : TELE_STATUS_CHECKSUM;
            b.StatusTele.TimerTicks = ticks(last);
            b.StatusTele.TimeDate = dateNow();
            m_statusFresh = true;
            b.ReadyForReceive = false;
            return ActiveOutcome::TelegramWithStatus;
        }

        // Raw count up to the first ETX. The filter and RxTele use only this part, so the status
        // frame behind it never reaches the telegram record.
        const int firstCount = frame.firstFrameCount();
        const auto values = filterValues(frame.raw(), firstCount);
        if (!firstDone) {
            firstDone = true;
            // A device status frame addressed to the PC arriving first means its telegram was
            // missed, so nothing is reported.
            if (values && int(values->Target) == b.PCAdr && values->Function == FN_IF_STATUS
                && values->Transmitter == ADR_INTERFACE) {
                trace("STATUS FIRST");
                return ActiveOutcome::Nothing;
            }
            frame.resumeAfterEnd();   // collect the status frame behind it
            continue;
        }

        // The status frame has ended too.
        if (!values || !b.passes(*values))
            return ActiveOutcome::Filtered;
        // Raw mode keeps STX, stuffing and ETX as received; otherwise the body is unstuffed, with
        // the checksum and ETX after it.
        if (b.TeleAllBytes)
            storeRaw(frame.raw(), firstCount, b.RxTele);
        else
            unstuffInto(frame.raw(), firstCount, b.RxTele);
        // The status frame's own STX sits at raw()[firstCount], which unstuffInto skips as it
        // skips every raw[0].
        unstuffInto(frame.raw() + firstCount, frame.count() - firstCount, b.StatusTele);

        // Byte 9 is the device's receive code, mapped later by receiveCodeStatus, so ten body
        // bytes are required.
        if (begins(b.StatusTele, b.PCAdr, IF_FRAME_STATUS) && b.StatusTele.Len >= 10) {
            b.StatusTele.Status = static_cast<std::uint16_t>(b.StatusTele.Bytes[9]);
            b.StatusTele.TimerTicks = ticks(last);
            b.StatusTele.TimeDate = dateNow();
            b.ReadyForReceive = false;
            return ActiveOutcome::TelegramWithStatus;
        }
        // The status frame is not recognised, so only the telegram's time is stamped; StatusTele
        // keeps whatever bytes were unstuffed.
        b.RxTele.TimerTicks = ticks(last);
        b.RxTele.TimeDate = dateNow();
        b.ReadyForReceive = false;
        trace("STATUS LOST");
        return ActiveOutcome::TelegramStatusLost;
    }
}

// Returns true when RxTele holds something for the owner, a telegram or an overflow, with
// ReadyForReceive cleared. On false, RxTele is stamped TELE_STATUS_NOTHING and the block is ready
// to receive again. Example: code 0x30 in byte 9 of the status frame gives the telegram
// TELE_STATUS_ACK and the status frame's time.
bool KeBusCore::activeDoReceiveLocked()
{
    CommBlock &b = *m_block;
    switch (activeReceiveLocked(false)) {
    case ActiveOutcome::TelegramWithStatus:
        b.RxTele.Status = receiveCodeStatus(b.StatusTele.Status);
        b.RxTele.TimerTicks = b.StatusTele.TimerTicks;
        b.RxTele.TimeDate = b.StatusTele.TimeDate;
        return true;
    case ActiveOutcome::TelegramStatusLost:
        b.RxTele.Status = TELE_STATUS_DISTURBED;
        return true;
    case ActiveOutcome::Overflow:
        b.ReadyForReceive = false;
        // RxTele already carries TELE_STATUS_OVERFLOW and Len -1 from activeReceiveLocked.
        return true;
    case ActiveOutcome::Filtered:
    case ActiveOutcome::Timeout:
    case ActiveOutcome::Nothing:
        break;
    }
    b.RxTele.Status = TELE_STATUS_NOTHING;
    stamp(b.RxTele);
    b.ReadyForReceive = true;
    return false;
}

// Waits for the device's answer frame after a send and leaves it in StatusTele; m_statusFresh is
// set only when a frame was recognised. Unless a byte is already read ahead, the first byte must
// come within waitMs - 50 ms, e.g. 70 ms for waitMs 120. Later bytes get the 100 ms gap of
// activeReceiveLocked. ThreadReceive is cleared for the wait and restored on every path.
void KeBusCore::waitforStatusLocked(int waitMs)
{
    CommBlock &b = *m_block;
    const bool savedReceive = b.ThreadReceive;
    b.ThreadReceive = false;
    // Cleared first so that an answer from an earlier wait is never taken for this one.
    m_statusFresh = false;
    const std::int64_t t0 = m_clock->nowMs();
    trace("<<WaitforStatus vor CheckBuffer>>\n");
    const bool input = b.PendingValid || waitForInput(t0 + waitMs - 50);
    trace("<<WaitforStatus nach CheckBuffer>>\n");

    auto noFrame = [&] {
        b.StatusTele.Status = TELE_STATUS_NOTHING;
        // Byte 9 holds the answer code, so it is overwritten as well as Status.
        b.StatusTele.Bytes[9] = static_cast<std::int16_t>(TELE_STATUS_NOTHING);
        stamp(b.StatusTele);
    };
    if (!input) {
        noFrame();
    } else {
        b.ReadyForReceive = true;
        trace("<<<Receive Status Start>>>\n");
        // An Overflow outcome leaves StatusTele as activeReceiveLocked marked it, with
        // m_statusFresh still false.
        const ActiveOutcome outcome = activeReceiveLocked(true);
        if (outcome == ActiveOutcome::Timeout) {
            trace("<<<Receive Status TIMEOUT>>>\n");
            noFrame();
        } else if (outcome == ActiveOutcome::Nothing) {
            noFrame();   // a stray byte: no answer frame, none of an earlier one either
        }
        trace("<<<Receive Status Ende>>>\n");
    }
    b.ThreadReceive = savedReceive;
}

// Sends TxTele and sets its Status and times. The status is TIMEOUT when closed, NOTHING when the
// watch thread has input waiting, OVERFLOW on a short write, NOACK when waitMs <= 0, and otherwise
// the code from the answer frame. forceFramed builds a stuffed frame even in raw mode. The times
// recorded are those right after the write, not those of the answer.
void KeBusCore::activeSendLocked(int waitMs, bool forceFramed)
{
    CommBlock &b = *m_block;
    TeleRecord &tx = b.TxTele;
    const bool savedReceive = b.ThreadReceive;
    trace("TransmitTele USB\n");
    if (!b.Open) {
        tx.Status = TELE_STATUS_TIMEOUT;
        stamp(tx);
        return;
    }
    const std::vector<std::uint8_t> out = buildFrame(tx, b.TeleAllBytes && !forceFramed);

    b.ThreadReceive = false;
    // Input left waiting would be read as the answer frame, so it is purged when no running watch
    // thread owns it.
    if (inputWaiting()) {
        if (b.ThreadState == THREAD_RUNNING) {
            // The waiting input belongs to the watch thread: leave it there.
            trace("<TransmitTele - BFull - TAct>\n");
            b.ThreadReceive = savedReceive;
            tx.Status = TELE_STATUS_NOTHING;
            stamp(tx);
            return;
        }
        purgeInput();
        trace("<TransmitTele - BFull - TDis>\n");
    } else if (b.ThreadState != THREAD_RUNNING) {
        // A byte read ahead with nothing behind it yet is stale input too.
        b.PendingValid = false;
    }

    if (m_line->write(out.data(), out.size()) != int(out.size())) {
        trace("<TransmitTele - ErrSend>\n");
        tx.Status = TELE_STATUS_OVERFLOW;
        stamp(tx);
        b.ThreadReceive = savedReceive;
        switchRts();
        return;
    }
    const std::int64_t t = m_clock->nowMs();
    const double date = dateNow();

    if (waitMs <= 0) {
        tx.Status = TELE_STATUS_NOACK;
    } else {
        trace("<TransmitTele WaitforStatus>\n");
        waitforStatusLocked(waitMs);
        trace("<TransmitTele WaitforStatus Finished>\n");
        std::uint16_t status = TELE_STATUS_DISTURBED;   // no answer frame
        // Only an answer frame recognised in this wait counts. For example, byte 9 = 2 gives
        // TELE_STATUS_NAK, while a status-kind frame or a frame shorter than ten bytes leaves
        // DISTURBED.
        if (m_statusFresh && begins(b.StatusTele, b.PCAdr, IF_FRAME_ANSWER) && b.StatusTele.Len >= 10) {
            switch (b.StatusTele.Bytes[9]) {
            case 1:
                status = TELE_STATUS_ACK;
                break;
            case 2:
                status = TELE_STATUS_NAK;
                break;
            case 3:
                status = TELE_STATUS_DISTURBED;
                b.StatusTele.Status = TELE_STATUS_NOTHING;
                break;
            case 4:
                status = TELE_STATUS_DISTURBED;
                break;
            case 5:
                status = TELE_STATUS_NOACK;
                break;
            default:
                status = TELE_STATUS_DISTURBED;
                break;
            }
        }
        tx.Status = status;
        // With waitMs <= 0 this line is skipped, and ReadyForReceive stays as it was.
        b.ReadyForReceive = true;
    }
    tx.TimerTicks = ticks(t);
    tx.TimeDate = date;
    b.ThreadReceive = savedReceive;
}

} // namespace kebus
