/*
 * Creates and restores ZIP backups of the data folder's database files (.mdb or .cdb) and their
 * -if1 to -if4 spool files. createBackup walks the folder and copies each spool file as it stands.
 * It snapshots each SQLite database into a private temporary folder, writes the archive inside a
 * work folder beside the target, marks it with kBackupComment, syncs it and renames it onto the
 * target. restoreBackup first checks the archive's comment and every entry's name and type, writes
 * a journal and moves the data folder aside under a free _KAPE_ name. It then extracts into a
 * second free name, checks modes and databases, moves the result into place and removes the old
 * folder. A failure after the move aside goes through a rollback that clears the journal only when
 * the old folder is back with the same listing as before.
 */
#include "Ausw/shell/Backup.h"

#include "Ausw/shell/BackupSafety.h"

#include "platform/db/Database.h"
#include "shared/DataFolderGuard.h"
#include "shared/FileCopyIO.h"
#include "shared/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace kape::ausw {

namespace {

// kBackupComment is a character array whose terminating NUL is left out here, so the comment is
// written and compared without it.
constexpr int kCommentLength = int(sizeof(kBackupComment) - 1);
// Highest number freeAsideName tries for a _KAPE_ name; the restore's error text quotes the same
// range.
constexpr int kLastAside = 0x7CF;
// Buffer size for the copy and extraction loops, 64 KiB per read.
constexpr qint64 kChunk = 64 * 1024;

fs::path toPath(const QString &p) { return fs::path(p.toStdString()); }
QString fromPath(const fs::path &p) { return QString::fromStdString(p.string()); }

// Trailing '/' or '\\' are removed, but one character always stays: "/" stays "/", while "/data//"
// becomes "/data". Restore takes the aside and staging parent from the result.
QString stripSlashes(QString p)
{
    while (p.size() > 1 && (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\'))))
        p.chop(1);
    return p;
}

QString sysText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Errors that mean no room: no space, file too large, quota exceeded. Callers map them to DiskFull
// or kRestoreDiskFull.
bool isNoSpace(int err) { return err == ENOSPC || err == EFBIG || err == EDQUOT; }

// Does nothing without a callback. Both percentages are clamped to 0..100, so callers' arithmetic
// cannot leave that range.
void report(const BackupProgressFn &fn, int overall, int item, const QString &name)
{
    if (fn)
        fn(BackupProgress{std::clamp(overall, 0, 100), std::clamp(item, 0, 100), name});
}

// --- backup ---------------------------------------------------------------

bool matchesDatabaseName(const std::string &name)
{
    // Case-insensitive check of the last four characters: "LOG.MDB" and "x.cdb" match; "x.mdbx"
    // and names shorter than four characters do not.
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".mdb" || ext == ".cdb";
}

// The logging program's spool file of a database: "<database>-if<n>.spool"
// (n 1..4). Its rows wait to be written into that database.
bool matchesSpoolName(const std::string &name, std::string *database)
{
    static const std::string kTail = ".spool";
    // The shortest accepted name is four characters of database name, "-ifN" and ".spool" (14 in
    // all). Shorter names are rejected before any substring is taken, so the compares below stay
    // in range.
    if (name.size() < 4 + 4 + kTail.size() || name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - kTail.size());   // "<database>-if<n>"
    const char n = stem.back();
    // Worked example: "a.cdb-if3.spool" gives stem "a.cdb-if3", digit '3', the three characters
    // before it "-if" and database "a.cdb". "a.cdb-if5.spool" fails on the digit.
    if (n < '1' || n > '4' || stem.compare(stem.size() - 4, 3, "-if") != 0)
        return false;
    const std::string db = stem.substr(0, stem.size() - 4);
    if (!matchesDatabaseName(db))
        return false;
    // database may be null when only the yes or no answer is wanted.
    if (database)
        *database = db;
    return true;
}

// One file to archive. file is where its bytes are read from: the data folder at first, then the
// private copy or snapshot. name is its entry name in the ZIP.
struct Source {
    fs::path file;
    QString name;   // relative to the data folder, '/' between folders
    bool spool = false;
    // Sort key built in collectSources: the database's relative name, a newline, '0' for a spool
    // file or '1' for the database, then the file's own name.
    QString order;  // spool files just before their database
};

// The files to archive, sorted by name; an error text when the folder
// cannot be read.
QString collectSources(const fs::path &root, std::vector<Source> &out)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec)
        return QStringLiteral("cannot read %1: %2").arg(fromPath(root), QString::fromStdString(ec.message()));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        const std::string leaf = p.filename().string();
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            return QStringLiteral("cannot read %1: %2").arg(fromPath(p), QString::fromStdString(ec.message()));
        // Entries whose name starts with a dot are skipped, and such folders are not descended
        // into.
        if (!leaf.empty() && leaf.front() == '.') {
            if (fs::is_directory(st))
                it.disable_recursion_pending();
            continue;
        }
        std::string database;
        const bool spool = matchesSpoolName(leaf, &database);
        // The status comes from symlink_status, so a link to a database is not a regular file and
        // is left out.
        if (!fs::is_regular_file(st) || !(spool || matchesDatabaseName(leaf)))
            continue;   // folders are walked, links and other kinds left out
        // Entry names are relative and always use '/', e.g. "sub/LOG.MDB".
        const QString name = fromPath(p.lexically_relative(root).generic_string());
        const QString base = spool ? fromPath((p.parent_path() / database).lexically_relative(root).generic_string())
                                   : name;
        // Example: "sub/a.mdb-if1.spool" gets "sub/a.mdb\n0sub/a.mdb-if1.spool" and "sub/a.mdb"
        // gets "sub/a.mdb\n1sub/a.mdb". '\n' sorts below every printable character, so spool files
        // land right before their database and apart from names such as "sub/a.mdb.mdb".
        out.push_back({p, name, spool, base + (spool ? QStringLiteral("\n0") : QStringLiteral("\n1")) + name});
    }
    if (ec)
        return QStringLiteral("cannot read %1: %2").arg(fromPath(root), QString::fromStdString(ec.message()));
    // createBackup relies on this order to copy each spool file before it snapshots that spool's
    // database.
    std::sort(out.begin(), out.end(), [](const Source &a, const Source &b) { return a.order < b.order; });
    return {};
}

// 1 SQLite database, 0 another file, -1 unreadable (errno kept).
int sqliteHeader(const fs::path &file)
{
    // O_NOFOLLOW makes a link in the last path component fail to open, which the caller reports as
    // unreadable.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    char head[16] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    // close may change errno, so the read's errno is saved and put back for the caller.
    const int err = errno;
    ::close(fd);
    if (n < 0) {
        errno = err;
        return -1;
    }
    // The compare covers 16 bytes, the literal's NUL included, as in the SQLite file header. A
    // file shorter than 16 bytes counts as another file and is archived as it is.
    return n == 16 && std::memcmp(head, "SQLite format 3", 16) == 0 ? 1 : 0;
}

// Copies `source` as far as it is written now to the new file `dest`
// (owner-only); false with *why and errno kept in *err.
bool copyFileAsItStands(const fs::path &source, const fs::path &dest, QString *why, int *err)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        *err = errno;
        *why = QStringLiteral("cannot read %1: %2").arg(fromPath(source), sysText(*err));
        return false;
    }
    // O_EXCL with mode 0600: the copy fails if dest already exists, and it is never opened through
    // a link.
    const int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        *err = errno;
        ::close(in);
        *why = QStringLiteral("cannot create %1: %2").arg(fromPath(dest), sysText(*err));
        return false;
    }
    std::vector<char> buf(kChunk);
    bool ok = true;
    // Reads until end of file as seen at each read, so rows appended during the copy may or may
    // not be included. EINTR retries the read.
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *err = errno;
            *why = QStringLiteral("cannot read %1: %2").arg(fromPath(source), sysText(*err));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Short writes continue from off until the whole chunk is written; EINTR retries the same
        // write.
        for (ssize_t off = 0; ok && off < n;) {
            const ssize_t w = ::write(out, buf.data() + off, size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                *err = errno;
                *why = QStringLiteral("cannot write %1: %2").arg(fromPath(dest), sysText(*err));
                ok = false;
                break;
            }
            off += w;
        }
        // The inner break only leaves the write loop, so the read loop ends here.
        if (!ok)
            break;
    }
    ::close(in);
    // close is checked because a delayed write error can show up there. An earlier error keeps its
    // own text.
    if (::close(out) != 0 && ok) {
        *err = errno;
        *why = QStringLiteral("cannot write %1: %2").arg(fromPath(dest), sysText(*err));
        ok = false;
    }
    return ok;
}

// Handed to libzip as user data: fn points at the caller's callback and from is the overall
// percentage already spent on snapshots.
struct ProgressState {
    const BackupProgressFn *fn = nullptr;
    int from = 0;
};

void zipProgress(zip_t *, double fraction, void *ud)
{
    auto *s = static_cast<ProgressState *>(ud);
    // Maps libzip's 0..1 fraction onto the rest of the bar. With from 20 and fraction 0.5, pct is
    // 50 and overall is 20 + 80*50/100 = 60.
    const int pct = int(fraction * 100.0);
    report(*s->fn, s->from + (100 - s->from) * pct / 100, pct, QString());
}

// Picks a BackupError for a failed zip_close from the libzip and system error codes together.
// Write, close, temporary-file and rename errors become DiskFull when errno is a no-space one.
BackupError closeErrorKind(zip_error_t *e)
{
    const int sys = zip_error_code_system(e);
    switch (zip_error_code_zip(e)) {
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
        return isNoSpace(sys) ? BackupError::DiskFull : BackupError::ArchiveWriteFailed;
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
        return isNoSpace(sys) ? BackupError::DiskFull : BackupError::TargetNotWritable;
    case ZIP_ER_READ:
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT:
    case ZIP_ER_CHANGED:
        return BackupError::SourceUnreadable;
    default:
        return BackupError::ArchiveWriteFailed;
    }
}

// --- restore --------------------------------------------------------------

// Why an entry name may not be extracted ("" when it may).
QString badEntryName(const std::string &name)
{
    // Rejects names that could land outside the extraction folder: absolute paths, backslashes, a
    // drive letter such as "C:x", and "." or ".." parts.
    if (name.empty())
        return QStringLiteral("an entry without a name");
    const QString shown = QString::fromStdString(name);
    if (name.front() == '/')
        return QStringLiteral("the entry \"%1\" has an absolute path").arg(shown);
    if (name.find('\\') != std::string::npos)
        return QStringLiteral("the entry \"%1\" holds a backslash").arg(shown);
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return QStringLiteral("the entry \"%1\" names a drive").arg(shown);
    // Walks the '/'-separated parts, with one more pass after the last slash. "a/" ends in an
    // empty last part, allowed for a folder entry; "a//b" has an empty inner part and is rejected.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        const bool last = end == name.size();
        if (part == ".." || part == ".")
            return QStringLiteral("the entry \"%1\" leaves its folder").arg(shown);
        if (part.empty() && !last)
            return QStringLiteral("the entry \"%1\" has an empty folder name").arg(shown);
        start = end + 1;
    }
    return {};
}

// ZIP folder entries end in '/'; restore skips them.
bool isDirectoryEntry(const std::string &name) { return !name.empty() && name.back() == '/'; }

// Owns an opened archive. zip_discard closes it without writing any change, also when openBackup
// fails after zip_open succeeded.
struct ZipReader {
    zip_t *za = nullptr;
    ~ZipReader()
    {
        if (za)
            zip_discard(za);
    }
};

QString zipErrorText(int code)
{
    // Builds a libzip error from the code zip_open returned, only to get its text.
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString t = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return t;
}

// Opens and checks a backup; "" when it is one.
QString openBackup(const QString &zipPath, ZipReader &r)
{
    const QFileInfo fi(zipPath);
    if (zipPath.isEmpty() || !fi.exists())
        return QStringLiteral("%1: the file does not exist").arg(zipPath);
    if (!fi.isFile())
        return QStringLiteral("%1: not a file").arg(zipPath);
    int err = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency on open; ZIP_RDONLY keeps it from
    // being changed.
    r.za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!r.za)
        return QStringLiteral("%1: not a readable ZIP archive (%2)").arg(zipPath, zipErrorText(err));
    int len = 0;
    const char *comment = zip_get_archive_comment(r.za, &len, ZIP_FL_ENC_RAW);
    // The raw comment must equal kBackupComment byte for byte, length included. Any other ZIP is
    // refused as not a backup.
    if (!comment || len != kCommentLength || std::memcmp(comment, kBackupComment, size_t(kCommentLength)) != 0)
        return QStringLiteral("%1: the archive comment does not mark a backup").arg(zipPath);
    const zip_int64_t n = zip_get_num_entries(r.za, 0);
    // Every entry is checked before anything is extracted, so restore never starts on an archive
    // with one bad name.
    for (zip_int64_t i = 0; i < n; ++i) {
        const char *raw = zip_get_name(r.za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw)
            return QStringLiteral("%1: entry %2 cannot be read").arg(zipPath).arg(i);
        const std::string name(raw);
        const QString bad = badEntryName(name);
        if (!bad.isEmpty())
            return QStringLiteral("%1: %2").arg(zipPath, bad);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(r.za, zip_uint64_t(i), 0, &opsys, &attr) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            // For Unix entries the upper 16 bits of the external attributes hold the file mode.
            // Type 0 (none recorded) is allowed; links and devices are refused.
            const unsigned type = (attr >> 16) & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return QStringLiteral("%1: the entry \"%2\" is a link or a special file")
                    .arg(zipPath, QString::fromStdString(name));
        }
    }
    return {};
}

// Files and their sizes below a folder, for checking a move.
using Listing = std::map<std::string, std::uintmax_t>;

// Maps each relative path to its size. Other entries get the largest value minus their file_type,
// so a file turning into a folder or link makes two listings unequal. Returns false on any read
// error.
bool listFolder(const fs::path &root, Listing &out)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec)
        return false;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            return false;
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (fs::is_regular_file(st)) {
            out[rel] = it->file_size(ec);
            if (ec)
                return false;
        } else {
            out[rel] = std::uintmax_t(-1) - std::uintmax_t(st.type());
        }
    }
    return !ec;
}

// Makes a folder's entries (new files, renames) durable.
void syncFolder(const fs::path &p)
{
    // Errors are ignored: a folder that cannot be opened is skipped, and a failed fsync is not
    // reported.
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void syncTree(const fs::path &root)
{
    std::error_code ec;
    // Stops at the first iteration error. Only real folders, not links to folders, are synced,
    // then the root itself.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            syncFolder(it->path());
    }
    syncFolder(root);
}

// Uses symlink_status, so a dangling link counts as existing; a status error reads as absent.
bool existsNoFollow(const fs::path &p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// error is empty on success; code is kRestoreDiskFull for a no-space error, else 0.
struct Extracted {
    QString error;
    int code = 0;
};

// Writes one entry to `dest` (a new file) and checks its CRC.
Extracted extractEntry(zip_t *za, zip_uint64_t index, const fs::path &dest, const QString &name,
                       qint64 &done, qint64 total, const BackupProgressFn &progress)
{
    zip_stat_t st;
    zip_stat_init(&st);
    // The size from zip_stat is only used for the per-item percentage; without it the item shows
    // 100.
    if (zip_stat_index(za, index, 0, &st) != 0)
        return {QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(zip_strerror(za))), 0};
    zip_file_t *zf = zip_fopen_index(za, index, 0);
    if (!zf)
        return {QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(zip_strerror(za))), 0};
    // O_EXCL: dest must be new, and O_NOFOLLOW refuses a link at that path.
    const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) {
        const int err = errno;
        zip_fclose(zf);
        return {QStringLiteral("cannot create %1: %2").arg(fromPath(dest), sysText(err)),
                isNoSpace(err) ? kRestoreDiskFull : 0};
    }
    Extracted out;
    std::vector<char> buf(kChunk);
    const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
    qint64 written = 0;
    for (;;) {
        // zip_fread returns an error when the data or its CRC do not check out, which ends the
        // loop with libzip's text.
        const zip_int64_t n = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()));
        if (n < 0) {
            out.error = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(zip_file_strerror(zf)));
            break;
        }
        if (n == 0)
            break;
        for (zip_int64_t off = 0; off < n;) {
            // The break below only leaves this write loop; the error check after it ends the read
            // loop.
            const ssize_t w = ::write(fd, buf.data() + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                const int err = errno;
                out = {QStringLiteral("cannot write %1: %2").arg(fromPath(dest), sysText(err)),
                       isNoSpace(err) ? kRestoreDiskFull : 0};
                break;
            }
            off += w;
        }
        if (!out.error.isEmpty())
            break;
        written += n;
        done += n;
        // Example: with total 400 and done 100 after this chunk, overall is 25. A 50-byte entry
        // with 50 bytes written shows 100.
        report(progress, total > 0 ? int(done * 100 / total) : 100,
               size > 0 ? int(written * 100 / size) : 100, name);
    }
    zip_fclose(zf);
    // fsync runs before close so the data are on disk before the staging folder is moved into
    // place. A partial file left by an error lies in staging, which the rollback removes.
    if (out.error.isEmpty() && ::fsync(fd) != 0) {
        const int err = errno;
        out = {QStringLiteral("cannot write %1: %2").arg(fromPath(dest), sysText(err)),
               isNoSpace(err) ? kRestoreDiskFull : 0};
    }
    // Close errors are reported too, unless an earlier error already is.
    if (::close(fd) != 0 && out.error.isEmpty()) {
        const int err = errno;
        out = {QStringLiteral("cannot write %1: %2").arg(fromPath(dest), sysText(err)),
               isNoSpace(err) ? kRestoreDiskFull : 0};
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------

BackupResult createBackup(const QString &dataPath, const QString &targetPath,
                          const BackupProgressFn &progress)
{
    BackupResult res;
    // fail records the kind and text, sets entries to 0 and returns a copy of res, so every early
    // return has the same shape.
    auto fail = [&res](BackupError e, const QString &why) {
        res.error = e;
        res.detail = why;
        res.entries = 0;
        return res;
    };

    const fs::path root = toPath(stripSlashes(dataPath));
    std::error_code ec;
    if (dataPath.isEmpty() || !fs::is_directory(root, ec))
        return fail(BackupError::DataFolderMissing,
                    QStringLiteral("%1: the data folder does not exist").arg(dataPath));
    std::vector<Source> sources;
    const QString listError = collectSources(root, sources);
    if (!listError.isEmpty())
        return fail(BackupError::DataFolderMissing, listError);
    // NothingToArchive when no database or spool file was found, so an empty archive is never
    // written.
    if (sources.empty())
        return fail(BackupError::NothingToArchive,
                    QStringLiteral("%1: no database to back up").arg(dataPath));

    const QFileInfo target(targetPath);
    const QString targetDir = target.absolutePath();
    // The target's folder must already exist, and the target must name a file rather than a
    // folder.
    if (targetPath.isEmpty() || target.fileName().isEmpty() || !QFileInfo(targetDir).isDir())
        return fail(BackupError::TargetNotWritable,
                    QStringLiteral("%1: not an existing folder").arg(targetDir));
    if (target.isDir())
        return fail(BackupError::TargetNotWritable,
                    QStringLiteral("%1: a folder of this name exists").arg(targetPath));

    // What a killed backup left behind goes first.
    removeBackupLeftovers(targetDir);

    // Snapshots of the databases, in a folder only this user can read.
    const WorkFolder snapDir(QDir::tempPath(), QLatin1String(kSnapshotFolderPrefix));
    if (!snapDir.isValid())
        return fail(BackupError::TempFolderFailed,
                    QStringLiteral("no temporary folder in %1: %2").arg(QDir::tempPath(), snapDir.errorString()));

    constexpr int kSnapshotShare = 20;   // of the overall progress
    std::vector<Source> items;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source &s = sources[i];
        // Example: with 4 sources the snapshot stage reports overall 0, 5, 10 and 15 as each item
        // starts.
        const int overall = int(kSnapshotShare * i / sources.size());
        report(progress, overall, 0, s.name);
        if (s.spool) {
            // Copied as it stands now, before its database's snapshot: rows
            // written from it in between are in the snapshot together with
            // the spool file's id, and the logging program skips them.
            const QString copy = snapDir.filePath(QStringLiteral("%1.spool").arg(i));
            // Copies and snapshots are named by their index i, so two sources never share a file
            // in the snapshot folder.
            QString why;
            int err = 0;
            if (!copyFileAsItStands(s.file, toPath(copy), &why, &err))
                return fail(isNoSpace(err) ? BackupError::DiskFull : BackupError::SourceUnreadable, why);
            items.push_back({toPath(copy), s.name, true, s.order});
            report(progress, overall, 100, s.name);
            continue;
        }
        // On -1 sqliteHeader leaves errno set, and the next branch reads it at once.
        const int kind = sqliteHeader(s.file);
        if (kind < 0) {
            const QString why = sysText(errno);
            return fail(BackupError::SourceUnreadable, QStringLiteral("cannot read %1: %2").arg(fromPath(s.file), why));
        }
        // Files not in SQLite format are archived straight from the data folder and are read when
        // zip_close runs.
        if (kind == 0) {
            items.push_back(s);
        } else {
            const QString snap = snapDir.filePath(QStringLiteral("%1.db").arg(i));
            kape::db::Database db;
            // Database::copyTo writes the snapshot. On failure, lastError's text decides between
            // DiskFull and SnapshotFailed.
            if (!db.open(fromPath(s.file)) || !db.copyTo(snap)) {
                const QString why = db.lastError();
                return fail(why.contains(QLatin1String("disk is full"), Qt::CaseInsensitive)
                                ? BackupError::DiskFull
                                : BackupError::SnapshotFailed,
                            QStringLiteral("%1: %2").arg(fromPath(s.file), why));
            }
            db.close();
            // The snapshot keeps the source's entry name and sort key, so the archive mirrors the
            // data folder's layout.
            items.push_back({toPath(snap), s.name, false, s.order});
        }
        report(progress, overall, 100, s.name);
    }

    // The archive, in a private folder beside the target (one file system,
    // nobody else can open it while it is written).
    const WorkFolder work(targetDir, QLatin1String(kArchiveFolderPrefix));
    if (!work.isValid())
        return fail(BackupError::TargetNotWritable, work.errorString());
    const QString tmp = work.filePath(QStringLiteral("archive.part"));
    const QByteArray tmpName = QFile::encodeName(tmp);
    int zerr = 0;
    // ZIP_EXCL makes the open fail if archive.part already exists.
    zip_t *za = zip_open(tmpName.constData(), ZIP_CREATE | ZIP_EXCL, &zerr);
    if (!za)
        return fail(BackupError::TargetNotWritable, QStringLiteral("%1: %2").arg(tmp, zipErrorText(zerr)));
    // abandon discards the unwritten archive and unlinks any partial file before failing.
    auto abandon = [&](BackupError e, const QString &why) {
        zip_discard(za);
        ::unlink(tmpName.constData());
        return fail(e, why);
    };
    for (const Source &it : items) {
        // zip_source_file (start 0, length -1 for the whole file) is read only when zip_close
        // runs. The snapshot folder therefore has to exist until then; it lives until this
        // function returns.
        zip_source_t *src = zip_source_file(za, it.file.c_str(), 0, -1);
        if (!src)
            return abandon(BackupError::SourceUnreadable,
                           QStringLiteral("%1: %2").arg(fromPath(it.file), QString::fromLocal8Bit(zip_strerror(za))));
        const QByteArray name = it.name.toUtf8();
        const zip_int64_t idx = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // After a failed zip_file_add the source still belongs to the caller and is freed
            // here.
            zip_source_free(src);
            return abandon(BackupError::ArchiveWriteFailed,
                           QStringLiteral("%1: %2").arg(it.name, QString::fromLocal8Bit(zip_strerror(za))));
        }
        // Each entry is deflated at level 5.
        if (zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 5) != 0)
            return abandon(BackupError::ArchiveWriteFailed,
                           QStringLiteral("%1: %2").arg(it.name, QString::fromLocal8Bit(zip_strerror(za))));
    }
    if (zip_set_archive_comment(za, kBackupComment, zip_uint16_t(kCommentLength)) != 0)
        return abandon(BackupError::ArchiveWriteFailed, QString::fromLocal8Bit(zip_strerror(za)));
    // ps stays on this stack frame until zip_close returns, and only zip_close calls the progress
    // callback.
    ProgressState ps{&progress, kSnapshotShare};
    if (progress)
        zip_register_progress_callback_with_state(za, 0.01, zipProgress, nullptr, &ps);
    // After a failed zip_close the archive is still open, so its error can be read and abandon can
    // discard it.
    if (zip_close(za) != 0) {
        zip_error_t *e = zip_get_error(za);
        const BackupError kind = closeErrorKind(e);
        return abandon(kind, QStringLiteral("%1: %2").arg(targetPath, QString::fromLocal8Bit(zip_error_strerror(e))));
    }

    // On the disk before it takes the target's name.
    const int fd = ::open(tmpName.constData(), O_RDONLY | O_CLOEXEC);
    // The mode is set to kPrivateFileMode and the data forced to disk before the rename, so the
    // target name never points at an unsynced file.
    if (fd < 0 || ::fchmod(fd, kPrivateFileMode) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmpName.constData());
        return fail(isNoSpace(err) ? BackupError::DiskFull : BackupError::ArchiveWriteFailed,
                    QStringLiteral("%1: %2").arg(tmp, sysText(err)));
    }
    ::close(fd);
    // rename replaces an existing target in one step. If it fails, the old target stays as it was
    // and the temporary file is removed.
    if (::rename(tmpName.constData(), QFile::encodeName(targetPath).constData()) != 0) {
        const int err = errno;
        ::unlink(tmpName.constData());
        return fail(BackupError::ReplaceFailed, QStringLiteral("%1: %2").arg(targetPath, sysText(err)));
    }
    // The folder is synced so the new name itself is on disk.
    syncFolder(toPath(targetDir));
    // entries counts the archived files, spool copies included.
    res.entries = int(items.size());
    report(progress, 100, 100, QString());
    return res;
}

// Appends ".ZIP" unless the name already ends in ".zip" in any case: "a.zip" stays, "a" becomes
// "a.ZIP".
QString backupFileName(const QString &chosen)
{
    if (chosen.right(4).toUpper() == QLatin1String(".ZIP"))
        return chosen;
    return chosen + QStringLiteral(".ZIP");
}

bool isInsideDataFolder(const QString &file, const QString &dataPath)
{
    // Empty paths count as outside, so the first cleaned compare never runs on a blank folder.
    if (file.isEmpty() || dataPath.isEmpty())
        return false;
    auto inside = [](const QString &f, const QString &d) {
        if (f.isEmpty() || d.isEmpty())
            return false;
        // The trailing slash keeps "/data2/x" from counting as inside "/data".
        const QString folder = d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
        return f.startsWith(folder, Qt::CaseSensitive);
    };
    const QString f = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    const QString d = QDir::cleanPath(QFileInfo(stripSlashes(dataPath)).absoluteFilePath());
    if (inside(f, d))
        return true;
    // Through links: the file's existing folder against the real data folder.
    const QString realFolder = QFileInfo(QFileInfo(f).absolutePath()).canonicalFilePath();
    const QString realData = QFileInfo(d).canonicalFilePath();
    return !realFolder.isEmpty() && !realData.isEmpty()
           && (realFolder == realData || inside(realFolder, realData));
}

// The reader closes the archive on return; the text names the first problem found, or is empty.
QString checkBackupFile(const QString &zipPath)
{
    ZipReader r;
    return openBackup(zipPath, r);
}

// true exactly when checkBackupFile finds no problem.
bool fIsDatensicherungsfile(const QString &zipPath) { return checkBackupFile(zipPath).isEmpty(); }

// Returns the first _KAPE_ name under parent that differs from besides and does not exist (a
// dangling link counts as taken), or "" when every number up to kLastAside is taken. besides lets
// restore pick a staging name other than an aside name not yet created.
QString freeAsideName(const QString &parent, const QString &besides)
{
    for (int n = 1; n <= kLastAside; ++n) {
        const QString name = parent + QStringLiteral("/_KAPE_") + fHex(n, 4);
        if (name != besides && !existsNoFollow(toPath(name)))
            return name;
    }
    return {};
}

RestoreResult restoreBackup(const QString &zipPath, const QString &dataPath,
                            const BackupProgressFn &progress, const RestoreFileOps &ops)
{
    // Caller-given move and remove replace the defaults, which call fMoveFiles and fDeleteFiles
    // without prompts. A result of 0 is treated as success.
    std::function<long(const QString &, const QString &)> move = ops.move;
    if (!move)
        move = [](const QString &s, const QString &t) { return fMoveFiles(s, t, FOF_SILENT | FOF_NOCONFIRMATION); };
    std::function<long(const QString &)> remove = ops.remove;
    if (!remove)
        remove = [](const QString &p) { return fDeleteFiles(p, FOF_SILENT | FOF_NOCONFIRMATION); };
    RestoreResult res;

    // 1. The archive.
    ZipReader zip;
    // The archive is opened and checked before the data folder is touched, and it stays open for
    // extraction.
    const QString notBackup = openBackup(zipPath, zip);
    if (!notBackup.isEmpty()) {
        res.failure = RestoreFailure::NotABackup;
        res.detail = notBackup;
        return res;
    }

    // 2. The data folder aside, in its own parent (one file system).
    const QString data = stripSlashes(dataPath);
    const QString parent = QFileInfo(data).absolutePath();
    const fs::path dataFs = toPath(data);
    const QString aside = freeAsideName(parent);
    // Staging is chosen with aside excluded, since the aside folder does not exist yet to block
    // that name.
    const QString staging = aside.isEmpty() ? QString() : freeAsideName(parent, aside);
    if (aside.isEmpty() || staging.isEmpty()) {
        res.failure = RestoreFailure::NoAside;
        res.detail = QStringLiteral("%1: every name _KAPE_0001 to _KAPE_07CF is taken").arg(parent);
        return res;
    }
    Listing before;
    std::error_code ec;
    const fs::file_status dataStatus = fs::symlink_status(dataFs, ec);
    // symlink_status makes a data folder that is a link fail with its own message. before is the
    // listing the rollback compares against.
    if (data.isEmpty() || !fs::is_directory(dataStatus) || !listFolder(dataFs, before)) {
        res.failure = RestoreFailure::NoAside;
        res.detail = fs::is_symlink(dataStatus)
                         ? QStringLiteral("%1: the data folder is a link; give its real path").arg(data)
                         : QStringLiteral("%1: the data folder does not exist or cannot be read").arg(data);
        return res;
    }
    // The journal first: a crash from here on is ended by the next start.
    namespace guard = kape::datafolder;
    {
        // The journal is written with step "aside" before the move and records data, aside and
        // staging, so an interrupted restore can be resolved later.
        guard::Journal journal;
        journal.op = QStringLiteral("restore");
        journal.step = QStringLiteral("aside");
        journal.data = guard::normalFolder(data);
        journal.aside = guard::normalFolder(aside);
        journal.staging = guard::normalFolder(staging);
        QString why;
        if (!guard::writeJournal(data, journal, &why)) {
            res.failure = RestoreFailure::NoAside;
            res.detail = why;
            return res;
        }
    }
    // If the move fails, the library's last error text is preferred over the generic message.
    if (move(data, aside) != 0) {
        res.failure = RestoreFailure::NoAside;
        res.detail = fFileOpLastError().isEmpty()
                         ? QStringLiteral("cannot move %1 to %2").arg(data, aside)
                         : fFileOpLastError();
        // A move across file systems may have left part of it behind.
        if (existsNoFollow(toPath(aside))) {
            // If data is gone, the whole aside goes back; if part of data is still there, the
            // contents are moved into it.
            if (!existsNoFollow(dataFs))
                move(aside, data);
            else
                move(aside + QStringLiteral("/*.*"), data);
            Listing after;
            // The aside is removed only when the data folder's listing equals the earlier one;
            // otherwise its path is returned in keptAside.
            if (listFolder(dataFs, after) && after == before)
                remove(aside);
            else
                res.keptAside = aside;
        }
        // The journal is cleared only when nothing was kept aside.
        if (res.keptAside.isEmpty())
            guard::clearJournal(data);
        return res;
    }
    guard::stopPoint("restore-aside");

    bool placed = false;   // the extracted folder carries the data folder's name
    // rollback removes staging, and removes data only once the extracted folder was placed there,
    // then moves aside back. The old data count as back only if aside is gone and the listing
    // equals before.
    auto rollback = [&](const QString &why, int code) {
        res.failure = RestoreFailure::ExtractFailed;
        res.code = code;
        res.detail = why;
        if (existsNoFollow(toPath(staging)))
            remove(staging);
        if (placed && existsNoFollow(dataFs))
            remove(data);
        bool back = !existsNoFollow(dataFs) && move(aside, data) == 0;
        Listing after;
        back = back && !existsNoFollow(toPath(aside)) && listFolder(dataFs, after) && after == before;
        // The old data back in place: nothing is left to finish. Otherwise
        // the journal stays, and the next start puts them back.
        if (!back)
            res.keptAside = aside;
        else
            guard::clearJournal(data);
        return res;
    };

    // 3. Extraction into a fresh folder, then into place.
    if (::mkdir(QFile::encodeName(staging).constData(), kPrivateFolderMode) != 0) {
        const int err = errno;
        return rollback(QStringLiteral("cannot create %1: %2").arg(staging, sysText(err)),
                        isNoSpace(err) ? kRestoreDiskFull : 0);
    }
    const zip_int64_t n = zip_get_num_entries(zip.za, 0);
    // total sums uncompressed sizes for the overall percentage; entries without a known size are
    // left out of it.
    qint64 total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.za, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            total += qint64(st.size);
    }
    qint64 done = 0;
    const fs::path stagingFs = toPath(staging);
    for (zip_int64_t i = 0; i < n; ++i) {
        // Names passed badEntryName in openBackup, so none is absolute or holds a backslash, "."
        // or ".." when joined to staging.
        const std::string name(zip_get_name(zip.za, zip_uint64_t(i), ZIP_FL_ENC_RAW));
        if (isDirectoryEntry(name))
            continue;   // folders come with the files' names
        const fs::path dest = stagingFs / fs::path(name);
        // Parent folders are created as needed, since folder entries are skipped.
        fs::create_directories(dest.parent_path(), ec);
        if (ec)
            return rollback(QStringLiteral("cannot create %1: %2")
                                .arg(fromPath(dest.parent_path()), QString::fromStdString(ec.message())),
                            isNoSpace(ec.value()) ? kRestoreDiskFull : 0);
        const Extracted x = extractEntry(zip.za, zip_uint64_t(i), dest, QString::fromStdString(name), done,
                                         total, progress);
        if (!x.error.isEmpty())
            return rollback(QStringLiteral("%1: %2").arg(zipPath, x.error), x.code);
        guard::stopPoint("restore-extracting");
    }
    // The modes set-up and the logging program give, and every database
    // sound, before the extracted folder takes the data folder's place.
    const QString restricted = restrictTree(staging);
    if (!restricted.isEmpty())
        return rollback(restricted, 0);
    const QString unsound = checkRestoredDatabases(staging);
    if (!unsound.isEmpty())
        return rollback(QStringLiteral("%1: %2").arg(zipPath, unsound), 0);
    // The extracted tree is synced before it takes the data folder's place.
    syncTree(stagingFs);
    // If something took the data folder's name after the move aside, the restore rolls back
    // instead of moving into it.
    if (existsNoFollow(dataFs))
        return rollback(QStringLiteral("%1: exists again").arg(data), 0);
    if (move(staging, data) != 0)
        return rollback(fFileOpLastError().isEmpty() ? QStringLiteral("cannot move %1 to %2").arg(staging, data)
                                                     : fFileOpLastError(),
                        0);
    // From here a rollback also removes data, which is now the extracted folder.
    placed = true;
    // Syncs the parent so both renames, aside and into place, are on disk.
    syncFolder(toPath(parent));
    guard::stopPoint("restore-placed");

    // 4. The old data go; from here on the next start would finish this.
    {
        guard::Journal journal;
        journal.op = QStringLiteral("restore");
        journal.step = QStringLiteral("verified");
        journal.data = guard::normalFolder(data);
        journal.aside = guard::normalFolder(aside);
        journal.staging = guard::normalFolder(staging);
        QString why;
        // If the "verified" journal cannot be written, the placed folder is removed and the old
        // one moved back.
        if (!guard::writeJournal(data, journal, &why))
            return rollback(why, 0);
    }
    guard::stopPoint("restore-verified");
    // Failing to remove the old folder does not fail the restore; its path is returned in
    // leftOver.
    if (remove(aside) != 0 || existsNoFollow(toPath(aside)))
        res.leftOver = aside;
    guard::stopPoint("restore-cleaned");
    guard::clearJournal(data);
    report(progress, 100, 100, QString());
    return res;
}

}  // namespace kape::ausw
