// The main window stays put from view to view: the tool bar keeps its
// height when a view has no buttons, and no view gets an outer scroll bar.
#include "tests/ausw_view/ViewTestEnv.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

using namespace viewtest;

TEST(SteadyWindow, TheTreeStaysWhereItIsAndNoViewScrollsAsAWhole)
{
    ViewShell sh;
    sh.add({1, 2, "01020304101100001515", "Meier", "KRV 1 Tür 1", "2025-01-10 08:00:00", 1});
    sh.start();
    sh.w->resize(1000, 700);
    sh.w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sh.w.get()));
    auto *client = sh.w->findChild<QScrollArea *>(QStringLiteral("mdiClient"));
    ASSERT_TRUE(client);
    int treeTop = -1;
    for (const char *node : {"ROOT", "PROJ_DEF", "DG", "DG_INT1", "ZUORD", "ZUORD_CODE", "EVAL", "EVAL_STD_ALL"}) {
        SCOPED_TRACE(node);
        if (!sh.w->treeView()->fExists(QString::fromLatin1(node)))
            continue;
        sh.click(QString::fromLatin1(node));
        QCoreApplication::processEvents();
        const int top = sh.w->treeView()->mapTo(sh.w.get(), QPoint(0, 0)).y();
        if (treeTop < 0)
            treeTop = top;
        EXPECT_EQ(top, treeTop) << "shown buttons: " << sh.w->tbarSymb()->fShownKeys().join(u',').toStdString();
        EXPECT_FALSE(client->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(client->verticalScrollBar()->isVisible());
    }
}
