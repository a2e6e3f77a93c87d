// Reading values of Windows-style profile files (WIN.INI of a Wine prefix,
// the INI file of the programming software), the way Windows programs read
// them:
//   * section and key names compare without regard to case (ASCII and the
//     letters of code page 1252), after leading and trailing blanks and tabs
//     of the names in the file are removed;
//   * the first matching section and, inside it, the first matching key win;
//   * the value is trimmed; one pair of enclosing quotes ("..." or '...') is
//     removed; backslashes are ordinary characters (no escapes);
//   * at most 511 characters of the value are used (the 512-character buffer
//     of the callers, one for the terminator);
//   * the file is code page 1252 text; the result is UTF-8;
//   * a missing file, section or key, and a line without '=', read as "".
// Lines starting with ';' are comments. CR LF and LF line ends both work.
//
// Nothing is ever written. No Qt here.
#pragma once

#include <string>
#include <string_view>

namespace kape::ini {

// Longest value returned, in characters of the file.
inline constexpr std::size_t kProfileValueMax = 511;

// The value of `key` in `section` of the profile held in `fileBytes`
// (code page 1252 text); `section` and `key` are UTF-8.
std::string profileStringFromText(std::string_view fileBytes, std::string_view section,
                                  std::string_view key);

// The same, read from the file at `path` ("" when it cannot be read).
std::string readProfileString(const std::string &path, std::string_view section,
                              std::string_view key);

// Code page 1252 bytes as UTF-8. The five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters
// of the same number, as Windows does.
std::string cp1252ToUtf8(std::string_view bytes);

} // namespace kape::ini
