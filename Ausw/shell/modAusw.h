// Start-up of the evaluation program and its databases: Main, the projects
// database, and the start project.
//
// Main, in this order: the language database; a second running copy shows
// 50060/50061 and ends; the command hook; the splash; the help file; the
// start-up password; the data folder; the start project; the projects
// database (one that will not open shows 50070/50071 and ends the program
// with no window left and a non-zero status); the main window once the splash
// has shown for two seconds.
#pragma once

#include "platform/serial/PosixSerialLine.h"

#include <QString>

// The program's title: its endpoint name and its table in the language
// database.
inline const QString kAuswTitle = QStringLiteral("KAPE_Auswertung");

// Opens gdbProjekte and grsProjekte in gDataPath; true on success. On failure
// message 50070, 50071 with title 50072.
bool fOpenProjekteDB();
// Closes gdbEval and gdbProjekte (with grsProjekte).
void uCloseDatabases();

// The start project from Projekt_ID of interfaces 1 to 4 (sets gaProjektID):
// the first non-zero one, else 0.
qint32 fReadStartProjekt();

// Lets window events through until the clock reaches deadlineMs; never spins
// (each round waits for events or the remaining time, at most 50 ms).
void uSplashWait(kape::serial::Clock &clock, std::int64_t deadlineMs);

// Commands of the logging program (WM_KAPE): 2, 4 and 5 (Handover.h).
void uAuswWindowProc(int command, int argument);

// The program's start-up; answers the exit status once the program ends.
// 0 after a normal end or when another copy runs; non-zero when the
// projects database could not be opened.
int Main(kape::serial::Clock &clock = kape::serial::systemClock());
