// The rules of the evaluation program's main window, apart from its widgets:
// the tree definition, which view a tree node opens and how it is set up,
// which toolbar buttons and menu items a view offers, which view operation a
// button, drop-down item or menu item calls, the splitter and view sizes,
// the window position at start and the start project.
//
// Sizes are in twips (15 twips = 1 pixel).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>
#include <vector>

// ---- tree definition ----------------------------------------------------

// The program's string table (language-independent): string 1000 holds the
// first string number of the tree definition, 1001 the last; from there each
// group of four strings is a node: caption text number, parent key ("<none>"
// for a root), key, and "image,expanded image,selected image". "" for a
// number the table lacks.
QString fLoadResString(int id);

struct TreeNodeDef {
    qint32 captionNr = 0;
    QString parentKey;  // "" for a root node
    QString key;
    int image = 0;
    int expandedImage = 0;
    int selectedImage = 0;
    // The node's tag: its key for the standard evaluations, else none.
    QVariant tag;
};

// The nodes in definition order. Reading stops at the first group that
// cannot be read (a missing string, images that are not three numbers);
// *complete tells whether every group was read.
std::vector<TreeNodeDef> fTreeDefinition(bool *complete = nullptr);

// Tree images: 1 a closed group, 2 an open group, 3 an entry.
inline constexpr int kImgGroupClosed = 1;
inline constexpr int kImgGroupOpen = 2;
inline constexpr int kImgEntry = 3;

// ---- views ---------------------------------------------------------------

enum class ViewKind { None, ProjDef, Datengrundlage, ShowDatengrundlage, Auswertung };

// Form name of a view kind ("frmNone", "frmProjDef", ...).
QString fViewFormName(ViewKind kind);

// The key as the dispatch uses it: "EVAL_STD_..." and "EVAL_USR_..." become
// their first nine characters, every other key stays.
QString fViewKey(const QString &nodeKey);

struct ViewChoice {
    ViewKind kind = ViewKind::None;
    QString viewKey;      // the (shortened) key the toolbar and menus follow
    QString setupCall;    // "" none, else the view's set-up operation
    QVariant setupArg;
};

// The view of a selected node and its set-up call. Without an open project
// (projectOpen false) the nodes of the project's data (data basis,
// assignments, evaluations) show the empty view and the view key "ROOT".
ViewChoice fChooseView(const QString &nodeKey, const QVariant &nodeTag, bool projectOpen = true);

// ---- toolbar ---------------------------------------------------------------

// Tags of the eighteen buttons (index 1 to 18): text n caption, n+1 tooltip,
// n+2 key, n+3 image ("I" and a number), n+4 style ("S" and a number).
inline constexpr std::array<qint32, 18> kToolbarTags = {4300, 4305, 4310, 4315, 4320, 4325, 4330, 4335, 4340,
                                                        4345, 4350, 4360, 4365, 4380, 4385, 4390, 4395, 4400};
// Drop-down item tags of a button (text m, key m+1); empty for a plain button.
QList<qint32> fButtonMenuTags(int buttonIndex);
// Style numbers of the toolbar control.
inline constexpr int kStyleDefault = 0;
inline constexpr int kStyleSeparator = 3;
inline constexpr int kStyleDropDown = 5;

// Button indexes (1 to 18) shown and enabled for a view key; every other
// button is hidden.
QList<int> fSymbButtons(const QString &viewKey);

// The view operation of a toolbar button, a drop-down item and a menu item
// ("uTbarSymb_<KEY>_Pressed"); "" when the key or item calls none.
QString fButtonOperation(const QString &buttonKey);
QString fButtonMenuOperation(const QString &itemKey);
QString fMenuOperation(const QString &menuArray, int index);

// ---- menus -------------------------------------------------------------------

struct MenuItemRef {
    QString array;  // "mnuDatei", "mnuDatensatz", ...
    int index = 0;
    bool operator==(const MenuItemRef &o) const { return array == o.array && index == o.index; }
};

struct MenuItemDef {
    QString array;
    int index = 0;
    qint32 tag = 0;        // caption text number
    bool separator = false;
};
// Every menu item of the menu bar (submenu items included) in menu order:
// top-level items are "tmnu" 0 to 5.
const std::vector<MenuItemDef> &fMenuItems();

// Enabled in every view: separators, every item of mnuHelp, mnuExtras and
// mnuBackup, and mnuDatei 4, 6 and 8.
bool fMenuItemInBaseSet(const MenuItemDef &item);
// Items enabled beyond the base set for a view key.
QList<MenuItemRef> fMenuItemsFor(const QString &viewKey);

// ---- sizes -------------------------------------------------------------------

inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kMinViewWidth = 8325;
inline constexpr int kMinViewHeight = 6705;
inline constexpr int kMinTreeWidth = 1500;
inline constexpr int kTreeRightReserve = 3500;

struct ClientSize {
    int Width = 0;
    int Height = 0;
};

// The room for a view: client width minus tree panel, splitter and 60;
// client height minus cool bar, status bar, the strip and 60. May be negative.
ClientSize fClientSizeOf(int clientWidth, int clientHeight, int treeWidth, int splitWidth, int coolBarHeight,
                         int statusBarHeight, int stripHeight);
// A client size raised to the views' minimum (8325 x 6705).
ClientSize fViewSize(ClientSize free);

// The tree panel's width after a splitter move to w (tree width + pointer x):
// at least 1500, at most the frame's width - 3500; when the frame is too
// narrow for both, 1500 wins.
int fSplitterTreeWidth(int w, int frameWidth);

// ---- window position ----------------------------------------------------------

struct WindowPos {
    int Height = 0;
    int Width = 0;
    int Top = 0;
    int Left = 0;
    int WinState = 0;  // 0 normal, 1 minimised, 2 maximised
};

struct WindowPosPlan {
    WindowPos pos;                // what the window gets
    bool firstStart = false;      // all four sizes were 0: store the initial layout
    QStringList unreadable;       // names of values that were not whole numbers
};

// The values as stored (Height, Width, Top, Left, WinState; a missing value is
// "") and the screen size in twips. Unreadable values count as 0; stored
// sizes are corrected so the window lies on the screen; on first start the
// window is 12030 x 8925 (or the screen size when smaller) and centred.
WindowPosPlan fPlanWindowPos(const std::array<QString, 5> &values, int screenWidth, int screenHeight);
inline const std::array<QString, 5> kWindowPosNames = {QStringLiteral("Height"), QStringLiteral("Width"),
                                                       QStringLiteral("Top"), QStringLiteral("Left"),
                                                       QStringLiteral("WinState")};

// A stored whole number as the window position reads it; nullopt when the
// text is not one (empty included).
std::optional<qint32> fWholeNumber(const QString &text);

// ---- start project ---------------------------------------------------------------

// The project ids of interfaces 1 to 4 as stored (Projekt_ID; missing, empty
// or not a number counts as 0) into ids[1..4]; the first non-zero one,
// visiting the interfaces 1 to 4, is the start project (0: none).
qint32 fStartProjekt(const std::array<QString, 4> &stored, std::array<qint32, 5> &ids);
