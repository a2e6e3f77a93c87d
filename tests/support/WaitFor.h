// Waiting in a test for something that happens on the event loop or in
// another process: keeps events flowing and polls a condition until it holds
// or the time is up.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace kape::test {

// True as soon as condition() holds; false once ms milliseconds have passed
// without it. Between two looks the pending events are processed and the
// thread sleeps pollMs milliseconds.
template <typename F>
bool waitUntil(F condition, int ms, int pollMs)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(pollMs);
    }
    return true;
}

// A test file's own waitFor(condition[, ms]) with the time-out and polling
// interval that suit what it waits for:
//     constexpr kape::test::Waiter waitFor{30000, 50};
struct Waiter {
    int timeoutMs;
    int pollMs;

    template <typename F>
    bool operator()(F condition) const
    {
        return waitUntil(condition, timeoutMs, pollMs);
    }

    template <typename F>
    bool operator()(F condition, int ms) const
    {
        return waitUntil(condition, ms, pollMs);
    }
};

} // namespace kape::test
