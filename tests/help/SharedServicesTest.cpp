// Every shared service the evaluation and data-basis forms use is reachable
// through shared/SharedServices.h alone.
#include "shared/SharedServices.h"

#include "tests/help/HelpTestEnv.h"

#include "platform/ui/MessagePresenter.h"

#include <QApplication>
#include <QLabel>

using namespace kape::helptest;

// Calls each group of shared services once, through the one header. The setup makes a data folder
// and a source file to copy. The product key holds the built language database, language 1, the
// data path and a user name.
TEST(SharedServices, EveryServiceAnswersThroughTheOneHeader)
{
    Env env;
    ASSERT_TRUE(env.makeDir(QStringLiteral("daten")));
    ASSERT_TRUE(env.makeFile(QStringLiteral("src/a.txt"), "abc"));
    env.writeProductKey({{QStringLiteral("LangdatFile"), builtLangDb()},
                         {QStringLiteral("LangdatNumber"), QStringLiteral("dword:1")},
                         {QStringLiteral("Datenpfad"), env.path(QStringLiteral("daten/"))},
                         {QStringLiteral("UserName"), QStringLiteral("vorher")}});
    // Closes any database an earlier test left open, before the evaluation program's title opens
    // it.
    kape::lang::closeLangDB();
    ASSERT_EQ(kape::lang::initLangDB(kTitleAuswertung), kape::lang::InitResult::Ok);
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scopedPresenter(&presenter);
    // With the recording viewer installed, the help request below is recorded instead of opening a
    // window.
    ScopedRecordingViewer viewer;

    // Texts and form captions.
    ASSERT_FALSE(fGetText(3551).isEmpty());
    EXPECT_FALSE(fGetText(3551, 2).isEmpty());
    // The German and English columns of the same text must differ.
    EXPECT_NE(fGetText(3551, 2), fGetText(3551, 1));
    EXPECT_EQ(fGetText(99999999), QString());
    QWidget form;
    form.setObjectName(QStringLiteral("frmProbe"));
    // The form's name starts with "frm", so its tag sets the caption. The label's tag is read even
    // with spaces around it.
    form.setProperty("tag", QStringLiteral("3550"));
    auto *label = new QLabel(QStringLiteral("designed"), &form);
    label->setProperty("tag", QStringLiteral(" 3551 "));
    uSetFormTexts(&form);
    EXPECT_EQ(form.windowTitle(), fGetText(3550));
    EXPECT_EQ(label->text(), fGetText(3551));

    // Message boxes from text lists.
    EXPECT_EQ(fMsgBox(QStringLiteral("50000"), 64, QStringLiteral("50001")), 1);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].text, fGetText(50000));
    EXPECT_EQ(presenter.requests[0].title, fGetText(50001));
    EXPECT_EQ(presenter.requests[0].style, 64u);

    // The wait form.
    uShowWait(true);
    ASSERT_NE(fWaitForm(), nullptr);
    uShowWait(false);
    EXPECT_EQ(fWaitForm(), nullptr);

    // Centring over another form.
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    QWidget dialog;
    dialog.resize(200, 100);
    uCenterForm(&dialog, &main);
    // After uCenterForm, the frame centres of both widgets must coincide.
    EXPECT_EQ(dialog.frameGeometry().center(), main.frameGeometry().center());

    // Help.
    EXPECT_FALSE(fHelpAvailable());
    ASSERT_TRUE(env.makeFile(QStringLiteral("Kape_DE.qch")));
    HTMLHelp hHelp;
    hHelp.CHMFile = env.path(QStringLiteral("Kape_DE.qch"));
    hHelp.HHTopicID = 26;
    hHelp.HHWindow = QStringLiteral("Main");
    hHelp.HHDisplayTopicID();
    ASSERT_EQ(viewer.calls.size(), 1u);
    EXPECT_EQ(viewer.calls[0].contextId, 26);

    // Settings.
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("UserName")), QStringLiteral("vorher"));
    EXPECT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("UserName"), QStringLiteral("nachher")), 0);
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("UserName")), QStringLiteral("nachher"));
    EXPECT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Zahl"), 261), 0);
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Zahl")), QStringLiteral("261"));

    // Paths and small routines.
    EXPECT_EQ(fHex(255, 4), QStringLiteral("00FF"));
    EXPECT_EQ(fHex(-1), QStringLiteral("FFFFFFFF"));
    // One trailing slash is removed from a '/' path.
    EXPECT_EQ(fStripBackslash(QStringLiteral("/a/b/")), QStringLiteral("/a/b"));
    // The data path comes back as stored, trailing slash included.
    EXPECT_EQ(fGetDatenpfad(), env.path(QStringLiteral("daten/")));
    EXPECT_EQ(fGetProjDBFile(255), QString());

    // Messaging: the logging program does not run in this private runtime folder.
    EXPECT_EQ(WM_KAPE, 33185);
    EXPECT_EQ(cmdStopProtokollierung, 3);
    EXPECT_EQ(cmdStartProtokollierung, 4);
    EXPECT_EQ(cmdRequeryDG, 5);
    // The runtime folder is private to this test, so no logging program can be found running, and
    // posting reports kPostNotRunning.
    EXPECT_FALSE(fIsProgramRunning(kTitleProtokollierung));
    EXPECT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdRequeryDG, 0), kPostNotRunning);

    // File operations.
    EXPECT_EQ(fCopyFiles(env.path(QStringLiteral("src/a.txt")), env.path(QStringLiteral("dst/a.txt"))), 0);
    EXPECT_TRUE(QFileInfo::exists(env.path(QStringLiteral("dst/a.txt"))));

    // Still exactly one message: nothing after fMsgBox raised another.
    EXPECT_EQ(presenter.requests.size(), 1u);
    kape::lang::closeLangDB();
}

// The "threadsafe" style runs each death test in a freshly started copy of the test program.
// Inside the block, a shown widget must not stop uEndProgram from ending the process with code 0.
// If uEndProgram returned, the lines after it would end the process with 99, which would fail the
// check.
TEST(SharedServicesDeathTest, EndProgramDoesNotReturn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QWidget w;
            w.show();
            uEndProgram(0);
            std::fprintf(stderr, "returned\n");
            std::_Exit(99);
        },
        ::testing::ExitedWithCode(0), "");
    // The exit code given is passed through unchanged.
    EXPECT_EXIT(uEndProgram(3), ::testing::ExitedWithCode(3), "");
}
