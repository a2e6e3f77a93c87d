/*
 * Looks up one value in profile text. The UTF-8 section and key names are first turned into code
 * page 1252 so they can be compared byte by byte, without regard to case, against the raw lines of
 * the file. The lines are then scanned once: the first matching section is tracked, and the value
 * of the first matching key is trimmed, unquoted, shortened and converted back to UTF-8.
 * readProfileString only loads the file's bytes and hands them to profileStringFromText.
 */
#include "platform/ini/ProfileReader.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace kape::ini {

namespace {

// Unicode code points of the bytes 0x80..0x9F in code page 1252.
constexpr std::array<std::uint16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80..0x9F need the table; every other byte equals its own code point.
char32_t cp1252ToCodePoint(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F)
        return kHigh[b - 0x80];
    return b;
}

// Three bytes at most suffice because every input here is below 0x10000. For example, 0xE9 becomes
// 0xC3 0xA9.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-8 text as code page 1252 bytes; nullopt when it holds a character the
// code page lacks (or is not valid UTF-8): such a name matches nothing.
std::optional<std::string> utf8ToCp1252(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        std::size_t n = 0;
        // The lead byte fixes the sequence length n and its payload bits. A bad lead byte, a
        // sequence cut short or a wrong continuation byte gives nullopt.
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else return std::nullopt;
        if (i + n > s.size())
            return std::nullopt;
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += n;
        // Code points below 0x80 and in 0xA0..0xFF are the same byte in the code page. Any other
        // code point must appear in kHigh: found at index k, it becomes byte 0x80 + k.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        bool found = false;
        for (std::size_t k = 0; k < kHigh.size(); ++k) {
            if (kHigh[k] == cp) {
                out += static_cast<char>(0x80 + k);
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return out;
}

// Lower case of a code page 1252 byte.
unsigned char foldCp1252(unsigned char b)
{
    // ASCII letters and the accented capitals 0xC0..0xDE move up by 0x20. One byte inside that
    // range is not a letter and is left unchanged.
    if (b >= 'A' && b <= 'Z')
        return b + 0x20;
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7)
        return b + 0x20;
    switch (b) {
    case 0x8A: return 0x9A;  // Š
    case 0x8C: return 0x9C;  // Œ
    case 0x8E: return 0x9E;  // Ž
    case 0x9F: return 0xFF;  // Ÿ
    default: return b;
    }
}

// Folding keeps one byte per byte, so names of different lengths can never be equal.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCp1252(static_cast<unsigned char>(a[i]))
            != foldCp1252(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Only blanks and tabs are removed; the caller strips a trailing CR before this.
std::string_view trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// The output is at least as long as the input, since each byte becomes one to three UTF-8 bytes.
std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        appendUtf8(out, cp1252ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string profileStringFromText(std::string_view fileBytes, std::string_view section,
                                  std::string_view key)
{
    // A name the code page cannot hold could never match the file's bytes, so the result is "".
    const std::optional<std::string> wantSection = utf8ToCp1252(section);
    const std::optional<std::string> wantKey = utf8ToCp1252(key);
    if (!wantSection || !wantKey)
        return {};

    // inSection is true only inside the first section whose name matches. sectionSeen stops any
    // later section of the same name from matching again.
    bool inSection = false;
    bool sectionSeen = false;
    std::size_t pos = 0;
    while (pos < fileBytes.size()) {
        // For a last line without a newline, end is the text's size, so pos passes it and the loop
        // stops.
        std::size_t end = fileBytes.find('\n', pos);
        if (end == std::string_view::npos)
            end = fileBytes.size();
        std::string_view line = fileBytes.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == ';')
            continue;
        // The name runs to the first ']', or to the end of the line when there is none.
        if (line.front() == '[') {
            if (inSection)
                return {};  // the first matching section had no such key
            std::string_view name = line.substr(1);
            const std::size_t close = name.find(']');
            if (close != std::string_view::npos)
                name = name.substr(0, close);
            inSection = !sectionSeen && equalNoCase(trim(name), *wantSection);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (!equalNoCase(trim(line.substr(0, eq)), *wantKey))
            continue;
        std::string_view value = trim(line.substr(eq + 1));
        // Exactly one matching pair is removed: "ab" gives ab, but "ab' and a lone " are kept as
        // they are.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // The limit counts bytes of the file, before conversion, so the UTF-8 result can be longer
        // than 511 bytes.
        if (value.size() > kProfileValueMax)
            value = value.substr(0, kProfileValueMax);
        return cp1252ToUtf8(value);
    }
    return {};
}

std::string readProfileString(const std::string &path, std::string_view section,
                              std::string_view key)
{
    std::error_code ec;
    // The error_code overload keeps a failing check from throwing. Folders and missing paths read
    // as "".
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string bytes;
    char buf[8192];
    std::size_t n = 0;
    // Reads until fread returns 0; ferror then tells a read error apart from the end of the file.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return {};
    return profileStringFromText(bytes, section, key);
}

} // namespace kape::ini
