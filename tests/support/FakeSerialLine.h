// In-process serial line double over a virtual clock.
//
// Time is virtual: nothing moves it but FakeClock::sleepUntil/advance* and
// FakeSerialLine::waitReadable, which jumps to the next scheduled peer event
// (a byte arriving, a hang-up) or to the deadline. Code under test that polls
// the clock without sleeping or waiting would spin forever here, which is
// exactly what the bus control must never do.
//
// The peer behind the line is chosen by a profile: a passive converter with
// RTS looped back to CTS and scripted stations, nothing attached, a port that
// is missing, busy or fails to open, or the active interface device at 0x4B.
// Every byte the code under test writes is recorded with its virtual time and
// the line speed in force.
#pragma once

#include "platform/serial/SerialLine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kape::test {

class FakeClock final : public kape::serial::Clock {
public:
    explicit FakeClock(std::int64_t startMs = 1'000'000) : m_now(startMs) {}

    std::int64_t nowMs() const override;
    void sleepUntil(std::int64_t deadlineMs) override { advanceTo(deadlineMs); }

    // Move time on (never backwards).
    void advanceTo(std::int64_t ms);
    void advanceBy(std::int64_t ms) { advanceTo(peek() + ms); }
    // Now, without the per-read advance below.
    std::int64_t peek() const { return m_now.load(); }
    // A slow machine: every nowMs() call moves time on by ms after reading it.
    void setAdvancePerRead(std::int64_t ms) { m_perRead = ms; }

private:
    mutable std::atomic<std::int64_t> m_now;
    std::atomic<std::int64_t> m_perRead{0};
};

enum class PeerProfile {
    PassiveConverter,   // RTS looped to CTS; scripted stations on the bus
    NothingAttached,    // the port opens, CTS stays off, nobody answers
    ActiveInterface,    // the active interface device at 0x4B
    Missing,            // open() gives Missing
    Busy,               // open() gives Busy
    Failing,            // open() gives Failed
};

// How a station answers a telegram addressed to it.
enum class StationReply { Ack, Nak, Silent, OtherByte };

struct WrittenByte {
    std::int64_t timeMs;
    std::uint8_t byte;
    std::int32_t baudrate;
};

struct RtsChange {
    std::int64_t timeMs;
    bool on;
};

// Settings of the active interface device.
struct ActiveDeviceConfig {
    bool answerCommands = true;            // answer interface commands (0x72)
    std::set<std::uint8_t> silentCommands; // these commands get no answer
    std::int64_t answerDelayMs = 3;        // from the end of the PC's frame
    std::uint8_t answerCode = 1;           // answer code for the PC's bus telegrams
    bool answerTelegrams = true;
};

class FakeSerialLine final : public kape::serial::SerialLine {
public:
    FakeSerialLine(FakeClock &clock, PeerProfile profile);
    ~FakeSerialLine() override;

    // --- SerialLine ---------------------------------------------------------
    kape::serial::OpenResult open(const std::string &devicePath) override;
    bool isOpen() const override;
    void close() override;
    bool configure(const kape::serial::LineSettings &settings) override;
    bool setRts(bool on) override;
    bool setDtr(bool on) override;
    kape::serial::LineState cts() const override;
    kape::serial::LineState dsr() const override;
    void purge(bool input, bool output) override;
    int inputQueued() const override;
    int outputQueued() const override { return 0; }
    int write(const std::uint8_t *data, std::size_t len) override;
    bool drain() override { return true; }
    int readAvailable(std::uint8_t *buf, std::size_t maxLen) override;
    kape::serial::WaitResult waitReadable(std::int64_t deadlineMs) override;
    void abortWait() override;
    void clearAbort() override;
    bool hungUp() const override;

    // --- script ---------------------------------------------------------------
    // Bytes that arrive at virtual time atMs (each further byte gapMs later).
    void scheduleInput(std::int64_t atMs, const std::vector<std::uint8_t> &bytes,
                       std::int64_t gapMs = 0);
    // Bytes that arrive now (wakes a blocked waiter).
    void injectInput(const std::vector<std::uint8_t> &bytes);
    // A station on a passive bus answering the PC's telegrams to `address`.
    void addStation(std::uint8_t address, StationReply reply, std::int64_t delayMs = 5,
                    std::uint8_t otherByte = 0x02);
    // The device goes away at virtual time atMs (reads fail, waits say HungUp).
    void hangUpAt(std::int64_t atMs);

    // A station that answers the PC's telegrams with telegrams of its own
    // (the access controller). Called, under the double's lock, with the body
    // of every frame the PC writes (not the frames to the active interface
    // itself); a returned body arrives replyDelayMs after the station's
    // acknowledgement on a passive bus (after the PC's frame when no station
    // acknowledges), or after the device's answer frame on the active
    // interface, relayed there with a status frame carrying receiveCode.
    using Responder =
        std::function<std::optional<std::vector<std::uint8_t>>(const std::vector<std::uint8_t> &body)>;
    void setResponder(Responder responder, std::int64_t replyDelayMs = 10,
                      std::uint8_t receiveCode = 0x30);

    // Failure knobs.
    void setWriteFails(bool on);
    void setReadFails(bool on);
    void rejectBaudrate(std::int32_t baud);          // configure() fails for it
    void failConfigureCall(int n);                   // the n-th configure() (1-based) fails
    void setCtsOverride(std::optional<kape::serial::LineState> state);
    void setExpectedPath(const std::string &path);   // other paths are Missing
    // Idle waits (nothing scheduled before the deadline) block in real time
    // until input is injected, the wait is aborted or ~5 ms passed, then
    // answer Timeout without moving virtual time. For tests with a second
    // thread that must not race the virtual clock ahead.
    void setIdleWaitsBlock(bool on);

    // The active interface device.
    ActiveDeviceConfig &activeDevice() { return m_device; }
    std::uint8_t registeredPcAddress() const;
    // Interface commands (byte 9 of 0x72 frames) in the order received.
    std::vector<std::uint8_t> commandsReceived() const;
    // A relayed bus telegram (its body) followed by the device's status frame
    // with the given receive code, arriving at atMs.
    void relayTelegram(std::int64_t atMs, const std::vector<std::uint8_t> &body,
                       std::uint8_t receiveCode);

    // A frame built by the double itself (stuffing and checksum), for scripts.
    static std::vector<std::uint8_t> frame(const std::vector<std::uint8_t> &body);

    // --- records ----------------------------------------------------------------
    std::vector<WrittenByte> written() const;
    std::vector<std::uint8_t> writtenBytes() const;
    void clearWritten();
    std::vector<RtsChange> rtsChanges() const;
    std::vector<std::int32_t> configuredBaudrates() const;   // successful ones
    std::int32_t baudrate() const;
    bool rts() const;
    bool dtr() const;
    int openCount() const;
    // Calls of waitReadable() so far (a thread that spins makes thousands).
    long waitCalls() const;
    int closeCount() const;
    int purgeCount() const;
    std::string lastPath() const;
    // Frames (unstuffed bodies, checksum dropped) the PC wrote, in order.
    std::vector<std::vector<std::uint8_t>> framesWritten() const;

private:
    struct Input {
        std::int64_t atMs;
        std::uint8_t byte;
    };
    struct Station {
        StationReply reply;
        std::int64_t delayMs;
        std::uint8_t otherByte;
    };

    int queuedLocked(std::int64_t now) const;
    void scheduleLocked(std::int64_t atMs, const std::vector<std::uint8_t> &bytes, std::int64_t gapMs);
    void peerFrameLocked(const std::vector<std::uint8_t> &body, std::int64_t now);
    bool hungUpLocked(std::int64_t now) const;

    FakeClock &m_clock;
    PeerProfile m_profile;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;

    bool m_open = false;
    bool m_rts = false;
    bool m_dtr = false;
    std::int32_t m_baud = 0;
    bool m_aborted = false;
    std::optional<std::int64_t> m_hangUpAt;
    bool m_writeFails = false;
    bool m_readFails = false;
    std::set<std::int32_t> m_rejected;
    int m_configureCalls = 0;
    std::set<int> m_failingCalls;
    std::optional<kape::serial::LineState> m_ctsOverride;
    std::string m_expectedPath;
    bool m_idleBlocks = false;

    std::deque<Input> m_input;   // sorted by arrival time
    std::map<std::uint8_t, Station> m_stations;
    ActiveDeviceConfig m_device;
    std::uint8_t m_pcAddress = 0xF0;
    std::vector<std::uint8_t> m_commands;
    Responder m_responder;
    std::int64_t m_replyDelayMs = 10;
    std::uint8_t m_replyReceiveCode = 0x30;

    // Parser of the PC's output.
    bool m_outInFrame = false;
    bool m_outEscape = false;
    std::vector<std::uint8_t> m_outFrame;
    std::vector<std::vector<std::uint8_t>> m_frames;

    std::vector<WrittenByte> m_written;
    std::vector<RtsChange> m_rtsChanges;
    std::vector<std::int32_t> m_bauds;
    int m_opens = 0;
    long m_waitCalls = 0;
    int m_closes = 0;
    int m_purges = 0;
    std::string m_lastPath;
};

} // namespace kape::test
