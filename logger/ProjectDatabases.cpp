/*
 * Builds names and paths in the data folder, reads the projects database and creates a project's
 * event database. fCreateEvalDBIn checks the hex name and data folder, then finds or makes the
 * project folder. When no event database exists it copies the template in through copyIntoPlace,
 * then opens it and resets its door rows. Its fail lambda undoes only the folder and file the
 * outcome records as created by this call. fCreateEvalDB adds the data folder from the settings
 * and a message box on failure.
 */
#include "logger/ProjectDatabases.h"

#include "platform/db/Database.h"
#include "shared/Assignments.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString sysError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

void syncDirectory(const QString &dir)
{
    // A failed open is ignored; the sync is skipped and the caller's step still counts as done.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies `from` to `to` through a temporary file in the target folder, synced,
// then linked into place; fails when `to` exists. Nothing is left behind on
// failure.
bool copyIntoPlace(const QString &from, const QString &to, QString *error)
{
    const QByteArray src = QFile::encodeName(from);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, sysError(from));
        return false;
    }
    struct stat st {};
    // fstat on the open descriptor checks the very file that will be read; a folder or device is
    // refused.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, QStringLiteral("%1: not a regular file").arg(from));
        ::close(in);
        return false;
    }
    // The temporary sits in the target folder, because link() cannot cross file systems. For
    // instance, .../KAPE_E_0000001A.MDB gets a sibling like .../.KAPE_E_0000001A.MDB.3f09a2c1.tmp.
    const QString tmp = QFileInfo(to).absolutePath() + QStringLiteral("/.")
        + QFileInfo(to).fileName() + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray tmpName = QFile::encodeName(tmp);
    // O_EXCL refuses an existing temporary rather than writing into it.
    const int out = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        setError(error, sysError(tmp));
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        // An interrupted read is retried; any other error ends the loop with ok false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            setError(error, sysError(from));
            break;
        }
        if (n == 0)
            break;
        const char *p = buf;
        // Short writes loop until the chunk is out: 65536 bytes with a first write of 40000 leave
        // 25536 for the next pass.
        while (n > 0) {
            const ssize_t w = ::write(out, p, size_t(n));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                ok = false;
                setError(error, sysError(tmp));
                break;
            }
            p += w;
            n -= w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // The data reaches the disk before the name appears under `to`.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        setError(error, sysError(tmp));
    }
    // close may report a delayed write error; it counts only when nothing failed earlier, so the
    // first error text is kept.
    if (::close(out) != 0 && ok) {
        ok = false;
        setError(error, sysError(tmp));
    }
    // link fails when `to` already exists, so an existing database is never replaced.
    if (ok && ::link(tmpName.constData(), QFile::encodeName(to).constData()) != 0) {
        ok = false;
        setError(error, sysError(to));
    }
    ::unlink(tmpName.constData());
    if (ok)
        syncDirectory(QFileInfo(to).absolutePath());
    return ok;
}

void removeDatabaseFile(const QString &path)
{
    // The database file and any -wal, -shm and -journal companions are removed; missing ones are
    // skipped.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

QString fProjectHex(qint64 projektId)
{
    // Outside the unsigned 32-bit range the result is empty, which fIsProjectHex refuses. Inside
    // it the bits pass as qint32, so 4294967295 reaches fHex as -1.
    if (projektId < 0 || projektId > 0xFFFFFFFFLL)
        return QString();
    return fHex(static_cast<qint32>(static_cast<quint32>(projektId)), 8);
}

bool fIsProjectHex(const QString &hex)
{
    if (hex.size() != 8)
        return false;
    for (const QChar c : hex) {
        // Both letter cases pass here; the folder and file name builders upper-case the digits.
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
              || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString fProjectFolderName(const QString &hex)
{
    return QStringLiteral("KAPE_") + hex.toUpper();
}

QString fProjectDbFileName(const QString &hex)
{
    return QStringLiteral("KAPE_E_") + hex.toUpper() + QStringLiteral(".MDB");
}

QString fStripDataDir(const QString &stored)
{
    // A value of one character or none is returned unchanged; only longer ones go through
    // fStripBackslash.
    return stored.size() > 1 ? fStripBackslash(stored) : stored;
}

QString fProjectDbPathIn(const QString &dataDir, const QString &hex)
{
    const QString path = dataDir + QLatin1Char('/') + fProjectFolderName(hex) + QLatin1Char('/')
        + fProjectDbFileName(hex);
    return kape::db::resolvePathNoCase(path);
}

// ---- Projects database -----------------------------------------------------

namespace {

Projekt projektFrom(const QSqlRecord &r)
{
    Projekt p;
    p.projektId = r.value(QStringLiteral("ProjektID")).toLongLong();
    p.projektNr = r.value(QStringLiteral("ProjektNr")).toString();
    p.projektName = r.value(QStringLiteral("ProjektName")).toString();
    p.strasse = r.value(QStringLiteral("Straße")).toString();
    p.plz = r.value(QStringLiteral("PLZ")).toString();
    p.ort = r.value(QStringLiteral("Ort")).toString();
    p.ansprechpartner = r.value(QStringLiteral("Ansprechpartner")).toString();
    p.telefon = r.value(QStringLiteral("Telefon")).toString();
    return p;
}

} // namespace

bool fOpenProjectsDb(kape::db::Database &db, const QString &dataDir, QString *error)
{
    if (!db.open(dataDir + QLatin1Char('/') + kProjectsDbName)) {
        setError(error, db.lastError());
        return false;
    }
    return true;
}

std::optional<std::vector<Projekt>> fReadProjects(kape::db::Database &db, QString *error)
{
    kape::db::Query q = db.query(QStringLiteral("SELECT * FROM Projekte ORDER BY ProjektNr, ProjektName"));
    if (!q.isValid()) {
        setError(error, q.lastError());
        return std::nullopt;
    }
    std::vector<Projekt> list;
    while (q.next())
        list.push_back(projektFrom(q.record()));
    // A failure while stepping is told apart from the end of the rows, so a list cut short is not
    // returned as complete.
    if (q.errorKind() != kape::db::ErrorKind::None) {
        setError(error, q.lastError());
        return std::nullopt;
    }
    return list;
}

std::optional<Projekt> fFindProject(kape::db::Database &db, qint64 projektId, QString *error)
{
    const auto rec = db.lookup(QStringLiteral("Projekte"), QStringLiteral("ProjektID"), projektId);
    if (!rec) {
        // A missing row leaves *error untouched; only other failures fill it.
        if (db.lastErrorKind() != kape::db::ErrorKind::NotFound)
            setError(error, db.lastError());
        return std::nullopt;
    }
    return projektFrom(*rec);
}

// ---- Creating a project's event database -------------------------------------

CreateEvalDbOutcome fCreateEvalDBIn(const QString &dataDir, const QString &hex, const QString &doorWord)
{
    CreateEvalDbOutcome out;
    // Checked before any folder is created, so bad input leaves the disk unchanged.
    if (!fIsProjectHex(hex)) {
        out.error = QStringLiteral("not a project number of eight hex digits: \"%1\"").arg(hex);
        return out;
    }
    if (dataDir.isEmpty() || !QFileInfo(dataDir).isDir()) {
        out.error = QStringLiteral("data folder not found: \"%1\"").arg(dataDir);
        return out;
    }
    const QString templatePath = kape::db::findFileNoCase(dataDir + QLatin1Char('/') + kTemplateDbName);

    // The project folder: an existing one under any letter case counts.
    QString folder = kape::db::findFileNoCase(dataDir + QLatin1Char('/') + fProjectFolderName(hex));
    // A non-folder under that name is reported and left alone.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        out.error = QStringLiteral("%1 exists and is not a folder").arg(folder);
        return out;
    }
    if (folder.isEmpty()) {
        folder = dataDir + QLatin1Char('/') + fProjectFolderName(hex);
        // mkdir fails when the name appeared meanwhile, instead of reusing it.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
            out.error = sysError(folder);
            return out;
        }
        out.createdFolder = true;
        syncDirectory(dataDir);
    }

    // Reads the created flags at the moment of failure, so each return undoes exactly what
    // happened before it. A folder or database that already existed stays.
    auto fail = [&](const QString &why) {
        out.ok = false;
        out.error = why;
        if (out.createdFile)
            removeDatabaseFile(out.dbPath);
        // rmdir removes only an empty folder; if it fails, the folder stays and a note is added to
        // the error.
        if (out.createdFolder && !QDir().rmdir(folder))
            out.error += QStringLiteral(" (the folder %1 could not be removed)").arg(folder);
        return out;
    };

    QString file = kape::db::findFileNoCase(folder + QLatin1Char('/') + fProjectDbFileName(hex));
    if (file.isEmpty()) {
        file = folder + QLatin1Char('/') + fProjectDbFileName(hex);
        out.dbPath = file;
        // dbPath is already set here, but createdFile is still false, so fail removes only the
        // folder.
        if (templatePath.isEmpty())
            return fail(QStringLiteral("template %1 not found in %2").arg(kTemplateDbName, dataDir));
        QString err;
        if (!copyIntoPlace(templatePath, file, &err))
            return fail(err);
        out.createdFile = true;
    }
    out.dbPath = file;

    {
        kape::db::Database db;
        kape::db::OpenOptions opt;
        opt.fullSync = true;
        if (!db.open(file, opt))
            return fail(db.lastError());
        QString err;
        // A database this call copied is removed on failure; an existing one is only closed.
        if (!uResetDoorRows(db, doorWord, &err)) {
            db.close();
            return fail(err);
        }
        db.close();
    }
    out.ok = true;
    return out;
}

bool uSetProtoOverInt(const QString &dbPath, int n, QString *error)
{
    kape::db::Database db;
    kape::db::OpenOptions opt;
    opt.fullSync = true;
    if (!db.open(dbPath, opt)) {
        setError(error, db.lastError());
        return false;
    }
    return fSetProtoOverInt(db, n, error);
}

bool fCreateEvalDB(const QString &sHex)
{
    const QString dataDir = fStripBackslash(fGetDatenpfad());
    const CreateEvalDbOutcome r = fCreateEvalDBIn(dataDir, sHex, fGetText(2400));
    if (r.ok)
        return true;
    // The error is made current around the critical message box and cleared after it.
    uSetCurrentError(1, r.error);
    fMsgBox(QStringLiteral("50120, 50121"), vbCritical, QStringLiteral("50122"), QVariant(), QVariant(), true);
    uClearCurrentError();
    return false;
}
