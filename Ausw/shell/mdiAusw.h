// The evaluation program's main window: the navigation tree on the left, the
// open view beside it, the toolbar and menus that offer what that view can
// do, the status bar with the open project, time and date.
//
// One view is open at a time. A click on a tree node unloads the open view
// unless it shows that node already, and loads the node's view after its
// set-up call; the toolbar shows only that view's buttons (the others are
// hidden) and the menus enable only its items. A button, drop-down item or
// menu item calls the open view's operation "uTbarSymb_<KEY>_Pressed" by
// name; when that fails or the view lacks it, the user is asked 50150/50151:
// Yes goes on, No or Cancel ends the program at once.
//
// The window's size, position and state are read from the settings at load
// and written at unload.
#pragma once

#include "Ausw/shell/AuswShell.h"
#include "Ausw/shell/ShellRules.h"

#include <QMainWindow>
#include <QMap>

#include <functional>

class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QScrollArea;

namespace kape::serial {
class Clock;
}

class mdiAusw : public QMainWindow, public AuswMainWindow {
    Q_OBJECT
public:
    // Makes the view object of a kind (once; the window keeps it). Empty, or
    // nullptr for a kind: the view entered in the table of view kinds
    // (ViewTable.h). Tests give views of their own.
    using ViewFactory = std::function<AuswView *(ViewKind kind, QWidget *parent)>;

    explicit mdiAusw(ViewFactory factory = {}, QWidget *parent = nullptr);
    ~mdiAusw() override;

    // ---- AuswMainWindow
    QWidget *form() override { return this; }
    ShellTree *treeView() override { return m_tree; }
    ShellToolbar *tbarSymb() override { return m_tbarSymb; }
    void uAktForTreeViewClick() override;
    bool fSetSymbView(const QString &sFrmDef) override;
    HTMLHelp &hHelp() override { return m_hHelp; }
    void uSetStatusText(int panel, const QString &text) override;
    QString fStatusText(int panel) const override;
    AuswView *fActiveView() const override { return m_active; }

    // ---- load, menus, position
    // Texts, tree, toolbar, position, then the first view (which shows the
    // window): the projects view, or with no project the empty view, a
    // disabled tree and message 50080/50081.
    void MDIForm_Load();
    void uFillTreeView();
    void uSetupToolbar();
    bool fSetMenuView(const QString &sFrmDef);
    void uLoadWindowPos();
    void uSaveWindowPos();
    // The room for a view (twips); may be negative.
    ClientSize fGetClientSize() const;

    // ---- handlers
    void tbarSymb_ButtonClick(const QString &key);
    void tbarSymb_ButtonMenuClick(const QString &itemKey);
    void smnuSymbShow_Click(int index);
    void tbarTree_ButtonClick(const QString &key);
    // A menu item: "mnuDatei", "mnuBackup", "mnuDatensatz", "mnuSortieren",
    // "mnuFilter", "mnuExtras" or "mnuHelp" and its index.
    void mnu_Click(const QString &menuArray, int index);
    // Splitter: x is the pointer's position within the splitter, in twips.
    void picSplit_MouseDown();
    void picSplit_MouseMove(int x);
    void picSplit_MouseUp();

    // ---- parts
    QAction *fMenuItem(const QString &menuArray, int index) const;
    QMenu *smnuSymb = nullptr;
    QAction *smnuSymbShow[2] = {};
    QToolBar *tbarTree = nullptr;
    QWidget *picTree = nullptr;
    QWidget *picSplit = nullptr;
    QWidget *pic = nullptr;
    QFrame *fraTree = nullptr;
    QLabel *lblTTitel = nullptr;
    QLabel *statPanel[3] = {};
    bool bSplitDrag = false;
    // The view object of a kind (made on first use).
    AuswView *fView(ViewKind kind);
    // Closes the open view (its object stays); none is open afterwards.
    void uUnloadViews();

    // ---- the data folder: settings, move, backup, restore
    // The settings item: the settings dialog; after OK the new language is
    // stored for the next start and a new data folder is moved to.
    void uShowSettings();
    // Moves the data folder from sOldPath to sNewPath (DataFolderMove.h).
    // True when the program works on the new folder.
    bool uChangeDatenpfad(const QString &sNewPath, const QString &sOldPath);
    // Opens the backup form in backup (0) or restore (1) mode, modally.
    void uShowDatensicherung(int iMode);
    // Every tree node collapsed, every view closed, toolbar and menus ROOT.
    void uCloseAllViews();
    // The window after the projects database was (re)opened: with projects
    // the projects view; without, the tree and its toolbar disabled,
    // 50080/50081 and status "2725 2080"; with no projects database, the
    // tree disabled and status "2725 4601".
    void uShowFromProjekte();
    // The clock the waits of a move or restore use (nullptr: the system's).
    void uSetClock(kape::serial::Clock *clock) { m_clock = clock; }
    kape::serial::Clock &fClock() const;

    // The tree, status panel 1 and the shown toolbar keys as text (the
    // program writes it to the file named by KAPE_AUSW_DUMP, for its tests).
    QString fDumpState() const;

    // Moves the focus into the shown view (its last focused control, else its
    // first one, else the view itself). False when no view is shown.
    bool uFocusView();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void buildMenus();
    void uShowFrame();
    void uSizeActiveView();
    // Calls a view operation; asks 50150/50151 when it fails (formName: the
    // toolbar's question names the view).
    void uDispatch(const QString &operation, bool nameView);
    void uUpdateClock();
    // The window's own keys: Ctrl+Tab and F6 between the tree and the view,
    // Enter in the tree into the view, Tab out of a grid at its last cell.
    bool fKeyboardMove(QWidget *target, const QKeyEvent *key);

    ViewFactory m_factory;
    ShellTree *m_tree = nullptr;
    ShellToolbar *m_tbarSymb = nullptr;
    QScrollArea *m_client = nullptr;
    QWidget *m_clientArea = nullptr;
    HTMLHelp m_hHelp;
    QMap<ViewKind, AuswView *> m_views;
    AuswView *m_active = nullptr;
    QMap<QString, QAction *> m_menuItems;  // "array:index"
    QMenu *m_tmnu[6] = {};
    WindowPos m_startPos;
    bool m_shownOnce = false;
    quint64 m_clickSerial = 0;   // tree clicks handled (uAktForTreeViewClick)
    bool m_endingAtOnce = false;
    kape::serial::Clock *m_clock = nullptr;
};
