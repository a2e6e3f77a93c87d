// Project administration on the configuration dialog's project page: new,
// save and delete with folders and event databases, the commands to the
// evaluation program, project-administration mode.
#include "DialogTestEnv.h"

#include "logger/ProjectAdmin.h"
#include "logger/frmProto.h"
#include "platform/messaging/LocalEndpoint.h"
#include "shared/Messaging.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace loggerdlg;

namespace {

void typeInto(QLineEdit *e, const QString &text)
{
    e->setText(text);
    e->setModified(true);
}

}  // namespace

TEST(ProjectAdmin, SaveWithoutTemplateLeavesNoRow)
{
    DialogEnv env;
    ASSERT_TRUE(QFile::remove(env.app.data + QStringLiteral("/KAPE_E_Clean.cdb")));
    frmProtoKonf *dlg = env.open();
    ASSERT_EQ(dlg->tabP()->currentIndex(), 5);
    env.presenter.requests.clear();
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    typeInto(dlg->txtDef(1), QStringLiteral("Town hall"));
    dlg->tbar_ButtonClick(QStringLiteral("SAVE"));
    EXPECT_TRUE(env.shown(QStringLiteral("50120, 50121"), QStringLiteral("50122")));
    EXPECT_TRUE(env.projectIds().empty());
    EXPECT_FALSE(dlg->isNewPending());
    EXPECT_EQ(dlg->records().recordCount(), 0);
    EXPECT_TRUE(QDir(env.app.data).entryList({QStringLiteral("KAPE_0*")}, QDir::Dirs).isEmpty());
    // The same when the pending project is saved by leaving the page or by
    // closing the dialog.
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    dlg->setPage(4);
    EXPECT_TRUE(env.projectIds().empty());
    dlg->setPage(5);
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    env.closeDialog();
    EXPECT_TRUE(env.projectIds().empty());
}

TEST(ProjectAdmin, NewSaveDeleteWithFolders)
{
    DialogEnv env;
    frmProtoKonf *dlg = env.open();
    // NEW twice: one pending project, fields emptied again.
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    typeInto(dlg->txtDef(2), QStringLiteral("Main Street 1"));
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    EXPECT_TRUE(dlg->txtDef(2)->text().isEmpty());
    EXPECT_EQ(dlg->txtDef(0)->text(), fGetText(2300));
    EXPECT_TRUE(env.projectIds().empty());
    // SAVE: row, folder and database; an empty name is stored as empty text.
    dlg->tbar_ButtonClick(QStringLiteral("SAVE"));
    auto ids = env.projectIds();
    ASSERT_EQ(ids.size(), 1u);
    const qint64 first = ids[0];
    EXPECT_TRUE(env.folderExists(first));
    EXPECT_FALSE(fGetProjDBFile(qint32(first)).isEmpty());
    const QVariant name = env.projectField(first, QStringLiteral("ProjektName"));
    EXPECT_FALSE(name.isNull());
    EXPECT_EQ(name.toString(), QString());
    EXPECT_EQ(env.projectField(first, QStringLiteral("ProjektNr")).toString(), fGetText(2300));
    EXPECT_TRUE(env.projectField(first, QStringLiteral("Ort")).isNull());
    EXPECT_FALSE(dlg->isNewPending());

    // A second project, saved by leaving the page: the name stays without value.
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    typeInto(dlg->txtDef(0), QStringLiteral("B-2"));
    dlg->setPage(0);
    ids = env.projectIds();
    ASSERT_EQ(ids.size(), 2u);
    const qint64 second = ids[1];
    EXPECT_GT(second, first);
    EXPECT_TRUE(env.folderExists(second));
    EXPECT_TRUE(env.projectField(second, QStringLiteral("ProjektName")).isNull());

    // DELETE the last project (by id): row and folder go.
    dlg->setPage(5);
    const int row = dlg->records().recordCount() == 2 ? 0 : -1;
    ASSERT_EQ(row, 0);
    // Rows are ordered by number: "B-2" before "New project".
    dlg->selectGridRow(0);
    EXPECT_EQ(dlg->txtDef(0)->text(), QStringLiteral("B-2"));
    env.presenter.answers.push_back(vbNo);
    dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    EXPECT_EQ(env.projectIds().size(), 2u);
    env.presenter.answers.push_back(vbYes);
    dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    EXPECT_EQ(env.projectIds(), std::vector<qint64>{first});
    EXPECT_FALSE(env.folderExists(second));
    EXPECT_TRUE(env.folderExists(first));
    EXPECT_EQ(dlg->txtDef(0)->text(), fGetText(2300));

    // A new project never gets the number of a deleted one.
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    dlg->tbar_ButtonClick(QStringLiteral("SAVE"));
    ids = env.projectIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_GT(ids[1], second);

    // Deleting every project returns the page to its empty state.
    for (int k = 0; k < 2; ++k) {
        env.presenter.answers.push_back(vbYes);
        dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    }
    EXPECT_TRUE(env.projectIds().empty());
    EXPECT_FALSE(dlg->tbarButton(QStringLiteral("SAVE"))->isEnabled());
    EXPECT_FALSE(dlg->tbarButton(QStringLiteral("DELETE"))->isEnabled());
    EXPECT_FALSE(dlg->txtDef(0)->isEnabled());
    EXPECT_FALSE(dlg->cmdP(0)->isEnabled());
    EXPECT_TRUE(QDir(env.app.data).entryList({QStringLiteral("KAPE_0*")}, QDir::Dirs).isEmpty());
}

TEST(ProjectAdmin, NewThenDeleteAbandonsIt)
{
    DialogEnv env;
    frmProtoKonf *dlg = env.open();
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    env.presenter.answers.push_back(vbYes);
    dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    EXPECT_FALSE(dlg->isNewPending());
    EXPECT_TRUE(env.projectIds().empty());
    EXPECT_FALSE(dlg->tbarButton(QStringLiteral("SAVE"))->isEnabled());
    dlg->setPage(0);
    EXPECT_TRUE(env.projectIds().empty());
}

TEST(ProjectAdmin, ANewProjectShowsNoInUseNote)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    frmProtoKonf *dlg = env.open();
    dlg->setPage(5);
    ASSERT_FALSE(dlg->lblSelectedProjInUse()->isHidden());
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    EXPECT_TRUE(dlg->lblSelectedProjInUse()->isHidden());
    EXPECT_TRUE(dlg->tbarButton(QStringLiteral("DELETE"))->isEnabled());
    // Saved, it is still used by no interface.
    dlg->tbar_ButtonClick(QStringLiteral("SAVE"));
    EXPECT_EQ(env.projectIds().size(), 2u);
    EXPECT_TRUE(dlg->lblSelectedProjInUse()->isHidden());
}

TEST(ProjectAdmin, EditSaveAndInUseLabel)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    const qint32 b = env.app.addProject(QStringLiteral("B"));
    env.setInterface(1, a, 3);
    env.setInterface(3, a, 4);
    frmProtoKonf *dlg = env.open();
    dlg->setPage(5);
    EXPECT_EQ(dlg->txtDef(0)->text(), QStringLiteral("A"));
    EXPECT_FALSE(dlg->lblSelectedProjInUse()->isHidden());
    EXPECT_EQ(dlg->lblSelectedProjInUse()->text(), fGetText(2301) + QStringLiteral(" 1, 3\n") + fGetText(2302));
    EXPECT_FALSE(dlg->tbarButton(QStringLiteral("DELETE"))->isEnabled());
    // A click into the second row.
    QTableView *grid = dlg->grdDefProj();
    const QModelIndex second = grid->model()->index(1, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(second).center());
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(dlg->txtDef(0)->text(), QStringLiteral("B"));
    EXPECT_TRUE(dlg->lblSelectedProjInUse()->isHidden());
    EXPECT_TRUE(dlg->tbarButton(QStringLiteral("DELETE"))->isEnabled());

    // SAVE of an existing project updates the interface pages.
    dlg->selectGridRow(0);
    typeInto(dlg->txtDef(1), QStringLiteral("Renamed"));
    dlg->tbar_ButtonClick(QStringLiteral("SAVE"));
    EXPECT_EQ(env.projectField(a, QStringLiteral("ProjektName")).toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(dlg->txtPB(0, 1)->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(dlg->txtPB(2, 1)->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(dlg->lblSSProjekt(2)->text(), QStringLiteral("A, Renamed\n"));
    // Moving to another row writes what was typed, as a bound field does.
    typeInto(dlg->txtDef(4), QStringLiteral("Lyon"));
    dlg->selectGridRow(1);
    EXPECT_EQ(env.projectField(a, QStringLiteral("Ort")).toString(), QStringLiteral("Lyon"));
    EXPECT_EQ(dlg->txtDef(0)->text(), QStringLiteral("B"));
    Q_UNUSED(b);
}

TEST(ProjectAdmin, CommandsToTheEvaluationProgram)
{
    DialogEnv env;
    FakeEvaluationProgram eval;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    frmProtoKonf *dlg = env.open();
    dlg->setPage(5);
    EXPECT_TRUE(eval.commands().empty());

    // NEW and SAVE each send command 5.
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    EXPECT_EQ(eval.commands(), std::vector<int>{cmdProjekteChanged});
    dlg->tbar_ButtonClick(QStringLiteral("SAVE"));
    EXPECT_EQ(eval.commands(), std::vector<int>{cmdProjekteChanged});
    dlg->setPage(5);
    dlg->selectGridRow(0);
    dlg->tbar_ButtonClick(QStringLiteral("SAVE"));
    EXPECT_EQ(eval.commands(), std::vector<int>{cmdProjekteChanged});

    // Leaving the page without a change sends nothing; typing into a field
    // without stored value is no change either.
    dlg->setPage(5);
    ASSERT_TRUE(dlg->records().hasCurrent());
    typeInto(dlg->txtDef(6), QStringLiteral("0123"));
    dlg->setPage(4);
    EXPECT_TRUE(eval.commands().empty());
    // A real change does.
    dlg->setPage(5);
    typeInto(dlg->txtDef(0), QStringLiteral("A2"));
    dlg->setPage(4);
    EXPECT_EQ(eval.commands(), std::vector<int>{cmdProjekteChanged});

    // Deleting an existing project is refused while the evaluation program
    // runs outside project-administration mode; nothing is sent.
    dlg->setPage(5);
    env.presenter.requests.clear();
    env.presenter.answers.push_back(vbYes);
    dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    EXPECT_TRUE(env.shown(QStringLiteral("50140, 50141, 50142"), QStringLiteral("50143")));
    EXPECT_EQ(env.projectIds().size(), 2u);
    EXPECT_TRUE(eval.commands().empty());
    // Closing sends no command 2 outside the mode.
    env.closeDialog();
    EXPECT_TRUE(eval.commands().empty());
    Q_UNUSED(a);
}

TEST(ProjectAdmin, AdministrationMode)
{
    DialogEnv env;
    FakeEvaluationProgram eval;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.app.addProject(QStringLiteral("B"));
    uActOnCommandLine(CommandLineAction::ProjVerwaltung);
    frmProtoKonf *dlg = fConfigDialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(dlg->tabP()->currentIndex(), 5);
    ASSERT_TRUE(bProjVerwaltung);

    // No command 5 in the mode; deleting is allowed although the evaluation
    // program runs.
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    dlg->tbar_ButtonClick(QStringLiteral("SAVE"));
    EXPECT_EQ(env.projectIds().size(), 3u);
    dlg->selectGridRow(0);
    EXPECT_EQ(dlg->txtDef(0)->text(), QStringLiteral("A"));
    env.presenter.answers.push_back(vbYes);
    dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    EXPECT_EQ(env.projectIds().size(), 2u);
    EXPECT_FALSE(env.folderExists(a));
    EXPECT_TRUE(eval.commands().empty());

    // The Close button ends the mode: command 2 exactly once.
    dlg->cmd_Click(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bProjVerwaltung);
    EXPECT_FALSE(fIsConfigDialogOpen());
    EXPECT_EQ(eval.commands(), std::vector<int>{cmdProjVerwaltungClosed});

    // Command 1 while the dialog is open on another page: page 5, the cursor
    // in the project number, the mode on; closing otherwise sends 2 once.
    dlg = env.open();
    dlg->setPage(0);
    bProjVerwaltung = true;
    uShowConfigDialog(CONFIG_PAGE_PROJECTS, true);
    EXPECT_EQ(fConfigDialog(), dlg);
    EXPECT_EQ(dlg->tabP()->currentIndex(), 5);
    dlg->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bProjVerwaltung);
    EXPECT_EQ(eval.commands(), std::vector<int>{cmdProjVerwaltungClosed});
}

TEST(ProjectAdmin, DeleteFolderHelper)
{
    QTemporaryDir tmp;
    const QString data = tmp.path();
    const QString hex = QStringLiteral("0000001A");
    QDir().mkpath(data + QStringLiteral("/kape_0000001a"));
    QFile f(data + QStringLiteral("/kape_0000001a/KAPE_E_0000001A.MDB"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A link inside leads out of the folder: removed as a link only.
    QFile outside(data + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(data + QStringLiteral("/keep.txt"), data + QStringLiteral("/kape_0000001a/link")));
    QString error;
    EXPECT_TRUE(kape::konf::fDeleteProjectFolder(data, hex, &error)) << qPrintable(error);
    EXPECT_FALSE(QDir(data + QStringLiteral("/kape_0000001a")).exists());
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/keep.txt")));
    // Missing folder, bad names: refused.
    EXPECT_FALSE(kape::konf::fDeleteProjectFolder(data, hex, &error));
    EXPECT_FALSE(kape::konf::fDeleteProjectFolder(data, QStringLiteral(""), &error));
    EXPECT_FALSE(kape::konf::fDeleteProjectFolder(QString(), hex, &error));
}

TEST(ProjectAdmin, ClosedWhileItsQuestionIsOpen)
{
    // The program ends the dialog (tray Exit, command 6) while DELETE asks
    // its question: the handler ends without touching the closed dialog's
    // data, and the dialog goes only after the handler is done.
    struct ClosingPresenter : kape::ui::MessagePresenter {
        int present(const kape::ui::MessageRequest &) override
        {
            uCloseConfigDialog();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return kape::ui::IDYES;
        }
    } closing;
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    frmProtoKonf *dlg = env.open();
    QPointer<frmProtoKonf> alive(dlg);
    dlg->setPage(5);
    {
        kape::ui::ScopedMessagePresenter scoped(&closing);
        dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
        EXPECT_FALSE(alive.isNull());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(fIsConfigDialogOpen());
    EXPECT_EQ(env.projectIds(), std::vector<qint64>{a});
}

TEST(ProjectAdmin, DeleteWithFolderMissing)
{
    // The record is deleted before the folder: a folder that is already
    // gone leaves the record deleted and shows the file access message.
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    const qint32 b = env.app.addProject(QStringLiteral("B"));
    ASSERT_TRUE(QDir(env.app.data + QStringLiteral("/KAPE_") + fHex(a, 8)).removeRecursively());
    frmProtoKonf *dlg = env.open();
    dlg->setPage(5);
    ASSERT_EQ(dlg->txtDef(0)->text(), QStringLiteral("A"));
    env.presenter.requests.clear();
    env.presenter.answers.push_back(vbYes);
    dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    EXPECT_EQ(env.projectIds(), std::vector<qint64>{b});
    EXPECT_TRUE(env.shown(QStringLiteral("50150"), QStringLiteral("50151")));
    EXPECT_EQ(dlg->txtDef(0)->text(), QStringLiteral("B"));
    EXPECT_TRUE(env.folderExists(b));
}

TEST(ProjectAdmin, CommandOneAndTrayExit)
{
    // Through the tray form: command 1 opens the dialog on page 5 with the
    // cursor in the project number; Exit from the tray menu posts command 2
    // once and unloads the dialog.
    DialogEnv env;
    FakeEvaluationProgram eval;
    ConfigDialogHost *fake = setConfigDialogHost(nullptr);
    env.app.addProject(QStringLiteral("A"));
    loggerapp::FakeBuses buses;
    {
        frmProto form(buses.factory());
        uLoadInterfaceSettings();
        form.Form_Load();
        frmProtoKonf *dlg = env.open();
        ASSERT_NE(dlg, nullptr);
        dlg->setPage(0);
        form.receiveCommand(cmdOpenProjVerwaltung, 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(bProjVerwaltung);
        EXPECT_EQ(fConfigDialog(), dlg);
        EXPECT_EQ(dlg->tabP()->currentIndex(), 5);
        EXPECT_EQ(dlg->focusWidget(), dlg->txtDef(0));
        form.mnuSys_Click(8);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(fIsConfigDialogOpen());
        EXPECT_FALSE(bProjVerwaltung);
        EXPECT_EQ(eval.commands(), std::vector<int>{cmdProjVerwaltungClosed});
    }
    setConfigDialogHost(fake);
}

TEST(ProjectAdmin, DeleteQuestionNamesTheProjectAndEnterKeepsIt)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("2024-017"));
    frmProtoKonf *dlg = env.open(CONFIG_PAGE_PROJECTS);
    ASSERT_NE(dlg, nullptr);
    dlg->selectGridRow(0);
    env.presenter.requests.clear();

    // The default button answers: No.
    dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    ASSERT_EQ(env.presenter.requests.size(), 1u);
    const kape::ui::MessageRequest &q = env.presenter.requests[0];
    EXPECT_EQ(q.text, fGetText(50130) + QStringLiteral("\r\n\r\n") + fGetText(2212) + QStringLiteral(" 2024-017\r\n")
                          + fGetText(2213) + QStringLiteral(" Project 2024-017"));
    EXPECT_EQ(q.title, fGetText(50131));
    EXPECT_EQ(q.defaultResult(), vbNo);
    EXPECT_EQ(env.projectIds(), std::vector<qint64>{a});

    // Enter on the real question box. An earlier test's program end asked
    // the event loops to quit; one run of the main loop clears that, so the
    // box's own loop runs.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    kape::ui::QtMessagePresenter real;
    {
        kape::ui::ScopedMessagePresenter scoped(&real);
        QString pressedOn;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                poll.stop();
                pressedOn = box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        poll.start(10);
        dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
        poll.stop();
        EXPECT_TRUE(pressedOn.startsWith(fGetText(50130))) << pressedOn.toStdString();
    }
    EXPECT_EQ(env.projectIds(), std::vector<qint64>{a});
    EXPECT_TRUE(env.folderExists(a));

    // A pending new project is named by what its fields hold.
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    typeInto(dlg->txtDef(1), QStringLiteral("Town hall, north wing"));
    env.presenter.requests.clear();
    env.presenter.answers.push_back(vbYes);
    dlg->tbar_ButtonClick(QStringLiteral("DELETE"));
    ASSERT_EQ(env.presenter.requests.size(), 1u);
    EXPECT_TRUE(env.presenter.requests[0].text.endsWith(fGetText(2212) + QLatin1Char(' ') + fGetText(2300) + QStringLiteral("\r\n")
                                                        + fGetText(2213) + QStringLiteral(" Town hall, north wing")));
    EXPECT_FALSE(dlg->isNewPending());
    EXPECT_EQ(env.projectIds(), std::vector<qint64>{a});
}
