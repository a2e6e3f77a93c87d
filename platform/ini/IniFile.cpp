// The settings file: parser, writer and the locked, atomic file update.
#include "platform/ini/IniFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kape::ini {

namespace {

// Returns an empty string both when the variable is unset and when it is set to nothing, so
// callers test only for empty.
std::string envOrEmpty(const char *name)
{
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Tries $HOME first, then the password database entry of the real user id, and falls back to "/"
// when both give nothing.
std::string homeFolder()
{
    std::string home = envOrEmpty("HOME");
    if (!home.empty())
        return home;
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// Folds only the ASCII letters A to Z; every other byte, including each byte of a UTF-8 sequence,
// is returned unchanged.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Strips only spaces and tabs from both ends; carriage returns and newlines are kept, so callers
// remove a trailing '\r' themselves.
std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

bool startsWithNoCase(const std::string &s, const char *prefix)
{
    size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (lowerAscii(s[i]) != lowerAscii(prefix[i]))
            return false;
    return true;
}

// "dword:<n>": signed decimal; unsigned decimal up to 4294967295 is taken
// as the same 32 bits (hand edits of 0xFFFFFFFF as 4294967295).
std::optional<std::int32_t> parseDword(const std::string &text)
{
    // from_chars does not accept a leading '+', so one is skipped by hand. It does accept '-'.
    // Examples: "+5" gives 5, "-1" gives -1, and "4294967295" passes the range test and turns into
    // the bits 0xFFFFFFFF, which is -1.
    std::string t = trim(text);
    if (t.empty())
        return std::nullopt;
    long long n = 0;
    const char *b = t.data();
    const char *e = t.data() + t.size();
    if (*b == '+')
        ++b;
    auto [p, ec] = std::from_chars(b, e, n);
    if (ec != std::errc() || p != e)
        return std::nullopt;
    // Rejects anything below INT32_MIN or above UINT32_MAX; numbers too large even for long long
    // already fail in from_chars with an out-of-range error.
    if (n < INT32_MIN || n > static_cast<long long>(UINT32_MAX))
        return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value part of a line (after '='), as stored.
Value parseValueText(const std::string &rest)
{
    // The "dword:" prefix is matched without regard to case, so "DWORD:7" is a number too, while
    // "dword:abc" stays the string "dword:abc".
    std::string t = trim(rest);
    if (startsWithNoCase(t, "dword:")) {
        if (auto d = parseDword(t.substr(6)))
            return Value::ofDword(*d);
        return Value::ofString(t);  // unreadable number: keep the text
    }
    if (!t.empty() && t[0] == '"') {
        // Find the closing quote that is not escaped.
        size_t i = 1;
        for (; i < t.size(); ++i) {
            // A backslash skips the byte after it, so an escaped \" does not end the string.
            // Anything after the closing quote is dropped: "a"b reads as a.
            if (t[i] == '\\') { ++i; continue; }
            if (t[i] == '"') break;
        }
        if (i < t.size()) {
            // A bad escape such as \q or a trailing lone backslash makes unescape fail. The whole
            // text, quotes included, is then kept as a plain string.
            if (auto s = unescape(t.substr(1, i - 1)))
                return Value::ofString(*s);
        }
        return Value::ofString(t);  // broken quoting: the text as it stands
    }
    return Value::ofString(t);
}

std::string serializeValue(const Value &v)
{
    // Numbers are always written in signed decimal, so a hand-written 4294967295 comes back as
    // dword:-1. Strings are always quoted, so an unquoted hand edit gets quotes on its next
    // rewrite.
    if (v.kind == Value::Kind::Dword)
        return "dword:" + std::to_string(v.dword);
    return "\"" + escape(v.text) + "\"";
}

bool hasControl(const std::string &s)
{
    // Bytes are compared as unsigned char, so UTF-8 bytes of 0x80 and up never count as control
    // characters here.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// --- file helpers ----------------------------------------------------------

std::string parentOf(const std::string &path)
{
    // Examples: "a/b" gives "a", "/x" gives "/", and "x" gives ".".
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool readWholeFile(const std::string &path, std::string &out, bool &exists)
{
    out.clear();
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file (or a path through a non-folder) is not an error: it reports success with
    // exists false and empty contents. Any other open failure returns false.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    exists = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool makeFolders(const std::string &folder)
{
    // Recurses from the deepest missing folder upward. An existing path that is not a folder
    // fails. EEXIST is accepted in case another process creates the folder between the stat and
    // the mkdir.
    if (folder.empty() || folder == "/" || folder == ".")
        return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (!makeFolders(parentOf(folder)))
        return false;
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    return false;
}

bool writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the buffer, so the loop resumes at the first unwritten byte
        // and retries on EINTR.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replace the file with data: temp file beside it, fsync, rename, fsync of
// the folder. The caller holds the lock.
bool replaceFile(const std::string &path, const std::string &data)
{
    // The counter makes names distinct between threads of one process and the pid makes them
    // distinct between processes. The "<name>.tmp.<pid>.<n>" form is what
    // removeDeadWritersTemporaries parses.
    static std::atomic<unsigned> counter{0};
    std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fchmod sets 0600 whatever the umask did to the O_CREAT mode. The close result is folded in
    // too, since a failed close can mean the data did not reach the file.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // rename replaces the file in one step, so readers that take no lock see either the old
    // contents or the new ones. On any failure the temporary file is removed.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The fsync of the folder is what makes the rename itself durable; its result does not change
    // the return value.
    int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Remove what writers that died mid-write left beside the file: the
// "<name>.tmp.<pid>.<n>" files of replaceFile(), and only those. The caller
// holds the lock, which every writer holds from creating its temporary file
// until it renames or removes it, so none of them is being written; the pid
// check on top leaves alone a file whose writer still runs.
void removeDeadWritersTemporaries(const std::string &path)
{
    const std::string folder = parentOf(path);
    const auto slash = path.find_last_of('/');
    // The prefix is built from the file's base name, e.g. "settings.ini.tmp.", because readdir
    // returns bare names.
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // <pid>.<n>, both decimal.
        const std::string rest = name.substr(prefix.size());
        const auto dot = rest.find('.');
        // Takes only names of the form <digits>.<digits>: no dot at the start, exactly one dot,
        // and something after it. "4242.0" passes, while "4242", ".0" and "42.0.1" are skipped.
        if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size())
            continue;
        if (rest.find_first_not_of("0123456789.") != std::string::npos || rest.find('.', dot + 1) != std::string::npos)
            continue;
        long long pid = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
        if (ec != std::errc() || end != rest.data() + dot || pid <= 0 || pid > INT32_MAX)
            continue;
        // kill with signal 0 only probes. Success, or any error other than ESRCH (EPERM for a
        // process of another user, for example), means some process has that number, so the file
        // is kept.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;   // the writer (or a process with its number) still runs
        stale.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    // Removal waits until the folder is closed, so the folder is not changed while readdir walks
    // it. lstat with S_ISREG leaves symbolic links, folders and other non-regular entries alone.
    for (const std::string &file : stale) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(file.c_str());
    }
}

// Exclusive lock on "<path>.lock" for the lifetime of the object.
class FileLock {
public:
    // The lock lives on a separate file because flock binds to an inode, and replaceFile swaps the
    // data file's inode on every write. The lock file is created when missing and never removed.
    explicit FileLock(const std::string &path)
    {
        std::string lockPath = path + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        // Blocks until the lock is free, retrying when a signal interrupts the wait. Any other
        // error leaves fd_ at -1, which locked() reports.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    // Copying is deleted so that two objects never unlock and close the same descriptor.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool loadDocument(const std::string &path, Document &doc, bool &exists)
{
    std::string text;
    if (!readWholeFile(path, text, exists))
        return false;
    // For a missing file this parses an empty text, giving an empty document with exists false.
    doc = Document::parse(text);
    return true;
}

// Locked read-modify-write. `change` returns Ok to write the document back,
// any other code to leave the file alone and answer that code.
int lockedChange(const std::string &givenPath, bool createFile,
                 const std::function<int(Document &)> &change)
{
    // A settings file that is a symbolic link (kept with other dotfiles) is
    // replaced where it really lies, so the link stays.
    std::string path = givenPath;
    struct stat lst {};
    // realpath fails for a dangling link, which ends the call with IoError.
    if (::lstat(givenPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char *real = ::realpath(givenPath.c_str(), nullptr);
        if (!real)
            return IoError;
        path = real;
        std::free(real);
    }
    // Folders are created only when the call may create the file, and before the lock, since the
    // lock file sits in the same folder.
    if (createFile && !makeFolders(parentOf(path)))
        return IoError;
    FileLock lock(path);
    if (!lock.locked())
        return IoError;
    // Cleanup and reading happen under the lock, so no other writer can slip a change in between
    // this read and the write.
    removeDeadWritersTemporaries(path);
    Document doc;
    bool exists = false;
    if (!loadDocument(path, doc, exists))
        return IoError;
    // When the file is missing and may not be created, the lock file has already been made by this
    // point.
    if (!exists && !createFile)
        return NoSection;
    // Both sides of the comparison are serialized from the parsed document. A change that leaves
    // the document as parsed writes nothing, even where the file's own text differs from the
    // serialized form. A file that did not exist is always written.
    std::string before = exists ? doc.serialize() : std::string();
    int rc = change(doc);
    if (rc != Ok)
        return rc;
    std::string after = doc.serialize();
    if (exists && after == before)
        return Ok;
    return replaceFile(path, after) ? Ok : IoError;
}

} // namespace

// --- names, escapes --------------------------------------------------------

bool namesEqual(const std::string &a, const std::string &b)
{
    // ASCII-only folding: "Name" equals "NAME", but non-ASCII letters must match byte for byte.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool validSectionName(const std::string &section)
{
    if (section.empty() || hasControl(section) || section.find(']') != std::string::npos)
        return false;
    // Rejects names with leading or trailing spaces or tabs: " a" fails.
    return trim(section) == section;
}

bool validValueName(const std::string &name)
{
    if (name.empty() || hasControl(name) || name.find('=') != std::string::npos)
        return false;
    // These rules follow from parse: a leading ';' or '#' would read as a comment, '[' as a
    // header, '=' would split the name, and outer blanks are trimmed on reading.
    if (name[0] == ';' || name[0] == '#' || name[0] == '[')
        return false;
    return trim(name) == name;
}

std::string escape(const std::string &raw)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size() + 8);
    for (size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        // A C1 control character (U+0080 to U+009F, C2 80 to C2 9F in
        // UTF-8) is written as its two escaped bytes: line-based tools read
        // U+0085 as a line break. Reading puts the bytes back as they were.
        if (c == 0xC2 && i + 1 < raw.size()) {
            // Only C2 followed by 80 to 9F is escaped, e.g. C2 85 becomes \xC2\x85. C2 A0 and
            // every other byte of 0x80 and up pass through unchanged.
            const unsigned char next = static_cast<unsigned char>(raw[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += "\\xC2\\x";
                out += hex[next >> 4];
                out += hex[next & 0xF];
                ++i;
                continue;
            }
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Examples: byte 0x01 becomes \x01 and 0x7F becomes \x7F, while tab, CR and LF get
            // their short escapes above.
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::optional<std::string> unescape(const std::string &body)
{
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the body is refused.
        if (++i >= body.size())
            return std::nullopt;
        switch (body[i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // Here i points at 'x', so two more characters must follow: "\x4" at the end of the
            // body fails. Hex digits may be upper or lower case.
            if (i + 2 >= body.size())
                return std::nullopt;
            int h = hexDigit(body[i + 1]);
            int l = hexDigit(body[i + 2]);
            if (h < 0 || l < 0)
                return std::nullopt;
            out += static_cast<char>(h * 16 + l);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::ostream &operator<<(std::ostream &os, const Value &v)
{
    return os << serializeValue(v);
}

std::string Value::asText() const
{
    // A number gives signed decimal text, e.g. "-1"; a string gives its text unchanged.
    return kind == Kind::Dword ? std::to_string(dword) : text;
}

// --- Document --------------------------------------------------------------

Document Document::parse(const std::string &text)
{
    Document doc;
    size_t pos = 0;
    // A UTF-8 byte-order mark (editors on other systems write one) is not
    // part of the first line; a rewrite leaves it out.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    Section *current = nullptr;
    // When the text ends in '\n', the last pass finds pos equal to the size and stops, so no empty
    // line is added. Without a final newline the last line is taken, and pos is set past the end
    // to finish the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos && pos == text.size())
            break;
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        std::string t = trim(line);
        Line l;
        l.raw = line;
        // "[]" is not a header because of the size test; it is kept as a raw line. The name
        // between the brackets is not trimmed, and the header is rewritten as "[name]" on output.
        if (!t.empty() && t[0] == '[' && t.back() == ']' && t.size() > 2) {
            Section s;
            s.name = t.substr(1, t.size() - 2);
            doc.sections_.push_back(std::move(s));
            // current is set again right after each push_back, because growing sections_ may move
            // the earlier sections.
            current = &doc.sections_.back();
            continue;
        }
        // Value lines exist only inside a section: before the first header even "a=b" is kept raw
        // in the preamble. "=x" (empty name) and comment lines also stay raw.
        if (!t.empty() && t[0] != ';' && t[0] != '#' && current) {
            size_t eq = t.find('=');
            if (eq != std::string::npos && eq > 0) {
                l.isValue = true;
                l.name = trim(t.substr(0, eq));
                l.value = parseValueText(t.substr(eq + 1));
                // raw is cleared because serialize rebuilds value lines as name=value from the
                // parsed parts.
                l.raw.clear();
            }
        }
        if (current)
            current->lines.push_back(std::move(l));
        else
            doc.preamble_.push_back(line);
    }
    return doc;
}

std::string Document::serialize() const
{
    // The output has LF line ends, no byte-order mark, and a newline after every line.
    std::string out;
    for (const auto &p : preamble_)
        out += p + "\n";
    for (const auto &s : sections_) {
        out += "[" + s.name + "]\n";
        for (const auto &l : s.lines) {
            if (l.isValue)
                out += l.name + "=" + serializeValue(l.value) + "\n";
            else
                out += l.raw + "\n";
        }
    }
    return out;
}

const Document::Section *Document::findSection(const std::string &section) const
{
    // With repeated sections the first one in file order is returned.
    for (const auto &s : sections_)
        if (namesEqual(s.name, section))
            return &s;
    return nullptr;
}

Document::Section *Document::findSectionMut(const std::string &section)
{
    for (auto &s : sections_)
        if (namesEqual(s.name, section))
            return &s;
    return nullptr;
}

bool Document::hasSection(const std::string &section) const
{
    return findSection(section) != nullptr;
}

std::optional<Value> Document::get(const std::string &section, const std::string &name) const
{
    // A hand-edited file may repeat a section: the first occurrence of the
    // value wins, in file order.
    for (const auto &s : sections_) {
        if (!namesEqual(s.name, section))
            continue;
        for (const auto &l : s.lines)
            if (l.isValue && namesEqual(l.name, name))
                return l.value;
    }
    return std::nullopt;
}

bool Document::set(const std::string &section, const std::string &name, const Value &value)
{
    // The first value found across all same-named sections is changed, keeping its own spelling of
    // the name. A new value goes into the first such section only.
    Section *first = nullptr;
    for (auto &s : sections_) {
        if (!namesEqual(s.name, section))
            continue;
        if (!first)
            first = &s;
        for (auto &l : s.lines) {
            if (l.isValue && namesEqual(l.name, name)) {
                l.value = value;
                return true;
            }
        }
    }
    if (!first)
        return false;
    // New value: after the section's last value, before trailing comments
    // and blank lines.
    Line l;
    l.isValue = true;
    l.name = name;
    l.value = value;
    auto it = first->lines.end();
    // Walks back over trailing non-value lines. For [a=1, ; c, blank] the new value is inserted at
    // index 1; in a section with no values it goes to the very start.
    while (it != first->lines.begin() && !(it - 1)->isValue)
        --it;
    first->lines.insert(it, std::move(l));
    return true;
}

bool Document::remove(const std::string &section, const std::string &name)
{
    bool removed = false;
    for (auto &s : sections_) {
        if (!namesEqual(s.name, section))
            continue;
        // Every occurrence is removed, in every same-named section, and erase returns the next
        // position so none is skipped.
        for (auto it = s.lines.begin(); it != s.lines.end();) {
            if (it->isValue && namesEqual(it->name, name)) {
                it = s.lines.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
    }
    return removed;
}

bool Document::addSection(const std::string &section)
{
    if (hasSection(section))
        return false;
    // A blank line between sections, for the reader's eye.
    if (!sections_.empty()) {
        auto &prev = sections_.back();
        // A blank line is added unless the previous section already ends with a blank raw line. A
        // section with no lines gets one too.
        if (prev.lines.empty() || prev.lines.back().isValue || !trim(prev.lines.back().raw).empty()) {
            Line blank;
            prev.lines.push_back(blank);
        }
    }
    Section s;
    s.name = section;
    sections_.push_back(std::move(s));
    return true;
}

// --- file access -----------------------------------------------------------

std::string settingsFilePath()
{
    std::string explicitPath = envOrEmpty("KAPE417_SETTINGS");
    if (!explicitPath.empty())
        return explicitPath;
    std::string config = envOrEmpty("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require an absolute
    // path; the KAPE417_SETTINGS override is used as given.
    if (config.empty() || config[0] != '/')
        config = homeFolder() + "/.config";
    return config + "/kape417/settings.ini";
}

std::optional<Value> readValue(const std::string &path, const std::string &section,
                               const std::string &name)
{
    Document doc;
    bool exists = false;
    // Reading takes no lock; the atomic rename in replaceFile means a reader sees a whole file,
    // old or new.
    if (!loadDocument(path, doc, exists) || !exists)
        return std::nullopt;
    return doc.get(section, name);
}

std::optional<std::string> readString(const std::string &path, const std::string &section,
                                      const std::string &name)
{
    auto v = readValue(path, section, name);
    if (!v)
        return std::nullopt;
    return v->asText();
}

bool sectionExists(const std::string &path, const std::string &section)
{
    Document doc;
    bool exists = false;
    return loadDocument(path, doc, exists) && exists && doc.hasSection(section);
}

std::vector<std::string> valueNames(const std::string &path, const std::string &section)
{
    std::vector<std::string> names;
    Document doc;
    bool exists = false;
    if (!loadDocument(path, doc, exists) || !exists)
        return names;
    for (const auto &s : doc.sections()) {
        if (!namesEqual(s.name, section))
            continue;
        for (const auto &l : s.lines) {
            if (!l.isValue)
                continue;
            // Names are made unique without regard to case, keeping the first spelling in file
            // order.
            bool seen = false;
            for (const auto &n : names)
                seen = seen || namesEqual(n, l.name);
            if (!seen)
                names.push_back(l.name);
        }
    }
    return names;
}

int writeValue(const std::string &path, const std::string &section, const std::string &name,
               const Value &value)
{
    if (!validSectionName(section) || !validValueName(name))
        return BadName;
    // Cheap check first, so a refused write leaves no lock file behind.
    if (!sectionExists(path, section))
        return NoSection;
    return lockedChange(path, false, [&](Document &doc) {
        return doc.set(section, name, value) ? int(Ok) : int(NoSection);
    });
}

int deleteValue(const std::string &path, const std::string &section, const std::string &name)
{
    if (!validSectionName(section) || name.empty())
        return BadName;
    auto current = readValue(path, section, name);
    if (!current)
        return sectionExists(path, section) ? NoValue : NoSection;
    return lockedChange(path, false, [&](Document &doc) {
        if (!doc.hasSection(section))
            return int(NoSection);
        return doc.remove(section, name) ? int(Ok) : int(NoValue);
    });
}

int ensureSection(const std::string &path, const std::string &section)
{
    if (!validSectionName(section))
        return BadName;
    return lockedChange(path, true, [&](Document &doc) {
        // An existing section leaves the document unchanged, so lockedChange writes nothing and
        // still reports Ok.
        doc.addSection(section);
        return int(Ok);
    });
}

int update(const std::string &path, const std::function<bool(Document &)> &change)
{
    // -1 matches no status code, so it marks a callback that declined; lockedChange passes it back
    // without writing, and it is turned into Ok here.
    int rc = lockedChange(path, true, [&](Document &doc) {
        return change(doc) ? int(Ok) : -1;
    });
    return rc == -1 ? int(Ok) : rc;
}

} // namespace kape::ini
