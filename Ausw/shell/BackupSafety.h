// What keeps backups, restores and moves of the data folder safe: owner-only
// modes, the check of a restored folder's databases, the check of the data
// folder before a restore stops anything, and private work folders that a
// killed backup leaves behind and the next backup or start removes.
#pragma once

#include <QString>

#include <sys/types.h>

namespace kape::ausw {

// The modes set-up and the logging program give: folders of the data folder
// 0700, its files 0600.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Gives `root` and every folder below it kPrivateFolderMode and every regular
// file below it kPrivateFileMode; links are neither followed nor changed.
// "" on success, else what failed.
QString restrictTree(const QString &root);

// The check of an extracted archive before it becomes the data folder:
// every SQLite database in `folder` passes PRAGMA integrity_check; the
// projects database KAPE_Projekte.mdb is there and holds `Projekte`; the
// event database of every project that `Projekte` names
// (KAPE_<id>/KAPE_E_<id>.MDB, 8 hex digits, case ignored) is there, and it
// and every other event database (a KAPE_E_* file) hold `StdEval`,
// `Zuordnungen` and `Basiswerte`. "" when the folder is sound, else why not.
QString checkRestoredDatabases(const QString &folder);

// Why the data folder `dataPath` cannot be set aside by a restore ("" when
// it can): it must be an existing, readable folder, not a link to one.
// Asked before the logging program is ended.
QString checkDataFolderForRestore(const QString &dataPath);

// A folder only this user can enter, made below `parent` under the name
// `prefix` + six random characters and held (flock on the folder) for as
// long as the object lives; removed with everything in it when the object
// goes. A folder of that kind whose holder was killed is found and removed
// by removeWorkLeftovers.
class WorkFolder {
public:
    WorkFolder(const QString &parent, const QString &prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    bool isValid() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

// The name prefixes of the backup's work folders: the snapshots' in the
// temporary folder, the archive's beside the target.
inline constexpr const char kSnapshotFolderPrefix[] = "kape_backup_";
inline constexpr const char kArchiveFolderPrefix[] = ".kape_backup_";

// Removes the work folders named `prefix`* in `parent` that belong to this
// user and that no living process holds (left by a killed backup). Returns
// how many were removed.
int removeWorkLeftovers(const QString &parent, const QString &prefix);

// What the program's start clears: snapshot folders in the temporary folder
// and archive work folders in `lastBackupFolder` (the folder of the last
// backup; may be empty).
void removeBackupLeftovers(const QString &lastBackupFolder = {});

}  // namespace kape::ausw
