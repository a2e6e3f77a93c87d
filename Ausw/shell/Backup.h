// Backup and restore of the data folder, without any user interface.
//
// The backup archive is one ZIP file whose archive comment is exactly
// kBackupComment (the raw bytes, nothing else in the archive marks a
// backup). It holds the "*.mdb" and "*.cdb" files (case ignored) of the data
// folder and its subfolders at any depth, and the logging program's spool
// files beside them ("<database>-if<n>.spool": rows still waiting to be
// written), under their names relative to the
// data folder with '/' between folders; dot files, dot folders, links and
// anything that is not a regular file are left out, and so are the
// databases' "-wal"/"-shm" files (they never match). Entries are deflated at
// level 5, not encrypted. An archive is always one file.
//
// createBackup guarantees:
//   - an SQLite database is archived from a snapshot taken through
//     kape::db::Database::copyTo into a private temporary folder (removed
//     afterwards), so a database another program keeps writing goes in as a
//     consistent state holding every transaction committed before its
//     snapshot and none half; a matching file that is not an SQLite database
//     goes in as it stands;
//   - a spool file is copied as it stands just before its database's
//     snapshot: rows the logging program writes from it in between are in
//     the snapshot with the file's id in `SpoolsWritten`, so after a restore
//     they are written once, never twice;
//   - the archive is written in a private folder beside the target (mode
//     0600), flushed to the disk and only then renamed onto the target: a
//     failure (no space, unwritable folder, unreadable file) leaves no
//     archive and an existing target file exactly as it was;
//   - the work folders (snapshots, unfinished archive) go on every road; a
//     killed backup's are removed by the next backup or the program's start
//     (BackupSafety.h);
//   - the data folder is only read.
//
// restoreBackup replaces the data folder by an archive's contents and keeps
// the old data until the new prove sound:
//   1. the archive is checked (readable ZIP, exact comment, every entry name
//      relative and inside the folder: no "/x", "..", "\", "C:", no link
//      entries) - failure 1, nothing changed;
//   2. the data folder is renamed aside to "_KAPE_" + four hex digits
//      (0001..07CF, the first free name) in its own parent folder - failure 2
//      when no name is free or the move fails;
//   3. the archive is extracted into a fresh folder beside it (another free
//      "_KAPE_" name; every file checked against its CRC and flushed;
//      folders 0700, files 0600), its databases must pass the check of
//      checkRestoredDatabases (BackupSafety.h), and only then is that folder
//      renamed to the data folder's name - failure 3 (code 40
//      when the disk is full); on failure the extracted folder is deleted and
//      the old data folder is moved back; the move back is checked (same
//      files, same sizes) and when it fails the aside folder stays and is
//      named in the result;
//   4. after success the aside folder is deleted.
// Before step 2 a journal is written beside the data folder (which folders,
// how far: shared/DataFolderGuard.h), marked "verified" once the restored
// folder has taken the data folder's place and removed at the end or after a
// rollback that put the old data back; after a crash the next start of
// either program ends the restore from it.
// The caller checks the file with checkBackupFile and the data folder with
// checkDataFolderForRestore before it ends the logging program, holds the
// data folder's lock from then until restoreBackup has returned, closes its
// own databases before calling restoreBackup and reopens them afterwards,
// whatever the outcome.
//
// Messages of the backup form: a failed backup 50567 with the text of its
// code (2048 + code), success 50561; a restore's failures 1, 2, 3 are 50562,
// 50563, and 50564 (code 40) or 50565; success 50559.
#pragma once

#include <QString>

#include <functional>

namespace kape::ausw {

// The archive comment that marks a backup (31 characters).
inline constexpr const char kBackupComment[] = "KAPE Datensicherungsfile V1.0.0";

// Progress of a backup or restore: the whole operation and the current item
// in percent (0..100), and the item's name (relative to the data folder;
// empty while the archive is written).
struct BackupProgress {
    int overall = 0;
    int item = 0;
    QString itemName;
};
using BackupProgressFn = std::function<void(const BackupProgress &)>;

// Why a backup failed: a code of 2..21, each with its own text (2048 + code)
// in the evaluation program's language table.
enum class BackupError : int {
    None = 0,
    DataFolderMissing = 2,   // the data folder cannot be read
    SourceUnreadable = 3,    // a file of the data folder cannot be read
    SnapshotFailed = 4,      // a database snapshot failed
    TempFolderFailed = 5,    // no private temporary folder
    TargetNotWritable = 6,   // the archive cannot be created in the target's folder
    DiskFull = 7,            // no space left (or the file size limit reached)
    ArchiveWriteFailed = 8,  // writing the archive failed otherwise
    ReplaceFailed = 9,       // the finished archive could not take the target's name
    NothingToArchive = 10,   // the data folder holds no database
};

struct BackupResult {
    BackupError error = BackupError::None;
    QString detail;          // the system's reason, naming the path ("" on success)
    int entries = 0;         // entries written
    explicit operator bool() const { return error == BackupError::None; }
};

// The chosen backup file name with ".ZIP" appended unless its last four
// characters already are ".zip" in any case.
QString backupFileName(const QString &chosen);

// True when `file` lies inside the data folder `dataPath`: its path goes
// through the data folder (whole folder names compared, case included, so a
// sibling "Daten2" is not inside), by name or through links.
bool isInsideDataFolder(const QString &file, const QString &dataPath);

// Writes the backup of `dataPath` to `targetPath` (a name ending in ".ZIP"
// is the caller's business). An existing target is replaced only by a
// complete archive.
BackupResult createBackup(const QString &dataPath, const QString &targetPath,
                          const BackupProgressFn &progress = {});

// The archive check: why `zipPath` is no backup ("" when it is one).
QString checkBackupFile(const QString &zipPath);
// True when `zipPath` is a backup (checkBackupFile found nothing).
bool fIsDatensicherungsfile(const QString &zipPath);

// The three failures of a restore (0 none).
enum class RestoreFailure : int { None = 0, NotABackup = 1, NoAside = 2, ExtractFailed = 3 };

// The extraction's code when the disk is full (else 0).
inline constexpr int kRestoreDiskFull = 40;

struct RestoreResult {
    RestoreFailure failure = RestoreFailure::None;
    int code = 0;            // kRestoreDiskFull or 0
    QString detail;          // the reason, naming the path ("" on success)
    // When the old data could not be put back: the folder that still holds
    // it (the data folder is then missing or incomplete). Empty otherwise.
    QString keptAside;
    // After success: an aside folder that could not be deleted ("" normally).
    QString leftOver;
    explicit operator bool() const { return failure == RestoreFailure::None; }
};

// File operations the restore uses; tests replace them to inject failures.
struct RestoreFileOps {
    std::function<long(const QString &source, const QString &target)> move;
    std::function<long(const QString &path)> remove;
};

// Replaces the data folder `dataPath` (no trailing '/') by the contents of
// the backup `zipPath`, as described above.
RestoreResult restoreBackup(const QString &zipPath, const QString &dataPath,
                            const BackupProgressFn &progress = {},
                            const RestoreFileOps &ops = {});

// The first of the names parent/_KAPE_0001 .. parent/_KAPE_07CF under which
// neither a file, a folder nor a link exists, skipping `besides`; "" when
// every name is taken.
QString freeAsideName(const QString &parent, const QString &besides = {});

}  // namespace kape::ausw
