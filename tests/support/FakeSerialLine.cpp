/*
 * Provides the virtual clock and the serial line double. Bytes written by the code under test are
 * recorded and parsed into frames, and each finished frame goes to the peer model for the profile.
 * The peer model queues its answers at future virtual times in a sorted input queue. Reads and
 * waits only see bytes whose time has come, and waitReadable moves the clock to the next event
 * before its deadline. One mutex guards all line state.
 */
#include "tests/support/FakeSerialLine.h"

#include <algorithm>
#include <chrono>

namespace kape::test {

using kape::serial::LineState;
using kape::serial::OpenResult;
using kape::serial::WaitResult;

// --- FakeClock -------------------------------------------------------------------

std::int64_t FakeClock::nowMs() const
{
    // With a per-read step set, each call returns the current time and then moves the clock on by
    // the step, because fetch_add yields the old value: with step 2 at time 100, calls return 100,
    // 102, 104.
    const std::int64_t step = m_perRead.load();
    if (step == 0)
        return m_now.load();
    return m_now.fetch_add(step);
}

void FakeClock::advanceTo(std::int64_t ms)
{
    // Compare-and-swap loop so concurrent advances never move time back: a failed exchange reloads
    // cur, and the loop ends once any thread has reached ms or beyond.
    std::int64_t cur = m_now.load();
    while (cur < ms && !m_now.compare_exchange_weak(cur, ms)) {
    }
}

// --- FakeSerialLine ----------------------------------------------------------------

FakeSerialLine::FakeSerialLine(FakeClock &clock, PeerProfile profile)
    : m_clock(clock)
    , m_profile(profile)
{
}

FakeSerialLine::~FakeSerialLine() = default;

// Stuffs 0x10 before each body byte 0x10 or 0x03. The sum includes those inserted bytes, and the
// checksum brings it to zero modulo 256: body {0x40, 0x02, 0xF0} sums to 0x132, giving check 0xCE.
std::vector<std::uint8_t> FakeSerialLine::frame(const std::vector<std::uint8_t> &body)
{
    std::vector<std::uint8_t> out{0x02};
    int sum = 0;
    for (std::uint8_t b : body) {
        if (b == 0x10 || b == 0x03) {
            out.push_back(0x10);
            sum += 0x10;
        }
        out.push_back(b);
        sum += b;
    }
    int check = (0x100 - (sum % 0x100)) % 0x100;
    if (check == 0x10 || check == 0x03) {
        out.push_back(0x10);
        check -= 0x10;
    }
    out.push_back(std::uint8_t(check));
    out.push_back(0x03);
    return out;
}

OpenResult FakeSerialLine::open(const std::string &devicePath)
{
    std::lock_guard lk(m_mutex);
    m_lastPath = devicePath;
    // The failing profiles answer before any path check, yet lastPath still records the attempt.
    switch (m_profile) {
    case PeerProfile::Missing:
        return OpenResult::Missing;
    case PeerProfile::Busy:
        return OpenResult::Busy;
    case PeerProfile::Failing:
        return OpenResult::Failed;
    default:
        break;
    }
    // An empty expected path accepts any non-empty path.
    if (devicePath.empty() || (!m_expectedPath.empty() && devicePath != m_expectedPath))
        return OpenResult::Missing;
    // A second open without close reports Busy.
    if (m_open)
        return OpenResult::Busy;
    m_open = true;
    // Opening clears an abort left from an earlier wait.
    m_aborted = false;
    ++m_opens;
    return OpenResult::Ok;
}

bool FakeSerialLine::isOpen() const
{
    std::lock_guard lk(m_mutex);
    return m_open;
}

void FakeSerialLine::close()
{
    std::lock_guard lk(m_mutex);
    if (m_open)
        ++m_closes;
    m_open = false;
    // Wakes a real-time idle wait, which then reports Error.
    m_cv.notify_all();
}

bool FakeSerialLine::configure(const kape::serial::LineSettings &settings)
{
    std::lock_guard lk(m_mutex);
    // Counted before any check, so failConfigureCall's n counts every call, including calls
    // failing for other reasons; only successful calls change the speed and are recorded.
    ++m_configureCalls;
    if (!m_open || settings.baudrate <= 0 || m_rejected.count(settings.baudrate)
        || m_failingCalls.count(m_configureCalls))
        return false;
    m_baud = settings.baudrate;
    m_bauds.push_back(settings.baudrate);
    return true;
}

bool FakeSerialLine::setRts(bool on)
{
    std::lock_guard lk(m_mutex);
    if (!m_open)
        return false;
    m_rts = on;
    // Stamped with peek so recording does not trigger the per-read clock advance.
    m_rtsChanges.push_back({m_clock.peek(), on});
    return true;
}

bool FakeSerialLine::setDtr(bool on)
{
    std::lock_guard lk(m_mutex);
    if (!m_open)
        return false;
    m_dtr = on;
    return true;
}

LineState FakeSerialLine::cts() const
{
    std::lock_guard lk(m_mutex);
    // An override wins over every profile; only the passive converter loops RTS back to CTS.
    if (m_ctsOverride)
        return *m_ctsOverride;
    if (m_profile == PeerProfile::PassiveConverter)
        return m_rts ? LineState::On : LineState::Off;
    return LineState::Off;
}

LineState FakeSerialLine::dsr() const
{
    return LineState::Off;
}

void FakeSerialLine::purge(bool input, bool output)
{
    std::lock_guard lk(m_mutex);
    ++m_purges;
    // Drops only bytes that have already arrived; bytes scheduled for later stay queued.
    if (input) {
        const std::int64_t now = m_clock.peek();
        while (!m_input.empty() && m_input.front().atMs <= now)
            m_input.pop_front();
    }
}

// The queue is sorted by arrival, so the first byte still in the future ends the count.
int FakeSerialLine::queuedLocked(std::int64_t now) const
{
    int n = 0;
    for (const Input &in : m_input) {
        if (in.atMs > now)
            break;
        ++n;
    }
    return n;
}

bool FakeSerialLine::hungUpLocked(std::int64_t now) const
{
    return m_hangUpAt && *m_hangUpAt <= now;
}

int FakeSerialLine::inputQueued() const
{
    std::lock_guard lk(m_mutex);
    if (!m_open)
        return -1;
    return queuedLocked(m_clock.peek());
}

int FakeSerialLine::readAvailable(std::uint8_t *buf, std::size_t maxLen)
{
    std::lock_guard lk(m_mutex);
    const std::int64_t now = m_clock.peek();
    // Once the hang-up time has passed, reads fail even with bytes still queued. Returns 0 when
    // nothing has arrived yet.
    if (!m_open || m_readFails || hungUpLocked(now))
        return -1;
    std::size_t n = 0;
    while (n < maxLen && !m_input.empty() && m_input.front().atMs <= now) {
        buf[n++] = m_input.front().byte;
        m_input.pop_front();
    }
    return int(n);
}

int FakeSerialLine::write(const std::uint8_t *data, std::size_t len)
{
    std::lock_guard lk(m_mutex);
    const std::int64_t now = m_clock.peek();
    if (!m_open || m_writeFails || hungUpLocked(now))
        return -1;
    // Every byte of one call gets the same virtual time and the speed in force, then passes
    // through the frame parser.
    for (std::size_t i = 0; i < len; ++i) {
        const std::uint8_t b = data[i];
        m_written.push_back({now, b, m_baud});
        // Follow the PC's frames with a parser of our own.
        if (!m_outInFrame) {
            // Bytes between frames are recorded but not parsed.
            if (b == 0x02) {
                m_outInFrame = true;
                m_outEscape = false;
                m_outFrame.clear();
            }
            continue;
        }
        if (m_outEscape) {
            m_outFrame.push_back(b);
            m_outEscape = false;
        } else if (b == 0x10) {
            m_outEscape = true;
        } else if (b == 0x03) {
            m_outInFrame = false;
            // The last unstuffed byte before the end is the checksum. The body without it goes to
            // the peer while the lock is still held, so a responder runs under it.
            std::vector<std::uint8_t> body = m_outFrame;
            if (!body.empty())
                body.pop_back();   // the checksum
            m_frames.push_back(body);
            peerFrameLocked(body, now);
        } else {
            m_outFrame.push_back(b);
        }
    }
    return int(len);
}

void FakeSerialLine::peerFrameLocked(const std::vector<std::uint8_t> &body, std::int64_t now)
{
    if (body.empty())
        return;
    const std::uint8_t target = body[0];
    // On a passive bus the responder's reply comes after the station's delay plus replyDelayMs,
    // and the station's answer after its delay alone: with delay 5 and replyDelayMs 10, ACK
    // arrives at now+5 and the reply at now+15.
    if (m_profile == PeerProfile::PassiveConverter) {
        const auto it = m_stations.find(target);
        if (m_responder) {
            if (const auto reply = m_responder(body)) {
                const std::int64_t at =
                    now + (it != m_stations.end() ? it->second.delayMs : 0) + m_replyDelayMs;
                scheduleLocked(at, frame(*reply), 0);
            }
        }
        // Targets without a station get no acknowledgement, though the responder may still have
        // answered.
        if (it == m_stations.end())
            return;
        const Station &st = it->second;
        switch (st.reply) {
        case StationReply::Ack:
            scheduleLocked(now + st.delayMs, {0x06}, 0);
            break;
        case StationReply::Nak:
            scheduleLocked(now + st.delayMs, {0x15}, 0);
            break;
        case StationReply::OtherByte:
            scheduleLocked(now + st.delayMs, {st.otherByte}, 0);
            break;
        case StationReply::Silent:
            break;
        }
        return;
    }
    if (m_profile != PeerProfile::ActiveInterface)
        return;

    // Status frame to the registered PC address from 0x4B, type 0x03, with the answer code in byte
    // 9.
    auto answer = [&](std::uint8_t code) {
        scheduleLocked(now + m_device.answerDelayMs,
                       frame({m_pcAddress, 0x73, 0x4B, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, code}), 0);
    };
    // Commands sit in byte 9; shorter command frames are dropped without being recorded.
    if (target == 0x4B && body.size() >= 2 && body[1] == 0x72) {
        if (body.size() < 10)
            return;
        const std::uint8_t command = body[9];
        m_commands.push_back(command);
        if (m_device.answerCommands && !m_device.silentCommands.count(command))
            answer(0x01);
        return;
    }
    // Byte 4 becomes the address of every later status frame and relay.
    if (target == 0x4B && body.size() >= 5 && body[1] == 0x73 && body[3] == 0x01) {
        m_pcAddress = body[4];   // registration or address change
        return;
    }
    // Any other frame counts as a bus telegram: the device answers it. A responder reply then
    // arrives replyDelayMs after that answer, followed by a type 0x04 status frame with the
    // configured receive code.
    if (m_device.answerTelegrams)
        answer(m_device.answerCode);
    if (m_responder) {
        if (const auto reply = m_responder(body)) {
            std::vector<std::uint8_t> bytes = frame(*reply);
            const std::vector<std::uint8_t> status = frame(
                {m_pcAddress, 0x73, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, m_replyReceiveCode});
            bytes.insert(bytes.end(), status.begin(), status.end());
            scheduleLocked(now + m_device.answerDelayMs + m_replyDelayMs, bytes, 0);
        }
    }
}

void FakeSerialLine::setResponder(Responder responder, std::int64_t replyDelayMs,
                                  std::uint8_t receiveCode)
{
    // Replaces any earlier responder; an empty function turns answering off, since peerFrameLocked
    // tests it before calling.
    std::lock_guard lk(m_mutex);
    m_responder = std::move(responder);
    m_replyDelayMs = replyDelayMs;
    m_replyReceiveCode = receiveCode;
}

// Each pass checks closed, then aborted, then hung up, then arrived input, so an abort outranks a
// hang-up and a hang-up hides queued bytes.
WaitResult FakeSerialLine::waitReadable(std::int64_t deadlineMs)
{
    std::unique_lock lk(m_mutex);
    ++m_waitCalls;
    for (;;) {
        if (!m_open)
            return WaitResult::Error;
        if (m_aborted)
            return WaitResult::Aborted;
        const std::int64_t now = m_clock.peek();
        if (hungUpLocked(now))
            return WaitResult::HungUp;
        if (queuedLocked(now) > 0)
            return WaitResult::Ready;
        // Nothing has arrived yet, so a queued front byte lies in the future. The next event is
        // the earlier of that byte and the hang-up. With deadline 1000100 and a byte due at
        // 1000040, the clock jumps to 1000040 and the next pass answers Ready.
        std::optional<std::int64_t> next;
        if (!m_input.empty())
            next = m_input.front().atMs;
        if (m_hangUpAt && (!next || *m_hangUpAt < *next))
            next = m_hangUpAt;
        if (next && *next <= deadlineMs) {
            m_clock.advanceTo(*next);
            continue;
        }
        // Blocking mode waits up to 5 ms in real time for a notify and leaves virtual time where
        // it is.
        if (m_idleBlocks) {
            m_cv.wait_for(lk, std::chrono::milliseconds(5));
            if (!m_open)
                return WaitResult::Error;
            if (m_aborted)
                return WaitResult::Aborted;
            if (queuedLocked(m_clock.peek()) > 0)
                return WaitResult::Ready;
            return WaitResult::Timeout;
        }
        // Nothing happens before the deadline, so time jumps straight to it.
        m_clock.advanceTo(deadlineMs);
        return WaitResult::Timeout;
    }
}

void FakeSerialLine::abortWait()
{
    std::lock_guard lk(m_mutex);
    // Every later wait answers Aborted until clearAbort or a new open.
    m_aborted = true;
    m_cv.notify_all();
}

void FakeSerialLine::clearAbort()
{
    std::lock_guard lk(m_mutex);
    m_aborted = false;
}

bool FakeSerialLine::hungUp() const
{
    std::lock_guard lk(m_mutex);
    return hungUpLocked(m_clock.peek());
}

void FakeSerialLine::scheduleLocked(std::int64_t atMs, const std::vector<std::uint8_t> &bytes,
                                    std::int64_t gapMs)
{
    // Byte i arrives at atMs plus i times gapMs.
    std::int64_t t = atMs;
    for (std::uint8_t b : bytes) {
        // Keep the queue sorted by arrival; equal times keep their order.
        auto pos = std::upper_bound(m_input.begin(), m_input.end(), t,
                                    [](std::int64_t v, const Input &in) { return v < in.atMs; });
        m_input.insert(pos, Input{t, b});
        t += gapMs;
    }
    // Lets a real-time idle wait see new bytes without waiting out its 5 ms.
    m_cv.notify_all();
}

void FakeSerialLine::scheduleInput(std::int64_t atMs, const std::vector<std::uint8_t> &bytes,
                                   std::int64_t gapMs)
{
    std::lock_guard lk(m_mutex);
    scheduleLocked(atMs, bytes, gapMs);
}

void FakeSerialLine::injectInput(const std::vector<std::uint8_t> &bytes)
{
    std::lock_guard lk(m_mutex);
    // Arrival at the current virtual time, so the bytes are readable at once.
    scheduleLocked(m_clock.peek(), bytes, 0);
}

void FakeSerialLine::addStation(std::uint8_t address, StationReply reply, std::int64_t delayMs,
                                std::uint8_t otherByte)
{
    std::lock_guard lk(m_mutex);
    // A second call for the same address replaces the station.
    m_stations[address] = Station{reply, delayMs, otherByte};
}

void FakeSerialLine::hangUpAt(std::int64_t atMs)
{
    std::lock_guard lk(m_mutex);
    // A later call moves the hang-up time; a time already past takes effect at once.
    m_hangUpAt = atMs;
    m_cv.notify_all();
}

void FakeSerialLine::setWriteFails(bool on)
{
    std::lock_guard lk(m_mutex);
    m_writeFails = on;
}

void FakeSerialLine::setReadFails(bool on)
{
    std::lock_guard lk(m_mutex);
    m_readFails = on;
}

void FakeSerialLine::rejectBaudrate(std::int32_t baud)
{
    std::lock_guard lk(m_mutex);
    m_rejected.insert(baud);
}

void FakeSerialLine::failConfigureCall(int n)
{
    std::lock_guard lk(m_mutex);
    m_failingCalls.insert(n);
}

void FakeSerialLine::setCtsOverride(std::optional<LineState> state)
{
    std::lock_guard lk(m_mutex);
    m_ctsOverride = state;
}

void FakeSerialLine::setExpectedPath(const std::string &path)
{
    std::lock_guard lk(m_mutex);
    m_expectedPath = path;
}

void FakeSerialLine::setIdleWaitsBlock(bool on)
{
    std::lock_guard lk(m_mutex);
    m_idleBlocks = on;
}

std::uint8_t FakeSerialLine::registeredPcAddress() const
{
    std::lock_guard lk(m_mutex);
    return m_pcAddress;
}

std::vector<std::uint8_t> FakeSerialLine::commandsReceived() const
{
    std::lock_guard lk(m_mutex);
    return m_commands;
}

void FakeSerialLine::relayTelegram(std::int64_t atMs, const std::vector<std::uint8_t> &body,
                                   std::uint8_t receiveCode)
{
    std::lock_guard lk(m_mutex);
    std::vector<std::uint8_t> bytes = frame(body);
    // Uses the PC address registered at call time, not at arrival.
    const std::vector<std::uint8_t> status =
        frame({m_pcAddress, 0x73, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, receiveCode});
    bytes.insert(bytes.end(), status.begin(), status.end());
    scheduleLocked(atMs, bytes, 0);
}

std::vector<WrittenByte> FakeSerialLine::written() const
{
    std::lock_guard lk(m_mutex);
    return m_written;
}

std::vector<std::uint8_t> FakeSerialLine::writtenBytes() const
{
    std::lock_guard lk(m_mutex);
    std::vector<std::uint8_t> out;
    out.reserve(m_written.size());
    for (const WrittenByte &w : m_written)
        out.push_back(w.byte);
    return out;
}

void FakeSerialLine::clearWritten()
{
    // Clears records only: the parser state, received commands and RTS changes stay, so a frame
    // written across the clear still completes.
    std::lock_guard lk(m_mutex);
    m_written.clear();
    m_frames.clear();
}

std::vector<RtsChange> FakeSerialLine::rtsChanges() const
{
    std::lock_guard lk(m_mutex);
    return m_rtsChanges;
}

std::vector<std::int32_t> FakeSerialLine::configuredBaudrates() const
{
    std::lock_guard lk(m_mutex);
    return m_bauds;
}

std::int32_t FakeSerialLine::baudrate() const
{
    std::lock_guard lk(m_mutex);
    return m_baud;
}

bool FakeSerialLine::rts() const
{
    std::lock_guard lk(m_mutex);
    return m_rts;
}

bool FakeSerialLine::dtr() const
{
    std::lock_guard lk(m_mutex);
    return m_dtr;
}

long FakeSerialLine::waitCalls() const
{
    std::lock_guard lk(m_mutex);
    return m_waitCalls;
}

int FakeSerialLine::openCount() const
{
    std::lock_guard lk(m_mutex);
    return m_opens;
}

int FakeSerialLine::closeCount() const
{
    std::lock_guard lk(m_mutex);
    return m_closes;
}

int FakeSerialLine::purgeCount() const
{
    std::lock_guard lk(m_mutex);
    return m_purges;
}

std::string FakeSerialLine::lastPath() const
{
    std::lock_guard lk(m_mutex);
    return m_lastPath;
}

std::vector<std::vector<std::uint8_t>> FakeSerialLine::framesWritten() const
{
    std::lock_guard lk(m_mutex);
    return m_frames;
}

} // namespace kape::test
