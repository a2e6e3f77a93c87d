/*
 * Gives the serial code one shared monotonic clock. nowMs returns milliseconds, and sleepUntil
 * waits for an absolute deadline on the same time base.
 */
#include "platform/serial/PosixSerialLine.h"

#include <cerrno>
#include <ctime>

namespace kape::serial {

namespace {

class MonotonicClock final : public Clock {
public:
    std::int64_t nowMs() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    void sleepUntil(std::int64_t deadlineMs) override
    {
        timespec ts{};
        ts.tv_sec = deadlineMs / 1000;
        ts.tv_nsec = (deadlineMs % 1000) * 1000000;
        // Restarting after EINTR is harmless because the deadline is absolute.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
};

} // namespace

Clock &systemClock()
{
    static MonotonicClock clock;
    return clock;
}

} // namespace kape::serial
