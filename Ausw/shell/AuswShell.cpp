/*
 * Defines the program-wide state and the shell pieces the views use: database opening, the shared
 * printer, a tree addressed by key, a toolbar addressed by index or key, the view load/unload
 * cycle, the main-window registry, and calls into views by name. ShellTree stores each node's key,
 * tag and three image numbers in item data roles and finds nodes by walking every item. Its
 * m_programSelect flag keeps selections made by the program from emitting nodeClick. ShellToolbar
 * keeps one Button record per added action, separators included, so its 1-based indexes count
 * separators too. View operations are reached through Qt's meta-object system.
 */
#include "Ausw/shell/AuswShell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaMethod>
#include <QPrinter>
#include <QStyle>
#include <QToolButton>

#include <memory>

// ---- program-wide state ------------------------------------------------

std::array<tInterfaceState, 5> aInterface;
Workspace gWS;
kape::db::Database gdbProjekte;
kape::db::RecordSet grsProjekte;
kape::db::Database gdbEval;
qint32 gProjektID = 0;
std::array<qint32, 5> gaProjektID{};
bool gbProjekteChangedBusy = false;
bool gbDataFolderBusy = false;
QString gsCodeCardDoorVal;

void uResetInterfaceStates()
{
    // Index 0 is reset as well; every field goes back to its default (false, 0, null date).
    for (tInterfaceState &s : aInterface)
        s = tInterfaceState();
}

bool Workspace::OpenDatabase(kape::db::Database &db, const QString &path, bool eventDatabase)
{
    // Cleared first, so lastError describes this call only.
    m_error.clear();
    // Closes what db held even when the open that follows fails, leaving db closed.
    db.close();
    kape::db::OpenOptions o;
    // The projects database gets fullSync false, an event database true.
    o.fullSync = eventDatabase;
    // The evaluations read the event database whole (counts, value lists,
    // searches): through a memory map rather than copied page by page.
    if (eventDatabase)
        o.mmapSizeBytes = kape::db::kReadMapBytes;
    if (!db.open(path, o)) {
        m_error = db.lastError();
        return false;
    }
    return true;
}

QPrinter &fPrinter()
{
    // Made on first call and kept until the program ends; each call returns the same object, so
    // settings made by one user are seen by the next.
    static std::unique_ptr<QPrinter> printer;
    if (!printer)
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer;
}

// ---- the tree -----------------------------------------------------------

namespace {
constexpr int kRoleKey = Qt::UserRole;
constexpr int kRoleTag = Qt::UserRole + 1;
// Three consecutive roles UserRole+2 to UserRole+4 for the image, expanded image and selected
// image, read by updateIcon as kRoleImage + which.
constexpr int kRoleImage = Qt::UserRole + 2;  // + 0, 1, 2
}  // namespace

ShellTree::ShellTree(QWidget *parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("treeView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current, QTreeWidgetItem *) {
        // The selection moves with the current item, so the newly selected item gets its selected
        // image here.
        for (QTreeWidgetItem *i : selectedItems())
            updateIcon(i);
        // Deleting, fSelectNode and uCollapseAll set m_programSelect around their changes, so they
        // emit no nodeClick; a null current item (empty tree) reports nothing.
        if (m_programSelect || !current)
            return;
        // A mouse press selects; its click that follows is the same selection.
        m_changedByUser = QGuiApplication::mouseButtons() != Qt::NoButton;
        emit nodeClick(current->data(0, kRoleKey).toString());
    });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) {
        // A click that changed the selection has already been reported.
        if (m_changedByUser) {
            m_changedByUser = false;
            return;
        }
        // A click on the already current node reports it again, so clicking the open node re-runs
        // its reaction.
        if (item == currentItem())
            emit nodeClick(item->data(0, kRoleKey).toString());
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this]() {
        // Refreshes every item, because the item that lost the selection must drop its selected
        // image too.
        for (QTreeWidgetItemIterator it(this); *it; ++it)
            updateIcon(*it);
    });
    // Qt reports leaves as expanded and collapsed too (expandAll, setExpanded);
    // only a node with children really opens or closes.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        updateIcon(item);
        if (item->childCount() > 0)
            emit nodeCollapse(item->data(0, kRoleKey).toString());
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        updateIcon(item);
        if (item->childCount() > 0)
            emit nodeExpand(item->data(0, kRoleKey).toString());
    });
}

QIcon ShellTree::fImageIcon(int image)
{
    QStyle *s = QApplication::style();
    // Image numbers 1 to 3 map to standard style icons; 0 or any other number gives an empty icon,
    // i.e. no image.
    switch (image) {
    case 1: return s->standardIcon(QStyle::SP_DirClosedIcon);
    case 2: return s->standardIcon(QStyle::SP_DirOpenIcon);
    case 3: return s->standardIcon(QStyle::SP_FileIcon);
    default: return {};
    }
}

void ShellTree::updateIcon(QTreeWidgetItem *item) const
{
    if (!item)
        return;
    // Selected wins over expanded: a node both expanded and selected shows its selected image
    // (role kRoleImage + 2).
    int which = item->isExpanded() ? 1 : 0;
    if (item->isSelected())
        which = 2;
    item->setIcon(0, fImageIcon(item->data(0, kRoleImage + which).toInt()));
}

bool ShellTree::fAddNode(const QString &parentKey, const QString &key, const QString &text, int image,
                         int expandedImage, int selectedImage, const QVariant &tag)
{
    // fExists searches the whole tree, so keys are unique across all levels, not only among
    // siblings.
    if (key.isEmpty() || fExists(key))
        return false;
    QTreeWidgetItem *parent = nullptr;
    if (!parentKey.isEmpty()) {
        parent = fNode(parentKey);
        if (!parent)
            return false;
    }
    // Data is set before the item is inserted, so no signal sees it without its key.
    auto *item = new QTreeWidgetItem();
    item->setText(0, text);
    item->setData(0, kRoleKey, key);
    item->setData(0, kRoleTag, tag);
    item->setData(0, kRoleImage, image);
    item->setData(0, kRoleImage + 1, expandedImage);
    item->setData(0, kRoleImage + 2, selectedImage);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    updateIcon(item);
    return true;
}

QTreeWidgetItem *ShellTree::fNode(const QString &key) const
{
    if (key.isEmpty())
        return nullptr;
    // Linear pre-order walk over all items, including children of collapsed nodes; the iterator
    // needs a non-const tree, hence the const_cast.
    for (QTreeWidgetItemIterator it(const_cast<ShellTree *>(this)); *it; ++it) {
        if ((*it)->data(0, kRoleKey).toString() == key)
            return *it;
    }
    return nullptr;
}

bool ShellTree::fExists(const QString &key) const
{
    return fNode(key) != nullptr;
}

QString ShellTree::fText(const QString &key) const
{
    QTreeWidgetItem *i = fNode(key);
    return i ? i->text(0) : QString();
}

QVariant ShellTree::fTag(const QString &key) const
{
    QTreeWidgetItem *i = fNode(key);
    return i ? i->data(0, kRoleTag) : QVariant();
}

QString ShellTree::fParentKey(const QString &key) const
{
    QTreeWidgetItem *i = fNode(key);
    return i && i->parent() ? i->parent()->data(0, kRoleKey).toString() : QString();
}

int ShellTree::fIndex(const QString &key) const
{
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<ShellTree *>(this)); *it; ++it) {
        // 1-based in pre-order: the first root is 1, its first child 2; an unknown key gives 0.
        ++n;
        if ((*it)->data(0, kRoleKey).toString() == key)
            return n;
    }
    return 0;
}

QString ShellTree::fKeyAt(int index) const
{
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<ShellTree *>(this)); *it; ++it) {
        // Index 0, negative, or past the last node gives an empty key.
        if (++n == index)
            return (*it)->data(0, kRoleKey).toString();
    }
    return {};
}

int ShellTree::fImage(const QString &key, int which) const
{
    QTreeWidgetItem *i = fNode(key);
    // which outside 0 to 2 or an unknown key gives 0, the number that shows no icon.
    return i && which >= 0 && which <= 2 ? i->data(0, kRoleImage + which).toInt() : 0;
}

void ShellTree::uSetSelectedImage(const QString &key, int image)
{
    if (QTreeWidgetItem *i = fNode(key)) {
        i->setData(0, kRoleImage + 2, image);
        updateIcon(i);
    }
}

QStringList ShellTree::fChildKeys(const QString &parentKey) const
{
    QStringList keys;
    QTreeWidgetItem *p = fNode(parentKey);
    if (!p)
        return keys;
    // Direct children only, in their order.
    for (int k = 0; k < p->childCount(); ++k)
        keys << p->child(k)->data(0, kRoleKey).toString();
    return keys;
}

QStringList ShellTree::fAllKeys() const
{
    QStringList keys;
    for (QTreeWidgetItemIterator it(const_cast<ShellTree *>(this)); *it; ++it)
        keys << (*it)->data(0, kRoleKey).toString();
    return keys;
}

bool ShellTree::fRemoveNodeByKey(const QString &key)
{
    QTreeWidgetItem *i = fNode(key);
    if (!i)
        return false;
    // Deleting the current item makes Qt pick a new current item; the flag keeps that from
    // reaching nodeClick. The item's children are deleted with it.
    m_programSelect = true;
    delete i;
    m_programSelect = false;
    return true;
}

bool ShellTree::fRemoveNode(int index)
{
    const QString key = fKeyAt(index);
    // An empty key means the index was out of range.
    return !key.isEmpty() && fRemoveNodeByKey(key);
}

bool ShellTree::fSelectNode(const QString &key)
{
    QTreeWidgetItem *i = fNode(key);
    if (!i)
        return false;
    m_programSelect = true;
    // setCurrentItem still raises currentItemChanged, so icons update, but nodeClick stays silent.
    setCurrentItem(i);
    m_programSelect = false;
    return true;
}

QString ShellTree::fSelectedKey() const
{
    QTreeWidgetItem *i = currentItem();
    return i ? i->data(0, kRoleKey).toString() : QString();
}

QVariant ShellTree::fSelectedTag() const
{
    QTreeWidgetItem *i = currentItem();
    return i ? i->data(0, kRoleTag) : QVariant();
}

int ShellTree::fSelectedIndex() const
{
    const QString key = fSelectedKey();
    // No current node gives 0, the same as an unknown key.
    return key.isEmpty() ? 0 : fIndex(key);
}

bool ShellTree::fIsExpanded(const QString &key) const
{
    QTreeWidgetItem *i = fNode(key);
    return i && i->isExpanded();
}

void ShellTree::uSetExpanded(const QString &key, bool expanded)
{
    // Qt reports the change through itemExpanded or itemCollapsed, so nodeExpand or nodeCollapse
    // fires for a node with children.
    if (QTreeWidgetItem *i = fNode(key))
        i->setExpanded(expanded);
}

void ShellTree::uExpandAll()
{
    // Each change goes through the itemExpanded handler, so nodes with children may emit
    // nodeExpand.
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        (*it)->setExpanded(true);
}

void ShellTree::uCollapseAll()
{
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        (*it)->setExpanded(false);
    // The selection moves to the node that stays visible.
    QTreeWidgetItem *sel = currentItem();
    if (!sel)
        return;
    QTreeWidgetItem *shown = sel;
    // Every ancestor is now collapsed, so shown ends at the topmost one: a node C under B under A
    // moves the selection to A.
    for (QTreeWidgetItem *p = sel->parent(); p; p = p->parent()) {
        if (!p->isExpanded())
            shown = p;
    }
    if (shown != sel) {
        m_programSelect = true;
        setCurrentItem(shown);
        m_programSelect = false;
    }
}

// ---- the toolbar ----------------------------------------------------------

ShellToolbar::ShellToolbar(QWidget *parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("tbarSymb"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

void ShellToolbar::uAddButton(qint32 tag, const QString &caption, const QString &toolTip, const QString &key,
                              const QIcon &icon, int style, const QList<Item> &items)
{
    Button b;
    b.tag = tag;
    b.key = key;
    b.style = style;
    // A separator is still stored in m_buttons, so it takes an index and a caption slot but never
    // a click or a key lookup.
    if (style == 3) {
        b.action = addSeparator();
    } else {
        b.action = new QAction(icon, caption, this);
        b.action->setToolTip(toolTip);
        b.action->setObjectName(QStringLiteral("tbarSymb_") + key);
        // Style 5 with no items gets no menu and behaves as a plain button.
        if (style == 5 && !items.isEmpty()) {
            b.menu = new QMenu(this);
            for (const Item &it : items) {
                QAction *a = b.menu->addAction(it.text);
                a->setData(it.key);
                const QString itemKey = it.key;
                // Each item emits its own key, not the button's.
                connect(a, &QAction::triggered, this, [this, itemKey]() { emit buttonMenuClick(itemKey); });
            }
            b.action->setMenu(b.menu);
        }
        addAction(b.action);
        if (b.menu) {
            // The tool button exists only after addAction; MenuButtonPopup lets the main part
            // click while the arrow opens the items.
            if (auto *tb = qobject_cast<QToolButton *>(widgetForAction(b.action)))
                tb->setPopupMode(QToolButton::MenuButtonPopup);
        }
        connect(b.action, &QAction::triggered, this, [this, key]() { emit buttonClick(key); });
    }
    m_buttons.push_back(b);
}

QString ShellToolbar::fKey(int index) const
{
    // Indexes 1 to fButtonCount map to m_buttons[index - 1]; anything else gives "".
    return index >= 1 && index <= fButtonCount() ? m_buttons[std::size_t(index - 1)].key : QString();
}

QAction *ShellToolbar::fButton(int index) const
{
    return index >= 1 && index <= fButtonCount() ? m_buttons[std::size_t(index - 1)].action : nullptr;
}

qint32 ShellToolbar::fTag(int index) const
{
    return index >= 1 && index <= fButtonCount() ? m_buttons[std::size_t(index - 1)].tag : 0;
}

QAction *ShellToolbar::fButton(const QString &key) const
{
    for (const Button &b : m_buttons) {
        // Separators are skipped, so their key can never be looked up; duplicate keys return the
        // first.
        if (b.style != 3 && b.key == key)
            return b.action;
    }
    return nullptr;
}

bool ShellToolbar::fEnabled(const QString &key) const
{
    QAction *a = fButton(key);
    return a && a->isEnabled();
}

bool ShellToolbar::fVisible(const QString &key) const
{
    QAction *a = fButton(key);
    return a && a->isVisible();
}

void ShellToolbar::uSetEnabled(const QString &key, bool enabled)
{
    if (QAction *a = fButton(key))
        a->setEnabled(enabled);
}

void ShellToolbar::uSetShown(int index, bool shown)
{
    if (QAction *a = fButton(index)) {
        // Hiding also disables, so a hidden button's action cannot be triggered by a shortcut.
        a->setVisible(shown);
        a->setEnabled(shown);
    }
}

QStringList ShellToolbar::fShownKeys() const
{
    QStringList keys;
    for (const Button &b : m_buttons) {
        // Separators carry a real action from addSeparator, so they can be hidden and are listed
        // as "-".
        if (b.action->isVisible())
            keys << (b.style == 3 ? QStringLiteral("-") : b.key);
    }
    return keys;
}

QStringList ShellToolbar::fItemKeys(const QString &key) const
{
    QStringList keys;
    for (const Button &b : m_buttons) {
        if (b.style != 3 && b.key == key && b.menu) {
            for (QAction *a : b.menu->actions())
                keys << a->data().toString();
        }
    }
    return keys;
}

void ShellToolbar::uSetCaptions(const QStringList &captions)
{
    // Caption k goes to button k+1; separators use up their caption unused, and a short list
    // leaves later buttons unchanged.
    for (int k = 0; k < fButtonCount() && k < captions.size(); ++k) {
        const Button &b = m_buttons[std::size_t(k)];
        if (b.style != 3)
            b.action->setText(captions[k]);
    }
}

QString ShellToolbar::fCaption(int index) const
{
    QAction *a = fButton(index);
    // A separator gives "", like an out-of-range index.
    return a && !a->isSeparator() ? a->text() : QString();
}

// ---- views ----------------------------------------------------------------

AuswView::AuswView(const QString &formName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(formName);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Hidden until the main window shows it after loading.
    hide();
}

void AuswView::uLoad()
{
    // A second uLoad does nothing, so Form_Load runs once per load.
    if (m_loaded)
        return;
    m_loaded = true;
    Form_Load();
}

bool AuswView::uUnload(bool mayKeep)
{
    if (!m_loaded)
        return true;
    // Form_QueryUnload is asked even when mayKeep is false; its answer then is ignored and the
    // unload goes on.
    if (!Form_QueryUnload(mayKeep) && mayKeep)
        return false;
    // Form_Unload runs while the window is still visible; the object and its members stay.
    Form_Unload();
    m_loaded = false;
    hide();
    return true;
}

void AuswView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resizes before the first load or after an unload don't reach Form_Resize, so the view's code
    // sees only loaded widgets.
    if (m_loaded)
        Form_Resize();
}

// ---- the main window ------------------------------------------------------

namespace {
AuswMainWindow *g_mainWindow = nullptr;
}

AuswMainWindow::~AuswMainWindow()
{
    // Only clears the registration when it still points here, so a host registered later stays in
    // place.
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}

AuswMainWindow *fMainWindow()
{
    return g_mainWindow;
}

void uSetMainWindow(AuswMainWindow *host)
{
    g_mainWindow = host;
}

bool fCallViewSetup(QObject *view, const QString &operation, const QVariant &argument)
{
    if (!view)
        return false;
    const QMetaObject *mo = view->metaObject();
    const QByteArray name = operation.toLatin1();
    // Scans every method the meta-object lists (Q_INVOKABLE methods, slots and signals, inherited
    // ones included) and takes the first with this exact name and one parameter. Its return value
    // is not read; true means only that the call was made.
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.name() != name || m.parameterCount() != 1)
            continue;
        const QMetaType type = m.parameterMetaType(0);
        // A QVariant parameter gets the argument unchanged, e.g. a QString key or a qint32 number
        // for uSetDataFilter.
        if (type.id() == QMetaType::QVariant)
            return m.invoke(view, Qt::DirectConnection, Q_ARG(QVariant, argument));
        QVariant v = argument;
        // Example: an int 2 for uSetInterfaceNr(qint16) converts to a qint16 2; a failed
        // conversion gives false without trying other overloads.
        if (!v.convert(type))
            return false;
        return m.invoke(view, Qt::DirectConnection, QGenericArgument(type.name(), v.constData()));
    }
    return false;
}

bool fCallViewOperation(QObject *view, const QString &operation)
{
    if (!view)
        return false;
    // Stays false when the call is not made, so a missing operation counts as failed.
    bool ok = false;
    const QByteArray name = operation.toLatin1();
    // The method must take no arguments and answer bool; otherwise invokeMethod fails and the
    // result is false.
    if (!QMetaObject::invokeMethod(view, name.constData(), Qt::DirectConnection, Q_RETURN_ARG(bool, ok)))
        return false;
    return ok;
}
