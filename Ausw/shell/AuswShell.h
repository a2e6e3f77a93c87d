// What the views of the evaluation program (evaluations, data basis) use of
// the program and its main window -- the only header through which they
// reach the main window, so a small test host can stand in for it.
//
//   Program-wide state: gWS, gdbProjekte, grsProjekte, gdbEval, gDataPath,
//     gProjektID, gaProjektID, gbProjekteChangedBusy, gbDataFolderBusy,
//     gsCodeCardDoorVal, aInterface of tInterfaceState.
//   AuswView: the base of every view (child window of the main window).
//   ShellTree: the main window's tree `treeView` (nodes by key, tag, index;
//     selecting a node by program runs no click reaction).
//   ShellToolbar: the main toolbar `tbarSymb` (buttons by key, enabled state).
//   AuswMainWindow: the main window `mdiAusw` as the views see it:
//     uAktForTreeViewClick, fSetSymbView, hHelp, the status bar.
//   fPrinter(): the program's one printer (the system default) whose
//     orientation preview and print use.
//
// Views and their operations
// --------------------------
// A view is made once and kept for the program's run: the main window loads
// it (Form_Load, shown in the client area) and unloads it (Form_Unload,
// window hidden); its members survive an unload. A view carries in `Tag` the
// key of the tree node it shows; the main window keeps a view whose Tag
// equals the clicked node's key.
//
// Before loading a view the main window calls its set-up operation by name:
// `uSetInterfaceNr(qint16)` (frmDatengrundlage), `uSetDGTyp(QString)`
// (frmShowDatengrundlage), `uSetDataFilter(QVariant)` (frmAuswertung; a
// QString key or a qint32 evaluation number). Toolbar buttons, drop-down
// items and menu items call the active view's operation
// `uTbarSymb_<KEY>_Pressed()` by name. Declare both kinds as Q_INVOKABLE
// members; an operation answers bool, false when it failed (the main window
// then asks 50150/50151: go on or end the program). An operation the view
// lacks counts as failed.
#pragma once

#include "platform/db/Database.h"
#include "shared/HTMLHelp.h"

#include <QDateTime>
#include <QIcon>
#include <QMap>
#include <QToolBar>
#include <QTreeWidget>
#include <QVariant>
#include <QWidget>

#include <array>

class QMenu;
class QPrinter;

// ---- program-wide state ------------------------------------------------

// One interface of the open project (index 1 to 4 of aInterface).
struct tInterfaceState {
    bool bZUKUpdated = false;    // a take-over date is known
    QDateTime dLastZUKUpdate;    // last take-over from the programming software
    qint32 lZUKProjID = 0;       // assigned programming-software project, 0 none
    qint16 iComPort = 0;         // the logging program's COM port, 0 none
    bool bQXUpdated = false;     // a read-out date is known
    QDateTime dLastQXUpdate;     // last read-out of the access controller
};
// Index = interface number 1 to 4 (index 0 unused).
extern std::array<tInterfaceState, 5> aInterface;
// Every interface back to: port 0, project 0, both flags false, no dates.
void uResetInterfaceStates();

// Opens the program's databases; no transactions (edits that must go in as
// a whole are buffered by the form and written in one short transaction on
// the database itself).
class Workspace {
public:
    // The projects database (synchronous NORMAL) or an event database
    // (synchronous FULL). Closes what `db` held first. False with the reason
    // in lastError().
    bool OpenDatabase(kape::db::Database &db, const QString &path, bool eventDatabase);
    QString lastError() const { return m_error; }

private:
    QString m_error;
};

extern Workspace gWS;
// KAPE_Projekte.mdb of the data folder, and its project list
// "SELECT * from Projekte ORDER BY ProjektNr, ProjektName" (current row: the
// open project).
extern kape::db::Database gdbProjekte;
extern kape::db::RecordSet grsProjekte;
// The open project's event database; not open while no project is.
extern kape::db::Database gdbEval;
// The data folder without a trailing separator.
extern QString gDataPath;
// ProjektID of the open (or last chosen) project; 0 none.
extern qint32 gProjektID;
// Projekt_ID of the logging interfaces 1 to 4 as read at start.
extern std::array<qint32, 5> gaProjektID;
// Set while the receiver of a changed project list works.
extern bool gbProjekteChangedBusy;
// Set while the data folder is being moved or restored: the logging
// program's commands 2 and 5 (which would open a database in the folder
// being replaced) are dropped meanwhile.
extern bool gbDataFolderBusy;
// The numeric value of an assignment's identifier in SQL (ORDER BY of
// fingerprints): jetVal("CodeCardDoor").
extern QString gsCodeCardDoorVal;

// The program's printer (system default), made on first use.
QPrinter &fPrinter();

// ---- the tree -----------------------------------------------------------

// The main window's tree. Nodes are found by their key (unique); each node
// has a text, a tag, and three images (1 closed group, 2 open group, 3
// entry): image, expanded image, selected image. A node's index is its
// 1-based place in display order (parents before children).
class ShellTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit ShellTree(QWidget *parent = nullptr);

    // Adds a node as the last child of parentKey ("" adds a root node).
    // False when the key exists already or the parent does not.
    bool fAddNode(const QString &parentKey, const QString &key, const QString &text, int image,
                  int expandedImage, int selectedImage, const QVariant &tag = QVariant());
    bool fExists(const QString &key) const;
    QTreeWidgetItem *fNode(const QString &key) const;

    QString fText(const QString &key) const;
    QVariant fTag(const QString &key) const;
    QString fParentKey(const QString &key) const;     // "" for a root node or no node
    int fIndex(const QString &key) const;             // 0 when there is no such node
    QString fKeyAt(int index) const;
    // Images 0 image, 1 expanded image, 2 selected image.
    int fImage(const QString &key, int which) const;
    void uSetSelectedImage(const QString &key, int image);
    QStringList fChildKeys(const QString &parentKey) const;
    // Every key in display order.
    QStringList fAllKeys() const;

    // Removes a node with its children. False when there is none.
    bool fRemoveNode(int index);
    bool fRemoveNodeByKey(const QString &key);

    // Selects a node without the click reaction. False when there is none.
    bool fSelectNode(const QString &key);
    QString fSelectedKey() const;
    QVariant fSelectedTag() const;
    int fSelectedIndex() const;

    bool fIsExpanded(const QString &key) const;
    void uSetExpanded(const QString &key, bool expanded);
    // Every node expanded / collapsed. Collapsing moves the selection from a
    // node that became hidden to its nearest shown ancestor (no click reaction).
    void uExpandAll();
    void uCollapseAll();

    static QIcon fImageIcon(int image);

signals:
    // The user selected a node (mouse or keyboard), or clicked the selected one.
    void nodeClick(const QString &key);
    // A node with children was collapsed or expanded (leaves never report).

    void nodeCollapse(const QString &key);
    void nodeExpand(const QString &key);

private:
    void updateIcon(QTreeWidgetItem *item) const;
    bool m_programSelect = false;
    bool m_changedByUser = false;
};

// ---- the toolbar ----------------------------------------------------------

// The main toolbar. Buttons are numbered 1 to n in their order and found by
// their key; a button with the drop-down style has items with keys of their
// own. A button's state set by the program never raises a click.
class ShellToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit ShellToolbar(QWidget *parent = nullptr);

    struct Item {
        QString text;
        QString key;
    };
    // Appends a button (style 3: a separator; style 5: with a drop-down).
    void uAddButton(qint32 tag, const QString &caption, const QString &toolTip, const QString &key,
                    const QIcon &icon, int style, const QList<Item> &items = {});
    int fButtonCount() const { return int(m_buttons.size()); }
    QString fKey(int index) const;        // "" out of range
    QAction *fButton(int index) const;    // nullptr out of range
    QAction *fButton(const QString &key) const;  // first button with that key
    qint32 fTag(int index) const;

    bool fExists(const QString &key) const { return fButton(key) != nullptr; }
    bool fEnabled(const QString &key) const;
    bool fVisible(const QString &key) const;
    // Enables or disables a button (no click). Unknown keys: nothing.
    void uSetEnabled(const QString &key, bool enabled);
    void uSetShown(int index, bool shown);
    // Keys of the buttons shown, in order (separators as "-").
    QStringList fShownKeys() const;
    // Keys of a drop-down button's items.
    QStringList fItemKeys(const QString &key) const;

    // Button captions shown (the texts of their tags) or emptied.
    void uSetCaptions(const QStringList &captions);
    QString fCaption(int index) const;

signals:
    void buttonClick(const QString &key);
    void buttonMenuClick(const QString &itemKey);

private:
    struct Button {
        QAction *action = nullptr;
        qint32 tag = 0;
        QString key;
        int style = 0;
        QMenu *menu = nullptr;
    };
    std::vector<Button> m_buttons;
};

// ---- views ----------------------------------------------------------------

class AuswMainWindow;

class AuswView : public QWidget {
    Q_OBJECT
public:
    // formName: the view's form name ("frmAuswertung"), its object name.
    explicit AuswView(const QString &formName, QWidget *parent = nullptr);

    // Key of the tree node the view shows ("" none).
    QString Tag;

    bool isLoaded() const { return m_loaded; }
    // Loading: Form_Load runs. Unloading: Form_QueryUnload, then Form_Unload
    // runs and the window is hidden; the object and its members stay. Both
    // are the main window's. mayKeep: the user may keep the view open (a
    // click on another node); the program's own ends pass false and the
    // view always unloads. False when the view stays loaded.
    void uLoad();
    bool uUnload(bool mayKeep = false);

protected:
    virtual void Form_Load() {}
    // Asked before the unload; false keeps the view loaded (only honoured
    // when mayKeep is true).
    virtual bool Form_QueryUnload(bool mayKeep) { (void)mayKeep; return true; }
    virtual void Form_Unload() {}
    virtual void Form_Resize() {}
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_loaded = false;
};

// ---- the main window ------------------------------------------------------

class AuswMainWindow {
public:
    virtual ~AuswMainWindow();

    // The main window itself (dialogs centre over it, the hourglass shows
    // over it).
    virtual QWidget *form() = 0;
    virtual ShellTree *treeView() = 0;
    virtual ShellToolbar *tbarSymb() = 0;
    // Opens the view of the selected tree node (what a click on it does).
    virtual void uAktForTreeViewClick() = 0;
    // Shows and enables the toolbar buttons of a view key, hides the others.
    virtual bool fSetSymbView(const QString &sFrmDef) = 0;
    // The program's help object.
    virtual HTMLHelp &hHelp() = 0;
    // Status bar panels 1 to 3.
    virtual void uSetStatusText(int panel, const QString &text) = 0;
    virtual QString fStatusText(int panel) const = 0;
    // The view open now (nullptr none).
    virtual AuswView *fActiveView() const = 0;
};

// The main window in use (nullptr before it exists). The main window
// registers itself; a test host does the same.
AuswMainWindow *fMainWindow();
void uSetMainWindow(AuswMainWindow *host);

// Calls a view's set-up operation by name with one argument. False when the
// view has no such operation.
bool fCallViewSetup(QObject *view, const QString &operation, const QVariant &argument);
// Calls "uTbarSymb_<KEY>_Pressed" (given whole) on a view. False when the
// view is missing, lacks the operation, or the operation answered false.
bool fCallViewOperation(QObject *view, const QString &operation);
