// Splash form, about box and wait form, offscreen, with the built language
// database and a private settings file.
#include "tests/help/HelpTestEnv.h"

#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"
#include "shared/frmAbout.h"
#include "shared/frmSplash.h"
#include "shared/frmWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>

using namespace kape::helptest;

namespace {

// Opens the language database of the build for the program with this title.
struct LangFixture {
    // The environment whose product key the constructor writes; it is a member so it lasts as long
    // as the language database opened from it.
    Env env;
    // Extra settings in more go in first, and LangdatFile and LangdatNumber are then inserted over
    // them, so a caller cannot override those two keys.
    explicit LangFixture(const QString &title, const QMap<QString, QString> &more = {})
    {
        QMap<QString, QString> values = more;
        values.insert(QStringLiteral("LangdatFile"), builtLangDb());
        // Numbers are written in the dword: form; the VBGetKeyValue test below reads the same form
        // back as decimal text.
        values.insert(QStringLiteral("LangdatNumber"), QStringLiteral("dword:1"));
        env.writeProductKey(values);
        // Closing first means initLangDB always starts from a closed database, whatever an earlier
        // test or fixture left open.
        kape::lang::closeLangDB();
        // A failed open is recorded but construction carries on, and the text comparisons in the
        // test then fail.
        EXPECT_EQ(kape::lang::initLangDB(title), kape::lang::InitResult::Ok);
    }
    // Closing here lets the next fixture, or the next loop case, open the database afresh.
    ~LangFixture() { kape::lang::closeLangDB(); }
};

// Counts shown top-level widgets named frmWait, so a test can tell whether uShowWait reused the
// existing form or made a second one; hidden forms are not counted.
int visibleWaitForms()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmWait") && w->isVisible())
            ++n;
    return n;
}

} // namespace

// The expected strings put minor and revision side by side with no padding or separator: 1 and 12
// give 3.112, 10 and 0 give 3.100, 0 and 0 give 3.00.
TEST(Version, FormatTable)
{
    struct Case {
        int major, minor, revision;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {3, 0, 0, "3.00"}, {3, 1, 12, "3.112"}, {10, 2, 3, "10.23"}, {0, 0, 0, "0.00"}, {3, 10, 0, "3.100"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fVersionText(c.major, c.minor, c.revision), QString::fromLatin1(c.expected));
    // The program's own version is expected to be 3.00, which the splash and about tests below
    // append to their version labels.
    EXPECT_EQ(fAppVersionText(), QStringLiteral("3.00"));
}

// Built with no argument, the splash form is expected to pick its program from the title the
// language database was opened with, and to take all its texts from numbers 1001 to 1006.
TEST(Splash, EvaluationProgramComposesItsTexts)
{
    LangFixture lang(QStringLiteral("KAPE_Auswertung"),
                     {{QStringLiteral("UserName"), QStringLiteral("Erika Muster")},
                      {QStringLiteral("UserCompany"), QStringLiteral("Muster GmbH")}});
    frmSplash splash;
    ASSERT_EQ(splash.program(), frmSplash::Program::Auswertung);
    // Each text number must exist in the built database; otherwise the equality checks below could
    // pass by comparing two empty strings.
    for (int nr : {1001, 1002, 1003, 1004, 1005, 1006})
        ASSERT_FALSE(fGetText(nr).isEmpty()) << nr;
    EXPECT_EQ(splash.lblProductName[0]->text(), fGetText(1001));
    EXPECT_EQ(splash.lblProductName[1]->text(), fGetText(1002));
    // The version label is the text, one space, then the version from fAppVersionText.
    EXPECT_EQ(splash.lblVersion->text(), fGetText(1003) + QStringLiteral(" 3.00"));
    EXPECT_EQ(splash.lblCopyright->text(), fGetText(1004));
    // The licence line joins the text, a space, the UserName setting, a comma and space, and the
    // UserCompany setting.
    EXPECT_EQ(splash.lblLicenseTo->text(), fGetText(1005) + QStringLiteral(" Erika Muster, Muster GmbH"));
    EXPECT_EQ(splash.lblWarning->text(), fGetText(1006));
    EXPECT_FALSE(splash.imgLogo->pixmap().isNull());

    // Centred on the screen with whole-number halves.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Both sizes are halved separately with integer division: a screen 1920 wide at left 0 and a
    // form 501 wide give 960 - 250 = 710.
    EXPECT_EQ(splash.x(), screen.left() + screen.width() / 2 - splash.width() / 2);
    EXPECT_EQ(splash.y(), screen.top() + screen.height() / 2 - splash.height() / 2);
    // The position is checked before show, so the form must be placed when it is constructed, not
    // when it is shown.
    splash.show();
    EXPECT_TRUE(splash.isVisible());
}

// The logging program uses its own block of text numbers, 1100 to 1105, in the same order as the
// evaluation program's 1001 to 1006.
TEST(Splash, LoggingProgramComposesItsTexts)
{
    LangFixture lang(QStringLiteral("KAPE_Protokollierung"),
                     {{QStringLiteral("UserName"), QStringLiteral("Jens Jensen")},
                      {QStringLiteral("UserCompany"), QStringLiteral("Jensen ApS")}});
    frmSplash splash;
    ASSERT_EQ(splash.program(), frmSplash::Program::Protokollierung);
    for (int nr : {1100, 1101, 1102, 1103, 1104, 1105})
        ASSERT_FALSE(fGetText(nr).isEmpty()) << nr;
    EXPECT_EQ(splash.lblProductName[0]->text(), fGetText(1100));
    EXPECT_EQ(splash.lblProductName[1]->text(), fGetText(1101));
    EXPECT_EQ(splash.lblVersion->text(), fGetText(1102) + QStringLiteral(" 3.00"));
    EXPECT_EQ(splash.lblCopyright->text(), fGetText(1103));
    EXPECT_EQ(splash.lblLicenseTo->text(), fGetText(1104) + QStringLiteral(" Jens Jensen, Jensen ApS"));
    EXPECT_EQ(splash.lblWarning->text(), fGetText(1105));
}

// Without UserName and UserCompany the licence line keeps both separators, ending in a space,
// comma and space, and no message is raised for the missing values.
TEST(Splash, MissingUserAndCompanyLeaveTheirPartsEmpty)
{
    // The recorder is installed for this scope, so any message the form raises is captured instead
    // of shown; the test demands that none arrive.
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    LangFixture lang(QStringLiteral("KAPE_Auswertung"));
    // Here the program is passed in explicitly, not derived from the database title.
    frmSplash splash(frmSplash::Program::Auswertung);
    EXPECT_EQ(splash.lblLicenseTo->text(), fGetText(1005) + QStringLiteral(" , "));
    EXPECT_TRUE(presenter.requests.empty());
}

TEST(About, ShowsVersionUserCompanyAndSystem)
{
    LangFixture lang(QStringLiteral("KAPE_Auswertung"),
                     {{QStringLiteral("UserName"), QStringLiteral("Erika Muster")},
                      {QStringLiteral("UserCompany"), QStringLiteral("Muster GmbH")}});
    QWidget main;
    // The about box is expected to centre over a widget with this object name; the centring checks
    // below rely on it.
    main.setObjectName(QStringLiteral("mdiAusw"));
    main.setGeometry(100, 80, 1000, 700);
    main.show();

    frmAbout about;
    // The about box uses text numbers 1000 and 1100 to 1107, a different mapping from the splash
    // form's numbers.
    EXPECT_EQ(about.windowTitle(), fGetText(1100));
    EXPECT_EQ(about.lblTitle->text(), fGetText(1000));
    EXPECT_EQ(about.lblVersion->text(), fGetText(1101) + QStringLiteral(" 3.00"));
    EXPECT_EQ(about.lblDescription->text(), fGetText(1104));
    EXPECT_EQ(about.lblName->text(), QStringLiteral("Erika Muster"));
    EXPECT_EQ(about.lblFirma->text(), QStringLiteral("Muster GmbH"));
    EXPECT_EQ(about.lblCopyright->text(), fGetText(1102));
    EXPECT_EQ(about.lblEMail[0]->text(), fGetText(1103));
    EXPECT_EQ(about.lblDisclaimer->text(), fGetText(1105));
    EXPECT_EQ(about.cmdOK->text(), fGetText(1106));
    EXPECT_EQ(about.cmdSysInfo->text(), fGetText(1107));
    // Centred over the main window.
    EXPECT_NEAR(about.frameGeometry().center().x(), main.frameGeometry().center().x(), 1);
    EXPECT_NEAR(about.frameGeometry().center().y(), main.frameGeometry().center().y(), 1);

    about.show();
    // The first click creates the system information dialog and the about box keeps it, which
    // sysInfoDialog then returns.
    about.cmdSysInfo->click();
    QDialog *info = about.sysInfoDialog();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->windowTitle(), fGetText(3568));
    const auto *text = info->findChild<QLabel *>(QStringLiteral("lblSysInfo"));
    ASSERT_NE(text, nullptr);
    // The dialog text must contain the Qt runtime version, the operating system product name and
    // the kernel version.
    EXPECT_TRUE(text->text().contains(QString::fromLatin1(qVersion())));
    EXPECT_TRUE(text->text().contains(QSysInfo::prettyProductName()));
    EXPECT_TRUE(text->text().contains(QSysInfo::kernelVersion()));
    // A second click brings the same window forward.
    about.cmdSysInfo->click();
    EXPECT_EQ(about.sysInfoDialog(), info);

    // OK must hide the about box.
    about.cmdOK->click();
    EXPECT_FALSE(about.isVisible());
}

// The cases show the key path matched regardless of case, a dword value returned as decimal text,
// an empty string found as empty, and a missing value or key reported as not found.
TEST(About, VBGetKeyValueTable)
{
    LangFixture lang(QStringLiteral("KAPE_Auswertung"));
    // This second write replaces the settings with LangdatFile plus a raw section that holds the
    // values looked up below.
    lang.env.writeProductKey({{QStringLiteral("LangdatFile"), builtLangDb()}},
                             QStringLiteral("[Software\\Microsoft\\Shared Tools\\MSINFO]\n"
                                            "PATH=\"/usr/bin/msinfo\"\n"
                                            "Number=dword:261\n"
                                            "Empty=\"\"\n"));
    frmAbout about;
    struct Case {
        const char *key;
        const char *value;
        bool found;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", true, "/usr/bin/msinfo"},
        {"Software\\Microsoft\\Shared Tools\\MSINFO", "Number", true, "261"},
        {"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "Empty", true, ""},
        {"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "Missing", false, ""},
        {"SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", false, ""},
    };
    for (const Case &c : cases) {
        // Starting from a non-empty value shows that the output is overwritten in every case, and
        // emptied when nothing is found.
        QString val = QStringLiteral("before");
        EXPECT_EQ(about.VBGetKeyValue(HKEY_LOCAL_MACHINE, QString::fromLatin1(c.key), QString::fromLatin1(c.value), val),
                  c.found)
            << c.key << " " << c.value;
        EXPECT_EQ(val, QString::fromLatin1(c.expected)) << c.key << " " << c.value;
    }
}

TEST(Wait, OneFormTextsAndAnimation)
{
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    LangFixture lang(QStringLiteral("KAPE_Auswertung"),
                     {{QStringLiteral("Auswertepfad"), stageFile(QStringLiteral("bin/"))}});
    ASSERT_FALSE(fGetText(3550).isEmpty());
    ASSERT_FALSE(fGetText(3551).isEmpty());
    // The animation path is Auswertepfad joined with bk.kki.
    EXPECT_EQ(frmWait::fAnimationPath(), stageFile(QStringLiteral("bin/bk.kki")));

    // The first show creates the single form that fWaitForm returns until it is hidden.
    uShowWait(true);
    frmWait *form = fWaitForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(visibleWaitForms(), 1);
    EXPECT_EQ(form->windowTitle(), fGetText(3550));
    EXPECT_EQ(form->lbl->text(), fGetText(3551));
    ASSERT_NE(form->movie(), nullptr);
    EXPECT_EQ(form->movie()->state(), QMovie::Running);
    // The staged clip is expected to hold 12 frames.
    EXPECT_EQ(form->movie()->frameCount(), 12);
    // Kept so the later calls can be checked to reuse the same running movie instead of restarting
    // it.
    QMovie *movie = form->movie();

    // A new text updates the form that is there.
    uShowWait(true, QStringLiteral("Der Datenordner wird verschoben..."));
    EXPECT_EQ(fWaitForm(), form);
    EXPECT_EQ(form->lbl->text(), QStringLiteral("Der Datenordner wird verschoben..."));
    // Without a text the default comes back; the animation keeps running.
    uShowWait(true);
    EXPECT_EQ(fWaitForm(), form);
    EXPECT_EQ(visibleWaitForms(), 1);
    EXPECT_EQ(form->lbl->text(), fGetText(3551));
    EXPECT_EQ(form->movie(), movie);
    EXPECT_EQ(movie->state(), QMovie::Running);
    // Any value converts to text.
    uShowWait(-1, 42);
    EXPECT_EQ(form->lbl->text(), QStringLiteral("42"));

    // Other values than -1 and 0 do nothing.
    uShowWait(1);
    uShowWait(2, QStringLiteral("x"));
    EXPECT_EQ(fWaitForm(), form);
    EXPECT_EQ(form->lbl->text(), QStringLiteral("42"));

    // Hiding clears the form pointer, so fWaitForm returns null and no frmWait remains visible.
    uShowWait(false);
    EXPECT_EQ(fWaitForm(), nullptr);
    EXPECT_EQ(visibleWaitForms(), 0);
    // Hiding a hidden form does nothing.
    uShowWait(false);
    uShowWait(0);
    EXPECT_EQ(fWaitForm(), nullptr);
    // 1 does not show it either.
    uShowWait(1);
    EXPECT_EQ(fWaitForm(), nullptr);
    // None of the calls raised a message.
    EXPECT_TRUE(presenter.requests.empty());
}

// Each case makes the animation unavailable in a different way; in all of them the form must still
// show with the given text and title, without a movie and without a message.
TEST(Wait, MissingAnimationShowsTheFormWithoutAnimationAndNoMessage)
{
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    struct Case {
        const char *name;
        QMap<QString, QString> values;
    };
    // The scratch environment outlives the loop, so its folders stay in place for every case.
    Env scratch;
    // A bk.kki that holds plain text exists but cannot be read as an animation.
    ASSERT_TRUE(scratch.makeFile(QStringLiteral("broken/bk.kki"), "not an animation"));
    const std::vector<Case> cases = {
        {"Auswertepfad missing", {}},
        {"Auswertepfad empty", {{QStringLiteral("Auswertepfad"), QString()}}},
        {"no clip in the folder", {{QStringLiteral("Auswertepfad"), scratch.path(QStringLiteral("none"))}}},
        {"clip unreadable", {{QStringLiteral("Auswertepfad"), scratch.path(QStringLiteral("broken"))}}},
    };
    for (const Case &c : cases) {
        // A new fixture per case rewrites the settings and reopens the database with that case's
        // Auswertepfad.
        LangFixture lang(QStringLiteral("KAPE_Auswertung"), c.values);
        uShowWait(true, QStringLiteral("Bitte warten"));
        frmWait *form = fWaitForm();
        ASSERT_NE(form, nullptr) << c.name;
        EXPECT_TRUE(form->isVisible()) << c.name;
        EXPECT_EQ(form->movie(), nullptr) << c.name;
        EXPECT_EQ(form->lbl->text(), QStringLiteral("Bitte warten")) << c.name;
        EXPECT_EQ(form->windowTitle(), fGetText(3550)) << c.name;
        // Hiding at the end of each case means the next case starts with no form.
        uShowWait(false);
        EXPECT_EQ(fWaitForm(), nullptr) << c.name;
    }
    EXPECT_TRUE(presenter.requests.empty());
}

TEST(Wait, CentredOverTheMainWindow)
{
    LangFixture lang(QStringLiteral("KAPE_Auswertung"));
    QWidget main;
    main.setObjectName(QStringLiteral("mdiAusw"));
    // The wait form is expected to centre over the widget named mdiAusw, as the about box does.
    main.setGeometry(200, 150, 900, 600);
    main.show();
    uShowWait(true);
    frmWait *form = fWaitForm();
    ASSERT_NE(form, nullptr);
    // One pixel of tolerance covers rounding when odd sizes are halved.
    EXPECT_NEAR(form->frameGeometry().center().x(), main.frameGeometry().center().x(), 1);
    EXPECT_NEAR(form->frameGeometry().center().y(), main.frameGeometry().center().y(), 1);
    uShowWait(false);
}
