// The main window over a fixture data folder: the tree, the view of every
// node, toolbar and menus per view, the dispatch to the open view and its
// failure question, the tree toolbar, the splitter, the window position, and
// the start without projects.
#include "tests/ausw_shell/AuswTestEnv.h"

#include "Ausw/databasis/frmDatengrundlage.h"
#include "Ausw/databasis/frmShowDatengrundlage.h"
#include "Ausw/evaluations/frmAuswertung.h"
#include "Ausw/shell/frmProjDef.h"
#include "Ausw/shell/mdiAusw.h"
#include "platform/ui/MessagePresenter.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>

using namespace ausw;
using kape::ui::RecordingMessagePresenter;
using kape::ui::ScopedMessagePresenter;

namespace {

// Converts to std::string so gtest compares the Qt texts against plain string literals and prints
// them readably when an expectation fails.
std::string s(const QString &q)
{
    return q.toStdString();
}

// A view that records every call by name and answers `answer`.
class RecordingView : public AuswView {
    Q_OBJECT
public:
    // Passes the form name of the kind it replaces to the base, so the failure question in the
    // dispatch test ends with "frmAuswertung" exactly as it would for the real view.
    RecordingView(ViewKind kind, QWidget *parent) : AuswView(fViewFormName(kind), parent) {}
    // Each invoked operation or set-up call appends one entry; the dispatch tests clear it before
    // each row and compare the ';'-joined list, so an empty string means nothing was called.
    QStringList calls;
    // Returned by every operation; the failure test sets it to false so that each dispatched
    // operation reports failure and the window asks whether to go on.
    bool answer = true;

    // The set-up calls are Q_INVOKABLE like the operations, so a caller that looks them up by name
    // through Qt's meta-object system finds them; clicking EVAL_USR_4 records exactly
    // "uSetDataFilter 4".
    Q_INVOKABLE void uSetDataFilter(const QVariant &v) { calls << QStringLiteral("uSetDataFilter ") + v.toString(); }
    Q_INVOKABLE void uSetInterfaceNr(qint16 n) { calls << QStringLiteral("uSetInterfaceNr %1").arg(n); }
    Q_INVOKABLE void uSetDGTyp(const QString &t) { calls << QStringLiteral("uSetDGTyp ") + t; }
// Defines one argument-less operation per key: #K turns the key into a literal joined to the
// surrounding literals, so OP(SAVE) records "uTbarSymb_SAVE_Pressed" and returns answer.
#define OP(K)                                                                                                          \
    Q_INVOKABLE bool uTbarSymb_##K##_Pressed()                                                                         \
    {                                                                                                                  \
        calls << QStringLiteral("uTbarSymb_" #K "_Pressed");                                                           \
        return answer;                                                                                                 \
    }
    // SORT_AKT_ATOZ and SORT_AKT_ZTOA have no button of their own: the dispatch table shows the
    // SORT button and SORT_ATOZ item reaching the first, and SORT_USER reaching
    // uTbarSymb_SORT_Pressed.
    OP(PROJ_DEF)
    OP(SET_ZUK)
    OP(AKT_ZUK)
    OP(AKT_QX)
    OP(SAVE)
    OP(DELETE)
    OP(MOVE_FIRST)
    OP(MOVE_LAST)
    OP(PRINT)
    OP(PRINT_PREVIEW)
    OP(EXPORT)
    OP(SORT_AKT_ATOZ)
    OP(SORT_AKT_ZTOA)
    OP(SORT)
    OP(SEARCH)
    OP(FILTER_DEF)
    OP(FILTER_DELETE)
#undef OP
    Q_INVOKABLE bool uTbarSymb_FILTER_SAVE_Pressed(const QVariant &vChange = QVariant())
    {
        // " with" is appended only for a valid argument, so the plain name expected for the
        // FILTER_SAVE button and menu item shows that the window passes no value.
        calls << QStringLiteral("uTbarSymb_FILTER_SAVE_Pressed") + (vChange.isValid() ? QStringLiteral(" with") : QString());
        return answer;
    }

protected:
    // Stores the selected tree key in Tag, as the node test expects of the real views, so a test
    // can read which node loaded the view.
    void Form_Load() override { Tag = fMainWindow()->treeView()->fSelectedKey(); }
};

// A view without any operation.
class BareView : public AuswView {
    Q_OBJECT
public:
    // Has no operations at all, so every toolbar or menu dispatch to it takes the
    // missing-operation path tested with DG_INT1.
    BareView(ViewKind kind, QWidget *parent) : AuswView(fViewFormName(kind), parent) {}

protected:
    void Form_Load() override { Tag = fMainWindow()->treeView()->fSelectedKey(); }
};

// Member order matters: env is built first with the language, presenter before scoped, which holds
// its address, and w last, so the window is destroyed before the presenter and the environment it
// uses.
struct Shell {
    AuswEnv env;
    RecordingMessagePresenter presenter;
    // Keeps the recording presenter installed for the Shell's lifetime, so message boxes are
    // collected in presenter.requests and answered from presenter.answers instead of being shown.
    ScopedMessagePresenter scoped{&presenter};
    // Created only in start(), after the test has filled the environment with projects and
    // settings that loading reads.
    std::unique_ptr<mdiAusw> w;

    // Language 1 is the default; the German texts expected throughout this file are those of
    // language 1.
    explicit Shell(int language = 1) : env(language) {}

    // With the default empty factory the window builds its own views; the dispatch tests pass one
    // that substitutes recording views for chosen kinds.
    void start(mdiAusw::ViewFactory factory = {})
    {
        // The start project must be read before the projects database is opened and the window
        // loaded, because loading opens that project and shows it in the status bar.
        gProjektID = fReadStartProjekt();
        // An ASSERT inside this void helper returns only from start(), not from the test, leaving
        // w null if the database does not open.
        ASSERT_TRUE(fOpenProjekteDB());
        w = std::make_unique<mdiAusw>(std::move(factory));
        // Loading builds the tree, opens the start project's view and shows the window; the first
        // test checks each of these.
        w->MDIForm_Load();
    }
    void click(const QString &key)
    {
        // Fails and returns before dispatch when the key is not in the tree, for example a DG_INT
        // node on a project whose interfaces have not logged.
        ASSERT_TRUE(w->treeView()->fSelectNode(key)) << s(key);
        // Runs the same handler as a user's click, so view loading, set-up calls and toolbar and
        // menu updates all happen as in use.
        w->uAktForTreeViewClick();
    }
    // Empty when no view is active; otherwise a form name such as "frmNone", which the group nodes
    // show.
    QString view() const { return w->fActiveView() ? w->fActiveView()->objectName() : QString(); }
    // Keys of the shown symbol buttons in toolbar order, with "-" for a separator, e.g.
    // "MOVE_FIRST,MOVE_LAST,-,SAVE" for ZUORD_DOOR.
    QString shown() const { return w->tbarSymb()->fShownKeys().join(QLatin1Char(',')); }
    // Enabled menu items that are not separators.
    QString enabledMenus() const
    {
        QStringList l;
        for (const MenuItemDef &d : fMenuItems()) {
            // The "tmnu" items and separators are left out, so the result holds only items that
            // can be chosen from the menu bar.
            if (d.array == QLatin1String("tmnu") || d.separator)
                continue;
            // An item that fMenuItem cannot find counts as disabled.
            QAction *a = w->fMenuItem(d.array, d.index);
            if (a && a->isEnabled())
                l << d.array + QLatin1Char('(') + QString::number(d.index) + QLatin1Char(')');
        }
        // Kept in fMenuItems order, which is why the toolbar test sorts its expected list the same
        // way before comparing.
        return l.join(QLatin1Char(' '));
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        // Each recorded message becomes "title | text".
        for (const auto &r : presenter.requests)
            out.push_back(s(r.title + QStringLiteral(" | ") + r.text));
        return out;
    }
    // Null if the ProjDef view is not a frmProjDef.
    frmProjDef *projDef() const { return qobject_cast<frmProjDef *>(w->fView(ViewKind::ProjDef)); }
};

// A project that has logged on all four interfaces and has one user-defined
// evaluation (number 4).
qint32 fullProject(AuswEnv &env, const QString &nr)
{
    const qint32 id = env.addProject(nr, QStringLiteral("Rathaus"));
    // One entry per interface; with these the tree keeps all four DG_INT nodes, giving the 24 keys
    // of the node test against 19 when no interface has logged.
    EXPECT_TRUE(env.setBasiswerte(id, {{{-1, 0, {}, {}}, {-1, 0, {}, {}}, {-1, 0, {}, {}}, {-1, 0, {}, {}}}}));
    // Number 4 is what produces the EVAL_USR_4 node used by several tests.
    EXPECT_TRUE(env.addUserEval(id, 4, QStringLiteral("Nachtschicht")));
    return id;
}

}  // namespace

TEST(MainWindow, LoadBuildsTheTreeAndOpensTheStartProject)
{
    Shell sh;
    // Only b's id is needed; a exists so that the start project is not simply the only one.
    const qint32 a = sh.env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    const qint32 b = sh.env.addProject(QStringLiteral("200"), QStringLiteral("Schule"));
    (void)a;
    // Stores b's id under interface 3, so start opens project 200 and not 100, as the status bar
    // check shows.
    sh.env.set(interfaceKey(3), QStringLiteral("Projekt_ID"), b);
    sh.start();
    ShellTree *t = sh.w->treeView();
    EXPECT_EQ(t->fAllKeys().size(), 19);  // the four DG_INT nodes go: no interface has logged
    EXPECT_EQ(s(t->fText(QStringLiteral("ROOT"))), "KAPE 417");
    EXPECT_EQ(s(t->fText(QStringLiteral("PROJ_DEF"))), "Projektauswahl");
    EXPECT_EQ(s(t->fText(QStringLiteral("ZUORD_FINGER"))), "Fingerabdrücke");
    EXPECT_EQ(s(t->fText(QStringLiteral("EVAL_STD_FALSE"))), "Abgewiesene Zutritte");
    EXPECT_EQ(s(t->fText(QStringLiteral("EVAL_USR"))), "Benutzerdefinierte Auswertungen");
    EXPECT_EQ(s(t->fSelectedKey()), "PROJ_DEF");
    EXPECT_EQ(s(sh.view()), "frmProjDef");
    EXPECT_EQ(gProjektID, b);
    // The status bar's first field shows the start project as "number, name".
    EXPECT_EQ(s(sh.w->fStatusText(1)), "Projekt: 200, Schule");
    EXPECT_EQ(s(sh.w->windowTitle()), "KAPE 417 Auswertung");
    EXPECT_EQ(s(sh.shown()), "PROJ_DEF");
    EXPECT_TRUE(sh.w->isVisible());
    // A normal start with projects raises no message at all.
    EXPECT_TRUE(sh.presenter.requests.empty());
    EXPECT_EQ(s(gsCodeCardDoorVal), "");  // set by Main only
}

TEST(MainWindow, StartProjectTable)
{
    struct Row {
        const char *name;
        int storedIndex;  // -1: none stored, 99: an id that does not exist, else the project's index
        const char *status;
    };
    // Each row runs in a fresh Shell, so stored values of one row do not reach the next.
    const Row rows[] = {
        {"no interface holds a project: first by number", -1, "Projekt: 100, Beta"},
        {"a project that no longer exists: first by number", 99, "Projekt: 100, Beta"},
        {"the stored project", 2, "Projekt: 300, Gamma"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Shell sh;
        // Added out of number order, so "first by number" picks Beta, the second one added, rather
        // than the first added.
        const qint32 ids[3] = {sh.env.addProject(QStringLiteral("200"), QStringLiteral("Alpha")),
                               sh.env.addProject(QStringLiteral("100"), QStringLiteral("Beta")),
                               sh.env.addProject(QStringLiteral("300"), QStringLiteral("Gamma"))};
        // 99 marks the row that writes an id for which no project was added, here under interface
        // 1.
        if (r.storedIndex == 99)
            sh.env.set(interfaceKey(1), QStringLiteral("Projekt_ID"), 4711);
        else if (r.storedIndex >= 0)
            sh.env.set(interfaceKey(2), QStringLiteral("Projekt_ID"), ids[r.storedIndex]);
        sh.start();
        EXPECT_EQ(s(sh.w->fStatusText(1)), r.status);
        // The project list is ordered by number (100 Beta, 200 Alpha, 300 Gamma), so Beta is row 0
        // and the stored Gamma is row 2.
        EXPECT_EQ(sh.projDef()->fCurrentRow(), r.storedIndex == 2 ? 2 : 0);
        // The evaluation database is open in every case, including the fallback to the first
        // project.
        EXPECT_TRUE(gdbEval.isOpen());
    }
}

TEST(MainWindow, EveryNodeOpensItsViewWithItsSetUp)
{
    Shell sh;
    fullProject(sh.env, QStringLiteral("1"));
    sh.start();
    struct Row {
        const char *key;
        const char *view;
        const char *tag;
    };
    const Row rows[] = {
        {"ROOT", "frmNone", ""},
        {"PROJ", "frmNone", ""},
        {"PROJ_DEF", "frmProjDef", "PROJ_DEF"},
        {"DG", "frmNone", ""},
        {"DG_INT1", "frmDatengrundlage", "DG_INT1"},
        {"DG_INT2", "frmDatengrundlage", "DG_INT2"},
        {"DG_INT3", "frmDatengrundlage", "DG_INT3"},
        {"DG_INT4", "frmDatengrundlage", "DG_INT4"},
        {"ZUORD", "frmNone", ""},
        {"ZUORD_CODE", "frmShowDatengrundlage", "ZUORD_CODE"},
        {"ZUORD_CARD", "frmShowDatengrundlage", "ZUORD_CARD"},
        {"ZUORD_FINGER", "frmShowDatengrundlage", "ZUORD_FINGER"},
        {"ZUORD_DOOR", "frmShowDatengrundlage", "ZUORD_DOOR"},
        {"EVAL", "frmNone", ""},
        {"EVAL_STD", "frmNone", ""},
        {"EVAL_STD_ALL", "frmAuswertung", "EVAL_STD_ALL"},
        {"EVAL_STD_LASTMONTH", "frmAuswertung", "EVAL_STD_LASTMONTH"},
        {"EVAL_STD_AKTMONTH", "frmAuswertung", "EVAL_STD_AKTMONTH"},
        {"EVAL_STD_CODES", "frmAuswertung", "EVAL_STD_CODES"},
        {"EVAL_STD_CARDS", "frmAuswertung", "EVAL_STD_CARDS"},
        {"EVAL_STD_FINGERS", "frmAuswertung", "EVAL_STD_FINGERS"},
        {"EVAL_STD_FALSE", "frmAuswertung", "EVAL_STD_FALSE"},
        {"EVAL_USR", "frmNone", ""},
        {"EVAL_USR_4", "frmAuswertung", "EVAL_USR_4"},
    };
    // Equal counts prove the table below names every node of a full project, so a node added later
    // fails here until it gets a row.
    EXPECT_EQ(sh.w->treeView()->fAllKeys().size(), int(std::size(rows)));
    AuswView *evalView = nullptr;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key);
        sh.click(QString::fromLatin1(r.key));
        EXPECT_EQ(s(sh.view()), r.view);
        // Group nodes open frmNone with an empty Tag; every other node's view carries its own key.
        EXPECT_EQ(s(sh.w->fActiveView()->Tag), r.tag);
        EXPECT_TRUE(sh.w->fActiveView()->isVisible());
    }
    // The set-up calls, read back from the views.
    auto *dg = qobject_cast<frmDatengrundlage *>(sh.w->fView(ViewKind::Datengrundlage));
    auto *zu = qobject_cast<frmShowDatengrundlage *>(sh.w->fView(ViewKind::ShowDatengrundlage));
    auto *ev = qobject_cast<frmAuswertung *>(sh.w->fView(ViewKind::Auswertung));
    // All three exist after the loop because each kind was loaded at least once.
    ASSERT_TRUE(dg && zu && ev);
    sh.click(QStringLiteral("DG_INT3"));
    // The interface number comes from the node key's digit.
    EXPECT_EQ(dg->iInterfaceNr, 3);
    sh.click(QStringLiteral("ZUORD_FINGER"));
    EXPECT_EQ(zu->iIdentification, 4);
    sh.click(QStringLiteral("ZUORD_DOOR"));
    // The identification set for an assignment node depends on the node: 4 for ZUORD_FINGER, 3 for
    // ZUORD_DOOR.
    EXPECT_EQ(zu->iIdentification, 3);
    sh.click(QStringLiteral("EVAL_STD_CARDS"));
    // A standard evaluation sets a fixed filter and user evaluation number 0.
    EXPECT_EQ(s(ev->sFilter), "(AccessMode = 2)");
    EXPECT_EQ(ev->lUserDefEvalNr, 0);
    // Remembered so that the user evaluation can be shown to reuse the same view object.
    evalView = sh.w->fActiveView();
    sh.click(QStringLiteral("EVAL_USR_4"));
    EXPECT_EQ(ev->lUserDefEvalNr, 4);
    EXPECT_EQ(s(ev->sFilter), "");  // its stored texts are NULL
    // One object per view kind, kept between loads.
    EXPECT_EQ(sh.w->fActiveView(), evalView);
    EXPECT_TRUE(sh.presenter.requests.empty());
}

TEST(MainWindow, ClickingTheOpenViewsNodeAgainKeepsViewRowAndToolbar)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    const qint32 two = sh.env.addProject(QStringLiteral("2"), QStringLiteral("Zwei"));
    sh.start();
    frmProjDef *p = sh.projDef();
    // Moving in the project list switches the current project at once, changing gProjektID from
    // the first to the second.
    p->uMoveToRow(1);
    EXPECT_EQ(gProjektID, two);
    // Recorded to prove that clicking the open view's node again does not reopen the evaluation
    // database.
    const QString dbBefore = gdbEval.path();
    sh.w->tbarSymb()->uSetEnabled(QStringLiteral("PROJ_DEF"), false);  // as a view may do
    sh.click(QStringLiteral("PROJ_DEF"));
    // Same view object, same row, same project and database: the repeated click reloads nothing.
    EXPECT_EQ(sh.w->fActiveView(), p);
    EXPECT_EQ(p->fCurrentRow(), 1);
    EXPECT_EQ(gProjektID, two);
    EXPECT_EQ(gdbEval.path(), dbBefore);
    EXPECT_FALSE(sh.w->tbarSymb()->fEnabled(QStringLiteral("PROJ_DEF")));  // toolbar untouched
    // Another view and back: the next fSetSymbView enables the button again.
    sh.click(QStringLiteral("ROOT"));
    // Leaving and returning reloads the view but keeps its row at 1.
    sh.click(QStringLiteral("PROJ_DEF"));
    EXPECT_TRUE(sh.w->tbarSymb()->fEnabled(QStringLiteral("PROJ_DEF")));
    EXPECT_EQ(p->fCurrentRow(), 1);
}

TEST(MainWindow, TreeToolbarCloseWithAnEvaluationOpenShowsTheEmptyView)
{
    Shell sh;
    fullProject(sh.env, QStringLiteral("1"));
    sh.start();
    // OPEN expands the groups checked below but not every node.
    sh.w->tbarTree_ButtonClick(QStringLiteral("OPEN"));
    for (const QString &k : {QStringLiteral("ROOT"), QStringLiteral("EVAL"), QStringLiteral("EVAL_STD"), QStringLiteral("DG")})
        EXPECT_TRUE(sh.w->treeView()->fIsExpanded(k)) << s(k);
    EXPECT_EQ(sh.w->treeView()->fImage(QStringLiteral("EVAL"), 2), 2);  // expanded: selected image 2
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    ASSERT_EQ(s(sh.view()), "frmAuswertung");
    // CLOSE with an evaluation open selects ROOT, collapses the groups, empties the toolbar and
    // switches to frmNone.
    sh.w->tbarTree_ButtonClick(QStringLiteral("CLOSE"));
    EXPECT_EQ(s(sh.view()), "frmNone");
    EXPECT_EQ(s(sh.w->treeView()->fSelectedKey()), "ROOT");
    EXPECT_FALSE(sh.w->treeView()->fIsExpanded(QStringLiteral("EVAL")));
    EXPECT_EQ(sh.w->treeView()->fImage(QStringLiteral("EVAL"), 2), 1);  // collapsed: selected image 1
    EXPECT_EQ(s(sh.shown()), "");
    // The evaluation view object still exists but is no longer loaded.
    EXPECT_FALSE(qobject_cast<frmAuswertung *>(sh.w->fView(ViewKind::Auswertung))->isLoaded());
}

TEST(MainWindow, TreeImagesAfterOpenAndCloseOnlyGroupNodesChange)
{
    Shell sh;
    fullProject(sh.env, QStringLiteral("1"));
    sh.start();
    ShellTree *t = sh.w->treeView();
    const QStringList groups{QStringLiteral("ROOT"), QStringLiteral("PROJ"), QStringLiteral("DG"), QStringLiteral("ZUORD"),
                             QStringLiteral("EVAL"), QStringLiteral("EVAL_STD"), QStringLiteral("EVAL_USR")};
    const QStringList entries{QStringLiteral("PROJ_DEF"), QStringLiteral("DG_INT1"), QStringLiteral("DG_INT4"),
                              QStringLiteral("ZUORD_CODE"), QStringLiteral("ZUORD_DOOR"), QStringLiteral("EVAL_STD_ALL"),
                              QStringLiteral("EVAL_STD_FALSE"), QStringLiteral("EVAL_USR_4")};
    // Formats a node's three image indices as "a,b,c" for one comparison per node.
    auto images = [t](const QString &k) {
        return QStringLiteral("%1,%2,%3").arg(t->fImage(k, 0)).arg(t->fImage(k, 1)).arg(t->fImage(k, 2));
    };
    struct Step {
        const char *button;
        const char *select;   // a node selected before the button ("" none)
        const char *group;    // images of every group node afterwards
    };
    // Group nodes show "1,2,2" when expanded and "1,2,1" when collapsed; the selection before OPEN
    // must not change that.
    const Step steps[] = {
        {"OPEN", "EVAL_STD_CODES", "1,2,2"},
        {"CLOSE", "", "1,2,1"},
        {"OPEN", "EVAL_USR_4", "1,2,2"},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.button);
        // Tests for a non-empty C string; the CLOSE step selects nothing.
        if (*st.select)
            sh.click(QString::fromLatin1(st.select));
        sh.w->tbarTree_ButtonClick(QString::fromLatin1(st.button));
        for (const QString &k : groups)
            EXPECT_EQ(s(images(k)), st.group) << s(k);
        // Entry nodes keep "3,3,3" through every step.
        for (const QString &k : entries)
            EXPECT_EQ(s(images(k)), "3,3,3") << s(k);
    }
}

TEST(MainWindow, SplitterKeepsTheTreeBetweenItsLimits)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    sh.start();
    // Showing the window normally first lets resize take effect even if it started maximized.
    sh.w->showNormal();
    sh.w->resize(800, 600);
    // Lets the resize be processed before widths are read.
    QCoreApplication::processEvents();
    ASSERT_EQ(sh.w->width(), 800);
    const int before = sh.w->picTree->width();
    // 3460 twips at 15 twips per pixel is about 231 pixels; longer labels may make the tree wider.
    EXPECT_GE(before, 231);  // 3460 twips, or what the tree's labels need
    sh.w->picSplit_MouseMove(-3000);  // no button pressed: nothing
    EXPECT_EQ(sh.w->picTree->width(), before);
    // Moves change the width only between MouseDown and MouseUp.
    sh.w->picSplit_MouseDown();
    // A far move clamps at the lower limit: 1500 twips / 15 = 100 pixels.
    sh.w->picSplit_MouseMove(-30000);
    EXPECT_EQ(sh.w->picTree->width(), 100);  // 1500 twips
    sh.w->picSplit_MouseMove(1500);
    // 200 pixels lies inside the limits, so no clamping happens here.
    EXPECT_EQ(sh.w->picTree->width(), 200);
    sh.w->picSplit_MouseMove(100000);
    // The upper limit is the window's 12000 twips (800 pixels) minus 3500, i.e. 8500 / 15 ≈ 567
    // pixels.
    EXPECT_EQ(sh.w->picTree->width(), 567);  // 12000 - 3500 = 8500 twips
    // The view keeps at least 8325 x 6705 twips.
    EXPECT_EQ(sh.w->fActiveView()->width(), 555);
    EXPECT_GE(sh.w->fActiveView()->height(), 447);
    sh.w->picSplit_MouseUp();
    sh.w->picSplit_MouseMove(-30000);
    // After MouseUp the move is ignored and the width stays at the upper limit.
    EXPECT_EQ(sh.w->picTree->width(), 567);
}

TEST(MainWindow, ToolbarAndMenusFollowTheViewKey)
{
    Shell sh;
    const qint32 id = fullProject(sh.env, QStringLiteral("1"));
    // One assignment of each kind: an assignment view with an empty list
    // disables its buttons.
    for (int kind = 1; kind <= 4; ++kind)
        EXPECT_TRUE(sh.env.execIn(id, QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor) "
                                                     "VALUES (?, 1, '1')"),
                                  {kind}));
    sh.start();
    // mnuDatei(4), printer set-up, is in the base set but always hidden, so
    // it cannot be chosen.
    const char *base = "mnuDatei(6) mnuBackup(0) mnuBackup(1) mnuDatei(8) mnuExtras(0) mnuExtras(1) mnuHelp(4)";
    struct Row {
        const char *key;
        const char *buttons;
        const char *menus;  // beyond the base set
    };
    // ZUORD_DOOR lacks DELETE and mnuDatensatz(4), and only EVAL_USR_4 adds FILTER_DELETE and
    // mnuFilter(2).
    const Row rows[] = {
        {"ROOT", "", ""},
        {"EVAL_STD", "", ""},
        {"EVAL_USR", "", ""},
        {"PROJ_DEF", "PROJ_DEF", ""},
        {"DG_INT2", "SET_ZUK,AKT_ZUK,AKT_QX", ""},
        {"ZUORD_CODE", "MOVE_FIRST,MOVE_LAST,-,SAVE,DELETE", "mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(3) mnuDatensatz(4)"},
        {"ZUORD_CARD", "MOVE_FIRST,MOVE_LAST,-,SAVE,DELETE", "mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(3) mnuDatensatz(4)"},
        {"ZUORD_FINGER", "MOVE_FIRST,MOVE_LAST,-,SAVE,DELETE", "mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(3) mnuDatensatz(4)"},
        {"ZUORD_DOOR", "MOVE_FIRST,MOVE_LAST,-,SAVE", "mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(3)"},
        {"EVAL_STD_ALL", "MOVE_FIRST,MOVE_LAST,-,PRINT,EXPORT,SORT,SEARCH,-,FILTER_DEF,FILTER_SAVE",
         "mnuDatei(0) mnuDatei(2) mnuDatei(3) mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(6) mnuSortieren(0) "
         "mnuSortieren(1) mnuSortieren(2) mnuFilter(0) mnuFilter(1)"},
        {"EVAL_USR_4", "MOVE_FIRST,MOVE_LAST,-,PRINT,EXPORT,SORT,SEARCH,-,FILTER_DEF,FILTER_SAVE,FILTER_DELETE",
         "mnuDatei(0) mnuDatei(2) mnuDatei(3) mnuDatensatz(0) mnuDatensatz(1) mnuDatensatz(6) mnuSortieren(0) "
         "mnuSortieren(1) mnuSortieren(2) mnuFilter(0) mnuFilter(1) mnuFilter(2)"},
    };
    // Sorts an expected space-separated set into fMenuItems order, so the rows can list items in
    // any order.
    auto order = [](const QString &enabled) {
        // Menu order of fMenuItems, for comparing.
        QStringList want = enabled.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList out;
        for (const MenuItemDef &d : fMenuItems()) {
            const QString n = d.array + QLatin1Char('(') + QString::number(d.index) + QLatin1Char(')');
            if (want.contains(n))
                out << n;
        }
        return out.join(QLatin1Char(' ')).toStdString();
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key);
        sh.click(QString::fromLatin1(r.key));
        EXPECT_EQ(s(sh.shown()), r.buttons);
        // Shown buttons are enabled; all others hidden (not just greyed).
        // The interface page then greys what it cannot offer here: no
        // programming-software database (SET_ZUK, AKT_ZUK), no port (AKT_QX).
        const bool greyedByPage = std::string(r.key) == "DG_INT2";
        for (int i = 1; i <= sh.w->tbarSymb()->fButtonCount(); ++i) {
            QAction *a = sh.w->tbarSymb()->fButton(i);
            // Buttons are numbered from 1; a button is enabled exactly when it is visible, except
            // on DG_INT2, where every button is disabled.
            EXPECT_EQ(a->isVisible() && !greyedByPage, a->isEnabled()) << i;
        }
        EXPECT_EQ(s(sh.enabledMenus()), order(QString::fromLatin1(base) + QLatin1Char(' ') + QString::fromLatin1(r.menus)));
        // Printer set-up stays hidden on every node, although it is enabled in the base set.
        EXPECT_FALSE(sh.w->fMenuItem(QStringLiteral("mnuDatei"), 4)->isVisible());
    }
    // The drop-down items.
    EXPECT_EQ(s(sh.w->tbarSymb()->fItemKeys(QStringLiteral("PRINT")).join(QLatin1Char(','))), "PRINT_PREVIEW,PRINT");
    // The drop-down items are fixed lists, independent of the open view.
    EXPECT_EQ(s(sh.w->tbarSymb()->fItemKeys(QStringLiteral("SORT")).join(QLatin1Char(','))),
              "SORT_ATOZ,SORT_ZTOA,SORT_USER");
}

TEST(MainWindow, HelpItemsFollowHelpAvailability)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    sh.start();
    auto help = [&](int i) { return sh.w->fMenuItem(QStringLiteral("mnuHelp"), i)->isEnabled(); };
    // Without a help folder the three help items are disabled, but the about box at index 4 is
    // not.
    EXPECT_FALSE(help(0));
    EXPECT_FALSE(help(1));
    EXPECT_FALSE(help(2));
    EXPECT_TRUE(help(4));  // the about box stays
    const QString helpDir = sh.env.root + QStringLiteral("/help");
    QDir().mkpath(helpDir);
    // An empty marker file is enough; only its existence under the configured folder is relied on.
    QFile marker(helpDir + QStringLiteral("/Kape_DE.cnt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    sh.env.set(kProductKey, QStringLiteral("Hilfepfad"), helpDir);
    // Clicking a node is enough for the help items to follow the new setting, without a restart.
    sh.click(QStringLiteral("ROOT"));
    EXPECT_TRUE(help(0));
    EXPECT_TRUE(help(1));
    EXPECT_TRUE(help(2));
    EXPECT_TRUE(help(4));
}

TEST(Dispatch, ButtonsItemsAndMenusCallTheOpenViewsOperation)
{
    Shell sh;
    fullProject(sh.env, QStringLiteral("1"));
    RecordingView *rec = nullptr;
    // Only the evaluation view is replaced; the test then works only on EVAL_USR_4.
    sh.start([&](ViewKind kind, QWidget *parent) -> AuswView * {
        if (kind != ViewKind::Auswertung)
            return nullptr;
        rec = new RecordingView(kind, parent);
        return rec;
    });
    sh.click(QStringLiteral("EVAL_USR_4"));
    ASSERT_TRUE(rec);
    // Loading a user evaluation makes exactly one set-up call, carrying the evaluation number.
    EXPECT_EQ(s(rec->calls.join(QLatin1Char(';'))), "uSetDataFilter 4");
    struct Row {
        char kind;  // b button, i drop-down item, m menu
        const char *key;
        int index;
        const char *call;
    };
    // UNKNOWN keys must produce no call and, as checked at the end, no question either.
    const Row rows[] = {
        {'b', "MOVE_FIRST", 0, "uTbarSymb_MOVE_FIRST_Pressed"},
        {'b', "MOVE_LAST", 0, "uTbarSymb_MOVE_LAST_Pressed"},
        {'b', "SAVE", 0, "uTbarSymb_SAVE_Pressed"},
        {'b', "DELETE", 0, "uTbarSymb_DELETE_Pressed"},
        {'b', "PROJ_DEF", 0, "uTbarSymb_PROJ_DEF_Pressed"},
        {'b', "SET_ZUK", 0, "uTbarSymb_SET_ZUK_Pressed"},
        {'b', "AKT_ZUK", 0, "uTbarSymb_AKT_ZUK_Pressed"},
        {'b', "AKT_QX", 0, "uTbarSymb_AKT_QX_Pressed"},
        {'b', "PRINT", 0, "uTbarSymb_PRINT_Pressed"},
        {'b', "EXPORT", 0, "uTbarSymb_EXPORT_Pressed"},
        {'b', "SORT", 0, "uTbarSymb_SORT_AKT_ATOZ_Pressed"},
        {'b', "SEARCH", 0, "uTbarSymb_SEARCH_Pressed"},
        {'b', "FILTER_DEF", 0, "uTbarSymb_FILTER_DEF_Pressed"},
        {'b', "FILTER_SAVE", 0, "uTbarSymb_FILTER_SAVE_Pressed"},
        {'b', "FILTER_DELETE", 0, "uTbarSymb_FILTER_DELETE_Pressed"},
        {'b', "UNKNOWN", 0, ""},
        {'i', "PRINT_PREVIEW", 0, "uTbarSymb_PRINT_PREVIEW_Pressed"},
        {'i', "PRINT", 0, "uTbarSymb_PRINT_Pressed"},
        {'i', "SORT_ATOZ", 0, "uTbarSymb_SORT_AKT_ATOZ_Pressed"},
        {'i', "SORT_ZTOA", 0, "uTbarSymb_SORT_AKT_ZTOA_Pressed"},
        {'i', "SORT_USER", 0, "uTbarSymb_SORT_Pressed"},
        {'i', "UNKNOWN", 0, ""},
        {'m', "mnuDatei", 0, "uTbarSymb_EXPORT_Pressed"},
        {'m', "mnuDatei", 2, "uTbarSymb_PRINT_Pressed"},
        {'m', "mnuDatei", 3, "uTbarSymb_PRINT_PREVIEW_Pressed"},
        {'m', "mnuDatensatz", 0, "uTbarSymb_MOVE_FIRST_Pressed"},
        {'m', "mnuDatensatz", 1, "uTbarSymb_MOVE_LAST_Pressed"},
        {'m', "mnuDatensatz", 3, "uTbarSymb_SAVE_Pressed"},
        {'m', "mnuDatensatz", 4, "uTbarSymb_DELETE_Pressed"},
        {'m', "mnuDatensatz", 6, "uTbarSymb_SEARCH_Pressed"},
        {'m', "mnuSortieren", 0, "uTbarSymb_SORT_AKT_ATOZ_Pressed"},
        {'m', "mnuSortieren", 1, "uTbarSymb_SORT_AKT_ZTOA_Pressed"},
        {'m', "mnuSortieren", 2, "uTbarSymb_SORT_Pressed"},
        {'m', "mnuFilter", 0, "uTbarSymb_FILTER_DEF_Pressed"},
        {'m', "mnuFilter", 1, "uTbarSymb_FILTER_SAVE_Pressed"},
        {'m', "mnuFilter", 2, "uTbarSymb_FILTER_DELETE_Pressed"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(1, r.kind) + " " + r.key + " " + std::to_string(r.index));
        // Cleared per row, so each row sees only the calls its own click caused.
        rec->calls.clear();
        if (r.kind == 'b')
            sh.w->tbarSymb_ButtonClick(QString::fromLatin1(r.key));
        else if (r.kind == 'i')
            sh.w->tbarSymb_ButtonMenuClick(QString::fromLatin1(r.key));
        else
            sh.w->mnu_Click(QString::fromLatin1(r.key), r.index);
        // An empty expected string means the click reached no operation.
        EXPECT_EQ(s(rec->calls.join(QLatin1Char(';'))), r.call);
    }
    // The real widgets reach the same dispatcher: the SORT button's action
    // and the Record menu's search item.
    rec->calls.clear();
    // Triggering the actions checks that the toolbar and menu widgets are wired to the same
    // dispatch as the handlers called directly above.
    sh.w->tbarSymb()->fButton(QStringLiteral("SORT"))->trigger();
    sh.w->fMenuItem(QStringLiteral("mnuDatensatz"), 6)->trigger();
    EXPECT_EQ(s(rec->calls.join(QLatin1Char(';'))), "uTbarSymb_SORT_AKT_ATOZ_Pressed;uTbarSymb_SEARCH_Pressed");
    // No dispatch in this test, including the unknown keys, asked a question.
    EXPECT_TRUE(sh.presenter.requests.empty());
}

TEST(Dispatch, AFailingOrMissingOperationAsksWhetherToGoOn)
{
    Shell sh;
    fullProject(sh.env, QStringLiteral("1"));
    RecordingView *rec = nullptr;
    sh.start([&](ViewKind kind, QWidget *parent) -> AuswView * {
        if (kind == ViewKind::Auswertung) {
            rec = new RecordingView(kind, parent);
            return rec;
        }
        // The bare view gives the missing-operation case on DG_INT1.
        if (kind == ViewKind::Datengrundlage)
            return new BareView(kind, parent);
        return nullptr;
    });
    const std::string title = "Fehler";
    const std::string q1 = "Die Aktion konnte nicht ausgeführt werden.";
    const std::string q2 = "Möchten Sie fortfahren? (Bei „Nein“ wird das Programm beendet.)";

    // A failing operation from the toolbar names the view; Yes goes on.
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    // From here every recorded operation reports failure.
    rec->answer = false;
    // One queued answer per expected question; Yes lets the program go on.
    sh.presenter.answers = {kape::ui::IDYES};
    sh.w->tbarSymb_ButtonClick(QStringLiteral("SEARCH"));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(s(sh.presenter.requests[0].title), title);
    // The lines are joined with CRLF, and the button path adds the active view's form name as a
    // third line.
    EXPECT_EQ(s(sh.presenter.requests[0].text), q1 + "\r\n" + q2 + "\r\nfrmAuswertung");
    EXPECT_EQ(sh.presenter.requests[0].style, 35u);

    // Drop-down items and menus ask without the view's name.
    sh.presenter.requests.clear();
    // Two answers for the two questions that the item and the menu raise.
    sh.presenter.answers = {kape::ui::IDYES, kape::ui::IDYES};
    sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("SORT_USER"));
    sh.w->mnu_Click(QStringLiteral("mnuDatensatz"), 6);
    ASSERT_EQ(sh.presenter.requests.size(), 2u);
    EXPECT_EQ(s(sh.presenter.requests[0].text), q1 + "\r\n" + q2);
    EXPECT_EQ(s(sh.presenter.requests[1].text), q1 + "\r\n" + q2);

    // A view without the operation: the same question.
    sh.presenter.requests.clear();
    sh.click(QStringLiteral("DG_INT1"));
    sh.presenter.answers = {kape::ui::IDYES};
    // AKT_QX does not exist on the bare view, and that raises the same question as a failing
    // operation.
    sh.w->tbarSymb_ButtonClick(QStringLiteral("AKT_QX"));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(s(sh.presenter.requests[0].text), q1 + "\r\n" + q2 + "\r\nfrmDatengrundlage");

    // No and Cancel end the program.
    for (int answer : {kape::ui::IDNO, kape::ui::IDCANCEL}) {
        SCOPED_TRACE(answer);
        sh.presenter.answers = {answer};
        bool ended = false;
        // No and Cancel end the program by throwing ProgramEnded out of the click, with a non-zero
        // exit status.
        try {
            // SET_ZUK is missing on the bare view, which is still active, so each answer meets the
            // same question.
            sh.w->tbarSymb_ButtonClick(QStringLiteral("SET_ZUK"));
        } catch (const kape::paths::ProgramEnded &e) {
            ended = true;
            EXPECT_NE(e.exitStatus, 0);
        }
        EXPECT_TRUE(ended);
    }
}

TEST(MainWindow, NoProjectsShowsTheEmptyViewAndDisablesTheTreeOnce)
{
    Shell sh;
    // No project is added, so start finds none.
    sh.start();
    EXPECT_EQ(s(sh.view()), "frmNone");
    EXPECT_EQ(s(sh.w->treeView()->fSelectedKey()), "ROOT");
    // Both the tree and its toolbar are disabled, so no node can be chosen.
    EXPECT_FALSE(sh.w->treeView()->isEnabled());
    EXPECT_FALSE(sh.w->tbarTree->isEnabled());
    EXPECT_EQ(s(sh.shown()), "");
    // The information appears exactly once during start.
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(s(sh.presenter.requests[0].title), "Keine Projekte");
    EXPECT_EQ(s(sh.presenter.requests[0].text),
              "Es ist noch kein Projekt angelegt.\r\nBitte legen Sie ein Projekt in der Projektverwaltung des "
              "Protokollierungsprogramms an.");
    EXPECT_EQ(sh.presenter.requests[0].style, 64u);
    // The evaluation database stays closed when there is no project.
    EXPECT_FALSE(gdbEval.isOpen());
}

TEST(WindowPosition, StoredPositionIsAppliedAndAnUnreadableValueReportedOnce)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    sh.env.set(kMainWindowKey, QStringLiteral("Height"), 6000);
    sh.env.set(kMainWindowKey, QStringLiteral("Width"), 9000);
    sh.env.set(kMainWindowKey, QStringLiteral("Top"), 300);
    sh.env.set(kMainWindowKey, QStringLiteral("Left"), 450);
    // An unreadable state is reported, yet the size and position are still applied.
    sh.env.set(kMainWindowKey, QStringLiteral("WinState"), QStringLiteral("kaputt"));
    sh.start();
    // Stored values are twips at 15 per pixel: 9000 / 15 = 600 and 6000 / 15 = 400.
    EXPECT_EQ(sh.w->width(), 600);
    EXPECT_EQ(sh.w->height(), 400);
    // Left 450 / 15 = 30, Top 300 / 15 = 20.
    EXPECT_EQ(sh.w->pos(), QPoint(30, 20));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(s(sh.presenter.requests[0].title), "Fensterposition");
    // The reason line begins with the system's error number and its text; only the prefix is
    // compared.
    EXPECT_TRUE(sh.presenter.requests[0].text.startsWith(QStringLiteral("Die Fensterposition konnte nicht gelesen werden.\r\n\r\nVom System gemeldeter Grund:\r\n13, ")))
        << s(sh.presenter.requests[0].text);
    EXPECT_EQ(sh.presenter.requests[0].style, 16u);
}

TEST(WindowPosition, SavingStoresTheNormalPlaceOrOnlyTheState)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    sh.start();
    sh.w->showNormal();
    sh.w->resize(640, 480);
    sh.w->move(15, 25);
    QCoreApplication::processEvents();
    // Normal state stores 0 and the geometry in twips: 640 × 15 = 9600, 480 × 15 = 7200, 15 × 15 =
    // 225, 25 × 15 = 375.
    sh.w->uSaveWindowPos();
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("WinState"))), "0");
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("Width"))), "9600");
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("Height"))), "7200");
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("Left"))), "225");
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("Top"))), "375");
    sh.w->showMaximized();
    QCoreApplication::processEvents();
    // Maximized stores state 2 but keeps the normal width of 9600, so the window can later be
    // restored to it.
    sh.w->uSaveWindowPos();
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("WinState"))), "2");
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("Width"))), "9600");
    sh.w->showMinimized();
    QCoreApplication::processEvents();
    // Minimized stores state 1 and likewise keeps the normal height of 7200.
    sh.w->uSaveWindowPos();
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("WinState"))), "1");
    EXPECT_EQ(s(sh.env.get(kMainWindowKey, QStringLiteral("Height"))), "7200");
}

TEST(WindowPosition, FirstStartStoresTheInitialLayout)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    sh.start();
    // With nothing stored, start writes the initial size, so neither value reads as 0.
    for (const char *name : {"Height", "Width"})
        EXPECT_NE(s(sh.env.get(kMainWindowKey, QString::fromLatin1(name))), "0") << name;
    // Writing the first layout raises no message.
    EXPECT_TRUE(sh.presenter.requests.empty());
}

#include "MainWindowTest.moc"
