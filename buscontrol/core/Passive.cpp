// The passive interface: a converter that passes the bus's bytes unchanged.
// The control takes part in the bus's acknowledgements itself.
#include "buscontrol/core/KeBusCore.h"

namespace kebus {

bool KeBusCore::passiveReceiveLocked()
{
    CommBlock &b = *m_block;
    FrameRecogniser frame;

    // After a pass that read something and left more input waiting, flip RTS:
    // through the converter's loop the CTS change wakes the watch thread.
    auto endPass = [&](bool telegram) {
        if (b.ThreadState == THREAD_RUNNING && inputWaiting())
            switchRts();
        return telegram;
    };

    for (;;) {
        std::uint8_t byte = 0;
        if (const auto pending = takePendingByte()) {
            byte = *pending;
        } else {
            if (!inputWaiting()) {
                if (!frame.inFrame())
                    return false;
                // A frame must be complete within 75 ms of its STX; wait for
                // its next byte no longer than that.
                if (!waitForInput(frame.startTimeMs() + 76))
                    return false;   // the frame's bytes are lost
            }
            const auto got = readLineByte();
            if (!got)
                return endPass(false);
            byte = *got;
        }

        switch (frame.feed(byte, m_clock->nowMs())) {
        case FrameRecogniser::Result::Dropped:
            return endPass(false);
        case FrameRecogniser::Result::Started:
        case FrameRecogniser::Result::Stored:
            continue;
        case FrameRecogniser::Result::Overflow:
            // Counted as a telegram, but carries no bytes: the length -1 keeps
            // the previous telegram from being taken for a new one.
            b.RxTele.Status = TELE_STATUS_OVERFLOW;
            b.RxTele.TimerTicks = ticks(frame.startTimeMs());
            b.RxTele.TimeDate = dateNow();
            b.RxTele.Len = -1;
            b.ReadyForReceive = false;
            return true;
        case FrameRecogniser::Result::Complete:
            break;
        }

        const std::int64_t T = m_clock->nowMs();
        std::uint16_t status = frame.checksumGood() ? 0 : TELE_STATUS_CHECKSUM;

        const auto values = filterValues(frame.raw(), frame.count());
        if (!values || !b.passes(*values))
            return endPass(false);

        if (int(values->Target) == b.PCAdr && b.pcAnswerMode()) {
            if (frame.checksumGood()) {
                if (m_clock->nowMs() > T + b.OwnAckWindow) {
                    status |= TELE_STATUS_TIMEOUT;
                } else if (inputWaiting()) {
                    status |= TELE_STATUS_DISTURBED;
                } else {
                    const std::uint8_t ack = ACK;
                    m_line->write(&ack, 1);
                    status |= TELE_STATUS_ACK;
                }
            }
        } else if (values->Target == 255) {
            // broadcast: nobody acknowledges
        } else {
            // Another station's telegram: listen for the addressee's answer.
            std::optional<std::uint8_t> answer;
            if (waitForInput(T + b.ForeignAckWait))
                answer = readLineByte();
            if (!answer) {
                status |= TELE_STATUS_TIMEOUT;
            } else if (*answer == ACK) {
                status |= TELE_STATUS_ACK;
            } else if (*answer == NAK) {
                status |= TELE_STATUS_NAK;
            } else {
                b.PendingByte = *answer;
                b.PendingValid = true;
                status |= TELE_STATUS_DISTURBED;
                switchRts();
            }
        }

        if (b.TeleAllBytes)
            storeRaw(frame.raw(), frame.count(), b.RxTele);
        else
            unstuffInto(frame.raw(), frame.count(), b.RxTele);
        b.RxTele.Status = status;
        b.RxTele.TimerTicks = ticks(T);
        b.RxTele.TimeDate = dateNow();
        b.ReadyForReceive = false;
        return endPass(true);
    }
}

void KeBusCore::passiveSendLocked()
{
    CommBlock &b = *m_block;
    TeleRecord &tx = b.TxTele;
    const bool savedReceive = b.ThreadReceive;
    if (!b.Open) {
        tx.Status = TELE_STATUS_TIMEOUT;
        stamp(tx);
        return;
    }
    const std::vector<std::uint8_t> out = buildFrame(tx, b.TeleAllBytes);
    const auto target = frameTarget(out.data(), out.size());
    const bool noAnswer = target && (*target == 255 || *target == 207);

    b.ThreadReceive = false;
    if (inputWaiting()) {
        if (b.ThreadState == THREAD_RUNNING) {
            // The waiting input belongs to the watch thread: leave it there,
            // send nothing and say so.
            b.ThreadReceive = savedReceive;
            tx.Status = TELE_STATUS_NOTHING;
            stamp(tx);
            return;
        }
        purgeInput();
    } else if (b.ThreadState != THREAD_RUNNING) {
        // A byte read ahead with nothing behind it yet is stale input too.
        b.PendingValid = false;
    }

    const bool written = m_line->write(out.data(), out.size()) == int(out.size());
    const std::int64_t t = m_clock->nowMs();
    if (!written) {
        tx.Status = TELE_STATUS_OVERFLOW;
    } else if (noAnswer) {
        tx.Status = TELE_STATUS_NOACK;
    } else {
        std::optional<std::uint8_t> answer;
        if (waitForInput(t + b.ForeignAckWait))
            answer = readLineByte();
        if (!answer) {
            tx.Status = TELE_STATUS_DISTURBED;
        } else if (*answer == ACK) {
            tx.Status = TELE_STATUS_ACK;
        } else if (*answer == NAK) {
            tx.Status = TELE_STATUS_NAK;
        } else {
            tx.Status = TELE_STATUS_NOTHING;
            b.PendingByte = *answer;
            b.PendingValid = true;
        }
    }
    b.ThreadReceive = savedReceive;
    tx.TimerTicks = ticks(t);
    tx.TimeDate = dateNow();
}

} // namespace kebus
