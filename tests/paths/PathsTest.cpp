// Data paths, hexadecimal text, trailing separators, centring and the
// orderly program end.
#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"
#include "shared/Paths.h"
#include "tests/language/LangTestEnv.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

using kape::testenv::LangTestEnv;

namespace {

// Each row checks fHex. With a digit count the result keeps only that many low digits, padded with
// zeros: 0x12345 at 2 digits gives "45" and 10 at 12 digits gives "00000000000A". Without a count
// a negative number shows all 32 bits, so -1 gives "FFFFFFFF", and -2 at 4 digits gives "FFFE". A
// count of zero or below gives an empty string.
TEST(Paths, Hex)
{
    struct Case { qint32 number; std::optional<int> digits; const char *expected; };
    const std::vector<Case> cases = {
        {255, 2, "FF"},       {255, 4, "00FF"},      {0x12345, 2, "45"},   {-1, std::nullopt, "FFFFFFFF"},
        {0, std::nullopt, "0"}, {0, 8, "00000000"},  {255, 0, ""},         {255, -3, ""},
        {26, 8, "0000001A"},  {1, 8, "00000001"},    {0x7FFFFFFF, std::nullopt, "7FFFFFFF"},
        {-2, 4, "FFFE"},      {0xABCDEF, std::nullopt, "ABCDEF"},          {10, 12, "00000000000A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        // Rows without a digit count call the one-argument overload, so the same table covers both
        // overloads.
        EXPECT_EQ(c.digits ? fHex(c.number, *c.digits) : fHex(c.number), QString::fromLatin1(c.expected));
    }
}

// fStripBackslash is expected to drop exactly one trailing separator, either a backslash or a
// slash, and to keep any earlier one. So "C:\\data\\\\" keeps one backslash, "/" becomes empty and
// "a\\/" loses only the slash.
TEST(Paths, StripBackslash)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"C:\\", "C:"}, {"C:\\data\\\\", "C:\\data\\"}, {"", ""}, {"/data/", "/data"},
        {"/data//", "/data/"}, {"/data", "/data"}, {"/", ""}, {"a\\/", "a\\"},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        const QString arg = QString::fromLatin1(in);
        EXPECT_EQ(fStripBackslash(arg), QString::fromLatin1(out));
        EXPECT_EQ(arg, QString::fromLatin1(in));  // the argument itself is unchanged
    }
}

// Every test gets a fresh LangTestEnv with a "data" folder inside it. A recording presenter stays
// installed for the test's lifetime, so message requests collect in box.requests.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = env.path(QStringLiteral("data"));
        QDir().mkpath(data);
    }
    // Creates an empty file at a path relative to the data folder, making its parent folders
    // first. ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes
    // on after a failed open.
    void makeFile(const QString &rel)
    {
        const QString p = data + u'/' + rel;
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    LangTestEnv env;
    QString data;
    // box is declared before scoped, so scoped is destroyed first and removes the presenter while
    // box still exists.
    kape::ui::RecordingMessagePresenter box;
    kape::ui::ScopedMessagePresenter scoped{&box};
};

TEST_F(PathsTest, DataFolderAsStored)
{
    // The setting ends in a slash, and fGetDatenpfad is expected to return it unchanged without
    // any message.
    env.writeProductKey({{QStringLiteral("Datenpfad"), data + u'/'}});
    EXPECT_EQ(fGetDatenpfad(), data + u'/');
    EXPECT_TRUE(box.requests.empty());
}

TEST_F(PathsTest, ProjectDatabaseFile)
{
    env.writeProductKey({{QStringLiteral("Datenpfad"), data + u'/'}});
    makeFile(QStringLiteral("KAPE_000000FF/KAPE_E_000000FF.MDB"));
    makeFile(QStringLiteral("kape_0000001a/kape_e_0000001A.mdb"));   // other letter case
    QDir().mkpath(data + QStringLiteral("/KAPE_00000002"));           // folder without database
    makeFile(QStringLiteral("KAPE_00000003/KAPE_E_00000004.MDB"));   // another project's name
    QDir().mkpath(data + QStringLiteral("/KAPE_00000005/KAPE_E_00000005.MDB"));  // a folder, no file

    // An id maps to a folder and file named with its 8-digit hex form, e.g. 26 becomes "0000001a".
    // The name is found whatever its letter case and comes back as spelled on disk. A folder
    // without the database (2), a file named for another id (3), a directory in place of the file
    // (5) and a missing folder (7) all give an empty string.
    struct Case { qint32 id; QString expected; };
    const std::vector<Case> cases = {
        {255, data + QStringLiteral("/KAPE_000000FF/KAPE_E_000000FF.MDB")},
        {26, data + QStringLiteral("/kape_0000001a/kape_e_0000001A.mdb")},
        {2, QString()},
        {3, QString()},
        {5, QString()},
        {7, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(fGetProjDBFile(c.id), c.expected);
    }
    // Without a trailing separator in the setting: the same paths.
    env.writeProductKey({{QStringLiteral("Datenpfad"), data}});
    EXPECT_EQ(fGetProjDBFile(255), data + QStringLiteral("/KAPE_000000FF/KAPE_E_000000FF.MDB"));
}

// With two files whose names differ only in case, the exact spelling finds its own file, and
// "abc.txt" is expected to find ABC.TXT. A missing name, a missing folder, an empty name and ".."
// all give an empty string.
TEST_F(PathsTest, FindEntryNoCase)
{
    makeFile(QStringLiteral("Abc.txt"));
    makeFile(QStringLiteral("ABC.TXT"));
    EXPECT_EQ(kape::paths::findEntryNoCase(data, QStringLiteral("Abc.txt")), data + QStringLiteral("/Abc.txt"));
    EXPECT_EQ(kape::paths::findEntryNoCase(data, QStringLiteral("abc.txt")), data + QStringLiteral("/ABC.TXT"));
    EXPECT_EQ(kape::paths::findEntryNoCase(data, QStringLiteral("x.txt")), QString());
    EXPECT_EQ(kape::paths::findEntryNoCase(data + QStringLiteral("/none"), QStringLiteral("abc.txt")), QString());
    EXPECT_EQ(kape::paths::findEntryNoCase(data, QString()), QString());
    EXPECT_EQ(kape::paths::findEntryNoCase(data, QStringLiteral("..")), QString());
}

// The expected position is the main window's origin plus half the size difference. For example,
// 100 + (400 - 800) / 2 = -100 and 200 + (300 - 700) / 2 = 0. For 401×301 the half of -1 comes out
// as 0, which keeps 100, 200.
TEST(Paths, CenterForm)
{
    QWidget main;
    main.setGeometry(100, 200, 400, 300);
    struct Case { int w, h, left, top; };
    const std::vector<Case> cases = {
        {200, 100, 200, 300},
        {800, 700, -100, 0},     // larger than the main window: negative left
        {401, 301, 100, 200},    // halves rounded
        {1000, 1000, -200, -150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        QWidget dlg;
        dlg.resize(c.w, c.h);
        uCenterForm(&dlg, &main);
        EXPECT_EQ(dlg.pos().x(), c.left);
        EXPECT_EQ(dlg.pos().y(), c.top);
    }
}

// A window whose close handler refuses: the program still ends.
class Stubborn : public QWidget {
protected:
    // Ignoring the event refuses the close, and the message on stderr shows the death test that
    // the handler ran.
    void closeEvent(QCloseEvent *e) override
    {
        std::fprintf(stderr, "stubborn close handler ran\n");
        e->ignore();
    }
};

class Polite : public QWidget {
protected:
    void closeEvent(QCloseEvent *e) override
    {
        std::fprintf(stderr, "polite close handler ran\n");
        e->accept();
    }
};

// The "threadsafe" style runs the child by starting the test binary again rather than only
// forking, so threads started by Qt do not hang the child.
TEST(PathsDeathTest, EndProgramClosesWindowsAndEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LangTestEnv env;
    // This lambda runs only in the child. Both windows are shown before the end, so the regex can
    // require both handlers to have run, in either order. This shows that a refused close does not
    // stop the exit with status 3.
    auto run = []() {
        auto *a = new Stubborn;
        a->show();
        auto *b = new Polite;
        b->show();
        uEndProgram(3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "(stubborn close handler ran(.|\n)*polite close handler ran|polite close handler ran(.|\n)*stubborn close handler ran)");
    // Without an argument the end is expected to use status 1; the empty regex accepts any output.
    EXPECT_EXIT(uEndProgram(), ::testing::ExitedWithCode(1), "");
}

// The language database is set up but the product key has no Datenpfad. fGetDatenpfad must then
// report the missing folder and end with status 1. If it returned, "went on" and _Exit(0) would
// make the exit code check fail.
TEST(PathsDeathTest, NoDataFolderEndsProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LangTestEnv env;
    const QString db = env.copyLangDb(QStringLiteral("KAPE_Lng.mdb"));
    env.writeProductKey({{QStringLiteral("LangdatFile"), db}, {QStringLiteral("LangdatNumber"), QStringLiteral("dword:2")}});
    qputenv("KAPE_HEADLESS", "1");
    auto run = []() {
        kape::lang::initLangDB(QStringLiteral("KAPE_Protokollierung"));
        fGetDatenpfad();
        std::fprintf(stderr, "went on\n");
        // std::_Exit ends the child at once, without atexit handlers or destructors.
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "\\[KAPE message\\] Data Folder: No data folder has been set\\.");
}

// With throwing switched on, uEndProgram raises ProgramEnded instead of exiting, so the test can
// watch what happens in order. The recorded visibility shows whether the work ran before any
// window closed. The nested end inside the work must throw without running the work a second time.
TEST(Paths, BeforeEndWorkRunsOnceBeforeAnyWindowCloses)
{
    kape::paths::setEndProgramThrows(true);
    auto *window = new Polite;
    window->show();
    std::vector<bool> visibleWhenRun;
    int nested = 0;
    uSetBeforeEndProgram([&] {
        visibleWhenRun.push_back(window->isVisible());
        // An end from inside the work does not run it again.
        try {
            uEndProgram(6);
        } catch (const kape::paths::ProgramEnded &) {
            ++nested;
        }
    });
    // The throw escapes the work's own try block only for this outer call; the nested one is
    // caught inside and counted.
    EXPECT_THROW(uEndProgram(5), kape::paths::ProgramEnded);
    EXPECT_EQ(visibleWhenRun, std::vector<bool>{true});
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(window->isVisible());
    // Ran once: a later end finds no work left.
    EXPECT_THROW(uEndProgram(5), kape::paths::ProgramEnded);
    EXPECT_EQ(visibleWhenRun.size(), 1u);
    // Installed again it runs again; an empty one removes it.
    uSetBeforeEndProgram([&] { visibleWhenRun.push_back(false); });
    // Two direct runs add only one entry, so the run also clears the work.
    uRunBeforeEndProgram();
    uRunBeforeEndProgram();
    EXPECT_EQ(visibleWhenRun.size(), 2u);
    uSetBeforeEndProgram([&] { visibleWhenRun.push_back(false); });
    // Installing an empty function removes the work that was just set, so the run that follows
    // adds nothing.
    uSetBeforeEndProgram({});
    uRunBeforeEndProgram();
    EXPECT_EQ(visibleWhenRun.size(), 2u);
    // The window is heap-allocated without a parent, so it is deleted here. Throwing is switched
    // off again so that later tests really exit.
    delete window;
    kape::paths::setEndProgramThrows(false);
}

// exitStatus carries the argument given to uEndProgram; ADD_FAILURE records a failure if the call
// returns normally.
TEST(Paths, EndProgramCanThrowForTests)
{
    kape::paths::setEndProgramThrows(true);
    try {
        uEndProgram(4);
        ADD_FAILURE() << "uEndProgram returned";
    } catch (const kape::paths::ProgramEnded &e) {
        EXPECT_EQ(e.exitStatus, 4);
    }
    kape::paths::setEndProgramThrows(false);
}

}  // namespace
