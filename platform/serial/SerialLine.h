// Serial line and clock interfaces used by the bus control core.
// The core never touches termios directly: it talks to a SerialLine, which is
// either the real POSIX line (PosixSerialLine.h) or a test double.
//
// Interfaces only, with no code behind them: this header is installed with
// KeBus32.h, so that a program can give a control a line or a clock of its
// own. The real line and the system clock are declared in PosixSerialLine.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kape::serial {

// Result of opening a device.
enum class OpenResult {
    Ok,
    Missing,   // no such device (or the COM number is not mapped)
    Busy,      // held by another process or another line object
    Failed,    // any other failure (permissions, not a tty, ...)
};

// Outcome of a modem-line query.
enum class LineState { Off, On, Unsupported };

// Outcome of a wait for input.
enum class WaitResult {
    Ready,     // at least one byte is waiting
    Timeout,   // the deadline passed with nothing to read
    Aborted,   // abortWait() was called from another thread
    HungUp,    // the device went away (USB adapter unplugged, pty master closed)
    Error,
};

// Monotonic time in milliseconds. 64-bit: the programs run for months.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
    // Sleep until nowMs() >= deadlineMs. Never spins.
    virtual void sleepUntil(std::int64_t deadlineMs) = 0;
    void sleepFor(std::int64_t ms) { sleepUntil(nowMs() + ms); }
};

// Line settings. Only 8N1 raw lines are used on the bus.
struct LineSettings {
    std::int32_t baudrate = 9600;
};

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Exclusive open of a device path. A second open of the same device fails
    // with Busy, even for root.
    virtual OpenResult open(const std::string &devicePath) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Raw 8N1 at the given speed. Fails (returns false) for a speed of 0,
    // a negative speed or one the device does not accept; the line stays open.
    virtual bool configure(const LineSettings &settings) = 0;

    virtual bool setRts(bool on) = 0;
    virtual bool setDtr(bool on) = 0;
    virtual LineState cts() const = 0;
    virtual LineState dsr() const = 0;

    // Discard what waits in the input and/or output queue.
    virtual void purge(bool input, bool output) = 0;
    // Bytes waiting in the input / output queue; -1 when unknown.
    virtual int inputQueued() const = 0;
    virtual int outputQueued() const = 0;

    // Write all bytes; returns the number written or -1 on failure.
    virtual int write(const std::uint8_t *data, std::size_t len) = 0;
    // Wait until all written bytes have left the device.
    virtual bool drain() = 0;

    // Read what is available, at most maxLen bytes, without waiting.
    // Returns bytes read (0 if none) or -1 on failure / hang-up.
    virtual int readAvailable(std::uint8_t *buf, std::size_t maxLen) = 0;

    // Wait until input is available or the monotonic deadline passes
    // (deadline in Clock::nowMs() terms of the clock this line was made with).
    virtual WaitResult waitReadable(std::int64_t deadlineMs) = 0;
    // Make a waitReadable() running in another thread return Aborted.
    virtual void abortWait() = 0;
    // Reset the abort flag (before a new receive pass).
    virtual void clearAbort() = 0;

    // True once the device reported a hang-up.
    virtual bool hungUp() const = 0;
};

} // namespace kape::serial
