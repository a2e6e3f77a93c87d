// Who may change the data folder, and how an interrupted change is finished.
//
// The lock: an exclusive advisory lock (flock) on a small file beside the
// data folder, ".<folder name>.kape-lock" in the folder's parent (with links
// in the parent's path resolved). It stays put while the data folder itself
// is renamed aside, replaced or deleted. The logging program holds it for as
// long as it logs into the folder; moving the folder and restoring a backup
// take it before they change anything and hold it until their journal is
// cleared. A second holder is refused at once (never blocked), whatever
// runtime folder or settings it was started with; the holder's process id
// stands in the file for the message. The descriptor is close-on-exec, so a
// program started by the holder does not inherit the lock, and the lock
// goes with its process, however that ends.
//
// The journal: ".<folder name>.kape-journal" beside the data folder, written
// atomically (temporary file, flushed, renamed, folder flushed) before the
// first change of a restore or move and removed after the last. It names
// the operation, its folders and how far it got:
//   restore: the data folder, its aside folder and the extraction folder;
//            step "aside" until the restored folder is in place and checked,
//            then "verified";
//   move:    the old and the new folder, and whether the new one existed
//            before; one journal beside each of the two folders. Whether the
//            switch happened is what Datenpfad names: the old folder means
//            no, the new folder (written only after the copy was checked)
//            means yes.
// recoverDataFolder, called at the start of either program after it took
// the lock and before it opens a database or changes a setting, ends an
// interrupted operation: a restore short of "verified" puts the old folder
// back (the half-restored one is deleted), one past it deletes the aside
// folder; a move not switched deletes a new folder it had created, one
// switched deletes the old folder. The data folder is then whole, old or
// new, never a mix.
#pragma once

#include <QString>

namespace kape::datafolder {

// The data folder as the guard names it: absolute, cleaned, no trailing '/'.
QString normalFolder(const QString &dataFolder);
// ".<name>.kape-lock" and ".<name>.kape-journal" beside the folder.
QString lockFilePath(const QString &dataFolder);
QString journalFilePath(const QString &dataFolder);

class DataFolderLock {
public:
    enum class Result { Locked, Busy, Failed };

    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // Takes the lock of `dataFolder` without waiting. Busy: another process
    // (or another lock object of this one) holds it; Failed: the lock file
    // cannot be made. *why names the folder and the reason when not Locked.
    // Taking the lock of the folder already held keeps it.
    Result acquire(const QString &dataFolder, QString *why = nullptr);
    void release();
    bool isHeld() const { return m_fd >= 0; }
    QString folder() const { return m_folder; }

private:
    int m_fd = -1;
    QString m_folder;
};

struct Journal {
    QString op;          // "restore" or "move"
    QString step;        // restore: "aside", "verified"
    QString data;        // restore: the data folder
    QString aside;       // restore: where the old data went
    QString staging;     // restore: where the archive is extracted
    QString oldFolder;   // move
    QString newFolder;   // move
    bool newExisted = false;
};

// Writes `journal` beside `dataFolder`, durably. False with *why on failure.
bool writeJournal(const QString &dataFolder, const Journal &journal, QString *why = nullptr);
// Reads the journal beside `dataFolder`; false when there is none (or it
// cannot be read; *why then says so).
bool readJournal(const QString &dataFolder, Journal *journal, QString *why = nullptr);
bool hasJournal(const QString &dataFolder);
// Removes the journal beside `dataFolder` (durably); true when none is left.
bool clearJournal(const QString &dataFolder);

struct Recovery {
    enum class Outcome { Nothing, Finished, RolledBack, Failed };
    Outcome outcome = Outcome::Nothing;
    QString detail;      // what was done, or why it failed, naming the folders
};

// Ends an operation interrupted on `dataFolder` (the folder Datenpfad names
// now), as described above. The caller holds the folder's lock. Failed
// leaves the journal for the next start; the program must then not use the
// data folder.
Recovery recoverDataFolder(const QString &dataFolder);

// Takes the lock of `dataFolder` and ends an interrupted operation on it,
// for the start of a program; keeps the lock in `lock` when `keepLock`,
// else gives it up again. Without a journal and without keepLock nothing is
// locked at all. A Busy lock gives Failed with the reason.
Recovery lockAndRecover(const QString &dataFolder, DataFolderLock &lock, bool keepLock, QString *lockWhy = nullptr,
                        DataFolderLock::Result *lockResult = nullptr);

// How a start's recovery is told: the message list for the program's
// message box (title 5106) and its icon; an empty list when nothing was done.
// The program may go on unless the outcome is Failed.
struct RecoveryMessage {
    QString list;
    int icon = 0;
};
RecoveryMessage recoveryMessage(const Recovery &r);

// A test hook: when the environment variable KAPE417_STOP_AT equals `step`,
// the process kills itself with SIGKILL here (a crash at a known point).
void stopPoint(const char *step);

}  // namespace kape::datafolder
