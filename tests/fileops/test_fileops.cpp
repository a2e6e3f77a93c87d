// Copy, move and delete of files and folder trees in temporary folders.
#include "shared/FileCopyIO.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Builds a tree: "x/" is a folder, "x" a file with the content, and
// "x" -> "@target" a symbolic link.
void build(const fs::path &root, const Tree &tree)
{
    // A key ending in '/' becomes a folder; create_directories accepts one that already exists, so
    // a case may list a folder that kSource or an earlier entry already made.
    for (const auto &[rel, content] : tree) {
        const fs::path p = root / rel;
        if (!rel.empty() && rel.back() == '/') {
            fs::create_directories(p);
            continue;
        }
        // Parents are made first, so a deep entry such as "dst/src/sub/c" needs no separate folder
        // entries in the tree.
        fs::create_directories(p.parent_path());
        // The text after '@' becomes the link's target as written, so "@a.txt" makes a relative
        // link resolved against the link's own folder, while absolute targets are built from root
        // by the callers.
        if (!content.empty() && content.front() == '@') {
            fs::create_symlink(content.substr(1), p);
            continue;
        }
        // A key without '/' and with empty content gives an empty regular file.
        std::ofstream(p) << content;
    }
}

// Everything below root: folders as "x/", files with their content, links
// as "@target", other kinds as "<special>".
Tree snapshot(const fs::path &root)
{
    Tree t;
    // The default iterator options do not descend into linked folders, so a link to a folder
    // outside the tree is recorded as a link and its target stays unlisted.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        // symlink_status classifies the entry itself rather than what it points to, so links,
        // including ones whose target is missing, land in the first branch.
        const auto st = it->symlink_status();
        if (fs::is_symlink(st)) {
            t[rel] = "@" + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(st)) {
            // Folders use the same "x/" key with an empty value that build() reads, so an expected
            // tree and a snapshot compare directly.
            t[rel + "/"] = "";
        } else if (fs::is_regular_file(st)) {
            std::ifstream in(it->path());
            std::stringstream ss;
            ss << in.rdbuf();
            // A file whose permissions forbid opening leaves the stream failed and is recorded as
            // "<unreadable>" instead of empty content.
            t[rel] = in ? ss.str() : "<unreadable>";
        } else {
            // Named pipes and other non-regular files are never opened here, so listing a tree
            // that holds a pipe cannot block on it.
            t[rel] = "<special>";
        }
    }
    return t;
}

// The tree with every parent folder of its entries listed, as snapshot()
// lists them.
Tree withParents(Tree t)
{
    // snapshot() lists every intermediate folder while expected trees name only leaves; for
    // "src/sub/b.txt" this adds "src/" and "src/sub/".
    Tree extra;
    for (const auto &[k, v] : t) {
        std::string path = k;
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        // pos + 1 keeps the separator, giving the "x/" folder form; a trailing '/' was stripped
        // above so "src/empty/" yields only "src/".
        for (auto pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
            extra[path.substr(0, pos + 1)] = "";
    }
    // merge moves only keys that t lacks, so entries already in t keep their values.
    t.merge(extra);
    return t;
}

// Formats a tree for failure messages, one entry per line; empty values print as the bare key,
// which covers folders and empty files.
std::string show(const Tree &t)
{
    std::string s;
    for (const auto &[k, v] : t)
        s += "  " + k + (v.empty() ? "" : " = " + v) + "\n";
    return s;
}

// Holds a dot file, a nested folder and an empty folder, so each expectation checks that these
// travel with a copy or move.
const Tree kSource = {
    {"src/a.txt", "A"},
    {"src/.hidden", "H"},
    {"src/sub/b.txt", "B"},
    {"src/empty/", ""},
};

// The source tree moved below another name.
Tree rebased(const std::string &prefix)
{
    // substr(3) drops "src" but keeps the following '/', so prefix "dst" turns "src/sub/b.txt"
    // into "dst/sub/b.txt".
    Tree t;
    for (const auto &[k, v] : kSource)
        t[prefix + k.substr(3)] = v;  // "src..." -> prefix...
    return t;
}

// Later parts overwrite earlier values for the same key, e.g. merged({src, {{"f", "B"}}}) replaces
// the contents of an "f" already present.
Tree merged(std::initializer_list<Tree> parts)
{
    Tree t;
    for (const auto &p : parts)
        for (const auto &[k, v] : p)
            t[k] = v;
    return t;
}

enum class Op { Copy, Move, Delete };

struct Case {
    const char *name;
    Tree before;  // besides kSource
    Op op;
    // An empty source or target is passed on as a null QString, which the empty-target and delete
    // cases rely on.
    std::string source;  // relative to the test folder ("" stays "")
    std::string target;
    long expected;
    // The full expected state, so a case that keeps the source must include kSource itself, and
    // anything absent here must be gone.
    Tree after;  // the whole test folder afterwards
    bool withSource = true;
};

// Points HOME at a folder inside the test's temporary tree for one case and restores the previous
// value, or removes the variable if it had none, when it goes out of scope.
class ScopedHome
{
public:
    explicit ScopedHome(const std::string &home)
    {
        // m_had separates an unset HOME from one set to an empty string, so the destructor
        // restores exactly the earlier state.
        if (const char *h = std::getenv("HOME"))
            m_old = h, m_had = true;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (m_had)
            setenv("HOME", m_old.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Delete ignores target; the table calls every operation with the default flags 0x14.
long run(Op op, const QString &source, const QString &target, long flags = 0x14)
{
    switch (op) {
    case Op::Copy:
        return fCopyFiles(source, target, flags);
    case Op::Move:
        return fMoveFiles(source, target, flags);
    case Op::Delete:
        return fDeleteFiles(source, flags);
    }
    return -1;
}

QString q(const fs::path &p)
{
    return QString::fromStdString(p.string());
}

}  // namespace

// Every case starts from a fresh temporary folder holding kSource plus its own extra entries, so
// no case sees another's leftovers.
TEST(FileOps, Table)
{
    using namespace kape::fileops;
    const Tree src = kSource;
    const std::vector<Case> cases = {
        // Copy.
        {"copy folder to a new name", {}, Op::Copy, "src", "dst", Ok, merged({src, rebased("dst")})},
        {"copy folder into an existing folder", {{"dst/", ""}}, Op::Copy, "src", "dst", Ok,
         merged({src, {{"dst/", ""}}, rebased("dst/src")})},
        {"copy contents into a missing folder, parents created", {}, Op::Copy, "src/*.*", "x/y/dst", Ok,
         merged({src, {{"x/", ""}, {"x/y/", ""}}, rebased("x/y/dst")})},
        {"copy contents into an existing folder: replaced and kept",
         {{"dst/a.txt", "old"}, {"dst/keep", "K"}}, Op::Copy, "src/*", "dst", Ok,
         merged({src, rebased("dst"), {{"dst/keep", "K"}}})},
        {"data folder contents stand in a new Daten folder", {{"pick/", ""}}, Op::Copy, "src/*.*", "pick/Daten", Ok,
         merged({src, rebased("pick/Daten")})},
        {"data folder contents stand in an existing Daten folder", {{"pick/Daten/", ""}}, Op::Copy, "src/*.*",
         "pick/Daten", Ok, merged({src, rebased("pick/Daten")})},
        {"copy a pattern", {}, Op::Copy, "src/*.TXT", "dst", Ok,
         merged({src, {{"dst/", ""}, {"dst/a.txt", "A"}}})},
        {"copy a file to a new name in missing folders", {}, Op::Copy, "src/a.txt", "p/q/c.txt", Ok,
         merged({src, {{"p/", ""}, {"p/q/", ""}, {"p/q/c.txt", "A"}}})},
        {"copy a file over a file", {{"f", "old"}}, Op::Copy, "src/sub/b.txt", "f", Ok, merged({src, {{"f", "B"}}})},
        {"copy an empty pattern match", {{"none/", ""}}, Op::Copy, "none/*.*", "dst", Ok,
         merged({src, {{"none/", ""}, {"dst/", ""}}})},
        {"copy a folder onto a file", {{"f", "F"}}, Op::Copy, "src", "f", Conflict, merged({src, {{"f", "F"}}})},
        {"copy a folder into itself", {}, Op::Copy, "src", "src/sub", TargetInsideSource, src},
        {"copy a folder onto itself", {}, Op::Copy, "src", "src", TargetInsideSource, src},
        {"copy contents into the same folder", {}, Op::Copy, "src/*.*", "src", TargetInsideSource, src},
        {"copy a missing source", {}, Op::Copy, "nothing", "dst", NotFound, src},
        {"copy into an empty target", {}, Op::Copy, "src", "", BadArgument, src},
        // Move.
        {"move folder to a new name", {}, Op::Move, "src", "dst", Ok, rebased("dst")},
        {"move folder to a new name in missing folders", {}, Op::Move, "src", "p/dst", Ok,
         merged({{{"p/", ""}}, rebased("p/dst")})},
        {"move contents leaves the empty folder", {}, Op::Move, "src/*.*", "dst", Ok,
         merged({{{"src/", ""}}, rebased("dst")})},
        {"move folder into an existing folder", {{"dst/", ""}}, Op::Move, "src", "dst", Ok,
         merged({{{"dst/", ""}}, rebased("dst/src")})},
        {"move folder merges with a folder of its name",
         {{"dst/src/a.txt", "old"}, {"dst/src/keep", "K"}, {"dst/src/sub/c", "C"}}, Op::Move, "src", "dst", Ok,
         merged({{{"dst/", ""}, {"dst/src/keep", "K"}, {"dst/src/sub/c", "C"}}, rebased("dst/src")})},
        {"move into itself", {}, Op::Move, "src", "src/sub/x", TargetInsideSource, src},
        {"move contents into a subfolder of the source", {}, Op::Move, "src/*.*", "src/sub", TargetInsideSource, src},
        {"move a missing source", {}, Op::Move, "nothing", "dst", NotFound, src},
        {"move a folder onto a file", {{"f", "F"}}, Op::Move, "src", "f", Conflict, merged({src, {{"f", "F"}}})},
        // Delete.
        {"delete a folder", {{"other", "O"}}, Op::Delete, "src", "", Ok, {{"other", "O"}}},
        {"delete the contents", {}, Op::Delete, "src/*.*", "", Ok, {{"src/", ""}}},
        {"delete a file", {}, Op::Delete, "src/sub/b.txt", "", Ok,
         {{"src/a.txt", "A"}, {"src/.hidden", "H"}, {"src/sub/", ""}, {"src/empty/", ""}}},
        {"delete a missing path", {}, Op::Delete, "nothing", "", NotFound, src},
        {"delete a trailing separator", {}, Op::Delete, "src/", "", Ok, {}},
        // Refusals (the test's home folder is "home").
        {"delete the home folder", {{"home/x", "X"}}, Op::Delete, "home", "", Refused, merged({src, {{"home/x", "X"}}})},
        {"delete the home folder's contents", {{"home/x", "X"}}, Op::Delete, "home/*.*", "", Refused,
         merged({src, {{"home/x", "X"}}})},
        {"delete the home folder through a link", {{"home/x", "X"}, {"h", "@home"}}, Op::Delete, "h/*.*", "", Refused,
         merged({src, {{"home/x", "X"}, {"h", "@home"}}})},
        {"move the home folder", {{"home/x", "X"}}, Op::Move, "home", "dst", Refused, merged({src, {{"home/x", "X"}}})},
        {"delete above the home folder", {{"home/x", "X"}}, Op::Delete, ".", "", Refused,
         merged({src, {{"home/x", "X"}}})},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const fs::path root = tmp.path().toStdString();
        // HOME is redirected before the operation runs, whether or not the case creates a "home"
        // folder.
        ScopedHome home((root / "home").string());
        build(root, src);
        // Built after kSource, so a case can add to it or overwrite a file it holds, as with
        // "dst/a.txt" = "old".
        build(root, c.before);
        // A source ending in '/' still ends with a separator after being joined to root, so the
        // trailing-separator delete case reaches the operation as written.
        const QString source = c.source.empty() ? QString() : q(root / c.source) + (c.source.back() == '/' ? "/" : "");
        const QString target = c.target.empty() ? QString() : q(root / c.target);
        const long result = run(c.op, source, target);
        // Success must leave fFileOpLastError empty and any other result must set it.
        EXPECT_EQ(result, c.expected) << fFileOpLastError().toStdString();
        if (c.expected == Ok)
            EXPECT_TRUE(fFileOpLastError().isEmpty());
        else
            EXPECT_FALSE(fFileOpLastError().isEmpty());
        // Parents are added to the expectation so it matches snapshot(), which lists every folder.
        const Tree after = withParents(c.after);
        EXPECT_EQ(snapshot(root), after) << "got:\n" << show(snapshot(root)) << "expected:\n" << show(after);
    }
}

TEST(FileOps, RefusesEmptyRootAndBadFlags)
{
    using namespace kape::fileops;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    build(root, kSource);
    const QString s = q(root / "src");
    const QString d = q(root / "dst");
    // An empty path would stand for the current folder: make that a scratch
    // folder, so that a broken refusal could harm nothing else.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const fs::path oldCwd = fs::current_path();
    fs::current_path(scratch.path().toStdString());
    struct Refusal {
        const char *name;
        long result;
        long expected;
    };
    const std::vector<Refusal> table = {
        {"delete \"\"", fDeleteFiles(QString(), 0x14), Refused},
        {"copy \"\"", fCopyFiles(QString(), d, 0x214), Refused},
        {"move \"\"", fMoveFiles(QString(), d, 0x14), Refused},
        {"copy to /", fCopyFiles(s, "/", 0x214), Refused},
        {"flags above 16 bits", fCopyFiles(s, d, 0x10000), BadArgument},
        {"negative flags", fMoveFiles(s, d, -1), BadArgument},
        {"flags of delete", fDeleteFiles(s, 0x12345), BadArgument},
    };
    // Restored before any expectation runs, so a failing check leaves the process in its former
    // folder.
    fs::current_path(oldCwd);
    for (const auto &r : table)
        EXPECT_EQ(r.result, r.expected) << r.name;
    // None of the refused or rejected calls may have changed the source tree.
    EXPECT_EQ(snapshot(root), withParents(kSource));

    // The machine's own folders ("/", the account's home) are never handed to
    // an operation here: were the guard broken, the test would destroy them.
    // The guard that every operation asks is checked instead; that the
    // operations ask it is shown above with a home folder in the test tree.
    struct Guarded {
        std::string name;
        std::string path;
        bool refused;
    };
    // Each path is checked against isProtectedFolder alone; the temporary folder and a file in it
    // must stay allowed.
    std::vector<Guarded> guarded = {
        {"/", "/", true},
        {"//", "//", true},
        {"/tmp/..", "/tmp/..", true},
        {"a temporary folder", root.string(), false},
        {"a file in it", (root / "src" / "a.txt").string(), false},
    };
    // HOME entries are added only when it is set, non-empty and exists; the folder above it counts
    // as protected too.
    if (const char *h = std::getenv("HOME"); h && *h && fs::exists(h)) {
        guarded.push_back({"$HOME", h, true});
        guarded.push_back({"$HOME/", std::string(h) + "/", true});
        guarded.push_back({"above $HOME", fs::path(h).parent_path().string(), true});
    }
    // The home folder from the password database is checked as well, even when it is the same as
    // HOME.
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir)
        guarded.push_back({"the account's home", pw->pw_dir, true});
    for (const auto &g : guarded)
        EXPECT_EQ(isProtectedFolder(g.path), g.refused) << g.name;

    // Accepted flags.
    EXPECT_EQ(fCopyFiles(s, d, 0x214), Ok);
    EXPECT_EQ(fDeleteFiles(d, 0), Ok);
    EXPECT_EQ(fMoveFiles(s, d, 0xFFFF), Ok);
}

// Links are copied, moved and deleted as links; nothing outside the tree is
// read, written or removed through them.
TEST(FileOps, LinksAreNotFollowed)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    // Kept apart from src and dst, rebuilt for every case and expected unchanged afterwards, so
    // any write or removal through a link shows up.
    const Tree outside = {{"outside/secret", "S"}, {"outside/dir/f", "F"}};
    const Tree linked = {{"src/a.txt", "A"},
                         {"src/to_file", "@" + (root / "outside/secret").string()},
                         {"src/to_dir", "@" + (root / "outside/dir").string()},
                         {"src/relative", "@a.txt"}};

    struct LinkCase {
        const char *name;
        Tree before;
        Op op;
        std::string source, target;
        long expected;
        Tree after;  // besides outside/, which must stay as it was
    };
    const std::vector<LinkCase> cases = {
        {"copy keeps links as links", linked, Op::Copy, "src", "dst", 0,
         merged({linked,
                 {{"dst/", ""},
                  {"dst/a.txt", "A"},
                  {"dst/to_file", "@" + (root / "outside/secret").string()},
                  {"dst/to_dir", "@" + (root / "outside/dir").string()},
                  {"dst/relative", "@a.txt"}}})},
        {"delete removes the links only", linked, Op::Delete, "src", "", 0, {}},
        {"delete of contents removes the links only", linked, Op::Delete, "src/*.*", "", 0, {{"src/", ""}}},
        {"delete of a link to a folder removes the link", linked, Op::Delete, "src/to_dir", "", 0,
         {{"src/a.txt", "A"}, {"src/to_file", "@" + (root / "outside/secret").string()}, {"src/relative", "@a.txt"}}},
        {"a link in the target is replaced, not written through",
         {{"src/secret", "new"}, {"dst/secret", "@" + (root / "outside/secret").string()}}, Op::Copy, "src/*.*",
         "dst", 0, {{"src/secret", "new"}, {"dst/secret", "new"}}},
        {"no merge through a linked folder in the target",
         {{"src/dir/g", "G"}, {"dst/dir", "@" + (root / "outside/dir").string()}}, Op::Copy, "src/*.*", "dst",
         kape::fileops::Conflict,
         {{"src/dir/g", "G"}, {"dst/dir", "@" + (root / "outside/dir").string()}}},
        {"move keeps links as links", linked, Op::Move, "src/*.*", "dst", 0,
         {{"src/", ""},
          {"dst/a.txt", "A"},
          {"dst/to_file", "@" + (root / "outside/secret").string()},
          {"dst/to_dir", "@" + (root / "outside/dir").string()},
          {"dst/relative", "@a.txt"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // std::filesystem::remove_all removes links without following them, so clearing src cannot
        // reach outside/.
        fs::remove_all(root / "src");
        fs::remove_all(root / "dst");
        fs::remove_all(root / "outside");
        build(root, outside);
        build(root, c.before);
        // Deletes pass a null target; the source is never empty in these cases.
        const long result = run(c.op, q(root / c.source), c.target.empty() ? QString() : q(root / c.target));
        EXPECT_EQ(result, c.expected) << fFileOpLastError().toStdString();
        const Tree after = withParents(merged({outside, c.after}));
        EXPECT_EQ(snapshot(root), after) << "got:\n" << show(snapshot(root)) << "expected:\n" << show(after);
    }
}

// A copy that cannot read part of its source fails with a non-zero result
// that names the file and leaves the source as it was.
TEST(FileOps, FailingCopyLeavesSourceIntact)
{
    struct Failing {
        const char *name;
        bool applicable;
        void (*make)(const fs::path &file);
    };
    // Each kind creates one entry that the copy cannot read; the unreadable file is skipped when
    // running as root.
    const std::vector<Failing> kinds = {
        {"unreadable file", ::geteuid() != 0,
         [](const fs::path &f) {
             std::ofstream(f) << "secret";
             // With every permission bit cleared, opening the file fails for any user but root.
             fs::permissions(f, fs::perms::none);
         }},
        {"named pipe", true, [](const fs::path &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        if (!k.applicable)
            continue;  // root reads every file
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const fs::path root = tmp.path().toStdString();
        build(root, kSource);
        k.make(root / "src/sub/zz_bad");
        // The bad entry appears here as "<unreadable>" or "<special>", so later comparisons with
        // before include it unchanged.
        const Tree before = snapshot(root);

        // To a new name, into a new folder, and as contents into a new
        // folder: non-zero, the failing file named, the source unchanged and
        // no partial copy left (only the created parent folder).
        for (const char *source : {"src", "src/*.*"}) {
            for (const char *target : {"dst", "into/dst"}) {
                SCOPED_TRACE(std::string(source) + " -> " + target);
                const long result = fCopyFiles(q(root / source), q(root / target), 0x214);
                EXPECT_NE(result, 0);
                EXPECT_TRUE(fFileOpLastError().contains("zz_bad")) << fFileOpLastError().toStdString();
                Tree expected = before;
                // The parent folder made for the target is allowed to remain; only the copy itself
                // must be gone.
                if (std::string(target) == "into/dst")
                    expected["into/"] = "";
                EXPECT_EQ(snapshot(root), expected) << show(snapshot(root));
                // Removes the created parent so the next source and target pair starts from the
                // same state.
                fs::remove_all(root / "into");
            }
        }
        // Into an existing folder: what was there stays.
        build(root, {{"old/keep", "K"}});
        EXPECT_NE(fCopyFiles(q(root / "src/*.*"), q(root / "old"), 0x214), 0);
        EXPECT_EQ(snapshot(root).at("old/keep"), "K");
        fs::permissions(root / "src/sub/zz_bad", fs::perms::owner_all, fs::perm_options::replace);
    }
}

namespace {

// A temporary folder on another file system than the default one, if any.
std::unique_ptr<QTemporaryDir> otherFileSystemDir(const fs::path &than)
{
    // Skips unless both paths can be examined, /dev/shm lies on a different device than the given
    // folder, and it is writable.
    struct stat a {}, b {};
    if (::stat(than.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        return nullptr;
    // QTemporaryDir replaces the trailing XXXXXX with a unique name and removes the folder when
    // destroyed.
    auto dir = std::make_unique<QTemporaryDir>("/dev/shm/kape-fileops-XXXXXX");
    return dir->isValid() ? std::move(dir) : nullptr;
}

}  // namespace

TEST(FileOps, MoveAcrossFileSystems)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    auto other = otherFileSystemDir(root);
    if (!other)
        GTEST_SKIP() << "no second file system (/dev/shm) here";
    const fs::path far = other->path().toStdString();

    // Whole folder to a new name, then its contents back.
    build(root, kSource);
    ASSERT_EQ(fMoveFiles(q(root / "src"), q(far / "Daten"), 0x14), 0) << fFileOpLastError().toStdString();
    EXPECT_FALSE(fs::exists(root / "src"));
    EXPECT_EQ(snapshot(far), withParents(rebased("Daten")));
    fs::create_directory(root / "back");
    ASSERT_EQ(fMoveFiles(q(far / "Daten/*.*"), q(root / "back"), 0x14), 0) << fFileOpLastError().toStdString();
    EXPECT_EQ(snapshot(far), (Tree{{"Daten/", ""}}));
    EXPECT_EQ(snapshot(root), withParents(rebased("back")));

    // A copy that fails part-way: the source stays whole, nothing is left at
    // the target.
    fs::remove_all(root / "back");
    build(root, kSource);
    // A named pipe inside the source is meant to make the copy step of the cross-device move fail
    // part-way.
    ASSERT_EQ(::mkfifo((root / "src/sub/zz_pipe").c_str(), 0600), 0);
    const Tree before = snapshot(root);
    EXPECT_NE(fMoveFiles(q(root / "src"), q(far / "moved"), 0x14), 0);
    EXPECT_TRUE(fFileOpLastError().contains("zz_pipe")) << fFileOpLastError().toStdString();
    // The source must be whole after the failure and the target absent, with no partly moved
    // files.
    EXPECT_EQ(snapshot(root), before);
    EXPECT_FALSE(fs::exists(far / "moved"));
}
