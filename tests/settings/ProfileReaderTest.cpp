// Profile files read the Windows way: case-blind names, first match, trimmed
// and unquoted values, literal backslashes, the 511-character cut, code page
// 1252 text, and "" for whatever is missing.
#include "platform/ini/ProfileReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

using namespace kape::ini;

namespace {

// The name becomes part of the test's name, so each must be unique and use only letters, digits
// and underscores, as gtest requires of parameter names.
struct ProfileCase {
    const char *name;
    std::string file;     // bytes of the file (code page 1252)
    const char *section;  // UTF-8
    const char *key;      // UTF-8
    std::string expected; // UTF-8
};

// Lines end in CRLF. The two BROLAN sections differ in case and in the last digit, so a lookup of
// "BROLAN ZUK417-0" must match the whole name and not stop at the "-01" section that comes first.
// The second section has blanks around the equals sign and after the closing quote. The reader
// removes those blanks before it removes the quotes. The disk test writes this same text to a
// file.
const std::string kWinIni =
    "[windows]\r\n"
    "load=\r\n"
    "[BROLAN ZUK417-01]\r\n"
    "ZUK417INI=C:\\ZUK417\\ZUK417.INI\r\n"
    "[brolan zuk417-0]\r\n"
    "ZUK417INI = \"C:\\Alt\\ZUK417.INI\" \r\n";

// Only the first matching section is searched: in LaterDuplicateSectionNotSearched, B exists only
// in the later "[path]" and reads as empty. Worked cuts: Value512Cut has 513 value bytes and keeps
// the first 511. CutCountsBytesNotUtf8 has 600 high code-page bytes; 511 are kept and each becomes
// two UTF-8 bytes, so 1022 bytes come back. QuotesRemovedBeforeCut stores 513 bytes with its
// quotes and all 511 inner bytes come back, which shows the quotes are stripped before the length
// is cut.
const std::vector<ProfileCase> kCases = {
    {"ExactNames", kWinIni, "BROLAN ZUK417-01", "ZUK417INI", "C:\\ZUK417\\ZUK417.INI"},
    {"SectionOtherCase", kWinIni, "Brolan Zuk417-01", "zuk417ini", "C:\\ZUK417\\ZUK417.INI"},
    {"QuotesAndBlanksRemoved", kWinIni, "BROLAN ZUK417-0", "ZUK417INI", "C:\\Alt\\ZUK417.INI"},
    {"EmptyValue", kWinIni, "windows", "load", ""},
    {"MissingSection", kWinIni, "BROLAN ZUK417-02", "ZUK417INI", ""},
    {"MissingKey", kWinIni, "windows", "run", ""},
    {"EmptyFile", "", "PATH", "ZUK417DATEN", ""},
    {"NamesTrimmedInFile", "  [  PATH  ]  \n\tZUK417DATEN\t=\tC:\\Daten \n", "PATH", "ZUK417DATEN",
     "C:\\Daten"},
    {"LfLineEnds", "[PATH]\nZUK417DATEN=D:\\KE\n", "PATH", "ZUK417DATEN", "D:\\KE"},
    {"FirstSectionWins", "[PATH]\nA=1\n[path]\nA=2\nB=3\n", "Path", "A", "1"},
    {"LaterDuplicateSectionNotSearched", "[PATH]\nA=1\n[path]\nB=3\n", "PATH", "B", ""},
    {"FirstKeyWins", "[PATH]\nA=1\na=2\n", "PATH", "A", "1"},
    {"KeyInOtherSectionNotFound", "[X]\nA=1\n[PATH]\nB=2\n", "PATH", "A", ""},
    {"KeyBeforeAnySectionIgnored", "A=1\n[PATH]\n", "PATH", "A", ""},
    {"OnlyOnePairOfQuotes", "[S]\nK=\"\"quoted\"\"\n", "S", "K", "\"quoted\""},
    {"SingleQuotes", "[S]\nK='a b'\n", "S", "K", "a b"},
    {"UnmatchedQuotesKept", "[S]\nK=\"abc'\n", "S", "K", "\"abc'"},
    {"LoneQuoteKept", "[S]\nK=\"\n", "S", "K", "\""},
    {"BlanksInsideQuotesKept", "[S]\nK=\" a \"\n", "S", "K", " a "},
    {"BackslashesLiteral", "[S]\nK=\\\\srv\\share\\n\\\"x\n", "S", "K", "\\\\srv\\share\\n\\\"x"},
    {"EqualsInValue", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"CommentLineSkipped", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
    {"LineWithoutEqualsSkipped", "[S]\nK\nK=2\n", "S", "K", "2"},
    {"Cp1252Value", "[S]\nK=K\xF6nig \x80 \x93x\x94\n", "S", "K", "K\xC3\xB6nig \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
    {"Cp1252SectionOtherCase", "[D\xC4TEN]\nK=1\n", "d\xC3\xA4ten", "k", "1"},
    {"NameOutsideCodePageMatchesNothing", "[S]\nK=1\n", "\xE2\x88\x9E", "K", ""},
    {"Value511Kept", "[S]\nK=" + std::string(511, 'x') + "\n", "S", "K", std::string(511, 'x')},
    {"Value512Cut", "[S]\nK=" + std::string(511, 'x') + "yz\n", "S", "K", std::string(511, 'x')},
    {"CutCountsBytesNotUtf8", "[S]\nK=" + std::string(600, '\xE4') + "\n", "S", "K",
     [] { std::string s; for (int i = 0; i < 511; ++i) s += "\xC3\xA4"; return s; }()},
    {"QuotesRemovedBeforeCut", "[S]\nK=\"" + std::string(511, 'q') + "\"\n", "S", "K",
     std::string(511, 'q')},
};

class ProfileTable : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTable, ReadsValue)
{
    // A missing section, key or empty file gives the same empty string as an empty value, as
    // EmptyValue and MissingKey show.
    const ProfileCase &c = GetParam();
    EXPECT_EQ(profileStringFromText(c.file, c.section, c.key), c.expected);
}

// The lambda turns each case's name into the test's name, for example
// Cases/ProfileTable.ReadsValue/FirstKeyWins.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileTable, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProfileFile, ReadsFromDiskAndMissingFileIsEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("win.ini")).toStdString();
    {
        // Binary mode writes the CRLF line ends byte for byte. The inner scope closes the stream,
        // so the text is on disk before it is read.
        std::ofstream out(path, std::ios::binary);
        out << kWinIni;
    }
    EXPECT_EQ(readProfileString(path, "BROLAN ZUK417-01", "ZUK417INI"), "C:\\ZUK417\\ZUK417.INI");
    // A path that does not exist and a path that is a folder both read as empty rather than
    // failing.
    EXPECT_EQ(readProfileString(path + ".none", "BROLAN ZUK417-01", "ZUK417INI"), "");
    EXPECT_EQ(readProfileString(dir.path().toStdString(), "BROLAN ZUK417-01", "ZUK417INI"), "");
}

TEST(Cp1252, EveryHighByteDecodes)
{
    // The bytes cover both ends of the 0x80 to 0x9F block, where code page 1252 departs from
    // Latin-1, plus 0xA0 and 0xFF. 0x81 has no character in the code page and is expected as the
    // code point of the same number, the bytes C2 81.
    EXPECT_EQ(cp1252ToUtf8("\x80\x81\x8A\x9F\xA0\xFF"),
              "\xE2\x82\xAC\xC2\x81\xC5\xA0\xC5\xB8\xC2\xA0\xC3\xBF");
}

} // namespace
