// The backup form in both modes over the stand-in logging program: choosing
// files, the backup's messages and progress, the restore's refusals with the
// logging program left alone, restore and rollback with the logging program
// ended and started again, closing while busy, and the main window after a
// restore.
#include "tests/ausw_data/DataTestEnv.h"
#include "tests/ausw_password/PasswordTestEnv.h"

#include "Ausw/shell/Backup.h"
#include "Ausw/shell/frmDatensicherung.h"

#include <QLabel>
#include <QMenuBar>
#include "shared/FileCopyIO.h"
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <zip.h>

using namespace ausw_data;
using kape::ausw::createBackup;

namespace {

// Shorthand for the text with number n as fGetText returns it, so every expectation compares
// against the same numbered texts rather than literal strings.
QString t(int n) { return fGetText(n); }

// A ZIP with one entry and the given comment.
void writeZip(const QString &path, const QByteArray &comment, const QString &entry, const QByteArray &bytes)
{
    // Writes a one-entry archive, and the ASSERT macros return from the function at the first
    // failing libzip call. ZIP_TRUNCATE replaces any file already at the path. The buffer source
    // is given freep 0, so libzip does not take ownership of the bytes; they outlive it because
    // zip_close, which writes the archive, runs before the function returns. A null comment leaves
    // the archive without one, while an empty non-null one still sets an empty comment.
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(za);
    zip_source_t *src = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    ASSERT_GE(zip_file_add(za, entry.toUtf8().constData(), src, 0), 0);
    if (!comment.isNull())
        zip_set_archive_comment(za, comment.constData(), zip_uint16_t(comment.size()));
    ASSERT_EQ(zip_close(za), 0);
}

}  // namespace

// Each mode fixes the title, the starting tab and the help context. Backup opens on tab 0 with tab
// 1 disabled; Restore opens on tab 1 with tab 0 disabled.
TEST(BackupForm, ModesSetTheForm)
{
    DataEnv env;
    frmDatensicherung b(frmDatensicherung::Mode::Backup);
    EXPECT_EQ(s(b.windowTitle()), s(t(2000)));
    EXPECT_EQ(b.tabCtrl->currentIndex(), 0);
    EXPECT_FALSE(b.tabCtrl->isTabEnabled(1));
    EXPECT_EQ(s(b.cmdZF->text()), s(t(2005)));
    EXPECT_EQ(s(b.tabCtrl->tabText(0)), s(t(2001)));
    EXPECT_EQ(s(b.cmdZip->text()), s(t(2006)));
    EXPECT_EQ(b.helpContext(), 43);
    // No file has been chosen on a fresh form, so the target label starts empty.
    EXPECT_TRUE(b.lblZF->text().isEmpty());
    frmDatensicherung r(frmDatensicherung::Mode::Restore);
    EXPECT_EQ(s(r.windowTitle()), s(t(2007)));
    EXPECT_EQ(r.tabCtrl->currentIndex(), 1);
    EXPECT_FALSE(r.tabCtrl->isTabEnabled(0));
    EXPECT_EQ(s(r.cmdUZF->text()), s(t(2010)));
    EXPECT_EQ(s(r.cmdUnzip->text()), s(t(2011)));
    EXPECT_EQ(s(r.cmdCancel[1]->text()), s(t(2012)));
    EXPECT_EQ(r.helpContext(), 52);
}

// Each row picks Backup mode with cmdZF or Restore mode with cmdUZF. A refused choice leaves the
// label empty and raises exactly one box titled with text 50712.
TEST(BackupForm, ChoosingFiles)
{
    struct Row {
        const char *what;
        bool save;
        QString chosen;    // "@" data folder, "~" root
        QString label;
        bool refused;
    };
    // Traced cases: "~/sich" becomes root/sich, to which ".ZIP" is appended. "~/alias/sich.ZIP"
    // lies under the link made below, which points at the data folder, so it is refused although
    // its path never names that folder. "@2/sich.ZIP" expands to the data folder's path followed
    // by "2", so it starts with the same characters yet is accepted, because that folder is a
    // sibling.
    const Row rows[] = {
        {"no ending", true, QStringLiteral("~/sich"), QStringLiteral("~/sich.ZIP"), false},
        {"lower-case ending kept", true, QStringLiteral("~/sich.zip"), QStringLiteral("~/sich.zip"), false},
        {"inside the data folder", true, QStringLiteral("@/sich.ZIP"), QString(), true},
        {"through a link into it", false, QStringLiteral("~/alias/sich.ZIP"), QString(), true},
        {"a sibling folder", false, QStringLiteral("@2/sich.ZIP"), QStringLiteral("@2/sich.ZIP"), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        // A symbolic link at root/alias pointing into the data folder, which the "through a link"
        // row chooses through.
        ASSERT_TRUE(QFile::link(env.data, env.root + QStringLiteral("/alias")));
        // Creates the sibling folder whose name is the data folder's name plus "2", for the "@2"
        // row.
        QDir().mkpath(env.data + QStringLiteral("2"));
        // Only a leading marker is replaced: "@" by the data folder, "~" by the test root.
        auto expand = [&](QString p) {
            if (p.startsWith(QLatin1Char('@')))
                p.replace(0, 1, env.data);
            if (p.startsWith(QLatin1Char('~')))
                p.replace(0, 1, env.root);
            return p;
        };
        // The stored backup folder is the root, so the dialog request below must carry the root as
        // its start folder.
        env.set(kProductKey, QStringLiteral("Datensicherungspfad"), env.root);
        // The chooser stub hands back this path as the user's pick.
        env.chooser.answers = {expand(r.chosen)};
        frmDatensicherung d(r.save ? frmDatensicherung::Mode::Backup : frmDatensicherung::Mode::Restore);
        if (r.save)
            d.cmdZF_Click();
        else
            d.cmdUZF_Click();
        QLabel *label = r.save ? d.lblZF : d.lblUZF;
        EXPECT_EQ(s(label->text()), s(expand(r.label)));
        // The chooser records each request as kind, text, start folder and text joined by "|".
        // Save and open use different text numbers.
        EXPECT_EQ(env.chooser.asked.at(0),
                  r.save ? QStringLiteral("save|%1|%2|%3").arg(t(2084), env.root, t(2083))
                         : QStringLiteral("open|%1|%2|%3").arg(t(2083), env.root, t(2081)));
        EXPECT_EQ(env.presenter.requests.size(), r.refused ? 1u : 0u);
        if (r.refused) {
            EXPECT_EQ(s(env.presenter.requests[0].title), s(t(50712)));
        }
        // The folder of the chosen file, refused or not.
        EXPECT_EQ(s(env.get(kProductKey, QStringLiteral("Datensicherungspfad"))),
                  s(QFileInfo(expand(r.chosen)).absolutePath()));
    }
}

TEST(BackupForm, FileDialogStartsInTheBackupFolderElseTheHomeFolder)
{
    struct Row {
        const char *what;
        const char *setting;  // "~" the test's root folder
        bool home;
    };
    const Row rows[] = {
        {"the backup folder of the settings", "~", false},
        {"no backup folder set", "", true},
        {"a backup folder that is gone", "~/gone", true},
    };
    // The start folder is the stored backup folder only when that folder exists. An empty setting
    // or a vanished folder falls back to the home folder.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        QString setting = QString::fromLatin1(r.setting);
        setting.replace(QLatin1Char('~'), env.root);
        env.set(kProductKey, QStringLiteral("Datensicherungspfad"), setting);
        // An empty answer acts as a cancelled dialog; only the recorded request matters here.
        env.chooser.answers = {QString()};
        frmDatensicherung d(frmDatensicherung::Mode::Backup);
        d.cmdZF_Click();
        const QString start = r.home ? QDir::homePath() : env.root;
        ASSERT_EQ(env.chooser.asked.size(), 1u);
        EXPECT_EQ(s(env.chooser.asked.at(0)), s(QStringLiteral("save|%1|%2|%3").arg(t(2084), start, t(2083))));
        // Guards that the fallback is never the application's own folder.
        EXPECT_NE(s(start), s(QCoreApplication::applicationDirPath()));
    }
}

TEST(BackupForm, BackupOutcomes)
{
    struct Row {
        const char *what;
        QString target;  // "" none chosen; relative to the root
        // Rows with 0 here are the failure case, whose box is checked line by line instead.
        int text, title;    // the one box (the failure's lines are checked apart)
        bool written;
    };
    const Row rows[] = {
        {"nothing chosen", QString(), 50600, 50601, false},
        {"written", QStringLiteral("sich.ZIP"), 50561, 50560, true},
        {"folder missing", QStringLiteral("fehlt/sich.ZIP"), 0, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        // Started so that the last check can prove the backup sent the logging program nothing
        // beyond its start.
        env.logger.start();
        frmDatensicherung d(frmDatensicherung::Mode::Backup);
        d.show();
        // An empty row target stays empty, so the "nothing chosen" case is reached with a blank
        // label.
        const QString target = r.target.isEmpty() ? QString() : env.root + QStringLiteral("/") + r.target;
        // Sets the label directly instead of going through the dialog.
        d.lblZF->setText(target);
        d.cmdZip->click();
        // Writing into a folder that does not exist yields one box whose text is CRLF-separated:
        // three fixed texts, then a line naming the missing folder.
        if (r.target == QLatin1String("fehlt/sich.ZIP")) {
            ASSERT_EQ(env.presenter.requests.size(), 1u);
            const QStringList lines = env.presenter.requests[0].text.split(QStringLiteral("\r\n"));
            EXPECT_EQ(s(lines.at(0)), s(t(50567)));
            EXPECT_EQ(s(lines.at(1)), s(t(2054)));
            EXPECT_EQ(s(lines.at(2)), s(t(6200)));
            EXPECT_TRUE(lines.at(3).contains(env.root + QStringLiteral("/fehlt"))) << s(lines.at(3));
            EXPECT_EQ(env.presenter.requests[0].style, 16u);
        } else {
            QStringList got;
            for (const auto &q : env.presenter.requests)
                got << q.text + QStringLiteral("|") + q.title;
            // Every other outcome shows exactly one box with the expected text and title.
            EXPECT_EQ(got, QStringList{t(r.text) + QStringLiteral("|") + t(r.title)});
        }
        EXPECT_EQ(QFileInfo::exists(target), r.written);
        if (r.written) {
            EXPECT_TRUE(kape::ausw::fIsDatensicherungsfile(target));
            // After a successful write both progress bars stand at 100.
            EXPECT_EQ(d.dzStatZipMajor->value(), 100);
            EXPECT_EQ(d.dzStatZipMinor->value(), 100);
        }
        // The form stays open only when nothing was chosen. Success and failure both close it, and
        // bBusy is cleared either way.
        EXPECT_EQ(d.isVisible(), r.target.isEmpty());
        EXPECT_FALSE(d.bBusy);
        // The logging program was not bothered.
        EXPECT_EQ(env.logger.lines(), QStringList{QStringLiteral("start ")});
    }
}

TEST(BackupForm, RestoreRefusalsLeaveLoggingAlone)
{
    struct Row {
        const char *what;
        // Kinds 2 and 3 are valid archives whose comment differs from a backup's only by letter
        // case or by a trailing blank, so the comment is compared exactly.
        int kind;   // 0 nothing chosen, 1 not a ZIP, 2 comment in other case, 3 trailing blank,
                    // 4 a backup, but the data folder is a link
        int refusal;
    };
    const Row rows[] = {{"no file", 0, 50562},
                        {"not a ZIP", 1, 50562},
                        {"comment case", 2, 50562},
                        {"trailing blank", 3, 50562},
                        {"data folder is a link", 4, 50563}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        env.setLogging(1, 1, 1);
        env.logger.start();
        env.openMain();
        // Byte snapshot of the data folder, compared once everything is closed at the end.
        const auto before = folderBytes(env.data);
        const QString file = env.root + QStringLiteral("/x.ZIP");
        if (r.kind == 1) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Starts with the ZIP signature letters but is not an archive.
            f.write("PK nonsense");
        } else if (r.kind == 2) {
            writeZip(file, "KAPE DATENSICHERUNGSFILE V1.0.0", QStringLiteral("KAPE_Projekte.mdb"), "x");
        } else if (r.kind == 3) {
            writeZip(file, "KAPE Datensicherungsfile V1.0.0 ", QStringLiteral("KAPE_Projekte.mdb"), "x");
        } else if (r.kind == 4) {
            // A genuine backup. The data folder is then moved to "Echt" and replaced by a link to
            // it. The databases are closed around the move and reopened through the link.
            ASSERT_TRUE(kape::ausw::createBackup(env.data, file));
            uCloseDatabases();
            const QString real = env.root + QStringLiteral("/Echt");
            ASSERT_TRUE(QDir().rename(env.data, real));
            ASSERT_TRUE(QFile::link(real, env.data));
            ASSERT_TRUE(fOpenProjekteDB());
        }
        frmDatensicherung d(frmDatensicherung::Mode::Restore, env.main.get());
        d.show();
        // Kind 0 keeps the label empty.
        if (r.kind)
            d.lblUZF->setText(file);
        // The first box is the confirmation, answered yes. The refusal follows it, so two boxes
        // are expected.
        env.presenter.answers = {vbYes};
        d.cmdUnzip->click();
        ASSERT_EQ(env.presenter.requests.size(), 2u);
        EXPECT_EQ(s(env.presenter.requests[0].title), s(t(50572)));
        // Only the refusal's first line is compared; a bad archive gives 50562, the linked data
        // folder gives 50563.
        EXPECT_EQ(s(env.presenter.requests[1].text.section(QStringLiteral("\r\n"), 0, 0)), s(t(r.refusal)));
        EXPECT_EQ(s(env.presenter.requests[1].title), s(t(50558)));
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(env.logger.lines(), QStringList{QStringLiteral("start ")});
        EXPECT_TRUE(gdbProjekte.isOpen());
        EXPECT_EQ(s(env.main->fActiveView()->Tag), "PROJ_DEF");
        // Qt parents delete their children, and d lives on the stack, so it must be detached
        // before the main window is destroyed.
        d.setParent(nullptr);  // the window goes before the form
        env.main.reset();
        uCloseDatabases();
        // With the databases closed, the folder must be byte for byte as before the refusal.
        EXPECT_EQ(folderBytes(env.data), before);
    }
}

TEST(BackupForm, RestoreEndsAndRestartsLogging)
{
    struct Row {
        const char *what;
        // The archive carries the real backup comment, so it passes the checks of the refusal test
        // and fails only once its content is used.
        bool broken;        // the archive's projects database is no SQLite file
        int startAuto;
        QString restart;
        int outcome;
    };
    const Row rows[] = {
        {"success, starts automatically", false, 1, QStringLiteral("start /PROJ_TEST"), 50559},
        {"success, no interface", false, 0, QStringLiteral("start "), 50559},
        {"rolled back", true, 1, QStringLiteral("start /PROJ_TEST"), 50565},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        env.setLogging(4, 0, r.startAuto);
        const QString zip = env.root + QStringLiteral("/sich.ZIP");
        if (r.broken) {
            writeZip(zip, QByteArray(kape::ausw::kBackupComment), QStringLiteral("KAPE_Projekte.mdb"), "kein SQLite");
        } else {
            ASSERT_TRUE(createBackup(env.data, zip));
        }
        // After the backup: a second project and a changed file.
        env.addProject(QStringLiteral("P-2"), QStringLiteral("Halle"));
        // The state a rollback must bring back, taken after the backup, so it includes the second
        // project.
        const auto changed = folderBytes(env.data);
        env.logger.start();
        env.openMain();
        frmDatensicherung d(frmDatensicherung::Mode::Restore, env.main.get());
        d.show();
        d.lblUZF->setText(zip);
        env.presenter.answers = {vbYes};
        d.cmdUnzip->click();

        // 50550 appears only when the logging program starts automatically, between the
        // confirmation and the outcome.
        QStringList heads = env.boxHeads();
        QStringList expected{t(50570)};
        if (r.startAuto)
            expected << t(50550);
        expected << t(r.outcome);
        EXPECT_EQ(heads, expected) << s(env.boxes().join(QLatin1Char('\n')));
        // The logging program answers asynchronously. It must record its start, "cmd 6 0", its end
        // and a new start; the new start carries "/PROJ_TEST" only when startAuto is 1.
        ASSERT_TRUE(waitFor([&] { return env.logger.lines().size() >= 4; }));
        EXPECT_EQ(env.logger.lines(),
                  (QStringList{QStringLiteral("start "), QStringLiteral("cmd 6 0"), QStringLiteral("end"), r.restart}));
        EXPECT_TRUE(gdbProjekte.isOpen());
        EXPECT_EQ(s(env.main->fActiveView()->Tag), "PROJ_DEF");
        EXPECT_TRUE(env.main->treeView()->isEnabled());
        EXPECT_FALSE(d.isVisible());
        EXPECT_FALSE(gbDataFolderBusy);
        // The backup was taken before P-2 was added, so a restore leaves one project and a
        // rollback leaves two.
        EXPECT_EQ(env.projectCount(env.data), r.broken ? 2 : 1);
        // The major bar is only required to reach 100 on success; in the broken case the check
        // compares the value with itself.
        EXPECT_EQ(d.dzStatUnZipMajor->value(), r.broken ? d.dzStatUnZipMajor->value() : 100);
        // No "_KAPE_" folder, hidden or not, may stay in the root once the restore or rollback is
        // over.
        QStringList aside = QDir(env.root).entryList({QStringLiteral("_KAPE_*")}, QDir::AllEntries | QDir::Hidden);
        EXPECT_TRUE(aside.isEmpty()) << s(aside.join(QLatin1Char(' ')));
        if (r.broken) {
            d.setParent(nullptr);
            env.main.reset();
            uCloseDatabases();
            EXPECT_EQ(folderBytes(env.data), changed);
        }
    }
}

TEST(BackupForm, RestoreAnsweredNoChangesNothing)
{
    DataEnv env;
    env.logger.start();
    env.openMain();
    frmDatensicherung d(frmDatensicherung::Mode::Restore, env.main.get());
    d.show();
    d.lblUZF->setText(env.root + QStringLiteral("/x.ZIP"));
    // Answering no stops at the confirmation, before the named file, which does not exist, is ever
    // looked at.
    env.presenter.answers = {vbNo};
    d.cmdUnzip->click();
    EXPECT_EQ(env.presenter.requests.size(), 1u);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(env.logger.lines(), QStringList{QStringLiteral("start ")});
}

// A backup holding only an empty projects database restores successfully, but then shows 50080 and
// leaves the tree and its toolbar disabled, with status text 2725 followed by 2080.
TEST(BackupForm, RestoredFolderWithoutProjects)
{
    DataEnv env;
    const QString zip = env.root + QStringLiteral("/leer.ZIP");
    {
        // A data folder holding only an empty projects database.
        const QString other = env.root + QStringLiteral("/leer");
        QDir().mkpath(other);
        QString err;
        ASSERT_TRUE(kape::db::createFromSchema(other + QStringLiteral("/KAPE_Projekte.mdb"), QStringLiteral("projects"), &err));
        ASSERT_TRUE(createBackup(other, zip));
    }
    env.openMain();
    frmDatensicherung d(frmDatensicherung::Mode::Restore, env.main.get());
    d.show();
    d.lblUZF->setText(zip);
    env.presenter.answers = {vbYes};
    d.cmdUnzip->click();
    EXPECT_EQ(env.boxHeads(), (QStringList{t(50570), t(50559), t(50080)}));
    EXPECT_FALSE(env.main->treeView()->isEnabled());
    EXPECT_FALSE(env.main->tbarTree->isEnabled());
    EXPECT_EQ(s(env.main->fStatusText(1)), s(t(2725) + QLatin1Char(' ') + t(2080)));
}

TEST(BackupForm, ClosingWhileBusyIsRefused)
{
    DataEnv env;
    frmDatensicherung d(frmDatensicherung::Mode::Backup);
    d.show();
    // While bBusy is set, both closing the window and the cancel button are refused, each with a
    // box; the first box is checked.
    d.bBusy = true;
    d.close();
    EXPECT_TRUE(d.isVisible());
    d.cmdCancel_Click(0);
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(env.presenter.requests.size(), 2u);
    EXPECT_EQ(s(env.presenter.requests[0].text), s(t(50640) + QStringLiteral("\r\n") + t(50641)));
    EXPECT_EQ(s(env.presenter.requests[0].title), s(t(50642)));
    d.bBusy = false;
    d.cmdCancel_Click(0);
    EXPECT_FALSE(d.isVisible());
}

TEST(BackupForm, RollbackThatFailsLeavesTheTreeDisabled)
{
    DataEnv env;
    env.setLogging(1, 1, 0);
    const QString zip = env.root + QStringLiteral("/kaputt.ZIP");
    writeZip(zip, QByteArray(kape::ausw::kBackupComment), QStringLiteral("KAPE_Projekte.mdb"), "kein SQLite");
    env.logger.start();
    env.openMain();
    frmDatensicherung d(frmDatensicherung::Mode::Restore, env.main.get());
    // Moving the old data back fails: they stay aside.
    d.restoreOps.move = [&](const QString &source, const QString &target) -> long {
        if (QFileInfo(source).fileName() == QLatin1String("_KAPE_0001") && target == env.data)
            return 3;
        return fMoveFiles(source, target, 0x14);
    };
    d.show();
    d.lblUZF->setText(zip);
    env.presenter.answers = {vbYes};
    d.cmdUnzip->click();

    // A failed rollback leaves the old data in _KAPE_0001. The last box names that folder after
    // text 50568, the projects database stays closed, and the tree and its toolbar are disabled
    // while the menu bar stays usable.
    EXPECT_EQ(env.boxHeads(), (QStringList{t(50570), t(50070), t(50550), t(5304)})) << s(env.boxes().join(QLatin1Char('\n')));
    const QString last = env.presenter.requests.back().text;
    EXPECT_TRUE(last.contains(t(50568) + QStringLiteral("\r\n") + env.root + QStringLiteral("/_KAPE_0001"))) << s(last);
    EXPECT_TRUE(QFileInfo::exists(env.root + QStringLiteral("/_KAPE_0001/KAPE_Projekte.mdb")));
    EXPECT_FALSE(gdbProjekte.isOpen());
    EXPECT_FALSE(env.main->treeView()->isEnabled());
    EXPECT_FALSE(env.main->tbarTree->isEnabled());
    EXPECT_EQ(s(env.main->fStatusText(1)), s(t(2725) + QLatin1Char(' ') + t(4601)));
    EXPECT_TRUE(env.main->menuBar()->isEnabled());
    // The logging program came back all the same.
    ASSERT_TRUE(waitFor([&] { return env.logger.lines().size() >= 4; }));
    EXPECT_EQ(env.logger.lines().at(3), QStringLiteral("start /PROJ_TEST"));
    d.setParent(nullptr);
}

TEST(BackupForm, MenuItemsOpenTheFormInItsMode)
{
    DataEnv env;
    env.openMain();
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        int shownMode = -1;
        bool centred = false;
        // withModal runs the first lambda on the form that the menu action opens modally and
        // reports whether one was shown. Clicking the cancel button of the mode's own tab ends the
        // modal loop.
        const bool shown = ausw_password::withModal<frmDatensicherung>(
            [&](frmDatensicherung &d) {
                shownMode = int(d.mode());
                centred = d.parentWidget() == env.main.get();
                d.cmdCancel_Click(mode);
            },
            [&] { env.main->mnu_Click(QStringLiteral("mnuBackup"), mode); });
        EXPECT_TRUE(shown);
        EXPECT_EQ(shownMode, mode);
        EXPECT_TRUE(centred);
    }
    // Opening and cancelling from the menu raises no message box.
    EXPECT_TRUE(env.presenter.requests.empty());
}
