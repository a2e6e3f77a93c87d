/*
 * Holds the shell's fixed tables and pure decision functions. These cover the navigation tree
 * definition built from a numbered string table, and the view and setup call chosen for a tree
 * node. They also give the toolbar buttons and menu items each view enables and the operation
 * names those call, the layout sizes, the main window's saved position and the start project.
 * fTreeDefinition reads the tree back through fLoadResString, walking the numbers four at a time
 * between the numbers stored at 1000 and 1001. fViewKey collapses evaluation nodes to a shared
 * prefix, and fSymbButtons and fMenuItemsFor take that collapsed key. Every operation name is
 * built by op, and only the two static tables live beyond a call.
 */
#include "Ausw/shell/ShellRules.h"

#include "shared/Language.h"

#include <QHash>

#include <algorithm>

// ---- tree definition ----------------------------------------------------

namespace {

// The string table: 1000/1001 first and last number of the tree definition,
// then caption text, parent, key and images of each node.
const QHash<int, QString> &stringTable()
{
    // The table is built once, on first use, by this lambda; every later call returns the same
    // table.
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        t.insert(1000, QStringLiteral("1005"));
        t.insert(1001, QStringLiteral("1096"));
        struct Row {
            const char *caption;
            const char *parent;
            const char *key;
            const char *images;
        };
        static const Row rows[] = {
            {"4500", "<none>", "ROOT", "1,2,1"},
            {"4501", "ROOT", "PROJ", "1,2,1"},
            {"4502", "PROJ", "PROJ_DEF", "3,3,3"},
            {"4503", "ROOT", "DG", "1,2,1"},
            {"4504", "DG", "DG_INT1", "3,3,3"},
            {"4505", "DG", "DG_INT2", "3,3,3"},
            {"4506", "DG", "DG_INT3", "3,3,3"},
            {"4507", "DG", "DG_INT4", "3,3,3"},
            {"4508", "ROOT", "ZUORD", "1,2,1"},
            {"4509", "ZUORD", "ZUORD_CODE", "3,3,3"},
            {"4510", "ZUORD", "ZUORD_CARD", "3,3,3"},
            {"4521", "ZUORD", "ZUORD_FINGER", "3,3,3"},
            {"4511", "ZUORD", "ZUORD_DOOR", "3,3,3"},
            {"4512", "ROOT", "EVAL", "1,2,1"},
            {"4513", "EVAL", "EVAL_STD", "1,2,1"},
            {"4514", "EVAL_STD", "EVAL_STD_ALL", "3,3,3"},
            {"4515", "EVAL_STD", "EVAL_STD_LASTMONTH", "3,3,3"},
            {"4516", "EVAL_STD", "EVAL_STD_AKTMONTH", "3,3,3"},
            {"4517", "EVAL_STD", "EVAL_STD_CODES", "3,3,3"},
            {"4518", "EVAL_STD", "EVAL_STD_CARDS", "3,3,3"},
            {"4522", "EVAL_STD", "EVAL_STD_FINGERS", "3,3,3"},
            {"4519", "EVAL_STD", "EVAL_STD_FALSE", "3,3,3"},
            {"4520", "EVAL", "EVAL_USR", "1,2,1"},
        };
        // Each row fills four consecutive numbers from 1005: caption, parent, key, images. With 23
        // rows the last row takes 1093..1096, which matches the 1096 stored at 1001. Each parent's
        // row comes before its children's.
        int n = 1005;
        for (const Row &r : rows) {
            t.insert(n, QString::fromLatin1(r.caption));
            t.insert(n + 1, QString::fromLatin1(r.parent));
            t.insert(n + 2, QString::fromLatin1(r.key));
            t.insert(n + 3, QString::fromLatin1(r.images));
            n += 4;
        }
        return t;
    }();
    return table;
}

}  // namespace

QString fLoadResString(int id)
{
    // A number not in the table gives an empty string.
    return stringTable().value(id);
}

std::vector<TreeNodeDef> fTreeDefinition(bool *complete)
{
    std::vector<TreeNodeDef> nodes;
    // ok stays false when 1000 or 1001 does not hold a number, and then no nodes are returned.
    bool ok = false;
    const QString firstText = fLoadResString(1000);
    const QString lastText = fLoadResString(1001);
    bool okFirst = false;
    bool okLast = false;
    const int first = firstText.toInt(&okFirst);
    const int last = lastText.toInt(&okLast);
    if (okFirst && okLast) {
        ok = true;
        // Steps by 4 from the first number; with 1005 and 1096 this visits 1005, 1009, ..., 1093
        // and stops at 1097.
        for (int n = first; n <= last; n += 4) {
            TreeNodeDef d;
            bool okCaption = false;
            d.captionNr = fLoadResString(n).toInt(&okCaption);
            const QString parent = fLoadResString(n + 1);
            d.key = fLoadResString(n + 2);
            const QStringList images = fLoadResString(n + 3).split(QLatin1Char(','));
            // The images need exactly three comma-separated integers, blanks trimmed; the loop
            // stops at the first one that is not a number.
            bool okImages = images.size() == 3;
            int img[3] = {0, 0, 0};
            for (int k = 0; okImages && k < 3; ++k)
                img[k] = images[k].trimmed().toInt(&okImages);
            // A bad row ends the walk. The nodes read before it are still returned, but *complete
            // becomes false.
            if (!okCaption || parent.isEmpty() || d.key.isEmpty() || !okImages) {
                ok = false;
                break;
            }
            d.parentKey = parent == QLatin1String("<none>") ? QString() : parent;
            d.image = img[0];
            d.expandedImage = img[1];
            d.selectedImage = img[2];
            // Only EVAL_STD_ nodes get their key as tag; fChooseView passes a node's tag on to
            // uSetDataFilter.
            if (d.key.startsWith(QLatin1String("EVAL_STD_")))
                d.tag = d.key;
            nodes.push_back(d);
        }
    }
    if (complete)
        *complete = ok;
    return nodes;
}

// ---- views ---------------------------------------------------------------

QString fViewFormName(ViewKind kind)
{
    // ViewKind::None, and any value outside the listed ones, answers "frmNone".
    switch (kind) {
    case ViewKind::ProjDef: return QStringLiteral("frmProjDef");
    case ViewKind::Datengrundlage: return QStringLiteral("frmDatengrundlage");
    case ViewKind::ShowDatengrundlage: return QStringLiteral("frmShowDatengrundlage");
    case ViewKind::Auswertung: return QStringLiteral("frmAuswertung");
    case ViewKind::None: break;
    }
    return QStringLiteral("frmNone");
}

QString fViewKey(const QString &nodeKey)
{
    // The first nine characters: "EVAL_STD_ALL" becomes "EVAL_STD_". "EVAL_USR" is only eight
    // characters long, so it stays as it is and later gets no view.
    const QString head = nodeKey.left(9);
    if (head == QLatin1String("EVAL_STD_") || head == QLatin1String("EVAL_USR_"))
        return head;
    return nodeKey;
}

ViewChoice fChooseView(const QString &nodeKey, const QVariant &nodeTag, bool projectOpen)
{
    ViewChoice c;
    c.viewKey = fViewKey(nodeKey);
    const QString &key = c.viewKey;
    // Keys matched by no branch (ROOT, PROJ, DG, ZUORD, EVAL, EVAL_STD, EVAL_USR) keep a default
    // choice with only viewKey set.
    if (key == QLatin1String("PROJ_DEF")) {
        c.kind = ViewKind::ProjDef;
    } else if (key == QLatin1String("DG_INT1") || key == QLatin1String("DG_INT2") || key == QLatin1String("DG_INT3")
               || key == QLatin1String("DG_INT4")) {
        c.kind = ViewKind::Datengrundlage;
        c.setupCall = QStringLiteral("uSetInterfaceNr");
        // The interface number is the key's last character, e.g. "DG_INT3" gives qint16 3.
        c.setupArg = QVariant::fromValue<qint16>(qint16(key.right(1).toInt()));
    } else if (key == QLatin1String("ZUORD_CODE") || key == QLatin1String("ZUORD_CARD")
               || key == QLatin1String("ZUORD_FINGER") || key == QLatin1String("ZUORD_DOOR")) {
        c.kind = ViewKind::ShowDatengrundlage;
        c.setupCall = QStringLiteral("uSetDGTyp");
        // The full node key is passed, while the evaluation views pass the node's tag instead.
        c.setupArg = nodeKey;
    } else if (key == QLatin1String("EVAL_STD_") || key == QLatin1String("EVAL_USR_")) {
        c.kind = ViewKind::Auswertung;
        c.setupCall = QStringLiteral("uSetDataFilter");
        c.setupArg = nodeTag;
    }
    // Without an open project, every view except ProjDef is replaced by an empty choice keyed
    // ROOT; choices that are already None keep their own key.
    if (!projectOpen && c.kind != ViewKind::ProjDef && c.kind != ViewKind::None) {
        // Nothing of a project to show: the empty view, as for "ROOT".
        c = ViewChoice();
        c.viewKey = QStringLiteral("ROOT");
    }
    return c;
}

// ---- toolbar ---------------------------------------------------------------

QList<qint32> fButtonMenuTags(int buttonIndex)
{
    // Only buttons 11 and 13 have drop-down menu tags; every other index answers an empty list.
    if (buttonIndex == 11)
        return {4355, 4357};
    if (buttonIndex == 13)
        return {4370, 4372, 4374};
    return {};
}

// Takes a key as given by fViewKey; EVAL_USR_ has EVAL_STD_'s buttons plus 18, and any unlisted
// key enables none.
QList<int> fSymbButtons(const QString &viewKey)
{
    if (viewKey == QLatin1String("PROJ_DEF"))
        return {6};
    if (viewKey == QLatin1String("DG_INT1") || viewKey == QLatin1String("DG_INT2")
        || viewKey == QLatin1String("DG_INT3") || viewKey == QLatin1String("DG_INT4"))
        return {7, 8, 9};
    if (viewKey == QLatin1String("ZUORD_CODE") || viewKey == QLatin1String("ZUORD_CARD")
        || viewKey == QLatin1String("ZUORD_FINGER"))
        return {1, 2, 3, 4, 5};
    if (viewKey == QLatin1String("ZUORD_DOOR"))
        return {1, 2, 3, 4};
    if (viewKey == QLatin1String("EVAL_STD_"))
        return {1, 2, 10, 11, 12, 13, 14, 15, 16, 17};
    if (viewKey == QLatin1String("EVAL_USR_"))
        return {1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    return {};
}

namespace {
QString op(const char *key)
{
    // For example, op("SAVE") gives "uTbarSymb_SAVE_Pressed".
    return QStringLiteral("uTbarSymb_") + QLatin1String(key) + QStringLiteral("_Pressed");
}
}  // namespace

QString fButtonOperation(const QString &buttonKey)
{
    // Each of these button keys maps to the operation of the same name; any other key except SORT
    // answers "".
    static const char *const plain[] = {"PROJ_DEF",   "SET_ZUK",   "AKT_ZUK", "AKT_QX",     "SAVE",
                                        "DELETE",     "MOVE_FIRST", "MOVE_LAST", "PRINT",    "EXPORT",
                                        "SEARCH",     "FILTER_DEF", "FILTER_SAVE", "FILTER_DELETE"};
    for (const char *k : plain) {
        if (buttonKey == QLatin1String(k))
            return op(k);
    }
    // The SORT button sorts A to Z. Among these functions, op("SORT") is reached only through menu
    // item SORT_USER or mnuSortieren index 2.
    if (buttonKey == QLatin1String("SORT"))
        return op("SORT_AKT_ATOZ");
    return {};
}

QString fButtonMenuOperation(const QString &itemKey)
{
    if (itemKey == QLatin1String("SORT_ATOZ"))
        return op("SORT_AKT_ATOZ");
    if (itemKey == QLatin1String("SORT_ZTOA"))
        return op("SORT_AKT_ZTOA");
    if (itemKey == QLatin1String("SORT_USER"))
        return op("SORT");
    if (itemKey == QLatin1String("PRINT_PREVIEW"))
        return op("PRINT_PREVIEW");
    if (itemKey == QLatin1String("PRINT"))
        return op("PRINT");
    return {};
}

// Indexes not listed answer "". These include the separators (mnuDatei 1 and 5, mnuDatensatz 2 and
// 5) and mnuDatei 4 to 8.
QString fMenuOperation(const QString &menuArray, int index)
{
    if (menuArray == QLatin1String("mnuDatei")) {
        switch (index) {
        case 0: return op("EXPORT");
        case 2: return op("PRINT");
        case 3: return op("PRINT_PREVIEW");
        default: return {};
        }
    }
    if (menuArray == QLatin1String("mnuDatensatz")) {
        switch (index) {
        case 0: return op("MOVE_FIRST");
        case 1: return op("MOVE_LAST");
        case 3: return op("SAVE");
        case 4: return op("DELETE");
        case 6: return op("SEARCH");
        default: return {};
        }
    }
    if (menuArray == QLatin1String("mnuSortieren")) {
        switch (index) {
        case 0: return op("SORT_AKT_ATOZ");
        case 1: return op("SORT_AKT_ZTOA");
        case 2: return op("SORT");
        default: return {};
        }
    }
    if (menuArray == QLatin1String("mnuFilter")) {
        switch (index) {
        case 0: return op("FILTER_DEF");
        case 1: return op("FILTER_SAVE");
        case 2: return op("FILTER_DELETE");
        default: return {};
        }
    }
    return {};
}

// ---- menus -------------------------------------------------------------------

const std::vector<MenuItemDef> &fMenuItems()
{
    // Built once, in this order. add appends array, index, tag and a separator flag. For example,
    // the loop gives mnuDatensatz 0..6 the tags 4051..4057, with separators at 2 and 5.
    static const std::vector<MenuItemDef> items = [] {
        std::vector<MenuItemDef> v;
        auto add = [&](const char *array, int index, qint32 tag, bool sep = false) {
            v.push_back({QString::fromLatin1(array), index, tag, sep});
        };
        add("tmnu", 0, 4000);
        add("mnuDatei", 0, 4001);
        add("mnuDatei", 1, 4002, true);
        add("mnuDatei", 2, 4003);
        add("mnuDatei", 3, 4004);
        add("mnuDatei", 4, 4005);
        add("mnuDatei", 5, 4006, true);
        add("mnuDatei", 6, 4007);
        add("mnuBackup", 0, 4010);
        add("mnuBackup", 1, 4011);
        add("mnuDatei", 7, 4015, true);
        add("mnuDatei", 8, 4016);
        add("tmnu", 1, 4050);
        for (int i = 0; i <= 6; ++i)
            add("mnuDatensatz", i, 4051 + i, i == 2 || i == 5);
        add("tmnu", 2, 4100);
        for (int i = 0; i <= 2; ++i)
            add("mnuSortieren", i, 4101 + i);
        add("tmnu", 3, 4150);
        for (int i = 0; i <= 2; ++i)
            add("mnuFilter", i, 4151 + i);
        add("tmnu", 4, 4200);
        add("mnuExtras", 0, 4201);
        add("mnuExtras", 1, 4202);
        add("tmnu", 5, 4250);
        for (int i = 0; i <= 5; ++i)
            add("mnuHelp", i, 4251 + i, i == 3 || i == 5);
        return v;
    }();
    return items;
}

// True for every separator, for all of mnuHelp, mnuExtras and mnuBackup, and for mnuDatei 4, 6 and
// 8. tmnu entries and all other items are false.
bool fMenuItemInBaseSet(const MenuItemDef &item)
{
    if (item.separator)
        return true;
    if (item.array == QLatin1String("mnuHelp") || item.array == QLatin1String("mnuExtras")
        || item.array == QLatin1String("mnuBackup"))
        return true;
    return item.array == QLatin1String("mnuDatei") && (item.index == 4 || item.index == 6 || item.index == 8);
}

// Views not listed, PROJ_DEF and DG_INT1..4 among them, get no items. Of the evaluation views,
// only EVAL_USR_ also gets mnuFilter 2.
QList<MenuItemRef> fMenuItemsFor(const QString &viewKey)
{
    auto items = [](const char *array, std::initializer_list<int> indexes) {
        QList<MenuItemRef> l;
        for (int i : indexes)
            l.append({QString::fromLatin1(array), i});
        return l;
    };
    if (viewKey == QLatin1String("ZUORD_CODE") || viewKey == QLatin1String("ZUORD_CARD")
        || viewKey == QLatin1String("ZUORD_FINGER"))
        return items("mnuDatensatz", {0, 1, 3, 4});
    if (viewKey == QLatin1String("ZUORD_DOOR"))
        return items("mnuDatensatz", {0, 1, 3});
    if (viewKey == QLatin1String("EVAL_STD_") || viewKey == QLatin1String("EVAL_USR_")) {
        QList<MenuItemRef> l = items("mnuDatei", {0, 2, 3}) + items("mnuDatensatz", {0, 1, 6})
                               + items("mnuSortieren", {0, 1, 2});
        if (viewKey == QLatin1String("EVAL_USR_"))
            l += items("mnuFilter", {0, 1, 2});
        else
            l += items("mnuFilter", {0, 1});
        return l;
    }
    return {};
}

// ---- sizes -------------------------------------------------------------------

ClientSize fClientSizeOf(int clientWidth, int clientHeight, int treeWidth, int splitWidth, int coolBarHeight,
                         int statusBarHeight, int stripHeight)
{
    ClientSize s;
    // A further 60 is taken from each dimension. A 1000-wide client with a 200 tree and a 5
    // splitter leaves 735, and a result can be negative.
    s.Width = clientWidth - treeWidth - splitWidth - 60;
    s.Height = clientHeight - coolBarHeight - statusBarHeight - stripHeight - 60;
    return s;
}

ClientSize fViewSize(ClientSize free)
{
    // Each dimension is raised to at least its minimum, so a negative free size still gives a
    // usable view.
    return {std::max(free.Width, kMinViewWidth), std::max(free.Height, kMinViewHeight)};
}

int fSplitterTreeWidth(int w, int frameWidth)
{
    // The cap comes first and the minimum wins, so a frame narrower than kTreeRightReserve +
    // kMinTreeWidth still gets kMinTreeWidth.
    const int upper = frameWidth - kTreeRightReserve;
    if (w > upper)
        w = upper;
    return std::max(w, kMinTreeWidth);
}

// ---- window position ----------------------------------------------------------

std::optional<qint32> fWholeNumber(const QString &text)
{
    // Whether text counts as a whole number is decided by kape::lang::toWholeNumber; a refusal
    // gives nullopt.
    qint32 v = 0;
    if (!kape::lang::toWholeNumber(text, &v))
        return std::nullopt;
    return v;
}

WindowPosPlan fPlanWindowPos(const std::array<QString, 5> &values, int screenWidth, int screenHeight)
{
    WindowPosPlan plan;
    int v[5] = {0, 0, 0, 0, 0};
    // An unreadable value counts as 0, and the name at the same index of kWindowPosNames is added
    // to plan.unreadable.
    for (int k = 0; k < 5; ++k) {
        const auto n = fWholeNumber(values[std::size_t(k)]);
        if (n)
            v[k] = *n;
        else
            plan.unreadable << kWindowPosNames[std::size_t(k)];
    }
    WindowPos &p = plan.pos;
    p.Height = v[0];
    p.Width = v[1];
    p.Top = v[2];
    p.Left = v[3];
    p.WinState = v[4];
    // Any nonzero Height, Width, Top or Left counts as a saved position; WinState alone does not.
    if (p.Height != 0 || p.Width != 0 || p.Top != 0 || p.Left != 0) {
        // A Top or Left beyond the screen is reset to 0. So is one that leaves the window wholly
        // above or left of it: Left -500 with Width 300 gives -200, so Left becomes 0. qint64
        // keeps the sums from overflowing.
        if (screenHeight < p.Top)
            p.Top = 0;
        if (screenWidth < p.Left)
            p.Left = 0;
        if (qint64(p.Left) + p.Width < 0)
            p.Left = 0;
        if (qint64(p.Top) + p.Height < 0)
            p.Top = 0;
    } else {
        // All four zero means a first start. The window is centred and capped at 12030 by 8925: a
        // 15360 by 11520 screen gives Left 7680 - 6015 = 1665 and Top 5760 - 4462 = 1298.
        plan.firstStart = true;
        p.Width = screenWidth < 12030 ? screenWidth : 12030;
        p.Height = screenHeight < 8925 ? screenHeight : 8925;
        p.Left = screenWidth / 2 - p.Width / 2;
        p.Top = screenHeight / 2 - p.Height / 2;
    }
    return plan;
}

// ---- start project ---------------------------------------------------------------

qint32 fStartProjekt(const std::array<QString, 4> &stored, std::array<qint32, 5> &ids)
{
    // ids[0] is always 0, and ids[1..4] get the stored values (0 when unreadable). start is the
    // first nonzero of them: {"0", "x", "7", "3"} gives ids {0, 0, 0, 7, 3} and start 7, and all
    // zero gives 0.
    qint32 start = 0;
    ids[0] = 0;
    for (int n = 1; n <= 4; ++n) {
        const auto v = fWholeNumber(stored[std::size_t(n - 1)]);
        ids[std::size_t(n)] = v.value_or(0);
        if (start == 0 && ids[std::size_t(n)] != 0)
            start = ids[std::size_t(n)];
    }
    return start;
}
