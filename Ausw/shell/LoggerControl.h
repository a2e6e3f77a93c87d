// Ending and restarting the logging program around work that replaces the
// data folder (moving it, restoring a backup).
//
// fStopLogging ends the logging program with command 6 and waits until its
// endpoint is gone, letting events through:
//   - while it runs: whether any interface 1..4 has Started or StartAuto 1 is
//     read (a value that is missing or not a whole number ends the stop as
//     Failed, nothing sent), command 6 is posted, events run twice and the
//     clock waits 3 s before the next look;
//   - the wait is bounded: once 30 s have passed with the program still
//     there, or when a post fails, the user is asked 50130/50131/50132 with OK
//     and Cancel; OK waits 30 s more, Cancel ends the stop as Cancelled (the
//     program may still end on a command it already had).
// fRestartLogging starts the logging program again, directly (no shell),
// after the given wait, exactly when the stop found it running: with the
// argument "/PROJ_TEST" and message 50550/50551/50552 first when the start
// switch was set, else without an argument. Program: Protokollierpfad, "/",
// Executable.
#pragma once

#include "platform/serial/SerialLine.h"

#include <QString>

struct LoggerStop {
    enum Outcome { Stopped, Cancelled, Failed };
    Outcome outcome = Stopped;
    // The logging program ran when the stop began (and was sent command 6).
    bool wasRunning = false;
    // An interface had Started or StartAuto 1 (read while it ran).
    bool startSwitch = false;
    // Failed: why.
    QString error;
};

// How long the stop waits before it asks (and after each OK), in ms.
inline constexpr std::int64_t kLoggerStopPatienceMs = 30000;

LoggerStop fStopLogging(kape::serial::Clock &clock);

// Reads Started and StartAuto of interfaces 1..4: true when any is 1. False
// with the reason in *error when one is missing or not a whole number.
bool fReadStartSwitch(bool *startSwitch, QString *error);

// Restarts the logging program after a stop (nothing when it did not run):
// waits waitMs first. False with the reason in *error when it cannot be
// started.
bool fRestartLogging(const LoggerStop &stop, kape::serial::Clock &clock, std::int64_t waitMs, QString *error);

// Lets events through for ms milliseconds of `clock`.
void uWaitWithEvents(kape::serial::Clock &clock, std::int64_t ms);
