// Copying, moving and deleting files and whole folders, without any user
// interface.
//
// Paths use '/'. A source whose last name is a pattern ("*.*" or "*" for
// everything, dot files included; otherwise '*' and '?' match, case
// ignored) stands for the matching entries of that folder instead of the
// folder itself.
//
// Copy and move of one entry to a target:
//   - the target is an existing folder: the entry goes into it under its own
//     name (an existing folder of that name is merged, files are replaced);
//   - otherwise the target is the entry's new name; missing parent folders
//     are created.
// With a pattern source the target is the folder the entries go into; it is
// created (with its parents) when missing, and the source folder stays
// behind (empty after a move). To put the contents of folder A into folder B
// whether or not B exists, copy "A/*.*" to B.
//
// Safety: the sources "", "/", the home folder and any folder above it are
// refused, and so is a target inside the source. Symbolic links are never
// followed inside the tree: they are copied, moved and deleted as links, and
// an existing file or link in the target is replaced, never written through.
// A move to another file system copies each entry first and deletes its
// source only after that entry's whole copy succeeded. A failed copy never
// touches the source and removes the target it had created from nothing
// (what it had merged into an existing folder stays). The first failure ends
// the operation with a non-zero result and fFileOpLastError() names the path
// that failed.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

class QWidget;

// The flag values the callers pass (accepted for compatibility; there is no
// user interface, so no confirmation is ever asked and missing folders are
// always created).
inline constexpr long FOF_SILENT = 0x4;
inline constexpr long FOF_NOCONFIRMATION = 0x10;
inline constexpr long FOF_NOCONFIRMMKDIR = 0x200;

// 0 on success, otherwise one of the kape::fileops error codes below.
// Flags must fit into 16 bits (0..0xFFFF). The owner window is not used.
long fCopyFiles(const QString &source, const QString &target, long flags = 0, QWidget *owner = nullptr);
long fMoveFiles(const QString &source, const QString &target, long flags = 0, QWidget *owner = nullptr);
long fDeleteFiles(const QString &path, long flags = 0, QWidget *owner = nullptr);

// What the last of these calls on this thread failed on ("" after success),
// e.g. "cannot read /data/Daten/x.mdb: Permission denied".
QString fFileOpLastError();

namespace kape::fileops {

enum Error : long {
    Ok = 0,
    Refused = 1,           // "", "/", the home folder or a folder above it
    NotFound = 2,          // the source (or a pattern's folder) does not exist
    IoFailed = 3,          // reading, writing, renaming or removing failed
    TargetInsideSource = 4,// a folder onto itself or into its own subtree
    BadArgument = 5,       // flags outside 16 bits, empty target
    Unsupported = 6,       // a device, pipe or socket in the tree
    Conflict = 7,          // a folder where a file must go or the other way
};

struct Outcome {
    long code = Ok;
    std::string message;            // what failed, "" on success
    std::filesystem::path failedPath;
    explicit operator bool() const { return code == Ok; }
};

// The guard every operation asks about its source (or a pattern's folder):
// true for "/", the home folder and any folder above it, by name or through
// links.
bool isProtectedFolder(const std::string &path);

Outcome copy(const std::string &source, const std::string &target);
Outcome move(const std::string &source, const std::string &target);
Outcome remove(const std::string &path);

}  // namespace kape::fileops
