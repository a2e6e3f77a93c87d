#include "Ausw/databasis/EventTextRewriteJob.h"

#include <algorithm>
#include <chrono>

namespace kape::ausw {

EventTextRewriteJob::EventTextRewriteJob(QString path, EventTextRewrite how)
    : m_path(std::move(path)), m_how(std::move(how))
{
    m_finished = true;   // nothing runs until start()
}

EventTextRewriteJob::~EventTextRewriteJob()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void EventTextRewriteJob::start()
{
    if (m_thread.joinable())
        return;
    m_finished = false;
    m_thread = std::thread([this] { run(); });
}

bool EventTextRewriteJob::wait(int ms)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (ms < 0)
            m_ended.wait(lock, [this] { return m_finished.load(); });
        else if (!m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_finished.load(); }))
            return false;
    }
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

QString EventTextRewriteJob::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void EventTextRewriteJob::run()
{
    QString error;
    bool ok = false;
    {
        // The connection lives and dies on this thread.
        db::Database db;
        // No flush to the disk in each range's commit: the flush would hold
        // the write lock (and the logging program's inserts) for as long as
        // a busy disk takes. The texts are made from the assignments and can
        // be made again; the next commit with a flush, the logging
        // program's, writes the rewritten ranges through to the disk too.
        db::OpenOptions options;
        options.fullSync = false;
        if (!db.open(m_path, options)) {
            error = db.lastError();
        } else {
            EventTextRewrite how = m_how;
            how.onTotal = [this](qint64 total) { m_total = total; };
            how.onRange = [this](const EventTextRange &r) {
                m_done += r.events;
                ++m_ranges;
                m_longestNs = std::max<qint64>(m_longestNs, r.nanoseconds);
            };
            how.stopRequested = [this] { return m_stop.load(); };
            ok = fRewriteEventTexts(db, how, &error);
            if (ok && !m_stop && m_total >= 0)
                m_done = m_total.load();
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_error = error;
    m_ok = ok;
    m_finished = true;
    m_ended.notify_all();
}

} // namespace kape::ausw
