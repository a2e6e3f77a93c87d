// The help object: help availability, the checks before every display, and
// what reaches the viewer.
#include "tests/help/HelpTestEnv.h"

#include "platform/ui/MessagePresenter.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace kape::helptest;
using kape::help::HelpPane;

// Help counts as available only when Hilfepfad names an existing folder that holds a regular file
// named Kape_DE.cnt in any letter case.
TEST(HelpAvailable, FolderAndMarkerTable)
{
    Env env;
    // Each folder below sets up one case: the marker in mixed, upper or lower case, no marker, a
    // similar name, a folder under the marker's name, and a plain file.
    ASSERT_TRUE(env.makeFile(QStringLiteral("help/Kape_DE.cnt")));
    ASSERT_TRUE(env.makeFile(QStringLiteral("upper/KAPE_DE.CNT")));
    ASSERT_TRUE(env.makeDir(QStringLiteral("empty")));
    ASSERT_TRUE(env.makeFile(QStringLiteral("other/Kape_DE.cnt.bak")));
    // A folder carrying the marker's name must not count as the marker.
    ASSERT_TRUE(env.makeDir(QStringLiteral("dirmarker/Kape_DE.cnt")));
    ASSERT_TRUE(env.makeFile(QStringLiteral("MixedCase/kape_de.cnt")));
    ASSERT_TRUE(env.makeFile(QStringLiteral("plainfile")));

    struct Case {
        const char *name;
        QString hilfepfad;
        bool expected;
    };
    // The folder is found in any case as well: HELP finds the help folder.
    const std::vector<Case> cases = {
        {"empty Hilfepfad", QString(), false},
        {"folder with marker", env.path(QStringLiteral("help")), true},
        {"trailing slash", env.path(QStringLiteral("help")) + QLatin1Char('/'), true},
        {"trailing backslash", env.path(QStringLiteral("help")) + QLatin1Char('\\'), true},
        {"two trailing slashes: only one dropped, still the folder", env.path(QStringLiteral("help")) + QStringLiteral("//"), true},
        {"marker in capitals", env.path(QStringLiteral("upper")), true},
        {"marker in lower case", env.path(QStringLiteral("MixedCase")), true},
        {"folder named in other case", env.path(QStringLiteral("HELP")), true},
        {"folder without marker", env.path(QStringLiteral("empty")), false},
        {"only a similar name", env.path(QStringLiteral("other")), false},
        {"marker is a folder", env.path(QStringLiteral("dirmarker")), false},
        {"missing folder", env.path(QStringLiteral("missing")), false},
        {"a file, not a folder", env.path(QStringLiteral("plainfile")), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fHelpAvailableIn(c.hilfepfad), c.expected) << c.name;
}

// Each case writes its settings anew before the call, so fHelpAvailable sees only that case's
// Hilfepfad.
TEST(HelpAvailable, ReadsHilfepfadFromTheSettings)
{
    Env env;
    ASSERT_TRUE(env.makeFile(QStringLiteral("help/Kape_DE.cnt")));

    struct Case {
        const char *name;
        QMap<QString, QString> values;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"value missing", {}, false},
        {"value empty", {{QStringLiteral("Hilfepfad"), QString()}}, false},
        {"folder with marker", {{QStringLiteral("Hilfepfad"), env.path(QStringLiteral("help"))}}, true},
        {"trailing slash", {{QStringLiteral("Hilfepfad"), env.path(QStringLiteral("help/"))}}, true},
        {"folder missing", {{QStringLiteral("Hilfepfad"), env.path(QStringLiteral("nohelp"))}}, false},
    };
    for (const Case &c : cases) {
        env.writeProductKey(c.values);
        EXPECT_EQ(fHelpAvailable(), c.expected) << c.name;
    }
}

// With a help folder the help file is Kape_DE.qch in that folder for both programs, with a
// trailing slash dropped before joining; without a folder it is empty.
TEST(HelpFile, ComposedFromHilfepfadAndText100)
{
    Env env;
    struct Case {
        const char *name;
        QString title;
        QString hilfepfad;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"no help folder", QStringLiteral("KAPE_Auswertung"), QString(), QString()},
        {"evaluation program", QStringLiteral("KAPE_Auswertung"), QStringLiteral("/opt/kape/help"),
         QStringLiteral("/opt/kape/help/Kape_DE.qch")},
        {"trailing slash", QStringLiteral("KAPE_Auswertung"), QStringLiteral("/opt/kape/help/"),
         QStringLiteral("/opt/kape/help/Kape_DE.qch")},
        {"logging program", QStringLiteral("KAPE_Protokollierung"), QStringLiteral("/opt/kape/help"),
         QStringLiteral("/opt/kape/help/Kape_DE.qch")},
    };
    for (const Case &c : cases) {
        env.writeProductKey({{QStringLiteral("Hilfepfad"), c.hilfepfad},
                             {QStringLiteral("LangdatFile"), builtLangDb()},
                             {QStringLiteral("LangdatNumber"), QStringLiteral("dword:1")}});
        // The database is reopened per case so that each case's title is the one in effect.
        kape::lang::closeLangDB();
        ASSERT_EQ(kape::lang::initLangDB(c.title), kape::lang::InitResult::Ok) << c.name;
        // A stale value set before each init shows that uInitHelpFile overwrites it, even when the
        // result is empty.
        uSetAppHelpFile(QStringLiteral("stale.qch"));
        uInitHelpFile();
        EXPECT_EQ(fAppHelpFile(), c.expected) << c.name;
    }
    // Closing the database and clearing the help file keeps later tests from seeing this test's
    // state.
    kape::lang::closeLangDB();
    uSetAppHelpFile(QString());
}

namespace {

// Each test gets its own environment, a viewer recorder whose calls list collects what would reach
// the help viewer, and a message recorder.
struct DisplayFixture : ::testing::Test {
    Env env;
    ScopedRecordingViewer viewer;
    kape::ui::RecordingMessagePresenter presenter;
    // Declared after presenter, so it is destroyed first and the recorder is uninstalled before it
    // goes away.
    std::unique_ptr<kape::ui::ScopedMessagePresenter> scoped =
        std::make_unique<kape::ui::ScopedMessagePresenter>(&presenter);
};

} // namespace

// Names that do not end in .qch are rejected before anything is opened, so each case gives the
// validity warning once for each display call.
TEST_F(DisplayFixture, InvalidFileNameWarnsAndOpensNothing)
{
    // These files exist, so the warnings come from the name alone, not from a missing file.
    ASSERT_TRUE(env.makeFile(QStringLiteral("old.chm")));
    ASSERT_TRUE(env.makeFile(QStringLiteral("Kape_DE.qch.txt")));
    struct Case {
        QString file;
    };
    const std::vector<Case> cases = {
        {env.path(QStringLiteral("old.chm"))},
        {env.path(QStringLiteral("Kape_DE.qch.txt"))},
        {QStringLiteral("Kape_DEqch")},
        {QString()},
    };
    for (const Case &c : cases) {
        presenter.requests.clear();
        viewer.calls.clear();
        HTMLHelp help;
        help.CHMFile = c.file;
        help.HHTopicID = 41;
        help.HHWindow = QStringLiteral("Main");
        help.HHDisplayTopicID();
        help.HHDisplayContents();
        EXPECT_TRUE(viewer.calls.empty()) << qPrintable(c.file);
        // Two display calls per case give two warnings, and the first is checked.
        ASSERT_EQ(presenter.requests.size(), 2u) << qPrintable(c.file);
        const auto &r = presenter.requests[0];
        EXPECT_EQ(r.text, c.file + QStringLiteral(" is not a valid HTML Help file."));
        EXPECT_EQ(r.title, QStringLiteral("HTML Help Class"));
        EXPECT_EQ(r.style, 16u);
    }
}

// A valid name for a file that does not exist gives one message naming the full path, and the
// viewer is not called.
TEST_F(DisplayFixture, MissingFileWarnsAndOpensNothing)
{
    const QString missing = env.path(QStringLiteral("nowhere/Kape_DE.qch"));
    HTMLHelp help;
    help.CHMFile = missing;
    help.HHTopicID = 17;
    help.HHDisplayTopicID();
    EXPECT_TRUE(viewer.calls.empty());
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].text,
              QStringLiteral("The file ") + missing +
                  QStringLiteral(" does not exist.\nPlease make sure the correct path and file name have been specified."));
    EXPECT_EQ(presenter.requests[0].title, QStringLiteral("HTML Help Class"));
    EXPECT_EQ(presenter.requests[0].style, 16u);
}

// A name without a folder is looked for in the application's folder; the process id in the name
// keeps it from matching a real file there.
TEST_F(DisplayFixture, BareNameIsLookedForInTheProgramFolder)
{
    const QString name = QStringLiteral("NoSuchHelp_%1.qch").arg(QCoreApplication::applicationPid());
    HTMLHelp help;
    help.CHMFile = name;
    help.HHDisplayIndex();
    EXPECT_TRUE(viewer.calls.empty());
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_TRUE(presenter.requests[0].text.startsWith(QStringLiteral("The file ") +
                                                      QCoreApplication::applicationDirPath() + QLatin1Char('/') + name +
                                                      QStringLiteral(" does not exist.")))
        << qPrintable(presenter.requests[0].text);
}

// Every accepted request gives exactly one viewer call, carrying the file, the window type and,
// with HHShowOnTop, the calling widget as owner.
TEST_F(DisplayFixture, RequestsReachTheViewer)
{
    ASSERT_TRUE(env.makeFile(QStringLiteral("help/Kape_DE.qch")));
    ASSERT_TRUE(env.makeFile(QStringLiteral("upper/KAPE_DE.QCH")));
    const QString file = env.path(QStringLiteral("help/Kape_DE.qch"));
    QWidget caller;

    struct Case {
        const char *name;
        QString chmFile;
        QString window;
        bool onTop;
        std::function<void(HTMLHelp &)> call;
        ViewerCall::Kind kind;
        qint32 context;
        HelpPane pane;
        QString expectedFile;
        QString expectedWindow;
    };
    const std::vector<Case> cases = {
        {"topic by context", file, QStringLiteral("Main"), false,
         [](HTMLHelp &h) { h.HHTopicID = 41; h.HHDisplayTopicID(); }, ViewerCall::Context, 41, HelpPane::Contents, file,
         QStringLiteral("Main")},
        {"upper-case ending passes, name as found", env.path(QStringLiteral("upper/kape_de.qch")), QStringLiteral("Main"),
         false, [](HTMLHelp &h) { h.HHTopicID = 19; h.HHDisplayTopicID(); }, ViewerCall::Context, 19,
         HelpPane::Contents, env.path(QStringLiteral("upper/KAPE_DE.QCH")), QStringLiteral("Main")},
        {"blank window type is left out", file, QStringLiteral("   "), false,
         [](HTMLHelp &h) { h.HHTopicID = 1001; h.HHDisplayTopicID(); }, ViewerCall::Context, 1001, HelpPane::Contents,
         file, QString()},
        {"contents", file, QStringLiteral("Main"), false, [](HTMLHelp &h) { h.HHDisplayContents(); }, ViewerCall::Pane,
         0, HelpPane::Contents, file, QStringLiteral("Main")},
        {"index", file, QStringLiteral("Main"), false, [](HTMLHelp &h) { h.HHDisplayIndex(); }, ViewerCall::Pane, 0,
         HelpPane::Index, file, QStringLiteral("Main")},
        {"search", file, QStringLiteral("Main"), false, [](HTMLHelp &h) { h.HHDisplaySearch(); }, ViewerCall::Pane, 0,
         HelpPane::Search, file, QStringLiteral("Main")},
        {"shown on top of the caller", file, QStringLiteral("Main"), true,
         [&caller](HTMLHelp &h) { h.HHTopicID = 36; h.HHDisplayTopicID(&caller); }, ViewerCall::Context, 36,
         HelpPane::Contents, file, QStringLiteral("Main")},
    };
    for (const Case &c : cases) {
        viewer.calls.clear();
        HTMLHelp help;
        help.CHMFile = c.chmFile;
        help.HHWindow = c.window;
        help.HHShowOnTop = c.onTop;
        c.call(help);
        ASSERT_EQ(viewer.calls.size(), 1u) << c.name;
        const ViewerCall &got = viewer.calls[0];
        EXPECT_EQ(got.kind, c.kind) << c.name;
        EXPECT_EQ(got.contextId, c.context) << c.name;
        // The pane is compared only for pane calls; context calls are checked by their number
        // instead.
        if (c.kind == ViewerCall::Pane) {
            EXPECT_EQ(got.pane, c.pane) << c.name;
        }
        EXPECT_EQ(got.request.helpFile, c.expectedFile) << c.name;
        // CHMFile itself is rewritten to the name found on disk, so later calls use it directly.
        EXPECT_EQ(help.CHMFile, c.expectedFile) << c.name;
        EXPECT_EQ(got.request.window, c.expectedWindow) << c.name;
        // Without HHShowOnTop no owner is sent, even for a call that passes a widget.
        EXPECT_EQ(got.request.owner, c.onTop ? &caller : nullptr) << c.name;
    }
    EXPECT_TRUE(presenter.requests.empty());
}

// A topic URL goes to the viewer as a page request with the relative path unchanged, and HHClose
// sends a single close-all request.
TEST_F(DisplayFixture, TopicUrlAndClose)
{
    ASSERT_TRUE(env.makeFile(QStringLiteral("Kape_DE.qch")));
    HTMLHelp help;
    help.CHMFile = env.path(QStringLiteral("Kape_DE.qch"));
    help.HHTopicURL = QStringLiteral("auswertung/filter.html");
    help.HHDisplayTopicURL();
    help.HHClose();
    ASSERT_EQ(viewer.calls.size(), 2u);
    EXPECT_EQ(viewer.calls[0].kind, ViewerCall::Page);
    EXPECT_EQ(viewer.calls[0].page, QStringLiteral("auswertung/filter.html"));
    EXPECT_EQ(viewer.calls[1].kind, ViewerCall::CloseAll);
}

TEST_F(DisplayFixture, F1ShowsTheTopicOfTheFocusedWidgetOrItsForm)
{
    ASSERT_TRUE(env.makeFile(QStringLiteral("help/Kape_DE.qch")));
    uSetAppHelpFile(env.path(QStringLiteral("help/Kape_DE.qch")));
    // Installs the application-wide F1 handling that sends the focused widget's number to the
    // viewer.
    uInstallF1Help();
    uInstallF1Help(); // once is enough

    QWidget form;
    form.setObjectName(QStringLiteral("frmSort"));
    auto *plain = new QLineEdit(&form);
    auto *own = new QLineEdit(&form);
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(plain);
    layout->addWidget(own);
    // The form's number serves any child that has none of its own; own carries its own number.
    uSetHelpContextID(&form, 35);
    uSetHelpContextID(own, 40);
    form.show();
    // The form is made active so the key presses below reach its widgets.
    QApplication::setActiveWindow(&form);

    struct Case {
        QWidget *focus;
        Qt::KeyboardModifiers mods;
        std::vector<qint32> expected;
    };
    // One-element expectations also catch a handler installed twice, which would record two calls
    // for each key press.
    const std::vector<Case> cases = {
        {plain, Qt::NoModifier, {35}},   // the form's number
        {own, Qt::NoModifier, {40}},     // the widget's own number
        {own, Qt::ShiftModifier, {}},    // Shift+F1 is not help
    };
    for (const Case &c : cases) {
        viewer.calls.clear();
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key_F1, c.mods);
        std::vector<qint32> got;
        for (const auto &call : viewer.calls) {
            EXPECT_EQ(call.kind, ViewerCall::Context);
            // F1 requests always use the Main window type, although nothing here sets one.
            EXPECT_EQ(call.request.window, QStringLiteral("Main"));
            got.push_back(call.contextId);
        }
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(fGetHelpContextID(own), 40);
    // The number lookup falls back to the form's number, as F1 does for plain.
    EXPECT_EQ(fGetHelpContextID(plain), 35);

    // Without a number, or without a help file, F1 does nothing.
    uSetHelpContextID(&form, 0);
    viewer.calls.clear();
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_F1);
    EXPECT_TRUE(viewer.calls.empty());
    uSetHelpContextID(&form, 35);
    // With the help file cleared F1 sends nothing and raises no message.
    uSetAppHelpFile(QString());
    QTest::keyClick(plain, Qt::Key_F1);
    EXPECT_TRUE(viewer.calls.empty());
    EXPECT_TRUE(presenter.requests.empty());
}
