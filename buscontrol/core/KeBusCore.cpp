/*
 * Runs the bus control's port lifecycle and dispatches each receive and send by interface kind
 * over one SerialLine and one CommBlock. OpenPort opens the resolved device at 9600 baud, applies
 * Baudrate, and can detect the interface: a working RTS/CTS loop means passive, an answered probe
 * command means USB. For USB it then switches to kActiveBaudrate, sends two setup commands and
 * registers the PC address. ClosePort stops the watch thread and, for USB, registers the address
 * again and sends two takedown commands. Public line operations take m_lineMutex and call a Locked
 * twin, so the Locked methods can call each other without locking again.
 */
#include "buscontrol/core/KeBusCore.h"

#include "platform/serial/ComMap.h"
#include "platform/serial/PosixSerialLine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kebus {

using kape::serial::LineState;
using kape::serial::OpenResult;
using kape::serial::WaitResult;

namespace {

// Wraps comDevicePath so it fits CoreOptions::deviceResolver; an empty result means the port
// number is unmapped.
std::string defaultDevicePath(int n)
{
    return kape::serial::comDevicePath(n);
}

} // namespace

double systemDateNow()
{
    using namespace std::chrono;
    // Microseconds keep the fraction of a second, which the day value needs.
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(us / 1000000);
    std::tm local{};
    // The broken-down time is only needed for tm_gmtoff, the local offset at this second.
    localtime_r(&secs, &local);
    // Example: at the epoch with an offset of 3600 s, localSeconds is 3600, which is 0.041667 of a
    // day, so the result is 25569.041667.
    const double localSeconds = double(us) / 1e6 + double(local.tm_gmtoff);
    return localSeconds / 86400.0 + 25569.0;   // 1970-01-01 is day 25569
}

KeBusCore::KeBusCore(std::unique_ptr<kape::serial::SerialLine> line, CoreOptions options)
    : m_line(std::move(line))
    , m_block(std::make_unique<CommBlock>())
    , m_clock(options.clock ? options.clock : &kape::serial::systemClock())
    , m_options(std::move(options))
{
    // An empty resolver is replaced so that OpenPort can call it without checking.
    if (!m_options.deviceResolver)
        m_options.deviceResolver = defaultDevicePath;
    CommBlock &b = *m_block;
    // ticks() keeps the low 32 bits of the millisecond clock, so TimerTicks wraps about every 49.7
    // days. Both records start at the construction time, not 0.
    const std::uint32_t t = ticks(m_clock->nowMs());
    b.RxTele.TimerTicks = t;
    b.TxTele.TimerTicks = t;
    b.UseEventNotification = UseEventNotification;
}

KeBusCore::~KeBusCore()
{
    // Only an open port is closed, so destroying a closed control never beeps.
    if (m_block->Open)
        ClosePort();
}

double KeBusCore::dateNow() const
{
    return m_options.dateNow ? m_options.dateNow() : systemDateNow();
}

void KeBusCore::trace(std::string_view text) const
{
    if (m_options.trace) {
        m_options.trace(text);
        return;
    }
    // The environment is read once, at the first trace without a callback; setting the variable
    // later has no effect.
    static const bool enabled = std::getenv("KAPE_BUS_TRACE") != nullptr;
    if (enabled)
        std::fwrite(text.data(), 1, text.size(), stderr);
}

void KeBusCore::beep(int hz, int ms) const
{
    if (m_options.beeper) {
        m_options.beeper(hz, ms);
        return;
    }
    // snprintf truncates anything past 64 bytes, so the buffer cannot overrun.
    char text[64];
    std::snprintf(text, sizeof text, "beep %d Hz %d ms\n", hz, ms);
    trace(text);
}

void KeBusCore::stamp(TeleRecord &rec) const
{
    rec.TimerTicks = ticks(m_clock->nowMs());
    rec.TimeDate = dateNow();
}

// --- line helpers (line mutex held) -------------------------------------------

bool KeBusCore::inputWaiting()
{
    // A closed line never reports input, so callers need no separate Open check.
    return m_line->isOpen() && m_line->inputQueued() > 0;
}

bool KeBusCore::waitForInput(std::int64_t deadlineMs)
{
    if (!m_line->isOpen())
        return false;
    // Queued input returns at once without waiting.
    if (m_line->inputQueued() > 0)
        return true;
    // One wait to the deadline: the line returns early only with input, an
    // abort, a hang-up or an error, and none of those is worth waiting on.
    return m_line->waitReadable(deadlineMs) == WaitResult::Ready;
}

std::optional<std::uint8_t> KeBusCore::readLineByte()
{
    std::uint8_t b = 0;
    // A count of 0 means no byte yet. A negative count marks a failure that takeReadFailure()
    // reports later.
    const int n = m_line->readAvailable(&b, 1);
    if (n == 1)
        return b;
    if (n < 0)
        m_readFailed = true;
    return std::nullopt;
}

std::optional<std::uint8_t> KeBusCore::takePendingByte()
{
    CommBlock &b = *m_block;
    if (!b.PendingValid)
        return std::nullopt;
    b.PendingValid = false;
    // Only the low byte of PendingByte is the byte that was read ahead.
    return static_cast<std::uint8_t>(b.PendingByte & 0xFF);
}

void KeBusCore::purgeInput()
{
    // Only the input queue is discarded; output already written is left alone.
    m_line->purge(true, false);
    m_block->PendingValid = false;
}

void KeBusCore::switchRts()
{
    // Drives RTS to the opposite of the current CTS. Through a looped converter, every call
    // therefore flips CTS.
    if (m_line->cts() == LineState::On)
        m_line->setRts(false);
    else
        m_line->setRts(true);
}

bool KeBusCore::lineSetUp()
{
    kape::serial::LineSettings settings;
    // Only the baud rate comes from the block; the other line settings keep the LineSettings
    // defaults.
    settings.baudrate = m_block->Baudrate;
    if (!m_line->configure(settings))
        return false;
    m_line->setDtr(true);
    m_line->setRts(true);
    return true;
}

void KeBusCore::closeLine()
{
    // InterfaceKind is left as it is; the next OpenPort detects it again when TestForInterface is
    // set.
    m_line->close();
    m_block->Open = false;
}

// --- opening and closing --------------------------------------------------------

std::uint16_t KeBusCore::OpenPort()
{
    std::unique_lock lock(m_lineMutex);
    CommBlock &b = *m_block;
    // Set on every call, even when the port is already open, so that RxTele shows no telegram.
    b.RxTele.Len = -1;
    if (b.Open) {
        beep(1200, 500);
        return OPEN_ALREADY_OPEN;
    }

    const std::string path = m_options.deviceResolver(CommPort);
    // An unmapped port gives an empty path and fails the same way as a device that cannot be
    // opened.
    if (path.empty() || m_line->open(path) != OpenResult::Ok)
        return OPEN_FAILED;
    b.Overlapped = Overlapped;
    m_line->clearAbort();

    kape::serial::LineSettings first;
    first.baudrate = 9600;
    // Open is still false here, so a failure closes the line directly instead of through
    // closeLine.
    if (!m_line->configure(first)) {
        m_line->close();
        return OPEN_LINE_SETTINGS_FAILED;
    }
    // From here on every failure goes through closeLine, which also clears Open.
    b.Open = true;
    b.ReadyForReceive = true;

    if (!lineSetUp()) {
        closeLine();
        return OPEN_SETUP_FAILED;
    }

    if (TestForInterface) {
        // Raw byte mode is off during detection and set-up; each failure path restores the saved
        // value.
        const bool savedRaw = b.TeleAllBytes;
        b.TeleAllBytes = false;
        if (!detectInterface()) {
            closeLine();
            b.TeleAllBytes = savedRaw;
            return OPEN_NO_INTERFACE;
        }
        if (b.InterfaceKind == IF_KIND_USB) {
            kape::serial::LineSettings fast;
            fast.baudrate = kActiveBaudrate;
            if (!m_line->configure(fast)) {
                closeLine();
                b.TeleAllBytes = savedRaw;
                return OPEN_LINE_SETTINGS_FAILED;
            }
            // Each setup command must be answered. The first one that goes silent resets the kind
            // to none and closes the port.
            for (const std::uint8_t command : {IFCMD_SETUP_FIRST, IFCMD_SETUP_SECOND}) {
                sendInterfaceCommand(command, 500);
                if (!commandAnswered()) {
                    b.InterfaceKind = IF_KIND_NONE;
                    closeLine();
                    b.TeleAllBytes = savedRaw;
                    return OPEN_INTERFACE_SILENT;
                }
            }
            sendAddressRegistration();
        }
    }

    // With event notification, telegrams need someone to be handed to.
    if (b.ThreadReceive && !hasOwner()) {
        // Checked only after detection and set-up, so the line is already configured when this
        // fails.
        closeLine();
        return OPEN_NO_WINDOW;
    }

    // Purging both directions discards the answers to the detection and setup commands before
    // normal receiving starts.
    m_line->purge(true, true);
    b.PendingValid = false;   // a byte read ahead belongs to the purged input

    // The watch thread starts last, on a purged and fully set-up line.
    if (b.ThreadReceive && !startWatchThread()) {
        closeLine();
        return OPEN_THREAD_FAILED;
    }
    b.ReadyForReceive = true;
    return OPEN_OK;
}

std::uint16_t KeBusCore::ClosePort()
{
    CommBlock &b = *m_block;
    if (!b.Open) {
        beep(1200, 500);
        return CLOSE_NOT_OPEN;
    }
    // The watch thread takes the mutex for DoReceive, so joining it while holding the mutex could
    // deadlock.
    stopWatchThread();

    std::unique_lock lock(m_lineMutex);
    // The abort that ended the watch thread's wait must not cut short the answer waits of the
    // takedown sends.
    m_line->clearAbort();
    // The kind is read once, so all the branches below test the same value.
    const std::int16_t kind = b.InterfaceKind;
    if (kind == IF_KIND_PASSIVE) {
        m_line->purge(true, true);
        b.PendingValid = false;
        closeLine();
        return CLOSE_OK;
    }
    if (kind == IF_KIND_USB) {
        m_line->purge(true, true);
        b.PendingValid = false;
        // The takedown commands' answers are not checked; the port closes either way.
        sendAddressRegistration();
        sendInterfaceCommand(IFCMD_TAKEDOWN_FIRST, 500);
        sendInterfaceCommand(IFCMD_TAKEDOWN_SECOND, 500);
        closeLine();
        return CLOSE_OK;
    }
    // An unknown kind, such as a port opened without detection, still closes but reports
    // CLOSE_UNKNOWN_KIND.
    beep(1200, 500);
    closeLine();
    return CLOSE_UNKNOWN_KIND;
}

bool KeBusCore::loopTest()
{
    // CTS must follow RTS in both states. A CTS stuck on fails at the first step, so it is not
    // taken for a loop.
    m_line->setRts(false);
    m_clock->sleepFor(50);
    if (m_line->cts() == LineState::On)
        return false;   // CTS on with RTS off: no loop
    m_line->setRts(true);
    m_clock->sleepFor(50);
    return m_line->cts() == LineState::On;
}

bool KeBusCore::detectInterface()
{
    CommBlock &b = *m_block;
    if (loopTest()) {
        b.InterfaceKind = IF_KIND_PASSIVE;
        return true;
    }
    // The kind is USB while the probe is sent and falls back to none when no answer comes.
    b.InterfaceKind = IF_KIND_USB;
    sendInterfaceCommand(IFCMD_PROBE, 500);
    if (commandAnswered())
        return true;
    b.InterfaceKind = IF_KIND_NONE;
    return false;
}

bool KeBusCore::commandAnswered() const
{
    // Without a frame from the last status wait, StatusTele's bytes are not trusted.
    if (!m_statusFresh)
        return false;
    const TeleRecord &s = m_block->StatusTele;
    // An answer either has the interface address at byte 2 or 0xA5 at byte 3. The Len checks keep
    // each read inside the stored frame.
    return (s.Len >= 3 && s.Bytes[2] == ADR_INTERFACE) || (s.Len >= 4 && s.Bytes[3] == 0xA5);
}

void KeBusCore::sendInternal(const std::vector<std::uint8_t> &body, int waitMs)
{
    TeleRecord &tx = m_block->TxTele;
    for (std::size_t i = 0; i < body.size(); ++i)
        tx.Bytes[i] = body[i];
    tx.Len = static_cast<std::int16_t>(body.size());
    // Internal commands are always sent framed, whatever TeleAllBytes says.
    activeSendLocked(waitMs, /*forceFramed=*/true);
}

void KeBusCore::sendInterfaceCommand(std::uint8_t command, int waitMs)
{
    // A fixed ten-byte command frame whose last byte selects the command.
    sendInternal({ADR_INTERFACE, FN_IF_COMMAND, ADR_PC_DEFAULT, 0xA5, 0x00, ADR_INTERFACE, 0x00,
                  ADR_PC_DEFAULT, 0x01, command},
                 waitMs);
}

void KeBusCore::sendAddressRegistration()
{
    // A wait of 0 sends the registration without waiting for an answer.
    sendInternal({ADR_INTERFACE, FN_IF_STATUS, ADR_PC_DEFAULT, 0x01,
                  static_cast<std::uint8_t>(m_block->PCAdr & 0xFF)},
                 0);
}

// --- receive and send by interface kind ------------------------------------------

bool KeBusCore::DoReceive()
{
    std::lock_guard lock(m_lineMutex);
    return doReceiveLocked();
}

bool KeBusCore::doReceiveLocked()
{
    switch (m_block->InterfaceKind.load()) {
    case IF_KIND_PASSIVE:
        return passiveReceiveLocked();
    case IF_KIND_USB:
        return activeDoReceiveLocked();
    default:
        return false;
    }
}

bool KeBusCore::passiveReceive()
{
    std::lock_guard lock(m_lineMutex);
    return passiveReceiveLocked();
}

void KeBusCore::TransmitTele()
{
    std::lock_guard lock(m_lineMutex);
    transmitTeleLocked();
}

void KeBusCore::transmitTeleLocked()
{
    trace("TransmitTele\n");
    switch (m_block->InterfaceKind.load()) {
    case IF_KIND_PASSIVE:
        passiveSendLocked();
        break;
    case IF_KIND_USB:
        activeSendLocked(1000);
        break;
    default: {
        // No interface detected: nothing is sent, and the record says so
        // rather than keeping an earlier send's outcome.
        TeleRecord &tx = m_block->TxTele;
        // An open port with no interface gives TELE_STATUS_NOTHING and a closed one
        // TELE_STATUS_TIMEOUT; either way the earlier send's status is replaced.
        tx.Status = m_block->Open ? TELE_STATUS_NOTHING : TELE_STATUS_TIMEOUT;
        stamp(tx);
        break;
    }
    }
}

void KeBusCore::passiveSend()
{
    std::lock_guard lock(m_lineMutex);
    passiveSendLocked();
}

void KeBusCore::activeSend(int waitMs)
{
    std::lock_guard lock(m_lineMutex);
    activeSendLocked(waitMs);
}

void KeBusCore::WaitforStatus(int waitMs)
{
    std::lock_guard lock(m_lineMutex);
    waitforStatusLocked(waitMs);
}

void KeBusCore::WaitForReceive(std::int32_t durationTicks)
{
    std::lock_guard lock(m_lineMutex);
    waitForReceiveLocked(durationTicks);
}

void KeBusCore::waitForReceiveLocked(std::int32_t durationTicks)
{
    CommBlock &b = *m_block;
    // ThreadReceive is off only while this synchronous receive runs and is restored afterwards.
    const bool saved = b.ThreadReceive;
    b.ThreadReceive = false;
    const std::int64_t t0 = m_clock->nowMs();
    // In 64 bits: DurationTicks is any 32-bit value, INT32_MIN included.
    const std::int64_t window = std::int64_t(durationTicks) - 50;
    // A byte read ahead counts as input, so a receive can start from it without new bytes on the
    // line.
    bool input = b.PendingValid || inputWaiting();
    if (!input && b.Open && window > 0)
        input = waitForInput(t0 + window);
    if (!input || !doReceiveLocked()) {
        // No telegram: never leave the previous telegram's bytes looking
        // like this receive's.
        b.RxTele.Status = TELE_STATUS_NOTHING;
        b.RxTele.Len = -1;
        stamp(b.RxTele);
    }
    b.ThreadReceive = saved;
}

void KeBusCore::TransmitAndReceive(std::int32_t durationTicks)
{
    // One lock covers both the send and the receive, so the watch thread cannot take the answer in
    // between.
    std::lock_guard lock(m_lineMutex);
    transmitTeleLocked();
    const std::uint16_t s = m_block->TxTele.Status;
    // Only TELE_STATUS_ACK, TELE_STATUS_NOACK or status 1 lead to a receive.
    if (s == TELE_STATUS_ACK || s == TELE_STATUS_NOACK || s == 1) {
        waitForReceiveLocked(durationTicks);
    } else {
        m_block->RxTele.Status = TELE_STATUS_NOTHING;
        m_block->RxTele.Len = -1;
        stamp(m_block->RxTele);
    }
}

// --- setters ------------------------------------------------------------------------

void KeBusCore::setUseEventNotification(bool on)
{
    // The member, the block copy and ThreadReceive are set together. A watch thread is neither
    // started nor stopped here.
    UseEventNotification = on;
    CommBlock &b = *m_block;
    b.UseEventNotification = on;
    b.ThreadReceive = on;
    if (b.Open) {
        std::lock_guard lock(m_lineMutex);
        // Input that arrived under the old mode is purged so it is not handed on under the new
        // one.
        m_line->purge(true, true);
        b.PendingValid = false;   // read ahead from the input just purged
    }
    b.ReadyForReceive = true;
}

void KeBusCore::loadedUseEventNotification()
{
    m_block->UseEventNotification = UseEventNotification;
}

void KeBusCore::setQuittTO(std::int16_t ms)
{
    std::lock_guard lock(m_lineMutex);
    QuittTO = ms;
    // The value is stored as unsigned 16 bits, so -1 becomes 65535.
    m_block->OwnAckWindow = static_cast<std::uint16_t>(ms);
}

void KeBusCore::setQuittTOLong(std::int16_t ms)
{
    std::lock_guard lock(m_lineMutex);
    QuittTOLong = ms;
    m_block->ForeignAckWait = static_cast<std::uint16_t>(ms);
}

void KeBusCore::setPCAnswerMode(bool on)
{
    std::lock_guard lock(m_lineMutex);
    // Turning the mode on sets only bit 0; turning it off clears every bit.
    if (on)
        m_block->AnswerBits |= 1;
    else
        m_block->AnswerBits = 0;
}

void KeBusCore::setBaudrate(std::int32_t baud)
{
    std::lock_guard lock(m_lineMutex);
    m_block->Baudrate = baud;
    if (m_block->Open)
        lineSetUp();
}

bool KeBusCore::setCommPort(std::int16_t port)
{
    // The device path is resolved only in OpenPort, so changing the port while open would have no
    // effect.
    if (port < 1 || port > 256 || m_block->Open)
        return false;
    CommPort = port;
    return true;
}

void KeBusCore::setPCAdr(std::int16_t adr)
{
    std::lock_guard lock(m_lineMutex);
    CommBlock &b = *m_block;
    // The announcement uses the old PCAdr as its sender byte, so it is sent before PCAdr changes.
    // PCAdr takes adr in every case; only the announcement is limited to 1..254.
    if (adr >= 1 && adr <= 254 && b.Open && b.InterfaceKind == IF_KIND_USB) {
        sendInternal({ADR_INTERFACE, FN_IF_STATUS, static_cast<std::uint8_t>(b.PCAdr & 0xFF), 0x01,
                      static_cast<std::uint8_t>(adr)},
                     0);
    }
    b.PCAdr = adr;
}

void KeBusCore::ChangeFilters(std::int16_t filterTyp, std::int16_t newValue)
{
    std::lock_guard lock(m_lineMutex);
    auto fill = [&](int base) {
        // Each table has 256 entries, starting at its base in FilterTable.
        for (int i = 0; i < 256; ++i)
            m_block->FilterTable[std::size_t(base + i)] = newValue;
    };
    // The bits combine, so one call can fill several tables with the same value.
    if (filterTyp & FILTER_TARGETS)
        fill(FILTER_BASE_TARGET);
    if (filterTyp & FILTER_FUNCTIONS)
        fill(FILTER_BASE_FUNCTION);
    if (filterTyp & FILTER_TRANSMITTERS)
        fill(FILTER_BASE_TRANSMITTER);
}

bool KeBusCore::setFilterEntry(int base, int adr, std::int32_t value)
{
    // The address is checked before locking, so a call out of range never waits on the mutex.
    if (adr < 0 || adr > 255)
        return false;
    std::lock_guard lock(m_lineMutex);
    m_block->FilterTable[std::size_t(base + adr)] = value;
    return true;
}

std::int32_t KeBusCore::filterEntry(int base, int adr)
{
    if (adr < 0 || adr > 255)
        return 0;
    std::lock_guard lock(m_lineMutex);
    return m_block->FilterTable[std::size_t(base + adr)];
}

void KeBusCore::setTransmitBody(const std::vector<std::uint8_t> &body)
{
    TeleRecord &tx = m_block->TxTele;
    // Bodies longer than kTeleSlots are cut off; Len gives the number of bytes kept.
    const std::size_t n = std::min<std::size_t>(body.size(), kTeleSlots);
    for (std::size_t i = 0; i < n; ++i)
        tx.Bytes[i] = body[i];
    tx.Len = static_cast<std::int16_t>(n);
    rebuildTransmitString();
}

void KeBusCore::rebuildTransmitString()
{
    const TeleRecord &tx = m_block->TxTele;
    TransmitTeleString.clear();
    // A Len of -1 or 0 leaves the string empty.
    for (int i = 0; i < tx.Len && i < kTeleSlots; ++i)
        TransmitTeleString.push_back(static_cast<char>(tx.Bytes[std::size_t(i)] & 0xFF));
}

} // namespace kebus
