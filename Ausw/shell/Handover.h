// Handing project administration over to the logging program, taking it
// back, and what the evaluation program does with the logging program's
// commands.
//
// Handing over (fHandOverProjVerwaltung; the projects view's toolbar button
// "PROJ_DEF"):
//   1. The user is asked 50160/50161 (title 50162); anything but Yes changes
//      nothing.
//   2. Command 1 goes to a running logging program. When none runs, it is
//      started from the settings Protokollierpfad and Executable, directly
//      (no shell) with the one argument "/PROJ_VERWALTUNG"; it is not waited
//      for. A refused post (50170/50171), an empty Executable (50180/50181)
//      or a program that cannot be started (missing, not executable, an
//      Executable naming another folder: 50190/50191) end the hand-over
//      before anything is closed.
//   3. Every tree node is collapsed, every view is closed (the view objects
//      stay, the projects view with iOldWindowState = the main window's
//      state before), both databases are closed, toolbar and menus are in
//      their root state, and the main window is disabled and minimised.
//
// Taking back (uOnProjVerwaltungClosed) runs on command 2, and also when the
// logging program is gone while handed over: it stopped answering on two
// looks in a row (killed, crashed), or, when it was started here, it never
// answered within the appearance time (30 s). The main window gets its old
// state back, the wait form shows text 4600 during the pause (5 s in which
// no command or input is handled; commands that come meanwhile run after
// it), and the projects database is opened again:
//   - with projects: tree and tree toolbar enabled, the projects view shown
//     on gProjektID (or the first project when that one is gone);
//   - without: tree and tree toolbar disabled, 50080/50081 (title 50082),
//     status "2725 4601";
//   - a projects database that will not open: 50070 with the reason (title
//     50072), tree disabled, status "2725 4601", toolbar and menus in their
//     root state and usable; the program goes on.
// Last the main window is enabled. Command 2 while working does the same
// (the views and databases are closed first, the window state is kept).
//
// Commands (uAuswWindowProc, the receiver installed at start-up); the
// frame's second number is passed over, a command acts the same with any:
//   2 take back, as above; dropped while a take-back runs (4 and 5 arriving
//     then wait for its end and run after it, in order).
//   4 bring the main window to the front (normal state, focus); while the
//     window is disabled (handed over, taking back, a data folder move) the
//     program only beeps.
//   5 the project list changed (uOnProjekteChanged): 50090 (title 50091),
//     then grsProjekte is read again and stands on the open project, which
//     the status bar names ("2725 <ProjektNr>, <ProjektName>"); when the open
//     project is no longer listed, grsProjekte stands on its first row and
//     the status bar is left as it was. The projects view, when shown, shows
//     the new list. When the list was empty before and now holds a project
//     (the first one), tree and tree toolbar are enabled and the projects
//     view is shown, as after a take-back. A 5 arriving while another is handled (its message is
//     open) is dropped; so is a 5 while handed over (no projects database
//     is open; the take-back reads the list anew) or while none could be
//     opened.
//   Commands 2 and 5 are dropped while gbDataFolderBusy is set (a move or a
//   restore of the data folder); every other command does nothing.
// A command runs on the UI thread from the event loop, in the order of
// arrival, after the delivery that brought it has returned.
#pragma once

#include "platform/serial/PosixSerialLine.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>

class frmProjDef;

enum class HandoverState {
    Working,     // the program works normally
    HandedOver,  // views and databases closed, main window minimised and disabled
    Returning,   // taking back: the pause and the reopening
};
HandoverState fHandoverState();

// Hands project administration over from the projects view `view` (whose
// iOldWindowState keeps the window state). True when handed over.
bool fHandOverProjVerwaltung(frmProjDef &view);

// Command 2 (and the logging program gone while handed over).
void uOnProjVerwaltungClosed();
// Command 5.
void uOnProjekteChanged();
// Command 4.
void uActivateAuswertung();
// Opens gdbProjekte and grsProjekte again; on failure message 50070 with the
// reason, title 50072 (the program goes on; both stay closed).
void uReOpenProjekteDB();
// The same without the message: "" when opened, else the reason (both stay
// closed). uReportProjekteDBNotOpened shows that message for a reason.
QString fOpenProjekteDBWhy();
void uReportProjekteDBNotOpened(const QString &why);

// ---- timing, clock and beeper (tests replace them) ------------------------

struct HandoverTiming {
    std::int64_t pauseMs = 5000;            // the pause before reopening
    std::int64_t appearTimeoutMs = 30000;   // a started logging program must answer within this
    int pollMs = 500;                       // how often the logging program is looked for
};
void uSetHandoverTiming(const HandoverTiming &timing);
HandoverTiming fHandoverTiming();
// The clock of the pause and the appearance time; nullptr: the system clock.
void uSetHandoverClock(kape::serial::Clock *clock);
// What a beep does; empty: the application's beep.
void uSetBeeper(std::function<void()> beeper);
// The process id of the logging program the last hand-over started (0 when
// it posted command 1 instead, or nothing was started).
qint64 fLastStartedProtokollierungPid();
// What started the last take-back.
enum class TakeBackCause { None, Command2, ProgramGone, NeverAppeared };
TakeBackCause fLastTakeBackCause();
