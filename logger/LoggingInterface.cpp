/*
 * Wraps one event writer and its pending table behind a logging flag. startLogging() writes the
 * start row, clears the table and sets the flag. Only after that do feedTelegram() and timerTick()
 * feed the table and pass the events it releases to the writer. stopLogging() clears the flag,
 * writes every waiting entry, then the stop row. closeQuiet() drops waiting entries unwritten.
 */
#include "logger/LoggingInterface.h"

#include "shared/Language.h"

WriterTexts fWriterTextsFromLanguage()
{
    return {fGetText(2100), fGetText(2400), fGetText(2102), fGetText(2101)};
}

LoggingInterface::LoggingInterface(int interfaceNr, const kape::serial::Clock &monotonic, WallClock wallClock)
    : m_writer(interfaceNr), m_clock(monotonic), m_wall(std::move(wallClock))
{
}

QDateTime LoggingInterface::now() const
{
    // Without an injected wall clock the system's local time is used.
    return m_wall ? m_wall() : QDateTime::currentDateTime();
}

bool LoggingInterface::open(const QString &dbPath, QString *error)
{
    m_logging = false;
    return m_writer.open(dbPath, error);
}

void LoggingInterface::startLogging()
{
    m_writer.writeStartRow(now());
    m_pending.clear();
    m_logging = true;
}

void LoggingInterface::write(std::vector<tPendingEvent> &&events)
{
    for (auto &ev : events)
        m_writer.writeAccessEvent(ev);
}

DecodedTelegram LoggingInterface::feedTelegram(const ReceivedTelegram &tele)
{
    if (!m_logging)
        return {};
    const DecodedTelegram d = fDecodeTelegram(tele);
    // A telegram without a reception time gets the time it is decoded.
    const QDateTime when = tele.timeDate.isValid() ? tele.timeDate : now();
    // Timeouts run on the monotonic milliseconds, while `when` is the time recorded on the events.
    write(m_pending.apply(d, when, m_clock.nowMs()));
    return d;
}

void LoggingInterface::timerTick()
{
    if (!m_logging)
        return;
    write(m_pending.takeTimedOut(m_clock.nowMs()));
}

int LoggingInterface::closeWaiting()
{
    // Counted before the move so the return value survives handing the vector to write().
    auto events = m_pending.closeAll();
    const int n = int(events.size());
    write(std::move(events));
    return n;
}

bool LoggingInterface::stopLogging()
{
    // The flag drops first, so a timer tick or telegram arriving during the flush adds nothing.
    m_logging = false;
    closeWaiting();
    m_writer.writeStopRow(now());
    return m_writer.closeLater();
}

void LoggingInterface::closeQuiet()
{
    m_logging = false;
    m_pending.clear();
    m_writer.closeQuiet();
}

PendingCodeTimer::PendingCodeTimer(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &PendingCodeTimer::tick);
}

void PendingCodeTimer::setIntervalMs(std::int32_t ms)
{
    m_intervalMs = ms;
    if (ms > 0) {
        m_timer.setInterval(ms);
        m_timer.start();
    } else {
        m_timer.stop();
    }
}
