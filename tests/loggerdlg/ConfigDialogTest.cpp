// The configuration dialog: the page it opens on, its window position, the
// interface pages' ports and projects, the start and stop page.
#include "DialogTestEnv.h"

#include "logger/ProjectAdmin.h"
#include "logger/frmProto.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace loggerdlg;
using namespace kape::konf;

TEST(ConfigDialog, OpeningPageTable)
{
    struct Row {
        const char *name;
        int projects;                 // rows in Projekte
        bool noComFound;
        bool assigned;                // interface 1 has the first project
        CommandLineAction action;
        int page;
        QString list, title;          // message shown ("" none)
        bool projVerwaltung;
    };
    const std::vector<Row> rows = {
        {"no projects", 0, false, false, CommandLineAction::ShowDefault, 5, "50115, 50117", "50118", false},
        {"no projects, no port", 0, true, false, CommandLineAction::ShowDefault, 5, "50115, 50117", "50118", false},
        {"no port found", 2, true, true, CommandLineAction::ShowDefault, 5, "50116, 50117", "50118", false},
        {"none assigned", 2, false, false, CommandLineAction::ShowDefault, 0, "", "", false},
        {"one assigned", 2, false, true, CommandLineAction::ShowDefault, 4, "", "", false},
        {"/PROJ_TEST", 2, false, false, CommandLineAction::ProjTest, 4, "", "", false},
        {"/PROJ_TEST, no projects", 0, false, false, CommandLineAction::ProjTest, 4, "50115, 50117", "50118", false},
        {"/PROJ_VERWALTUNG", 2, false, true, CommandLineAction::ProjVerwaltung, 5, "", "", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        DialogEnv env;
        qint32 first = 0;
        for (int k = 0; k < r.projects; ++k) {
            const qint32 id = env.app.addProject(QStringLiteral("P%1").arg(k + 1));
            if (k == 0)
                first = id;
        }
        bNoComFound = r.noComFound;
        if (r.noComFound)
            aComPorts.fill(0);
        if (r.assigned)
            env.setInterface(1, first, r.noComFound ? 0 : 3);
        uActOnCommandLine(r.action);
        frmProtoKonf *dlg = fConfigDialog();
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(fIsConfigDialogOpen());
        EXPECT_EQ(dlg->tabP()->currentIndex(), r.page);
        if (r.list.isEmpty())
            EXPECT_TRUE(env.presenter.requests.empty()) << qPrintable(env.boxes().front());
        else {
            ASSERT_EQ(env.presenter.requests.size(), 1u);
            EXPECT_TRUE(env.shown(r.list, r.title));
        }
        EXPECT_EQ(bProjVerwaltung, r.projVerwaltung);
        // Project editing is off exactly when there is no project.
        const bool editing = r.projects > 0;
        EXPECT_EQ(dlg->tbarButton(QStringLiteral("SAVE"))->isEnabled(), editing);
        EXPECT_EQ(dlg->txtDef(0)->isEnabled(), editing);
        EXPECT_EQ(dlg->cmdP(0)->isEnabled(), editing);
        EXPECT_EQ(dlg->cmdNoP(3)->isEnabled(), editing);
        EXPECT_TRUE(dlg->tbarButton(QStringLiteral("NEW"))->isEnabled());
        // Real captions from the language database.
        EXPECT_EQ(dlg->windowTitle(), fGetText(2200));
        EXPECT_EQ(dlg->tabP()->tabText(5), fGetText(2206));
        EXPECT_EQ(dlg->cmd(0)->text(), fGetText(2207));
        EXPECT_FALSE(dlg->windowTitle().isEmpty());
        bProjVerwaltung = false;
    }
}

TEST(ConfigDialog, EmptyProjectsNewEnablesEditing)
{
    DialogEnv env;
    frmProtoKonf *dlg = env.open();
    ASSERT_NE(dlg, nullptr);
    dlg->tbar_ButtonClick(QStringLiteral("NEW"));
    EXPECT_TRUE(dlg->tbarButton(QStringLiteral("SAVE"))->isEnabled());
    EXPECT_TRUE(dlg->tbarButton(QStringLiteral("DELETE"))->isEnabled());
    EXPECT_TRUE(dlg->txtDef(1)->isEnabled());
    EXPECT_TRUE(dlg->cmdP(2)->isEnabled());
    EXPECT_EQ(dlg->txtDef(0)->text(), fGetText(2300));
    EXPECT_EQ(dlg->txtDef(0)->selectedText(), fGetText(2300));
}

TEST(ConfigDialog, PositionTable)
{
    struct Row {
        int left, top;
        QSize screen, dialog;
        QPoint expected;
        bool centred;
    };
    const QSize screen(15360, 11520);
    const std::vector<Row> rows = {
        {0, 0, screen, {11400, 8400}, {1980, 1560}, true},
        {0, 0, {15361, 11521}, {11401, 8401}, {1980, 1560}, true},  // halves rounded toward zero
        {0, 0, screen, {20000, 12000}, {-2320, -240}, true},        // larger than the screen: no clamping
        {3000, 2000, screen, {11400, 8400}, {3000, 2000}, false},
        {0, 500, screen, {11400, 8400}, {0, 500}, false},
        {3000, 11521, screen, {11400, 8400}, {3000, 0}, false},     // below the screen
        {3000, 11520, screen, {11400, 8400}, {3000, 11520}, false}, // equal to the height stays
        {15361, 200, screen, {11400, 8400}, {0, 200}, false},
        {-45, 200, screen, {11400, 8400}, {0, 200}, false},
        {300, -1, screen, {11400, 8400}, {300, 0}, false},
        {-5, -5, screen, {11400, 8400}, {0, 0}, false},
    };
    for (const Row &r : rows) {
        bool centred = false;
        EXPECT_EQ(fProtoKonfPosition(r.left, r.top, r.screen, r.dialog, &centred), r.expected)
            << r.left << "," << r.top;
        EXPECT_EQ(centred, r.centred) << r.left << "," << r.top;
    }
}

TEST(ConfigDialog, WindowPositionStoredInTwips)
{
    DialogEnv env;
    env.app.addProject(QStringLiteral("P1"));
    const QString key = kLoggingWindowKey;
    // Stored 0, 0: centred; until it closes the layout position is stored.
    frmProtoKonf *dlg = env.open();
    ASSERT_NE(dlg, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The frame is known only once the window is shown: the dialog is
    // centred by the size it had when it was placed.
    const QSize size = dlg->size();
    EXPECT_EQ(dlg->pos(), QPoint(screen.width() * 15 / 2 / 15 - size.width() * 15 / 2 / 15,
                                 screen.height() * 15 / 2 / 15 - size.height() * 15 / 2 / 15));
    EXPECT_EQ(env.app.get(key, QStringLiteral("Left")), QStringLiteral("0"));
    EXPECT_EQ(env.app.get(key, QStringLiteral("Top")), QStringLiteral("0"));
    dlg->move(40, 30);
    env.closeDialog();
    EXPECT_EQ(env.app.get(key, QStringLiteral("Left")), QStringLiteral("600"));
    EXPECT_EQ(env.app.get(key, QStringLiteral("Top")), QStringLiteral("450"));
    EXPECT_FALSE(fIsConfigDialogOpen());

    // Stored position: used; one off the screen is corrected.
    dlg = env.open();
    EXPECT_EQ(dlg->pos(), QPoint(40, 30));
    env.closeDialog();
    env.app.set(key, QStringLiteral("Top"), screen.height() * 15 + 15);
    env.app.set(key, QStringLiteral("Left"), -300);
    dlg = env.open();
    EXPECT_EQ(dlg->pos(), QPoint(0, 0));
}

TEST(ConfigDialog, PortListsAndStates)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3, true, false);
    env.setInterface(2, a, 0);
    env.setInterface(3, 0, 4);
    env.setInterface(4, a, 9);  // a port the scan did not find
    frmProtoKonf *dlg = env.open();
    ASSERT_NE(dlg, nullptr);
    QComboBox *c = dlg->cmbCom(0);
    ASSERT_EQ(c->count(), 5);
    EXPECT_EQ(c->itemText(0), fGetText(2227));
    EXPECT_EQ(c->itemText(3), QStringLiteral("COM 4"));
    EXPECT_EQ(c->itemData(4).toInt(), 7);
    EXPECT_EQ(dlg->cmbCom(0)->currentIndex(), 2);
    // Ready with automatic start shown, not ready, no project.
    EXPECT_TRUE(dlg->chkAutoAktiv(0)->isChecked());
    EXPECT_EQ(dlg->imgStAutoPicture(0), 3);
    EXPECT_EQ(dlg->lblPAutoStart(0)->text(), fGetText(2225));
    EXPECT_EQ(env.stored(1, QStringLiteral("StartAuto")), QStringLiteral("1"));
    EXPECT_EQ(dlg->imgStStartPicture(1), 6);
    EXPECT_FALSE(dlg->startButton(1)->isEnabled());
    EXPECT_EQ(dlg->txtPB(1, 0)->text(), QStringLiteral("A"));
    EXPECT_TRUE(dlg->txtPB(1, 0)->isEnabled());  // a project without a port is shown
    EXPECT_TRUE(dlg->lblNoP(1)->isHidden());
    EXPECT_EQ(dlg->lblSSProjekt(1)->text(), QStringLiteral("A, Project A\n"));
    EXPECT_FALSE(dlg->lblNoP(2)->isHidden());
    EXPECT_EQ(dlg->lblSSProjekt(2)->text(), fGetText(2211));
    EXPECT_FALSE(dlg->chkAutoAktiv(2)->isEnabled());
    // The port the scan did not find is cleared and saved.
    EXPECT_EQ(dlg->cmbCom(3)->currentIndex(), 0);
    EXPECT_EQ(aProtoInterface[4].iComPort, 0);
    EXPECT_EQ(env.stored(4, QStringLiteral("InterfaceAtCom")), QStringLiteral("0"));
    EXPECT_EQ(env.host.tray[3], kTrayNoPort);

    // Removing the port switches a set automatic start off.
    dlg->selectPort(0, 0);
    EXPECT_EQ(aProtoInterface[1].iComPort, 0);
    EXPECT_FALSE(aProtoInterface[1].bStartAuto);
    EXPECT_EQ(env.stored(1, QStringLiteral("StartAuto")), QStringLiteral("0"));
    EXPECT_EQ(env.host.tray[0], kTrayNoPort);
    EXPECT_EQ(dlg->imgStAutoPicture(0), 8);
}

TEST(ConfigDialog, NoPortFoundListsOnlyNoPort)
{
    DialogEnv env;
    env.app.addProject(QStringLiteral("A"));
    aComPorts.fill(0);
    bNoComFound = true;
    frmProtoKonf *dlg = env.open();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(dlg->cmbCom(i)->count(), 1);
        EXPECT_EQ(dlg->cmbCom(i)->currentIndex(), 0);
    }
}

TEST(ConfigDialog, PortConflictTable)
{
    struct Row {
        const char *name;
        bool holderLogs;
        bool startedOutside;  // the holder was started after the dialog opened
        int answer;          // to the question; 0 when no question is expected
        QString list, title; // the box shown
        qint16 holderPort, ownPort;
        int holderTray, ownTray;  // -1: not set
    };
    const std::vector<Row> rows = {
        {"holder logging", true, false, 0, "50080, 50085, 50090", "50094", 3, 0, -1, kTrayNoPort},
        {"holder started outside", false, true, 0, "50080, 50085, 50090", "50094", 3, 0, -1, kTrayNoPort},
        {"holder stopped, yes", false, false, vbYes, "50080, 50095, 50100", "50101", 0, 3, kTrayNoPort, kTrayStopped},
        {"holder stopped, no", false, false, vbNo, "50080, 50095, 50100", "50101", 3, 0, -1, kTrayNoPort},
        {"holder stopped, cancel", false, false, vbCancel, "50080, 50095, 50100", "50101", 3, 0, -1, kTrayNoPort},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        DialogEnv env;
        const qint32 a = env.app.addProject(QStringLiteral("A"));
        env.setInterface(1, a, 3, false, r.holderLogs);
        env.setInterface(2, a, 0);
        frmProtoKonf *dlg = env.open();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->cmbCom(0)->isEnabled(), !r.holderLogs);
        if (r.startedOutside)
            aProtoInterface[1].bStarted = true;
        env.presenter.requests.clear();
        env.host.tray.clear();
        if (r.answer)
            env.presenter.answers.push_back(r.answer);
        dlg->selectPort(1, 3);
        ASSERT_EQ(env.presenter.requests.size(), 1u);
        EXPECT_TRUE(env.shown(r.list, r.title)) << qPrintable(env.boxes().front());
        EXPECT_EQ(aProtoInterface[1].iComPort, r.holderPort);
        EXPECT_EQ(aProtoInterface[2].iComPort, r.ownPort);
        EXPECT_EQ(env.stored(1, QStringLiteral("InterfaceAtCom")), QString::number(r.holderPort));
        EXPECT_EQ(env.stored(2, QStringLiteral("InterfaceAtCom")), QString::number(r.ownPort));
        EXPECT_EQ(dlg->cmbCom(0)->itemData(dlg->cmbCom(0)->currentIndex()).toInt(), r.holderPort);
        EXPECT_EQ(dlg->cmbCom(1)->itemData(dlg->cmbCom(1)->currentIndex()).toInt(), r.ownPort);
        if (r.holderTray >= 0)
            EXPECT_EQ(env.host.tray[0], r.holderTray);
        else
            EXPECT_EQ(env.host.tray.count(0), 0u);
        EXPECT_EQ(env.host.tray[1], r.ownTray);
        bool ready = r.ownPort != 0;
        EXPECT_EQ(dlg->startButton(1)->isEnabled(), ready);
    }
}

TEST(ConfigDialog, PortChoiceWithoutConflict)
{
    DialogEnv env;
    env.setInterface(1, 0, 0);
    env.setInterface(2, 0, 0);
    frmProtoKonf *dlg = env.open();
    // Several interfaces may have no port; a free port needs no question.
    dlg->selectPort(0, 7);
    EXPECT_TRUE(env.presenter.requests.size() == 1u);  // only the opening message (no projects)
    EXPECT_EQ(aProtoInterface[1].iComPort, 7);
    EXPECT_EQ(env.stored(1, QStringLiteral("InterfaceAtCom")), QStringLiteral("7"));
    EXPECT_EQ(env.host.tray[0], kTrayNoProject);
    dlg->selectPort(0, 0);
    dlg->selectPort(1, 0);
    EXPECT_EQ(env.presenter.requests.size(), 1u);
    EXPECT_EQ(env.host.tray[0], kTrayNone);
}

TEST(ConfigDialog, ProjectChangeRefusedWhileLogging)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.app.addProject(QStringLiteral("B"));
    env.setInterface(1, a, 3, true, true);
    frmProtoKonf *dlg = env.open();
    env.presenter.requests.clear();
    auto modalSeen = std::make_shared<bool>(false);
    QTimer::singleShot(0, [modalSeen] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            *modalSeen = true;
            w->close();
        }
    });
    dlg->cmdP_Click(0);
    dlg->cmdNoP_Click(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(*modalSeen);
    ASSERT_EQ(env.presenter.requests.size(), 2u);
    EXPECT_EQ(env.boxes()[0], DialogEnv::box("50105", "50106"));
    EXPECT_EQ(env.boxes()[1], DialogEnv::box("50105", "50106"));
    EXPECT_EQ(aProtoInterface[1].lProjektID, a);
    EXPECT_TRUE(aProtoInterface[1].bStartAuto);
    EXPECT_EQ(env.stored(1, QStringLiteral("Projekt_ID")), QString::number(a));
    EXPECT_EQ(dlg->txtPB(0, 0)->text(), QStringLiteral("A"));
}

TEST(ConfigDialog, ProjectSelection)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    const qint32 b = env.app.addProject(QStringLiteral("B"));
    env.setInterface(1, a, 3);
    frmProtoKonf *dlg = env.open();
    ASSERT_NE(dlg, nullptr);

    // OK without touching the grid takes the row current at opening; the
    // dialog sits centred over the configuration dialog, 800 twips below
    // its middle.
    env.setInterface(2, 0, 4);
    DialogEnv::withSelectDialog(
        [&](frmSelectProj &sel) {
            const QRect k = dlg->frameGeometry();
            const QPoint want(qRound((k.x() * 15.0 + k.width() * 15.0 / 2 - sel.width() * 15.0 / 2) / 15),
                              qRound((k.y() * 15.0 + k.height() * 15.0 / 2 - sel.height() * 15.0 / 2 + 800) / 15));
            EXPECT_EQ(sel.pos(), want);
            sel.cmd_Click(0);
            EXPECT_EQ(sel.iRet, 0);
        },
        [&] { dlg->cmdP_Click(1); });
    EXPECT_EQ(aProtoInterface[2].lProjektID, dlg->records().value(QStringLiteral("ProjektID")).toInt());
    EXPECT_EQ(env.host.tray[1], kTrayStopped);

    // Cancel after moving to another row: the interface keeps its project.
    DialogEnv::withSelectDialog(
        [&](frmSelectProj &sel) {
            EXPECT_EQ(sel.windowTitle(), fGetText(1500));
            EXPECT_FALSE(sel.cmd(2)->isEnabled());  // no help
            ASSERT_EQ(sel.grd()->model()->rowCount(), 2);
            sel.grd()->setCurrentIndex(sel.grd()->model()->index(1, 1));
            sel.cmd_Click(1);
        },
        [&] { dlg->cmdP_Click(0); });
    EXPECT_EQ(aProtoInterface[1].lProjektID, a);
    EXPECT_EQ(env.stored(1, QStringLiteral("Projekt_ID")), QString::number(a));
    EXPECT_EQ(dlg->txtPB(0, 0)->text(), QStringLiteral("A"));

    // Closing the window otherwise counts as Cancel.
    DialogEnv::withSelectDialog(
        [&](frmSelectProj &sel) {
            sel.grd()->setCurrentIndex(sel.grd()->model()->index(1, 1));
            sel.close();
            EXPECT_EQ(sel.iRet, 1);
        },
        [&] { dlg->cmdP_Click(0); });
    EXPECT_EQ(aProtoInterface[1].lProjektID, a);

    // OK on the second row assigns it.
    DialogEnv::withSelectDialog(
        [&](frmSelectProj &sel) {
            sel.grd()->setCurrentIndex(sel.grd()->model()->index(1, 1));
            sel.cmd_Click(0);
        },
        [&] { dlg->cmdP_Click(0); });
    EXPECT_EQ(aProtoInterface[1].lProjektID, b);
    EXPECT_EQ(aProtoInterface[1].sEvalDB, fGetProjDBFile(b));
    EXPECT_EQ(env.stored(1, QStringLiteral("Projekt_ID")), QString::number(b));
    EXPECT_EQ(dlg->txtPB(0, 0)->text(), QStringLiteral("B"));
    EXPECT_EQ(env.host.tray[0], kTrayStopped);
    EXPECT_TRUE(dlg->startButton(0)->isEnabled());

    // Removing the project keeps the port.
    env.setInterface(1, b, 3, true, false);
    dlg->cmdNoP_Click(0);
    EXPECT_EQ(aProtoInterface[1].lProjektID, 0);
    EXPECT_EQ(aProtoInterface[1].iComPort, 3);
    EXPECT_EQ(env.stored(1, QStringLiteral("Projekt_ID")), QStringLiteral("0"));
    EXPECT_EQ(env.stored(1, QStringLiteral("StartAuto")), QStringLiteral("0"));
    EXPECT_EQ(env.stored(1, QStringLiteral("InterfaceAtCom")), QStringLiteral("3"));
    EXPECT_EQ(env.host.tray[0], kTrayNoProject);
    EXPECT_TRUE(dlg->txtPB(0, 0)->text().isEmpty());
    EXPECT_FALSE(dlg->lblNoP(0)->isHidden());
}

TEST(ConfigDialog, StartStopPage)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    frmProtoKonf *dlg = env.open();
    ASSERT_EQ(dlg->tabP()->currentIndex(), 4);
    env.presenter.requests.clear();

    // A failed start: the row shows stopped and Started stays 0.
    env.host.answers = {false};
    dlg->clickStartStop(0, QStringLiteral("Start"));
    EXPECT_EQ(env.boxes(), std::vector<QString>{DialogEnv::box("50170", "50171")});
    EXPECT_FALSE(dlg->startButton(0)->isChecked());
    EXPECT_TRUE(dlg->stopButton(0)->isChecked());
    EXPECT_FALSE(aProtoInterface[1].bStarted);
    EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("0"));
    EXPECT_TRUE(dlg->cmbCom(0)->isEnabled());
    EXPECT_EQ(dlg->imgStStartPicture(0), 2);
    EXPECT_EQ(dlg->lblPStatuswert(0)->text(), fGetText(2223));

    // A start.
    env.presenter.requests.clear();
    dlg->clickStartStop(0, QStringLiteral("Start"));
    EXPECT_TRUE(env.presenter.requests.empty());
    EXPECT_TRUE(dlg->startButton(0)->isChecked());
    EXPECT_FALSE(dlg->stopButton(0)->isChecked());
    EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("1"));
    EXPECT_FALSE(dlg->cmbCom(0)->isEnabled());
    EXPECT_EQ(dlg->imgStStartPicture(0), 1);
    EXPECT_EQ(dlg->lblPStatuswert(0)->text(), fGetText(2222));

    // Start again on a running row: nothing happens.
    const auto calls = env.host.calls.size();
    dlg->clickStartStop(0, QStringLiteral("Start"));
    EXPECT_TRUE(dlg->startButton(0)->isChecked());
    EXPECT_EQ(env.host.calls.size(), calls);

    // Stop answered No (and Cancel): logging goes on.
    for (int answer : {vbNo, vbCancel}) {
        env.presenter.answers.push_back(answer);
        dlg->clickStartStop(0, QStringLiteral("Stop"));
        EXPECT_TRUE(dlg->startButton(0)->isChecked());
        EXPECT_FALSE(dlg->stopButton(0)->isChecked());
        EXPECT_TRUE(aProtoInterface[1].bStarted);
        EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("1"));
        EXPECT_FALSE(dlg->cmbCom(0)->isEnabled());
    }
    EXPECT_EQ(env.host.calls.size(), calls);
    EXPECT_EQ(env.boxes().back(), DialogEnv::box("50180", "50181"));

    // A stop whose routine reports a failure: the interface is stopped all
    // the same, Started 0, and the failure is shown.
    env.presenter.requests.clear();
    env.presenter.answers.push_back(vbYes);
    env.host.answers = {false};
    dlg->clickStartStop(0, QStringLiteral("Stop"));
    EXPECT_EQ(env.boxes(), (std::vector<QString>{DialogEnv::box("50180", "50181"), DialogEnv::box("50190", "50191")}));
    EXPECT_FALSE(dlg->startButton(0)->isChecked());
    EXPECT_TRUE(dlg->stopButton(0)->isChecked());
    EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("0"));
    EXPECT_TRUE(dlg->cmbCom(0)->isEnabled());
    EXPECT_EQ(dlg->imgStStartPicture(0), 2);
    EXPECT_EQ(env.host.calls.back(), std::make_pair(0, false));

    // Automatic start on and off.
    dlg->chkAutoAktiv(0)->setChecked(true);
    EXPECT_EQ(env.stored(1, QStringLiteral("StartAuto")), QStringLiteral("1"));
    EXPECT_EQ(dlg->imgStAutoPicture(0), 3);
    dlg->chkAutoAktiv(0)->setChecked(false);
    EXPECT_EQ(env.stored(1, QStringLiteral("StartAuto")), QStringLiteral("0"));
    EXPECT_EQ(dlg->lblPAutoStart(0)->text(), fGetText(2226));
}

TEST(ConfigDialog, HelpContextsAndButtons)
{
    DialogEnv env;
    env.app.addProject(QStringLiteral("A"));
    {
        frmProtoKonf *dlg = env.open();
        EXPECT_FALSE(dlg->cmd(1)->isEnabled());
        env.closeDialog();
    }
    env.host.help = true;
    frmProtoKonf *dlg = env.open();
    EXPECT_TRUE(dlg->cmd(1)->isEnabled());
    const std::vector<std::pair<int, int>> pages = {{0, 19}, {3, 19}, {4, 20}, {5, 18}, {1, 19}};
    for (const auto &[page, context] : pages) {
        dlg->setPage(page);
        EXPECT_EQ(dlg->helpContext(), context) << page;
    }
    dlg->cmd_Click(1);
    EXPECT_EQ(env.host.topics, std::vector<int>{17});
}

TEST(ConfigDialog, DisplayBoxPassesFocusToTabs)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    frmProtoKonf *dlg = env.open();
    dlg->setPage(0);
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
    dlg->txtPB(0, 2)->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->txtPB(0, 2)->hasFocus());
    EXPECT_TRUE(dlg->tabP()->tabBar()->hasFocus());

    // F1 shows the page's topic when help is there.
    env.host.help = true;
    QTest::keyClick(dlg->tabP()->tabBar(), Qt::Key_F1);
    dlg->setPage(4);
    QTest::keyClick(dlg->tabP()->tabBar(), Qt::Key_F1);
    EXPECT_EQ(env.host.topics, (std::vector<int>{19, 20}));
    env.host.help = false;
    QTest::keyClick(dlg->tabP()->tabBar(), Qt::Key_F1);
    EXPECT_EQ(env.host.topics.size(), 2u);
}

TEST(ConfigDialog, StartStopThroughTheTrayForm)
{
    // The dialog with the tray form's own start and stop routines over bus
    // control doubles.
    DialogEnv env;
    ConfigDialogHost *fake = setConfigDialogHost(nullptr);
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    env.setInterface(2, a, 4);
    loggerapp::FakeBuses buses;
    {
        frmProto form(buses.factory());
        uLoadInterfaceSettings();
        form.Form_Load();
        buses.bus[1]->openResult = 1;  // interface 2's port will not open
        frmProtoKonf *dlg = env.open();
        ASSERT_NE(dlg, nullptr);
        env.presenter.requests.clear();

        dlg->clickStartStop(0, QStringLiteral("Start"));
        EXPECT_TRUE(buses.bus[0]->Connected());
        EXPECT_TRUE(dlg->startButton(0)->isChecked());
        EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("1"));
        EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_RUNNING);
        // The dialog's window icon is the tray icon showing interface 1 logging.
        EXPECT_EQ(dlg->windowIcon().pixmap(32).toImage(), fTrayIcon(1).pixmap(32).toImage());
        EXPECT_NE(dlg->windowIcon().pixmap(32).toImage(), fTrayIcon(0).pixmap(32).toImage());

        dlg->clickStartStop(1, QStringLiteral("Start"));
        EXPECT_FALSE(buses.bus[1]->Connected());
        EXPECT_FALSE(dlg->startButton(1)->isChecked());
        EXPECT_TRUE(dlg->stopButton(1)->isChecked());
        EXPECT_EQ(env.stored(2, QStringLiteral("Started")), QStringLiteral("0"));
        EXPECT_TRUE(env.shown(QStringLiteral("50170"), QStringLiteral("50171")));
        EXPECT_TRUE(dlg->cmbCom(1)->isEnabled());

        env.presenter.answers.push_back(vbYes);
        dlg->clickStartStop(0, QStringLiteral("Stop"));
        EXPECT_FALSE(buses.bus[0]->Connected());
        EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("0"));
        EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_STOPPED);
        EXPECT_EQ(dlg->windowIcon().pixmap(32).toImage(), fTrayIcon(0).pixmap(32).toImage());
        env.closeDialog();
        form.uEndLogging();
    }
    setConfigDialogHost(fake);
}

TEST(ConfigDialog, ProjectsDatabaseMissingEndsTheProgram)
{
    DialogEnv env;
    ASSERT_TRUE(QFile::remove(env.app.data + QStringLiteral("/KAPE_Projekte.mdb")));
    EXPECT_THROW(uShowConfigDialog(), kape::paths::ProgramEnded);
    ASSERT_EQ(env.presenter.requests.size(), 1u);
    EXPECT_TRUE(env.shown(QStringLiteral("50110, 50111"), QStringLiteral("50112")));
    EXPECT_EQ(env.presenter.requests[0].style, 65552u);
    EXPECT_FALSE(fIsConfigDialogOpen());
}
