/*
 * Implements the main window: a toolbar on top, a tree on the left, a draggable splitter strip, a
 * scroll area holding one view at a time, and a status bar showing project, time and date.
 * Selecting a tree node runs uAktForTreeViewClick. It unloads the active view (which may refuse),
 * picks a view kind, creates or reuses it through fView, enables the toolbar buttons and menu
 * items meant for it, then sizes and loads it. Toolbar, popup and menu commands are turned into
 * operation names and passed to the active view by uDispatch. An application-wide event filter
 * moves keyboard focus between tree and view. Layout sizes are worked out in twips and converted
 * with px and twips.
 */
#include "Ausw/shell/mdiAusw.h"

#include "Ausw/shell/ViewTable.h"
#include "Ausw/shell/frmNone.h"
#include "Ausw/shell/frmProjDef.h"
#include "Ausw/shell/frmSetPasswort.h"
#include "shared/DateText.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"
#include "shared/frmAbout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rounds to the nearest pixel, so px(twips(n)) gives back n, but twips(px(t)) can differ from t
// when t is not a multiple of kTwipsPerPixel.
int px(int twips)
{
    return qRound(double(twips) / kTwipsPerPixel);
}

int twips(int pixels)
{
    // Exact, with no rounding; all sizes handed to the twip-based helpers pass through here.
    return pixels * kTwipsPerPixel;
}

// The splitter strip between the tree and the views.
class SplitStrip : public QWidget {
public:
    // Starts as a child of the window so it can keep the window pointer; buildForm then moves it
    // into the central layout.
    explicit SplitStrip(mdiAusw *owner)
        : QWidget(owner), m_owner(owner)
    {
        setCursor(Qt::SplitHCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            m_owner->picSplit_MouseDown();
    }
    // x is relative to the strip, so it is an offset, negative when dragging left, that
    // picSplit_MouseMove adds to the tree width.
    void mouseMoveEvent(QMouseEvent *e) override { m_owner->picSplit_MouseMove(twips(int(e->position().x()))); }
    // Any button release ends the drag, not only the left one.
    void mouseReleaseEvent(QMouseEvent *) override { m_owner->picSplit_MouseUp(); }

private:
    mdiAusw *m_owner;
};

// Toolbar pictures by image number (the texts n+3 of the buttons).
QIcon toolbarIcon(int image)
{
    struct Pic {
        const char *theme;
        QStyle::StandardPixmap fallback;
    };
    // Indexed by image number; entry 0 only fills the slot so that numbers start at 1.
    static const Pic pics[] = {
        {nullptr, QStyle::SP_CustomBase},
        {"go-first", QStyle::SP_MediaSkipBackward},          // 1 first record
        {"go-last", QStyle::SP_MediaSkipForward},            // 2 last record
        {"document-save", QStyle::SP_DialogSaveButton},      // 3 save
        {"edit-delete", QStyle::SP_TrashIcon},               // 4 delete
        {"folder", QStyle::SP_DirHomeIcon},                  // 5 projects
        {"document-open", QStyle::SP_FileDialogDetailedView},  // 6 programming-software project
        {"view-refresh", QStyle::SP_BrowserReload},          // 7 take-over again
        {"network-wired", QStyle::SP_DriveNetIcon},          // 8 read out
        {"document-print", QStyle::SP_FileDialogContentsView},  // 9 print
        {"document-send", QStyle::SP_ArrowRight},            // 10 export
        {"view-sort-ascending", QStyle::SP_ArrowUp},         // 11 sort
        {"edit-find", QStyle::SP_FileDialogContentsView},    // 12 search
        {"view-filter", QStyle::SP_FileDialogListView},      // 13 filter
        {"document-save-as", QStyle::SP_DialogSaveButton},   // 14 save filter
        {"edit-clear", QStyle::SP_DialogDiscardButton},      // 15 delete filter
    };
    // Numbers below 1, including 0, or past the table give an empty icon.
    if (image < 1 || image >= int(std::size(pics)))
        return {};
    const QIcon fallback = QApplication::style()->standardIcon(pics[image].fallback);
    // The theme icon is used when the current icon theme has it; otherwise the style's standard
    // pixmap is used.
    return QIcon::fromTheme(QString::fromLatin1(pics[image].theme), fallback);
}

// The tool bar keeps the height of its buttons when a view shows none, so
// the tree and the views below it do not move from view to view.
void uKeepToolbarHeight(ShellToolbar *bar)
{
    // Measures every button that has a widget, not just the shown ones, so the height does not
    // depend on which view is active.
    int button = 0;
    for (int i = 1; i <= bar->fButtonCount(); ++i) {
        if (QWidget *w = bar->widgetForAction(bar->fButton(i)))
            button = std::max(button, w->sizeHint().height());
    }
    // With no measurable button, the minimum height is left as it is.
    if (button == 0)
        return;
    const int margin = bar->style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, bar)
                       + bar->style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, bar);
    // Adds margin and frame on both sides. For example, a 30-pixel button with item margin 2 and
    // frame width 1 needs 30 + 2·3 = 36.
    bar->setMinimumHeight(button + 2 * margin);
}

// The tree panel is at least as wide as its longest label needs (with its
// indentation, image and a scroll bar), so that no label is cut in any
// language; the splitter can still widen it.
void uFitTreeWidth(QWidget *panel, ShellTree *tree)
{
    const QFontMetrics fm(tree->font());
    QStyle *st = tree->style();
    // Uses the tree's own icon size when set, otherwise the style's small icon size.
    const int icon = tree->iconSize().isValid() ? tree->iconSize().width()
                                                : st->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    int need = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // A top-level item counts as depth 1, so its text is indented once, and a grandchild's
        // three times.
        int depth = 1;
        for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        // The widest item sets the need: indentation, then icon, then text width.
        need = std::max(need, depth * tree->indentation() + icon + fm.horizontalAdvance((*it)->text(0)));
    }
    // The text's margins and the image's spacing, the tree's frame, its
    // scroll bar, and the panel's frame and margins.
    need += 2 * (st->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) + 4 + 2 * tree->frameWidth()
            + st->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree) + 8;
    // Only ever widens the panel; a panel already wider, for example after uLoadWindowPos, keeps
    // its width.
    if (need > panel->width())
        panel->setFixedWidth(need);
}

}  // namespace

// ---- construction ------------------------------------------------------------

mdiAusw::mdiAusw(ViewFactory factory, QWidget *parent)
    : QMainWindow(parent), m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("mdiAusw"));
    setProperty("tag", 1000);
    // The F1 key in the tree and wherever a view names no topic of its own.
    uSetHelpContextID(this, 1004);
    // The form must exist before the menus and before the window registers itself, since both
    // build on its widgets and menu bar.
    buildForm();
    buildMenus();
    uSetMainWindow(this);
    // Keys are looked at before the focused control: a grid would take Tab
    // and Ctrl+Tab for its cells and never let go.
    qApp->installEventFilter(this);
}

mdiAusw::~mdiAusw()
{
    // Clears the registration only if this window still holds it, so a main window registered
    // later is left alone.
    if (fMainWindow() == this)
        uSetMainWindow(nullptr);
}

void mdiAusw::buildForm()
{
    // The cool bar: the main toolbar on top.
    m_tbarSymb = new ShellToolbar(this);
    m_tbarSymb->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, m_tbarSymb);
    m_tbarSymb->setContextMenuPolicy(Qt::CustomContextMenu);
    // Right-clicking the toolbar opens the caption menu at the click point, mapped to screen
    // coordinates.
    connect(m_tbarSymb, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { smnuSymb->popup(m_tbarSymb->mapToGlobal(pos)); });
    connect(m_tbarSymb, &ShellToolbar::buttonClick, this, &mdiAusw::tbarSymb_ButtonClick);
    connect(m_tbarSymb, &ShellToolbar::buttonMenuClick, this, &mdiAusw::tbarSymb_ButtonMenuClick);

    smnuSymb = new QMenu(this);
    smnuSymb->setObjectName(QStringLiteral("smnuSymb"));
    // Two entries: index 0 adds captions under the buttons and index 1 removes them (see
    // smnuSymbShow_Click).
    for (int k = 0; k < 2; ++k) {
        smnuSymbShow[k] = smnuSymb->addAction(QString());
        smnuSymbShow[k]->setObjectName(QStringLiteral("smnuSymbShow_%1").arg(k));
        smnuSymbShow[k]->setProperty("tag", 4290 + k);
        connect(smnuSymbShow[k], &QAction::triggered, this, [this, k]() { smnuSymbShow_Click(k); });
    }

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    pic = new QWidget(central);
    pic->setObjectName(QStringLiteral("pic"));
    // The strip's height is fixed and is counted in fGetClientSize, so changing it changes every
    // view's size.
    pic->setFixedHeight(px(60));
    v->addWidget(pic);
    auto *h = new QHBoxLayout();
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    v->addLayout(h, 1);

    // The tree panel.
    picTree = new QWidget(central);
    picTree->setObjectName(QStringLiteral("picTree"));
    // The starting width; uFitTreeWidth may widen it and the splitter moves it afterwards.
    picTree->setFixedWidth(px(3460));
    auto *treeLayout = new QVBoxLayout(picTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    fraTree = new QFrame(picTree);
    fraTree->setObjectName(QStringLiteral("fraTree"));
    fraTree->setFrameShape(QFrame::StyledPanel);
    treeLayout->addWidget(fraTree);
    auto *fl = new QVBoxLayout(fraTree);
    fl->setContentsMargins(2, 2, 2, 2);
    fl->setSpacing(2);
    auto *picLT = new QFrame(fraTree);
    picLT->setObjectName(QStringLiteral("picLT"));
    auto *lt = new QHBoxLayout(picLT);
    lt->setContentsMargins(0, 0, 0, 0);
    auto *panTTitel = new QFrame(picLT);
    panTTitel->setObjectName(QStringLiteral("panTTitel"));
    panTTitel->setFrameShape(QFrame::Panel);
    panTTitel->setFrameShadow(QFrame::Sunken);
    auto *pt = new QHBoxLayout(panTTitel);
    pt->setContentsMargins(4, 2, 4, 2);
    lblTTitel = new QLabel(panTTitel);
    lblTTitel->setObjectName(QStringLiteral("lblTTitel"));
    lblTTitel->setProperty("tag", 4295);
    QFont bold = lblTTitel->font();
    bold.setBold(true);
    lblTTitel->setFont(bold);
    pt->addWidget(lblTTitel, 1);
    lt->addWidget(panTTitel, 1);
    tbarTree = new QToolBar(picLT);
    tbarTree->setObjectName(QStringLiteral("tbarTree"));
    tbarTree->setIconSize(QSize(16, 16));
    QAction *closeAll = tbarTree->addAction(QApplication::style()->standardIcon(QStyle::SP_TitleBarShadeButton),
                                            QString());
    closeAll->setObjectName(QStringLiteral("tbarTree_CLOSE"));
    // The data strings are the keys that tbarTree_ButtonClick compares against.
    closeAll->setData(QStringLiteral("CLOSE"));
    QAction *openAll = tbarTree->addAction(QApplication::style()->standardIcon(QStyle::SP_TitleBarUnshadeButton),
                                           QString());
    openAll->setObjectName(QStringLiteral("tbarTree_OPEN"));
    openAll->setData(QStringLiteral("OPEN"));
    connect(tbarTree, &QToolBar::actionTriggered, this,
            [this](QAction *a) { tbarTree_ButtonClick(a->data().toString()); });
    lt->addWidget(tbarTree);
    fl->addWidget(picLT);
    m_tree = new ShellTree(fraTree);
    fl->addWidget(m_tree, 1);
    // The key is ignored; uAktForTreeViewClick reads the selection from the tree itself.
    connect(m_tree, &ShellTree::nodeClick, this, [this](const QString &) { uAktForTreeViewClick(); });
    connect(m_tree, &ShellTree::nodeCollapse, this,
            [this](const QString &key) { m_tree->uSetSelectedImage(key, kImgGroupClosed); });
    connect(m_tree, &ShellTree::nodeExpand, this,
            [this](const QString &key) { m_tree->uSetSelectedImage(key, kImgGroupOpen); });
    h->addWidget(picTree);

    // The splitter.
    picSplit = new SplitStrip(this);
    picSplit->setObjectName(QStringLiteral("picSplit"));
    picSplit->setFixedWidth(px(60));
    // Reparented after construction; m_owner still points at the window, so drag events reach
    // mdiAusw.
    picSplit->setParent(central);
    h->addWidget(picSplit);

    // The client area of the views.
    m_client = new QScrollArea(central);
    m_client->setObjectName(QStringLiteral("mdiClient"));
    m_client->setFrameShape(QFrame::NoFrame);
    m_client->setBackgroundRole(QPalette::Dark);
    // Created without a parent; setWidget below makes the scroll area its owner.
    m_clientArea = new QWidget();
    m_clientArea->setObjectName(QStringLiteral("mdiClientArea"));
    m_client->setWidget(m_clientArea);
    // Not resizable: the views set the area's size, and the scroll area shows scroll bars when the
    // window is smaller than that.
    m_client->setWidgetResizable(false);
    h->addWidget(m_client, 1);
    setCentralWidget(central);

    // The status bar: project, time, date.
    QStatusBar *statBar = statusBar();
    statBar->setObjectName(QStringLiteral("statBar"));
    // Panel 1 stretches on the left and panels 2 and 3 stay at the right; uSetStatusText and
    // fStatusText number them from 1.
    for (int k = 0; k < 3; ++k) {
        statPanel[k] = new QLabel(statBar);
        statPanel[k]->setObjectName(QStringLiteral("statBar_Panel%1").arg(k + 1));
        statPanel[k]->setFrameShape(QFrame::Panel);
        statPanel[k]->setFrameShadow(QFrame::Sunken);
        statPanel[k]->setContentsMargins(4, 0, 4, 0);
        if (k == 0)
            statBar->addWidget(statPanel[k], 1);
        else
            statBar->addPermanentWidget(statPanel[k]);
    }
    // Ticks each second; the direct call fills time and date at once instead of after the first
    // tick.
    auto *clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, &mdiAusw::uUpdateClock);
    clock->start(1000);
    uUpdateClock();
}

void mdiAusw::buildMenus()
{
    // Definitions are read in order: each "tmnu" entry opens a top menu that later items join, and
    // mnuBackup items join the submenu made by mnuDatei 6. So a top menu must come before its
    // items, and that submenu before any mnuBackup item.
    QMenu *current = nullptr;
    QMenu *backup = nullptr;
    for (const MenuItemDef &d : fMenuItems()) {
        const QString name = d.array + QLatin1Char('_') + QString::number(d.index);
        if (d.array == QLatin1String("tmnu")) {
            current = menuBar()->addMenu(QString());
            current->setObjectName(name);
            current->setProperty("tag", d.tag);
            m_tmnu[d.index] = current;
            continue;
        }
        QAction *a = nullptr;
        if (d.array == QLatin1String("mnuDatei") && d.index == 6) {
            backup = current->addMenu(QString());
            backup->setObjectName(QStringLiteral("mnuBackupMenu"));
            backup->setProperty("tag", d.tag);
            a = backup->menuAction();
        } else if (d.array == QLatin1String("mnuBackup")) {
            a = backup->addAction(QString());
        } else if (d.separator) {
            a = current->addSeparator();
        } else {
            a = current->addAction(QString());
        }
        a->setObjectName(name);
        a->setProperty("tag", d.tag);
        // Separators and the submenu holder get no click handler; every other item reports its
        // array and index to mnu_Click.
        if (!d.separator && !(d.array == QLatin1String("mnuDatei") && d.index == 6)) {
            const QString array = d.array;
            const int index = d.index;
            connect(a, &QAction::triggered, this, [this, array, index]() { mnu_Click(array, index); });
        }
        // Separators are stored too, under the same "array:index" key fMenuItem builds, so
        // fSetMenuView finds them and counts none as missing.
        m_menuItems.insert(d.array + QLatin1Char(':') + QString::number(d.index), a);
    }
}

QAction *mdiAusw::fMenuItem(const QString &menuArray, int index) const
{
    // An unknown key gives nullptr, which callers test.
    return m_menuItems.value(menuArray + QLatin1Char(':') + QString::number(index));
}

// ---- load -------------------------------------------------------------------

void mdiAusw::MDIForm_Load()
{
    // 1, 2.
    uSetFormTexts(this);
    setWindowTitle(fGetText(1000));
    // Index 0 is the collapse-all action and index 1 the expand-all action, in the order buildForm
    // added them.
    tbarTree->actions().value(0)->setToolTip(fGetText(4296));
    tbarTree->actions().value(1)->setToolTip(fGetText(4297));
    // 3 to 5.
    uFillTreeView();
    uSetupToolbar();
    uLoadWindowPos();
    // Runs after the tree is filled and texts are set, so it measures the labels in the current
    // language.
    uFitTreeWidth(picTree, m_tree);
    // 6.
    const bool noProject = grsProjekte.eof() && grsProjekte.bof() && grsProjekte.recordCount() == 0;
    if (noProject) {
        // With no project, the root view is shown and the tree and its toolbar are disabled, so no
        // other node can be chosen; then the message follows.
        m_tree->fSelectNode(QStringLiteral("ROOT"));
        uAktForTreeViewClick();
        tbarTree->setEnabled(false);
        m_tree->setEnabled(false);
        fMsgBox(QStringLiteral("50080, 50081"), 64, QStringLiteral("50082"));
    } else {
        m_tree->fSelectNode(QStringLiteral("PROJ_DEF"));
        uAktForTreeViewClick();
    }
    // 7, 8.
    uSizeActiveView();
    QCoreApplication::processEvents();
}

void mdiAusw::uFillTreeView()
{
    for (const TreeNodeDef &d : fTreeDefinition()) {
        // Stops at the first node fAddNode refuses, so later nodes, and any children under it, are
        // not added.
        if (!m_tree->fAddNode(d.parentKey, d.key, fGetText(d.captionNr), d.image, d.expandedImage, d.selectedImage,
                              d.tag))
            return;
    }
}

void mdiAusw::uSetupToolbar()
{
    // Each button uses texts n to n+4: three passed to uAddButton, n+3 as the image number and n+4
    // as the style, each read after its first character. For example, a text "#5" gives image 5,
    // and a non-number gives 0 and so no icon.
    for (std::size_t i = 0; i < kToolbarTags.size(); ++i) {
        const qint32 n = kToolbarTags[i];
        const int image = fGetText(n + 3).mid(1).toInt();
        const int style = fGetText(n + 4).mid(1).toInt();
        QList<ShellToolbar::Item> items;
        // Only drop-down buttons get menu items, two texts (m and m+1) per item, from the list for
        // button number i+1.
        if (style == kStyleDropDown) {
            for (qint32 m : fButtonMenuTags(int(i) + 1))
                items.append({fGetText(m), fGetText(m + 1)});
        }
        m_tbarSymb->uAddButton(n, fGetText(n), fGetText(n + 1), fGetText(n + 2), toolbarIcon(image), style, items);
    }
}

// ---- toolbar and menus by view --------------------------------------------------

bool mdiAusw::fSetSymbView(const QString &sFrmDef)
{
    // Every button from 1 to the tag count is hidden, and then only the view's listed buttons are
    // shown again.
    const QList<int> shown = fSymbButtons(sFrmDef);
    QString missing;
    for (int i = 1; i <= int(kToolbarTags.size()); ++i) {
        if (!m_tbarSymb->fButton(i) && missing.isEmpty())
            missing = QStringLiteral("Toolbar button %1 does not exist.").arg(i);
        m_tbarSymb->uSetShown(i, false);
    }
    for (int i : shown)
        m_tbarSymb->uSetShown(i, true);
    // Refits the height after the set of shown buttons changed.
    uKeepToolbarHeight(m_tbarSymb);
    if (!missing.isEmpty()) {
        uSetCurrentError(9, missing);
        fMsgBox(QStringLiteral("50100"), 16, QStringLiteral("50101"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return false;
    }
    return true;
}

bool mdiAusw::fSetMenuView(const QString &sFrmDef)
{
    QString missing;
    // Each item other than a top menu is enabled or disabled by the base set, then the view's own
    // items are enabled on top; only the first missing item is named.
    for (const MenuItemDef &d : fMenuItems()) {
        if (d.array == QLatin1String("tmnu"))
            continue;
        QAction *a = fMenuItem(d.array, d.index);
        if (!a) {
            if (missing.isEmpty())
                missing = QStringLiteral("Menu item %1(%2) does not exist.").arg(d.array).arg(d.index);
            continue;
        }
        a->setEnabled(fMenuItemInBaseSet(d));
    }
    // This pass only enables, so a view cannot switch off an item of the base set.
    for (const MenuItemRef &r : fMenuItemsFor(sFrmDef)) {
        if (QAction *a = fMenuItem(r.array, r.index))
            a->setEnabled(true);
    }
    // Help contents, index and search are switched off whenever no help is available, whatever the
    // view lists.
    if (!fHelpAvailable()) {
        for (int i = 0; i <= 2; ++i) {
            if (QAction *a = fMenuItem(QStringLiteral("mnuHelp"), i))
                a->setEnabled(false);
        }
    }
    // This item stays hidden in every view.
    if (QAction *a = fMenuItem(QStringLiteral("mnuDatei"), 4))
        a->setVisible(false);
    if (!missing.isEmpty()) {
        uSetCurrentError(9, missing);
        fMsgBox(QStringLiteral("50110"), 16, QStringLiteral("50111"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return false;
    }
    return true;
}

// ---- views --------------------------------------------------------------------------

AuswView *mdiAusw::fView(ViewKind kind)
{
    // Views are created once per kind and kept. Later calls return the same object, hidden or
    // shown.
    if (AuswView *v = m_views.value(kind))
        return v;
    AuswView *v = nullptr;
    // Order of sources: the factory passed to the constructor, then fMakeView, then the empty
    // view.
    if (m_factory)
        v = m_factory(kind, m_clientArea);
    if (!v)
        v = fMakeView(kind, m_clientArea);
    if (!v) {
        // A kind no room entered in the table: the empty view stands in.
        qWarning("mdiAusw: no view entered for %s", qPrintable(fViewFormName(kind)));
        v = new frmNone(m_clientArea);
    }
    // Every view is a hidden child of the client area until uAktForTreeViewClick shows it.
    v->setParent(m_clientArea);
    v->hide();
    m_views.insert(kind, v);
    return v;
}

void mdiAusw::uAktForTreeViewClick()
{
    // Counts calls, so that the deferred reselect below can tell whether a newer click came after
    // it was queued.
    ++m_clickSerial;
    // 1, 2. A node chosen with the keys keeps the focus in the tree.
    const bool treeFocused = m_tree->hasFocus();
    // The tree stays disabled until the switch ends, so clicks during the processEvents below do
    // not start a second switch.
    m_tree->setEnabled(false);
    const QString selected = m_tree->fSelectedKey();
    if (m_active) {
        // Choosing the node of the view already shown does nothing beyond enabling the tree again.
        if (!selected.isEmpty() && m_active->Tag == selected) {
            m_tree->setEnabled(true);
            if (treeFocused)
                m_tree->setFocus(Qt::OtherFocusReason);
            return;
        }
        AuswView *old = m_active;
        // Cleared before unloading, so code reached during the unload finds no active view.
        m_active = nullptr;
        // The user may keep a changed evaluation (Cancel at its question)
        // while its node is still there; the tree then goes back to it.
        const bool mayKeep = !old->Tag.isEmpty() && m_tree->fExists(old->Tag);
        // A refused unload restores the old view as active and selects its node again.
        if (!old->uUnload(mayKeep)) {
            m_active = old;
            const QString back = old->Tag;
            m_tree->fSelectNode(back);
            // A mouse press that brought the click selects its node once this
            // returns: the tree goes back again then, unless another click
            // came first.
            const quint64 serial = m_clickSerial;
            // Runs after the current events are handled. It reselects only if no click came in
            // between and the old view is still active with that tag.
            QTimer::singleShot(0, m_tree, [this, serial, back] {
                if (serial == m_clickSerial && m_active && m_active->Tag == back)
                    m_tree->fSelectNode(back);
            });
            m_tree->setEnabled(true);
            return;
        }
    }
    // 3.
    QCoreApplication::processEvents();
    // 4, 5.
    const ViewChoice choice = fChooseView(m_tree->fSelectedKey(), m_tree->fSelectedTag(), gdbEval.isOpen());
    AuswView *view = fView(choice.kind);
    // Some choices need a setup call on the view before loading; the others leave setupCall empty.
    if (!choice.setupCall.isEmpty())
        fCallViewSetup(view, choice.setupCall, choice.setupArg);
    // 6.
    fSetSymbView(choice.viewKey);
    fSetMenuView(choice.viewKey);
    // 7.
    const ClientSize size = fViewSize(fGetClientSize());
    // 8, 9.
    struct Hourglass {
        Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~Hourglass() { QApplication::restoreOverrideCursor(); }
    } hourglass;
    // Set before uLoad, so code run while loading already finds this view active.
    m_active = view;
    view->uLoad();
    // The client area and the view share one size, with the view at its origin; the scroll area
    // scrolls when that is larger than what is visible.
    m_clientArea->resize(px(size.Width), px(size.Height));
    view->setGeometry(0, 0, px(size.Width), px(size.Height));
    view->show();
    view->raise();
    // The first view loaded shows the window in its stored state; after that, m_shownOnce keeps a
    // hidden window hidden.
    if (!isVisible() && !m_shownOnce)
        uShowFrame();
    // 10.
    m_tree->setEnabled(true);
    if (treeFocused)
        m_tree->setFocus(Qt::OtherFocusReason);
}

// ---- keyboard -------------------------------------------------------------------------

namespace {

// True when Tab (forward) or Shift+Tab (back) would wrap around the grid:
// its current cell is the last (first) shown cell, or it has none.
bool fAtGridEnd(const QTableView *grid, bool forward)
{
    const QAbstractItemModel *model = grid->model();
    const QModelIndex current = grid->currentIndex();
    if (!model || !current.isValid())
        return true;
    const QModelIndex root = grid->rootIndex();
    const int rows = model->rowCount(root);
    const QHeaderView *header = grid->horizontalHeader();
    // Walks the header in visual order, skipping hidden columns: from the right when going
    // forward, from the left going back. For example, with the last visual column hidden, forward
    // gives the column shown second-to-last.
    int edgeColumn = -1;
    for (int i = 0; i < header->count(); ++i) {
        const int visual = forward ? header->count() - 1 - i : i;
        const int logical = header->logicalIndex(visual);
        if (!grid->isColumnHidden(logical)) {
            edgeColumn = logical;
            break;
        }
    }
    // Forward counts as the end only on the last row, with nothing more to fetch, and in the last
    // shown column. With 10 rows, row 9 in the edge column gives true; if the model can fetch more
    // rows, it gives false.
    if (forward)
        return current.row() >= rows - 1 && !model->canFetchMore(root) && current.column() == edgeColumn;
    // Backward counts as the end only at row 0 in the first shown column.
    return current.row() == 0 && current.column() == edgeColumn;
}

bool fTakesTabFocus(const QWidget *w, const QWidget *window)
{
    // A widget with a focus proxy is skipped, since the proxy, not the widget, would receive the
    // focus.
    return w->isEnabled() && w->isVisibleTo(window) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

}  // namespace

bool mdiAusw::uFocusView()
{
    if (!m_active)
        return false;
    // Prefers the control that last had focus in the view, if it is still inside it and can still
    // take focus.
    QWidget *target = m_active->focusWidget();
    if (!target || !m_active->isAncestorOf(target) || !fTakesTabFocus(target, this)) {
        target = nullptr;
        // Caps the walk at 10000 steps in case the chain never comes back to the view.
        int guard = 0;
        for (QWidget *c = m_active->nextInFocusChain(); c && c != m_active && guard < 10000;
             c = c->nextInFocusChain(), ++guard) {
            if (m_active->isAncestorOf(c) && fTakesTabFocus(c, this)) {
                target = c;
                break;
            }
        }
    }
    if (!target) {
        // A view without a control that takes the focus (a page of labels)
        // takes it itself, so that its keys (F1) work there too.
        m_active->setFocusPolicy(Qt::StrongFocus);
        target = m_active;
    }
    // Reports true whenever there is an active view, even if the view itself took the focus.
    target->setFocus(Qt::TabFocusReason);
    return true;
}

bool mdiAusw::fKeyboardMove(QWidget *target, const QKeyEvent *key)
{
    // The keypad flag is removed, so keypad Enter counts as Enter without modifiers.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    const bool inTree = target == m_tree || m_tree->isAncestorOf(target);
    // Ctrl+Tab, Ctrl+Shift+Tab, F6, Shift+F6: between the tree and the view.
    if ((tab && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier))
        || (key->key() == Qt::Key_F6 && !(mods & ~Qt::ShiftModifier))) {
        // From the tree to the view; from anywhere else to the tree if it is enabled. The key is
        // consumed even when the tree is disabled.
        if (inTree)
            uFocusView();
        else if (m_tree->isEnabled())
            m_tree->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    // Enter on a tree node: into its view.
    if (inTree && mods == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
        return uFocusView();
    // Tab at a grid's last cell (Shift+Tab at its first) leaves the grid.
    if (tab && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        auto *grid = qobject_cast<QTableView *>(target);
        const bool forward = key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        // Only grids that move through cells with Tab are handled; at their edge, focus goes to
        // the next or previous control of the window.
        if (grid && grid->tabKeyNavigation() && fAtGridEnd(grid, forward))
            return focusNextPrevChild(forward);
    }
    return false;
}

bool mdiAusw::eventFilter(QObject *watched, QEvent *event)
{
    // Acts only on key presses in widgets of this window while it is enabled; returning true stops
    // the key from reaching the widget.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->window() == this && isEnabled() && fKeyboardMove(w, static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void mdiAusw::uUnloadViews()
{
    // Loops because an unload could make another view active; each is cleared before it unloads.
    while (AuswView *v = m_active) {
        m_active = nullptr;
        v->uUnload();
    }
}

void mdiAusw::uShowFrame()
{
    m_shownOnce = true;
    // 1 means minimized and 2 maximized, the same codes uSaveWindowPos writes.
    switch (m_startPos.WinState) {
    case 1: showMinimized(); break;
    case 2: showMaximized(); break;
    default: show(); break;
    }
}

ClientSize mdiAusw::fGetClientSize() const
{
    // Menu bar, toolbar and status bar count only while visible, so hiding one gives its space to
    // the views.
    const int menuHeight = menuBar()->isVisible() ? menuBar()->height() : 0;
    const int coolBar = m_tbarSymb->isVisible() ? m_tbarSymb->height() : 0;
    const int statBar = statusBar()->isVisible() ? statusBar()->height() : 0;
    // Sizes are passed in twips; the menu bar's height is taken off the window height first.
    return fClientSizeOf(twips(width()), twips(height() - menuHeight), twips(picTree->width()),
                         twips(picSplit->width()), twips(coolBar), twips(statBar), twips(pic->height()));
}

void mdiAusw::uSizeActiveView()
{
    if (!m_active)
        return;
    const ClientSize size = fViewSize(fGetClientSize());
    m_clientArea->resize(px(size.Width), px(size.Height));
    m_active->resize(px(size.Width), px(size.Height));
}

void mdiAusw::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Every window resize refits the active view.
    uSizeActiveView();
}

// ---- splitter and tree toolbar -------------------------------------------------------

void mdiAusw::picSplit_MouseDown()
{
    bSplitDrag = true;
}

void mdiAusw::picSplit_MouseMove(int x)
{
    if (!bSplitDrag)
        return;
    // The new width is the current tree width plus the drag offset, limited by fSplitterTreeWidth
    // against the window width.
    const int w = fSplitterTreeWidth(twips(picTree->width()) + x, twips(width()));
    picTree->setFixedWidth(px(w));
    // The layout is applied now, so the new tree width is in place before the client size is
    // measured.
    if (centralWidget() && centralWidget()->layout())
        centralWidget()->layout()->activate();
    uSizeActiveView();
}

void mdiAusw::picSplit_MouseUp()
{
    bSplitDrag = false;
}

void mdiAusw::tbarTree_ButtonClick(const QString &key)
{
    if (key == QLatin1String("OPEN")) {
        m_tree->uExpandAll();
    } else if (key == QLatin1String("CLOSE")) {
        // After collapsing, the view is checked again, since the selected node may have changed.
        m_tree->uCollapseAll();
        uAktForTreeViewClick();
    }
}

// ---- dispatch ----------------------------------------------------------------------------

void mdiAusw::uDispatch(const QString &operation, bool nameView)
{
    // Finishes here when the active view handles the operation.
    if (fCallViewOperation(m_active, operation))
        return;
    QString list = QStringLiteral("50150, 50151");
    if (nameView)
        list += QStringLiteral(", %") + (m_active ? m_active->objectName() : QString());
    // Any answer other than Yes ends the program at once, and m_endingAtOnce makes closeEvent skip
    // unloading and saving.
    if (fMsgBox(list, 35, QStringLiteral("50152")) != vbYes) {
        m_endingAtOnce = true;
        uEndProgram(1);
    }
}

void mdiAusw::tbarSymb_ButtonClick(const QString &key)
{
    // Buttons with no mapped operation do nothing.
    const QString op = fButtonOperation(key);
    if (!op.isEmpty())
        uDispatch(op, true);
}

void mdiAusw::tbarSymb_ButtonMenuClick(const QString &itemKey)
{
    const QString op = fButtonMenuOperation(itemKey);
    if (!op.isEmpty())
        uDispatch(op, false);
}

void mdiAusw::smnuSymbShow_Click(int index)
{
    const int count = m_tbarSymb->fButtonCount();
    // Index 0 adds captions only when button 1 has none, and index 1 removes them only when it has
    // one; otherwise the click only refits the height.
    if (index == 0 && m_tbarSymb->fCaption(1).isEmpty()) {
        QStringList captions;
        for (int i = 1; i <= count; ++i)
            captions << fGetText(m_tbarSymb->fTag(i));
        m_tbarSymb->uSetCaptions(captions);
        m_tbarSymb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    } else if (index == 1 && !m_tbarSymb->fCaption(1).isEmpty()) {
        QStringList captions;
        for (int i = 1; i <= count; ++i)
            captions << QString();
        m_tbarSymb->uSetCaptions(captions);
        m_tbarSymb->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Reset first so the bar can shrink again once captions are removed.
    m_tbarSymb->setMinimumHeight(0);
    uKeepToolbarHeight(m_tbarSymb);
    uSizeActiveView();
}

void mdiAusw::mnu_Click(const QString &menuArray, int index)
{
    // Items mapped to an operation go to the view; the rest are handled below by array and index.
    const QString op = fMenuOperation(menuArray, index);
    if (!op.isEmpty()) {
        uDispatch(op, false);
        return;
    }
    if (menuArray == QLatin1String("mnuDatei") && index == 8) {
        close();
    } else if (menuArray == QLatin1String("mnuExtras") && index == 0) {
        uShowSetPasswort(this, &m_hHelp);
    } else if (menuArray == QLatin1String("mnuHelp") && index >= 0 && index <= 2) {
        // The help file and window are set before each call, so every help entry opens in the same
        // window.
        m_hHelp.CHMFile = fAppHelpFile();
        m_hHelp.HHWindow = QStringLiteral("Main");
        if (index == 0)
            m_hHelp.HHDisplayContents();
        else if (index == 1)
            m_hHelp.HHDisplayIndex();
        else
            m_hHelp.HHDisplaySearch();
    } else if (menuArray == QLatin1String("mnuHelp") && index == 4) {
        // The About box runs modally and is destroyed when this branch ends.
        frmAbout about(this);
        about.exec();
    } else if (menuArray == QLatin1String("mnuExtras") && index == 1) {
        uShowSettings();
    } else if (menuArray == QLatin1String("mnuBackup") && (index == 0 || index == 1)) {
        uShowDatensicherung(index);
    }
}

// ---- status bar ------------------------------------------------------------------------------

void mdiAusw::uSetStatusText(int panel, const QString &text)
{
    // Panel numbers outside 1..3 are ignored, and fStatusText gives an empty string for them.
    if (panel >= 1 && panel <= 3)
        statPanel[panel - 1]->setText(text);
}

QString mdiAusw::fStatusText(int panel) const
{
    return panel >= 1 && panel <= 3 ? statPanel[panel - 1]->text() : QString();
}

void mdiAusw::uUpdateClock()
{
    // Time and date follow the program's locale and date format, not the system's.
    const QLocale l = fProgramLocale();
    statPanel[1]->setText(l.toString(QTime::currentTime(), QLocale::ShortFormat));
    statPanel[2]->setText(l.toString(QDate::currentDate(), fProgramDateFormat(l)));
}

// ---- window position ---------------------------------------------------------------------------

void mdiAusw::uLoadWindowPos()
{
    // One registry value per name in kWindowPosNames, read as text so fPlanWindowPos can spot
    // unreadable ones.
    std::array<QString, 5> values;
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = fGetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, kWindowPosNames[k]);
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024×768 screen is assumed.
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const WindowPosPlan plan = fPlanWindowPos(values, twips(s.width()), twips(s.height()));
    // Each unreadable value gets its own error and message.
    for (const QString &name : plan.unreadable) {
        uSetCurrentError(13, QStringLiteral("The value %1 is not a whole number.").arg(name));
        fMsgBox(QStringLiteral("50120"), 16, QStringLiteral("50121"), QVariant(), QVariant(), true);
        uClearCurrentError();
    }
    if (plan.firstStart) {
        // The initial layout becomes the stored position.
        const QRect g = geometry();
        fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("Height"), twips(g.height()));
        fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("Width"), twips(g.width()));
        fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("Top"), twips(pos().y()));
        fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("Left"), twips(pos().x()));
    }
    m_startPos = plan.pos;
    // At least one pixel each way, so a stored size of zero cannot shrink the window away.
    resize(std::max(1, px(plan.pos.Width)), std::max(1, px(plan.pos.Height)));
    move(px(plan.pos.Left), px(plan.pos.Top));
}

void mdiAusw::uSaveWindowPos()
{
    // Only the state is stored while minimized or maximized, so the stored normal size and
    // position are kept for the next start.
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("WinState"), state);
    if (state != 0)
        return;
    fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("Height"), twips(height()));
    fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("Width"), twips(width()));
    fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("Top"), twips(pos().y()));
    fSetRegValue(HKEY_LOCAL_MACHINE, kMainWindowKey, QStringLiteral("Left"), twips(pos().x()));
}

// ---- unload ------------------------------------------------------------------------------------

void mdiAusw::closeEvent(QCloseEvent *event)
{
    // The close is always accepted; the view is unloaded here without the choice of keeping it.
    event->accept();
    if (m_endingAtOnce)
        return;
    if (m_active) {
        AuswView *v = m_active;
        m_active = nullptr;
        v->uUnload();
    }
    // Pending events run between the steps, so each step's effects settle before the next begins.
    QCoreApplication::processEvents();
    uUnhookMainWindow();
    QCoreApplication::processEvents();
    uSaveWindowPos();
    QCoreApplication::processEvents();
    m_hHelp.HHClose();
    QCoreApplication::processEvents();
}

// ---- test dump -----------------------------------------------------------------------------------

QString mdiAusw::fDumpState() const
{
    // Builds a text listing: one tab-separated line per tree node, then the first status panel,
    // the shown toolbar keys and the active view's name.
    QString out;
    for (const QString &key : m_tree->fAllKeys()) {
        const QVariant tag = m_tree->fTag(key);
        // Fields: key, parent key, text, the three image numbers, then the tag, or empty when the
        // node has none.
        out += QStringLiteral("node\t%1\t%2\t%3\t%4,%5,%6\t%7\n")
                   .arg(key, m_tree->fParentKey(key), m_tree->fText(key))
                   .arg(m_tree->fImage(key, 0))
                   .arg(m_tree->fImage(key, 1))
                   .arg(m_tree->fImage(key, 2))
                   .arg(tag.isValid() ? tag.toString() : QString());
    }
    out += QStringLiteral("status1\t") + fStatusText(1) + QLatin1Char('\n');
    out += QStringLiteral("toolbar\t") + m_tbarSymb->fShownKeys().join(QLatin1Char(',')) + QLatin1Char('\n');
    out += QStringLiteral("view\t") + (m_active ? m_active->objectName() : QString()) + QLatin1Char('\n');
    return out;
}
