// Message boxes from text lists: composition, style bits, results and the
// presenters.
#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "platform/db/Database.h"
#include "tests/language/LangTestEnv.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using kape::testenv::LangTestEnv;
namespace ui = kape::ui;

namespace {

// Separator that compose puts between the message's items, and between the text and any error
// details.
const QString CRLF = QStringLiteral("\r\n");

// Fixture that opens the language database as a given program and routes every message box to a
// recording presenter, so no test shows a real box.
class MsgBoxTest : public ::testing::Test {
protected:
    // Reopens the language texts as the named program: closes any open database, writes a copy of
    // it and the language number ("dword:1" for language 1) into the product key, then requires
    // initLangDB to succeed. Tests that switch program or language per case call it again
    // mid-test.
    void open(const QString &title, int language = 1)
    {
        kape::lang::closeLangDB();
        const QString db = env.copyLangDb(QStringLiteral("KAPE_Lng.mdb"));
        env.writeProductKey({{QStringLiteral("LangdatFile"), db},
                             {QStringLiteral("LangdatNumber"), QStringLiteral("dword:%1").arg(language)}});
        ASSERT_EQ(kape::lang::initLangDB(title), kape::lang::InitResult::Ok);
    }
    void SetUp() override
    {
        // Each test starts as the evaluation program in language 1, with no current error and the
        // app help file that compose falls back to when no help file is given.
        open(QStringLiteral("KAPE_Auswertung"));
        uClearCurrentError();
        uSetAppHelpFile(QStringLiteral("/help/Kape_DE.qch"));
    }
    void TearDown() override
    {
        // The language database, the current error and the app help file are global, so they are
        // reset here for tests that follow.
        kape::lang::closeLangDB();
        uClearCurrentError();
        uSetAppHelpFile(QString());
    }
    // Expected texts are read from the same database compose reads, so the cases do not depend on
    // its wording.
    static QString T(qint32 n) { return fGetText(n); }

    LangTestEnv env;
    // box is declared before scoped, so it is built first and destroyed after scoped.
    ui::RecordingMessagePresenter box;
    // Installs box as the current presenter for the fixture's lifetime, so fMsgBox requests land
    // in box.requests.
    ui::ScopedMessagePresenter scoped{&box};
};

// One compose input and its expected result. The inputs are QVariants so that an absent argument
// (an invalid QVariant) can be told apart from a given empty or zero one.
struct ComposeCase {
    const char *name;
    QString list;
    QVariant buttons, title, helpFile, helpContext, details;
    QString text;       // expected message
    QString boxTitle;   // expected title
    quint32 style;
    QString file;
    qint32 context;
};

// Each case feeds compose and checks all five outputs. Items are split at commas and joined with
// CRLF. A number is looked up as a text, and an unknown one gives an empty item: "99999,50070"
// yields CRLF + T(50070). A leading % marks a literal, and only that first % is dropped: "%50%%x"
// gives "50%%x". The default title is the logging program's name even though the fixture opens the
// evaluation program.
TEST_F(MsgBoxTest, Composition)
{
    const QVariant absent;
    const QString appHelp = QStringLiteral("/help/Kape_DE.qch");
    const QString dflt = QStringLiteral("KAPE_Protokollierung");
    const std::vector<ComposeCase> cases = {
        {"data folder message", "50070,50071", 16, "50072", absent, absent, absent,
         T(50070) + CRLF + T(50071), T(50072), 16, appHelp, 0},
        {"numbers with blanks", " 50070 , 50071", absent, absent, absent, absent, absent,
         T(50070) + CRLF + T(50071), dflt, 0, appHelp, 0},
        {"literal with comma", "%C:\\a, b", absent, absent, absent, absent, absent,
         QStringLiteral("C:\\a") + CRLF + QStringLiteral(" b"), dflt, 0, appHelp, 0},
        {"text then file name", "50070, %/data/x y.mdb", absent, absent, absent, absent, absent,
         T(50070) + CRLF + QStringLiteral("/data/x y.mdb"), dflt, 0, appHelp, 0},
        {"literal with two %", "%50%%x", absent, absent, absent, absent, absent,
         QStringLiteral("50%%x"), dflt, 0, appHelp, 0},
        {"blank before %", "  %x", absent, absent, absent, absent, absent, QStringLiteral("x"), dflt, 0, appHelp, 0},
        {"non-numeric without %", "plain text", absent, absent, absent, absent, absent,
         QStringLiteral("plain text"), dflt, 0, appHelp, 0},
        {"empty list", "", absent, absent, absent, absent, absent, QString(), dflt, 0, appHelp, 0},
        {"two commas in a row", "50070,,50071", absent, absent, absent, absent, absent,
         T(50070) + CRLF + CRLF + T(50071), dflt, 0, appHelp, 0},
        {"unknown number", "99999,50070", absent, absent, absent, absent, absent, CRLF + T(50070), dflt, 0, appHelp, 0},
        {"number rounded", "50070.4", absent, absent, absent, absent, absent, T(50070), dflt, 0, appHelp, 0},
        {"title list of two", "50070", 64, "50072, 50001", absent, absent, absent,
         T(50070), T(50072) + CRLF + T(50001), 64, appHelp, 0},
        {"title as number", "50070", 48, 50072, absent, absent, absent, T(50070), T(50072), 48, appHelp, 0},
        {"empty title given", "50070", absent, "", absent, absent, absent, T(50070), QString(), 0, appHelp, 0},
        {"non-numeric title item", "50070", absent, "50072,%own", absent, absent, absent,
         T(50070), T(50072) + CRLF + QStringLiteral("own"), 0, appHelp, 0},
        {"buttons as text", "50070", "abc", absent, absent, absent, absent, T(50070), dflt, 0, appHelp, 0},
        {"buttons as numeric text", "50070", " 36 ", absent, absent, absent, absent, T(50070), dflt, 36, appHelp, 0},
        {"buttons Boolean", "50070", true, absent, absent, absent, absent, T(50070), dflt, 0, appHelp, 0},
        {"buttons with foreground", "50110, 50111", 65552, "50072", absent, absent, absent,
         T(50110) + CRLF + T(50111), T(50072), 65552, appHelp, 0},
        {"help file without context", "50070", 0, absent, "/x/other.qch", absent, absent,
         T(50070), dflt, 0, QStringLiteral("/x/other.qch"), 0},
        {"help context without file", "50070", 0, absent, absent, 17, absent, T(50070), dflt, 0, appHelp, 17},
        {"help file and context", "50070", 32, absent, "/x/other.qch", 17, absent,
         T(50070), dflt, 32 + 16384, QStringLiteral("/x/other.qch"), 17},
        {"help file and context as text", "50070", 0, absent, "/x/other.qch", "18", absent,
         T(50070), dflt, 16384, QStringLiteral("/x/other.qch"), 18},
        {"caller's help flag without file", "50070", 16384 + 64, absent, absent, absent, absent,
         T(50070), dflt, 16384 + 64, appHelp, 0},
        {"details with no error", "50070", 16, absent, absent, absent, true,
         T(50070) + CRLF + CRLF + T(6200) + CRLF + QStringLiteral("0, "), dflt, 16, appHelp, 0},
        {"details as -1", "50070", 16, absent, absent, absent, -1, T(50070), dflt, 16, appHelp, 0},
        {"details false", "50070", 16, absent, absent, absent, false, T(50070), dflt, 16, appHelp, 0},
        {"details as text", "50070", 16, absent, absent, absent, "True", T(50070), dflt, 16, appHelp, 0},
    };
    // SCOPED_TRACE names the case, so a failing EXPECT shows which row broke.
    for (const ComposeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Passing details as true appends a blank line, text 6200 and "number, description" of the
        // current error. With no error set, that tail is "0, ". Details given as -1, false or
        // "True" add nothing.
        const auto r = kape::msgbox::compose(c.list, c.buttons, c.title, c.helpFile, c.helpContext, c.details);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.title, c.boxTitle);
        EXPECT_EQ(r.style, c.style);
        EXPECT_EQ(r.helpFile, c.file);
        EXPECT_EQ(r.helpContext, c.context);
    }
}

// Details come from the error set by uSetCurrentError: error 75 shows up as "75, Path/File access
// error" after text 6200.
TEST_F(MsgBoxTest, ErrorDetailsOfTheCurrentError)
{
    uSetCurrentError(75, QStringLiteral("Path/File access error"));
    const auto r = kape::msgbox::compose(QStringLiteral("50070"), 16, QStringLiteral("50072"), QVariant(), QVariant(), true);
    EXPECT_EQ(r.text, T(50070) + CRLF + CRLF + T(6200) + CRLF + QStringLiteral("75, Path/File access error"));
    // Clearing returns the current error to number 0 and an empty description, the values the
    // "details with no error" case relies on.
    uClearCurrentError();
    EXPECT_EQ(fCurrentError().number, 0);
    EXPECT_EQ(fCurrentError().description, QString());
}

// A reason the system or a library gave follows a sentence in the program's
// language, in both programs, whether it comes as the current error's
// details or as items of the message list; the reason itself stays as given.
TEST_F(MsgBoxTest, ReasonsFollowASentenceInTheProgramsLanguage)
{
    // Holds a file path inside a directory that does not exist, and the SQLite file, for the
    // duration of the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file that cannot be opened, as Qt tells it.
    QFile missing(dir.filePath(QStringLiteral("nowhere/KAPE_Projekte.mdb")));
    // The open must fail, so errorString carries Qt's reason text.
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
    const QString fileReason = missing.errorString();
    // The operating system's text of a refused access.
    const QString osReason = QString::fromLocal8Bit(std::strerror(EACCES));
    // SQLite's own text of a statement it refuses.
    QString sqlReason;
    {
        // The database lives in its own block so it is closed before the cases run; only its last
        // error text is kept.
        kape::db::Database db;
        kape::db::OpenOptions create;
        create.createIfMissing = true;
        ASSERT_TRUE(db.open(dir.filePath(QStringLiteral("x.mdb")), create));
        ASSERT_FALSE(db.exec(QStringLiteral("SELECT * FROM Nirgends")));
        sqlReason = db.lastError();
        db.close();
    }
    ASSERT_FALSE(fileReason.isEmpty());
    ASSERT_TRUE(sqlReason.contains(QStringLiteral("Nirgends")));

    // The sentence that precedes every reason, in language 1 and language 2.
    const QString german = QStringLiteral("Vom System gemeldeter Grund:");
    const QString english = QStringLiteral("Reason given by the system:");
    struct Case {
        const char *name;
        const char *program;
        int language;
        QString reason;
        // Chooses which path the reason takes into the message: true uses the current error's
        // details, false adds fReasonItems to the list.
        bool asDetails;   // the current error's details, else items of the list
        QString sentence;
    };
    const char *eval = "KAPE_Auswertung";
    const char *log = "KAPE_Protokollierung";
    const std::vector<Case> cases = {
        {"eval, German: file not opened", eval, 1, fileReason, true, german},
        {"eval, English: file not opened", eval, 2, fileReason, true, english},
        {"eval, German: database error", eval, 1, sqlReason, true, german},
        {"eval, English: database error", eval, 2, sqlReason, false, english},
        {"log, German: access refused", log, 1, osReason, false, german},
        {"log, English: access refused", log, 2, osReason, true, english},
        {"log, English: database error", log, 2, sqlReason, false, english},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Switches both program and language, so each case covers both programs and both
        // languages.
        open(QString::fromLatin1(c.program), c.language);
        ASSERT_EQ(kape::lang::currentLanguage(), c.language);
        QString shown;
        if (c.asDetails) {
            // The error number 3004 appears before the reason in the details, as in "3004, " +
            // reason.
            uSetCurrentError(3004, c.reason);
            shown = kape::msgbox::compose(QStringLiteral("50070"), 16, QStringLiteral("50072"), QVariant(), QVariant(), true).text;
            uClearCurrentError();
            EXPECT_EQ(shown, T(50070) + CRLF + CRLF + c.sentence + CRLF + QStringLiteral("3004, ") + c.reason);
        } else {
            // fReasonItems output is split at commas like any other list, so a reason containing a
            // comma would turn into two items.
            ASSERT_FALSE(c.reason.contains(u','));   // a comma would split the item, as in any literal
            shown = kape::msgbox::compose(QStringLiteral("50070, ") + fReasonItems(c.reason), 16).text;
            EXPECT_EQ(shown, T(50070) + CRLF + c.sentence + CRLF + c.reason);
        }
        // fReasonText gives the same sentence-plus-reason pair without composing a box.
        EXPECT_EQ(fReasonText(c.reason), c.sentence + CRLF + c.reason);
    }
}

// The Help button flag: added when the help file and the context are both
// given (never by the logging program); a caller's own flag is kept in both
// programs. The default title is the same in both programs.
TEST_F(MsgBoxTest, HelpFlagTable)
{
    // Absent help file or context stays an invalid QVariant, which compose treats as not given.
    const QVariant absent;
    const QString file = QStringLiteral("/x/h.qch");
    struct Case {
        const char *name;
        const char *program;
        QVariant buttons, helpFile, helpContext;
        quint32 style;
    };
    const char *eval = "KAPE_Auswertung";
    const char *log = "KAPE_Protokollierung";
    // compose adds 16384 only when the program is the evaluation one and both file and context are
    // given. For example, 32 with file and context becomes 32 + 16384. A flag already in the
    // buttons is never removed.
    const std::vector<Case> cases = {
        {"eval: file and context add it", eval, 32, file, 17, 32 + 16384},
        {"eval: only the file", eval, 32, file, absent, 32},
        {"eval: only the context", eval, 32, absent, 17, 32},
        {"eval: neither", eval, 32, absent, absent, 32},
        {"eval: caller's flag alone", eval, 32 + 16384, absent, absent, 32 + 16384},
        {"eval: caller's flag with only the file", eval, 4 + 32 + 16384, file, absent, 4 + 32 + 16384},
        {"eval: caller's flag with file and context", eval, 32 + 16384, file, 17, 32 + 16384},
        {"eval: caller's flag as text", eval, "16448", absent, absent, 64 + 16384},
        {"log: file and context add nothing", log, 32, file, 17, 32},
        {"log: caller's flag alone", log, 32 + 16384, absent, absent, 32 + 16384},
        {"log: caller's flag with file and context", log, 32 + 16384, file, 17, 32 + 16384},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Language defaults to 1 here; only the program changes between cases.
        open(QString::fromLatin1(c.program));
        const auto r = kape::msgbox::compose(QStringLiteral("50070"), c.buttons, absent, c.helpFile, c.helpContext);
        EXPECT_EQ(r.style, c.style);
        // The app help file set in SetUp is still the fallback after open reinitialises the
        // language database.
        EXPECT_EQ(r.helpFile, c.helpFile.isValid() ? file : QStringLiteral("/help/Kape_DE.qch"));
        EXPECT_EQ(r.helpContext, c.helpContext.isValid() ? 17 : 0);
        EXPECT_EQ(r.title, QStringLiteral("KAPE_Protokollierung"));
        EXPECT_EQ(r.text, fGetText(50070));
    }
}

TEST_F(MsgBoxTest, ShowsThroughThePresenterAndAnswers)
{
    // The recording presenter hands out these answers in order: IDNO to the first request, IDYES
    // to the second.
    box.answers = {ui::IDNO, ui::IDYES};
    // fMsgBox returns vbNo for the presenter's IDNO, and the request carries style 35 unchanged.
    EXPECT_EQ(fMsgBox(QStringLiteral("50070,50071"), 35, QStringLiteral("50072")), vbNo);
    EXPECT_EQ(fMsgBox(QStringLiteral("50070"), 4), vbYes);
    ASSERT_EQ(box.requests.size(), 2u);
    EXPECT_EQ(box.requests[0].text, T(50070) + CRLF + T(50071));
    EXPECT_EQ(box.requests[0].title, T(50072));
    EXPECT_EQ(box.requests[0].style, 35u);
    EXPECT_EQ(box.requests[0].helpFile, QStringLiteral("/help/Kape_DE.qch"));
    // The second call gives no title, so the default title is used.
    EXPECT_EQ(box.requests[1].title, QStringLiteral("KAPE_Protokollierung"));
}

// The style splits into parts. The low values choose the button kind and its results. 16, 32, 48
// and 64 choose the icon. 256 and 512 move the default to the second or third button. 16384 adds
// Help, and 65536 changes neither buttons nor icon. The escape result is 0 when the box has no
// Cancel, except on an OK-only box, which escapes to OK. Example: 2 + 512 gives results {3,4,5},
// and its default is the third, 5.
TEST(MessageRequest, ButtonsIconsAndDefaults)
{
    struct Case {
        quint32 style;
        std::vector<int> results;
        ui::MessageIcon icon;
        int defaultResult;
        int escapeResult;
        bool help;
    };
    using I = ui::MessageIcon;
    const std::vector<Case> cases = {
        {0, {1}, I::None, 1, 1, false},
        {16, {1}, I::Stop, 1, 1, false},
        {1 + 32, {1, 2}, I::Question, 1, 2, false},
        {1 + 256, {1, 2}, I::None, 2, 2, false},
        {2 + 48, {3, 4, 5}, I::Exclamation, 3, 0, false},
        {2 + 512, {3, 4, 5}, I::None, 5, 0, false},
        {3 + 32, {6, 7, 2}, I::Question, 6, 2, false},
        {3 + 256, {6, 7, 2}, I::None, 7, 2, false},
        {4 + 32, {6, 7}, I::Question, 6, 0, false},
        {4 + 256, {6, 7}, I::None, 7, 0, false},
        {4 + 512, {6, 7}, I::None, 6, 0, false},   // beyond the last button: the first
        {5 + 64, {4, 2}, I::Information, 4, 2, false},
        {64 + 16384, {1}, I::Information, 1, 1, true},
        {16 + 65536, {1}, I::Stop, 1, 1, false},
        {7, {1}, I::None, 1, 1, false},            // unknown kind: OK
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        ui::MessageRequest r;
        r.style = c.style;
        EXPECT_EQ(r.buttonResults(), c.results);
        EXPECT_EQ(r.icon(), c.icon);
        EXPECT_EQ(r.defaultResult(), c.defaultResult);
        EXPECT_EQ(r.escapeResult(), c.escapeResult);
        EXPECT_EQ(r.hasHelpButton(), c.help);
    }
}

TEST(HeadlessPresenter, WritesTheMessageAndAnswersTheDefault)
{
    // The headless presenter writes to a FILE, so a temporary file captures its line for reading
    // back.
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ui::HeadlessMessagePresenter headless(out);
    ui::MessageRequest r;
    r.title = QStringLiteral("Titel");
    r.text = QStringLiteral("Zeile 1\r\nZeile 2");
    // 3 + 32 + 256 is 291: Yes/No/Cancel with the second button, No (7), as default. Headless
    // answers that default.
    r.style = 3 + 32 + 256;
    EXPECT_EQ(headless.present(r), ui::IDNO);
    std::rewind(out);
    char buf[512] = {};
    // One byte is left unread so buf stays zero-terminated.
    const size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    // Line breaks in the text become " | ", and the line ends with the style and the answer given.
    EXPECT_EQ(QString::fromUtf8(buf, qsizetype(n)),
              QStringLiteral("[KAPE message] Titel: Zeile 1 | Zeile 2 (style 291, answer 7)\n"));
}

TEST(HeadlessPresenter, ChosenByEnvironment)
{
    // KAPE_HEADLESS set to 1 makes isHeadless true. showMessage then answers 4 + 256's default,
    // No, without showing a box.
    qputenv("KAPE_HEADLESS", "1");
    EXPECT_TRUE(ui::isHeadless());
    ui::MessageRequest r;
    r.style = 4 + 256;
    EXPECT_EQ(ui::showMessage(r), ui::IDNO);  // no presenter installed: headless
}

// The real box, offscreen: the button clicked gives the result; the Help
// button opens help and leaves the box open.
TEST(QtPresenter, ClickedButtonAndHelp)
{
    // present runs the box modally and blocks, so the checks run from timers inside its event
    // loop.
    ui::QtMessagePresenter qt;
    ui::setMessageBoxLanguage(1);
    std::vector<std::pair<QString, qint32>> helpCalls;
    // The handler records each Help press instead of opening help.
    ui::setMessageHelpHandler([&](const QString &file, qint32 context) { helpCalls.emplace_back(file, context); });

    ui::MessageRequest r;
    r.title = QStringLiteral("Zwei\r\nZeilen");
    r.text = QStringLiteral("Frage?");
    r.style = 4 + 32 + 16384;
    r.helpFile = QStringLiteral("/h/Kape_DE.qch");
    r.helpContext = 19;

    QString seenTitle;
    int step = 0;
    // Polls every 10 ms until the box is the active modal widget, since it appears only after
    // present starts its loop. The first run checks the default and the captions, then presses
    // Help and polls again. The second run presses No, which ends present.
    std::function<void()> drive = [&]() {
        auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!mb) {
            QTimer::singleShot(10, drive);
            return;
        }
        seenTitle = mb->windowTitle();
        if (step++ == 0) {
            EXPECT_EQ(mb->defaultButton(), mb->button(QMessageBox::Yes));
            EXPECT_EQ(mb->button(QMessageBox::Yes)->text(), QStringLiteral("Ja"));
            EXPECT_EQ(mb->button(QMessageBox::No)->text(), QStringLiteral("Nein"));
            EXPECT_EQ(mb->button(QMessageBox::Help)->text(), QStringLiteral("Hilfe"));
            // Pressing Help calls the handler with the request's file and context, and the box
            // stays open.
            mb->button(QMessageBox::Help)->click();  // stays open
            QTimer::singleShot(10, drive);
        } else {
            mb->button(QMessageBox::No)->click();
        }
    };
    QTimer::singleShot(0, drive);
    // step reaches 2 only if the box survived the Help press and closed on No.
    EXPECT_EQ(qt.present(r), ui::IDNO);
    EXPECT_EQ(step, 2);
    // The CRLF in the title is shown as a single space.
    EXPECT_EQ(seenTitle, QStringLiteral("Zwei Zeilen"));
    ASSERT_EQ(helpCalls.size(), 1u);
    EXPECT_EQ(helpCalls[0].first, QStringLiteral("/h/Kape_DE.qch"));
    EXPECT_EQ(helpCalls[0].second, 19);
    ui::setMessageHelpHandler(nullptr);
    ui::setMessageBoxLanguage(0);
}

TEST(QtPresenter, ButtonCaptionsPerLanguage)
{
    // buttonCaption takes a result and a language number. Result 0 stands for the Help caption,
    // and language 0, language 7 or result 8 give an empty caption.
    EXPECT_EQ(ui::buttonCaption(ui::IDYES, 3), QStringLiteral("Oui"));
    EXPECT_EQ(ui::buttonCaption(ui::IDCANCEL, 6), QStringLiteral("Annuller"));
    EXPECT_EQ(ui::buttonCaption(0, 4), QStringLiteral("Guida"));
    EXPECT_EQ(ui::buttonCaption(ui::IDNO, 0), QString());
    EXPECT_EQ(ui::buttonCaption(ui::IDNO, 7), QString());
    EXPECT_EQ(ui::buttonCaption(8, 1), QString());
}

TEST(QtPresenter, EscapeGivesCancel)
{
    ui::QtMessagePresenter qt;
    ui::MessageRequest r;
    r.text = QStringLiteral("x");
    // Style 3 has no 16384, so there is no Help button.
    r.style = 3;  // Yes, No, Cancel
    std::function<void()> drive = [&]() {
        auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!mb) {
            QTimer::singleShot(10, drive);
            return;
        }
        EXPECT_EQ(mb->button(QMessageBox::Help), nullptr);
        // reject acts like Escape and gives IDCANCEL on a box that has Cancel.
        mb->reject();
    };
    QTimer::singleShot(0, drive);
    EXPECT_EQ(qt.present(r), ui::IDCANCEL);
}


// Escape and the window's close box, for the six button kinds: Cancel where
// the box has it, OK on an OK-only box; a Yes/No or Abort/Retry/Ignore box
// offers no close box, and both leave it open until a button is pressed.
TEST(QtPresenter, EscapeAndCloseBoxTable)
{
    struct Case {
        quint32 style;
        // When closes is 0, neither Escape nor the close box may end the box, and the test presses
        // then instead.
        int closes;                        // result of Escape / close box; 0: stays open
        QMessageBox::StandardButton then;  // pressed when it stayed open
        int thenResult;
    };
    const std::vector<Case> cases = {
        {0, ui::IDOK, QMessageBox::NoButton, 0},
        {1 + 32, ui::IDCANCEL, QMessageBox::NoButton, 0},
        {2 + 48, 0, QMessageBox::Retry, ui::IDRETRY},
        {3 + 32, ui::IDCANCEL, QMessageBox::NoButton, 0},
        {4 + 32, 0, QMessageBox::Yes, ui::IDYES},
        {4 + 256, 0, QMessageBox::No, ui::IDNO},  // not even to its default No
        {5 + 16, ui::IDCANCEL, QMessageBox::NoButton, 0},
    };
    enum class Way { Escape, CloseBox };
    // Every case runs once with Escape and once with the close box, each with a fresh presenter.
    for (const Way way : {Way::Escape, Way::CloseBox}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.style);
            SCOPED_TRACE(way == Way::Escape ? "Escape" : "close box");
            ui::QtMessagePresenter qt;
            ui::MessageRequest r;
            r.text = QStringLiteral("x");
            r.style = c.style;
            bool stayedOpen = false;
            bool closeBoxOffered = false;
            // Sends Escape to the focused widget, or to the box itself if none has focus, or
            // closes the box's QWindow. It then processes events and, if the box is still visible,
            // presses the case's button so present returns.
            std::function<void()> drive = [&]() {
                auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!mb) {
                    QTimer::singleShot(10, drive);
                    return;
                }
                // The close box hint must be present exactly on the boxes that Escape can close.
                closeBoxOffered = mb->windowFlags().testFlag(Qt::WindowCloseButtonHint);
                if (way == Way::Escape) {
                    QWidget *target = mb->focusWidget() ? mb->focusWidget() : mb;
                    QTest::keyClick(target, Qt::Key_Escape);
                } else {
                    ASSERT_NE(mb->windowHandle(), nullptr);
                    mb->windowHandle()->close();  // as the window manager's close box does
                }
                QCoreApplication::processEvents();
                stayedOpen = mb->isVisible();
                if (stayedOpen) {
                    QAbstractButton *b = mb->button(c.then);
                    ASSERT_NE(b, nullptr);
                    b->click();
                }
            };
            QTimer::singleShot(0, drive);
            const int result = qt.present(r);
            EXPECT_EQ(stayedOpen, c.closes == 0);
            EXPECT_EQ(closeBoxOffered, c.closes != 0);
            // The result is what Escape or the close box gave, or the pressed button's result when
            // the box stayed open.
            EXPECT_EQ(result, c.closes != 0 ? c.closes : c.thenResult);
        }
    }
}

}  // namespace
