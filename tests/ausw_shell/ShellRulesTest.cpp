// The main window's rules without widgets: the tree definition, the view of
// each node, toolbar and menu enabling per view, the dispatch tables, the
// splitter and view sizes, the window position and the start project.
#include "Ausw/shell/ShellRules.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Converts to std::string so that gtest prints the compared texts readably when an expectation
// fails.
std::string s(const QString &q)
{
    return q.toStdString();
}

}  // namespace

// The tree is checked row by row against a fixed list, so the order of fTreeDefinition's result
// counts as well as its content. Siblings follow list position, not caption number: ZUORD_FINGER
// (4521) comes between ZUORD_CARD (4510) and ZUORD_DOOR (4511). Group nodes use images 1, 2, 1 and
// leaves use 3, 3, 3. EVAL_STD is a group inside the EVAL group.
TEST(TreeDefinition, TwentyThreeNodesWithParentsCaptionsImagesAndTags)
{
    struct Row {
        qint32 caption;
        const char *parent;
        const char *key;
        int img[3];
    };
    const Row expected[] = {
        {4500, "", "ROOT", {1, 2, 1}},
        {4501, "ROOT", "PROJ", {1, 2, 1}},
        {4502, "PROJ", "PROJ_DEF", {3, 3, 3}},
        {4503, "ROOT", "DG", {1, 2, 1}},
        {4504, "DG", "DG_INT1", {3, 3, 3}},
        {4505, "DG", "DG_INT2", {3, 3, 3}},
        {4506, "DG", "DG_INT3", {3, 3, 3}},
        {4507, "DG", "DG_INT4", {3, 3, 3}},
        {4508, "ROOT", "ZUORD", {1, 2, 1}},
        {4509, "ZUORD", "ZUORD_CODE", {3, 3, 3}},
        {4510, "ZUORD", "ZUORD_CARD", {3, 3, 3}},
        {4521, "ZUORD", "ZUORD_FINGER", {3, 3, 3}},
        {4511, "ZUORD", "ZUORD_DOOR", {3, 3, 3}},
        {4512, "ROOT", "EVAL", {1, 2, 1}},
        {4513, "EVAL", "EVAL_STD", {1, 2, 1}},
        {4514, "EVAL_STD", "EVAL_STD_ALL", {3, 3, 3}},
        {4515, "EVAL_STD", "EVAL_STD_LASTMONTH", {3, 3, 3}},
        {4516, "EVAL_STD", "EVAL_STD_AKTMONTH", {3, 3, 3}},
        {4517, "EVAL_STD", "EVAL_STD_CODES", {3, 3, 3}},
        {4518, "EVAL_STD", "EVAL_STD_CARDS", {3, 3, 3}},
        {4522, "EVAL_STD", "EVAL_STD_FINGERS", {3, 3, 3}},
        {4519, "EVAL_STD", "EVAL_STD_FALSE", {3, 3, 3}},
        {4520, "EVAL", "EVAL_USR", {1, 2, 1}},
    };
    // fTreeDefinition reports through this flag whether it built the whole definition; the flag
    // starts false so that a call that never sets it fails the test.
    bool complete = false;
    const std::vector<TreeNodeDef> nodes = fTreeDefinition(&complete);
    EXPECT_TRUE(complete);
    // ASSERT rather than EXPECT, because the loop below indexes both arrays by the same k and must
    // not run past the shorter one.
    ASSERT_EQ(nodes.size(), std::size(expected));
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const Row &e = expected[k];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(nodes[k].captionNr, e.caption);
        EXPECT_EQ(s(nodes[k].parentKey), e.parent);
        EXPECT_EQ(s(nodes[k].key), e.key);
        EXPECT_EQ(nodes[k].image, e.img[0]);
        EXPECT_EQ(nodes[k].expandedImage, e.img[1]);
        EXPECT_EQ(nodes[k].selectedImage, e.img[2]);
        // Only the standard evaluations carry a tag: their own key.
        if (QString::fromLatin1(e.key).startsWith(QLatin1String("EVAL_STD_")))
            EXPECT_EQ(s(nodes[k].tag.toString()), e.key);
        else
            EXPECT_FALSE(nodes[k].tag.isValid());
    }
}

// 1000 and 1001 give the first and last entry numbers, 1005 and 1096. That span is 92 entries,
// four per node for the 23 nodes. The first node's caption 4500 sits at 1005, the last node's key
// at 1095 and its images at 1096 as a comma list. An entry past the end, 1097, gives an empty
// string.
TEST(TreeDefinition, StringTableBoundsAndGroups)
{
    EXPECT_EQ(s(fLoadResString(1000)), "1005");
    EXPECT_EQ(s(fLoadResString(1001)), "1096");
    EXPECT_EQ(s(fLoadResString(1005)), "4500");
    EXPECT_EQ(s(fLoadResString(1006)), "<none>");
    EXPECT_EQ(s(fLoadResString(1095)), "EVAL_USR");
    EXPECT_EQ(s(fLoadResString(1096)), "1,2,1");
    EXPECT_EQ(s(fLoadResString(1097)), "");
}

// Each tree key maps to a view kind, the key the toolbar and menus use for that view (viewKey),
// and the setup call with its argument. All standard evaluations share the viewKey "EVAL_STD_" and
// pass their own tag as the filter. A user evaluation such as "EVAL_USR_12" gets "EVAL_USR_" and
// passes its qint32 tag 12. Group nodes and unknown keys such as DG_INT5 give ViewKind::None with
// their own key unchanged.
TEST(ViewChoice, EveryKeyGivesItsViewAndSetUp)
{
    struct Row {
        const char *key;
        QVariant tag;
        ViewKind kind;
        const char *viewKey;
        const char *setup;
        QVariant arg;
    };
    const Row rows[] = {
        {"PROJ_DEF", {}, ViewKind::ProjDef, "PROJ_DEF", "", {}},
        {"DG_INT1", {}, ViewKind::Datengrundlage, "DG_INT1", "uSetInterfaceNr", QVariant::fromValue<qint16>(1)},
        {"DG_INT2", {}, ViewKind::Datengrundlage, "DG_INT2", "uSetInterfaceNr", QVariant::fromValue<qint16>(2)},
        {"DG_INT3", {}, ViewKind::Datengrundlage, "DG_INT3", "uSetInterfaceNr", QVariant::fromValue<qint16>(3)},
        {"DG_INT4", {}, ViewKind::Datengrundlage, "DG_INT4", "uSetInterfaceNr", QVariant::fromValue<qint16>(4)},
        {"ZUORD_CODE", {}, ViewKind::ShowDatengrundlage, "ZUORD_CODE", "uSetDGTyp", QStringLiteral("ZUORD_CODE")},
        {"ZUORD_CARD", {}, ViewKind::ShowDatengrundlage, "ZUORD_CARD", "uSetDGTyp", QStringLiteral("ZUORD_CARD")},
        {"ZUORD_FINGER", {}, ViewKind::ShowDatengrundlage, "ZUORD_FINGER", "uSetDGTyp", QStringLiteral("ZUORD_FINGER")},
        {"ZUORD_DOOR", {}, ViewKind::ShowDatengrundlage, "ZUORD_DOOR", "uSetDGTyp", QStringLiteral("ZUORD_DOOR")},
        {"EVAL_STD_ALL", QStringLiteral("EVAL_STD_ALL"), ViewKind::Auswertung, "EVAL_STD_", "uSetDataFilter",
         QStringLiteral("EVAL_STD_ALL")},
        {"EVAL_STD_LASTMONTH", QStringLiteral("EVAL_STD_LASTMONTH"), ViewKind::Auswertung, "EVAL_STD_",
         "uSetDataFilter", QStringLiteral("EVAL_STD_LASTMONTH")},
        {"EVAL_STD_AKTMONTH", QStringLiteral("EVAL_STD_AKTMONTH"), ViewKind::Auswertung, "EVAL_STD_",
         "uSetDataFilter", QStringLiteral("EVAL_STD_AKTMONTH")},
        {"EVAL_STD_CODES", QStringLiteral("EVAL_STD_CODES"), ViewKind::Auswertung, "EVAL_STD_", "uSetDataFilter",
         QStringLiteral("EVAL_STD_CODES")},
        {"EVAL_STD_CARDS", QStringLiteral("EVAL_STD_CARDS"), ViewKind::Auswertung, "EVAL_STD_", "uSetDataFilter",
         QStringLiteral("EVAL_STD_CARDS")},
        {"EVAL_STD_FINGERS", QStringLiteral("EVAL_STD_FINGERS"), ViewKind::Auswertung, "EVAL_STD_",
         "uSetDataFilter", QStringLiteral("EVAL_STD_FINGERS")},
        {"EVAL_STD_FALSE", QStringLiteral("EVAL_STD_FALSE"), ViewKind::Auswertung, "EVAL_STD_", "uSetDataFilter",
         QStringLiteral("EVAL_STD_FALSE")},
        {"EVAL_USR_12", QVariant::fromValue<qint32>(12), ViewKind::Auswertung, "EVAL_USR_", "uSetDataFilter",
         QVariant::fromValue<qint32>(12)},
        {"ROOT", {}, ViewKind::None, "ROOT", "", {}},
        {"PROJ", {}, ViewKind::None, "PROJ", "", {}},
        {"DG", {}, ViewKind::None, "DG", "", {}},
        {"ZUORD", {}, ViewKind::None, "ZUORD", "", {}},
        {"EVAL", {}, ViewKind::None, "EVAL", "", {}},
        {"EVAL_STD", {}, ViewKind::None, "EVAL_STD", "", {}},
        {"EVAL_USR", {}, ViewKind::None, "EVAL_USR", "", {}},
        {"DG_INT5", {}, ViewKind::None, "DG_INT5", "", {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key);
        // The two-argument call is the case with an open project; the test below passes false as a
        // third argument for the case without one.
        const ViewChoice c = fChooseView(QString::fromLatin1(r.key), r.tag);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(s(c.viewKey), r.viewKey);
        EXPECT_EQ(s(c.setupCall), r.setup);
        EXPECT_EQ(c.setupArg, r.arg);
        // The type is checked as well as the value, so the interface number must arrive as a
        // qint16 and a user evaluation's tag as a qint32, not just as an equal number.
        if (r.arg.isValid()) {
            EXPECT_EQ(c.setupArg.typeId(), r.arg.typeId());
        }
    }
}

// With false as the third argument, every node that needs project data falls back to the empty
// view under "ROOT" with no setup call, whatever the tag. PROJ_DEF still opens its own view, so a
// project can be defined while none is open.
TEST(ViewChoice, WithoutAnOpenProjectTheProjectsNodesShowTheEmptyView)
{
    for (const char *key : {"DG_INT2", "ZUORD_CODE", "ZUORD_DOOR", "EVAL_STD_ALL", "EVAL_USR_4"}) {
        SCOPED_TRACE(key);
        const ViewChoice c = fChooseView(QString::fromLatin1(key), QVariant::fromValue<qint32>(4), false);
        EXPECT_EQ(c.kind, ViewKind::None);
        EXPECT_EQ(s(c.viewKey), "ROOT");
        EXPECT_TRUE(c.setupCall.isEmpty());
    }
    EXPECT_EQ(fChooseView(QStringLiteral("PROJ_DEF"), {}, false).kind, ViewKind::ProjDef);
}

// Toolbar buttons are given by tag number per viewKey. Group keys and unknown keys enable no
// button. ZUORD_DOOR has the other assignment views' buttons except 5. EVAL_USR_ has the standard
// evaluations' set plus 18.
TEST(ToolbarRules, ButtonsShownPerViewKey)
{
    const std::map<std::string, QList<int>> rows = {
        {"ROOT", {}},
        {"PROJ", {}},
        {"DG", {}},
        {"ZUORD", {}},
        {"EVAL", {}},
        {"EVAL_STD", {}},
        {"EVAL_USR", {}},
        {"anything", {}},
        {"PROJ_DEF", {6}},
        {"DG_INT1", {7, 8, 9}},
        {"DG_INT4", {7, 8, 9}},
        {"ZUORD_CODE", {1, 2, 3, 4, 5}},
        {"ZUORD_CARD", {1, 2, 3, 4, 5}},
        {"ZUORD_FINGER", {1, 2, 3, 4, 5}},
        {"ZUORD_DOOR", {1, 2, 3, 4}},
        {"EVAL_STD_", {1, 2, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"EVAL_USR_", {1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
    };
    // Comparing whole QLists checks the order of the buttons too, not only which ones appear.
    for (const auto &[key, buttons] : rows)
        EXPECT_EQ(fSymbButtons(QString::fromStdString(key)), buttons) << key;
}

// Three tables turn a toolbar button key, a dropdown item key or a menu array with an index into
// the name of the operation to run. An empty name means nothing is dispatched.
TEST(ToolbarRules, DispatchTables)
{
    // The SORT button runs the ascending sort directly. PRINT_PREVIEW and SORT_ATOZ exist only as
    // dropdown items, so as button keys they give no operation, just like a separator "-" or an
    // empty key.
    const std::map<std::string, std::string> buttons = {
        {"PROJ_DEF", "uTbarSymb_PROJ_DEF_Pressed"},
        {"SET_ZUK", "uTbarSymb_SET_ZUK_Pressed"},
        {"AKT_ZUK", "uTbarSymb_AKT_ZUK_Pressed"},
        {"AKT_QX", "uTbarSymb_AKT_QX_Pressed"},
        {"SAVE", "uTbarSymb_SAVE_Pressed"},
        {"DELETE", "uTbarSymb_DELETE_Pressed"},
        {"MOVE_FIRST", "uTbarSymb_MOVE_FIRST_Pressed"},
        {"MOVE_LAST", "uTbarSymb_MOVE_LAST_Pressed"},
        {"PRINT", "uTbarSymb_PRINT_Pressed"},
        {"EXPORT", "uTbarSymb_EXPORT_Pressed"},
        {"SORT", "uTbarSymb_SORT_AKT_ATOZ_Pressed"},
        {"SEARCH", "uTbarSymb_SEARCH_Pressed"},
        {"FILTER_DEF", "uTbarSymb_FILTER_DEF_Pressed"},
        {"FILTER_SAVE", "uTbarSymb_FILTER_SAVE_Pressed"},
        {"FILTER_DELETE", "uTbarSymb_FILTER_DELETE_Pressed"},
        {"PRINT_PREVIEW", ""},
        {"SORT_ATOZ", ""},
        {"-", ""},
        {"", ""},
    };
    for (const auto &[key, op] : buttons)
        EXPECT_EQ(s(fButtonOperation(QString::fromStdString(key))), op) << key;

    // SORT and EXPORT are buttons, not dropdown items, so the item table has nothing for them.
    const std::map<std::string, std::string> items = {
        {"SORT_ATOZ", "uTbarSymb_SORT_AKT_ATOZ_Pressed"},
        {"SORT_ZTOA", "uTbarSymb_SORT_AKT_ZTOA_Pressed"},
        {"SORT_USER", "uTbarSymb_SORT_Pressed"},
        {"PRINT_PREVIEW", "uTbarSymb_PRINT_PREVIEW_Pressed"},
        {"PRINT", "uTbarSymb_PRINT_Pressed"},
        {"SORT", ""},
        {"EXPORT", ""},
    };
    for (const auto &[key, op] : items)
        EXPECT_EQ(s(fButtonMenuOperation(QString::fromStdString(key))), op) << key;

    struct MenuRow {
        const char *array;
        int index;
        const char *op;
    };
    // Menu entries without an operation, such as mnuDatei 1 and 4 or mnuDatensatz 2 and 5, give an
    // empty name, and so do whole arrays like mnuExtras, mnuHelp and mnuBackup.
    const MenuRow menus[] = {
        {"mnuDatei", 0, "uTbarSymb_EXPORT_Pressed"},
        {"mnuDatei", 1, ""},
        {"mnuDatei", 2, "uTbarSymb_PRINT_Pressed"},
        {"mnuDatei", 3, "uTbarSymb_PRINT_PREVIEW_Pressed"},
        {"mnuDatei", 4, ""},
        {"mnuDatei", 8, ""},
        {"mnuDatensatz", 0, "uTbarSymb_MOVE_FIRST_Pressed"},
        {"mnuDatensatz", 1, "uTbarSymb_MOVE_LAST_Pressed"},
        {"mnuDatensatz", 2, ""},
        {"mnuDatensatz", 3, "uTbarSymb_SAVE_Pressed"},
        {"mnuDatensatz", 4, "uTbarSymb_DELETE_Pressed"},
        {"mnuDatensatz", 5, ""},
        {"mnuDatensatz", 6, "uTbarSymb_SEARCH_Pressed"},
        {"mnuSortieren", 0, "uTbarSymb_SORT_AKT_ATOZ_Pressed"},
        {"mnuSortieren", 1, "uTbarSymb_SORT_AKT_ZTOA_Pressed"},
        {"mnuSortieren", 2, "uTbarSymb_SORT_Pressed"},
        {"mnuFilter", 0, "uTbarSymb_FILTER_DEF_Pressed"},
        {"mnuFilter", 1, "uTbarSymb_FILTER_SAVE_Pressed"},
        {"mnuFilter", 2, "uTbarSymb_FILTER_DELETE_Pressed"},
        {"mnuExtras", 0, ""},
        {"mnuHelp", 0, ""},
        {"mnuBackup", 0, ""},
    };
    for (const MenuRow &m : menus)
        EXPECT_EQ(s(fMenuOperation(QString::fromLatin1(m.array), m.index)), m.op) << m.array << m.index;
}

// Items in the base set are those fMenuItemInBaseSet accepts, leaving out the "tmnu" array. The
// expected text follows fMenuItems' own order, with mnuBackup between mnuDatei 6 and 7, so that
// order is checked too. fMenuItemsFor lists only the items a viewKey adds on top of the base set.
// ZUORD_DOOR has no mnuDatensatz(4), matching its missing toolbar button. EVAL_USR_ adds
// mnuFilter(2) over EVAL_STD_.
TEST(MenuRules, BaseSetAndItemsPerViewKey)
{
    // The base set: separators, Help, Extras, Backup, and File 4, 6, 8.
    QStringList base;
    for (const MenuItemDef &d : fMenuItems()) {
        if (d.array != QLatin1String("tmnu") && fMenuItemInBaseSet(d))
            base << d.array + QLatin1Char('(') + QString::number(d.index) + QLatin1Char(')');
    }
    EXPECT_EQ(s(base.join(QLatin1Char(' '))),
              "mnuDatei(1) mnuDatei(4) mnuDatei(5) mnuDatei(6) mnuBackup(0) mnuBackup(1) mnuDatei(7) mnuDatei(8) "
              "mnuDatensatz(2) mnuDatensatz(5) mnuExtras(0) mnuExtras(1) mnuHelp(0) mnuHelp(1) mnuHelp(2) "
              "mnuHelp(3) mnuHelp(4) mnuHelp(5)");

    auto joined = [](const QString &key) {
        QStringList l;
        for (const MenuItemRef &r : fMenuItemsFor(key))
            l << r.array + QLatin1Char('(') + QString::number(r.index) + QLatin1Char(')');
        return l.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(joined(QStringLiteral("ROOT")), "");
    EXPECT_EQ(joined(QStringLiteral("PROJ_DEF")), "");
    EXPECT_EQ(joined(QStringLiteral("DG_INT3")), "");
    EXPECT_EQ(joined(QStringLiteral("ZUORD_CODE")), "mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(3) mnuDatensatz(4)");
    EXPECT_EQ(joined(QStringLiteral("ZUORD_FINGER")), "mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(3) mnuDatensatz(4)");
    EXPECT_EQ(joined(QStringLiteral("ZUORD_DOOR")), "mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(3)");
    EXPECT_EQ(joined(QStringLiteral("EVAL_STD_")),
              "mnuDatei(0) mnuDatei(2) mnuDatei(3) mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(6) "
              "mnuSortieren(0) mnuSortieren(1) mnuSortieren(2) mnuFilter(0) mnuFilter(1)");
    EXPECT_EQ(joined(QStringLiteral("EVAL_USR_")),
              "mnuDatei(0) mnuDatei(2) mnuDatei(3) mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(6) "
              "mnuSortieren(0) mnuSortieren(1) mnuSortieren(2) mnuFilter(0) mnuFilter(1) mnuFilter(2)");
}

// The figures fit a width of 15000 − 3460 − 60 − 60 = 11420 and a height of 9000 − 900 − 300 − 60
// − 60 = 7680. fClientSizeOf does not clamp: for 3000 wide the width becomes 3000 − 3580 = −580.
TEST(Sizes, ClientSizeViewMinimumAndSplitterLimits)
{
    const ClientSize c = fClientSizeOf(15000, 9000, 3460, 60, 900, 300, 60);
    EXPECT_EQ(c.Width, 11420);
    EXPECT_EQ(c.Height, 7680);
    const ClientSize small = fClientSizeOf(3000, 2000, 3460, 60, 900, 300, 60);
    EXPECT_EQ(small.Width, -580);
    EXPECT_EQ(small.Height, 680);
    // fViewSize raises each side to at least 8325 by 6705, so −580 × 680 becomes 8325 × 6705,
    // while 9000 × 7000 is kept as it is.
    const ClientSize v = fViewSize(small);
    EXPECT_EQ(v.Width, 8325);
    EXPECT_EQ(v.Height, 6705);
    const ClientSize big = fViewSize({9000, 7000});
    EXPECT_EQ(big.Width, 9000);
    EXPECT_EQ(big.Height, 7000);

    struct Row {
        int w;
        int frame;
        int expected;
    };
    // The tree width is clamped to the range 1500 to frame − 3500, so 8500 in a 12000 frame. Where
    // the frame is under 5000 the upper bound falls below 1500, and the lower bound is applied
    // last, so it wins.
    const Row rows[] = {
        {1499, 12000, 1500},  // far left
        {-300, 12000, 1500},
        {1500, 12000, 1500},
        {4000, 12000, 4000},
        {8500, 12000, 8500},
        {8501, 12000, 8500},  // far right: frame - 3500
        {20000, 12000, 8500},
        {4000, 4000, 1500},   // frame under 3500 + 1500: the lower bound wins
        {4000, 3000, 1500},   // upper bound negative
    };
    for (const Row &r : rows)
        EXPECT_EQ(fSplitterTreeWidth(r.w, r.frame), r.expected) << r.w << " in " << r.frame;
}

// Stored values are kept while the window stays reachable. A top beyond the screen height, or a
// top + height below 0, resets the top to 0. A left beyond the screen width, or a left + width
// below 0, resets the left to 0. A left equal to the screen width is kept.
TEST(WindowPosition, PlanTable)
{
    struct Row {
        const char *name;
        std::array<QString, 5> values;  // Height, Width, Top, Left, WinState
        int screenW;
        int screenH;
        WindowPos expected;
        bool firstStart;
        const char *unreadable;
    };
    auto v = [](const char *h, const char *w, const char *t, const char *l, const char *st) {
        return std::array<QString, 5>{QString::fromLatin1(h), QString::fromLatin1(w), QString::fromLatin1(t),
                                      QString::fromLatin1(l), QString::fromLatin1(st)};
    };
    // On first start the default size of 12030 × 8925 is capped at the screen size and centred by
    // halving the screen and the window separately, each half rounded toward zero. For 19200 ×
    // 14400 this gives a top of 7200 − 4462 = 2738 and a left of 9600 − 6015 = 3585. For a 12031 ×
    // 8927 screen it gives 4463 − 4462 = 1 and 6015 − 6015 = 0.
    const Row rows[] = {
        {"stored, on screen", v("8000", "10000", "600", "900", "0"), 19200, 14400, {8000, 10000, 600, 900, 0}, false, ""},
        {"top below the screen", v("8000", "10000", "15000", "900", "0"), 19200, 14400, {8000, 10000, 0, 900, 0}, false, ""},
        {"left right of the screen", v("8000", "10000", "600", "19201", "0"), 19200, 14400, {8000, 10000, 600, 0, 0}, false, ""},
        {"left on the screen edge stays", v("8000", "10000", "600", "19200", "0"), 19200, 14400, {8000, 10000, 600, 19200, 0}, false, ""},
        {"left + width negative", v("8000", "10000", "600", "-10001", "0"), 19200, 14400, {8000, 10000, 600, 0, 0}, false, ""},
        {"top + height negative", v("8000", "10000", "-8001", "900", "0"), 19200, 14400, {8000, 10000, 0, 900, 0}, false, ""},
        {"maximised", v("8000", "10000", "600", "900", "2"), 19200, 14400, {8000, 10000, 600, 900, 2}, false, ""},
        {"minimised", v("8000", "10000", "600", "900", "1"), 19200, 14400, {8000, 10000, 600, 900, 1}, false, ""},
        {"first start, large screen", v("0", "0", "0", "0", "0"), 19200, 14400, {8925, 12030, 2738, 3585, 0}, true, ""},
        {"first start, small screen", v("0", "0", "0", "0", "0"), 12000, 9000, {8925, 12000, 38, 0, 0}, true, ""},
        {"first start, tiny screen", v("0", "0", "0", "0", "0"), 9600, 7200, {7200, 9600, 0, 0, 0}, true, ""},
        {"odd halves round toward zero", v("0", "0", "0", "0", "0"), 12031, 8927, {8925, 12030, 1, 0, 0}, true, ""},
        {"unreadable height counts as 0", v("x", "10000", "600", "900", "0"), 19200, 14400, {0, 10000, 600, 900, 0}, false, "Height"},
        {"missing state", v("8000", "10000", "600", "900", ""), 19200, 14400, {8000, 10000, 600, 900, 0}, false, "WinState"},
        {"all missing", v("", "", "", "", ""), 19200, 14400, {8925, 12030, 2738, 3585, 0}, true,
         "Height,Width,Top,Left,WinState"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A value that is unreadable or empty counts as 0 and its name is added to unreadable, in
        // field order. The plan marks a first start only in the rows where all four sizes are 0.
        const WindowPosPlan p = fPlanWindowPos(r.values, r.screenW, r.screenH);
        EXPECT_EQ(p.pos.Height, r.expected.Height);
        EXPECT_EQ(p.pos.Width, r.expected.Width);
        EXPECT_EQ(p.pos.Top, r.expected.Top);
        EXPECT_EQ(p.pos.Left, r.expected.Left);
        EXPECT_EQ(p.pos.WinState, r.expected.WinState);
        EXPECT_EQ(p.firstStart, r.firstStart);
        EXPECT_EQ(s(p.unreadable.join(QLatin1Char(','))), r.unreadable);
    }
}

// The four stored values are parsed with surrounding blanks trimmed, and missing or non-numeric
// text counts as 0. They land in ids slots 1 to 4, while slot 0 stays 0. The start project is the
// first non-zero of those slots, so 5 wins over 9 and, in the mixed row, 12 wins over 4.
TEST(StartProject, FirstNonZeroInterfaceWins)
{
    struct Row {
        const char *name;
        std::array<QString, 4> stored;
        qint32 start;
        std::array<qint32, 5> ids;
    };
    auto v = [](const char *a, const char *b, const char *c, const char *d) {
        return std::array<QString, 4>{QString::fromLatin1(a), QString::fromLatin1(b), QString::fromLatin1(c),
                                      QString::fromLatin1(d)};
    };
    const Row rows[] = {
        {"none", v("0", "0", "0", "0"), 0, {0, 0, 0, 0, 0}},
        {"interface 3 only", v("0", "0", "7", "0"), 7, {0, 0, 0, 7, 0}},
        {"1 and 2 differ: 1 wins", v("5", "9", "0", "0"), 5, {0, 5, 9, 0, 0}},
        {"missing and text count as 0", v("", "abc", "12", "4"), 12, {0, 0, 0, 12, 4}},
        {"blanks around a number", v(" 3 ", "0", "0", "0"), 3, {0, 3, 0, 0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // ids is zeroed for each row so that numbers from an earlier row cannot satisfy the
        // comparison with the expected array.
        std::array<qint32, 5> ids{};
        EXPECT_EQ(fStartProjekt(r.stored, ids), r.start);
        EXPECT_EQ(ids, r.ids);
    }
}
