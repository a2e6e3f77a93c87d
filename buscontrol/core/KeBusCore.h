// The bus interface control without Qt: one serial port, its communication
// block, opening and closing with interface detection, the passive interface
// (receive pass with acknowledgements, send with answer wait) and the parts of
// the active interface that opening and closing need.
//
// Threading. Every operation that touches the line (OpenPort, ClosePort,
// DoReceive, TransmitTele, WaitForReceive, the answer waits, the Baudrate and
// PCAdr setters) and every setter of a block field that a receive pass reads
// (filters, answer mode, acknowledgement times) holds the control's line
// mutex for its whole duration, so a watch thread's
// receive pass and a synchronous call on the owner's thread never read the
// line at the same time. The watch thread waits for input on the line WITHOUT
// the mutex (SerialLine::waitReadable, which abortWait() can interrupt) and
// takes it only for DoReceive(). ClosePort stops the watch thread before it
// takes the mutex. Plain members and the non-atomic block fields belong to the
// owner's thread, except RxTele, which the watch thread writes under the mutex
// and hands over by clearing ReadyForReceive (release) - the owner reads it
// after seeing the hand-over.
#pragma once

#include "buscontrol/core/CommBlock.h"
#include "buscontrol/core/Frame.h"
#include "platform/serial/SerialLine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kebus {

// What a control gets from its surroundings. Every entry is optional.
struct CoreOptions {
    // Monotonic millisecond clock; default kape::serial::systemClock().
    kape::serial::Clock *clock = nullptr;
    // COM port number -> device path ("" when unmapped); default the COM map
    // of the settings file (kape::serial::comDevicePath).
    std::function<std::string(int)> deviceResolver;
    // Beep (frequency in Hz, duration in ms); default writes a trace line.
    std::function<void(int, int)> beeper;
    // Current local date and time as an automation date; default the system's.
    std::function<double()> dateNow;
    // Debugger traces; default to stderr when KAPE_BUS_TRACE is set.
    std::function<void(std::string_view)> trace;
};

// Automation date (days since 1899-12-30, local time) of the system's now.
double systemDateNow();

class KeBusCore {
public:
    explicit KeBusCore(std::unique_ptr<kape::serial::SerialLine> line, CoreOptions options = {});
    virtual ~KeBusCore();   // closes an open port (derived classes close first)

    KeBusCore(const KeBusCore &) = delete;
    KeBusCore &operator=(const KeBusCore &) = delete;

    // --- members of the control object ---------------------------------------
    // Persisted: the owner saves and loads these two. After loading
    // UseEventNotification call loadedUseEventNotification().
    bool TestForInterface = true;
    bool UseEventNotification = false;
    // The transmit telegram as bytes (Latin-1 characters in the Qt class).
    std::string TransmitTeleString;
    std::int16_t QuittTO = 90;
    std::int16_t QuittTOLong = 120;
    std::int16_t CommPort = 2;
    bool Overlapped = true;

    CommBlock &comm() { return *m_block; }
    const CommBlock &comm() const { return *m_block; }
    kape::serial::SerialLine &line() { return *m_line; }
    kape::serial::Clock &clock() { return *m_clock; }
    std::mutex &lineMutex() { return m_lineMutex; }

    // --- opening and closing ---------------------------------------------------
    // Results OPEN_* / CLOSE_* (CommBlock.h).
    std::uint16_t OpenPort();
    std::uint16_t ClosePort();
    bool Connected() const { return m_block->Open.load(); }

    // --- receiving and sending ---------------------------------------------------
    // One receive by InterfaceKind: 2 the passive receive pass, 4 the active
    // receive; true when a telegram was stored in RxTele (ReadyForReceive is
    // then FALSE). Any other kind: false.
    bool DoReceive();
    // The passive receive pass alone (for the watch thread and tests).
    bool passiveReceive();
    // Send TxTele by InterfaceKind: passive send, or the active send with a
    // 1000 ms answer wait. Any other kind (no interface detected) sends
    // nothing and says so: TELE_STATUS_TIMEOUT with the port closed,
    // TELE_STATUS_NOTHING with it open; TimerTicks and TimeDate are now.
    void TransmitTele();
    // The passive send.
    void passiveSend();
    // The active send with an answer wait of waitMs (0: none).
    void activeSend(int waitMs);
    // The active interface's wait for a status or answer frame (into StatusTele).
    void WaitforStatus(int waitMs);
    // Synchronous receive: waits up to durationTicks - 50 ms for input (any
    // durationTicks, INT32_MIN included; 50 or less does not wait), then runs
    // one DoReceive. Nothing received (no input, or nothing that passed the
    // filters): RxTele.Status TELE_STATUS_NOTHING and Len -1, so no earlier
    // telegram's bytes are read as this one's.
    void WaitForReceive(std::int32_t durationTicks);
    // TransmitTele, then WaitForReceive when the transmit status is 6, 0 or 1;
    // otherwise RxTele.Status TELE_STATUS_NOTHING and Len -1.
    void TransmitAndReceive(std::int32_t durationTicks);

    // --- setters with side effects --------------------------------------------------
    void setUseEventNotification(bool on);
    void loadedUseEventNotification();          // copy the loaded value into the block
    void setQuittTO(std::int16_t ms);           // also OwnAckWindow
    void setQuittTOLong(std::int16_t ms);       // also ForeignAckWait
    void setPCAnswerMode(bool on);              // FALSE clears every AnswerBits bit
    bool PCAnswerMode() const { return m_block->pcAnswerMode(); }
    void setBaudrate(std::int32_t baud);        // re-applies the line set-up while open
    bool setCommPort(std::int16_t port);        // 1..256 and closed only
    void setPCAdr(std::int16_t adr);            // active + open: announces the change
    void ChangeFilters(std::int16_t filterTyp, std::int16_t newValue);
    // One entry of a filter table (base FILTER_BASE_*, adr 0..255; out of
    // range: false / 0, nothing changed).
    bool setFilterEntry(int base, int adr, std::int32_t value);
    std::int32_t filterEntry(int base, int adr);

    // Put a body into TxTele (Len = size, at most 1024) and rebuild
    // TransmitTeleString.
    void setTransmitBody(const std::vector<std::uint8_t> &body);
    // TransmitTeleString rebuilt from TxTele's slots.
    void rebuildTransmitString();

    // --- surroundings ---------------------------------------------------------------
    std::int64_t nowMs() const { return m_clock->nowMs(); }
    double dateNow() const;
    void trace(std::string_view text) const;
    void beep(int hz, int ms) const;

protected:
    // The watch thread. OpenPort calls startWatchThread() (line mutex held,
    // port open and set up) when ThreadReceive is TRUE; a false result closes
    // the port with OPEN_THREAD_FAILED. ClosePort of an open port calls
    // stopWatchThread() first, without the mutex, whatever ThreadState says
    // (a thread that ended by itself still wants joining); it returns when no
    // thread runs. ClosePort clears the line's abort flag afterwards. This
    // class starts no thread of its own; a derived class that does must call
    // ClosePort in its own destructor (the base destructor cannot reach the
    // override).
    virtual bool startWatchThread() { return true; }
    virtual void stopWatchThread() {}
    // OpenPort asks this after detection and set-up, while ThreadReceive is
    // TRUE: false means nobody could be handed telegrams (no event loop on
    // the owner's side), and OpenPort closes the port with OPEN_NO_WINDOW.
    virtual bool hasOwner() { return true; }

    // A read from the line failed since the last call (line mutex held).
    bool takeReadFailure()
    {
        const bool failed = m_readFailed;
        m_readFailed = false;
        return failed;
    }

    // Internals; the line mutex is held by the caller.
    bool lineSetUp();                        // Baudrate, 8N1, DTR and RTS on
    bool detectInterface();                  // sets InterfaceKind
    bool loopTest();
    bool commandAnswered() const;            // StatusTele is an answer of the device
    void sendInterfaceCommand(std::uint8_t command, int waitMs);
    void sendInternal(const std::vector<std::uint8_t> &body, int waitMs);
    void sendAddressRegistration();
    void closeLine();                        // release the device, Open FALSE
    bool inputWaiting();
    void switchRts();
    void stamp(TeleRecord &rec) const;       // TimerTicks and TimeDate = now
    std::uint32_t ticks(std::int64_t ms) const { return static_cast<std::uint32_t>(ms); }

    bool waitForInput(std::int64_t deadlineMs);
    std::optional<std::uint8_t> readLineByte();
    // The byte read ahead by the last telegram's handling, if one waits
    // (taking it clears it).
    std::optional<std::uint8_t> takePendingByte();
    // Discard the input queue and the byte read ahead with it: that byte
    // began whatever the purge throws away, so it must never start the next
    // receive on its own.
    void purgeInput();
    void passiveSendLocked();
    void transmitTeleLocked();
    void waitForReceiveLocked(std::int32_t durationTicks);
    bool passiveReceiveLocked();
    void activeSendLocked(int waitMs, bool forceFramed = false);
    void waitforStatusLocked(int waitMs);
    // Active receive: telegram mode (DoReceive) and status mode (status wait).
    enum class ActiveOutcome { TelegramWithStatus, TelegramStatusLost, Overflow, Filtered, Timeout, Nothing };
    ActiveOutcome activeReceiveLocked(bool statusMode);
    bool activeDoReceiveLocked();
    bool doReceiveLocked();

private:
    std::unique_ptr<kape::serial::SerialLine> m_line;
    std::unique_ptr<CommBlock> m_block;
    kape::serial::Clock *m_clock;
    CoreOptions m_options;
    std::mutex m_lineMutex;
    // StatusTele holds a frame that the last status wait received (not a
    // leftover of an earlier one).
    bool m_statusFresh = false;
    // readLineByte() saw the line fail (guarded by the line mutex).
    bool m_readFailed = false;
};

} // namespace kebus
