// The configuration dialog: the page it opens on, its window position, the
// interface pages' ports and projects, the start and stop page.
#include "DialogTestEnv.h"

#include "logger/CommandReceiver.h"
#include "logger/ProjectAdmin.h"
#include "logger/frmProto.h"
#include "platform/serial/SerialLine.h"
#include "tests/serial/PtyPair.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QImage>
#include <QTest>
#include <QToolBar>

#include <climits>

using namespace loggerdlg;
using namespace kape::konf;

// Each row builds a start-up situation from the project count, the port scan result and whether
// interface 1 holds the first project, runs uActOnCommandLine with the row's action, and checks
// the tab the dialog opens on, the single box if any, the project-administration flag and which
// editing controls are enabled.
TEST(ConfigDialog, OpeningPageTable)
{
    struct Row {
        const char *name;
        int projects;                 // rows in Projekte
        bool noComFound;
        bool assigned;                // interface 1 has the first project
        CommandLineAction action;
        int page;
        // Comma-separated text numbers and the title number, compared through env.shown; an empty
        // list means no box may appear at all.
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
        // Built inside the loop so projects, interfaces and recorded boxes come from this row
        // alone.
        DialogEnv env;
        qint32 first = 0;
        // Only the first project's id is kept; it is the one interface 1 may be given.
        for (int k = 0; k < r.projects; ++k) {
            const qint32 id = env.app.addProject(QStringLiteral("P%1").arg(k + 1));
            if (k == 0)
                first = id;
        }
        // bNoComFound and aComPorts are globals the dialog reads when it opens, so they are set
        // before uActOnCommandLine.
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
        // bProjVerwaltung is global and only the /PROJ_VERWALTUNG row sets it, so it is cleared
        // before the next row.
        bProjVerwaltung = false;
    }
}

// With no projects, NEW turns editing on and fills txtDef(0) with text 2300, all of it selected so
// that typing replaces it.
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

// fProtoKonfPosition works in twips: stored left and top, the screen rectangle and the dialog size
// in, the position out, and whether it centred. A stored 0, 0 centres; any other value is clamped
// so the dialog lies on the screen, top and left winning when it is larger than the screen.
TEST(ConfigDialog, PositionTable)
{
    struct Row {
        const char *name;
        int left, top;
        QRect screen;
        QSize dialog;
        QPoint expected;
        bool centred;
    };
    // 1024 x 768 pixels at scale 1, a 1920 x 1080 screen at 2 and 1.25
    // (960 x 540 and 1536 x 864 device-independent pixels), and a second
    // screen right of a first one, all in twips.
    const QRect screen(0, 0, 15360, 11520);
    // Worked: 960 x 540 pixels times 15 twips per pixel give 14400 x 8100; 1536 x 864 give 23040 x
    // 12960.
    const QRect scale2(0, 0, 14400, 8100);
    const QRect scale125(0, 0, 23040, 12960);
    const QRect second(28800, 0, 15360, 11520);
    // The room to the right is 15360 - 11400 = 3960 and below 11520 - 8400 = 3120, the clamp
    // limits of the rows on the plain screen.
    const QSize dialog(11400, 8400);
    // Worked rows: centred gives (15360 - 11400) / 2 = 1980 and (11520 - 8400) / 2 = 1560. The odd
    // sizes give 15361 / 2 - 11401 / 2 = 7680 - 5700 = 1980, so each half is truncated on its own.
    // A 20000 x 12000 dialog centres at 7680 - 10000 = -2320 and 5760 - 6000 = -240 but clamps to
    // 0, 0 when not centred. At scale 2, 8100 - 8400 is negative, so the top becomes 0. At scale
    // 1.25, 23040 - 11400 = 11640 and 12960 - 8400 = 4560. On the second screen, 20000 lies left
    // of 28800 and is raised to it.
    const std::vector<Row> rows = {
        {"centred", 0, 0, screen, dialog, {1980, 1560}, true},
        {"centred, halves rounded toward zero", 0, 0, {0, 0, 15361, 11521}, {11401, 8401}, {1980, 1560}, true},
        {"centred, larger than the screen", 0, 0, screen, {20000, 12000}, {-2320, -240}, true},
        {"centred on the second screen", 0, 0, second, dialog, {30780, 1560}, true},
        {"inside", 3000, 2000, screen, dialog, {3000, 2000}, false},
        {"left edge 0", 0, 500, screen, dialog, {0, 500}, false},
        {"right edge reached", 3960, 200, screen, dialog, {3960, 200}, false},
        {"over the right edge", 4000, 200, screen, dialog, {3960, 200}, false},
        {"beyond the right edge", 15361, 200, screen, dialog, {3960, 200}, false},
        {"bottom edge reached", 300, 3120, screen, dialog, {300, 3120}, false},
        {"over the bottom edge", 300, 3121, screen, dialog, {300, 3120}, false},
        {"beyond the bottom edge", 3000, 11521, screen, dialog, {3000, 3120}, false},
        {"900, 700 pixels stored", 13500, 10500, screen, dialog, {3960, 3120}, false},
        {"900, 700 pixels at scale 2", 13500, 10500, scale2, dialog, {3000, 0}, false},
        {"900, 700 pixels at scale 1.25", 13500, 10500, scale125, dialog, {11640, 4560}, false},
        {"negative left", -45, 200, screen, dialog, {0, 200}, false},
        {"negative top", 300, -1, screen, dialog, {300, 0}, false},
        {"both negative", -5, -5, screen, dialog, {0, 0}, false},
        {"larger than the screen", 500, 500, screen, {20000, 12000}, {0, 0}, false},
        {"left of the second screen", 20000, 100, second, dialog, {28800, 100}, false},
        {"extremes", INT_MAX, INT_MIN, screen, dialog, {3960, 0}, false},
    };
    for (const Row &r : rows) {
        bool centred = false;
        // centred reports which branch was taken, apart from the point, so a stored 0, 0 cannot
        // pass as a clamp that happens to land on the centre.
        EXPECT_EQ(fProtoKonfPosition(r.left, r.top, r.screen, r.dialog, &centred), r.expected) << r.name;
        EXPECT_EQ(centred, r.centred) << r.name;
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
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame is known only once the window is shown: the dialog is
    // centred by the size it had when it was placed.
    const QSize size = dlg->size();
    // Worked for an 800-pixel-wide screen: 800 * 15 / 2 / 15 = 400. Each half is taken in twips
    // and truncated before it goes back to pixels, so odd sizes land where the dialog puts them.
    EXPECT_EQ(dlg->pos(), QPoint(screen.width() * 15 / 2 / 15 - size.width() * 15 / 2 / 15,
                                 screen.height() * 15 / 2 / 15 - size.height() * 15 / 2 / 15));
    // The stored 0, 0 stays until the dialog closes; only then is the real position written.
    EXPECT_EQ(env.app.get(key, QStringLiteral("Left")), QStringLiteral("0"));
    EXPECT_EQ(env.app.get(key, QStringLiteral("Top")), QStringLiteral("0"));
    // (The test screen is small: the dialog fits at 10, 12.)
    dlg->move(10, 12);
    env.closeDialog();
    // 10 and 12 pixels at 15 twips per pixel.
    EXPECT_EQ(env.app.get(key, QStringLiteral("Left")), QStringLiteral("150"));
    EXPECT_EQ(env.app.get(key, QStringLiteral("Top")), QStringLiteral("180"));
    EXPECT_FALSE(fIsConfigDialogOpen());

    // Stored position: used; one off the screen is corrected.
    dlg = env.open();
    EXPECT_EQ(dlg->pos(), QPoint(10, 12));
    env.closeDialog();
    // One pixel below the screen's bottom edge, with a negative left: both out of range.
    env.app.set(key, QStringLiteral("Top"), screen.height() * 15 + 15);
    env.app.set(key, QStringLiteral("Left"), -300);
    dlg = env.open();
    // Pulled back so that its bottom edge meets the screen's (at the top
    // when it is taller than the screen).
    const QSize frame = dlg->frameGeometry().size();
    // The frame size, not the client size, decides how far the dialog is pulled back.
    EXPECT_EQ(dlg->pos(), QPoint(0, std::max(0, screen.height() - frame.height())));
    env.closeDialog();
    // Far right and low: the whole dialog is pulled back onto the screen.
    env.app.set(key, QStringLiteral("Left"), (screen.width() - 20) * 15);
    env.app.set(key, QStringLiteral("Top"), (screen.height() - 20) * 15);
    dlg = env.open();
    EXPECT_EQ(dlg->pos(), QPoint(std::max(0, screen.width() - frame.width()), std::max(0, screen.height() - frame.height())));
    EXPECT_LT(dlg->pos().x(), screen.width() - 20);
    EXPECT_LT(dlg->pos().y(), screen.height() - 20);
}

TEST(ConfigDialog, PortListsAndStates)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    // Interface 1 has a project, port 3 and automatic start; 2 a project without a port; 3 port 4
    // without a project; 4 port 9, which the scan did not list.
    env.setInterface(1, a, 3, true, false);
    env.setInterface(2, a, 0);
    env.setInterface(3, 0, 4);
    env.setInterface(4, a, 9);  // a port the scan did not find
    frmProtoKonf *dlg = env.open();
    ASSERT_NE(dlg, nullptr);
    QComboBox *c = dlg->cmbCom(0);
    // Five entries: the no-port entry (text 2227) and the scanned ports, each item holding its
    // port number as data; interface 1's current index 2 is port 3's entry.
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
    // Interface 2 without a port shows start picture 6 and cannot be started, yet its project is
    // still shown.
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
    // Opening the dialog clears port 9 in memory and in the stored settings, and sets tray entry 3
    // (interface 4) to kTrayNoPort.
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

// Interface 1 holds port 3 and interface 2 asks for it. A logging holder, or one started after the
// dialog opened, gets a refusal box and nothing changes. A stopped holder brings a question, and
// only Yes moves port 3 to interface 2, leaving the holder at port 0 with kTrayNoPort and the
// asker kTrayStopped.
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
        // A logging holder's port box is disabled, so its port cannot be changed from its own row.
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
        // holderTray -1 means tray entry 0 must never be written.
        if (r.holderTray >= 0)
            EXPECT_EQ(env.host.tray[0], r.holderTray);
        else
            EXPECT_EQ(env.host.tray.count(0), 0u);
        EXPECT_EQ(env.host.tray[1], r.ownTray);
        bool ready = r.ownPort != 0;
        // Interface 2 can be started only when it ended up with a port.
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
    // The one request is the opening box for having no projects; choosing the free port 7 adds
    // none.
    EXPECT_TRUE(env.presenter.requests.size() == 1u);  // only the opening message (no projects)
    EXPECT_EQ(aProtoInterface[1].iComPort, 7);
    EXPECT_EQ(env.stored(1, QStringLiteral("InterfaceAtCom")), QStringLiteral("7"));
    EXPECT_EQ(env.host.tray[0], kTrayNoProject);
    // Both rows set to no port: several interfaces may have none without any conflict box.
    dlg->selectPort(0, 0);
    dlg->selectPort(1, 0);
    EXPECT_EQ(env.presenter.requests.size(), 1u);
    // Without a port or a project the tray shows kTrayNone; with a port but no project,
    // kTrayNoProject.
    EXPECT_EQ(env.host.tray[0], kTrayNone);
}

// Interface 1 logs: both the project choice and its removal are refused with the same box, and no
// modal window opens; project, automatic start and stored id stay as they were.
TEST(ConfigDialog, ProjectChangeRefusedWhileLogging)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.app.addProject(QStringLiteral("B"));
    env.setInterface(1, a, 3, true, true);
    frmProtoKonf *dlg = env.open();
    env.presenter.requests.clear();
    auto modalSeen = std::make_shared<bool>(false);
    // A zero timer fires inside any modal event loop; if a click had opened a modal dialog, the
    // timer would record it and close it so the test cannot hang.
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
    // withSelectDialog runs the first function on the selection dialog that the second function's
    // action opens.
    DialogEnv::withSelectDialog(
        [&](frmSelectProj &sel) {
            const QRect k = dlg->frameGeometry();
            // Worked: a frame at x 100 and 400 wide with a 200-wide selection dialog gives (1500 +
            // 3000 - 1500) / 15 = 200; vertically the same plus 800 twips, rounded back to pixels.
            const QPoint want(qRound((k.x() * 15.0 + k.width() * 15.0 / 2 - sel.width() * 15.0 / 2) / 15),
                              qRound((k.y() * 15.0 + k.height() * 15.0 / 2 - sel.height() * 15.0 / 2 + 800) / 15));
            EXPECT_EQ(sel.pos(), want);
            sel.cmd_Click(0);
            // iRet is 0 after OK; Cancel and closing the window give 1.
            EXPECT_EQ(sel.iRet, 0);
        },
        [&] { dlg->cmdP_Click(1); });
    // OK without a grid change stores the record current when the grid opened.
    EXPECT_EQ(aProtoInterface[2].lProjektID, dlg->records().value(QStringLiteral("ProjektID")).toInt());
    EXPECT_EQ(env.host.tray[1], kTrayStopped);

    // Cancel after moving to another row: the interface keeps its project.
    DialogEnv::withSelectDialog(
        [&](frmSelectProj &sel) {
            EXPECT_EQ(sel.windowTitle(), fGetText(1500));
            EXPECT_FALSE(sel.cmd(2)->isEnabled());  // no help
            ASSERT_EQ(sel.grd()->model()->rowCount(), 2);
            // Row 1 of the grid, column 1; the grid holds the two projects.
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

// Row 0 on the start and stop page; the fake host's queued answers decide whether the start or
// stop routine succeeds, and the test checks the toolbar buttons, stored Started flag, port box,
// picture and label.
TEST(ConfigDialog, StartStopPage)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    frmProtoKonf *dlg = env.open();
    ASSERT_EQ(dlg->tabP()->currentIndex(), 4);
    env.presenter.requests.clear();

    // A failed start: the row shows stopped and Started stays 0. The start
    // routine has shown the failure; the dialog adds no second box.
    env.host.answers = {false};
    dlg->clickStartStop(0, QStringLiteral("Start"));
    EXPECT_TRUE(env.boxes().empty());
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
    // Yes to the question, but the stop routine reports failure: the row is shown stopped anyway
    // and box 50190 follows the question.
    env.host.answers = {false};
    dlg->clickStartStop(0, QStringLiteral("Stop"));
    EXPECT_EQ(env.boxes(), (std::vector<QString>{DialogEnv::box("50180", "50181"), DialogEnv::box("50190", "50191")}));
    EXPECT_FALSE(dlg->startButton(0)->isChecked());
    EXPECT_TRUE(dlg->stopButton(0)->isChecked());
    EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("0"));
    EXPECT_TRUE(dlg->cmbCom(0)->isEnabled());
    EXPECT_EQ(dlg->imgStStartPicture(0), 2);
    // The last host call is the stop of row 0, recorded as the pair (0, false).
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
        // Without help in the host the help button is disabled; the dialog is reopened after
        // enabling it.
        EXPECT_FALSE(dlg->cmd(1)->isEnabled());
        env.closeDialog();
    }
    env.host.help = true;
    frmProtoKonf *dlg = env.open();
    EXPECT_TRUE(dlg->cmd(1)->isEnabled());
    // Help context by page: 0, 1 and 3 give 19, 4 gives 20 and 5 gives 18.
    const std::vector<std::pair<int, int>> pages = {{0, 19}, {3, 19}, {4, 20}, {5, 18}, {1, 19}};
    for (const auto &[page, context] : pages) {
        dlg->setPage(page);
        EXPECT_EQ(dlg->helpContext(), context) << page;
    }
    // The help button opens topic 17 whatever page is shown.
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
    // txtPB(0, 2) does not keep the focus: it is passed to the tab strip.
    dlg->txtPB(0, 2)->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->txtPB(0, 2)->hasFocus());
    EXPECT_TRUE(dlg->tabP()->tabBar()->hasFocus());

    // F1 shows the page's topic when help is there.
    env.host.help = true;
    // F1 on page 0 then page 4 opens topics 19 and 20; with help off a third F1 adds none.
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
    // Passing nullptr removes the fake host, returning it so it can be set back at the end; the
    // dialog then works through the tray form's routines.
    ConfigDialogHost *fake = setConfigDialogHost(nullptr);
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    env.setInterface(2, a, 4);
    loggerapp::FakeBuses buses;
    {
        frmProto form(buses.factory());
        uLoadInterfaceSettings();
        form.Form_Load();
        // Bus 1 serves interface 2; an open result of 1 makes its port fail to open.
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
        ASSERT_EQ(env.presenter.requests.size(), 1u);
        // The tray form's failure box alone, with no second box from the dialog; interface 2 stays
        // stopped.
        EXPECT_TRUE(env.shown(QStringLiteral("50031, 50025"), QStringLiteral("50036")));
        EXPECT_TRUE(dlg->cmbCom(1)->isEnabled());

        env.presenter.answers.push_back(vbYes);
        dlg->clickStartStop(0, QStringLiteral("Stop"));
        EXPECT_FALSE(buses.bus[0]->Connected());
        EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("0"));
        EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_STOPPED);
        EXPECT_EQ(dlg->windowIcon().pixmap(32).toImage(), fTrayIcon(0).pixmap(32).toImage());
        env.closeDialog();
        // Logging is ended before the form is destroyed, and the fake host is restored after it
        // for later tests.
        form.uEndLogging();
    }
    setConfigDialogHost(fake);
}

TEST(ConfigDialog, ProjectsDatabaseMissingEndsTheProgram)
{
    DialogEnv env;
    // Without the projects database uShowConfigDialog shows one box and throws ProgramEnded; the
    // dialog never opens.
    ASSERT_TRUE(QFile::remove(env.app.data + QStringLiteral("/KAPE_Projekte.mdb")));
    EXPECT_THROW(uShowConfigDialog(), kape::paths::ProgramEnded);
    ASSERT_EQ(env.presenter.requests.size(), 1u);
    EXPECT_TRUE(env.shown(QStringLiteral("50110, 50111"), QStringLiteral("50112")));
    EXPECT_EQ(env.presenter.requests[0].style, 65552u);
    EXPECT_FALSE(fIsConfigDialogOpen());
}

namespace {

// Tab from the tab strip through the shown page: the names of the controls
// that get the focus, until the tab strip has it again.
std::vector<QString> tabWalk(frmProtoKonf *dlg)
{
    // Tab is pressed from the tab strip up to 40 times, recording each focused control's name,
    // until the focus returns; a cycle that never returns ends with a marker entry.
    QWidget *start = dlg->tabP()->tabBar();
    start->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    std::vector<QString> seen;
    for (int k = 0; k < 40; ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (now == start)
            return seen;
        // No focus widget is recorded as "<nothing>", so the walk still ends.
        seen.push_back(now ? now->objectName() : QStringLiteral("<nothing>"));
    }
    seen.push_back(QStringLiteral("<never back at the tab strip>"));
    return seen;
}

// A dialog shown and active, as the user has it.
frmProtoKonf *openActive(DialogEnv &env)
{
    frmProtoKonf *dlg = env.open();
    // Null when the dialog did not open; callers assert on it.
    if (!dlg)
        return nullptr;
    dlg->activateWindow();
    // EXPECT and not ASSERT, since Google Test's ASSERT macros work only in functions returning
    // void.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg));
    return dlg;
}

}  // namespace

TEST(ConfigDialog, TabReachesEveryEnabledControlOnEveryPage)
{
    DialogEnv env;
    env.host.help = true;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.app.addProject(QStringLiteral("B"));
    env.setInterface(1, a, 3);      // ready, stopped
    env.setInterface(2, a, 0);      // project without a port
    frmProtoKonf *dlg = openActive(env);
    ASSERT_NE(dlg, nullptr);
    const QString close = QStringLiteral("cmd0"), help = QStringLiteral("cmd1");
    // Per page, the controls Tab reaches in order; Close and Help end each list, then the focus is
    // back at the tab strip.
    const std::vector<std::pair<int, std::vector<QString>>> pages = {
        {0, {"cmbCom0", "cmdP0", "cmdNoP0", close, help}},
        {1, {"cmbCom1", "cmdP1", "cmdNoP1", close, help}},
        {2, {"cmbCom2", "cmdP2", "cmdNoP2", close, help}},
        {4, {"tbarStartStop0_Start", "tbarStartStop0_Stop", "chkAutoAktiv0", close, help}},
        // Project A is in use: DELETE is disabled.
        {5, {"tbar_NEW", "tbar_SAVE", "grdDefProj", "txtDefPNr", "txtDefPName", "txtDefPStraße", "txtDefPPlz",
             "txtDefPOrt", "txtDefPAnsp", "txtDefPTele", close, help}},
    };
    for (const auto &[page, expected] : pages) {
        dlg->setPage(page);
        EXPECT_EQ(tabWalk(dlg), expected) << "page " << page;
    }

    // A logging row: both of its buttons and its check box are reached, and
    // the space bar on the focused Stop button asks to stop.
    dlg->setPage(4);
    // Once the row logs, the walk must still reach Start, Stop and the check box.
    dlg->clickStartStop(0, QStringLiteral("Start"));
    ASSERT_TRUE(dlg->startButton(0)->isChecked());
    EXPECT_EQ(tabWalk(dlg), (std::vector<QString>{"tbarStartStop0_Start", "tbarStartStop0_Stop", "chkAutoAktiv0", close, help}));
    // widgetForAction gives the toolbar button that shows the Stop action, the widget that can
    // hold the focus.
    QWidget *stop = dlg->tbarStartStop(0)->widgetForAction(dlg->stopButton(0));
    stop->setFocus(Qt::TabFocusReason);
    env.presenter.requests.clear();
    env.presenter.answers.push_back(vbNo);
    // Space on the focused button triggers Stop; the answer No keeps the row logging.
    QTest::keyClick(stop, Qt::Key_Space);
    ASSERT_EQ(env.presenter.requests.size(), 1u);
    EXPECT_TRUE(env.shown(QStringLiteral("50180"), QStringLiteral("50181")));
    EXPECT_TRUE(dlg->startButton(0)->isChecked());
}

TEST(ConfigDialog, FocusedToolbarButtonsShowTheirFocus)
{
    DialogEnv env;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);      // ready, stopped
    frmProtoKonf *dlg = openActive(env);
    ASSERT_NE(dlg, nullptr);
    struct Row {
        int page;
        const char *button;
        const char *elsewhere;
    };
    for (const Row &r : {Row{4, "tbarStartStop0_Start", "chkAutoAktiv0"}, Row{4, "tbarStartStop0_Stop", "chkAutoAktiv0"},
                         Row{5, "tbar_NEW", "grdDefProj"}}) {
        SCOPED_TRACE(r.button);
        dlg->setPage(r.page);
        auto *button = dlg->findChild<QWidget *>(QString::fromLatin1(r.button));
        auto *other = dlg->findChild<QWidget *>(QString::fromLatin1(r.elsewhere));
        ASSERT_TRUE(button && other);
        // The focus is first on another control, so the first grab shows the button without focus.
        other->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(other->hasFocus());
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        // The grabs must differ, so a focused button draws its focus.
        EXPECT_NE(button->grab().toImage(), plain);
    }
}

TEST(ConfigDialog, EscClosesAsCloseDoes)
{
    // Esc with the focus on controls of several pages; in
    // project-administration mode the evaluation program gets command 2.
    struct Row {
        int page;
        const char *focus;
        bool projVerwaltung;
    };
    const std::vector<Row> rows = {
        {0, "cmbCom0", false}, {4, "chkAutoAktiv0", false}, {5, "txtDefPName", true}, {5, "grdDefProj", false},
        {1, "cmd0", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.focus);
        DialogEnv env;
        FakeEvaluationProgram evaluation;
        const qint32 a = env.app.addProject(QStringLiteral("A"));
        env.setInterface(1, a, 3);
        bProjVerwaltung = r.projVerwaltung;
        frmProtoKonf *dlg = openActive(env);
        ASSERT_NE(dlg, nullptr);
        dlg->setPage(r.page);
        // 5 and 6 pixels are stored as 75 and 90 twips, showing that Esc stores the position just
        // as Close does.
        dlg->move(5, 6);
        QWidget *w = dlg->findChild<QWidget *>(QString::fromUtf8(r.focus));
        ASSERT_NE(w, nullptr);
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Escape);
        // Pending deferred deletions are delivered so the closing has finished before the open
        // check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(fIsConfigDialogOpen());
        EXPECT_EQ(env.app.get(kLoggingWindowKey, QStringLiteral("Left")), QStringLiteral("75"));
        EXPECT_EQ(env.app.get(kLoggingWindowKey, QStringLiteral("Top")), QStringLiteral("90"));
        EXPECT_FALSE(bProjVerwaltung);
        // FakeEvaluationProgram records the commands it gets: cmdProjVerwaltungClosed only in the
        // administration row.
        EXPECT_EQ(evaluation.commands(), r.projVerwaltung ? std::vector<int>{cmdProjVerwaltungClosed} : std::vector<int>{});
    }
}

TEST(ConfigDialog, FollowsCommandsAndLineFailuresAtOnce)
{
    // The tray form's own routines over bus control doubles; the dialog is
    // open on the interface page while the evaluation program's commands
    // and a line failure start and stop interface 1.
    DialogEnv env;
    ConfigDialogHost *fake = setConfigDialogHost(nullptr);
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    env.setInterface(2, 0, 4);
    loggerapp::FakeBuses buses;
    {
        frmProto form(buses.factory());
        uLoadInterfaceSettings();
        form.Form_Load();
        frmProtoKonf *dlg = env.open();
        ASSERT_NE(dlg, nullptr);
        dlg->setPage(0);
        ASSERT_TRUE(dlg->cmbCom(0)->isEnabled());
        env.presenter.requests.clear();

        // Each place the dialog shows the row's state, checked together: buttons, port box,
        // picture, label and window icon.
        auto showsRunning = [&](bool running) {
            EXPECT_EQ(dlg->startButton(0)->isChecked(), running);
            EXPECT_EQ(dlg->stopButton(0)->isChecked(), !running);
            EXPECT_EQ(dlg->cmbCom(0)->isEnabled(), !running);
            EXPECT_EQ(dlg->imgStStartPicture(0), running ? 1 : 2);
            EXPECT_EQ(dlg->lblPStatuswert(0)->text(), fGetText(running ? 2222 : 2223));
            EXPECT_EQ(dlg->windowIcon().pixmap(32).toImage(), fTrayIcon(running ? 1 : 0).pixmap(32).toImage());
        };

        // The evaluation program's start command goes through fWindowProc; with argument 0 it
        // starts interface 1 here, without any click in the dialog.
        fWindowProc(cmdStartProtokollierung, 0);
        ASSERT_TRUE(buses.bus[0]->Connected());
        showsRunning(true);
        // Its own port cannot be changed or saved while it logs, nor taken
        // by another interface.
        dlg->selectPort(0, 4);
        EXPECT_EQ(aProtoInterface[1].iComPort, 3);
        EXPECT_EQ(env.stored(1, QStringLiteral("InterfaceAtCom")), QStringLiteral("3"));
        EXPECT_EQ(dlg->cmbCom(0)->itemData(dlg->cmbCom(0)->currentIndex()).toInt(), 3);
        EXPECT_FALSE(dlg->cmbCom(0)->isEnabled());
        // Interface 2 asking for port 3, held by a logging interface, gets the refusal box and
        // keeps port 4.
        dlg->selectPort(1, 3);
        EXPECT_TRUE(env.shown(QStringLiteral("50080, 50085, 50090"), QStringLiteral("50094")));
        EXPECT_EQ(aProtoInterface[1].iComPort, 3);
        EXPECT_EQ(aProtoInterface[2].iComPort, 4);

        // A line failure stops interface 1; the open dialog must show it stopped at once.
        buses.bus[0]->failLine();
        EXPECT_FALSE(buses.bus[0]->Connected());
        showsRunning(false);

        fWindowProc(cmdStartProtokollierung, 0);
        showsRunning(true);
        fWindowProc(cmdStopProtokollierung, 0);
        showsRunning(false);
        EXPECT_EQ(env.stored(1, QStringLiteral("Started")), QStringLiteral("0"));
        // Stopped again, the port can be changed.
        dlg->selectPort(0, 7);
        EXPECT_EQ(aProtoInterface[1].iComPort, 7);
        env.closeDialog();
        form.uEndLogging();
    }
    setConfigDialogHost(fake);
}

// The presenter itself sends the stop command while the question is up and answers No, so the
// dialog must take the state after the question and not from before it.
TEST(ConfigDialog, StopQuestionShowsWhatHappenedMeanwhile)
{
    // Command 3 arrives while the stop question is open; the answer No then
    // shows the interface stopped, as it is.
    DialogEnv env;
    ConfigDialogHost *fake = setConfigDialogHost(nullptr);
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    loggerapp::FakeBuses buses;
    {
        frmProto form(buses.factory());
        uLoadInterfaceSettings();
        form.Form_Load();
        frmProtoKonf *dlg = env.open();
        dlg->clickStartStop(0, QStringLiteral("Start"));
        ASSERT_TRUE(buses.bus[0]->Connected());
        kape::ui::RecordingMessagePresenter presenter;
        struct StopMeanwhile : kape::ui::MessagePresenter {
            int present(const kape::ui::MessageRequest &) override
            {
                fWindowProc(cmdStopProtokollierung, 0);
                return kape::ui::IDNO;
            }
        } meanwhile;
        kape::ui::ScopedMessagePresenter scoped(&meanwhile);
        dlg->clickStartStop(0, QStringLiteral("Stop"));
        EXPECT_FALSE(buses.bus[0]->Connected());
        EXPECT_FALSE(dlg->startButton(0)->isChecked());
        EXPECT_TRUE(dlg->stopButton(0)->isChecked());
        EXPECT_TRUE(dlg->cmbCom(0)->isEnabled());
        env.closeDialog();
        form.uEndLogging();
    }
    setConfigDialogHost(fake);
}

TEST(ConfigDialog, StartFailureShowsOneBoxWithDeviceAndReason)
{
    // The real bus control on a pseudo-terminal that another line holds:
    // the start through the dialog shows the tray form's box alone, and it
    // names the device and the system's reason.
    DialogEnv env;
    ConfigDialogHost *fake = setConfigDialogHost(nullptr);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto holder = kape::serial::createPosixSerialLine();
    ASSERT_EQ(holder->open(pty.slavePath()), kape::serial::OpenResult::Ok);
    const QString device = QString::fromStdString(pty.slavePath());
    // Port 3 is mapped to the pseudo-terminal's device, port 5 to nothing; aComPorts makes the
    // scan list both.
    env.app.mapPort(3, device);
    env.app.mapPort(5, QString());  // COM 5 stays unmapped
    aComPorts[1] = 3;
    aComPorts[4] = 5;
    const qint32 a = env.app.addProject(QStringLiteral("A"));
    env.setInterface(1, a, 3);
    env.setInterface(2, a, 5);
    {
        frmProto form;  // the real controls
        uLoadInterfaceSettings();
        form.Form_Load();
        frmProtoKonf *dlg = env.open();
        ASSERT_NE(dlg, nullptr);
        struct Case {
            int index;
            QString reason;
        };
        // Each reason is the line's text followed by the open result; one busy device, one
        // unmapped port.
        const std::vector<Case> cases = {
            {0, device + QStringLiteral(": device or resource busy (OpenPort 0xF001)")},
            {1, QStringLiteral("COM5 is not mapped to a device (settings section Ports) (OpenPort 0xF001)")},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.index);
            env.presenter.requests.clear();
            dlg->clickStartStop(c.index, QStringLiteral("Start"));
            ASSERT_EQ(env.presenter.requests.size(), 1u) << qPrintable(env.boxes().back());
            const auto &box = env.presenter.requests[0];
            // Box text: 50030 plus the row index, 50025, a blank line, 6200, then the error number
            // and the reason.
            EXPECT_EQ(box.text, fGetText(50030 + c.index) + QStringLiteral("\r\n") + fGetText(50025) + QStringLiteral("\r\n\r\n")
                                    + fGetText(6200) + QStringLiteral("\r\n-2147221503, ") + c.reason);
            EXPECT_EQ(box.title, fGetText(50036));
            EXPECT_FALSE(dlg->startButton(c.index)->isChecked());
            EXPECT_TRUE(dlg->cmbCom(c.index)->isEnabled());
            EXPECT_EQ(env.stored(c.index + 1, QStringLiteral("Started")), QStringLiteral("0"));
        }
        env.closeDialog();
        form.uEndLogging();
    }
    setConfigDialogHost(fake);
}

TEST(ConfigDialog, PortFailureTexts)
{
    struct Row {
        QString device;
        int error;
        quint16 result;
        int port;
        QString text;
    };
    const std::vector<Row> rows = {
        {"/dev/ttyUSB0", EBUSY, 0xF001, 3, "/dev/ttyUSB0: device or resource busy"},
        {"/dev/ttyUSB0", ENOENT, 0xF001, 3, "/dev/ttyUSB0: no such file or directory"},
        {"/dev/ttyS1", EACCES, 0xF001, 2, "/dev/ttyS1: permission denied"},
        {"/dev/ttyUSB0", 0, 0xF005, 3, "/dev/ttyUSB0: no bus interface answered"},
        {"/dev/ttyUSB0", 0, 0xF009, 3, "/dev/ttyUSB0: the bus interface did not answer its set-up commands"},
        {"/dev/ttyUSB0", 0, 0xF007, 3, "/dev/ttyUSB0: the device refused the line settings"},
        {"", 0, 0xF001, 9, "COM9 is not mapped to a device (settings section Ports)"},
        {"", 0, 0xF005, 0, "no bus interface answered"},
    };
    // The text comes from the result code and the error number; without a device, result 0xF001
    // gives the unmapped text with the port number, and another result gives the reason alone.
    for (const Row &r : rows)
        EXPECT_EQ(fPortFailureText(r.device, r.error, r.result, r.port), r.text) << qPrintable(r.text);
    // Error number 0 gives the hang-up text; otherwise the error's own text follows the device.
    EXPECT_EQ(fLineFailureText(QStringLiteral("/dev/ttyUSB0"), 0), QStringLiteral("/dev/ttyUSB0: the device hung up"));
    EXPECT_EQ(fLineFailureText(QStringLiteral("/dev/ttyUSB0"), EIO), QStringLiteral("/dev/ttyUSB0: input/output error"));
}

// No label of the configuration dialog is cut, on any of its pages, in any
// of the six languages.
TEST(ConfigDialog, NoLabelIsCutInAnyLanguage)
{
    QStringList faults;
    int checked = 0;
    for (int language = 1; language <= 6; ++language) {
        DialogEnv env;
        // Settings for this language, then the language database is reopened so captions come from
        // it.
        env.app.writeSettings(language);
        kape::lang::closeLangDB();
        ASSERT_EQ(kape::lang::initLangDB(kProgramTitle), kape::lang::InitResult::Ok);
        frmProtoKonf *dlg = env.open();
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        for (int page = 0; page < dlg->tabP()->count(); ++page) {
            dlg->tabP()->setCurrentIndex(page);
            QCoreApplication::processEvents();
            for (const QLabel *l : dlg->findChildren<QLabel *>()) {
                // Hidden, wrapping, empty, rich-text and multi-line labels are skipped: a single
                // line width says nothing about them.
                if (!l->isVisibleTo(dlg) || l->wordWrap() || l->text().isEmpty() || l->textFormat() == Qt::RichText
                    || l->text().contains(QLatin1Char('\n')))
                    continue;
                ++checked;
                const int need = l->fontMetrics().horizontalAdvance(l->text());
                // Room is the contents width minus the margin on both sides and the indent when
                // positive; a negative indent counts as 0.
                const int room = l->contentsRect().width() - 2 * l->margin() - std::max(l->indent(), 0);
                if (need > room)
                    faults << QStringLiteral("language %1, page %2: %3 '%4' needs %5 of %6 pixels")
                                  .arg(language)
                                  .arg(page)
                                  .arg(l->objectName(), l->text())
                                  .arg(need)
                                  .arg(room);
            }
        }
        env.closeDialog();
    }
    // Labels outside the tab pages are seen on every page, so one fault repeats; the repeats are
    // dropped.
    faults.removeDuplicates();
    // More than 24 labels must be checked, so skipping every label cannot pass.
    EXPECT_GT(checked, 6 * 4);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
