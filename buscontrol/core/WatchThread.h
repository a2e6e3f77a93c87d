// The watch thread: with event notification on, an open control receives on
// a thread of its own and hands each telegram to its owner.
//
// The thread waits for input on the line without the line mutex
// (SerialLine::waitReadable, which ClosePort interrupts with abortWait) and
// runs one receive pass (DoReceive) under the mutex. It receives only while
// the receive gate is open: ThreadReceive, ReadyForReceive and the block's
// UseEventNotification all TRUE and a known interface kind (passive or
// active). A pass that stores a telegram clears ReadyForReceive, so one
// telegram is held at a time; later bytes wait in the line's input queue
// until the owner sets ReadyForReceive back and calls wake(). While the gate
// is closed the thread sleeps on a condition variable and looks at the line
// only now and then to notice a hang-up; it never spins.
//
// A line that hangs up or fails ends the thread: ThreadState 0,
// ReadyForReceive TRUE, lineFailed() TRUE, and the lineFailed callback runs
// (on the watch thread) once.
#pragma once

#include "buscontrol/core/KeBusCore.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kebus {

struct WatchCallbacks {
    // On the watch thread, after a telegram was stored in RxTele and
    // ReadyForReceive was cleared.
    std::function<void()> telegram;
    // On the watch thread, as it ends because the line failed.
    std::function<void()> lineFailed;
    // On the owner's thread inside OpenPort: is there an owner to hand
    // telegrams to? Default yes.
    std::function<bool()> hasOwner;
};

class WatchedCore : public KeBusCore {
public:
    WatchedCore(std::unique_ptr<kape::serial::SerialLine> line, CoreOptions options,
                WatchCallbacks callbacks);
    ~WatchedCore() override;   // closes an open port and joins the thread

    // The receive gate may have opened (ReadyForReceive set, notification
    // switched, a send ended): let a sleeping watch thread look again.
    void wake();
    // The last watch thread ended because its line failed. Cleared when the
    // next watch thread starts and by clearLineFailed().
    bool lineFailed() const { return m_lineFailed.load(); }
    void clearLineFailed() { m_lineFailed = false; }
    // A watch thread runs (ThreadState running or asked to stop).
    bool threadRunning() const { return comm().ThreadState.load() != THREAD_NONE; }
    // For a drain before the stop: true when no receive pass runs, no
    // telegram is held (ReadyForReceive) and the input queue is empty.
    // *bytesLeft: the bytes waiting (input queue and a byte read ahead), -1
    // when a pass runs. With wait, waits for a running pass to end.
    bool receiveIdle(int *bytesLeft, bool wait = false);
    // For the drain: one receive pass on the caller's thread when the gate
    // is open and input waits (as the watch thread would run it). True when
    // it stored a telegram (then held: ReadyForReceive FALSE); the caller
    // delivers it.
    bool receiveNow();
    // Watch passes that found the gate closed and slept (for tests: the
    // thread sleeps instead of spinning).
    long idleSleeps() const { return m_idleSleeps.load(); }

protected:
    bool startWatchThread() override;
    void stopWatchThread() override;
    bool hasOwner() override;

private:
    void run();
    bool gateOpen() const;
    // Sleep until woken, asked to stop or timeoutMs passed.
    void sleepGate(int timeoutMs);
    void fail();

    WatchCallbacks m_callbacks;
    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_woken = false;           // guarded by m_wakeMutex
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_lineFailed{false};
    std::atomic<long> m_idleSleeps{0};
};

} // namespace kebus
