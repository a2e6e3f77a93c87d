/*
 * Checks and private work folders behind backup and restore. restrictTree closes a tree to the
 * owner, checkRestoredDatabases opens each SQLite file of an extracted folder before it may
 * replace the data folder, and checkDataFolderForRestore looks at the data folder with lstat so a
 * link is refused. WorkFolder and removeWorkLeftovers share one rule: a work folder is held by an
 * exclusive flock on an open descriptor, and the cleanup removes a folder only after it wins that
 * lock and finds the name still leads to the same inode. A holder that dies loses its lock, so its
 * folder becomes removable.
 */
#include "Ausw/shell/BackupSafety.h"

#include "platform/db/Database.h"
#include "shared/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace kape::ausw {

namespace {

QString sysText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
QString fromPath(const fs::path &p) { return QString::fromStdString(p.string()); }

bool isSqliteFile(const fs::path &file)
{
    // O_NOFOLLOW keeps a link from being opened as a database; any open failure counts as "not
    // SQLite".
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char head[16] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // The literal is 15 characters plus its terminating NUL, so all 16 header bytes are compared,
    // the zero byte included; a file shorter than 16 bytes never matches.
    return n == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
}

bool isEventDatabaseName(const QString &leaf)
{
    return leaf.startsWith(QLatin1String("KAPE_E_"), Qt::CaseInsensitive)
           && (leaf.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive)
               || leaf.endsWith(QLatin1String(".cdb"), Qt::CaseInsensitive));
}

QString integrityOf(kape::db::Database &db, const QString &file)
{
    // Anything other than the single word "ok" fails, and an empty answer is taken as an error of
    // the query itself, so the database's last error is reported instead.
    const QString check = db.pragma(QStringLiteral("integrity_check"));
    if (check != QLatin1String("ok"))
        return QStringLiteral("%1: the integrity check failed: %2")
            .arg(file, check.isEmpty() ? db.lastError() : check);
    return {};
}

QString eventTablesOf(kape::db::Database &db, const QString &file)
{
    for (const char *table : {"StdEval", "Zuordnungen", "Basiswerte"}) {
        if (!db.hasTable(QLatin1String(table)))
            return QStringLiteral("%1: the event database has no table %2").arg(file, QLatin1String(table));
    }
    return {};
}

// True when the folder behind `fd` is still the entry `path` names.
bool stillNamed(int fd, const QByteArray &path)
{
    struct stat held {}, named {};
    // Device and inode must both match: a folder that was removed and made again under the same
    // name has another inode and fails.
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

}  // namespace

QString restrictTree(const QString &root)
{
    const fs::path top(root.toStdString());
    std::error_code ec;
    // symlink_status is used so that a link to a folder is refused instead of followed.
    if (!fs::is_directory(fs::symlink_status(top, ec)))
        return QStringLiteral("%1: not a folder").arg(root);
    auto restrict = [](const fs::path &p, mode_t mode) -> QString {
        if (::chmod(p.c_str(), mode) != 0)
            return QStringLiteral("cannot set the access rights of %1: %2").arg(fromPath(p), sysText(errno));
        return {};
    };
    // The root is restricted first, and the loop stops at the first entry whose chmod fails.
    QString why = restrict(top, kPrivateFolderMode);
    fs::recursive_directory_iterator it(top, fs::directory_options::none, ec);
    for (; why.isEmpty() && !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            break;
        // Only entries whose own status is a folder or a regular file are changed; a link is
        // skipped because chmod on it would change its target.
        if (fs::is_directory(st))
            why = restrict(it->path(), kPrivateFolderMode);
        else if (fs::is_regular_file(st))
            why = restrict(it->path(), kPrivateFileMode);
    }
    if (why.isEmpty() && ec)
        why = QStringLiteral("cannot read %1: %2").arg(root, QString::fromStdString(ec.message()));
    return why;
}

QString checkRestoredDatabases(const QString &folder)
{
    const fs::path top(folder.toStdString());
    std::vector<fs::path> sqliteFiles;
    std::error_code ec;
    // All SQLite files are collected before any database is opened. A file under a KAPE_E_ name
    // that is not SQLite is never added here.
    fs::recursive_directory_iterator it(top, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_regular_file(st) && isSqliteFile(it->path()))
            sqliteFiles.push_back(it->path());
    }
    if (ec)
        return QStringLiteral("cannot read %1: %2").arg(folder, QString::fromStdString(ec.message()));

    // The projects database and the event databases it names.
    const QString projects = kape::db::findFileNoCase(folder + QStringLiteral("/KAPE_Projekte.mdb"));
    if (projects.isEmpty())
        return QStringLiteral("the archive holds no KAPE_Projekte.mdb");
    std::set<QString> eventDbs;
    {
        kape::db::Database db;
        // The projects database is opened in its own block, so it is closed again before any other
        // database is opened.
        if (!db.open(projects))
            return QStringLiteral("%1: %2").arg(projects, db.lastError());
        QString why = integrityOf(db, projects);
        if (!why.isEmpty())
            return why;
        if (!db.hasTable(QStringLiteral("Projekte")))
            return QStringLiteral("%1: the projects database has no table Projekte").arg(projects);
        kape::db::Query q = db.query(QStringLiteral("SELECT ProjektID FROM Projekte ORDER BY ProjektID"));
        if (!q.isValid())
            return QStringLiteral("%1: %2").arg(projects, q.lastError());
        while (q.next()) {
            const QString hex = fHex(qint32(q.value(0).toLongLong()), 8);
            const QString sub = kape::paths::findEntryNoCase(folder, QStringLiteral("KAPE_") + hex);
            const QString file = sub.isEmpty() ? QString()
                                               : kape::paths::findEntryNoCase(sub, QStringLiteral("KAPE_E_") + hex
                                                                                       + QStringLiteral(".MDB"));
            // Both the project folder and the file are looked up with case ignored; a missing one,
            // or a name that is not a regular file, fails the whole check at the first such
            // project.
            if (file.isEmpty() || !QFileInfo(file).isFile())
                return QStringLiteral("the archive holds no event database KAPE_%1/KAPE_E_%1.MDB of project %2")
                    .arg(hex)
                    .arg(q.value(0).toLongLong());
            // The set holds absolute paths, so a project's database that also matches the KAPE_E_
            // name pattern below is checked only once.
            eventDbs.insert(QFileInfo(file).absoluteFilePath());
        }
    }
    for (const fs::path &p : sqliteFiles) {
        if (isEventDatabaseName(QString::fromStdString(p.filename().string())))
            eventDbs.insert(QFileInfo(fromPath(p)).absoluteFilePath());
    }
    const QString projectsAbs = QFileInfo(projects).absoluteFilePath();
    // Every SQLite file that is neither the projects database nor an event database gets only the
    // integrity check; the event databases are checked next, with their tables.
    for (const fs::path &p : sqliteFiles) {
        const QString file = QFileInfo(fromPath(p)).absoluteFilePath();
        if (file == projectsAbs || eventDbs.count(file))
            continue;
        kape::db::Database db;
        if (!db.open(file))
            return QStringLiteral("%1: %2").arg(file, db.lastError());
        const QString why = integrityOf(db, file);
        if (!why.isEmpty())
            return why;
    }
    for (const QString &file : eventDbs) {
        kape::db::Database db;
        if (!db.open(file))
            return QStringLiteral("%1: %2").arg(file, db.lastError());
        QString why = integrityOf(db, file);
        if (why.isEmpty())
            why = eventTablesOf(db, file);
        if (!why.isEmpty())
            return why;
    }
    return {};
}

QString checkDataFolderForRestore(const QString &dataPath)
{
    QString data = dataPath;
    // Trailing slashes are dropped, but a lone "/" is kept: "/home/u/Daten//" becomes
    // "/home/u/Daten".
    while (data.size() > 1 && data.endsWith(QLatin1Char('/')))
        data.chop(1);
    struct stat st {};
    const QByteArray name = QFile::encodeName(data);
    if (data.isEmpty() || ::lstat(name.constData(), &st) != 0)
        return QStringLiteral("%1: the data folder does not exist or cannot be read").arg(data);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1: the data folder is a link; give its real path").arg(data);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1: the data folder does not exist or cannot be read").arg(data);
    // Opening the folder as a directory proves it can be read; the handle is closed at once.
    DIR *d = ::opendir(name.constData());
    if (!d)
        return QStringLiteral("%1: the data folder cannot be read: %2").arg(data, sysText(errno));
    ::closedir(d);
    return {};
}

// ---- work folders -----------------------------------------------------------

WorkFolder::WorkFolder(const QString &parent, const QString &prefix)
{
    // Up to 20 names are tried; the loop also ends as soon as a folder is held.
    for (int attempt = 0; attempt < 20 && m_fd < 0; ++attempt) {
        QByteArray templ = QFile::encodeName(parent + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
        // A mkdtemp failure, such as a missing or unwritable parent, ends the attempts at once,
        // because another random name would fail the same way.
        if (!::mkdtemp(templ.data())) {
            m_error = QStringLiteral("%1: %2").arg(parent, sysText(errno));
            return;
        }
        const int fd = ::open(templ.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(templ), sysText(errno));
            ::rmdir(templ.constData());
            return;
        }
        // A clean-up of left-overs may have taken it between the two calls:
        // then it is its to remove, and another name is tried.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd, templ)) {
            ::close(fd);
            // The folder is not removed here; it is left to whatever holds it or to a later
            // cleanup.
            continue;
        }
        m_fd = fd;
        m_path = QFile::decodeName(templ);
        // An error from an earlier attempt is cleared once a folder is held.
        m_error.clear();
    }
    if (m_fd < 0 && m_error.isEmpty())
        m_error = QStringLiteral("%1: no work folder could be made").arg(parent);
}

WorkFolder::~WorkFolder()
{
    if (m_fd < 0)
        return;
    std::error_code ec;
    // The folder is removed while its lock is still held, so a cleanup cannot claim it during the
    // removal; closing the descriptor afterwards releases the lock. Removal errors are ignored.
    fs::remove_all(fs::path(m_path.toStdString()), ec);
    ::close(m_fd);
}

int removeWorkLeftovers(const QString &parent, const QString &prefix)
{
    if (parent.isEmpty())
        return 0;
    // QDir::Hidden is needed because the archive work folders' prefix starts with a dot.
    const QStringList names =
        QDir(parent).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString &name : names) {
        const QString path = parent + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st {};
        // Links, non-folders and folders of other users are passed over.
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The non-blocking lock succeeds only when no living WorkFolder holds the folder. The name
        // check guards against a folder that was replaced after the lstat above.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, encoded)) {
            std::error_code ec;
            fs::remove_all(fs::path(path.toStdString()), ec);
            // Only a removal without any error is counted.
            if (!ec)
                ++removed;
        }
        ::close(fd);
    }
    return removed;
}

void removeBackupLeftovers(const QString &lastBackupFolder)
{
    // Snapshot folders are looked for only in the system temporary folder, and archive work
    // folders only in the given backup folder.
    removeWorkLeftovers(QDir::tempPath(), QLatin1String(kSnapshotFolderPrefix));
    if (!lastBackupFolder.isEmpty())
        removeWorkLeftovers(lastBackupFolder, QLatin1String(kArchiveFolderPrefix));
}

}  // namespace kape::ausw
