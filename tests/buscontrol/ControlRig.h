// A KeBus32 control over the fake line, with beeps and traces recorded.
// Traces may come from the watch thread, so they are collected under a lock.
#pragma once

#include "buscontrol/KeBus32.h"
#include "tests/support/FakeSerialLine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kape::test {

struct ControlRig {
    FakeClock clock;
    std::vector<std::pair<int, int>> beeps;
    std::mutex traceMutex;
    std::vector<std::string> traceLines;
    FakeSerialLine *line = nullptr;   // owned by control
    std::unique_ptr<KeBus32> control;

    explicit ControlRig(PeerProfile profile, std::int64_t startMs = 1'000'000)
        : clock(startMs)
    {
        auto fake = std::make_unique<FakeSerialLine>(clock, profile);
        line = fake.get();
        KeBus32Options options;
        options.line = std::move(fake);
        options.clock = &clock;
        options.deviceResolver = [](int n) { return "/dev/fakeCOM" + std::to_string(n); };
        options.beeper = [this](int hz, int ms) { beeps.emplace_back(hz, ms); };
        options.trace = [this](const QString &t) {
            std::lock_guard lock(traceMutex);
            traceLines.push_back(t.toStdString());
        };
        control = std::make_unique<KeBus32>(std::move(options));
    }
    ~ControlRig() { control.reset(); }

    std::vector<std::string> traces()
    {
        std::lock_guard lock(traceMutex);
        return traceLines;
    }

    std::vector<std::uint8_t> rxBody() const
    {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < control->ReceivedTeleLen(); ++i)
            out.push_back(std::uint8_t(control->ReceivedTeleBytes(qint16(i))));
        return out;
    }
};

// The transmit telegram as the control's byte-wise property shows it.
inline std::vector<std::uint8_t> txBody(KeBus32 &c)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < c.TransmitTeleLen(); ++i)
        out.push_back(std::uint8_t(c.TransmitTeleBytes(qint16(i))));
    return out;
}

// Let events through until cond holds; false when it does not within a
// generous limit (a hang, not a measure of speed).
inline bool waitUntil(const std::function<bool()> &cond, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(2);
    }
    return true;
}

} // namespace kape::test
