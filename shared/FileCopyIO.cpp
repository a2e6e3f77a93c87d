/*
 * Copies, moves and deletes a file, a folder or a wildcard selection within one folder, and
 * reports the result as an Outcome carrying a code, the failing path and a message. Each operation
 * first runs select, which refuses "/", home folders and their ancestors, expands a pattern and
 * checks that the source exists. Copy and move then go through transfer, which checks the target
 * and calls checkedCopy or moveEntry on each entry. Those recurse through copyEntry, moveEntry and
 * removeEntry, which treat links as links and never follow them. Files and links are written
 * beside the target under a temporary name and renamed over it. The Qt wrappers at the end convert
 * paths, check the flags and keep each thread's last message for fFileOpLastError.
 */
#include "shared/FileCopyIO.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fnmatch.h>
#include <optional>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kape::fileops {
namespace {

// The message is the action, the path, and the system error text when there is one, e.g. "cannot
// remove /a/b: Permission denied".
Outcome failure(long code, const fs::path &path, const std::string &what, std::error_code ec = {})
{
    Outcome o;
    o.code = code;
    o.failedPath = path;
    o.message = what + " " + path.string();
    if (ec)
        o.message += ": " + ec.message();
    return o;
}

// Absolute, lexically normal, without a trailing separator (except "/").
fs::path normalPath(const std::string &raw)
{
    std::error_code ec;
    // If the path cannot be made absolute, the raw path is kept and still normalised.
    fs::path p = fs::absolute(fs::path(raw), ec);
    if (ec)
        p = fs::path(raw);
    p = p.lexically_normal();
    // "/a/b/" normalises to "/a/b/" with an empty filename, and this step turns it into "/a/b" so
    // that later filename() calls see "b".
    if (!p.has_filename() && p != p.root_path())
        p = p.parent_path();
    return p;
}

// The path with every link of its existing part resolved.
fs::path resolved(const fs::path &p)
{
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    // If resolution fails, the unresolved path is kept, so comparisons still work on its name.
    return ec ? p : r;
}

// True when inner is outer itself or lies below it (component-wise).
bool isWithin(const fs::path &inner, const fs::path &outer)
{
    auto i = inner.begin();
    // Compares component by component, so "/home/ab" does not count as lying below "/home/a".
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;  // trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

std::vector<fs::path> homeFolders()
{
    std::vector<fs::path> homes;
    // HOME and the password entry may differ; both are kept, each in normal and in resolved form,
    // so up to four paths are returned and duplicates do no harm.
    if (const char *h = std::getenv("HOME"); h && *h)
        homes.push_back(h);
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir)
        homes.push_back(pw->pw_dir);
    std::vector<fs::path> result;
    for (const auto &h : homes) {
        result.push_back(normalPath(h.string()));
        result.push_back(resolved(result.back()));
    }
    return result;
}

// "/", a home folder or a folder above one, by name or through links.
bool isProtected(const fs::path &p)
{
    // Checking both the path as given and its resolved form also catches a link that points at a
    // home folder or at "/".
    const fs::path candidates[] = {p, resolved(p)};
    const auto homes = homeFolders();
    for (const auto &c : candidates) {
        if (c.empty() || c == c.root_path())
            return true;
        for (const auto &h : homes)
            if (isWithin(h, c))
                return true;
    }
    return false;
}

bool isPattern(const std::string &name)
{
    // Only '*' and '?' make a name a pattern.
    return name.find_first_of("*?") != std::string::npos;
}

bool matches(const std::string &pattern, const std::string &name)
{
    // "*.*" is taken to mean every entry, including names without a dot, which fnmatch would not
    // match.
    if (pattern == "*.*" || pattern == "*")
        return true;
    // Matching ignores case (FNM_CASEFOLD), and without FNM_PERIOD a leading dot needs no explicit
    // match, so hidden entries are selected too.
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

struct Selection {
    bool pattern = false;
    fs::path folder;                // the pattern's folder
    std::vector<fs::path> entries;  // what the operation works on
};

Outcome select(const std::string &raw, Selection &sel)
{
    if (raw.empty())
        return failure(Refused, raw, "refused: empty path");
    const fs::path p = normalPath(raw);
    const std::string name = p.filename().string();
    std::error_code ec;
    if (isPattern(name)) {
        sel.pattern = true;
        sel.folder = p.parent_path();
        // Only the pattern's folder is checked for protection; the entries found in it are not.
        if (isProtected(sel.folder))
            return failure(Refused, sel.folder, "refused: protected folder");
        if (!fs::is_directory(sel.folder, ec))
            return failure(NotFound, sel.folder, "no such folder", ec);
        fs::directory_iterator it(sel.folder, ec), end;
        if (ec)
            return failure(IoFailed, sel.folder, "cannot read folder", ec);
        for (; it != end; it.increment(ec)) {
            if (matches(name, it->path().filename().string()))
                sel.entries.push_back(it->path());
        }
        if (ec)
            return failure(IoFailed, sel.folder, "cannot read folder", ec);
        // Sorting fixes the order in which entries are processed, so a failure always stops at the
        // same entry.
        std::sort(sel.entries.begin(), sel.entries.end());
        return {};
    }
    if (isProtected(p))
        return failure(Refused, p, "refused: protected folder");
    // symlink_status makes a dangling link count as present, so it can still be removed, copied or
    // moved.
    const auto st = fs::symlink_status(p, ec);
    if (!fs::exists(st))
        return failure(NotFound, p, "no such file or folder", ec);
    sel.entries.push_back(p);
    return {};
}

Outcome prepareTarget(const std::string &raw, fs::path &target)
{
    if (raw.empty())
        return failure(BadArgument, raw, "no target given");
    target = normalPath(raw);
    // "/" is refused as a target, and so is any path that normalises to it.
    if (target == target.root_path())
        return failure(Refused, target, "refused: target");
    return {};
}

Outcome ensureFolder(const fs::path &folder)
{
    std::error_code ec;
    // is_directory follows links, so a link to a folder is accepted as the folder; anything else
    // already at that path is a Conflict.
    if (fs::is_directory(folder, ec))
        return {};
    if (fs::exists(fs::symlink_status(folder, ec)))
        return failure(Conflict, folder, "not a folder:");
    fs::create_directories(folder, ec);
    if (ec)
        return failure(IoFailed, folder, "cannot create folder", ec);
    return {};
}

fs::path tempNameBeside(const fs::path &p)
{
    static std::atomic<unsigned> counter{0};
    // The process id and a counter shared by all threads keep temporary names distinct within one
    // folder; the name starts with a dot.
    return p.parent_path() / (".kape-tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter));
}

bool isRealDirectory(fs::file_status st)
{
    return st.type() == fs::file_type::directory;
}

// Same entry by name (links in the parents resolved, the last name not).
bool sameEntry(const fs::path &a, const fs::path &b)
{
    // The last name stays unresolved, so a link and the entry it points to are different entries
    // here.
    return resolved(a.parent_path()) / a.filename() == resolved(b.parent_path()) / b.filename();
}

Outcome checkNotInside(const fs::path &source, fs::file_status st, const fs::path &dest)
{
    if (sameEntry(source, dest))
        return failure(TargetInsideSource, dest, "refused: source and target are the same:");
    // Only a real folder can have the target inside it; the target is compared in resolved form so
    // that links in its parents cannot hide the nesting.
    if (isRealDirectory(st) && isWithin(resolved(dest.parent_path()) / dest.filename(), resolved(source)))
        return failure(TargetInsideSource, dest, "refused: target inside the source folder:");
    return {};
}

Outcome listChildren(const fs::path &folder, std::vector<fs::path> &children)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec)
        return failure(IoFailed, folder, "cannot read folder", ec);
    for (; it != end; it.increment(ec))
        children.push_back(it->path());
    if (ec)
        return failure(IoFailed, folder, "cannot read folder", ec);
    return {};
}

Outcome removeEntry(const fs::path &p)
{
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    // A path that is already gone counts as removed, so repeated or overlapping removals succeed.
    if (st.type() == fs::file_type::not_found)
        return {};
    if (ec)
        return failure(IoFailed, p, "cannot remove", ec);
    // Children are removed depth-first before the folder itself; links to folders are not real
    // directories, so only the link is removed.
    if (isRealDirectory(st)) {
        std::vector<fs::path> children;
        if (Outcome o = listChildren(p, children); !o)
            return o;
        for (const auto &c : children)
            if (Outcome o = removeEntry(c); !o)
                return o;
    }
    if (!fs::remove(p, ec) && ec)
        return failure(IoFailed, p, "cannot remove", ec);
    return {};
}

Outcome copyEntry(const fs::path &s, const fs::path &d)
{
    std::error_code ec;
    const auto st = fs::symlink_status(s, ec);
    if (ec || !fs::exists(st))
        return failure(st.type() == fs::file_type::not_found ? NotFound : IoFailed, s, "cannot read", ec);
    const auto dt = fs::symlink_status(d, ec);
    const bool destExists = fs::exists(dt);

    switch (st.type()) {
    case fs::file_type::symlink: {
        if (isRealDirectory(dt))
            return failure(Conflict, d, "a folder stands where a link must go:");
        const fs::path linkTarget = fs::read_symlink(s, ec);
        if (ec)
            return failure(IoFailed, s, "cannot read link", ec);
        // An existing target gets the new link at a temporary name, which is then renamed over it,
        // so the target path is always either the old entry or the new link.
        const fs::path tmp = destExists ? tempNameBeside(d) : d;
        // The link text is copied as read, so a relative link stays relative to its new place.
        fs::create_symlink(linkTarget, tmp, ec);
        if (ec)
            return failure(IoFailed, d, "cannot create link", ec);
        if (destExists) {
            fs::rename(tmp, d, ec);
            if (ec) {
                std::error_code ignored;
                fs::remove(tmp, ignored);
                return failure(IoFailed, d, "cannot replace", ec);
            }
        }
        return {};
    }
    case fs::file_type::regular: {
        if (isRealDirectory(dt))
            return failure(Conflict, d, "a folder stands where a file must go:");
        // Write beside the target and rename: an existing target (even a
        // link) is replaced, never written through.
        const fs::path tmp = tempNameBeside(d);
        fs::copy_file(s, tmp, fs::copy_options::none, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(tmp, ignored);
            Outcome o = failure(IoFailed, s, "cannot copy", ec);
            o.message = "cannot copy " + s.string() + " to " + d.string() + ": " + ec.message();
            return o;
        }
        std::error_code ignored;
        // Errors in carrying over the modification time are ignored, so a copy never fails over
        // its timestamp.
        fs::last_write_time(tmp, fs::last_write_time(s, ignored), ignored);
        fs::rename(tmp, d, ec);
        if (ec) {
            fs::remove(tmp, ignored);
            return failure(IoFailed, d, "cannot write", ec);
        }
        return {};
    }
    case fs::file_type::directory: {
        if (destExists && !isRealDirectory(dt))
            return failure(Conflict, d, "not a folder:");
        if (!destExists) {
            // Only a folder created here is later given the source's permissions.
            fs::create_directory(d, ec);
            if (ec)
                return failure(IoFailed, d, "cannot create folder", ec);
        }
        std::vector<fs::path> children;
        if (Outcome o = listChildren(s, children); !o)
            return o;
        for (const auto &c : children)
            if (Outcome o = copyEntry(c, d / c.filename()); !o)
                return o;
        if (!destExists) {
            std::error_code ignored;
            // Permissions are set after the children are written, so a read-only source folder
            // does not block its own copy.
            fs::permissions(d, st.permissions(), ignored);
        }
        return {};
    }
    default:
        // Devices, pipes and sockets are refused instead of being read from.
        return failure(Unsupported, s, "cannot copy a device, pipe or socket:");
    }
}

// The source of a finished copy goes; a failure says that the copy stands.
Outcome removeCopiedSource(const fs::path &s)
{
    if (Outcome o = removeEntry(s); !o) {
        o.message = "copied, but the source could not be removed: " + o.message;
        return o;
    }
    return {};
}

// Copies s to d (which does not exist yet) and removes s only when the whole
// copy succeeded; a failed copy is taken away again.
Outcome copyThenRemove(const fs::path &s, const fs::path &d)
{
    if (Outcome o = copyEntry(s, d); !o) {
        // d did not exist beforehand, so removing it deletes only what this copy created.
        removeEntry(d);
        return o;
    }
    return removeCopiedSource(s);
}

Outcome moveEntry(const fs::path &s, const fs::path &d)
{
    std::error_code ec;
    const auto st = fs::symlink_status(s, ec);
    if (!fs::exists(st))
        return failure(NotFound, s, "no such file or folder", ec);
    const auto dt = fs::symlink_status(d, ec);

    if (!fs::exists(dt)) {
        // A plain rename is tried first; only a move across file systems (EXDEV) falls back to
        // copying and removing.
        fs::rename(s, d, ec);
        if (!ec)
            return {};
        if (ec == std::errc::cross_device_link)
            return copyThenRemove(s, d);
        return failure(IoFailed, s, "cannot move", ec);
    }
    if (isRealDirectory(st)) {
        if (!isRealDirectory(dt))
            return failure(Conflict, d, "not a folder:");
        // Merge into the existing folder, then drop the emptied source.
        std::vector<fs::path> children;
        // An existing folder target is merged into: each child is moved one by one, so entries
        // already there and not in the source remain.
        if (Outcome o = listChildren(s, children); !o)
            return o;
        for (const auto &c : children)
            if (Outcome o = moveEntry(c, d / c.filename()); !o)
                return o;
        // After the merge the source should be empty; if a child could not be moved, the loop has
        // already returned.
        fs::remove(s, ec);
        if (ec)
            return failure(IoFailed, s, "cannot remove", ec);
        return {};
    }
    if (isRealDirectory(dt))
        return failure(Conflict, d, "a folder stands where a file must go:");
    // Here the target exists and is not a real folder, so rename replaces it in one step.
    fs::rename(s, d, ec);  // replaces the file or link atomically
    if (!ec)
        return {};
    if (ec != std::errc::cross_device_link)
        return failure(IoFailed, s, "cannot move", ec);
    // The file in the target stays until its replacement is complete.
    if (Outcome o = copyEntry(s, d); !o)
        return o;
    return removeCopiedSource(s);
}

Outcome checkedCopy(const fs::path &s, const fs::path &d)
{
    std::error_code ec;
    if (Outcome o = checkNotInside(s, fs::symlink_status(s, ec), d); !o)
        return o;
    return copyEntry(s, d);
}

using EntryOp = Outcome (*)(const fs::path &, const fs::path &);

Outcome transfer(const std::string &source, const std::string &target, EntryOp op)
{
    Selection sel;
    if (Outcome o = select(source, sel); !o)
        return o;
    fs::path t;
    if (Outcome o = prepareTarget(target, t); !o)
        return o;
    std::error_code ec;
    // What a failed copy created from nothing is taken away again; what
    // existed before (a folder merged into) stays.
    const bool isCopy = op == &checkedCopy;
    if (sel.pattern) {
        // With a pattern, the target is treated as a folder and must not lie inside the folder
        // being read.
        if (isWithin(resolved(t), resolved(sel.folder)))
            return failure(TargetInsideSource, t, "refused: target inside the source folder:");
        const bool created = !fs::exists(fs::symlink_status(t, ec));
        if (Outcome o = ensureFolder(t); !o)
            return o;
        for (const auto &e : sel.entries) {
            if (Outcome o = op(e, t / e.filename()); !o) {
                // A failed copy removes the target folder only if this call created it; moves are
                // never rolled back.
                if (isCopy && created)
                    removeEntry(t);
                return o;
            }
        }
        return {};
    }
    const fs::path &e = sel.entries.front();
    // If the target is a folder (or a link to one), the entry keeps its name inside it, e.g.
    // "/a/x.txt" to "/b" gives "/b/x.txt"; otherwise the target path is the new name.
    const fs::path dest = fs::is_directory(t, ec) ? t / e.filename() : t;
    if (Outcome o = checkNotInside(e, fs::symlink_status(e, ec), dest); !o)
        return o;
    // Missing parent folders of the destination are created.
    if (Outcome o = ensureFolder(dest.parent_path()); !o)
        return o;
    const bool created = !fs::exists(fs::symlink_status(dest, ec));
    Outcome o = op(e, dest);
    if (!o && isCopy && created)
        removeEntry(dest);
    return o;
}

}  // namespace

bool isProtectedFolder(const std::string &path)
{
    return isProtected(normalPath(path));
}

Outcome copy(const std::string &source, const std::string &target)
{
    return transfer(source, target, &checkedCopy);
}

Outcome move(const std::string &source, const std::string &target)
{
    return transfer(source, target, &moveEntry);
}

Outcome remove(const std::string &path)
{
    Selection sel;
    if (Outcome o = select(path, sel); !o)
        return o;
    // Stops at the first failure; entries removed before it stay removed.
    for (const auto &e : sel.entries)
        if (Outcome o = removeEntry(e); !o)
            return o;
    return {};
}

}  // namespace kape::fileops

namespace {

// Each thread keeps its own last message, so concurrent operations do not overwrite each other's
// errors.
thread_local QString tLastError;

long finish(const kape::fileops::Outcome &o)
{
    // Overwritten with the outcome's message on every call, success included.
    tLastError = QString::fromStdString(o.message);
    return o.code;
}

bool flagsFit(long flags)
{
    // Flags must lie between 0 and 0xFFFF; any other value fails with BadArgument before anything
    // is touched.
    if (flags >= 0 && flags <= 0xFFFF)
        return true;
    tLastError = QStringLiteral("flags do not fit into 16 bits: %1").arg(flags);
    return false;
}

std::string localPath(const QString &p)
{
    // Converts the path to the local 8-bit file-name encoding that the std::filesystem calls
    // expect.
    return QFile::encodeName(p).toStdString();
}

}  // namespace

long fCopyFiles(const QString &source, const QString &target, long flags, QWidget *)
{
    if (!flagsFit(flags))
        return kape::fileops::BadArgument;
    return finish(kape::fileops::copy(localPath(source), localPath(target)));
}

long fMoveFiles(const QString &source, const QString &target, long flags, QWidget *)
{
    if (!flagsFit(flags))
        return kape::fileops::BadArgument;
    return finish(kape::fileops::move(localPath(source), localPath(target)));
}

long fDeleteFiles(const QString &path, long flags, QWidget *)
{
    if (!flagsFit(flags))
        return kape::fileops::BadArgument;
    return finish(kape::fileops::remove(localPath(path)));
}

QString fFileOpLastError()
{
    // Returns only the message of the last operation on the calling thread.
    return tLastError;
}
