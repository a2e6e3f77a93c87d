// The grid's stored layout, its set-up question and the drag to no width;
// the quick sort on the grid's column selection and the sort dialog.
#include "tests/ausw_view/ViewTestEnv.h"

#include "Ausw/evaluations/EvalText.h"
#include "Ausw/evaluations/frmSort.h"
#include "shared/RegistryKeys.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

using namespace viewtest;

namespace {

// Three events with Nr 1 to 3; in Date_Time order they are 3, 1, 2.
void addEvents(ViewShell &sh)
{
    sh.add({2, 1, "4711", "Müller, Jürgen", "PAD 1 Haupteingang", "2024-12-31 23:59:59", 1});
    sh.add({1, 2, "0815", "Özdemir, Ayşe", "KRV 2 Büro", "2025-01-01 00:00:00", 2});
    sh.add({1, 4, "12", "Mueller, Hans", "TWZ 3 Lager", "2024-12-01 00:00:00", 1});
}

// Reads one grid layout value from the settings under the machine key; the names are field names
// or CellHeight.
QString setting(const char *name)
{
    return fGetRegValue(HKEY_LOCAL_MACHINE, kGridLayoutKey, QString::fromLatin1(name));
}

} // namespace

TEST(EvalGrid, LayoutRoundTripThroughTheSettingsFile)
{
    ViewShell sh;
    addEvents(sh);
    ASSERT_TRUE(sh.addEval(1, QStringLiteral("Ohne Benutzer"), QString(), QString(), QStringLiteral("InterfaceNr, Von")));
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    // As set up: 285 twips = 19 pixels, User 2500 twips = 167 pixels.
    EXPECT_EQ(v->grd->verticalHeader()->defaultSectionSize(), 19);
    EXPECT_EQ(v->grd->horizontalHeader()->sectionSize(3), 167);
    // The user changes the row height (one row: all rows) and two widths.
    v->grd->verticalHeader()->resizeSection(1, 30);
    EXPECT_EQ(v->grd->verticalHeader()->sectionSize(0), 30);
    v->grd->horizontalHeader()->resizeSection(3, 200);
    v->grd->horizontalHeader()->resizeSection(4, 150);
    // Another evaluation without User: the layout is written at the unload.
    sh.click(QStringLiteral("EVAL_USR_1"));
    EXPECT_EQ(s(setting("CellHeight")), "450");
    EXPECT_EQ(s(setting("User")), "3000");
    EXPECT_EQ(s(setting("Von")), "2250");
    // Status had the width setup writes: it was widened to fit its texts.
    EXPECT_GT(setting("Status").toInt(), 1800);
    EXPECT_EQ(v->grd->verticalHeader()->defaultSectionSize(), 30);
    EXPECT_TRUE(v->grd->isColumnHidden(3));
    EXPECT_EQ(v->grd->horizontalHeader()->sectionSize(4), 150);
    // The width of the hidden column is stored again at the unload and used
    // when the column shows again.
    sh.click(QStringLiteral("EVAL_STD_CODES"));
    EXPECT_EQ(s(setting("User")), "3000");
    EXPECT_FALSE(v->grd->isColumnHidden(3));
    // 3000 twips are 200 pixels again, so the width written while the column was hidden is read
    // back correctly.
    EXPECT_EQ(v->grd->horizontalHeader()->sectionSize(3), 200);
    EXPECT_TRUE(sh.presenter.requests.empty());
}

TEST(EvalGrid, MissingSettingAsksYesPassesOverNoEndsTheProgram)
{
    {
        ViewShell sh;
        addEvents(sh);
        sh.start();
        // fDeleteRegValue returns 0 when it succeeds; without Status the column setup cannot read
        // all its values.
        ASSERT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, kGridLayoutKey, QStringLiteral("Status")), 0);
        sh.presenter.answers = {kape::ui::IDNO};
        // No to the set-up question ends the program, and the click ends with ProgramEnded.
        EXPECT_THROW(sh.click(QStringLiteral("EVAL_STD_ALL")), kape::paths::ProgramEnded);
        ASSERT_EQ(sh.presenter.requests.size(), 1u);
        EXPECT_EQ(sh.messages()[0], "Die Spalten der Tabelle konnten nicht eingerichtet werden. / Möchten Sie "
                                    "fortfahren? (Nein oder Abbrechen beendet das Programm.)");
        EXPECT_EQ(sh.presenter.requests[0].style, 35u);
        EXPECT_EQ(s(sh.presenter.requests[0].title), "Fehler in der Tabelle");
    }
    {
        ViewShell sh;
        addEvents(sh);
        sh.start();
        fDeleteRegValue(HKEY_LOCAL_MACHINE, kGridLayoutKey, QStringLiteral("Status"));
        // A height that is not a number fails as well, so two settings fail and each is asked
        // about once.
        fSetRegValue(HKEY_LOCAL_MACHINE, kGridLayoutKey, QStringLiteral("CellHeight"), QStringLiteral("hoch"));
        sh.presenter.answers = {kape::ui::IDYES, kape::ui::IDYES};
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        EXPECT_EQ(sh.presenter.requests.size(), 2u);  // each failing setting once, then the view opens
        EXPECT_EQ(sh.rows().size(), 3u);
        // With every failure passed over, the User width is still the stored 2500 twips.
        EXPECT_EQ(sh.view()->grd->horizontalHeader()->sectionSize(3), 167);
    }
}

TEST(EvalGrid, DraggingAColumnToNoWidthLeavesANarrowCurrentColumn)
{
    ViewShell sh;
    addEvents(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    v->grd->setCurrentIndex(v->grd->model()->index(1, 0));
    // Dragging to 0 does not hide the column: the view keeps it at 2 pixels and makes it the
    // current column.
    v->grd->horizontalHeader()->resizeSection(4, 0);
    EXPECT_FALSE(v->grd->isColumnHidden(4));
    EXPECT_EQ(v->grd->horizontalHeader()->sectionSize(4), 2);  // 0 twips reported + 30 = 2 pixels
    // 30 twips are 15 × 2 pixels, the narrow width that is kept.
    EXPECT_EQ(v->fColWidthTwips(4), 30);
    EXPECT_EQ(v->grd->currentIndex().column(), 4);
    EXPECT_EQ(v->grd->currentIndex().row(), 1);
    // A hidden column (field list) is no drag.
    v->sFields = QStringLiteral("User");
    // The field list "User" hides column 4 by filtering, not by dragging, so its 30 twips stay as
    // the stored width.
    ASSERT_TRUE(v->uSetQuerySQLText());
    EXPECT_TRUE(v->grd->isColumnHidden(4));
    sh.click(QStringLiteral("EVAL_STD_CODES"));
    EXPECT_EQ(s(setting("Von")), "30");
}

TEST(EvalSort, QuickSortOnTheColumnSelection)
{
    struct Row {
        // A first or last of -1 means no column is selected, and the sort must then fall back on
        // the current column.
        int first, last;        // selection (-1: none)
        bool gridFocus;
        int currentColumn;
        const char *fields;
        const char *direction;  // "A" ascending, "Z" descending
        const char *sort;       // expected sSort
        const char *message;    // expected message ("" none)
        bool modified;
    };
    // The standard tail, which every sort text ends with and which stays when the quick sort is
    // refused.
    const char *std = "Date_Time ASC, Nr ASC";
    // Up to three selected columns become keys in front of the tail; four columns (3 to 6) are
    // refused with a message. With no selection, only a focused grid lends its current column
    // (here Date_Time) as the key.
    const Row rows[] = {
        {3, 4, false, 0, nullptr, "A", "User ASC, Von ASC, Date_Time ASC, Nr ASC", "", true},
        {0, 2, false, 0, nullptr, "Z", "InterfaceNr DESC, AccessMode DESC, CodeCardID DESC, Date_Time ASC, Nr ASC", "", true},
        {3, 6, false, 0, nullptr, "A", std, "Es kann nach höchstens drei Spalten sortiert werden.", false},
        {-1, -1, true, 5, nullptr, "Z", "Date_Time DESC, Date_Time ASC, Nr ASC", "", true},
        {-1, -1, false, 5, nullptr, "A", std, "Bitte markieren Sie zuerst die Spalten, nach denen sortiert werden soll.", false},
        // Von hidden between User and Date_Time: it is a key all the same.
        {3, 5, false, 0, "User, Date_Time", "A", "User ASC, Von ASC, Date_Time ASC, Date_Time ASC, Nr ASC", "", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.first << "-" << r.last << " " << r.direction);
        ViewShell sh;
        addEvents(sh);
        sh.start();
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        frmAuswertung *v = sh.view();
        if (r.fields) {
            v->sFields = QString::fromLatin1(r.fields);
            ASSERT_TRUE(v->uSetQuerySQLText());
        }
        v->grd->setCurrentIndex(v->grd->model()->index(0, r.currentColumn));
        // Focus decides whether the current column counts as the column to sort by when nothing is
        // selected.
        if (r.gridFocus)
            v->grd->setFocus();
        else
            v->setFocus();  // the view itself, not its grid
        v->uSetColSelection(r.first, r.last);
        EXPECT_EQ(v->fSelStartCol(), r.first);
        EXPECT_EQ(v->fSelEndCol(), r.last);
        // The direction letter chooses between the two menu keys of the sort button.
        sh.w->tbarSymb_ButtonMenuClick(QString::fromLatin1(*r.direction == 'A' ? "SORT_ATOZ" : "SORT_ZTOA"));
        EXPECT_EQ(s(v->sSort), r.sort);
        EXPECT_EQ(v->fModified, r.modified);
        EXPECT_EQ(v->fSelStartCol(), -1);  // cleared after a sort and after 50460
        if (*r.message) {
            ASSERT_EQ(sh.presenter.requests.size(), 1u);
            EXPECT_EQ(sh.messages()[0], r.message);
            EXPECT_EQ(sh.presenter.requests[0].style, 64u);
        } else {
            EXPECT_TRUE(sh.presenter.requests.empty());
        }
    }
}

// A quick sort on User alone must use the German collation.
TEST(EvalSort, QuickSortReordersTheRowsWithTheGermanCollation)
{
    ViewShell sh;
    addEvents(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    v->uSetColSelection(3, 3);
    ASSERT_TRUE(v->uTbarSymb_SORT_AKT_ATOZ_Pressed());
    // "Mueller, Hans" < "Müller, Jürgen" (ü as u) < "Özdemir, Ayşe".
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{3, 1, 2}));
}

TEST(EvalSort, DialogShowsAndBuildsSortTexts)
{
    ausw::AuswEnv env;
    struct Row {
        const char *in;
        // For example "4D+" means combo index 4 (Benutzer), descending, with the direction
        // enabled; index 0 means no field and disables the direction.
        const char *shown;  // per row: field entry (-1 none) and U/D, enabled +/-
        std::function<void(frmSort &)> change;
        const char *out;
    };
    // The standard tail is never shown and never returned; a field without a direction counts as
    // ASC; only the first three keys are shown.
    const Row rows[] = {
        {"Date_Time ASC, Nr ASC", "0U- 0U- 0U-", {}, ""},
        {"User DESC, Date_Time ASC, Nr ASC", "4D+ 0U- 0U-", {}, "User DESC"},
        {"User, Date_Time ASC, Nr ASC", "4U+ 0U- 0U-", {}, "User ASC"},
        {"DATE_TIME ASC, Date_Time ASC, Nr ASC", "-1U- 0U- 0U-", {}, ""},
        {"DATE_TIME ASC", "0U- 0U- 0U-", {}, ""},
        {"", "0U- 0U- 0U-", {}, ""},
        {"Von DESC, Status ASC, InterfaceNr DESC, AccessMode ASC, Date_Time ASC, Nr ASC", "5D+ 7U+ 1D+", {},
         "Von DESC, Status ASC, InterfaceNr DESC"},
        {"Date_Time ASC, Nr ASC", "0U- 0U- 0U-",
         [](frmSort &d) {
             // Row 1 set while row 0 stays empty: only the filled row becomes a key.
             d.cmbSort[1]->setCurrentIndex(4);
             d.optSortDown[1]->setChecked(true);
         },
         "User DESC"},
        {"Date_Time ASC, Nr ASC", "0U- 0U- 0U-",
         [](frmSort &d) {
             d.cmbSort[0]->setCurrentIndex(4);
             d.cmbSort[1]->setCurrentIndex(4);
             d.optSortDown[1]->setChecked(true);
         },
         "User ASC, User DESC"},
        {"Von DESC, Date_Time ASC, Nr ASC", "5D+ 0U- 0U-", [](frmSort &d) { d.cmbSort[0]->setCurrentIndex(0); }, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        frmSort d;
        d.sSortOrder = QString::fromLatin1(r.in);
        d.show();
        QStringList shown;
        for (int i = 0; i < 3; ++i)
            shown << QString::number(d.cmbSort[i]->currentIndex()) + (d.optSortDown[i]->isChecked() ? "D" : "U")
                         + (d.optSortUp[i]->isEnabled() ? "+" : "-");
        EXPECT_EQ(s(shown.join(QLatin1Char(' '))), r.shown);
        EXPECT_EQ(d.cmbSort[0]->count(), 8);
        EXPECT_EQ(s(d.cmbSort[0]->itemText(4)), "Benutzer");
        if (r.change)
            r.change(d);
        // The first command button accepts: fCancel is false, the dialog closes and sSortOrder
        // holds the new text.
        d.cmd[0]->click();
        EXPECT_FALSE(d.fCancel);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(s(d.sSortOrder), r.out);
    }
    frmSort d;
    d.sSortOrder = QStringLiteral("User DESC, Date_Time ASC, Nr ASC");
    d.show();
    EXPECT_EQ(s(d.windowTitle()), "Sortieren");
    // The second button cancels and leaves the incoming text as it was.
    d.cmd[1]->click();
    EXPECT_TRUE(d.fCancel);
    EXPECT_EQ(s(d.sSortOrder), "User DESC, Date_Time ASC, Nr ASC");
}

TEST(EvalSort, DialogActionReplacesTheSortOrCancelLeavesAll)
{
    ViewShell sh;
    addEvents(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    v->uSetColSelection(3, 4);
    // The quick sort on User and Von sets the keys the dialog must show later.
    ASSERT_TRUE(v->uTbarSymb_SORT_AKT_ATOZ_Pressed());
    v->fModified = false;
    const int runs = v->iQueryRuns;
    // Cancel (Esc, close box): nothing changes, no query.
    sh.drive = [](QDialog &d) { d.close(); };
    sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("SORT_USER"));
    EXPECT_EQ(s(sh.dialogs.join(QLatin1Char(','))), "frmSort");
    EXPECT_EQ(s(v->sSort), "User ASC, Von ASC, Date_Time ASC, Nr ASC");
    EXPECT_FALSE(v->fModified);
    EXPECT_EQ(v->iQueryRuns, runs);
    // The dialog shows the quick sort's keys; OK with Status descending
    // in row 0 replaces them.
    QString shown;
    sh.drive = [&shown](QDialog &d) {
        auto &f = static_cast<frmSort &>(d);
        shown = f.cmbSort[0]->currentText() + QLatin1Char('/') + f.cmbSort[1]->currentText();
        f.cmbSort[0]->setCurrentIndex(7);
        // Status downward in row 0 and no field in row 1 replace both earlier keys.
        f.optSortDown[0]->setChecked(true);
        f.cmbSort[1]->setCurrentIndex(0);
        f.cmd[0]->click();
    };
    sh.w->mnu_Click(QStringLiteral("mnuSortieren"), 2);
    EXPECT_EQ(s(shown), "Benutzer/Von");
    EXPECT_EQ(s(v->sSort), "Status DESC, Date_Time ASC, Nr ASC");
    EXPECT_TRUE(v->fModified);
    EXPECT_EQ(v->iQueryRuns, runs + 1);
    // Status 2 (Nr 2) comes first; Nr 3 and Nr 1 both have status 1 and keep their Date_Time
    // order.
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{2, 3, 1}));
    // OK on the standard order leaves the tail alone and still requeries.
    v->sSort = QStringLiteral("Date_Time ASC, Nr ASC");
    v->fModified = false;
    sh.drive = [](QDialog &d) { static_cast<frmSort &>(d).cmd[0]->click(); };
    ASSERT_TRUE(v->uTbarSymb_SORT_Pressed());
    // OK with no keys gives back the standard order, yet the action still counts as a change.
    EXPECT_EQ(s(v->sSort), "Date_Time ASC, Nr ASC");
    EXPECT_TRUE(v->fModified);
    EXPECT_TRUE(sh.presenter.requests.empty());
}

TEST(EvalGrid, DefaultWidthsFitTheContentInEveryLanguageADraggedWidthIsKept)
{
    for (int language = 1; language <= 6; ++language) {
        SCOPED_TRACE(language);
        ViewShell sh(language);
        addEvents(sh);
        // A width the user dragged once (not the one setup writes).
        sh.env.set(kGridLayoutKey, QStringLiteral("User"), 900);
        sh.start();
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        frmAuswertung *v = sh.view();
        ASSERT_TRUE(v);
        const QHeaderView *h = v->grd->horizontalHeader();
        const QFontMetrics fm(v->grd->font());
        struct Column {
            int column;
            QStringList texts;
        };
        // For each column, the listed texts and the given sample values must fit; the date is
        // formatted in the shell's language.
        const Column columns[] = {
            {1, {fGetText(1312), fGetText(1313), fGetText(1314)}},
            {2, {QStringLiteral("01020304101100001515")}},
            {5, {kape::ausw::fEvalDateText(QStringLiteral("2025-12-28 20:58:58"))}},
            {6, {fGetText(1320), fGetText(1321), fGetText(1322), fGetText(1323)}},
        };
        for (const Column &c : columns) {
            for (const QString &t : c.texts)
                EXPECT_GT(h->sectionSize(c.column), fm.horizontalAdvance(t)) << c.column << " " << s(t);
        }
        // 900 / 15 = 60 pixels: the dragged width is not widened to fit the content.
        EXPECT_EQ(h->sectionSize(3), 60);  // 900 twips
    }
}

TEST(EvalSort, QuickSortWithoutRowsUsesTheColumnsChosenByTheirHeads)
{
    ViewShell sh;
    addEvents(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    // No event has interface 99, so the grid has headers but no rows.
    v->sFilter = QStringLiteral("(InterfaceNr = 99)");
    ASSERT_TRUE(v->uSetQuerySQLText());
    ASSERT_EQ(v->rs.recordCount(), 0);
    QHeaderView *h = v->grd->horizontalHeader();
    auto press = [&](int column, Qt::KeyboardModifiers mods) {
        // Each click goes to the middle of the column's header, so it selects whole columns even
        // without rows.
        const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mousePress(h->viewport(), Qt::LeftButton, mods, at);
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, mods, at);
    };
    press(3, Qt::NoModifier);
    // Shift extends the selection from column 3 to 4.
    press(4, Qt::ShiftModifier);
    EXPECT_EQ(v->fSelStartCol(), 3);
    EXPECT_EQ(v->fSelEndCol(), 4);
    sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("SORT_ZTOA"));
    // The quick sort must work on the empty result without the "select columns first" message.
    EXPECT_TRUE(sh.presenter.requests.empty()) << sh.messages().front();
    EXPECT_EQ(s(v->sSort), "User DESC, Von DESC, Date_Time ASC, Nr ASC");
    EXPECT_EQ(v->rs.recordCount(), 0);
}
