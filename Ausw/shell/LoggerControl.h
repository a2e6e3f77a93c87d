// Ending and restarting the logging program around work that replaces the
// data folder (moving it, restoring a backup).
//
// fStopLogging ends the logging program with command 6 and waits until its
// endpoint is gone, letting events through:
//   - when it is first found running, and only then, the start switch is
//     read: which interfaces 1..4 log (Started 1) and which start
//     automatically (StartAuto 1); a value that is missing or not a whole
//     number ends the stop as Failed, nothing sent. A logging program that
//     is slow to end has already written Started 0 while it stops its
//     interfaces, so later looks would see them stopped;
//   - while it runs, command 6 is posted, events run twice and the clock
//     waits 3 s before the next look;
//   - the wait is bounded: once 30 s have passed with the program still
//     there, or when a post fails, the user is asked 50130/50131/50132 with OK
//     and Cancel; OK waits 30 s more, Cancel ends the stop as Cancelled (the
//     program may still end on a command it already had). `aside` (when
//     given) is called with true before each such box and with false after
//     it, so that the caller's wait form steps out of its way.
//
// fRestartLogging starts the logging program again, directly (no shell),
// after the given wait, exactly when the stop found it running: with the
// argument "/PROJ_TEST" when the start switch was set, else without one. The
// program is the file named by Executable in the folder Protokollierpfad,
// under the rule of fLoggingProgramFile (the same as the hand-over's).
// Then it makes sure logging comes back as it was: the program's endpoint
// must answer within the bound of fLoggerComebackTiming (real time), else it
// counts as not started; once it does, every interface that logged before
// and does not start automatically is sent command 4, and every interface
// that logged must show Started 1 again within the same bound. It shows no
// message: uReportRestart tells the user afterwards.
#pragma once

#include "platform/serial/SerialLine.h"

#include <QList>
#include <QString>

#include <functional>

struct LoggerStop {
    enum Outcome { Stopped, Cancelled, Failed };
    Outcome outcome = Stopped;
    // The logging program ran when the stop began (and was sent command 6).
    bool wasRunning = false;
    // An interface had Started or StartAuto 1 (read before command 6).
    bool startSwitch = false;
    // Interfaces 1..4 with Started 1, and with StartAuto 1, before command 6
    // (bit n - 1 for interface n).
    int loggedMask = 0;
    int startAutoMask = 0;
    // Failed: why.
    QString error;
};

// How long the stop waits before it asks (and after each OK), in ms.
inline constexpr std::int64_t kLoggerStopPatienceMs = 30000;

LoggerStop fStopLogging(kape::serial::Clock &clock, const std::function<void(bool)> &aside = {});

// Reads Started and StartAuto of interfaces 1..4: true when any is 1. False
// with the reason in *error when one is missing or not a whole number. The
// masks (bit n - 1 for interface n) get the interfaces with Started 1 and
// with StartAuto 1.
bool fReadStartSwitch(bool *startSwitch, QString *error, int *loggedMask = nullptr, int *startAutoMask = nullptr);

// The logging program's file: `executable` in `folder` (Protokollierpfad),
// a plain name (no '/', not "." or ".."), naming an executable file. The
// absolute path, or "" with the reason in *why.
QString fLoggingProgramFile(const QString &folder, const QString &executable, QString *why = nullptr);

struct LoggerRestart {
    // Nothing to do: the logging program did not run before.
    bool needed = false;
    // It was started and its endpoint answered within the bound.
    bool started = false;
    // Not started: why.
    QString error;
    // Interfaces 1..4 that logged before and do not log again.
    QList<int> notBack;
    bool ok() const { return !needed || (started && notBack.isEmpty()); }
};

// The bound on the logging program's coming back after the restart (its
// endpoint, then Started 1 of each interface that logged), and how often it
// looks; both in ms of real time.
struct LoggerComebackTiming {
    std::int64_t boundMs = 30000;
    int pollMs = 100;
};
LoggerComebackTiming &fLoggerComebackTiming();

// Restarts the logging program after a stop (nothing when it did not run):
// waits waitMs of `clock` first, then starts it and waits for logging to
// come back, as above.
LoggerRestart fRestartLogging(const LoggerStop &stop, kape::serial::Clock &clock, std::int64_t waitMs);

// Tells the user how the restart went; `title` is the title of the
// operation's other messages. Nothing when it was not needed.
//   - started, every interface back: 50550/50551 (title 50552) when the
//     start switch was set, else nothing;
//   - not started: 5300, 5301 and the reason;
//   - started, interfaces missing: 5302, each interface's name (2720 + n - 1),
//     50551.
// `lead` (a text list, may be empty) goes before a failure's texts, in the
// same box.
void uReportRestart(const LoggerStop &stop, const LoggerRestart &restart, const QString &title,
                    const QString &lead = QString());

// Lets events through for ms milliseconds of `clock`.
void uWaitWithEvents(kape::serial::Clock &clock, std::int64_t ms);
