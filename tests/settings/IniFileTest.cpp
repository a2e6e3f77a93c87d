// The settings file format: escapes, parsing of hand-edited files, rewrites
// that keep comments, and the file-level rules (missing sections, mode 0600).
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kape::ini;


namespace {

// Reads the whole file as bytes, so the expected texts below compare exactly, including line
// endings and any byte-order mark.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes the text byte for byte and truncates the file, to stand in for a file edited by hand or
// saved by another tool.
void spit(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(IniFormat, EscapesTable)
{
    struct Case { std::string raw; std::string escaped; };
    // Each case pairs a raw string with its escaped form. Control bytes become \xHH with
    // upper-case hex, while =, ;, #, brackets and printable UTF-8 stay as they are. C1 controls
    // (C2 80 to C2 9F) are escaped byte by byte, so C2 85 becomes the eight characters \xC2\x85.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"", ""},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"l1\nl2\r\n", "l1\\nl2\\r\\n"},
        {"tab\there", "tab\\there"},
        {std::string("\x01" "abc", 4), "\\x01abc"},
        {std::string("\x00", 1), "\\x00"},
        {"\x1f\x7f", "\\x1F\\x7F"},
        {"a=b;c#d[e]", "a=b;c#d[e]"},
        {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},  // UTF-8 passes unchanged
        {"a\xc2\x85" "b\xc2\x80\xc2\x9f", "a\\xC2\\x85b\\xC2\\x80\\xC2\\x9F"},  // C1 controls
        {"\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},  // U+00A0, U+00A9: printable
    };
    // Checks both directions for each case: the escaped form must match exactly, and unescape must
    // give back the raw bytes, including the embedded NUL.
    for (const auto &c : cases) {
        EXPECT_EQ(escape(c.raw), c.escaped) << c.escaped;
        auto back = unescape(c.escaped);
        ASSERT_TRUE(back.has_value()) << c.escaped;
        EXPECT_EQ(*back, c.raw) << c.escaped;
    }
    // Every byte value survives escape + unescape.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // The 256-byte string also holds lone bytes 0x80 to 0xFF that are not valid UTF-8; they must
    // survive the round trip too.
    EXPECT_EQ(unescape(escape(all)), all);
    // Broken escapes are refused rather than guessed.
    for (const char *bad : {"\\", "\\q", "\\x4", "\\xZZ"})
        EXPECT_FALSE(unescape(bad).has_value()) << bad;
}

TEST(IniFormat, ValuePrintsAsItsLine)
{
    struct Case { Value value; std::string printed; };
    // Printing a Value gives the text that follows '=' in the file: dwords as signed decimals,
    // strings quoted and escaped, so -1 prints as dword:-1 and an empty string as two quotes.
    const std::vector<Case> cases = {
        {Value::ofDword(256), "dword:256"},
        {Value::ofDword(-1), "dword:-1"},
        {Value::ofString(""), "\"\""},
        {Value::ofString("a \"b\"\x01"), "\"a \\\"b\\\"\\x01\""},
    };
    for (const auto &c : cases) {
        std::ostringstream os;
        os << c.value;
        EXPECT_EQ(os.str(), c.printed);
    }
}

TEST(IniFormat, ParsesHandEditedFile)
{
    // The hand-edited text mixes CRLF and LF endings, spaces around '=', trailing blanks, a
    // comment line and a quoted value with no closing quote.
    const std::string text =
        "; settings\r\n"
        "[Software\\Brolan\\KAPE 417]\r\n"
        "Datenpfad = /srv/kape data  \r\n"
        "LangdatNumber=dword:3\n"
        "Neg=dword:-1\n"
        "Big=dword:4294967295\n"
        "BadNum=dword:12x\n"
        "Quoted=\"a \\\"b\\\" \\x01\"\n"
        "# comment\n"
        "Broken=\"unterminated\n"
        "[software\\brolan\\kape 417\\Zugangsprotokollierung\\Interface 1]\n"
        "Projekt_ID=dword:7\n";
    Document doc = Document::parse(text);
    struct Case { std::string section, name; std::optional<Value> want; };
    const std::string p = "Software\\Brolan\\KAPE 417";
    // Section and value names match without regard to case, and spaces around an unquoted value
    // are trimmed. 4294967295 reads as dword -1, so a dword holds a 32-bit signed value. Text
    // after dword: that is not a number, and a quote with no closing quote, are kept as plain
    // strings holding the raw text. A parent section does not answer for the values of its
    // subsections.
    const std::vector<Case> cases = {
        {p, "Datenpfad", Value::ofString("/srv/kape data")},
        {p, "datenpfad", Value::ofString("/srv/kape data")},
        {"SOFTWARE\\BROLAN\\KAPE 417", "LangdatNumber", Value::ofDword(3)},
        {p, "Neg", Value::ofDword(-1)},
        {p, "Big", Value::ofDword(-1)},
        {p, "BadNum", Value::ofString("dword:12x")},
        {p, "Quoted", Value::ofString("a \"b\" \x01")},
        {p, "Broken", Value::ofString("\"unterminated")},
        {p, "# comment", std::nullopt},
        {p, "Missing", std::nullopt},
        {"Software\\Brolan\\KAPE 417\\Zugangsprotokollierung\\Interface 1", "Projekt_ID", Value::ofDword(7)},
        {"Software\\Brolan", "Datenpfad", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(doc.get(c.section, c.name), c.want) << c.section << " / " << c.name;
}

TEST(IniFormat, RewriteKeepsCommentsAndOrder)
{
    Document doc = Document::parse(
        "; head\n"
        "[A]\n"
        "x=\"1\"\n"
        "; about y\n"
        "y=dword:2\n"
        "\n"
        "[B]\n"
        "z=plain\n");
    // set finds "y" under [A] even though both names differ in case, and rewrites that line in
    // place, keeping the comment above it.
    EXPECT_TRUE(doc.set("a", "Y", Value::ofDword(-5)));   // existing value, other case
    // A new value goes after the section's last value, before the blank line that separates [A]
    // from [B].
    EXPECT_TRUE(doc.set("A", "new", Value::ofString("n\t")));
    // set never creates a section: [C] does not exist yet, so this returns false and leaves the
    // document unchanged.
    EXPECT_FALSE(doc.set("C", "q", Value::ofString("no")));
    EXPECT_TRUE(doc.remove("B", "z"));
    // A second remove of the same name returns false, because nothing was removed.
    EXPECT_FALSE(doc.remove("B", "z"));
    EXPECT_TRUE(doc.addSection("C"));
    // addSection compares names without regard to case, so "c" counts as the [C] just added.
    EXPECT_FALSE(doc.addSection("c"));
    // The comment lines stay where they were, [B] keeps its header with no values left, and the
    // added section gets a blank line before it.
    EXPECT_EQ(doc.serialize(),
              "; head\n"
              "[A]\n"
              "x=\"1\"\n"
              "; about y\n"
              "y=dword:-5\n"
              "new=\"n\\t\"\n"
              "\n"
              "[B]\n"
              "\n"
              "[C]\n");
}

TEST(IniFile, FileRulesTable)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The cfg folder does not exist yet, so the first checks run against a missing folder as well
    // as a missing file.
    const std::string file = tmp.filePath("cfg/settings.ini").toStdString();
    const std::string lock = file + ".lock";

    // No file at all: reads are empty, writes refused, nothing created.
    EXPECT_FALSE(readString(file, "S", "v").has_value());
    EXPECT_EQ(writeString(file, "S", "v", "x"), NoSection);
    EXPECT_EQ(deleteValue(file, "S", "v"), NoSection);
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(lock));

    // Setup creates the folder, the file and the section.
    ASSERT_EQ(ensureSection(file, "S"), Ok);
    // A second ensureSection on an existing section leaves the file byte for byte as it was.
    ASSERT_EQ(ensureSection(file, "S"), Ok);  // again: no change
    EXPECT_EQ(slurp(file), "[S]\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct Case { const char *what; int rc; std::string text; };
    std::vector<Case> steps;
    // Each write runs when its step is pushed, so the steps run in order and each one acts on the
    // file the previous step left.
    steps.push_back({"write dword", writeDword(file, "S", "n", 256), "[S]\nn=dword:256\n"});
    // Section "s" matches [S] without regard to case.
    steps.push_back({"write string", writeString(file, "s", "T", "a\"b"), "[S]\nn=dword:256\nT=\"a\\\"b\"\n"});
    // Overwriting through "N" keeps the stored name "n" and its position in the file.
    steps.push_back({"overwrite, other case", writeDword(file, "S", "N", -1), "[S]\nn=dword:-1\nT=\"a\\\"b\"\n"});
    steps.push_back({"missing section", writeDword(file, "Other", "n", 1), "[S]\nn=dword:-1\nT=\"a\\\"b\"\n"});
    // A value name containing '=' or a section name containing ']' is refused with BadName, and
    // the file is left as it was.
    steps.push_back({"bad value name", writeDword(file, "S", "a=b", 1), "[S]\nn=dword:-1\nT=\"a\\\"b\"\n"});
    steps.push_back({"bad section name", writeDword(file, "S]x", "a", 1), "[S]\nn=dword:-1\nT=\"a\\\"b\"\n"});
    // Deleting "t" removes the value stored as "T"; the repeated delete then finds nothing and
    // reports NoValue.
    steps.push_back({"delete", deleteValue(file, "S", "t"), "[S]\nn=dword:-1\n"});
    steps.push_back({"delete missing", deleteValue(file, "S", "t"), "[S]\nn=dword:-1\n"});
    const std::vector<int> want = {Ok, Ok, Ok, NoSection, BadName, BadName, Ok, NoValue};
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].rc, want[i]) << steps[i].what;
    EXPECT_EQ(slurp(file), "[S]\nn=dword:-1\n");
    EXPECT_FALSE(sectionExists(file, "Other"));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // No temp files are left behind.
    int entries = 0;
    for (const auto &e : QDir(tmp.filePath("cfg")).entryList(QDir::Files | QDir::Hidden))
        entries += e.startsWith("settings.ini") ? 1 : 0;
    // Exactly two entries start with settings.ini: the file and its lock file, which stays after
    // the writes. So no temporary file is left.
    EXPECT_EQ(entries, 2);  // the file and its lock file
}

TEST(IniFile, ByteOrderMarkIsIgnored)
{
    // A file saved by an editor that starts UTF-8 with a byte-order mark.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string p = "Software\\Brolan\\KAPE 417";
    const std::string l = p + "\\Zugangsprotokollierung";
    struct Case {
        std::string name;
        std::string text;
    };
    // In every case the mark comes first, before a section header, a CRLF-ended header or a
    // comment, so the first line must still parse.
    const std::vector<Case> cases = {
        {"section first", bom + "[" + p + "]\nLangdatFile=\"/opt/kape/KAPE_Lng.mdb\"\n[" + l + "]\nFalseCodeCheck=\"3\"\n"},
        {"CRLF lines", bom + "[" + p + "]\r\nLangdatFile=\"/opt/kape/KAPE_Lng.mdb\"\r\n[" + l + "]\r\nFalseCodeCheck=\"3\"\r\n"},
        {"comment first", bom + "; KAPE 417\n[" + p + "]\nLangdatFile=\"/opt/kape/KAPE_Lng.mdb\"\n[" + l + "]\nFalseCodeCheck=\"3\"\n"},
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        const std::string file = tmp.filePath("settings.ini").toStdString();
        spit(file, c.text);
        EXPECT_TRUE(sectionExists(file, p)) << c.name;
        EXPECT_EQ(readString(file, p, "LangdatFile"), "/opt/kape/KAPE_Lng.mdb") << c.name;
        EXPECT_EQ(readString(file, l, "FalseCodeCheck"), "3") << c.name;
        // A write goes into the first section, which stays one section.
        ASSERT_EQ(writeDword(file, p, "LangdatNumber", 2), Ok) << c.name;
        const Document doc = Document::parse(slurp(file));
        // Two sections after the write show that the header behind the mark was taken as the
        // existing first section, rather than a new one being appended.
        ASSERT_EQ(doc.sections().size(), 2u) << c.name;
        EXPECT_EQ(doc.get(p, "LangdatFile"), Value::ofString("/opt/kape/KAPE_Lng.mdb")) << c.name;
        EXPECT_EQ(doc.get(p, "LangdatNumber"), Value::ofDword(2)) << c.name;
        // rfind from position 0 only tests the start, so this checks that the rewritten file no
        // longer begins with the mark.
        EXPECT_EQ(slurp(file).rfind(bom, 0), std::string::npos) << c.name;   // written back without it
    }
}

TEST(IniFile, LinkedFileIsWrittenThroughTheLink)
{
    QTemporaryDir tmp;
    const std::string real = tmp.filePath("dotfiles/settings.ini").toStdString();
    const std::string link = tmp.filePath("settings.ini").toStdString();
    QDir().mkpath(tmp.filePath("dotfiles"));
    spit(real, "[S]\n");
    // settings.ini is a symbolic link to the file in the dotfiles folder.
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(writeDword(link, "S", "n", 1), Ok);
    struct stat st {};
    // lstat does not follow the link, so this confirms the write kept the link in place, while the
    // target got the new value.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(real), "[S]\nn=dword:1\n");
}

TEST(IniFile, UpdateAddsOnlyWhatIsMissing)
{
    QTemporaryDir tmp;
    const std::string file = tmp.filePath("s.ini").toStdString();
    spit(file, "[A]\nkeep=\"user\"\n");
    // Adds each default only where get finds no value, and reports whether anything changed. The
    // user's "keep" survives, and [A], already present, is not added twice.
    auto addDefaults = [](Document &doc) {
        bool changed = doc.addSection("A");
        changed |= doc.addSection("B");
        for (auto [sec, name, val] : {std::tuple{"A", "keep", "default"}, std::tuple{"A", "new", "d"},
                                      std::tuple{"B", "x", "y"}}) {
            if (!doc.get(sec, name)) {
                doc.set(sec, name, Value::ofString(val));
                changed = true;
            }
        }
        return changed;
    };
    // The first run adds "new" under [A], and a fresh [B] after a blank line.
    ASSERT_EQ(update(file, addDefaults), Ok);
    const std::string once = slurp(file);
    EXPECT_EQ(once, "[A]\nkeep=\"user\"\nnew=\"d\"\n\n[B]\nx=\"y\"\n");
    // A second run finds everything present and must leave the file byte for byte the same.
    ASSERT_EQ(update(file, addDefaults), Ok);
    EXPECT_EQ(slurp(file), once);
}

TEST(IniFile, SettingsPathFromEnvironment)
{
    // Saves both variables so they can be restored at the end; isNull tells an unset variable
    // apart from one set to an empty value.
    const QByteArray oldS = qgetenv("KAPE417_SETTINGS");
    const QByteArray oldX = qgetenv("XDG_CONFIG_HOME");
    qputenv("KAPE417_SETTINGS", "/tmp/x/explicit.ini");
    // When KAPE417_SETTINGS is set, its value is used as the path unchanged.
    EXPECT_EQ(settingsFilePath(), "/tmp/x/explicit.ini");
    qunsetenv("KAPE417_SETTINGS");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfghome");
    // Without it, the path is XDG_CONFIG_HOME followed by kape417/settings.ini.
    EXPECT_EQ(settingsFilePath(), "/tmp/cfghome/kape417/settings.ini");
    if (oldS.isNull()) qunsetenv("KAPE417_SETTINGS"); else qputenv("KAPE417_SETTINGS", oldS);
    if (oldX.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", oldX);
}

TEST(IniFile, C1ControlsAreWrittenEscapedAndReadBack)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string file = tmp.filePath("settings.ini").toStdString();
    ASSERT_EQ(ensureSection(file, "S"), Ok);
    // U+0085 (NEL) and U+009F among ordinary text, as a generated value may hold them.
    const std::string value = "x\xc2\x85y\xc2\x9f" "z\xc3\xa4";
    // The value holds U+0085 and U+009F (C2 85 and C2 9F) next to ä (C3 A4), which is printable
    // and stays raw.
    ASSERT_EQ(writeString(file, "S", "v", value), Ok);
    ASSERT_EQ(writeString(file, "S", "w", "after"), Ok);
    EXPECT_EQ(readString(file, "S", "v"), value);
    EXPECT_EQ(readString(file, "S", "w"), std::string("after"));
    const std::string text = slurp(file);
    // Checks every adjacent byte pair for C2 followed by 0x80 to 0x9F, the UTF-8 form of a C1
    // control, which must not appear raw in the file.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
        EXPECT_FALSE(a == 0xC2 && b >= 0x80 && b <= 0x9F) << "raw C1 byte pair at " << i;
    }
    // One line per value: nothing a line-based tool would break.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    // A file written before (the bytes raw) still reads.
    spit(file, "[S]\nv=\"x\xc2\x85y\"\n");
    // The reader also accepts raw C1 bytes, so the escaping applies only to writing.
    EXPECT_EQ(readString(file, "S", "v"), std::string("x\xc2\x85y"));
}
