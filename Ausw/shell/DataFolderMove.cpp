/*
 * Path and file helpers for moving the data folder to a new place. Two paths are compared both as
 * written (made absolute and cleaned) and with links resolved, so a target reached through a link
 * is caught as well. A finished copy is compared with its source entry by entry and byte by byte,
 * and the copy's projects database is given an integrity check. Copying, deleting and writing the
 * data path setting all go through one shared, replaceable set of operations, so tests can inject
 * failures.
 */
#include "Ausw/shell/DataFolderMove.h"

#include "platform/db/Database.h"
#include "shared/FileCopyIO.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString &p) { return fs::path(p.toStdString()); }
QString fromPath(const fs::path &p) { return QString::fromStdString(p.string()); }

bool insideByNames(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    // The trailing '/' ensures whole folder names are compared: "/a/Daten2" is not inside
    // "/a/Daten".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix, Qt::CaseSensitive);
}

QString absoluteClean(const QString &p)
{
    // Only makes the path absolute and removes "." and ".."; links are not resolved.
    return QDir::cleanPath(QFileInfo(p).absoluteFilePath());
}

bool sameBytes(const fs::path &a, const fs::path &b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::vector<char> ba(64 * 1024), bb(64 * 1024);
    for (;;) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
            return false;
        // A short read ends the comparison. Two 131072-byte files give two full 64 KiB blocks and
        // then a read of 0 bytes from each, which is equal and short, so the result is true.
        if (na < std::streamsize(ba.size()))
            return true;
    }
}

}  // namespace

QString fDataFolderFor(const QString &picked)
{
    if (picked.endsWith(QLatin1Char('/')) || picked.endsWith(QLatin1Char('\\')))
        return picked + QStringLiteral("Daten");
    return picked + QStringLiteral("/Daten");
}

QString fCanonicalPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and keeps the rest as
    // written, so a target folder that does not exist yet still gets a comparable path. On error
    // the plain absolute form is used instead.
    const fs::path p = fs::weakly_canonical(fs::absolute(toPath(path), ec), ec);
    if (ec)
        return absoluteClean(path);
    return QDir::cleanPath(fromPath(p));
}

bool fIsSameOrInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return insideByNames(absoluteClean(path), absoluteClean(folder))
           || insideByNames(fCanonicalPath(path), fCanonicalPath(folder));
}

bool fIsRefusedMoveTarget(const QString &newPath, const QString &oldPath)
{
    // Both directions are refused, and so is the same folder: moving a folder into itself or into
    // one of its own parents.
    return fIsSameOrInside(newPath, oldPath) || fIsSameOrInside(oldPath, newPath);
}

QString fCompareTrees(const QString &source, const QString &copy)
{
    const fs::path src = toPath(source), dst = toPath(copy);
    std::error_code ec;
    fs::recursive_directory_iterator it(src, fs::directory_options::none, ec);
    if (ec)
        return QStringLiteral("cannot read %1: %2").arg(source, QString::fromStdString(ec.message()));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(src);
        const fs::path other = dst / rel;
        const QString shown = fromPath(other);
        const fs::file_status a = it->symlink_status(ec);
        if (ec)
            break;
        const fs::file_status b = fs::symlink_status(other, ec);
        // The two types must match exactly; a folder in the source may only be a folder in the
        // copy, and a link only a link.
        if (ec || a.type() != b.type())
            return QStringLiteral("%1 is missing or of another kind in the copy").arg(shown);
        // A link is compared by the text of its target, not by what it points to. A folder only
        // has to be present.
        if (fs::is_symlink(a)) {
            if (fs::read_symlink(it->path(), ec) != fs::read_symlink(other, ec))
                return QStringLiteral("%1 points elsewhere in the copy").arg(shown);
        } else if (fs::is_regular_file(a)) {
            // Sizes are compared first, so the byte comparison runs only on files of equal length.
            if (fs::file_size(it->path(), ec) != fs::file_size(other, ec) || ec)
                return QStringLiteral("%1 has another size in the copy").arg(shown);
            if (!sameBytes(it->path(), other))
                return QStringLiteral("%1 differs in the copy").arg(shown);
        }
    }
    if (ec)
        return QStringLiteral("cannot read %1: %2").arg(source, QString::fromStdString(ec.message()));
    return {};
}

QString fCheckProjectsDb(const QString &folder)
{
    const QString file = kape::db::findFileNoCase(folder + QStringLiteral("/KAPE_Projekte.mdb"));
    if (file.isEmpty())
        return QStringLiteral("%1 holds no KAPE_Projekte.mdb").arg(folder);
    kape::db::Database db;
    if (!db.open(file))
        return QStringLiteral("%1: %2").arg(file, db.lastError());
    const QString check = db.pragma(QStringLiteral("integrity_check"));
    if (check != QLatin1String("ok"))
        return QStringLiteral("%1: the integrity check failed: %2").arg(file, check.isEmpty() ? db.lastError() : check);
    return {};
}

DataFolderMoveOps &fDataFolderMoveOps()
{
    // One function-local instance is shared by every uMoveOp function; its members stay empty
    // unless a test sets them.
    static DataFolderMoveOps ops;
    return ops;
}

long uMoveOpCopy(const QString &source, const QString &target)
{
    const DataFolderMoveOps &o = fDataFolderMoveOps();
    // When no replacement is set, the real copy runs silently, without asking for confirmation.
    return o.copy ? o.copy(source, target) : fCopyFiles(source, target, FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR);
}

long uMoveOpRemove(const QString &path)
{
    const DataFolderMoveOps &o = fDataFolderMoveOps();
    return o.remove ? o.remove(path) : fDeleteFiles(path, FOF_SILENT | FOF_NOCONFIRMATION);
}

bool uMoveOpWriteDatenpfad(const QString &value)
{
    const DataFolderMoveOps &o = fDataFolderMoveOps();
    if (o.writeDatenpfad)
        return o.writeDatenpfad(value);
    if (fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad"), value) != 0)
        return false;
    // The value counts as written only when reading it back gives the same string.
    return fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad")) == value;
}
