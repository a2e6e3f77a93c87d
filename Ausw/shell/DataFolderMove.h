// Moving the data folder: the rules for the new place, the check of the
// copy, and the file operations the move uses (tests replace them).
//
// The move itself is the main window's uChangeDatenpfad(new, old)
// (mdiAusw), which guarantees:
//   - a new folder that is the old one, lies inside it, holds it, or reaches
//     either through a link is refused with 50710/50711/50712 before anything
//     is closed or sent;
//   - the main window is disabled and gbDataFolderBusy set for the whole
//     move; the logging program is ended (LoggerControl.h) and a Cancel of
//     its bounded wait ends the move with everything as before;
//   - the old folder's contents are copied into the new folder (created when
//     missing) and the copy is compared with the old folder (every entry, its
//     kind, size and bytes); the new projects database must open and pass an
//     integrity check; Datenpfad is written and read back -- only then does
//     the program switch to the new folder;
//   - a failure before the switch leaves the settings and the old folder as
//     they were, removes the new folder when the move created it, reopens the
//     projects database and restarts the logging program when it ran; the
//     message is 50140 with the reason;
//   - the logging program, when it ran, is started again and logging comes
//     back on every interface that logged (LoggerControl.h), after a
//     successful and after a failed move; a move whose only failure is the
//     restart is reported as done (5303) with the failed restart;
//   - a projects database that does not open afterwards is told as 50070
//     with the reason; the program goes on;
//   - the old folder is deleted only after the new projects database opened;
//     when it cannot be, 50140/50141 names it and the move is complete;
//   - the data folder's lock (shared/DataFolderGuard.h) is taken once the
//     logging program has ended and before anything changes, and so is the
//     new folder's when its parent exists; a folder that another program
//     holds (one this program cannot see included) is refused with
//     5101/5100 and everything stays as it was. A journal
//     beside the old folder (and, once the copy is checked, beside the new
//     one) lets the next start end a move cut short by a crash; the
//     journals are cleared and the lock given up before the logging program
//     is started again on the folder in use.
//   - the wait form is closed before every message (also while the user is
//     asked whether to wait longer for the logging program's end).
#pragma once

#include <QString>

#include <functional>

// The folder a picked folder gives: picked + "/Daten" ("/Daten" for "/").
QString fDataFolderFor(const QString &picked);

// The absolute path with links resolved for the part that exists, "." and
// ".." folded, the rest appended as written.
QString fCanonicalPath(const QString &path);

// True when `path` is `folder` or lies below it: whole folder names compared,
// case included (a sibling "Daten2" is not inside "Daten"), as written and
// with links resolved.
bool fIsSameOrInside(const QString &path, const QString &folder);

// True when the data of `oldPath` must not be moved to `newPath`: one inside
// the other, or the same folder (also through a link).
bool fIsRefusedMoveTarget(const QString &newPath, const QString &oldPath);

// Compares a copy with its source: "" when every entry below `source`
// stands in `copy` with the same kind, size and contents (a link with the
// same target); otherwise what differs. Entries only in `copy` do not count.
QString fCompareTrees(const QString &source, const QString &copy);

// "" when `folder`'s KAPE_Projekte.mdb opens and passes an integrity check.
QString fCheckProjectsDb(const QString &folder);

// The file operations and the settings write of the move. An empty member
// uses the real one: fCopyFiles(source, target, 0x214), fDeleteFiles(path,
// 0x14), and Datenpfad written and read back (true when it reads back equal).
struct DataFolderMoveOps {
    std::function<long(const QString &source, const QString &target)> copy;
    std::function<long(const QString &path)> remove;
    std::function<bool(const QString &value)> writeDatenpfad;
};
// The operations in use (tests set members and clear them afterwards).
DataFolderMoveOps &fDataFolderMoveOps();

long uMoveOpCopy(const QString &source, const QString &target);
long uMoveOpRemove(const QString &path);
bool uMoveOpWriteDatenpfad(const QString &value);
