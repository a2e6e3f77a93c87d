/*
 * Implements the data-folder guard: a lock file and a key=value journal kept in the parent folder
 * beside the data folder, and the start-up recovery that reads that journal and either finishes or
 * undoes an interrupted restore or move. The path helpers normalise the folder and derive both
 * side files from it. acquire stores the holder's process id in the lock file. writeJournal
 * replaces the journal atomically, and readJournal accepts it only with its "end" line and a known
 * op. recoverDataFolder dispatches on that op, and lockAndRecover takes the lock before it runs.
 * Removals, renames and journal changes are followed by an fsync of the parent directory so they
 * survive a crash.
 */
#include "shared/DataFolderGuard.h"

#include "shared/FileCopyIO.h"
#include "shared/MsgBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kape::datafolder {

namespace {

// Turns an errno value into the system's message text, decoded from the local 8-bit encoding, for
// the why texts.
QString sysText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Paths go to the POSIX calls in the encoding QFile uses for file names.
QByteArray native(const QString &p) { return QFile::encodeName(p); }

// The parent folder, links resolved where it exists.
QString realParent(const QString &folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    // canonicalFilePath is empty when the parent does not exist, so the unresolved absolute path
    // is used then; with "/data" a link to "/mnt/d", "/data/kape" gives "/mnt/d".
    const QString real = QFileInfo(parent).canonicalFilePath();
    return real.isEmpty() ? parent : real;
}

// Builds "<real parent>/.<folder name><suffix>": "/srv/kape/" with ".kape-lock" gives
// "/srv/.kape.kape-lock". A blank folder gives "", which every caller treats as no data folder.
QString besideFile(const QString &dataFolder, const char *suffix)
{
    const QString folder = normalFolder(dataFolder);
    if (folder.isEmpty())
        return {};
    return realParent(folder) + QStringLiteral("/.") + QFileInfo(folder).fileName() + QLatin1String(suffix);
}

// Flushes a directory's entries (a created, renamed or removed name) to disk; errors are ignored.
void syncFolder(const QString &dir)
{
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone;
// an empty path never exists.
bool existsNoFollow(const QString &p)
{
    struct stat st {};
    return !p.isEmpty() && ::lstat(native(p).constData(), &st) == 0;
}

// Only a real directory counts, never a link to one.
bool isRealFolder(const QString &p)
{
    struct stat st {};
    return !p.isEmpty() && ::lstat(native(p).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Deletes a folder the journal names; "" on success.
QString removeFolder(const QString &p)
{
    // A missing path counts as deleted, so a recovery step can be run again after an earlier run
    // stopped partway.
    if (!existsNoFollow(p))
        return {};
    // Success needs both a zero result and the path really gone; the file-operation layer's last
    // error text is preferred, with a generic text when it gives none.
    if (fDeleteFiles(p, FOF_SILENT | FOF_NOCONFIRMATION) != 0 || existsNoFollow(p)) {
        const QString e = fFileOpLastError();
        return e.isEmpty() ? QStringLiteral("cannot delete %1").arg(p) : e;
    }
    // The parent is flushed so the deletion is on disk before any journal is cleared.
    syncFolder(QFileInfo(p).absolutePath());
    return {};
}

// Backslashes are doubled first, then a newline becomes backslash-n, so each value stays on one
// journal line and unescape can tell the two apart: a real newline gives "\n", a literal
// backslash-n gives "\\n".
QString escape(QString v)
{
    return v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// Reverses escape: backslash-n gives a newline, a backslash before any other character gives that
// character, and a lone trailing backslash is kept.
QString unescape(const QString &v)
{
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            ++i;
            out += v[i] == QLatin1Char('n') ? QLatin1Char('\n') : v[i];
        } else {
            out += v[i];
        }
    }
    return out;
}

}  // namespace

// Backslashes become slashes, and relative paths are made absolute against the current directory
// and cleaned; from /home/u, "data\kape/" gives "/home/u/data/kape". A lone "/" is kept, and a
// blank name gives "".
QString normalFolder(const QString &dataFolder)
{
    QString p = dataFolder;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.trimmed().isEmpty())
        return {};
    p = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString lockFilePath(const QString &dataFolder) { return besideFile(dataFolder, ".kape-lock"); }
QString journalFilePath(const QString &dataFolder) { return besideFile(dataFolder, ".kape-journal"); }

// --- lock ------------------------------------------------------------------

DataFolderLock::~DataFolderLock() { release(); }

// Can be called repeatedly: after the first call m_fd is -1 and nothing more is closed.
void DataFolderLock::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    m_fd = -1;
    m_folder.clear();
}

DataFolderLock::Result DataFolderLock::acquire(const QString &dataFolder, QString *why)
{
    const QString folder = normalFolder(dataFolder);
    // Asking again for the folder this object holds returns Locked without reopening; any other
    // folder first releases the old lock, so one object holds at most one lock.
    if (m_fd >= 0 && folder == m_folder)
        return Result::Locked;
    release();
    const QString file = lockFilePath(folder);
    // A blank name, "/" or a folder without a lock path is refused before any file is touched.
    if (folder.isEmpty() || folder == QLatin1String("/") || file.isEmpty()) {
        if (why)
            *why = QStringLiteral("\"%1\" is no data folder").arg(dataFolder);
        return Result::Failed;
    }
    // O_NOFOLLOW makes the open fail when the lock file name is a symbolic link. The file is
    // created with mode 0600 when missing, and release never deletes it.
    const int fd = ::open(native(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (why)
            *why = QStringLiteral("%1: the lock file %2 cannot be opened: %3").arg(folder, file, sysText(errno));
        return Result::Failed;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK or EAGAIN, which is Busy; any other
    // error is Failed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK || err == EAGAIN) {
            if (why) {
                char buf[32] = {};
                // Reads at most 31 bytes of the holder's pid line so the message can name the
                // process; an empty or unreadable file gives the message without it.
                const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
                const QString pid = n > 0 ? QString::fromLatin1(buf, int(n)).trimmed() : QString();
                *why = pid.isEmpty() ? QStringLiteral("%1 is in use by another program (lock file %2)").arg(folder, file)
                                     : QStringLiteral("%1 is in use by another program (process %3; lock file %2)")
                                           .arg(folder, file, pid);
            }
            ::close(fd);
            return Result::Busy;
        }
        if (why)
            *why = QStringLiteral("%1: the lock file %2 cannot be locked: %3").arg(folder, file, sysText(err));
        ::close(fd);
        return Result::Failed;
    }
    // The holder's process id, for the message of the next one.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Truncating first keeps a longer pid left by an earlier holder from leaving trailing digits;
    // a failed write is ignored because the pid only feeds the message.
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    // The members are set only once the lock is held, so isHeld is true only for a locked
    // descriptor.
    m_fd = fd;
    m_folder = folder;
    return Result::Locked;
}

// --- journal ---------------------------------------------------------------

bool writeJournal(const QString &dataFolder, const Journal &j, QString *why)
{
    const QString file = journalFilePath(dataFolder);
    if (file.isEmpty()) {
        if (why)
            *why = QStringLiteral("\"%1\" is no data folder").arg(dataFolder);
        return false;
    }
    QByteArray text;
    // Each field becomes one "key=value" line with the value escaped and UTF-8 encoded; the
    // closing "end" line is what readJournal takes as proof of a complete file.
    auto put = [&text](const char *key, const QString &value) {
        text += key;
        text += '=';
        text += escape(value).toUtf8();
        text += '\n';
    };
    put("op", j.op);
    put("step", j.step);
    put("data", j.data);
    put("aside", j.aside);
    put("staging", j.staging);
    put("old", j.oldFolder);
    put("new", j.newFolder);
    put("newExisted", j.newExisted ? QStringLiteral("1") : QStringLiteral("0"));
    text += "end\n";

    // The text goes to "<journal>.part", which is then renamed over the journal, so a reader sees
    // either the old journal or the whole new one.
    const QString tmp = file + QStringLiteral(".part");
    const int fd = ::open(native(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(tmp, sysText(errno));
        return false;
    }
    qsizetype off = 0;
    int err = 0;
    // write may take fewer bytes than asked, so it loops; EINTR retries, and any other error stops
    // with errno kept.
    while (off < text.size()) {
        const ssize_t w = ::write(fd, text.constData() + off, size_t(text.size() - off));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        off += w;
    }
    // fsync comes before the rename so the renamed file's content is already on disk; the first
    // error among write, fsync, close and rename is the one reported.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(native(tmp).constData(), native(file).constData()) != 0)
        err = errno;
    // On any failure the temporary file is removed and an existing journal stays as it was.
    if (err != 0) {
        ::unlink(native(tmp).constData());
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(file, sysText(err));
        return false;
    }
    syncFolder(QFileInfo(file).absolutePath());
    return true;
}

bool readJournal(const QString &dataFolder, Journal *j, QString *why)
{
    const QString file = journalFilePath(dataFolder);
    // A missing journal gives false with *why untouched, so callers can tell "no journal" from
    // "unreadable".
    if (file.isEmpty() || !existsNoFollow(file))
        return false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return false;
    }
    Journal out;
    bool complete = false;
    // Lines without "=" or starting with it, and unknown keys, are skipped; reading stops at
    // "end", and anything after it is ignored.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw);
        if (line == QLatin1String("end")) {
            complete = true;
            break;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = unescape(line.mid(eq + 1));
        if (key == QLatin1String("op"))
            out.op = value;
        else if (key == QLatin1String("step"))
            out.step = value;
        else if (key == QLatin1String("data"))
            out.data = value;
        else if (key == QLatin1String("aside"))
            out.aside = value;
        else if (key == QLatin1String("staging"))
            out.staging = value;
        else if (key == QLatin1String("old"))
            out.oldFolder = value;
        else if (key == QLatin1String("new"))
            out.newFolder = value;
        else if (key == QLatin1String("newExisted"))
            out.newExisted = value == QLatin1String("1");
    }
    // A file without "end" was cut off while being written; any op other than the two is not one
    // that recovery handles.
    if (!complete || (out.op != QLatin1String("restore") && out.op != QLatin1String("move"))) {
        if (why)
            *why = QStringLiteral("%1 is not a complete journal").arg(file);
        return false;
    }
    *j = out;
    return true;
}

// True also for a journal that is cut short or unreadable; only readJournal checks the content.
bool hasJournal(const QString &dataFolder)
{
    const QString file = journalFilePath(dataFolder);
    return !file.isEmpty() && existsNoFollow(file);
}

bool clearJournal(const QString &dataFolder)
{
    // An absent journal counts as cleared; after an unlink the directory is flushed so the removal
    // is durable.
    const QString file = journalFilePath(dataFolder);
    if (file.isEmpty() || !existsNoFollow(file))
        return true;
    if (::unlink(native(file).constData()) != 0)
        return false;
    syncFolder(QFileInfo(file).absolutePath());
    return true;
}

// --- recovery --------------------------------------------------------------

namespace {

Recovery failed(const QString &why) { return {Recovery::Outcome::Failed, why}; }

// Works from the journal's step: "verified" deletes the aside folder, and any other step moves the
// aside folder back over the data folder. Each removal treats a missing folder as done, so a
// recovery that was itself interrupted can run again from the same journal.
Recovery recoverRestore(const QString &data, const Journal &j)
{
    const QString aside = normalFolder(j.aside);
    const QString staging = normalFolder(j.staging);
    const QString parent = QFileInfo(data).absolutePath();
    // Both helpers lie beside the data folder; anything else is no journal
    // of ours and is left alone.
    if (normalFolder(j.data) != data || aside.isEmpty() || QFileInfo(aside).absolutePath() != parent
        || (!staging.isEmpty() && QFileInfo(staging).absolutePath() != parent) || aside == data || staging == data)
        return failed(QStringLiteral("%1 does not belong to %2").arg(journalFilePath(data), data));

    // The staging folder is not kept by either outcome, so it is deleted first; an empty staging
    // path counts as already removed.
    QString why = removeFolder(staging);
    if (!why.isEmpty())
        return failed(why);
    if (j.step == QLatin1String("verified")) {
        // The restored folder was in place and checked: the old data go.
        if (!isRealFolder(data))
            return failed(QStringLiteral("%1: the restored data folder is missing").arg(data));
        why = removeFolder(aside);
        if (!why.isEmpty())
            return failed(why);
        clearJournal(data);
        return {Recovery::Outcome::Finished,
                QStringLiteral("%1: the restore was completed and the old data in %2 deleted").arg(data, aside)};
    }
    // Not checked yet: the old folder comes back.
    if (isRealFolder(aside)) {
        // The half-restored folder goes before the rename, because rename cannot replace a
        // non-empty directory.
        why = removeFolder(data);
        if (!why.isEmpty())
            return failed(why);
        if (::rename(native(aside).constData(), native(data).constData()) != 0)
            return failed(QStringLiteral("cannot move %1 back to %2: %3").arg(aside, data, sysText(errno)));
        syncFolder(parent);
    } else if (!isRealFolder(data)) {
        return failed(QStringLiteral("%1: neither the data folder nor %2 exists").arg(data, aside));
    }
    clearJournal(data);
    return {Recovery::Outcome::RolledBack,
            QStringLiteral("%1: the restore was undone; the data folder is as before").arg(data)};
}

Recovery recoverMove(const QString &current, const Journal &j)
{
    const QString oldFolder = normalFolder(j.oldFolder);
    const QString newFolder = normalFolder(j.newFolder);
    // The folder Datenpfad names must be one of the journal's two folders, and the two must
    // differ.
    if (oldFolder.isEmpty() || newFolder.isEmpty() || oldFolder == newFolder
        || (current != oldFolder && current != newFolder))
        return failed(QStringLiteral("%1 does not belong to %2").arg(journalFilePath(current), current));
    // The other folder is nobody's data folder now; still, never under a
    // program that holds it.
    const QString other = current == newFolder ? oldFolder : newFolder;
    DataFolderLock otherLock;
    QString lockWhy;
    // otherLock is released by its destructor when the function returns, after both journals are
    // cleared; no lock is taken when the other folder does not exist.
    if (existsNoFollow(other) && otherLock.acquire(other, &lockWhy) != DataFolderLock::Result::Locked)
        return failed(lockWhy);
    Recovery out;
    if (current == newFolder) {
        // Switched: the copy was checked before Datenpfad named it.
        if (!isRealFolder(newFolder))
            return failed(QStringLiteral("%1: the new data folder is missing").arg(newFolder));
        const QString why = removeFolder(oldFolder);
        if (!why.isEmpty())
            return failed(why);
        out = {Recovery::Outcome::Finished,
               QStringLiteral("%1: the move was completed and the old folder %2 deleted").arg(newFolder, oldFolder)};
    } else {
        if (!isRealFolder(oldFolder))
            return failed(QStringLiteral("%1: the data folder is missing").arg(oldFolder));
        // A new folder that existed before the move is left in place; only one the move created is
        // deleted.
        if (!j.newExisted) {
            const QString why = removeFolder(newFolder);
            if (!why.isEmpty())
                return failed(why);
        }
        out = {Recovery::Outcome::RolledBack,
               QStringLiteral("%1: the move to %2 was undone; the data folder is as before").arg(oldFolder, newFolder)};
    }
    // The other folder's journal is cleared first, so the journal beside the current folder, which
    // triggers recovery at start, is removed last.
    clearJournal(other);
    clearJournal(current);
    return out;
}

}  // namespace

Recovery recoverDataFolder(const QString &dataFolder)
{
    const QString data = normalFolder(dataFolder);
    if (data.isEmpty() || !hasJournal(data))
        return {};
    Journal j;
    QString why;
    if (!readJournal(data, &j, &why)) {
        // A journal cut short was being written before the first change.
        if (isRealFolder(data) && clearJournal(data))
            return {};
        // Only when the folder is missing or the cut-off journal cannot be removed is the read
        // failure reported and the journal left in place.
        return failed(why);
    }
    if (j.op == QLatin1String("restore"))
        return recoverRestore(data, j);
    // Any op other than "restore" is "move" here, as readJournal accepts only those two.
    return recoverMove(data, j);
}

Recovery lockAndRecover(const QString &dataFolder, DataFolderLock &lock, bool keepLock, QString *lockWhy,
                        DataFolderLock::Result *lockResult)
{
    // The result starts as Locked so the early return without a journal reports no lock problem.
    if (lockResult)
        *lockResult = DataFolderLock::Result::Locked;
    // hasJournal is checked before locking, so without keepLock and a journal no lock file is even
    // created.
    if (!keepLock && !hasJournal(dataFolder))
        return {};
    QString why;
    const DataFolderLock::Result r = lock.acquire(dataFolder, &why);
    if (lockResult)
        *lockResult = r;
    if (lockWhy)
        *lockWhy = why;
    if (r != DataFolderLock::Result::Locked)
        return failed(why);
    Recovery out = recoverDataFolder(dataFolder);
    // Without keepLock the lock is released after the recovery, whatever its outcome.
    if (!keepLock)
        lock.release();
    return out;
}

void stopPoint(const char *step)
{
    const char *want = std::getenv("KAPE417_STOP_AT");
    // Only an exact match of the whole variable with step kills the process; an unset variable
    // does nothing.
    if (want && std::strcmp(want, step) == 0)
        ::kill(::getpid(), SIGKILL);
}

RecoveryMessage recoveryMessage(const Recovery &r)
{
    // Finished and RolledBack give an information entry carrying the detail text; Failed gives a
    // critical one whose detail goes through fReasonItems; Nothing gives the empty message.
    switch (r.outcome) {
    case Recovery::Outcome::Nothing: return {};
    case Recovery::Outcome::Finished: return {QStringLiteral("5103, %") + r.detail, vbInformation};
    case Recovery::Outcome::RolledBack: return {QStringLiteral("5104, %") + r.detail, vbInformation};
    case Recovery::Outcome::Failed: break;
    }
    return {QStringLiteral("5105, ") + fReasonItems(r.detail), vbCritical};
}

}  // namespace kape::datafolder
