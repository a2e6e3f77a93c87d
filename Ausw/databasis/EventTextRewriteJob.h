// The rewrite of the stored events' texts (fRewriteEventTexts) on a thread
// of its own, over a connection of its own to the project database file, so
// the window that started it goes on taking events meanwhile.
//
// What it guarantees:
// - The range rules of fRewriteEventTexts hold unchanged: each range is one
//   short write transaction, another program's inserts wait at most for one
//   range.
// - Its connection commits without a flush to the disk (synchronous=NORMAL
//   in the write-ahead log): consistent after a crash, and the rewrite can
//   be run again for texts lost to a power cut; no access event is written
//   through it.
// - The counters (events done, events in all) may be read from any thread
//   while the run goes on.
// - A stop asked for ends the run after the range being written: that range
//   is committed whole, none is begun after it. wait() returns once the
//   thread has ended; the destructor asks for the stop and waits, so no
//   thread outlives the job.
#pragma once

#include "Ausw/databasis/AssignmentTexts.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kape::ausw {

class EventTextRewriteJob {
public:
    // `path`: the project database file; `how`: range size and pause (its
    // callbacks are the job's own and are replaced).
    explicit EventTextRewriteJob(QString path, EventTextRewrite how = {});
    ~EventTextRewriteJob();
    EventTextRewriteJob(const EventTextRewriteJob &) = delete;
    EventTextRewriteJob &operator=(const EventTextRewriteJob &) = delete;

    void start();
    // Ends the run after the current range.
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    // True once the thread has ended (at once when it was never started);
    // false when `ms` (negative: no limit) passed first.
    bool wait(int ms = -1);
    bool finished() const { return m_finished; }

    qint64 eventsDone() const { return m_done; }
    qint64 eventsTotal() const { return m_total; }   // -1 until known
    // The longest time one range held the write lock, and the ranges written.
    qint64 longestRangeMs() const { return m_longestNs / 1000000; }
    qint64 ranges() const { return m_ranges; }
    // After the end: whether it succeeded (a stop counts as success), and why not.
    bool ok() const { return m_ok; }
    QString error() const;

private:
    void run();

    QString m_path;
    EventTextRewrite m_how;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_ok{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{-1};
    std::atomic<qint64> m_longestNs{0};
    std::atomic<qint64> m_ranges{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    QString m_error;
};

} // namespace kape::ausw
