// Uses the installed control: creates one, reads its class information and
// dispatch table, sets a few properties and tries to open an unmapped port.
// Then gives a second control a serial line and a clock of its own (an
// in-memory passive converter whose RTS loops back to CTS), opens it, sends a
// telegram to all stations and receives one the "bus" holds.
#include <KeBus32.h>

#include <QCoreApplication>
#include <QMetaClassInfo>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class SteadyClock final : public kape::serial::Clock {
public:
    std::int64_t nowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepUntil(std::int64_t deadlineMs) override
    {
        const std::int64_t left = deadlineMs - nowMs();
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
};

// A passive converter in memory: what is written is kept, what the bus
// "sends" waits in the input queue.
class LoopLine final : public kape::serial::SerialLine {
public:
    explicit LoopLine(kape::serial::Clock &clock)
        : m_clock(clock)
    {
    }
    std::string opened;
    std::vector<std::uint8_t> written;

    kape::serial::OpenResult open(const std::string &devicePath) override
    {
        opened = devicePath;
        m_open = true;
        return kape::serial::OpenResult::Ok;
    }
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }
    bool configure(const kape::serial::LineSettings &settings) override { return settings.baudrate > 0; }
    bool setRts(bool on) override
    {
        m_rts = on;
        return true;
    }
    bool setDtr(bool) override { return true; }
    kape::serial::LineState cts() const override
    {
        return m_rts ? kape::serial::LineState::On : kape::serial::LineState::Off;
    }
    kape::serial::LineState dsr() const override { return kape::serial::LineState::Unsupported; }
    void purge(bool input, bool) override
    {
        if (input)
            m_input.clear();
    }
    int inputQueued() const override { return int(m_input.size()); }
    int outputQueued() const override { return 0; }
    int write(const std::uint8_t *data, std::size_t len) override
    {
        written.insert(written.end(), data, data + len);
        return int(len);
    }
    bool drain() override { return true; }
    int readAvailable(std::uint8_t *buf, std::size_t maxLen) override
    {
        std::size_t n = 0;
        for (; n < maxLen && !m_input.empty(); ++n) {
            buf[n] = m_input.front();
            m_input.pop_front();
        }
        return int(n);
    }
    kape::serial::WaitResult waitReadable(std::int64_t deadlineMs) override
    {
        if (!m_input.empty())
            return kape::serial::WaitResult::Ready;
        m_clock.sleepUntil(deadlineMs);
        return kape::serial::WaitResult::Timeout;
    }
    void abortWait() override {}
    void clearAbort() override {}
    bool hungUp() const override { return false; }

    // The input the bus holds is only queued once the control has opened
    // and purged the line.
    void release(std::vector<std::uint8_t> bytes) { m_input.insert(m_input.end(), bytes.begin(), bytes.end()); }

private:
    kape::serial::Clock &m_clock;
    std::deque<std::uint8_t> m_input;
    bool m_open = false;
    bool m_rts = false;
};

std::string hex(const std::vector<std::uint8_t> &bytes)
{
    std::string out;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", unsigned(v));
        out += b;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KeBus32 control;
    const QMetaObject *mo = control.metaObject();
    const char *progId = mo->classInfo(mo->indexOfClassInfo("ProgID")).value();
    const char *version = mo->classInfo(mo->indexOfClassInfo("Version")).value();
    control.setCommPort(200);
    control.setTransmitTeleString(QStringLiteral("AB"));
    std::printf("%s %s members=%d port=%d len=%d open=%u\n", progId, version,
                int(KeBus32::dispatchMembers().size()), int(control.CommPort()),
                int(control.TransmitTeleLen()), unsigned(control.OpenPort()));

    // A control on a line of the program's own.
    SteadyClock clock;
    auto line = std::make_unique<LoopLine>(clock);
    LoopLine *own = line.get();
    KeBus32Options options;
    options.line = std::move(line);
    options.clock = &clock;
    options.deviceResolver = [](int n) { return "loop:" + std::to_string(n); };
    options.beeper = [](int, int) {};
    KeBus32 bus(std::move(options));
    bus.setCommPort(3);
    const unsigned opened = bus.OpenPort();
    bus.setTransmitTeleArray(QList<qint16>{0xFF, 0x13, 0xF0});
    bus.TransmitTele();
    const unsigned sendStatus = bus.TransmitTeleStatus();
    own->release({0x02, 0xFF, 0x13, 0x11, 0xDD, 0x03});   // a broadcast from station 0x11
    bus.WaitForReceive(500);
    std::printf("own line %s open=%u kind=%d sent=[%s] status=%u received=[%02X %02X %02X] len=%d status=%u "
                "close=%u\n",
                own->opened.c_str(), opened, int(bus.interfaceKind()), hex(own->written).c_str(), sendStatus,
                unsigned(bus.ReceivedTeleBytes(0)), unsigned(bus.ReceivedTeleBytes(1)),
                unsigned(bus.ReceivedTeleBytes(2)), int(bus.ReceivedTeleLen()), unsigned(bus.ReceivedTeleStatus()),
                unsigned(bus.ClosePort()));
    return 0;
}
