// The filter and search dialogs through the real program: the main window
// with a project open, the evaluation view, its toolbar actions, and the
// dialogs driven as a user would.
#include "tests/ausw_view/ViewTestEnv.h"

#include "Ausw/evaluations/frmDefFilter.h"
#include "Ausw/evaluations/frmSearch.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

using namespace viewtest;
using kape::ausw::FilterColumn;

namespace {

// The view's clock stands at 15 January 2025.
void addEvents(ViewShell &sh)
{
    sh.add({1, 1, "4711", "Meier, Anna", "PAD 1 Haupteingang", "2025-01-02 08:00:00", 1});    // 1 in
    sh.add({2, 2, "0815", "Meierhof, Jan", "KRV 2 Büro", "2025-01-10 09:00:00", 2});          // 2 in
    sh.add({1, 4, "12", "Müller, Jürgen", "TWZ 3 Lager", "2025-01-11 10:00:00", 1});          // 3 other user
    sh.add({3, 1, "4712", "MEIER, Udo", "PAD 1 Haupteingang", "2024-12-31 23:59:59", 4});     // 4 last month
    sh.add({1, 0, "Start", nullptr, "", "2025-01-12 08:00:00", QVariant()});                  // 5 no user
    sh.add({4, 1, "4713", "meier, Eva", "PAD 4 Tür 4", "2025-01-31 23:59:59", 1});            // 6 in (any case)
    sh.add({4, 1, "4714", "Meier, Anna", "PAD 4 Tür 4", "2025-02-01 00:00:00", 1});           // 7 next month
}

} // namespace

TEST(EndToEnd, FilterDialogNarrowsTheViewAndClosingAsksToSave)
{
    ViewShell sh;
    addEvents(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    ASSERT_TRUE(v);
    ASSERT_EQ(v->rs.recordCount(), 7);
    std::string opened;
    sh.drive = [&](QDialog &d) {
        auto *f = qobject_cast<frmDefFilter *>(&d);
        ASSERT_TRUE(f);
        opened = s(f->fSummaryText());
        (*f)[FilterColumn::User].cmbKriterium[0]->setCurrentIndex(3);     // begins with
        (*f)[FilterColumn::User].cmbText[0]->setEditText(QStringLiteral("Mei"));
        f->opt_DateTime[2]->setChecked(true);                               // current month
        f->cmd[0]->click();
    };
    ASSERT_TRUE(fCallViewOperation(v, QStringLiteral("uTbarSymb_FILTER_DEF_Pressed")));
    EXPECT_EQ(s(sh.dialogs.join(',')), "frmDefFilter");
    EXPECT_EQ(opened,
              "Angezeigte Spalten:\r\nSchnittstelle, Zutrittsart, Code/Karte, Benutzer, Von, Datum/Uhrzeit, Status\r\n"
              "\r\nBedingungen:\r\n");
    EXPECT_EQ(s(v->sFilter),
              "(User LIKE 'Mei*') AND (Month(Date_Time) = Month(Date()) AND Year(Date_Time) = Year(Date()))");
    EXPECT_EQ(s(v->sFields), "InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status");
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{1, 2, 6}));
    EXPECT_TRUE(v->fModified);

    // Opening the dialog again shows what was applied; its close box changes nothing.
    sh.drive = [&](QDialog &d) {
        auto *f = qobject_cast<frmDefFilter *>(&d);
        ASSERT_TRUE(f);
        EXPECT_EQ((*f)[FilterColumn::User].cmbKriterium[0]->currentIndex(), 3);
        EXPECT_EQ(s((*f)[FilterColumn::User].cmbText[0]->currentText()), "Mei");
        EXPECT_TRUE(f->opt_DateTime[2]->isChecked());
        (*f)[FilterColumn::User].cmbKriterium[0]->setCurrentIndex(0);
    };
    v->fModified = false;
    ASSERT_TRUE(fCallViewOperation(v, QStringLiteral("uTbarSymb_FILTER_DEF_Pressed")));
    EXPECT_FALSE(v->fModified);
    EXPECT_EQ(sh.rows(), (std::vector<qint64>{1, 2, 6}));
    v->fModified = true;

    // Closing the view (another node) asks to save; No keeps nothing.
    sh.drive = {};
    sh.presenter.answers.push_back(kape::ui::IDNO);
    sh.click(QStringLiteral("EVAL_STD_CODES"));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(sh.messages()[0].rfind(s(fGetText(50470)), 0), 0u) << sh.messages()[0];
}

TEST(EndToEnd, SearchMovesTheGridsCurrentRow)
{
    ViewShell sh;
    addEvents(sh);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    ASSERT_TRUE(v);
    std::vector<int> gridRows;
    sh.drive = [&](QDialog &d) {
        auto *f = qobject_cast<frmSearch *>(&d);
        ASSERT_TRUE(f);
        f->cmbFields->setCurrentIndex(4);     // User
        f->cmbCompare->setCurrentIndex(2);    // begins with
        f->txtSearch->setText(QStringLiteral("meier,"));
        f->cmd[0]->click();
        gridRows.push_back(v->grd->currentIndex().row());
        f->cmd[1]->click();
        gridRows.push_back(v->grd->currentIndex().row());
        f->cmd[1]->click();
        gridRows.push_back(v->grd->currentIndex().row());
        f->cmd[1]->click();
        gridRows.push_back(v->grd->currentIndex().row());
        f->cmd[1]->click();                   // none after the last: 50520, last row
        gridRows.push_back(v->grd->currentIndex().row());
        f->cmd[2]->click();
    };
    ASSERT_TRUE(fCallViewOperation(v, QStringLiteral("uTbarSymb_SEARCH_Pressed")));
    // Order by time: Nr 4 (Dec), 1, 2, 3, 5, 6, 7 at positions 0 to 6; "Meierhof," does not begin with "meier,".
    EXPECT_EQ(gridRows, (std::vector<int>{0, 1, 5, 6, 6}));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(s(sh.presenter.requests[0].title), s(fGetText(50521)));
    EXPECT_EQ(v->rs.position(), 6);
    EXPECT_FALSE(v->fModified);
}

TEST(EndToEnd, SearchMakesTheFoundCellCurrentWhileTheDialogStaysOpen)
{
    struct Row {
        int field;          // the search's field entry
        int compare;
        const char *text;
        int row, column;    // the cell expected current
    };
    // Order by time: Nr 4, 1, 2, 3, 5, 6, 7 at positions 0 to 6.
    const Row rows[] = {
        {4, 2, "meier,", 0, 3},        // User: the user's cell, not the row's first
        {5, 2, "KRV", 2, 4},           // Von
        {3, 2, "0815", 2, 2},          // Code/Card
        {0, 2, "TWZ", 3, 4},           // all fields: the column that matched
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        ViewShell sh;
        addEvents(sh);
        sh.start();
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        frmAuswertung *v = sh.view();
        ASSERT_TRUE(v);
        QModelIndex found;
        bool open = false;
        sh.drive = [&](QDialog &d) {
            auto *f = qobject_cast<frmSearch *>(&d);
            ASSERT_TRUE(f);
            f->cmbFields->setCurrentIndex(r.field);
            f->cmbCompare->setCurrentIndex(r.compare);
            f->txtSearch->setText(QString::fromUtf8(r.text));
            f->cmd[0]->click();
            found = v->grd->currentIndex();
            open = f->isVisible();
            f->cmd[2]->click();
        };
        ASSERT_TRUE(fCallViewOperation(v, QStringLiteral("uTbarSymb_SEARCH_Pressed")));
        EXPECT_TRUE(open);
        EXPECT_EQ(found.row(), r.row);
        EXPECT_EQ(found.column(), r.column);
        EXPECT_TRUE(sh.presenter.requests.empty());
    }
}
