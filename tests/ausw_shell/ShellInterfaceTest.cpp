// The views' side of the shell: a small test host stands in for the main
// window; the placeholder views take their set-up by name and carry their
// tags; the tree reacts to the user's selection only; the toolbar's pop-up,
// the Extras and Help items and the File menu's end.
#include "tests/ausw_shell/AuswTestEnv.h"
#include "tests/ausw_shell/TestMainWindow.h"

#include "Ausw/databasis/frmDatengrundlage.h"
#include "Ausw/databasis/frmShowDatengrundlage.h"
#include "Ausw/evaluations/frmAuswertung.h"
#include "Ausw/shell/frmSetPasswort.h"
#include "Ausw/shell/mdiAusw.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/frmAbout.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace ausw;

namespace {

// Tests the shell's side that views see, mostly without the real main window. TestHost only
// records the tree click and the toolbar view request. fCallViewSetup and fCallViewOperation call
// a view's set-up or toolbar operation by name. They report false when the view lacks that
// operation or is null, and they ignore a setup argument that is not a whole number without
// failing. ShellTree addresses nodes by key or by index from 1. It raises nodeClick only for mouse
// and keyboard selection, not for fSelectNode. The mdiAusw tests check the toolbar's 18 buttons,
// the captions pop-up, the Extras, Help and Backup items, and ending through the File menu.
std::string s(const QString &q)
{
    return q.toStdString();
}

// The smallest main window a view can live in, recording the views' calls.
class TestHost : public TestMainWindow {
public:
    QStringList calls;

    void uAktForTreeViewClick() override { calls << QStringLiteral("click ") + tree.fSelectedKey(); }
    bool fSetSymbView(const QString &key) override
    {
        calls << QStringLiteral("symb ") + key;
        return true;
    }
};

}  // namespace

TEST(ShellInterface, PlaceholderViewsTakeTheirSetUpByNameAndCarryTheirTags)
{
    AuswEnv env;
    TestHost host;
    ASSERT_TRUE(host.tree.fAddNode(QString(), QStringLiteral("EVAL_STD_CODES"), QStringLiteral("Codes"), 3, 3, 3,
                                   QStringLiteral("EVAL_STD_CODES")));

    // The evaluation view's own tests (tests/ausw_view) load it and run its
    // operations; here only its set-up by name.
    frmAuswertung ev;
    // A key sets the data filter, and a qint32 sets the user evaluation number and keeps the
    // filter. A non-whole number such as 2.5 is still accepted but changes neither.
    EXPECT_TRUE(fCallViewSetup(&ev, QStringLiteral("uSetDataFilter"), QStringLiteral("EVAL_STD_CODES")));
    EXPECT_EQ(s(ev.sFilter), "(AccessMode = 1)");
    EXPECT_TRUE(fCallViewSetup(&ev, QStringLiteral("uSetDataFilter"), QVariant::fromValue<qint32>(9)));
    EXPECT_EQ(ev.lUserDefEvalNr, 9);
    EXPECT_EQ(s(ev.sFilter), "(AccessMode = 1)");
    EXPECT_TRUE(fCallViewSetup(&ev, QStringLiteral("uSetDataFilter"), QVariant(2.5)));  // changes nothing
    EXPECT_EQ(ev.lUserDefEvalNr, 9);
    // The evaluation view reports false for SAVE, so fCallViewOperation gives false when the view
    // does not do that operation.
    EXPECT_FALSE(fCallViewOperation(&ev, QStringLiteral("uTbarSymb_SAVE_Pressed")));

    frmDatengrundlage dg;
    // A whole number given as text or as another integer type converts.
    EXPECT_TRUE(fCallViewSetup(&dg, QStringLiteral("uSetInterfaceNr"), QStringLiteral("3")));
    dg.uLoad();
    EXPECT_EQ(s(dg.Tag), "DG_INT3");
    // The page's own tests (tests/ausw_databasis) run its operations; here
    // only that an operation it lacks counts as failed.
    EXPECT_FALSE(fCallViewOperation(&dg, QStringLiteral("uTbarSymb_SEARCH_Pressed")));
    // frmDatengrundlage has no uSetDGTyp, so setting it up by that name fails.
    EXPECT_FALSE(fCallViewSetup(&dg, QStringLiteral("uSetDGTyp"), QStringLiteral("ZUORD_CODE")));

    frmShowDatengrundlage zu;
    struct Row {
        const char *key;
        int typ;
        const char *heading;
    };
    // The type numbers are not in row order: codes 1, cards 2, doors 3, fingerprints 4.
    const Row rows[] = {{"ZUORD_CODE", 1, "Codes"}, {"ZUORD_CARD", 2, "Karten"}, {"ZUORD_FINGER", 4, "Fingerabdrücke"},
                        {"ZUORD_DOOR", 3, "Türen"}};
    for (const Row &r : rows) {
        EXPECT_TRUE(fCallViewSetup(&zu, QStringLiteral("uSetDGTyp"), QString::fromLatin1(r.key)));
        EXPECT_EQ(zu.iIdentification, r.typ) << r.key;
        EXPECT_EQ(s(zu.Tag), r.key);
        EXPECT_EQ(s(zu.lbl->text()), r.heading);
    }
    // After an unknown key the Tag is ZUORD_DOOR, which is also the last key the loop set.
    zu.uSetDGTyp(QStringLiteral("ZUORD_XYZ"));
    EXPECT_EQ(s(zu.Tag), "ZUORD_DOOR");
    for (const char *op : {"uTbarSymb_MOVE_FIRST_Pressed", "uTbarSymb_MOVE_LAST_Pressed", "uTbarSymb_SAVE_Pressed",
                           "uTbarSymb_DELETE_Pressed"})
        EXPECT_TRUE(fCallViewOperation(&zu, QString::fromLatin1(op))) << op;
    // A null view makes the call fail instead of crashing.
    EXPECT_FALSE(fCallViewOperation(nullptr, QStringLiteral("uTbarSymb_SAVE_Pressed")));
}

TEST(ShellInterface, TreeNodesByKeyIndexAndASelectionByProgramRunsNoClick)
{
    AuswEnv env;
    TestHost host;
    ShellTree &t = host.tree;
    // The arguments are parent key (empty for a top-level node), key, text, the three images and
    // an optional tag. A duplicate key or an unknown parent is refused.
    ASSERT_TRUE(t.fAddNode(QString(), QStringLiteral("ROOT"), QStringLiteral("Root"), 1, 2, 1));
    ASSERT_TRUE(t.fAddNode(QStringLiteral("ROOT"), QStringLiteral("A"), QStringLiteral("a"), 3, 3, 3, 7));
    ASSERT_TRUE(t.fAddNode(QStringLiteral("ROOT"), QStringLiteral("B"), QStringLiteral("b"), 3, 3, 3));
    EXPECT_FALSE(t.fAddNode(QStringLiteral("ROOT"), QStringLiteral("A"), QStringLiteral("again"), 3, 3, 3));
    EXPECT_FALSE(t.fAddNode(QStringLiteral("NONE"), QStringLiteral("C"), QStringLiteral("c"), 3, 3, 3));
    // Indexes count from 1 in tree order: ROOT 1, A 2, B 3.
    EXPECT_EQ(t.fIndex(QStringLiteral("B")), 3);
    EXPECT_EQ(s(t.fKeyAt(2)), "A");
    EXPECT_EQ(t.fTag(QStringLiteral("A")).toInt(), 7);
    EXPECT_EQ(s(t.fParentKey(QStringLiteral("B"))), "ROOT");

    QStringList clicks;
    QObject::connect(&t, &ShellTree::nodeClick, [&](const QString &k) { clicks << k; });
    ASSERT_TRUE(t.fSelectNode(QStringLiteral("B")));
    EXPECT_EQ(s(t.fSelectedKey()), "B");
    EXPECT_EQ(t.fSelectedIndex(), 3);
    // fSelectNode changes the selection but raises no nodeClick.
    EXPECT_TRUE(clicks.isEmpty());

    // The window must be shown and the tree expanded, or node A has no visible rectangle to click.
    host.window.resize(300, 300);
    t.setGeometry(0, 40, 300, 260);
    host.window.show();
    t.uExpandAll();
    QCoreApplication::processEvents();
    const QRect a = t.visualItemRect(t.fNode(QStringLiteral("A")));
    ASSERT_TRUE(a.isValid());
    QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, a.center());
    EXPECT_EQ(s(clicks.join(QLatin1Char(','))), "A");
    // Clicking the selected node again reports it again.
    QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, a.center());
    EXPECT_EQ(s(clicks.join(QLatin1Char(','))), "A,A");
    // The keyboard's selection is the user's too.
    t.setFocus();
    // Down from A selects B, and the keyboard selection counts as a click.
    QTest::keyClick(t.viewport(), Qt::Key_Down);
    EXPECT_EQ(s(clicks.join(QLatin1Char(','))), "A,A,B");

    // Removing by index takes the children with it.
    EXPECT_TRUE(t.fRemoveNode(2));
    EXPECT_FALSE(t.fExists(QStringLiteral("A")));
    EXPECT_FALSE(t.fRemoveNode(9));
    EXPECT_EQ(s(clicks.join(QLatin1Char(','))), "A,A,B");
}

TEST(ShellInterface, ToolbarButtonsByKeyAndThePopUpForTheirTexts)
{
    AuswEnv env;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    mdiAusw w;
    w.uSetupToolbar();
    ShellToolbar *tb = w.tbarSymb();
    // Buttons are numbered 1 to 18, so SORT is the thirteenth and Erster the first.
    EXPECT_EQ(tb->fButtonCount(), 18);
    EXPECT_EQ(s(tb->fKey(13)), "SORT");
    EXPECT_EQ(s(tb->fCaption(1)), "Erster");
    EXPECT_EQ(s(tb->fButton(QStringLiteral("MOVE_FIRST"))->toolTip()), "Zum ersten Datensatz");
    tb->uSetEnabled(QStringLiteral("DELETE"), false);
    EXPECT_FALSE(tb->fEnabled(QStringLiteral("DELETE")));
    tb->uSetEnabled(QStringLiteral("DELETE"), true);
    EXPECT_TRUE(tb->fEnabled(QStringLiteral("DELETE")));
    EXPECT_FALSE(tb->fExists(QStringLiteral("NOPE")));

    // Choice 1 clears every caption but keeps the tooltips. Choosing it again changes nothing, and
    // choice 0 brings the captions back.
    w.smnuSymbShow_Click(1);
    for (int i = 1; i <= 18; ++i)
        EXPECT_EQ(s(tb->fCaption(i)), "") << i;
    EXPECT_EQ(s(tb->fButton(QStringLiteral("MOVE_FIRST"))->toolTip()), "Zum ersten Datensatz");
    w.smnuSymbShow_Click(1);  // already hidden: nothing
    w.smnuSymbShow_Click(0);
    EXPECT_EQ(s(tb->fCaption(1)), "Erster");
    EXPECT_EQ(s(tb->fCaption(18)), "Entfernen");
    EXPECT_TRUE(presenter.requests.empty());
}

TEST(ShellInterface, ExtrasAndHelpItemsOpenTheirDialogsAndFileEndClosesTheWindow)
{
    AuswEnv env;
    env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    ASSERT_TRUE(fOpenProjekteDB());
    mdiAusw w;
    w.MDIForm_Load();

    QStringList seen;
    // The zero timer is queued before each menu call because the dialog's modal loop runs it. It
    // records the dialog's class name and then closes the dialog, so the call returns.
    auto closeModal = [&]() {
        QTimer::singleShot(0, [&]() {
            if (QWidget *m = QApplication::activeModalWidget()) {
                seen << QString::fromLatin1(m->metaObject()->className());
                m->close();
            }
        });
    };
    closeModal();
    w.mnu_Click(QStringLiteral("mnuExtras"), 0);
    closeModal();
    w.mnu_Click(QStringLiteral("mnuHelp"), 4);
    closeModal();
    w.mnu_Click(QStringLiteral("mnuExtras"), 1);
    closeModal();
    w.mnu_Click(QStringLiteral("mnuBackup"), 0);
    closeModal();
    w.mnu_Click(QStringLiteral("mnuBackup"), 1);
    // Extras item 0 opens the password dialog, Help item 4 the about box, Extras item 1 the
    // settings, and Backup items 0 and 1 the data backup dialog.
    EXPECT_EQ(s(seen.join(QLatin1Char(','))), "frmSetPasswort,frmAbout,frmSettings,frmDatensicherung,frmDatensicherung");

    w.showNormal();
    w.resize(700, 500);
    QCoreApplication::processEvents();
    AuswView *v = w.fActiveView();
    ASSERT_TRUE(v);
    // File item 8 hides the window and unloads the active view. It stores the window's geometry,
    // and the width of 700 set above comes back as 10500 with WinState 0.
    w.mnu_Click(QStringLiteral("mnuDatei"), 8);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(v->isLoaded());
    EXPECT_EQ(s(env.get(kMainWindowKey, QStringLiteral("Width"))), "10500");
    EXPECT_EQ(s(env.get(kMainWindowKey, QStringLiteral("WinState"))), "0");
    EXPECT_TRUE(presenter.requests.empty());
}
