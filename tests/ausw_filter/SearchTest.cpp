// The search dialog: the criterion text, the search over the view's rows in
// its order, the no-match messages and the move to the last row, the
// enabling rule and the dialog's keys.
#include "tests/ausw_filter/FilterTestRig.h"

#include "Ausw/evaluations/EvalDialogs.h"
#include "Ausw/evaluations/EvalRecordSet.h"
#include "Ausw/evaluations/EvalSearch.h"
#include "Ausw/evaluations/frmSearch.h"
#include "shared/HTMLHelp.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace filtertest;
using kape::ausw::EvalRecordSet;
using kape::ausw::SearchSpec;

namespace {

// Rows in the view's order (Date_Time): positions 0 to 6.
void addEvents(Rig &r)
{
    // The arguments are interface number, access mode, code, user, Von, date/time and status. Row
    // 3 has null user, Von and status and access mode 0, so it can match only through its code,
    // its date or its access mode's display text.
    r.ev(1, 1, "1234", "Meier", "PAD 1 Büro", "2025-03-01 08:00:00", 1);          // 0
    r.ev(2, 2, "5555", "Meierhof", "KRV 2 Lager", "2025-03-01 09:00:00", 2);      // 1
    r.ev(3, 4, "77", "O'Neill", "TWZ 3 Tor", "2025-03-02 10:00:00", 1);           // 2
    r.ev(1, 0, "Start", QVariant(), QVariant(), "2025-03-02 11:00:00", QVariant());  // 3
    r.ev(4, 2, "8888", "[a] Team", "KRV 1 Büro", "2025-03-03 12:00:00", 8);       // 4
    r.ev(1, 1, "4321", "MEIER", "PAD 4 Küche", "2025-03-04 13:00:00", 4);         // 5
    r.ev(2, 2, "9999", "Bauer", "KRV 2 Lager", "2025-03-05 14:00:00", 1);         // 6
}

} // namespace

TEST(Search, CriterionText)
{
    Rig r;
    struct Row {
        int field, compare;
        const char *text;
        const char *criterion;
    };
    // The strings are compared whole, so the order of the OR terms matters. The access-mode term
    // follows InterfaceNr, and the status term comes last. A single quote is doubled, as in
    // O''Neill, and "[" is passed through unchanged.
    const Row rows[] = {
        {0, 0, "xyz",
         "CStr(InterfaceNr) LIKE '*xyz*' OR CodeCardID LIKE '*xyz*' OR User LIKE '*xyz*' OR Von LIKE '*xyz*' OR "
         "CStr(Date_Time) LIKE '*xyz*'"},
        {0, 0, "Kar",
         "CStr(InterfaceNr) LIKE '*Kar*' OR (AccessMode = 2) OR CodeCardID LIKE '*Kar*' OR User LIKE '*Kar*' OR "
         "Von LIKE '*Kar*' OR CStr(Date_Time) LIKE '*Kar*'"},
        {0, 0, "ar",
         "CStr(InterfaceNr) LIKE '*ar*' OR (AccessMode = 0 OR AccessMode = 2) OR CodeCardID LIKE '*ar*' OR "
         "User LIKE '*ar*' OR Von LIKE '*ar*' OR CStr(Date_Time) LIKE '*ar*'"},
        {0, 1, "Nicht quittiert",
         "CStr(InterfaceNr) LIKE 'Nicht quittiert' OR CodeCardID LIKE 'Nicht quittiert' OR User LIKE 'Nicht quittiert' "
         "OR Von LIKE 'Nicht quittiert' OR CStr(Date_Time) LIKE 'Nicht quittiert' OR (Status = 4)"},
        {2, 0, "e", "(AccessMode = 1 OR AccessMode = 2 OR AccessMode = 4)"},
        {2, 0, "xyz", "AccessMode = -1"},
        {2, 0, "code", "AccessMode = -1"},      // the display texts compare with case
        {2, 2, "?ar", "(AccessMode = 2)"},
        {2, 3, "t", "(AccessMode = 4)"},
        {7, 0, "e", "(Status = 1 OR Status = 2 OR Status = 4 OR Status = 8)"},
        {7, 1, "x", "Status = -1"},
        {1, 1, "4", "CStr(InterfaceNr) LIKE '4'"},
        {3, 2, "12", "CodeCardID LIKE '12*'"},
        {4, 1, "O'Neill", "User LIKE 'O''Neill'"},
        {5, 3, "Büro", "Von LIKE '*Büro'"},
        {6, 0, "02.03.2025", "CStr(Date_Time) LIKE '*02.03.2025*'"},
        {4, 0, "[", "User LIKE '*[*'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(s(kape::ausw::fGetSearchCriteria({row.field, row.compare, QString::fromUtf8(row.text)})),
                  row.criterion);
    }
}

namespace {

struct SearchRig : Rig {
    // rs is constructed before the constructor body runs but is only opened at the end of it. That
    // order lets the set see the rows that addEvents inserted. The sort by Date_Time then Nr gives
    // the positions 0 to 6 noted in addEvents.
    EvalRecordSet rs{db.db};
    // Counts calls of the callback each dialog gets. The tests read it as the number of times a
    // row was shown in the grid.
    int shown = 0;
    // Passing events as false leaves the table empty, so the open set has no current row (position
    // -1).
    explicit SearchRig(int language = 1, bool events = true) : Rig(language)
    {
        if (events)
            addEvents(*this);
        EXPECT_TRUE(rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC")));
    }
    std::unique_ptr<frmSearch> dialog()
    {
        // Every call builds a fresh dialog on the same record set. Opening one therefore acts on
        // whatever row the set already has as current.
        return std::make_unique<frmSearch>(rs, [this]() { ++shown; }, host.form());
    }
};

void set(frmSearch &d, int field, int compare, const QString &text)
{
    d.cmbFields->setCurrentIndex(field);
    d.cmbCompare->setCurrentIndex(compare);
    d.txtSearch->setText(text);
}

} // namespace

TEST(Search, FindsInTheViewsOrderAndMovesToTheLastRowWithoutAMatch)
{
    struct Row {
        const char *name;
        int field, compare;
        const char *text;
        const char *steps;       // F from the start, N on
        const char *positions;   // after each step; "!510" / "!520": that message, then the position
    };
    // Trace of the "begins with" row: F finds Meier at 0, N finds Meierhof at 1, N finds MEIER at
    // 5 because the match ignores case, and a last N finds nothing. That step gives the message
    // and moves to row 6.
    const Row rows[] = {
        {"a quote", 4, 1, "O'Neill", "FN", "2 !520 6"},
        {"equals, any case, whole name only", 4, 1, "meier", "FNN", "0 5 !520 6"},
        {"begins with", 4, 2, "Meier", "FNNN", "0 1 5 !520 6"},
        {"all fields: part of the code mode's text", 0, 0, "Cod", "FNN", "0 5 !520 6"},
        {"all fields: display texts compare with case", 0, 0, "cod", "F", "!510 6"},
        {"access mode matching no display text", 2, 0, "xyz", "F", "!510 6"},
        {"access mode by its text", 2, 1, "Start/Stopp", "F", "3"},
        {"status by its text", 7, 0, "quittiert", "F", "5"},
        {"[ alone is literal", 4, 0, "[", "FN", "4 !520 6"},
        {"[a without ] is literal", 4, 0, "[a", "F", "4"},
        {"a class still works", 4, 1, "[mx]eier", "FN", "0 5"},
        {"* is a wildcard", 4, 1, "M*f", "F", "1"},
        {"? is a wildcard", 4, 1, "Bau?r", "F", "6"},
        {"interface number as text", 1, 1, "4", "F", "4"},
        {"date as the grid shows it", 6, 0, "02.03.2025", "FNN", "2 3 !520 6"},
        {"date and time", 0, 3, "03.2025 12:00:00", "F", "4"},
        {"code begins with", 3, 2, "12", "F", "0"},
        {"von ends with", 5, 3, "büro", "FNN", "0 4 !520 6"},
        {"after the last match a search from the start begins at the top", 4, 2, "Mei", "FNNNF", "0 1 5 !520 6 0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SearchRig r;
        auto d = r.dialog();
        set(*d, row.field, row.compare, QString::fromUtf8(row.text));
        QStringList got;
        int messages = 0;
        for (const char *st = row.steps; *st; ++st) {
            // F presses cmd[0], which searches from the beginning. Any other letter presses
            // cmd[1], which searches on from the current row.
            d->cmd[*st == 'F' ? 0 : 1]->click();
            QString step;
            // A new message is detected by the request count rising. Only the latest request is
            // checked, so each step may add at most one.
            if (int(r.presenter.requests.size()) > messages) {
                const auto &m = r.presenter.requests.back();
                // The title "Suchen" marks a failed search from the beginning. Any other title is
                // taken as a failed search onward.
                const bool first = m.title == QStringLiteral("Suchen");
                step = first ? QStringLiteral("!510 ") : QStringLiteral("!520 ");
                EXPECT_EQ(m.style, 64u);
                EXPECT_EQ(s(m.text), first ? "Es wurde kein passender Datensatz gefunden."
                                           : "Es wurde kein weiterer passender Datensatz gefunden.");
                messages = int(r.presenter.requests.size());
            }
            got << step + QString::number(r.rs.position());
        }
        EXPECT_EQ(s(got.join(' ')), row.positions);
        // Every move was shown in the grid (the first: opening made row 0 current).
        EXPECT_EQ(r.shown, 1 + int(std::string(row.steps).size()));
    }
}

TEST(Search, EmptySetGivesTheMessageAndKeepsThePosition)
{
    // With no rows, both buttons give their message, but there is neither a row to find nor one to
    // move to.
    SearchRig r(1, false);
    auto d = r.dialog();
    set(*d, 0, 0, QStringLiteral("x"));
    d->cmd[0]->click();
    d->cmd[1]->click();
    ASSERT_EQ(r.presenter.requests.size(), 2u);
    EXPECT_EQ(s(r.presenter.requests[0].title), "Suchen");
    EXPECT_EQ(s(r.presenter.requests[1].title), "Weitersuchen");
    EXPECT_EQ(r.rs.position(), -1);
    // Opening did not call the callback either, since the empty set has no first row to make
    // current.
    EXPECT_EQ(r.shown, 0);
}

TEST(Search, OpeningMakesTheFirstRowCurrentOnlyWhenNoneIs)
{
    SearchRig r;
    // The freshly opened set starts with no current row.
    EXPECT_EQ(r.rs.position(), -1);
    { auto d = r.dialog(); }
    EXPECT_EQ(r.rs.position(), 0);
    EXPECT_EQ(r.shown, 1);
    { auto d = r.dialog(); }    // a current row stays
    EXPECT_EQ(r.shown, 1);
    // From row 4, searching on with "Mei" skips rows 0 and 1 and reaches MEIER at 5.
    r.rs.moveTo(4);
    {
        auto d = r.dialog();
        set(*d, 4, 2, QStringLiteral("Mei"));
        d->cmd[1]->click();    // on from row 4
    }
    EXPECT_EQ(r.rs.position(), 5);
    r.rs.moveLast();
    // moveNext past the last row leaves the set with no current row again, so the next opening
    // goes back to row 0.
    r.rs.moveNext();           // after the last row
    { auto d = r.dialog(); }
    EXPECT_EQ(r.rs.position(), 0);
}

TEST(Search, EnglishDateTextsAndLists)
{
    SearchRig r(2);
    auto d = r.dialog();
    QStringList fields, compares;
    // The English lists have the same length and order as the German ones, so field and compare
    // indexes mean the same in both languages.
    EXPECT_EQ(s(items(d->cmbFields).join('|')), "All fields|Interface|Access Mode|Code/Card|User|From|Date/Time|Status");
    EXPECT_EQ(s(items(d->cmbCompare).join('|')), "contains|equals|begins with|ends with");
    EXPECT_EQ(d->cmbFields->currentIndex(), 0);
    EXPECT_EQ(d->cmbCompare->currentIndex(), 0);
    set(*d, 6, 2, QStringLiteral("03/03/2025"));
    d->cmd[0]->click();
    // With language 2, the date is typed in the English form and still finds the row dated
    // 2025-03-03 at position 4.
    EXPECT_EQ(r.rs.position(), 4);
    set(*d, 0, 0, QStringLiteral("Card"));     // the card mode's English text
    d->cmd[0]->click();
    // Row 1 is the first row whose access mode 2 has an English text containing "Card".
    EXPECT_EQ(r.rs.position(), 1);
    EXPECT_TRUE(r.presenter.requests.empty());
    // Its own captions are in the program's language too.
    EXPECT_EQ(s(d->windowTitle()), "Search in Field");
    EXPECT_EQ(s(d->lblSearch[0]->text()), "Find what:");
    EXPECT_EQ(s(d->lblSearch[1]->text()), "Look in:");
    EXPECT_EQ(s(d->lblSearch[3]->text()), "Match:");
    EXPECT_EQ(s(d->cmd[0]->text()), "Start from the &Beginning");
    EXPECT_EQ(s(d->cmd[1]->text()), "Find &Next");
    EXPECT_EQ(s(d->cmd[2]->text()), "Close");
    // The dialog carries help context 40.
    EXPECT_EQ(fGetHelpContextID(d.get()), 40);
}

TEST(Search, EveryCaptionDiffersBetweenGermanAndEnglish)
{
    // Each call builds its own rig and dialog in the given language. The lists are compared index
    // by index, so both languages must yield their children in the same order.
    auto captions = [](int language) {
        SearchRig r(language);
        auto d = r.dialog();
        QStringList l{d->windowTitle()};
        for (QLabel *label : d->findChildren<QLabel *>())
            l << label->text();
        for (QPushButton *b : d->findChildren<QPushButton *>())
            l << b->text();
        return l;
    };
    const QStringList german = captions(1), english = captions(2);
    ASSERT_EQ(german.size(), english.size());
    // The dialog has one title and six label and button texts in all.
    ASSERT_EQ(german.size(), 7);
    EXPECT_EQ(s(german.first()), "Suchen in Feld:");
    EXPECT_TRUE(german.contains(QStringLiteral("&Weitersuchen")));
    for (int i = 0; i < german.size(); ++i)
        EXPECT_NE(s(german[i]), s(english[i]));
}

namespace {

// Notes the dialog's pointer while a message is shown.
struct CursorPresenter : kape::ui::RecordingMessagePresenter {
    // present() dereferences watch, so it must be set before the first message is shown. The test
    // sets it just before the Enter that finds no match.
    QWidget *watch = nullptr;
    std::vector<Qt::CursorShape> shapes;
    int present(const kape::ui::MessageRequest &req) override
    {
        // The shape is read while the message is up, before the base class records the request.
        shapes.push_back(watch->cursor().shape());
        return RecordingMessagePresenter::present(req);
    }
};

} // namespace

TEST(Search, KeysAndButtonsAndThePointer)
{
    SearchRig r;
    CursorPresenter cp;
    kape::ui::ScopedMessagePresenter scoped(&cp);
    kape::ausw::DefFilterAnswer unused;
    (void)unused;
    bool checked = false;
    // The lambda is handed over before uShowSearch opens the modal dialog. The checked flag
    // confirms that it actually ran.
    onModal<frmSearch>([&](frmSearch *d) {
        // Empty text: both search buttons off.
        EXPECT_FALSE(d->cmd[0]->isEnabled());
        EXPECT_FALSE(d->cmd[1]->isEnabled());
        d->txtSearch->setFocus();
        QTest::keyClicks(d->txtSearch, "Mei");
        EXPECT_TRUE(d->cmd[0]->isEnabled());
        EXPECT_TRUE(d->cmd[1]->isEnabled());
        // cmd[1] is the default button, which is why Return in the text field searches on.
        EXPECT_TRUE(d->cmd[1]->isDefault());
        // Enter searches on from the current row (row 0 after opening).
        QTest::keyClick(d->txtSearch, Qt::Key_Return);
        // Row 0 is current after opening, so searching on finds Meierhof at row 1, then MEIER at
        // row 5.
        EXPECT_EQ(r.rs.position(), 1);
        QTest::keyClick(d->txtSearch, Qt::Key_Return);
        EXPECT_EQ(r.rs.position(), 5);
        cp.watch = d;
        QTest::keyClick(d->txtSearch, Qt::Key_Return);     // no further match
        EXPECT_EQ(r.rs.position(), 6);
        // The message was shown with a wait cursor (checked at 366), and the arrow is back once it
        // closes.
        EXPECT_EQ(d->cursor().shape(), Qt::ArrowCursor);
        // Deleting the text switches them off again.
        d->txtSearch->clear();
        EXPECT_FALSE(d->cmd[0]->isEnabled());
        EXPECT_FALSE(d->cmd[1]->isEnabled());
        checked = true;
        // Escape ends the modal dialog, which lets uShowSearch return.
        QTest::keyClick(d->txtSearch, Qt::Key_Escape);
    });
    kape::ausw::uShowSearch(r.rs, [&]() { ++r.shown; });
    EXPECT_TRUE(checked);
    ASSERT_EQ(cp.shapes.size(), 1u);
    EXPECT_EQ(cp.shapes[0], Qt::WaitCursor);
    EXPECT_EQ(s(cp.requests[0].title), "Weitersuchen");
    EXPECT_EQ(r.rs.position(), 6);    // the row stays where the search left it
    EXPECT_EQ(r.shown, 4);            // opening, two finds, the last row
    EXPECT_EQ(r.host.window.cursor().shape(), Qt::ArrowCursor);
}

TEST(Search, CloseButtonAndCloseBoxEndTheDialog)
{
    SearchRig r;
    // Pass 0 presses the Close button and pass 1 closes the window directly. Each pass opens a new
    // dialog on the same record set.
    for (int way = 0; way < 2; ++way) {
        onModal<frmSearch>([&](frmSearch *d) {
            if (way == 0)
                d->cmd[2]->click();
            else
                d->close();
        });
        kape::ausw::uShowSearch(r.rs, [&]() { ++r.shown; });
    }
    // The second opening finds row 0 already current and does not call the callback.
    EXPECT_EQ(r.shown, 1);    // the first opening made row 0 current
}

TEST(Search, RunsAsOneStatementWithBoundValuesAndAgreesWithTheRowTest)
{
    // The specs include a lone quote and text that would end a statement. The row count at the end
    // confirms the table still holds its seven rows.
    SearchRig r;
    const SearchSpec specs[] = {
        {0, 0, QStringLiteral("Cod")},   {0, 0, QStringLiteral("e")},        {0, 3, QStringLiteral("00")},
        {4, 1, QStringLiteral("meier")}, {4, 0, QStringLiteral("[")},        {4, 0, QStringLiteral("'")},
        {5, 2, QStringLiteral("krv")},   {6, 0, QStringLiteral("03.2025 1")}, {7, 1, QStringLiteral("Nicht quittiert")},
        {2, 0, QStringLiteral("x")},     {1, 0, QStringLiteral("1")},        {0, 0, QStringLiteral("'); DROP TABLE StdEval; --")},
    };
    for (const SearchSpec &spec : specs) {
        SCOPED_TRACE(s(spec.text));
        // Every row the in-memory test accepts, in the view's order.
        std::vector<int> expected;
        // The expected rows come from the in-memory predicate applied to every row in the view's
        // order. The database search must agree with it row for row.
        const auto pred = kape::ausw::searchPredicate(spec);
        for (int i = 0; i < r.rs.recordCount(); ++i) {
            if (pred(*r.rs.row(i)))
                expected.push_back(i);
        }
        std::vector<int> got;
        evaltest::StatementTrace trace(r.db.handle());
        // The first call searches from the beginning and later calls search on. It returns false
        // once no further row matches.
        bool more = kape::ausw::findInRecordSet(r.rs, spec, true);
        while (more) {
            got.push_back(r.rs.position());
            more = kape::ausw::findInRecordSet(r.rs, spec, false);
        }
        EXPECT_EQ(got, expected);
        int searches = 0;
        for (const QString &st : trace.statements) {
            if (!st.startsWith(QStringLiteral("SELECT Nr FROM StdEval WHERE")))
                continue;
            ++searches;
            // Each search statement either calls jet_like( or compares with a placeholder, so
            // typed text and numbers such as -1 reach the database only as bound values.
            EXPECT_TRUE(st.contains(QStringLiteral("jet_like(")) || st.contains(QStringLiteral("= :"))) << s(st);
            // The typed text is never part of the statement: it holds no literal text at all.
            EXPECT_FALSE(st.contains(QLatin1Char('\''))) << s(st);
        }
        // One statement per found row, plus the final statement that finds nothing.
        EXPECT_EQ(searches, int(got.size()) + 1);
    }
    EXPECT_EQ(r.db.count(QStringLiteral("StdEval")), 7);
}
