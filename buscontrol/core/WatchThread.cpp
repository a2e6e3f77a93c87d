#include "buscontrol/core/WatchThread.h"

#include <algorithm>
#include <chrono>

namespace kebus {

using kape::serial::WaitResult;

namespace {
// How long one wait for input lasts before the thread looks at its flags
// again (it is woken earlier by input, an abort or a hang-up).
constexpr std::int64_t kInputWaitMs = 1000;
// How long the thread sleeps while the gate is closed before it looks at the
// line for a hang-up (it is woken earlier by wake() and by stopping).
constexpr int kGateSleepMs = 200;
}

WatchedCore::WatchedCore(std::unique_ptr<kape::serial::SerialLine> line, CoreOptions options,
                         WatchCallbacks callbacks)
    : KeBusCore(std::move(line), std::move(options))
    , m_callbacks(std::move(callbacks))
{
}

WatchedCore::~WatchedCore()
{
    if (Connected())
        ClosePort();
    stopWatchThread();
}

bool WatchedCore::hasOwner()
{
    return m_callbacks.hasOwner ? m_callbacks.hasOwner() : true;
}

void WatchedCore::wake()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_woken = true;
    }
    m_wakeCv.notify_all();
}

bool WatchedCore::gateOpen() const
{
    const CommBlock &b = comm();
    const std::int16_t kind = b.InterfaceKind.load();
    return b.ThreadReceive.load() && b.ReadyForReceive.load() && b.UseEventNotification.load()
        && (kind == IF_KIND_PASSIVE || kind == IF_KIND_USB);
}

void WatchedCore::sleepGate(int timeoutMs)
{
    m_idleSleeps.fetch_add(1);
    std::unique_lock lock(m_wakeMutex);
    m_wakeCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return m_woken || m_stop.load(); });
    m_woken = false;
}

bool WatchedCore::startWatchThread()
{
    // Called by OpenPort with the line mutex held.
    if (m_thread.joinable())
        m_thread.join();   // an earlier thread that ended by itself
    m_lineFailed = false;
    // A thread that could never receive is not started: without event
    // notification the container receives only through the synchronous calls.
    if (!comm().UseEventNotification.load())
        return true;
    m_stop = false;
    m_lineFailed = false;
    {
        std::lock_guard lock(m_wakeMutex);
        m_woken = false;
    }
    comm().ThreadState = THREAD_RUNNING;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        comm().ThreadState = THREAD_NONE;
        return false;
    }
    return true;
}

void WatchedCore::stopWatchThread()
{
    if (!m_thread.joinable())
        return;
    std::int16_t running = THREAD_RUNNING;
    comm().ThreadState.compare_exchange_strong(running, THREAD_STOPPING);
    m_stop = true;
    line().abortWait();   // ends a wait for input or a wait inside a receive pass
    m_wakeCv.notify_all();
    {
        std::lock_guard lock(m_wakeMutex);
        m_woken = true;
    }
    m_wakeCv.notify_all();
    m_thread.join();
}

bool WatchedCore::receiveIdle(int *bytesLeft, bool wait)
{
    std::unique_lock lock(lineMutex(), std::defer_lock);
    if (wait) {
        lock.lock();
    } else if (!lock.try_lock()) {
        *bytesLeft = -1;
        return false;
    }
    const CommBlock &b = comm();
    *bytesLeft = (line().isOpen() ? std::max(0, line().inputQueued()) : 0) + (b.PendingValid.load() ? 1 : 0);
    return b.ReadyForReceive.load() && *bytesLeft == 0;
}

bool WatchedCore::receiveNow()
{
    std::lock_guard lock(lineMutex());
    const CommBlock &b = comm();
    if (!gateOpen() || !(b.PendingValid || inputWaiting()))
        return false;
    trace("*Drain-DoReceive Start\n");
    const bool telegram = doReceiveLocked();
    if (telegram)
        comm().ReadyForReceive = false;
    return telegram;
}

void WatchedCore::fail()
{
    m_lineFailed = true;
    trace("*CommWatchProc-LineFailed\n");
    if (m_callbacks.lineFailed)
        m_callbacks.lineFailed();
}

void WatchedCore::run()
{
    CommBlock &b = comm();
    trace("*CommWatchProc-Start1\n");
    if (b.ThreadReceive) {
        trace("*CommWatchProc-Start2\n");
        while (!m_stop) {
            if (!gateOpen()) {
                sleepGate(kGateSleepMs);
                if (m_stop || gateOpen())
                    continue;
                // Still closed: only look whether the line is still there.
                const WaitResult probe = line().waitReadable(clock().nowMs());
                if (probe == WaitResult::HungUp || probe == WaitResult::Error) {
                    fail();
                    break;
                }
                continue;
            }

            const WaitResult r = line().waitReadable(clock().nowMs() + kInputWaitMs);
            if (r == WaitResult::HungUp || r == WaitResult::Error) {
                fail();
                break;
            }
            if (r == WaitResult::Aborted) {
                if (!m_stop)
                    sleepGate(kGateSleepMs);   // an abort meant for someone else
                continue;
            }
            if (r != WaitResult::Ready)
                continue;

            bool telegram = false;
            bool failed = false;
            {
                std::lock_guard lock(lineMutex());
                if (m_stop)
                    break;
                // A synchronous call may have taken the input or closed the
                // gate while this thread waited for the mutex.
                if (!gateOpen() || !(b.PendingValid || inputWaiting()))
                    continue;
                trace("*CommWatchProc-DoReceive Start\n");
                telegram = doReceiveLocked();
                failed = takeReadFailure() || line().hungUp();
                // Held from here on, as a drain (receiveIdle) sees it.
                if (telegram)
                    b.ReadyForReceive = false;
            }
            if (telegram) {
                trace("*CommWatchProc-DoReceive Ende OK\n");
                if (m_callbacks.telegram)
                    m_callbacks.telegram();
            } else {
                trace("*CommWatchProc-DoReceive Ende NONE\n");
            }
            if (failed && !m_stop) {
                fail();
                break;
            }
        }
    }
    b.ThreadState = THREAD_NONE;
    b.ReadyForReceive = true;
}

} // namespace kebus
