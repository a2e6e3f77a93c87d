// Data paths, program end and small shared routines.
#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

class QWidget;

// The program's data folder without a trailing separator, set at start-up
// (each program has this one variable).
extern QString gDataPath;

// The data folder as stored in the setting Datenpfad (a trailing separator
// stays; callers drop one with fStripBackslash). When none is stored: message
// 50070, 50071 with title 50072, then the program ends. Never answers "".
QString fGetDatenpfad();

// Path of project `projektId`'s event database,
// <data folder>/KAPE_<8 hex>/KAPE_E_<8 hex>.MDB, when that file exists; the
// folder and the file name are matched without regard to case and the path
// answered is the one that exists. "" when there is none.
QString fGetProjDBFile(qint32 projektId);

// Ends the program in order: runs the program's before-end work
// (uSetBeforeEndProgram), closes every top-level window once (its close
// handlers run; a window that refuses is passed over, so this never loops),
// unhooks the messaging, gives up the program's endpoint, and ends the
// process with the exit status (non-zero: the program ended on a failure).
[[noreturn]] void uEndProgram(int exitStatus = 1);

// The work a program must finish before it ends, whichever way it ends (the
// logging program stops every logging interface there, so waiting events and
// the stop rows are written). One per program; installing one replaces the
// one before, an empty function removes it.
void uSetBeforeEndProgram(std::function<void()> work);
// Runs the installed before-end work, at most once: later calls, and calls
// from inside the work itself, do nothing. uEndProgram calls it first; any
// other way out of the program (a fatal error) may call it too.
void uRunBeforeEndProgram();

// Upper-case hexadecimal without leading zeros ("0" for 0); a negative
// number gives its eight-digit two's complement. With a digit count n: the
// last n digits of the text padded with zeros on the left (n <= 0: "").
QString fHex(qint32 number);
QString fHex(qint32 number, int digits);

// The path without one trailing '/' or '\'.
QString fStripBackslash(const QString &path);

// Places `form` centred over `over` (no clamping to the screen).
void uCenterForm(QWidget *form, const QWidget *over);

namespace kape::paths {

// The entry `name` in folder `dir`: the exact name first, else the first
// (in sorted order) whose name differs only in letter case. Answers the
// existing path, or "" when there is none.
QString findEntryNoCase(const QString &dir, const QString &name);

// Thrown by uEndProgram instead of ending the process while
// setEndProgramThrows(true) is in force (tests that run code which may end
// the program).
struct ProgramEnded : std::runtime_error {
    explicit ProgramEnded(int status)
        : std::runtime_error("program ended"), exitStatus(status) {}
    int exitStatus;
};
void setEndProgramThrows(bool on);

}  // namespace kape::paths
