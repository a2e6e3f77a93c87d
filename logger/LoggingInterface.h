// One logging interface without any UI: its event writer, its table of
// identifications waiting for the controller's answer, and the decoder that
// feeds them. The tray form holds four of these (interface numbers 1 to 4)
// and calls them from its bus controls' TeleReceived, its pending-code timer
// and its start and stop routines.
//
// Typical use by the start and stop routines:
//   start:  open(path) -> startLogging()           (start row, waiting table cleared)
//   run:    feedTelegram(t) for every received telegram; timerTick() per tick
//           (neither waits on the database: rows go to the writer thread)
//   stop:   stopLogging()  (waiting identifications with status 8, then the
//           stop row, then the database is closed on the writer thread without
//           waiting; rows that still cannot be written go to the spool file
//           and the notice handler is told)
//   failed start: closeQuiet()
#pragma once

#include "logger/EventWriter.h"
#include "logger/TelegramDecoder.h"
#include "platform/serial/PosixSerialLine.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

// The writer's texts in the current language (texts 2100, 2400, 2102, 2101).
WriterTexts fWriterTextsFromLanguage();

class LoggingInterface {
public:
    using WallClock = std::function<QDateTime()>;

    // interfaceNr 1 to 4. The monotonic clock times the pending codes out;
    // the wall clock gives the time of start and stop rows.
    explicit LoggingInterface(int interfaceNr,
                              const kape::serial::Clock &monotonic = kape::serial::systemClock(),
                              WallClock wallClock = {});

    int interfaceNr() const { return m_writer.interfaceNr(); }
    EventWriter &writer() { return m_writer; }
    const PendingTable &pending() const { return m_pending; }

    void setTexts(const WriterTexts &texts) { m_writer.setTexts(texts); }
    void setNoticeHandler(std::function<void(const WriterNotice &)> h) { m_writer.setNoticeHandler(std::move(h)); }

    // Opens the project event database and its assignments (fOpenInterfaceDB).
    bool open(const QString &dbPath, QString *error = nullptr);
    bool isOpen() const { return m_writer.isOpen(); }
    // Re-reads the assignments (the command cmdRequeryDG).
    bool requeryAssignments(QString *error = nullptr) { return m_writer.requeryAssignments(error); }

    // Clears the waiting table, writes the start row and starts accepting
    // telegrams. The start row may end up waiting (see EventWriter).
    void startLogging();
    bool isLogging() const { return m_logging; }

    // The decoder: reads the telegram completely, then updates the waiting
    // table and writes the events that are complete. Telegrams are ignored
    // while the interface is not logging. Returns how the telegram was read.
    DecodedTelegram feedTelegram(const ReceivedTelegram &tele);

    // The pending-code timer: writes each code identification that has
    // waited more than two whole seconds with status 2.
    void timerTick();

    // Writes every waiting identification with status 8 and the access mode of
    // its own module (logging stops). Returns the number written or queued.
    int closeWaiting();

    // closeWaiting(), the stop row, then the database is closed
    // (EventWriter::closeLater(): never waits on the database). Rows left in
    // the spool file or lost are told through the notice handler afterwards;
    // EventWriter::waitForClosing() waits for them. False when the writer was
    // not open.
    bool stopLogging();
    // Closes the database without writing anything (after a failed start).
    void closeQuiet();

private:
    void write(std::vector<tPendingEvent> &&events);
    QDateTime now() const;

    EventWriter m_writer;
    PendingTable m_pending;
    const kape::serial::Clock &m_clock;
    WallClock m_wall;
    bool m_logging = false;
};

// The pending-code timer: fires every `gFalseCodeCheckMs` milliseconds
// (a 32-bit value; 0 or less switches it off).
class PendingCodeTimer : public QObject {
    Q_OBJECT
public:
    explicit PendingCodeTimer(QObject *parent = nullptr);
    void setIntervalMs(std::int32_t ms);
    std::int32_t intervalMs() const { return m_intervalMs; }
    bool isActive() const { return m_timer.isActive(); }

signals:
    void tick();

private:
    QTimer m_timer;
    std::int32_t m_intervalMs = 0;
};
