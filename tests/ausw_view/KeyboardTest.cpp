// The main window with the keyboard alone: the focus between the tree and an
// evaluation's grid, out of the grid at its last cell, and F1 on the view or
// dialog that has the focus.
#include "tests/ausw_view/ViewTestEnv.h"

#include "Ausw/databasis/frmSelectZUK.h"
#include "Ausw/evaluations/frmSaveFilter.h"
#include "Ausw/evaluations/frmSort.h"
#include "Ausw/shell/frmDatensicherung.h"
#include "Ausw/shell/frmSetPasswort.h"
#include "Ausw/shell/frmSettings.h"
#include "platform/help/HelpViewer.h"
#include "shared/HTMLHelp.h"
#include "shared/RegistryKeys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QTableView>
#include <QTest>

using namespace viewtest;

TEST(Keyboard, FocusWalksBetweenTheTreeAndTheGridAndTabLeavesTheGridAtItsEnd)
{
    ViewShell sh;
    std::vector<std::string> times;
    for (int i = 0; i < 10; ++i)
        times.push_back(QStringLiteral("2025-01-%1 08:00:00").arg(i + 1, 2, 10, QLatin1Char('0')).toStdString());
    for (const std::string &t : times)
        sh.add({1, 1, "4711", "Meier", "PAD 1 Tür 1", t.c_str(), 1});
    sh.start();
    sh.w->show();
    sh.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sh.w.get()));
    ShellTree *tree = sh.w->treeView();
    const QString before = tree->fKeyAt(tree->fIndex(QStringLiteral("EVAL_STD_ALL")) - 1);
    ASSERT_TRUE(tree->fSelectNode(before));
    sh.w->uAktForTreeViewClick();
    tree->setFocus();
    ASSERT_TRUE(tree->hasFocus());

    // An arrow key opens the node's view; the focus stays in the tree. (The
    // wait form shown meanwhile takes the activation; the desktop gives it
    // back when it closes, the offscreen platform does not.)
    QTest::keyClick(tree, Qt::Key_Down);
    sh.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sh.w.get()));
    frmAuswertung *v = sh.view();
    ASSERT_TRUE(v);
    ASSERT_EQ(s(v->Tag), "EVAL_STD_ALL");
    ASSERT_EQ(v->grd->model()->rowCount(), 10);
    EXPECT_TRUE(tree->hasFocus()) << QApplication::focusWidget();
    // Enter moves into the view's grid.
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), v->grd);

    struct Move {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    for (const Move &m : {Move{Qt::Key_Tab, Qt::ControlModifier}, Move{Qt::Key_F6, Qt::NoModifier},
                          Move{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
                          Move{Qt::Key_F6, Qt::ShiftModifier}}) {
        SCOPED_TRACE(QKeySequence(m.key | m.mods).toString().toStdString());
        v->grd->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), v->grd);
        QTest::keyClick(v->grd, m.key, m.mods);
        EXPECT_EQ(QApplication::focusWidget(), tree);
        QTest::keyClick(tree, m.key, m.mods);
        EXPECT_EQ(QApplication::focusWidget(), v->grd);
    }

    // Tab moves from cell to cell up to the last one and then leaves.
    QTableView *grid = v->grd;
    const QHeaderView *header = grid->horizontalHeader();
    int last = -1;
    for (int visual = header->count() - 1; visual >= 0 && last < 0; --visual) {
        if (!grid->isColumnHidden(header->logicalIndex(visual)))
            last = header->logicalIndex(visual);
    }
    ASSERT_GT(header->visualIndex(last), 0);
    const int beforeLast = header->logicalIndex(header->visualIndex(last) - 1);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(9, beforeLast));
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex().column(), last);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex().row(), 9);
    // Shift+Tab at the first cell leaves it backwards.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(5, last));
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

namespace {

// Records the help topics asked for.
struct TopicViewer : kape::help::HelpViewer {
    std::vector<qint32> *shown;
    explicit TopicViewer(std::vector<qint32> *out) : shown(out) {}
    bool showContext(const kape::help::HelpRequest &, qint32 id) override
    {
        shown->push_back(id);
        return true;
    }
    bool showPage(const kape::help::HelpRequest &, const QString &) override { return true; }
    bool showPane(const kape::help::HelpRequest &, kape::help::HelpPane) override { return true; }
    void closeAll() override {}
};

// Help installed (the marker and a help file) and a recording viewer.
struct HelpRig {
    std::vector<qint32> shown;
    explicit HelpRig(ausw::AuswEnv &env)
    {
        const QString dir = env.root + QStringLiteral("/help");
        QDir().mkpath(dir);
        for (const char *f : {"/Kape_DE.cnt", "/Kape_DE.qch"}) {
            QFile file(dir + QString::fromLatin1(f));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        env.set(kProductKey, QStringLiteral("Hilfepfad"), dir);
        uInitHelpFile();
        kape::help::setHelpViewer(std::make_unique<TopicViewer>(&shown));
    }
    ~HelpRig()
    {
        kape::help::setHelpViewer(nullptr);
        uSetAppHelpFile(QString());
    }
    // F1 on the control that has the focus: the topic shown, 0 for none.
    qint32 f1()
    {
        shown.clear();
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus);
        if (!focus)
            return 0;
        QTest::keyClick(focus, Qt::Key_F1);
        return shown.empty() ? 0 : shown.back();
    }
};

// Shows a dialog, puts the focus on its first control and presses F1.
qint32 f1In(HelpRig &help, QDialog &d)
{
    d.show();
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d)) << d.objectName().toStdString();
    for (QWidget *w : d.findChildren<QWidget *>()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    EXPECT_TRUE(d.isAncestorOf(QApplication::focusWidget()))
        << d.objectName().toStdString() << ": focus on " << QApplication::focusWidget() << " active "
        << QApplication::activeWindow();
    const qint32 topic = help.f1();
    d.hide();
    return topic;
}

} // namespace

TEST(Keyboard, F1ShowsTheTopicOfTheFocusedViewOrDialog)
{
    ViewShell sh;
    sh.add({1, 1, "4711", "Meier", "PAD 1 Tür 1", "2025-01-10 08:00:00", 1});
    HelpRig help(sh.env);
    sh.start();
    sh.w->show();
    sh.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sh.w.get()));

    struct ViewRow {
        const char *node;
        qint32 topic;
    };
    const ViewRow views[] = {
        {"PROJ_DEF", 1002}, {"DG_INT1", 1003}, {"ZUORD_CODE", 29}, {"ZUORD_CARD", 30},
        {"ZUORD_FINGER", 53}, {"ZUORD_DOOR", 31}, {"EVAL_STD_ALL", 33},
    };
    for (const ViewRow &v : views) {
        SCOPED_TRACE(v.node);
        sh.click(QString::fromLatin1(v.node));
        sh.w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sh.w.get()));
        // In the tree: the main window's topic; in the view: the view's.
        sh.w->treeView()->setFocus();
        EXPECT_EQ(help.f1(), 1004);
        ASSERT_TRUE(sh.w->uFocusView());
        EXPECT_EQ(help.f1(), v.topic) << QApplication::focusWidget()->objectName().toStdString();
    }

    struct DialogRow {
        const char *name;
        std::function<std::unique_ptr<QDialog>()> make;
        qint32 topic;
    };
    const DialogRow dialogs[] = {
        {"settings", [&] { return std::unique_ptr<QDialog>(new frmSettings()); }, 41},
        {"password", [&] { return std::unique_ptr<QDialog>(new frmSetPasswort()); }, 42},
        {"sort", [&] { return std::unique_ptr<QDialog>(new frmSort()); }, 35},
        {"save evaluation", [&] { return std::unique_ptr<QDialog>(new frmSaveFilter()); }, 37},
        {"ZUK project", [&] { return std::unique_ptr<QDialog>(new frmSelectZUK()); }, 26},
        {"backup", [&] { return std::unique_ptr<QDialog>(new frmDatensicherung(frmDatensicherung::Mode::Backup)); }, 43},
        {"restore", [&] { return std::unique_ptr<QDialog>(new frmDatensicherung(frmDatensicherung::Mode::Restore)); }, 52},
    };
    for (const DialogRow &d : dialogs) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<QDialog> dialog = d.make();
        EXPECT_EQ(f1In(help, *dialog), d.topic);
    }
}
