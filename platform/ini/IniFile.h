// The settings file: one INI file that stands in for the machine-wide
// registry keys of both programs and the bus control.
//
// Format (UTF-8 text):
//   [Software\Brolan\KAPE 417\Zugangsprotokollierung\Interface 1]
//   Name=dword:-1              a 32-bit whole number (signed decimal)
//   Name="text\x01 with \"escapes\""
//   Name=plain text            a hand-edited string (no quotes, no dword:)
//   ; comment   # comment
// Section and value names compare without regard to case. Inside quotes the
// escapes are \\ \" \n \r \t and \xHH for every other byte below 0x20 and
// 0x7F, and for the bytes of the C1 controls (U+0080 to U+009F, "\xC2\x85"),
// so any string round-trips and the file holds no control character.
//
// A UTF-8 byte-order mark at the start is ignored (and not written back).
//
// Every call reads the file afresh (the other program may have written it).
// Writers take an exclusive flock on "<file>.lock", write "<file>.tmp.<pid>.<n>",
// fsync it, rename it over the file and fsync the folder; the file has mode
// 0600. A writer that holds the lock first removes the "<file>.tmp.<pid>.<n>"
// files whose process is gone (writers killed mid-write); nothing else in
// the folder is touched. A plain write never creates a section: only setup
// does that, through ensureSection() or update().
//
// No Qt here: the bus control library uses this too.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kape::ini {

// $KAPE417_SETTINGS if set and not empty, else
// $XDG_CONFIG_HOME/kape417/settings.ini (XDG_CONFIG_HOME defaults to
// $HOME/.config).
std::string settingsFilePath();

// A stored value: either a DWORD or a string.
struct Value {
    enum class Kind { String, Dword };
    Kind kind = Kind::String;
    std::string text;        // the string (Kind::String)
    std::int32_t dword = 0;  // the number (Kind::Dword)

    static Value ofString(std::string s) { Value v; v.kind = Kind::String; v.text = std::move(s); return v; }
    static Value ofDword(std::int32_t d) { Value v; v.kind = Kind::Dword; v.dword = d; return v; }
    // The value as text: the string itself, or the DWORD in signed decimal.
    std::string asText() const;
    bool operator==(const Value &) const = default;
};

// Writes the value as a value line holds it: dword:<n> or "<escaped>".
std::ostream &operator<<(std::ostream &os, const Value &v);

// Result codes of the writing calls (0 = success).
enum Status : int {
    Ok = 0,
    NoSection = 2,      // the section does not exist (nothing was created)
    NoValue = 2,        // deleteValue: the value does not exist (same code as NoSection)
    IoError = 5,        // the file could not be read, locked or replaced
    BadName = 87,       // empty or malformed section/value name
};

// The file's contents in memory. Keeps comments and the order of sections
// and values, so a rewrite changes only what was changed.
class Document {
public:
    // One line of a section: a value, or a comment/blank/unreadable line
    // kept verbatim.
    struct Line {
        bool isValue = false;
        std::string raw;     // the line as read (comments); unused for values
        std::string name;    // value name as written
        Value value;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    // Parses text. Lines that are neither headers, values nor comments are
    // kept as comments, so a rewrite never loses them.
    static Document parse(const std::string &text);
    std::string serialize() const;

    bool hasSection(const std::string &section) const;
    const Section *findSection(const std::string &section) const;
    std::optional<Value> get(const std::string &section, const std::string &name) const;
    // Set a value; fails (returns false) when the section is missing.
    bool set(const std::string &section, const std::string &name, const Value &value);
    // Remove a value; false when it (or its section) does not exist.
    bool remove(const std::string &section, const std::string &name);
    // Create an empty section if missing; true if it was created.
    bool addSection(const std::string &section);

    const std::vector<Section> &sections() const { return sections_; }

private:
    Section *findSectionMut(const std::string &section);
    std::vector<std::string> preamble_;  // lines before the first section
    std::vector<Section> sections_;
};

// Whether a name can be stored: section names must not be empty nor contain
// ']' or control characters; value names must not be empty, contain '=' or
// control characters, start with ';', '#' or '[' or have outer blanks.
bool validSectionName(const std::string &section);
bool validValueName(const std::string &name);

// Escaping of quoted strings (exposed for tests).
std::string escape(const std::string &raw);
std::optional<std::string> unescape(const std::string &quotedBody);

// Case-insensitive (ASCII) name comparison as used for sections and values.
bool namesEqual(const std::string &a, const std::string &b);

// --- File access (every call reads the file anew) ---------------------------

// The value as text (string, or DWORD in signed decimal); nullopt when the
// file, the section or the value is missing.
std::optional<std::string> readString(const std::string &path, const std::string &section,
                                      const std::string &name);
std::optional<Value> readValue(const std::string &path, const std::string &section,
                               const std::string &name);
bool sectionExists(const std::string &path, const std::string &section);
// Names of the values in a section (empty when missing).
std::vector<std::string> valueNames(const std::string &path, const std::string &section);

// Write one value into an existing section (NoSection otherwise; the file is
// not touched then).
int writeValue(const std::string &path, const std::string &section, const std::string &name,
               const Value &value);
inline int writeString(const std::string &path, const std::string &section,
                       const std::string &name, const std::string &value)
{ return writeValue(path, section, name, Value::ofString(value)); }
inline int writeDword(const std::string &path, const std::string &section,
                      const std::string &name, std::int32_t value)
{ return writeValue(path, section, name, Value::ofDword(value)); }

// Remove one value (NoSection / NoValue when missing; nothing is written then).
int deleteValue(const std::string &path, const std::string &section, const std::string &name);

// Setup only: create the section if missing (and the file and its folder if
// missing, folder mode 0700).
int ensureSection(const std::string &path, const std::string &section);

// Setup only: read-modify-write under the lock. The callback changes the
// document and returns true to write it back (false leaves the file alone).
// Creates the file (and its folder) when missing.
int update(const std::string &path, const std::function<bool(Document &)> &change);

} // namespace kape::ini
