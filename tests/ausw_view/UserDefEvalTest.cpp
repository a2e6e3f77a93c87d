// User-defined evaluations through the main window's real tree: load, the
// name dialog, save (new name, own name, another's name), delete, the
// unload's question, and stored texts that must never run.
#include "tests/ausw_view/ViewTestEnv.h"

#include "Ausw/evaluations/frmSaveFilter.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace viewtest;

namespace {

// Three events in insertion order, so Nr 1 has AccessMode 1, Nr 2 has AccessMode 2, and Nr 3 is a
// start row with mode 0, no user and a null status. The tests expect rows {1} for "(AccessMode =
// 1)", {2} for "(AccessMode = 2)" and {1, 2, 3} unfiltered. The first two straddle a year
// boundary.
void addEvents(ViewShell &sh)
{
    sh.add({1, 1, "4711", "Müller, Jürgen", "PAD 1 Haupteingang", "2024-12-31 23:59:59", 1});
    sh.add({2, 2, "0815", "Özdemir, Ayşe", "KRV 2 Büro", "2025-01-01 00:00:00", 2});
    sh.add({1, 0, "Start", nullptr, "", "2025-01-10 08:00:00", QVariant()});
}

// A driver that answers the name dialog: records the proposed name and the
// dialog's position, types `name` (empty: keeps the proposal) and presses
// OK, or cancels.
struct NameAnswers {
    // One answer per expected dialog: an empty name keeps whatever the dialog proposed, and ok
    // false presses Cancel instead of OK.
    struct Step {
        QString name;
        bool ok = true;
    };
    std::vector<Step> steps;
    QStringList proposed;
    std::vector<QPoint> positions;
    // A fatal ASSERT here returns from this call only, not from the test. The dialog is then left
    // without a click, and the test goes on to fail on its own checks.
    void operator()(QDialog &d)
    {
        auto *f = qobject_cast<frmSaveFilter *>(&d);
        ASSERT_TRUE(f);
        // The proposal and position are recorded before any typing, so proposed[i] is what the
        // i-th dialog showed by itself.
        proposed << f->txt->text();
        positions.push_back(f->pos());
        ASSERT_FALSE(steps.empty()) << "an unexpected name dialog";
        // Steps are taken from the front, so the list must be in the order the program opens its
        // name dialogs; one dialog too many fails the assertion above.
        const Step st = steps.front();
        steps.erase(steps.begin());
        if (!st.name.isEmpty())
            f->txt->setText(st.name);
        // cmd[0] is OK and cmd[1] is Cancel, as NameDialogOkOnlyWithANameTypedLimitAndCancelRoads
        // shows.
        if (st.ok)
            f->cmd[0]->click();
        else
            f->cmd[1]->click();
    }
};

// Shared ownership lets the lambda kept in sh.drive and the caller read the same recorded
// proposals. A later call replaces sh.drive, and the previous driver stays alive only while the
// caller holds it.
std::shared_ptr<NameAnswers> answer(ViewShell &sh, std::vector<NameAnswers::Step> steps)
{
    auto a = std::make_shared<NameAnswers>();
    a->steps = std::move(steps);
    sh.drive = [a](QDialog &d) { (*a)(d); };
    return a;
}

} // namespace

// EVAL_STD_CODES carries the filter "(AccessMode = 1)", which the save stores with its sort and
// columns. The stored row's fields are joined by '|' in the order number, name, filter, sort,
// columns.
TEST(UserDefEval, FirstSaveProposesTheDefaultNameAndOpensTheNewEvaluation)
{
    ViewShell sh;
    addEvents(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_CODES"));
    auto a = answer(sh, {{}});
    sh.w->tbarSymb_ButtonClick(QStringLiteral("FILTER_SAVE"));
    // With no stored evaluations, the first free number is 1.
    EXPECT_EQ(s(a->proposed.join(QLatin1Char(';'))), "Auswertung 1");
    EXPECT_EQ(s(sh.evals()), "1|Auswertung 1|(AccessMode = 1)|Date_Time ASC, Nr ASC|"
                             "InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr");
    // Its node is the last child of EVAL_USR, selected and shown.
    ShellTree *t = sh.w->treeView();
    EXPECT_EQ(s(t->fChildKeys(QStringLiteral("EVAL_USR")).join(QLatin1Char(','))), "EVAL_USR_1");
    EXPECT_EQ(s(t->fText(QStringLiteral("EVAL_USR_1"))), "Auswertung 1");
    EXPECT_EQ(t->fTag(QStringLiteral("EVAL_USR_1")).toInt(), 1);
    // The image in slot 2 of the new node is 3.
    EXPECT_EQ(t->fImage(QStringLiteral("EVAL_USR_1"), 2), 3);
    EXPECT_EQ(s(t->fSelectedKey()), "EVAL_USR_1");
    EXPECT_EQ(s(sh.view()->Tag), "EVAL_USR_1");
    EXPECT_EQ(sh.view()->lUserDefEvalNr, 1);
    // The new evaluation shows only Nr 1, the one event with AccessMode 1.
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{1}));
    EXPECT_TRUE(sh.presenter.requests.empty());
}

// The proposal is "Auswertung n" with the smallest n from 1 that no stored name matches, compared
// without case. For example, with "Auswertung 1" and "AUSWERTUNG 3" stored, 1 and 3 are taken and
// 2 is proposed. "auswertung 2" leaves 1 free, and "Auswertungen 1" blocks nothing.
TEST(UserDefEval, DefaultNameTakesTheFirstFreeNumberIgnoringCase)
{
    struct Row {
        std::vector<const char *> stored;
        const char *proposed;
    };
    const Row rows[] = {
        {{}, "Auswertung 1"},
        {{"Nachtschicht"}, "Auswertung 1"},
        {{"Auswertung 1", "AUSWERTUNG 3"}, "Auswertung 2"},
        {{"auswertung 2"}, "Auswertung 1"},
        {{"Auswertungen 1"}, "Auswertung 1"},
    };
    // Each row gets a fresh shell, and the dialog is cancelled, so nothing is saved between rows.
    for (const Row &r : rows) {
        ViewShell sh;
        qint32 nr = 1;
        for (const char *n : r.stored)
            ASSERT_TRUE(sh.addEval(nr++, QString::fromUtf8(n), QString(), QString(), QString()));
        sh.start();
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        auto a = answer(sh, {{QString(), false}});
        ASSERT_TRUE(sh.view()->uTbarSymb_FILTER_SAVE_Pressed());
        EXPECT_EQ(s(a->proposed.join(QLatin1Char(';'))), r.proposed);
    }
    // All 1000 taken: " 0".
    ViewShell sh;
    // With every number from 1 to 1000 taken, the proposal falls back to 0.
    for (int n = 1; n <= 1000; ++n)
        ASSERT_TRUE(sh.addEval(n, QStringLiteral("Auswertung %1").arg(n), QString(), QString(), QString()));
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    auto a = answer(sh, {{QString(), false}});
    ASSERT_TRUE(sh.view()->uTbarSymb_FILTER_SAVE_Pressed());
    EXPECT_EQ(s(a->proposed.join(QLatin1Char(';'))), "Auswertung 0");
}

// Typing "NACHTSCHICHT ä" matches the stored "Nachtschicht Ä" without case, so the program asks
// before overwriting. No reopens the name dialog with the typed text at the same place, and the
// second step cancels it. Nothing is stored.
TEST(UserDefEval, AnotherEvaluationsNameAsksNoShowsTheDialogAgainAtItsPlace)
{
    ViewShell sh;
    addEvents(sh);
    ASSERT_TRUE(sh.addEval(5, QStringLiteral("Nachtschicht Ä"), QStringLiteral("(AccessMode = 2)"),
                           QStringLiteral("Date_Time ASC, Nr ASC"), QStringLiteral("User")));
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_CODES"));
    frmAuswertung *v = sh.view();
    v->fModified = true;
    // The same name in other case, umlaut included, counts as the same.
    auto a = answer(sh, {{QStringLiteral("NACHTSCHICHT ä")}, {QString(), false}});
    // The presenter gives out its queued answers in order, one per question.
    sh.presenter.answers = {kape::ui::IDNO};
    ASSERT_TRUE(v->uTbarSymb_FILTER_SAVE_Pressed());
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(sh.messages()[0], "Unter diesem Namen ist bereits eine Auswertung gespeichert. / Möchten Sie sie überschreiben?");
    EXPECT_EQ(sh.presenter.requests[0].style, 35u);
    ASSERT_EQ(a->proposed.size(), 2);
    EXPECT_EQ(s(a->proposed[1]), "NACHTSCHICHT ä");
    EXPECT_EQ(a->positions[1], a->positions[0]);
    EXPECT_FALSE(v->fModified);  // set back at OK, and stays so after the later Cancel
    EXPECT_EQ(s(sh.evals()), "5|Nachtschicht Ä|(AccessMode = 2)|Date_Time ASC, Nr ASC|User");

    // Yes overwrites that row; the view now stands for it, without a reload.
    const int runs = v->iQueryRuns;
    // Yes overwrites row 5 with this view's filter, sort and columns, but keeps the stored
    // spelling of the name. An unchanged iQueryRuns shows the view is not queried again.
    answer(sh, {{QStringLiteral("nachtschicht ä")}});
    sh.presenter.answers = {kape::ui::IDYES};
    ASSERT_TRUE(v->uTbarSymb_FILTER_SAVE_Pressed());
    EXPECT_EQ(s(sh.evals()), "5|Nachtschicht Ä|(AccessMode = 1)|Date_Time ASC, Nr ASC|"
                             "InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr");
    EXPECT_EQ(s(sh.w->treeView()->fSelectedKey()), "EVAL_USR_5");
    EXPECT_EQ(s(v->Tag), "EVAL_USR_5");
    // After the overwrite the view's lUserDefEvalNr is 0, although its Tag names row 5.
    EXPECT_EQ(v->lUserDefEvalNr, 0);
    EXPECT_EQ(v->iQueryRuns, runs);
    EXPECT_EQ(sh.w->treeView()->fChildKeys(QStringLiteral("EVAL_USR")).size(), 1);
}

// A save under the evaluation's own name, here one with apostrophes, replaces its texts without a
// question. A new name typed after the unload's question adds a second row instead.
TEST(UserDefEval, OwnNameReplacesItsTextsNewNameAddsASecond)
{
    ViewShell sh;
    addEvents(sh);
    ASSERT_TRUE(sh.addEval(3, QStringLiteral("O'Neill's Schicht"), QStringLiteral("(AccessMode = 2)"),
                           QStringLiteral("Date_Time ASC, Nr ASC"), QStringLiteral("User, Von")));
    sh.start();
    sh.click(QStringLiteral("EVAL_USR_3"));
    frmAuswertung *v = sh.view();
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{2}));
    // The selection of column 0 and a Z-to-A sort put "InterfaceNr DESC" in front of the stored
    // sort.
    v->uSetColSelection(0, 0);
    ASSERT_TRUE(v->uTbarSymb_SORT_AKT_ZTOA_Pressed());
    // The proposal is its own name (with the apostrophe); OK replaces its texts.
    auto a = answer(sh, {{}});
    ASSERT_TRUE(v->uTbarSymb_FILTER_SAVE_Pressed());
    EXPECT_EQ(s(a->proposed.join(QLatin1Char(';'))), "O'Neill's Schicht");
    EXPECT_EQ(s(sh.evals()), "3|O'Neill's Schicht|(AccessMode = 2)|InterfaceNr DESC, Date_Time ASC, Nr ASC|User, Von");
    EXPECT_EQ(sh.w->treeView()->fChildKeys(QStringLiteral("EVAL_USR")).size(), 1);
    EXPECT_TRUE(sh.presenter.requests.empty());

    // A new name from the unload's question (vChange false): a second row,
    // its node added but not selected; the first row stays.
    v->fModified = true;
    answer(sh, {{QStringLiteral("Karten von O'Neill")}});
    sh.presenter.answers = {kape::ui::IDYES};
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    EXPECT_EQ(s(sh.evals()), "3|O'Neill's Schicht|(AccessMode = 2)|InterfaceNr DESC, Date_Time ASC, Nr ASC|User, Von\n"
                             "4|Karten von O'Neill|(AccessMode = 2)|InterfaceNr DESC, Date_Time ASC, Nr ASC|User, Von");
    EXPECT_EQ(s(sh.w->treeView()->fChildKeys(QStringLiteral("EVAL_USR")).join(QLatin1Char(','))), "EVAL_USR_3,EVAL_USR_4");
    // The click's target stays selected and shown; the added node is not selected.
    EXPECT_EQ(s(sh.w->treeView()->fSelectedKey()), "EVAL_STD_ALL");
    EXPECT_EQ(s(sh.view()->Tag), "EVAL_STD_ALL");
}

TEST(UserDefEval, UnloadSaveWithAnotherNodeSelectedWritesOnlyItsOwnRow)
{
    ViewShell sh;
    addEvents(sh);
    ASSERT_TRUE(sh.addEval(1, QStringLiteral("Eins"), QStringLiteral("(AccessMode = 1)"),
                           QStringLiteral("Date_Time ASC, Nr ASC"), QStringLiteral("User")));
    ASSERT_TRUE(sh.addEval(2, QStringLiteral("Zwei"), QStringLiteral("(AccessMode = 2)"),
                           QStringLiteral("Date_Time ASC, Nr ASC"), QStringLiteral("Von")));
    sh.start();
    sh.click(QStringLiteral("EVAL_USR_1"));
    frmAuswertung *v = sh.view();
    // Columns 3 to 4 (User, Von) sorted A to Z give "User ASC, Von ASC, Date_Time ASC, Nr ASC",
    // which is written to row 1 only.
    v->uSetColSelection(3, 4);
    ASSERT_TRUE(v->uTbarSymb_SORT_AKT_ATOZ_Pressed());
    // Clicking "Zwei": the unload asks, Yes, the dialog proposes "Eins", OK.
    auto a = answer(sh, {{}});
    sh.presenter.answers = {kape::ui::IDYES};
    sh.click(QStringLiteral("EVAL_USR_2"));
    EXPECT_EQ(s(a->proposed.join(QLatin1Char(';'))), "Eins");
    // The single request is the unload's question; saving under the view's own name "Eins" raises
    // no overwrite question.
    ASSERT_EQ(sh.presenter.requests.size(), 1u);  // no overwrite question
    EXPECT_EQ(s(sh.evals()), "1|Eins|(AccessMode = 1)|User ASC, Von ASC, Date_Time ASC, Nr ASC|User\n"
                             "2|Zwei|(AccessMode = 2)|Date_Time ASC, Nr ASC|Von");
    EXPECT_EQ(s(v->Tag), "EVAL_USR_2");
    // After the save, the view loads the clicked "Zwei" with its own filter.
    EXPECT_EQ(s(v->sFilter), "(AccessMode = 2)");
    EXPECT_EQ(sh.w->treeView()->fChildKeys(QStringLiteral("EVAL_USR")).size(), 2);
}

TEST(UserDefEval, DeleteRemovesRowAndNodeAndShowsAllEvents)
{
    ViewShell sh;
    addEvents(sh);
    ASSERT_TRUE(sh.addEval(1, QStringLiteral("Eins"), QStringLiteral("(AccessMode = 1)"), QString(), QString()));
    ASSERT_TRUE(sh.addEval(2, QStringLiteral("Zwei"), QStringLiteral("(AccessMode = 2)"), QString(), QString()));
    sh.start();
    sh.click(QStringLiteral("EVAL_USR_2"));
    // No keeps it.
    sh.presenter.answers = {kape::ui::IDNO};
    // No keeps both rows; the question is the same one that Yes answers below.
    sh.w->tbarSymb_ButtonClick(QStringLiteral("FILTER_DELETE"));
    EXPECT_EQ(sh.messages().back(), "Möchten Sie diese benutzerdefinierte Auswertung löschen?");
    EXPECT_EQ(sh.presenter.requests.back().style, 35u);
    EXPECT_EQ(s(sh.evals()), "1|Eins|(AccessMode = 1)|NULL|NULL\n2|Zwei|(AccessMode = 2)|NULL|NULL");
    // Yes deletes the shown one, even with another node selected by now.
    sh.w->treeView()->fSelectNode(QStringLiteral("EVAL_USR_1"));
    sh.presenter.answers = {kape::ui::IDYES};
    sh.w->tbarSymb_ButtonClick(QStringLiteral("FILTER_DELETE"));
    EXPECT_EQ(s(sh.evals()), "1|Eins|(AccessMode = 1)|NULL|NULL");
    EXPECT_EQ(s(sh.w->treeView()->fChildKeys(QStringLiteral("EVAL_USR")).join(QLatin1Char(','))), "EVAL_USR_1");
    EXPECT_EQ(s(sh.w->treeView()->fSelectedKey()), "EVAL_STD_ALL");
    EXPECT_EQ(s(sh.view()->Tag), "EVAL_STD_ALL");
    // After the delete, the view falls back to all events, which here is all three rows.
    EXPECT_EQ(sh.rows().size(), 3u);
}

TEST(UserDefEval, NamelessRowsAreListedOpenAndCanBeDeleted)
{
    ViewShell sh;
    addEvents(sh);
    ASSERT_TRUE(sh.addEval(1, QStringLiteral("Eins"), QStringLiteral("(AccessMode = 1)"), QString(), QString()));
    // The rows are inserted by SQL to get a NULL name and a blank name, which the program's own
    // save does not produce. Both are listed as "(ohne Namen)" with no message at start.
    ASSERT_TRUE(sh.env.execIn(sh.project,
                              QStringLiteral("INSERT INTO UserDefEvals (LowLevelNumber, UserDefEvalName, \"Filter\") "
                                             "VALUES (2, NULL, '(AccessMode = 2)'), (3, '  ', '(AccessMode = 1)')"),
                              {}));
    sh.start();
    EXPECT_TRUE(sh.presenter.requests.empty());
    ASSERT_TRUE(gdbEval.isOpen());
    ShellTree *t = sh.w->treeView();
    EXPECT_EQ(s(t->fChildKeys(QStringLiteral("EVAL_USR")).join(QLatin1Char(','))), "EVAL_USR_1,EVAL_USR_2,EVAL_USR_3");
    EXPECT_EQ(s(t->fText(QStringLiteral("EVAL_USR_1"))), "Eins");
    EXPECT_EQ(s(t->fText(QStringLiteral("EVAL_USR_2"))), "(ohne Namen)");
    EXPECT_EQ(s(t->fText(QStringLiteral("EVAL_USR_3"))), "(ohne Namen)");
    // Opens with its stored texts.
    sh.click(QStringLiteral("EVAL_USR_2"));
    frmAuswertung *v = sh.view();
    EXPECT_EQ(s(v->Tag), "EVAL_USR_2");
    EXPECT_EQ(s(v->sFilter), "(AccessMode = 2)");
    EXPECT_EQ(sh.rows().size(), 1u);
    EXPECT_TRUE(sh.presenter.requests.empty());
    // And is deleted like any other.
    sh.presenter.answers = {kape::ui::IDYES};
    sh.w->tbarSymb_ButtonClick(QStringLiteral("FILTER_DELETE"));
    // The blank name of row 3 stays stored as it is; only row 2 is removed.
    EXPECT_EQ(s(sh.evals()), "1|Eins|(AccessMode = 1)|NULL|NULL\n3|  |(AccessMode = 1)|NULL|NULL");
    EXPECT_EQ(s(t->fChildKeys(QStringLiteral("EVAL_USR")).join(QLatin1Char(','))), "EVAL_USR_1,EVAL_USR_3");
    EXPECT_EQ(s(v->Tag), "EVAL_STD_ALL");
}

TEST(UserDefEval, NotFoundAtLoadShowsAllEventsAndADeleteThenDeletesNothing)
{
    ViewShell sh;
    addEvents(sh);
    ASSERT_TRUE(sh.addEval(1, QStringLiteral("Eins"), QStringLiteral("(AccessMode = 1)"), QString(), QString()));
    ASSERT_TRUE(sh.addEval(7, QStringLiteral("Sieben"), QStringLiteral("(AccessMode = 2)"), QString(), QString()));
    sh.start();
    // Another program removes "Sieben" after the tree was built.
    ASSERT_TRUE(sh.env.execIn(sh.project, QStringLiteral("DELETE FROM UserDefEvals WHERE LowLevelNumber = 7")));
    sh.click(QStringLiteral("EVAL_USR_7"));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(sh.messages()[0], "Die gespeicherte Auswertung wurde nicht gefunden. / Es werden alle Ereignisse angezeigt.");
    EXPECT_EQ(sh.presenter.requests[0].style, 64u);
    EXPECT_FALSE(sh.w->tbarSymb()->fEnabled(QStringLiteral("FILTER_DELETE")));
    frmAuswertung *v = sh.view();
    // The not-found fallback uses the sort "DATE_TIME ASC". A refused stored text falls back to
    // "Date_Time ASC, Nr ASC", as HostileStoredTextsAreRefusedShownAndNeverRun expects.
    EXPECT_EQ(s(v->sSort), "DATE_TIME ASC");
    EXPECT_EQ(s(v->sFilter), "");
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{1, 2, 3}));
    // The menu still offers delete: nothing is deleted, nothing asked.
    sh.presenter.answers = {kape::ui::IDYES};
    // The menu is opened and the view's delete is called directly, past the disabled button.
    // Neither asks or deletes, so the request count stays at 1 and row 1 remains.
    sh.w->mnu_Click(QStringLiteral("mnuFilter"), 2);
    EXPECT_TRUE(fCallViewOperation(v, QStringLiteral("uTbarSymb_FILTER_DELETE_Pressed")));
    EXPECT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(s(sh.evals()), "1|Eins|(AccessMode = 1)|NULL|NULL");
    // A save then proposes the default name, not another evaluation's.
    auto a = answer(sh, {{QString(), false}});
    ASSERT_TRUE(v->uTbarSymb_FILTER_SAVE_Pressed());
    EXPECT_EQ(s(a->proposed.join(QLatin1Char(';'))), "Auswertung 1");
}

TEST(UserDefEval, ALoadReadsTheStoredTextsFirstAndRunsOneQuery)
{
    ViewShell sh;
    addEvents(sh);
    ASSERT_TRUE(sh.addEval(1, QStringLiteral("Karten"), QStringLiteral("(AccessMode = 2)"),
                           QStringLiteral("User DESC, Date_Time ASC, Nr ASC"), QStringLiteral("User")));
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_CODES"));
    frmAuswertung *v = sh.view();
    // A leftover the grammar refuses (from a failed action) never runs.
    v->sFilter = QStringLiteral("(AccessMode = 1); DELETE FROM StdEval");
    const int runs = v->iQueryRuns;
    evaltest::StatementTrace trace(sh.handle());
    sh.click(QStringLiteral("EVAL_USR_1"));
    EXPECT_EQ(v->iQueryRuns, runs + 1);
    int counts = 0;
    for (const QString &st : trace.statements) {
        EXPECT_FALSE(st.contains(QLatin1String("DELETE"))) << s(st);
        if (st.contains(QLatin1String("count(*)")))
            ++counts;
    }
    // One count(*) together with one more iQueryRuns means the load queried once, with the stored
    // filter, which leaves row 2.
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{2}));
    EXPECT_TRUE(sh.presenter.requests.empty());
}

// Each row stores a filter or sort that the grammar refuses: a subquery, a second statement, a
// comment, a function, an unknown field, COLLATE, DROP. The load must show the text in its
// message, run nothing of it, and go on with all events.
TEST(UserDefEval, HostileStoredTextsAreRefusedShownAndNeverRun)
{
    struct Row {
        const char *filter;
        const char *sort;
        const char *shown;   // the text the message quotes
        const char *marker;  // what no statement may hold
    };
    const Row rows[] = {
        {"(Nr IN (SELECT Nr FROM StdEval))", "Date_Time ASC, Nr ASC", "(Nr IN (SELECT Nr FROM StdEval))", "IN (SELECT"},
        {"(AccessMode = 1); DELETE FROM StdEval", "Date_Time ASC, Nr ASC", "(AccessMode = 1); DELETE FROM StdEval", "DELETE"},
        {"(AccessMode = 1) --", "Date_Time ASC, Nr ASC", "(AccessMode = 1) --", "--"},
        {"(User LIKE randomblob(9))", "Date_Time ASC, Nr ASC", "(User LIKE randomblob(9))", "randomblob"},
        {"(Kennwort = 1)", "Date_Time ASC, Nr ASC", "(Kennwort = 1)", "Kennwort"},
        {"", "User COLLATE BINARY", "User COLLATE BINARY", "BINARY"},
        {"(AccessMode = 1)", "Nr; DROP TABLE UserDefEvals", "Nr; DROP TABLE UserDefEvals", "DROP"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.filter);
        ViewShell sh;
        addEvents(sh);
        ASSERT_TRUE(sh.addEval(1, QStringLiteral("Böse"), QString::fromLatin1(r.filter), QString::fromLatin1(r.sort),
                               QStringLiteral("User")));
        const QString before = sh.evals();
        sh.start();
        evaltest::StatementTrace trace(sh.handle());
        sh.click(QStringLiteral("EVAL_USR_1"));
        ASSERT_EQ(sh.presenter.requests.size(), 1u);
        const QString text = sh.presenter.requests[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Die gespeicherte Bedingung oder Sortierung dieser Auswertung ist "
                                                   "ungültig")))
            << s(text);
        // The refused text stands alone between a blank line and the next line break.
        EXPECT_TRUE(text.contains(QStringLiteral("\r\n\r\n") + QString::fromLatin1(r.shown) + QStringLiteral("\r\n")))
            << s(text);
        EXPECT_EQ(s(sh.presenter.requests[0].title), "Ungültige Auswertung");
        // All events in the standard order; the program runs on.
        frmAuswertung *v = sh.view();
        EXPECT_EQ(sh.rows(), (std::vector<qint64>{1, 2, 3}));
        EXPECT_EQ(s(v->sFilter), "");
        EXPECT_EQ(s(v->sSort), "Date_Time ASC, Nr ASC");
        EXPECT_FALSE(v->fModified);
        // The expanded statements are checked, so the marker cannot be hidden in a bound value
        // either.
        for (const QString &st : trace.expanded)
            EXPECT_FALSE(st.contains(QString::fromLatin1(r.marker))) << s(st);
        EXPECT_EQ(s(sh.evals()), s(before));
        EXPECT_EQ(sh.env.execIn(sh.project, QStringLiteral("SELECT 1")), true);
        // The event table is opened on a separate connection, so its row count does not depend on
        // the view's state.
        kape::db::Database db;
        ASSERT_TRUE(db.open(sh.env.eventDb(sh.project)));
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM StdEval")).toInt(), 3);
        sh.click(QStringLiteral("EVAL_STD_ALL"));  // the program goes on
        EXPECT_EQ(sh.rows().size(), 3u);
    }
}

// The dialog is used alone, outside the main window. OK needs a typed name, typing stops at 50
// characters, and Escape or the close box set fCancel.
TEST(UserDefEval, NameDialogOkOnlyWithANameTypedLimitAndCancelRoads)
{
    ausw::AuswEnv env;
    {
        frmSaveFilter d;
        d.show();
        EXPECT_FALSE(d.cmd[0]->isEnabled());
        EXPECT_EQ(s(d.windowTitle()), "Auswertung speichern");
        EXPECT_EQ(s(d.cmd[1]->text()), "Abbrechen");
        QTest::keyClicks(d.txt, QStringLiteral("A"));
        EXPECT_TRUE(d.cmd[0]->isEnabled());
        d.txt->clear();
        EXPECT_FALSE(d.cmd[0]->isEnabled());
        // 50 typed characters at most; a blank still passes, pasting is not limited.
        QTest::keyClicks(d.txt, QString(55, QLatin1Char('x')));
        EXPECT_EQ(d.txt->text().size(), 50);
        // The length limit stops letters at 50 but lets a space through, to 51. Backspace returns
        // to 50, and insert() adds 3 more without any limit.
        QTest::keyClick(d.txt, Qt::Key_Space);
        EXPECT_EQ(d.txt->text().size(), 51);
        QTest::keyClick(d.txt, Qt::Key_Backspace);
        EXPECT_EQ(d.txt->text().size(), 50);
        d.txt->insert(QStringLiteral("yyy"));
        EXPECT_EQ(d.txt->text().size(), 53);
        EXPECT_FALSE(d.cmd[2]->isEnabled());  // no help installed
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.fCancel);
        EXPECT_FALSE(d.isVisible());
    }
    {
        frmSaveFilter d;
        d.show();
        d.txt->setText(QStringLiteral("Name"));
        // OK clears fCancel, and a later close sets it again on the same dialog.
        d.cmd[0]->click();
        EXPECT_FALSE(d.fCancel);
        d.show();
        d.close();  // the close box
        EXPECT_TRUE(d.fCancel);
    }
}

// The last line of the message gives the reason in the shell's language (1 German, 2 English),
// with a 1-based character position. '(' is character 1, so "Kennwort" starts at 2. In "User
// COLLATE BINARY", "User" and a space take 5 characters, so "COLLATE" is at 6.
TEST(UserDefEval, TheRefusalReasonIsInTheProgramLanguage)
{
    struct Row {
        int lang;
        const char *filter;
        const char *sort;
        const char *reason;  // the message's last line
    };
    const Row rows[] = {
        {1, "(Kennwort = 1)", "Date_Time ASC, Nr ASC",
         "Bedingung: 'Kennwort' ist kein Feld der Auswertung (bei Zeichen 2)"},
        {2, "(Kennwort = 1)", "Date_Time ASC, Nr ASC",
         "Condition: 'Kennwort' is not a field of the evaluation (at character 2)"},
        {1, "", "User COLLATE BINARY", "Sortierung: ',' oder ASC/DESC nach einem Sortierfeld erwartet (bei Zeichen 6)"},
        {2, "", "User COLLATE BINARY", "Sort: expected ',' or ASC/DESC after a sort field (at character 6)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.reason);
        ViewShell sh(r.lang);
        addEvents(sh);
        ASSERT_TRUE(sh.addEval(1, QStringLiteral("Alt"), QString::fromLatin1(r.filter), QString::fromLatin1(r.sort),
                               QStringLiteral("User")));
        sh.start();
        sh.click(QStringLiteral("EVAL_USR_1"));
        ASSERT_EQ(sh.presenter.requests.size(), 1u);
        const QString text = sh.presenter.requests[0].text;
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n") + QString::fromUtf8(r.reason))) << s(text);
    }
}
