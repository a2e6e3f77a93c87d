// The evaluation view in the real main window: the standard evaluations with
// a fixed clock, what the grid shows, first and last row, the refresh key,
// the filter and report actions and their failure roads.
#include "tests/ausw_view/ViewTestEnv.h"

#include "Ausw/evaluations/EvalText.h"
#include "Ausw/evaluations/frmSaveFilter.h"
#include "logger/EventWriter.h"
#include "shared/frmWait.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace viewtest;

namespace {

// The events around the clock's day (15 January 2025), by Nr 1 to 7.
void addCalendar(ViewShell &sh)
{
    // Each add inserts one event with its fields in grid order (interface, access mode, code or
    // card, user, reader, time, status) and takes the next Nr. Sorted by Date_Time the standard
    // order is 4 (30 Nov), 3 (1 Dec), 1 (31 Dec), 2 (1 Jan), 5, 6, 7 (1 Feb), which is the
    // EVAL_STD_ALL list below.
    sh.add({1, 1, "4711", "Müller, Jürgen", "PAD 1 Haupteingang", "2024-12-31 23:59:59", 1});
    sh.add({2, 2, "0815", "Özdemir, Ayşe", "KRV 2 Büro", "2025-01-01 00:00:00", 2});
    sh.add({1, 4, "12", "Weiß, Hans", "TWZ 3 Lager", "2024-12-01 00:00:00", 1});
    sh.add({3, 1, "4712", "Becker, Tom", "PAD 1 Haupteingang", "2024-11-30 23:59:59", 4});
    // The start row has access mode 0, a null user and a null status; the standard filters on mode
    // or status must leave it out without failing on the nulls.
    sh.add({1, 0, "Start", nullptr, "", "2025-01-10 08:00:00", QVariant()});
    sh.add({2, 2, "0816", "Ärmel, Ute", "KRV 2 Büro", "2025-01-14 12:00:00", 8});
    sh.add({4, 1, "4713", "Meier, Anna", "PAD 4 Tür 4", "2025-02-01 00:00:00", 1});
}

// True when fWaitForm returns null, so no wait form is left open after the step under test.
bool waitFormGone()
{
    return fWaitForm() == nullptr;
}

bool hourglassGone(QWidget *w)
{
    // The hourglass counts as gone only when neither the widget's own cursor nor an application
    // override cursor is set.
    return !w->testAttribute(Qt::WA_SetCursor) && QApplication::overrideCursor() == nullptr;
}

} // namespace

// Every standard node is clicked in turn in one shell, so the same view is reused and each click
// must reload rows, sort, fields and help context.
TEST(EvalView, StandardEvaluationsAtMidJanuaryThroughTheTree)
{
    ViewShell sh;
    addCalendar(sh);
    sh.start();
    struct Row {
        const char *key;
        std::vector<qint64> nrs;
    };
    // The lists follow from addCalendar: CODES keeps access mode 1 (Nr 4, 1, 7), CARDS mode 2 (Nr
    // 2, 6), FINGERS mode 4 (Nr 3), all in Date_Time order.
    const Row rows[] = {
        {"EVAL_STD_ALL", {4, 3, 1, 2, 5, 6, 7}},  // start row (5) only here
        {"EVAL_STD_LASTMONTH", {3, 1}},           // 31.12. 23:59:59 in, 1.1. 00:00:00 out
        {"EVAL_STD_AKTMONTH", {2, 5, 6}},         // 1.2. 00:00:00 out
        {"EVAL_STD_CODES", {4, 1, 7}},
        {"EVAL_STD_CARDS", {2, 6}},
        {"EVAL_STD_FINGERS", {3}},
        {"EVAL_STD_FALSE", {4, 2, 6}},            // the NULL status of the start row is no "<> 1"
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key);
        sh.click(QString::fromLatin1(r.key));
        frmAuswertung *v = sh.view();
        ASSERT_TRUE(v);
        EXPECT_EQ(s(v->Tag), r.key);
        EXPECT_EQ(sh.rows(), r.nrs);
        // Standard evaluations always run with the same sort tail and the full field list,
        // whatever the previous node had set.
        EXPECT_EQ(s(v->sSort), "Date_Time ASC, Nr ASC");
        EXPECT_EQ(s(v->sFields), "InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr");
        EXPECT_EQ(v->iHelpContextID, 33);
        EXPECT_EQ(v->rs.position(), 0);  // on the first row
        EXPECT_EQ(v->grd->currentIndex().row(), 0);
        for (int c = 0; c < 7; ++c)
            EXPECT_FALSE(v->grd->isColumnHidden(c)) << c;
        // A fresh load must not count as a change, or the next click would ask to save.
        EXPECT_FALSE(v->fModified);
    }
    // No message may be raised on any of the seven loads.
    EXPECT_TRUE(sh.presenter.requests.empty());
    EXPECT_TRUE(waitFormGone());
}

TEST(EvalView, GridShowsValueTextsDatesAndCaptionsInTheProgramLanguage)
{
    struct Lang {
        int nr;
        const char *card;
        const char *startStop;
        const char *refused;
        const char *date;
        const char *userHead;
    };
    const Lang langs[] = {
        {1, "Karte", "Start/Stopp", "Abgewiesen oder keine Antwort", "01.01.2025 00:00:00", "Benutzer"},
        {2, "Card", "Start/Stop", "Refused or no answer", "01/01/2025 00:00:00", "User"},
    };
    // Each language gets its own shell, so texts and date formats come from the language the shell
    // starts with.
    for (const Lang &l : langs) {
        SCOPED_TRACE(l.nr);
        ViewShell sh(l.nr);
        addCalendar(sh);
        sh.start();
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        frmAuswertung *v = sh.view();
        QAbstractItemModel *m = v->grd->model();
        // Row 3 is Nr 2 (card, status 2, 1 January); row 4 the start row.
        EXPECT_EQ(s(m->data(m->index(3, 1)).toString()), l.card);
        // Status 2 is shown as its text, not as the number.
        EXPECT_EQ(s(m->data(m->index(3, 6)).toString()), l.refused);
        EXPECT_EQ(s(m->data(m->index(3, 5)).toString()), l.date);
        // The tooltip role gives the same formatted date as the display role.
        EXPECT_EQ(s(m->data(m->index(3, 5), Qt::ToolTipRole).toString()), l.date);  // the cell tip
        EXPECT_EQ(s(m->data(m->index(4, 1)).toString()), l.startStop);
        // A null status shows as an empty cell, not as a text for 0.
        EXPECT_EQ(s(m->data(m->index(4, 6)).toString()), "");
        EXPECT_EQ(s(m->headerData(3, Qt::Horizontal).toString()), l.userHead);
        // The field list names eight fields, but the model has only seven columns.
        EXPECT_EQ(m->columnCount(), 7);  // Nr and TransAdr have no column
    }
}

// Each field name in the list shows its column; for example "Date_Time, InterfaceNr" shows columns
// 0 and 5, giving "1000010" although the names come in reverse order.
TEST(EvalView, FieldListDecidesTheVisibleColumnsNotTheirOrder)
{
    ViewShell sh;
    addCalendar(sh);
    struct Row {
        const char *fields;
        const char *visible;  // 1 = shown, by grid column
    };
    const Row rows[] = {
        {"Date_Time, InterfaceNr", "1000010"},
        {"InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr", "1111111"},
        {"Nr, Foo, date_time", "0000000"},  // names compare exactly
        {"", "0000000"},
        {" User ,Von", "0001100"},
    };
    // User evaluations get ids 1 to 5 here, one per row, and the tree shows them under the keys
    // EVAL_USR_1 to EVAL_USR_5.
    qint32 nr = 1;
    for (const Row &r : rows) {
        const qint32 n = nr++;
        ASSERT_TRUE(sh.addEval(n, QStringLiteral("E%1").arg(n), QString(), QStringLiteral("Date_Time ASC, Nr ASC"),
                               QString::fromLatin1(r.fields)));
    }
    sh.start();
    // The counter starts again at 1 so each click reaches the evaluation added for the same row.
    nr = 1;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fields);
        sh.click(QStringLiteral("EVAL_USR_%1").arg(nr++));
        std::string visible;
        for (int c = 0; c < 7; ++c)
            visible += sh.view()->grd->isColumnHidden(c) ? '0' : '1';
        EXPECT_EQ(visible, r.visible);
        // User evaluations use help context 34, standard ones 33.
        EXPECT_EQ(sh.view()->iHelpContextID, 34);
    }
}

TEST(EvalView, FirstAndLastRowAndTheEmptyResult)
{
    ViewShell sh;
    addCalendar(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    sh.w->tbarSymb_ButtonClick(QStringLiteral("MOVE_LAST"));
    // Position 6 is the seventh and last row, Nr 7 (1 February).
    EXPECT_EQ(v->rs.position(), 6);
    EXPECT_EQ(v->grd->currentIndex().row(), 6);
    EXPECT_EQ(v->rs.current()->nr(), 7);
    sh.w->tbarSymb_ButtonClick(QStringLiteral("MOVE_FIRST"));
    EXPECT_EQ(v->rs.current()->nr(), 4);
    // The user's row in the grid is rs's current row.
    v->grd->setCurrentIndex(v->grd->model()->index(2, 0));
    // Row 2 of the order 4, 3, 1 is Nr 1, so moving the grid cursor moves the recordset too.
    EXPECT_EQ(v->rs.current()->nr(), 1);

    // A condition without rows: first and last do nothing and say nothing.
    v->sFilter = QStringLiteral("(InterfaceNr = 9)");
    ASSERT_TRUE(v->uSetQuerySQLText());
    EXPECT_EQ(v->rs.recordCount(), 0);
    // fCallViewOperation returns true here, so moving on an empty set counts as success and not as
    // a failed action.
    EXPECT_TRUE(fCallViewOperation(v, QStringLiteral("uTbarSymb_MOVE_FIRST_Pressed")));
    EXPECT_TRUE(fCallViewOperation(v, QStringLiteral("uTbarSymb_MOVE_LAST_Pressed")));
    // With no rows the recordset stands at both beginning and end at once.
    EXPECT_TRUE(v->rs.bof() && v->rs.eof());
    // Ctrl+Alt+A on it re-reads and moves nowhere.
    v->Form_KeyDown(65, 6);
    EXPECT_EQ(v->rs.recordCount(), 0);
    // Neither the empty moves nor the refresh raise a message.
    EXPECT_TRUE(sh.presenter.requests.empty());
}

TEST(EvalView, OtherConnectionsEventsJoinOnlyAtCtrlAltAWhichKeepsTheRow)
{
    ViewShell sh;
    addCalendar(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    v->grd->setCurrentIndex(v->grd->model()->index(3, 2));
    // Row 3 in Date_Time order is Nr 2 (1 January).
    ASSERT_EQ(v->rs.current()->nr(), 2);
    // The logging program writes two events: one sorts before the current row.
    const qint64 early = sh.add({1, 1, "1", "Früh", "PAD 1", "2024-10-01 07:00:00", 1});
    const qint64 late = sh.add({1, 1, "2", "Spät", "PAD 1", "2025-03-01 07:00:00", 1});
    // Moving, first and last do not bring them in.
    sh.w->tbarSymb_ButtonClick(QStringLiteral("MOVE_LAST"));
    // The recordset still holds the seven rows read at the load, so MOVE_LAST lands on Nr 7 and
    // not on the late event.
    EXPECT_EQ(v->rs.recordCount(), 7);
    EXPECT_EQ(v->rs.current()->nr(), 7);
    v->grd->setCurrentIndex(v->grd->model()->index(3, 2));
    ASSERT_EQ(v->rs.current()->nr(), 2);
    // Ctrl+Shift+Alt+A and Ctrl+A do nothing.
    QTest::keyClick(v->grd, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // Only the exact Ctrl+Alt combination refreshes; extra Shift or no Alt leaves the row count at
    // 7.
    QTest::keyClick(v->grd, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(v->rs.recordCount(), 7);
    // Ctrl+Alt+A, pressed in the grid: the view sees it first.
    QTest::keyClick(v->grd, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    // The refresh reads the new events, and the view finds Nr 2 again by its Nr, not by its old
    // position.
    EXPECT_EQ(v->rs.recordCount(), 9);
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{early, 4, 3, 1, 2, 5, 6, 7, late}));
    EXPECT_EQ(v->rs.current()->nr(), 2);
    // The early event now sorts first, so Nr 2 moves from position 3 to 4.
    EXPECT_EQ(v->rs.position(), 4);
    EXPECT_EQ(v->grd->currentIndex().row(), 4);
    EXPECT_TRUE(waitFormGone());
    EXPECT_TRUE(hourglassGone(v));
    EXPECT_FALSE(v->fModified);
}

TEST(EvalView, ClickingTheShownNodeAgainKeepsFilterSortAndRow)
{
    ViewShell sh;
    addCalendar(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_CODES"));
    frmAuswertung *v = sh.view();
    // The user sort orders the three code rows by name downward; the last of them is at position
    // 2.
    v->sSort = QStringLiteral("User DESC, Date_Time ASC, Nr ASC");
    ASSERT_TRUE(v->uSetQuerySQLText());
    sh.w->tbarSymb_ButtonClick(QStringLiteral("MOVE_LAST"));
    // iQueryRuns counts query runs, so an unchanged count after the second click shows that no new
    // query ran.
    const int runs = v->iQueryRuns;
    sh.click(QStringLiteral("EVAL_STD_CODES"));
    EXPECT_EQ(s(v->sSort), "User DESC, Date_Time ASC, Nr ASC");
    EXPECT_EQ(v->rs.position(), 2);
    EXPECT_EQ(v->iQueryRuns, runs);
}

TEST(EvalView, FilterAnswerRunsMarksModifiedAndAFailureClosesWaitAndHourglass)
{
    ViewShell sh;
    addCalendar(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    // The filter dialog closed by its close box answers cancel: nothing changes.
    EXPECT_TRUE(fCallViewOperation(v, QStringLiteral("uTbarSymb_FILTER_DEF_Pressed")));
    EXPECT_FALSE(v->fModified);
    EXPECT_EQ(v->rs.recordCount(), 7);

    // The answer stands for what the filter dialog returns; fCancel false makes the view apply it.
    kape::ausw::DefFilterAnswer a;
    a.fCancel = false;
    a.sFilter = QStringLiteral("(User LIKE '*ü*') AND (Date_Time >= DateValue('2024-12-01') AND Date_Time < DateValue('2025-01-01'))");
    a.sFields = QStringLiteral("User, Date_Time");
    EXPECT_TRUE(v->uApplyDefFilter(a));
    // Only Müller, Jürgen has a ü in the name and an event in December 2024; Weiß, Hans has the
    // right month but no ü.
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{1}));  // Müller, Jürgen in December
    EXPECT_TRUE(v->fModified);
    // With the field list "User, Date_Time" InterfaceNr (column 0) is hidden and User (column 3)
    // is shown.
    EXPECT_TRUE(v->grd->isColumnHidden(0));
    EXPECT_FALSE(v->grd->isColumnHidden(3));
    EXPECT_TRUE(waitFormGone());
    EXPECT_TRUE(hourglassGone(v));

    // A condition the grammar refuses: the action fails, the members keep the
    // new texts, the grid keeps the last rows, wait form and hourglass go.
    v->fModified = false;
    a.sFilter = QStringLiteral("(Nr IN (SELECT Nr FROM StdEval))");
    a.sFields = QStringLiteral("Status");
    EXPECT_FALSE(v->uApplyDefFilter(a));
    EXPECT_EQ(s(v->sFilter), "(Nr IN (SELECT Nr FROM StdEval))");
    EXPECT_EQ(s(v->sFields), "Status");
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{1}));
    EXPECT_FALSE(v->fModified);
    EXPECT_TRUE(waitFormGone());
    EXPECT_TRUE(hourglassGone(v));

    // The same through a sort action while the database fails: the
    // dispatcher asks 50150/50151, Yes goes on.
    ASSERT_TRUE(sh.env.execIn(sh.project, QStringLiteral("ALTER TABLE StdEval RENAME TO StdEvalGone")));
    v->sFilter.clear();
    // Selecting only column 3 (User) makes the SORT button build "User ASC" before the standard
    // tail.
    v->uSetColSelection(3, 3);
    // The queued Yes answers the dispatcher's question; a different answer would end the program
    // in the middle of the test.
    sh.presenter.answers = {kape::ui::IDYES};
    sh.w->tbarSymb_ButtonClick(QStringLiteral("SORT"));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(sh.messages()[0], "Die Aktion konnte nicht ausgeführt werden. / Möchten Sie fortfahren? (Bei „Nein“ "
                                "wird das Programm beendet.) / frmAuswertung");
    // The new sort text stays in the member although its query failed, and the view is not marked
    // as changed.
    EXPECT_EQ(s(v->sSort), "User ASC, Date_Time ASC, Nr ASC");
    EXPECT_FALSE(v->fModified);
    EXPECT_TRUE(hourglassGone(v));
    // The refresh key on the failing database closes its wait form too.
    v->Form_KeyDown(65, 6);
    EXPECT_TRUE(waitFormGone());
    EXPECT_TRUE(hourglassGone(v));
    // The table gets its old name back, so the shell's later steps find it.
    ASSERT_TRUE(sh.env.execIn(sh.project, QStringLiteral("ALTER TABLE StdEvalGone RENAME TO StdEval")));
}

TEST(EvalView, ExportFailureShowsItsDetailsAndACancelSaysNothing)
{
    ViewShell sh;
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    // Code 20545 counts as a cancel, so no message is shown.
    v->uExportFailed({20545, QStringLiteral("cancelled")});
    EXPECT_TRUE(sh.presenter.requests.empty());
    v->uExportFailed({75, QStringLiteral("Zugriff verweigert")});
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    // The second error shows the standard text with the system code and reason joined by a comma.
    EXPECT_EQ(sh.messages()[0], "Der Export ist fehlgeschlagen. /  / Vom System gemeldeter Grund: / 75, Zugriff verweigert");
    EXPECT_EQ(s(sh.presenter.requests[0].title), "Exportieren");
    EXPECT_EQ(sh.presenter.requests[0].style, 16u);
    // Headless, preview, print and export cancel their dialogs, and a cancel is
    // no failure; the search dialog closes without a search.
    for (const char *op : {"uTbarSymb_PRINT_PREVIEW_Pressed", "uTbarSymb_PRINT_Pressed", "uTbarSymb_EXPORT_Pressed",
                           "uTbarSymb_SEARCH_Pressed"})
        EXPECT_TRUE(fCallViewOperation(v, QString::fromLatin1(op))) << op;
}

TEST(EvalView, UnloadAsksYesSavesNoDiscardsCancelKeepsTheChangedView)
{
    struct Case {
        // answer is the reply queued for the save question; saved is the UserDefEvals content as
        // "id|name|filter|sort|fields".
        int answer;
        bool kept;            // the view stays on EVAL_STD_ALL with its sort
        const char *saved;    // UserDefEvals afterwards
    };
    const Case cases[] = {
        {kape::ui::IDYES, false, "1|Auswertung 1||User DESC, Date_Time ASC, Nr ASC|"
                                 "InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr"},
        {kape::ui::IDNO, false, ""},
        {kape::ui::IDCANCEL, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        ViewShell sh;
        addCalendar(sh);
        sh.start();
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        frmAuswertung *v = sh.view();
        // Sorting on User downward marks the view as changed, so the next unload has to ask.
        v->uSetColSelection(3, 3);
        ASSERT_TRUE(v->uTbarSymb_SORT_AKT_ZTOA_Pressed());
        ASSERT_TRUE(v->fModified);
        const std::vector<qint64> sorted = sh.rows();
        // drive handles each dialog the view opens; here it presses the first button of the save
        // dialog and takes its proposed name.
        sh.drive = [](QDialog &d) {
            auto *f = qobject_cast<frmSaveFilter *>(&d);
            ASSERT_TRUE(f);
            f->cmd[0]->click();
        };
        sh.presenter.answers = {c.answer};
        sh.click(QStringLiteral("EVAL_STD_CODES"));
        ASSERT_EQ(sh.presenter.requests.size(), 1u);
        EXPECT_EQ(sh.messages()[0], "Die Auswertung wurde geändert. / Möchten Sie sie als benutzerdefinierte Auswertung speichern?");
        EXPECT_EQ(sh.presenter.requests[0].style, 35u);
        // Only Yes writes a row, with id 1, an empty filter and the changed sort; No and Cancel
        // write nothing.
        EXPECT_EQ(s(sh.evals()), c.saved);
        // The view object stays loaded and active in every case; with Yes or No it only switches
        // to the new node.
        EXPECT_TRUE(v->isLoaded());
        EXPECT_EQ(sh.w->fActiveView(), v);
        if (c.kept) {
            // Pending events are processed first, so a dialog opened late would show up in
            // dialogs.
            QCoreApplication::processEvents();
            EXPECT_TRUE(sh.dialogs.isEmpty());
            EXPECT_EQ(s(v->Tag), "EVAL_STD_ALL");
            // Cancel also puts the tree selection back on the old node, so tree and view agree.
            EXPECT_EQ(s(sh.w->treeView()->fSelectedKey()), "EVAL_STD_ALL");
            EXPECT_EQ(s(v->sSort), "User DESC, Date_Time ASC, Nr ASC");
            EXPECT_EQ(sh.rows(), sorted);
            EXPECT_TRUE(v->fModified);
            // Asked again on the next click; No then lets it go.
            sh.presenter.answers = {kape::ui::IDNO};
            sh.click(QStringLiteral("EVAL_STD_CODES"));
            // The count reaching 2 shows that Cancel left the view marked as changed, so it asked
            // again.
            EXPECT_EQ(sh.presenter.requests.size(), 2u);
        }
        EXPECT_EQ(s(v->Tag), "EVAL_STD_CODES");
        // After the switch the view has the standard sort again and is no longer marked as
        // changed.
        EXPECT_EQ(s(v->sSort), "Date_Time ASC, Nr ASC");
        EXPECT_FALSE(v->fModified);
    }
}

TEST(EvalView, AtTheProgramsEndCancelCountsAsNo)
{
    ViewShell sh;
    addCalendar(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    v->uSetColSelection(3, 3);
    ASSERT_TRUE(v->uTbarSymb_SORT_AKT_ZTOA_Pressed());
    sh.presenter.answers = {kape::ui::IDCANCEL};
    // Closing the main window unloads the changed view; the queued Cancel is the reply to the save
    // question.
    sh.w->close();
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    // Unlike Cancel when switching nodes, the view is unloaded here, keeps no changes and saves
    // nothing.
    EXPECT_FALSE(v->isLoaded());
    EXPECT_FALSE(v->fModified);
    EXPECT_EQ(s(sh.evals()), "");
}

TEST(EvalView, EventsThatCannotBeOpenedAtLoadEndTheProgramWithTheWaitFormClosed)
{
    ViewShell sh;
    addCalendar(sh);
    sh.start();
    // Without the UserDefEvals table the load cannot open its data, which the program handles by
    // ending.
    ASSERT_TRUE(sh.env.execIn(sh.project, QStringLiteral("DROP TABLE UserDefEvals")));
    EXPECT_THROW(sh.click(QStringLiteral("EVAL_STD_ALL")), kape::paths::ProgramEnded);
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(sh.messages()[0], "Beim Zugriff auf die Daten ist ein Fehler aufgetreten.");
    EXPECT_EQ(s(sh.presenter.requests[0].title), "Datenfehler");
    EXPECT_EQ(sh.presenter.requests[0].style, 16u);
    // The wait form opened for the load is closed before the program ends.
    EXPECT_TRUE(waitFormGone());
}

TEST(EvalView, DatesInEveryProgramLanguageWithAFourDigitYear)
{
    struct Row {
        int lang;
        const char *text;
    };
    // Languages 1 and 6 use dots, 2 to 4 slashes and 5 dashes; every one puts the day first and
    // writes the year with four digits.
    const Row rows[] = {{1, "05.01.2025 07:08:09"}, {2, "05/01/2025 07:08:09"}, {3, "05/01/2025 07:08:09"},
                        {4, "05/01/2025 07:08:09"}, {5, "05-01-2025 07:08:09"}, {6, "05.01.2025 07:08:09"}};
    for (const Row &r : rows)
        EXPECT_EQ(s(kape::ausw::fEvalDateText(QStringLiteral("2025-01-05 07:08:09"), r.lang)), r.text) << r.lang;
    // A null value gives an empty text.
    EXPECT_EQ(s(kape::ausw::fEvalDateText(QVariant(), 1)), "");
    // A text that is not a date comes back unchanged.
    EXPECT_EQ(s(kape::ausw::fEvalDateText(QStringLiteral("gestern"), 1)), "gestern");
}

// The view holds no read snapshot between screens: while the logging
// program's writer stores 400 events a second for 15 s and the user scrolls
// now and then, the write-ahead log is reset by the checkpoints and stays
// small (a snapshot held open would keep it growing by some 1.7 MB a second).
TEST(EvalView, TheWriteAheadLogStaysSmallWhileTheLoggingProgramWrites)
{
    ViewShell sh;
    addCalendar(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    ASSERT_TRUE(v);
    const QString path = sh.env.eventDb(sh.project);
    // The write-ahead log lies beside the event database, with the suffix "-wal".
    const QString wal = path + QStringLiteral("-wal");

    // The writer uses its own connection to the same file, as the logging program would.
    EventWriter writer(1);
    writer.setTexts({QStringLiteral("Unbekannt"), QStringLiteral("Tür"), QStringLiteral("Start"), QStringLiteral("Stopp")});
    QString err;
    ASSERT_TRUE(writer.open(path, &err)) << s(err);

    qint64 largest = 0;
    int written = 0;
    int screens = 0;
    QElapsedTimer clock;
    clock.start();
    QDeadlineTimer nextScroll(1000);
    while (clock.elapsed() < 15000) {
        // 400 a second, in steps of 25 ms.
        const int due = int(clock.elapsed() * 400 / 1000);
        for (; written < due; ++written) {
            tPendingEvent e;
            e.accessMode = 1;
            e.sCodeCardID = QString::number(written);
            e.bytTransAdr = 3;
            e.iStatus = 1;
            // Each event is one second later than the previous one, so new events sort after all
            // older ones.
            e.dtDateTime = QDateTime(QDate(2025, 1, 15), QTime(9, 0)).addSecs(written);
            ASSERT_TRUE(writer.writeAccessEvent(e));
        }
        if (nextScroll.hasExpired()) {
            // Now and then the user looks around: new events in, to the end,
            // back to the top.
            switch (screens++ % 3) {
            case 0:
                QTest::keyClick(v->grd, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
                break;
            case 1:
                sh.w->tbarSymb_ButtonClick(QStringLiteral("MOVE_LAST"));
                break;
            default:
                // The middle row is taken from the current row count, which grows with each
                // refresh.
                v->grd->setCurrentIndex(v->grd->model()->index(v->grd->model()->rowCount() / 2, 2));
                QTest::keyClick(v->grd, Qt::Key_PageDown);
                break;
            }
            nextScroll = QDeadlineTimer(1000);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The largest size seen is kept, so a peak between checkpoints also counts; QFileInfo
        // gives 0 while the file does not exist.
        largest = std::max(largest, QFileInfo(wal).size());
        QTest::qWait(25);
    }
    // After the flush the log is measured once more, so events still waiting in the writer also
    // count.
    ASSERT_TRUE(writer.flush());
    largest = std::max(largest, QFileInfo(wal).size());
    EXPECT_TRUE(writer.close());
    // About fourteen actions fit into 15 s at one a second; more than 10 shows that the view
    // really read during the writing.
    EXPECT_GT(screens, 10);
    // More than the seven calendar rows shows that a refresh took in the writer's events.
    EXPECT_GT(v->rs.recordCount(), 7);
    // 8 MiB lies far below the roughly 25 MB that 1.7 MB a second would give in 15 s.
    EXPECT_LT(largest, 8 * 1024 * 1024) << "the write-ahead log grew to " << largest << " bytes";
}

TEST(EvalView, AnActiveFilterIsDescribedBesideTheCaptionInTheProgramLanguage)
{
    struct Lang {
        int nr;
        const char *caption;
        const char *user;
        const char *span;
    };
    const Lang langs[] = {
        {1, "Auswertung", "Benutzer ", "Datum/Uhrzeit Zeitraum vom 01.12.2024 bis 31.12.2024"},
        {2, "Evaluation", "User ", "Date/Time Period from 01/12/2024 to 31/12/2024"},
    };
    for (const Lang &l : langs) {
        SCOPED_TRACE(l.nr);
        ViewShell sh(l.nr);
        addCalendar(sh);
        sh.start();
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        frmAuswertung *v = sh.view();
        EXPECT_EQ(s(v->lbl->text()), l.caption);  // no filter: the caption alone

        kape::ausw::DefFilterAnswer a;
        a.fCancel = false;
        a.sFilter = QStringLiteral("(User LIKE '*ü*') AND (Date_Time >= DateValue('2024-12-01') AND Date_Time < DateValue('2025-01-01'))");
        a.sFields = QStringLiteral("User, Date_Time");
        ASSERT_TRUE(v->uApplyDefFilter(a));
        const std::string shown = s(v->lbl->text());
        // rfind with start 0 matches only at the start, so the text must begin with the caption.
        EXPECT_EQ(shown.rfind(l.caption, 0), 0u) << shown;
        EXPECT_NE(shown.find(l.user), std::string::npos) << shown;
        EXPECT_NE(shown.find("ü"), std::string::npos) << shown;
        // The end of the period is 31.12., the last day before the exclusive bound of 1 January.
        EXPECT_NE(shown.find(l.span), std::string::npos) << shown;
        EXPECT_GE(v->lbl->width(), v->lbl->sizeHint().width());  // shown whole

        // The filter taken off: the caption alone again.
        a.sFilter.clear();
        // An empty filter counts as a filter too and must still apply successfully.
        ASSERT_TRUE(v->uApplyDefFilter(a));
        EXPECT_EQ(s(v->lbl->text()), l.caption);
    }
}
