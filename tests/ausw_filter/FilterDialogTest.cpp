// The filter dialog: loading stored conditions into its controls, the Show
// boxes, the value lists, the reactions and the summary, the date order
// check, apply / cancel / Esc / close box, and help.
#include "tests/ausw_filter/FilterTestRig.h"

#include "Ausw/evaluations/EvalDialogs.h"
#include "Ausw/evaluations/EvalQuery.h"
#include "Ausw/evaluations/frmDefFilter.h"
#include "platform/help/HelpViewer.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QSet>
#include <QTimer>

using namespace filtertest;
using kape::ausw::FilterColumn;

namespace {

using FC = FilterColumn;

// A stored span from 1 to 3 March 2025: its end is written as the following day, 4 March, with a
// strict less-than, so the whole of 3 March is inside.
const QString kSpan = QStringLiteral("(Date_Time >= DateValue('2025-03-01') AND Date_Time < DateValue('2025-03-04'))");

// Events giving the value lists: interfaces 3, 1, 2; users in mixed case.
void addEvents(Rig &r)
{
    // Interfaces 3, 1, 3, 2, 1 collapse to the list 1|2|3; the fourth event has no user, no Von
    // and no status.
    r.ev(3, 1, "1234", "Meier", "PAD 1 Büro", "2025-03-01 08:00:00", 1);
    r.ev(1, 2, "5555", "MEIER", "KRV 2 Lager", "2025-03-01 09:00:00", 2);
    r.ev(3, 4, "77", "Müller", "TWZ 3 Tor", "2025-03-02 10:00:00", 1);
    r.ev(2, 0, "Start", QVariant(), QVariant(), "2025-03-02 11:00:00", QVariant());
    r.ev(1, 1, "1234", "Abel", "PAD 1 Büro", "2025-03-03 12:00:00", 4);
}

// One column's controls as text: "op0 'value0' op1 'value1' AND|OR
// [text0 enabled][text1 enabled][and/or enabled]", e.g. "1 '1' 1 '3' OR 111".
std::string column(frmDefFilter &d, FC c)
{
    auto &k = d[c];
    // d[c] gives the column's controls: two rows, each with an operator combo and a value combo,
    // plus the AND/OR pair, which counts as enabled only when both its buttons are.
    QString t = QStringLiteral("%1 '%2' %3 '%4' %5 %6%7%8")
                    .arg(k.cmbKriterium[0]->currentIndex())
                    .arg(k.cmbText[0]->currentText())
                    .arg(k.cmbKriterium[1]->currentIndex())
                    .arg(k.cmbText[1]->currentText())
                    .arg(k.optUndOder[1]->isChecked() ? "OR" : "AND")
                    .arg(int(k.cmbText[0]->isEnabled()))
                    .arg(int(k.cmbText[1]->isEnabled()))
                    .arg(int(k.optUndOder[0]->isEnabled() && k.optUndOder[1]->isEnabled()));
    return s(t);
}

// The date column: "option from to [pickers and labels enabled]".
std::string dates(frmDefFilter &d)
{
    // The last checked option wins; -1 stays when none of the four is checked.
    int opt = -1;
    for (int i = 0; i < 4; ++i)
        if (d.opt_DateTime[i]->isChecked())
            opt = i;
    // on and off need all four controls alike; any split reads as mixed, so the check notices it.
    const bool on = d.dtp_DateTime[0]->isEnabled() && d.dtp_DateTime[1]->isEnabled() && d.lbl_DateTime[0]->isEnabled()
        && d.lbl_DateTime[1]->isEnabled();
    const bool off = !d.dtp_DateTime[0]->isEnabled() && !d.dtp_DateTime[1]->isEnabled()
        && !d.lbl_DateTime[0]->isEnabled() && !d.lbl_DateTime[1]->isEnabled();
    return s(QStringLiteral("%1 %2 %3 %4")
                 .arg(opt)
                 .arg(d.dtp_DateTime[0]->date().toString(Qt::ISODate))
                 .arg(d.dtp_DateTime[1]->date().toString(Qt::ISODate))
                 .arg(on ? "on" : (off ? "off" : "mixed")));
}

// Free-text columns at their defaults: no operator, empty texts, and both value combos and the
// pair disabled.
const char *kEmpty = "0 '' 0 '' AND 000";
const char *kNumberEmpty = "0 '1' 0 '1' AND 000";       // entry 0 of the list stays selected
// AccessMode and Status have fixed lists, so their first entries show even with no events at all.
const char *kModeEmpty = "0 'Code' 0 'Code' AND 000";
const char *kStatusEmpty = "0 'Zutritt gewährt' 0 'Zutritt gewährt' AND 000";

} // namespace

TEST(FilterDialog, LoadsStoredConditionsIntoItsControlsAndWritesThemAgain)
{
    Rig r;
    addEvents(r);
    // When no span is stored, the pickers show today, so the expected text is built at run time.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const std::string noDate = "0 " + s(today) + " " + s(today) + " off";
    struct Row {
        QString filter;
        FC col;                // the column that holds the condition
        std::string expect;    // column() of that column
        std::string date;      // dates(); "" = no restriction, pickers today
        QString written;       // apply without a change; "" = the same text
    };
    // Operators as these rows read them: for numbers 1 is =, 2 is <> and 4 is >=; for text 1 is an
    // exact LIKE and 3 a LIKE ending in *, which the value does not show. AccessMode codes map to
    // list texts as 1 Code, 2 Karte, 0 Start/Stopp.
    const Row rows[] = {
        {QString(), FC::InterfaceNr, kNumberEmpty, "", QString()},
        {"(AccessMode = 1)", FC::AccessMode, "1 'Code' 0 'Code' AND 100", "", {}},
        {"(Status <> 1)", FC::Status, "2 'Zutritt gewährt' 0 'Zutritt gewährt' AND 100", "", {}},
        {kape::ausw::std_filter::kLastMonth, FC::InterfaceNr, kNumberEmpty, "1 " + s(today) + " " + s(today) + " off", {}},
        {kape::ausw::std_filter::kCurrentMonth, FC::InterfaceNr, kNumberEmpty, "2 " + s(today) + " " + s(today) + " off", {}},
        {"(InterfaceNr = 1 OR InterfaceNr = 3)", FC::InterfaceNr, "1 '1' 1 '3' OR 111", "", {}},
        // Row 1 alone was written as "(" row1 ")": it comes back in row 0.
        {"(InterfaceNr >= 3)", FC::InterfaceNr, "4 '3' 0 '1' AND 100", "", {}},
        {"(User LIKE 'O''Brien')", FC::User, "1 'O'Brien' 0 '' AND 100", "", {}},
        {"(User LIKE 'Mei*')", FC::User, "3 'Mei' 0 '' AND 100", "", {}},
        {kSpan, FC::InterfaceNr, kNumberEmpty, "3 2025-03-01 2025-03-03 on", {}},
        {"(AccessMode = 2 AND AccessMode <> 0) AND (Von NOT LIKE '*Lager*') AND " + kSpan + " AND (Status = 8)",
         FC::AccessMode, "1 'Karte' 2 'Start/Stopp' AND 111", "3 2025-03-01 2025-03-03 on", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(s(row.filter));
        frmDefFilter d(r.db.db, row.filter, QString::fromLatin1(kape::ausw::std_filter::kAllFields), r.host.form());
        EXPECT_EQ(column(d, row.col), row.expect);
        // Every other column at its defaults.
        for (FC c : {FC::InterfaceNr, FC::AccessMode, FC::CodeCardID, FC::User, FC::Von, FC::Status}) {
            // Any column named anywhere in the filter is skipped, not only the one checked above:
            // the long row also names Von and Status.
            if (c == row.col || row.filter.contains(kape::ausw::filterFieldName(c)))
                continue;
            const char *def = c == FC::InterfaceNr ? kNumberEmpty
                : c == FC::AccessMode              ? kModeEmpty
                : c == FC::Status                  ? kStatusEmpty
                                                   : kEmpty;
            EXPECT_EQ(column(d, c), def) << s(kape::ausw::filterFieldName(c));
        }
        // With no span stored the date column is option 0 with both pickers at today and disabled;
        // last and current month also leave the pickers disabled at today.
        EXPECT_EQ(dates(d), row.date.empty() ? noDate : row.date);
        if (row.filter == kSpan) {
            EXPECT_EQ(d.dDateFrom, QDate(2025, 3, 1));
            EXPECT_EQ(d.dDateTo, QDate(2025, 3, 3));
            // dDateToEnd is the day after dDateTo, the exclusive end that goes into the filter.
            EXPECT_EQ(d.dDateToEnd, QDate(2025, 3, 4));
        }
        // Applying without a change must write back the stored text exactly, the doubled quote of
        // O'Brien and the condition order of the long row included.
        d.cmd[0]->click();
        EXPECT_FALSE(d.fCancel);
        EXPECT_EQ(s(d.sWhere), s(row.written.isEmpty() ? row.filter : row.written));
    }
    // Loading and applying every row raised no message.
    EXPECT_TRUE(r.presenter.requests.empty());
}

TEST(FilterDialog, CancelEscAndTheCloseBoxLeaveTheEvaluationAsItWas)
{
    Rig r;
    addEvents(r);
    const QString filter = QStringLiteral("(User LIKE 'Mei*')");
    const QString fields = QStringLiteral("User, Date_Time");
    enum Way { CancelButton, Escape, CloseBox };
    for (Way way : {CancelButton, Escape, CloseBox}) {
        SCOPED_TRACE(int(way));
        kape::ausw::DefFilterAnswer a;
        // The callback is registered before fShowDefFilter opens the dialog modally, and runs on
        // that dialog; it makes a change first, so cancelling is seen to throw it away.
        onModal<frmDefFilter>([&](frmDefFilter *d) {
            // A change first: ticks a box and clears the condition.
            d->col[0].chkShow->setChecked(true);
            d->col[int(FC::User)].cmbKriterium[0]->setCurrentIndex(0);
            if (way == CancelButton)
                d->cmd[1]->click();
            else if (way == Escape)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
        });
        a = kape::ausw::fShowDefFilter(r.db.db, filter, fields);
        // Every way out answers cancelled with empty filter and field texts, not the texts passed
        // in.
        EXPECT_TRUE(a.fCancel);
        EXPECT_EQ(s(a.sFilter), "");
        EXPECT_EQ(s(a.sFields), "");
    }
    // Apply answers the new texts.
    onModal<frmDefFilter>([&](frmDefFilter *d) {
        // col[0] is the InterfaceNr column, which the field list leaves unticked.
        d->col[0].chkShow->setChecked(true);
        d->cmd[0]->click();
    });
    const kape::ausw::DefFilterAnswer a = kape::ausw::fShowDefFilter(r.db.db, filter, fields);
    EXPECT_FALSE(a.fCancel);
    EXPECT_EQ(s(a.sFilter), "(User LIKE 'Mei*')");
    // The applied list follows the dialog's column order, so InterfaceNr comes before the User and
    // Date_Time that were passed in.
    EXPECT_EQ(s(a.sFields), "InterfaceNr, User, Date_Time");
}

TEST(FilterDialog, ShowBoxesFollowTheFieldListAndApplyWritesTheTickedOnes)
{
    Rig r;
    struct Row {
        const char *fields;
        const char *ticked;     // one digit per column
        const char *applied;
    };
    // Names are split at commas and trimmed, as " Status " shows, but the case must match, so
    // "user" ticks nothing, and unknown names such as Nr and Foo are dropped; "Date_Time,
    // InterfaceNr" comes back in column order as "InterfaceNr, Date_Time".
    const Row rows[] = {
        {kape::ausw::std_filter::kAllFields, "1111111", "InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status"},
        {"Date_Time, InterfaceNr", "1000010", "InterfaceNr, Date_Time"},
        {" Status ,Nr, user, Foo", "0000001", "Status"},    // names compare exactly
        {"", "0000000", ""},
        {"Nr", "0000000", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fields);
        frmDefFilter d(r.db.db, QString(), QString::fromLatin1(row.fields));
        // One digit per column in the order of col, seven in all, Date_Time included.
        std::string ticked;
        for (auto &k : d.col)
            ticked += k.chkShow->isChecked() ? '1' : '0';
        EXPECT_EQ(ticked, row.ticked);
        d.cmd[0]->click();
        EXPECT_EQ(s(d.sShowFields), row.applied);
    }
    // Unticking every box writes an empty list.
    frmDefFilter d(r.db.db, QString(), QString::fromLatin1(kape::ausw::std_filter::kAllFields));
    for (auto &k : d.col)
        k.chkShow->setChecked(false);
    d.cmd[0]->click();
    EXPECT_EQ(s(d.sShowFields), "");
}

TEST(FilterDialog, ValueListsAreReadOncePerOpeningMergedAndOrderedByTheCollation)
{
    Rig r;
    addEvents(r);
    // A sixth event with an empty user, a new Von and a new code, added before the dialog reads
    // its lists.
    r.ev(2, 1, "0815", QString(), "PAD 2 Küche", "2025-03-04 08:00:00", 1);   // an empty user
    frmDefFilter d(r.db.db, QString(), QString());
    // Both rows of a column hold the same list.
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // Lists are sorted and free of duplicates: interfaces 3, 1, 3, 2, 1, 2 become 1|2|3.
        EXPECT_EQ(s(items(d[FC::InterfaceNr].cmbText[row]).join('|')), "1|2|3");
        EXPECT_EQ(d[FC::InterfaceNr].cmbText[row]->currentIndex(), 0);
        EXPECT_EQ(s(items(d[FC::AccessMode].cmbText[row]).join('|')), "Code|Karte|Fingerprint|Start/Stopp");
        EXPECT_EQ(s(items(d[FC::Status].cmbText[row]).join('|')),
                  "Zutritt gewährt|Abgewiesen oder keine Antwort|Nicht quittiert|Ersetzt oder abgeschlossen");
        // Codes sort as text, not as numbers, so 77 follows 5555.
        EXPECT_EQ(s(items(d[FC::CodeCardID].cmbText[row]).join('|')), "0815|1234|5555|77|Start");
        // "Meier" and "MEIER" are one entry; NULL gives no entry, "" an empty one.
        const QStringList users = items(d[FC::User].cmbText[row]);
        ASSERT_EQ(users.size(), 5) << s(users.join('|'));
        // Two blanks lead the list: one is the empty user added above; the Von list also begins
        // with a blank although no Von is empty.
        EXPECT_EQ(s(users[0]), "");
        EXPECT_EQ(s(users[1]), "");
        EXPECT_EQ(s(users[2]), "Abel");
        // The test does not fix which spelling stands for the merged Meier and MEIER, so the entry
        // is compared in upper case.
        EXPECT_EQ(s(users[3].toUpper()), "MEIER");
        EXPECT_EQ(s(users[4]), "Müller");
        EXPECT_EQ(s(items(d[FC::Von].cmbText[row]).join('|')), "|KRV 2 Lager|PAD 1 Büro|PAD 2 Küche|TWZ 3 Tor");
        // The operator lists.
        EXPECT_EQ(d[FC::InterfaceNr].cmbKriterium[row]->count(), 7);
        EXPECT_EQ(d[FC::User].cmbKriterium[row]->count(), 9);
        EXPECT_EQ(d[FC::Status].cmbKriterium[row]->count(), 3);
        EXPECT_EQ(s(d[FC::User].cmbKriterium[row]->itemText(3)), "beginnt mit");
    }
    // Each list is read with one query per opening, which both rows share.
    for (const char *key : {"INTNR", "ZKCODE", "USER", "FROM"})
        EXPECT_EQ(d.fQueryCount(QString::fromLatin1(key)), 1) << key;
}

TEST(FilterDialog, ValueListErrorsAreIgnoredAndTheDialogOpens)
{
    {
        Rig r;   // empty StdEval
        frmDefFilter d(r.db.db, QStringLiteral("(InterfaceNr = 2) AND (User LIKE 'x')"), QString());
        EXPECT_EQ(d[FC::InterfaceNr].cmbText[0]->count(), 1);    // the stored number joins the list
        EXPECT_EQ(s(d[FC::InterfaceNr].cmbText[0]->currentText()), "2");
        // With no events the User list stays empty, but the stored value still shows as the edit
        // text.
        EXPECT_EQ(d[FC::User].cmbText[0]->count(), 0);
        EXPECT_EQ(s(d[FC::User].cmbText[0]->currentText()), "x");
        EXPECT_EQ(d[FC::Von].cmbText[1]->count(), 0);
        // AccessMode's four entries do not depend on the table.
        EXPECT_EQ(d[FC::AccessMode].cmbText[0]->count(), 4);
        d.cmd[0]->click();
        EXPECT_EQ(s(d.sWhere), "(InterfaceNr = 2) AND (User LIKE 'x')");
        EXPECT_TRUE(r.presenter.requests.empty());
    }
    {
        Rig r;
        addEvents(r);
        // With the table renamed every list query fails; the dialog must still open, fill what it
        // can and show no message.
        ASSERT_TRUE(r.db.db.exec(QStringLiteral("ALTER TABLE StdEval RENAME TO StdEvalAway")));
        frmDefFilter d(r.db.db, QStringLiteral("(Status = 2)"), QStringLiteral("Status"));
        EXPECT_EQ(d[FC::InterfaceNr].cmbText[0]->count(), 0);
        EXPECT_EQ(d[FC::CodeCardID].cmbText[1]->count(), 0);
        // Status = 2 selects index 1, the second fixed status entry.
        EXPECT_EQ(d[FC::Status].cmbText[0]->currentIndex(), 1);
        EXPECT_TRUE(d[FC::Status].chkShow->isChecked());
        // A NUMBER row without a value writes nothing.
        d[FC::InterfaceNr].cmbKriterium[0]->setCurrentIndex(1);
        // The empty InterfaceNr list leaves the value empty, so the active operator adds no
        // condition and the text comes back unchanged.
        d.cmd[0]->click();
        EXPECT_EQ(s(d.sWhere), "(Status = 2)");
        EXPECT_TRUE(r.presenter.requests.empty());
    }
}

TEST(FilterDialog, OperatorClicksEnableTheValueCombosAndTheAndOrPair)
{
    Rig r;
    addEvents(r);
    frmDefFilter d(r.db.db, QString(), QString());
    for (FC c : {FC::InterfaceNr, FC::AccessMode, FC::CodeCardID, FC::User, FC::Von, FC::Status}) {
        SCOPED_TRACE(s(kape::ausw::filterFieldName(c)));
        auto &k = d[c];
        struct Step {
            int row, op;
            const char *enabled;    // value combo 0, value combo 1, AND/OR pair
        };
        // A value combo is enabled exactly when its row has a non-zero operator, and the pair only
        // when both rows have one: clearing row 0 while row 1 keeps operator 2 gives 010.
        const Step steps[] = {
            {0, 1, "100"},   // row 0 gets an operator
            {1, 2, "111"},   // row 1 too: the pair comes on
            {0, 0, "010"},   // row 0 cleared while row 1 keeps one
            {0, 2, "111"},   // row 0 again
            {1, 0, "100"},
            {0, 0, "000"},
        };
        for (const Step &st : steps) {
            k.cmbKriterium[st.row]->setCurrentIndex(st.op);
            const std::string got = std::to_string(int(k.cmbText[0]->isEnabled()))
                + std::to_string(int(k.cmbText[1]->isEnabled()))
                + std::to_string(int(k.optUndOder[0]->isEnabled() && k.optUndOder[1]->isEnabled()));
            EXPECT_EQ(got, st.enabled) << st.row << " " << st.op;
        }
    }
}

namespace {

// One summary case: a name for the trace, the steps that set the dialog up, and the expected
// German and English texts.
struct Summary {
    const char *name;
    std::function<void(frmDefFilter &)> set;
    const char *de;
    const char *en;
};

} // namespace

TEST(FilterDialog, SummaryGoldenTextsInGermanAndEnglish)
{
    const QString empty;
    // Each text has a fixed frame: a columns heading, the shown names separated by commas, an
    // empty line, a conditions heading, then one line per condition, every line ending in \r\n.
    const Summary rows[] = {
        {"no box ticked, no condition", [](frmDefFilter &) {},
         "Angezeigte Spalten:\r\n\r\n\r\nBedingungen:\r\n",
         "Columns shown:\r\n\r\n\r\nConditions:\r\n"},
        {"all boxes", [](frmDefFilter &d) { for (auto &k : d.col) k.chkShow->setChecked(true); },
         "Angezeigte Spalten:\r\nSchnittstelle, Zutrittsart, Code/Karte, Benutzer, Von, Datum/Uhrzeit, Status\r\n\r\n"
         "Bedingungen:\r\n",
         "Columns shown:\r\nInterface, Access Mode, Code/Card, User, From, Date/Time, Status\r\n\r\nConditions:\r\n"},
        {"row 1 alone",
         [](frmDefFilter &d) {
             // Row 1 alone is written without a joining word, and the text typed into row 0 under
             // no operator is left out.
             d[FC::User].cmbKriterium[1]->setCurrentIndex(3);
             d[FC::User].cmbText[1]->setEditText(QStringLiteral("Mei"));
             d[FC::User].cmbText[0]->setEditText(QStringLiteral("typed under no operator"));
         },
         "Angezeigte Spalten:\r\n\r\n\r\nBedingungen:\r\nBenutzer beginnt mit Mei\r\n",
         "Columns shown:\r\n\r\n\r\nConditions:\r\nUser begins with Mei\r\n"},
        {"OR in one column only",
         [](frmDefFilter &d) {
             d[FC::Status].chkShow->setChecked(true);
             d[FC::InterfaceNr].cmbKriterium[0]->setCurrentIndex(1);
             d[FC::InterfaceNr].cmbKriterium[1]->setCurrentIndex(1);
             d[FC::InterfaceNr].cmbText[1]->setCurrentIndex(2);
             // Only InterfaceNr picks OR; Status keeps the default AND, and each column's joining
             // word stays inside its own line.
             d[FC::InterfaceNr].optUndOder[1]->setChecked(true);
             d[FC::Status].cmbKriterium[0]->setCurrentIndex(1);
             d[FC::Status].cmbKriterium[1]->setCurrentIndex(2);
             d[FC::Status].cmbText[1]->setCurrentIndex(2);
         },
         "Angezeigte Spalten:\r\nStatus\r\n\r\nBedingungen:\r\nSchnittstelle ist gleich 1 oder ist gleich 3\r\n"
         "Status ist gleich Zutritt gewährt und ist ungleich Nicht quittiert\r\n",
         "Columns shown:\r\nStatus\r\n\r\nConditions:\r\nInterface equals 1 or equals 3\r\n"
         "Status equals Access granted and does not equal Not acknowledged\r\n"},
        {"an active row with an empty value (empty quotes)",
         [](frmDefFilter &d) { d[FC::CodeCardID].cmbKriterium[0]->setCurrentIndex(7); },
         "Angezeigte Spalten:\r\n\r\n\r\nBedingungen:\r\nCode/Karte enthält \"\"\r\n",
         "Columns shown:\r\n\r\n\r\nConditions:\r\nCode/Card contains \"\"\r\n"},
        {"last month", [](frmDefFilter &d) { d.opt_DateTime[1]->setChecked(true); },
         "Angezeigte Spalten:\r\n\r\n\r\nBedingungen:\r\nDatum/Uhrzeit letzter Monat\r\n",
         "Columns shown:\r\n\r\n\r\nConditions:\r\nDate/Time Last month\r\n"},
        {"current month", [](frmDefFilter &d) { d.opt_DateTime[2]->setChecked(true); },
         "Angezeigte Spalten:\r\n\r\n\r\nBedingungen:\r\nDatum/Uhrzeit aktueller Monat\r\n",
         "Columns shown:\r\n\r\n\r\nConditions:\r\nDate/Time Current month\r\n"},
        {"span, after the mode line",
         [](frmDefFilter &d) {
             // The to-picker is set first: setting the from-date to 2030 while the to-picker still
             // shows today would be refused by the date order check.
             d.opt_DateTime[3]->setChecked(true);
             d.dtp_DateTime[1]->setDate(QDate(2030, 3, 3));
             d.dtp_DateTime[0]->setDate(QDate(2030, 3, 1));
             // Conditions are listed in column order, not in the order they were set, so this line
             // comes before the date line.
             d[FC::AccessMode].cmbKriterium[0]->setCurrentIndex(2);
             d[FC::AccessMode].cmbText[0]->setCurrentIndex(3);
         },
         "Angezeigte Spalten:\r\n\r\n\r\nBedingungen:\r\nZutrittsart ist ungleich Start/Stopp\r\n"
         "Datum/Uhrzeit Zeitraum vom 01.03.2030 bis 03.03.2030\r\n",
         "Columns shown:\r\n\r\n\r\nConditions:\r\nAccess Mode does not equal Start/stop\r\n"
         "Date/Time Period from 01/03/2030 to 03/03/2030\r\n"},
        {"back to no restriction",
         [](frmDefFilter &d) {
             d.opt_DateTime[3]->setChecked(true);
             d.opt_DateTime[0]->setChecked(true);
         },
         "Angezeigte Spalten:\r\n\r\n\r\nBedingungen:\r\n", "Columns shown:\r\n\r\n\r\nConditions:\r\n"},
    };
    // Rig(1) gives German texts and Rig(2) English ones; the date format changes with them,
    // dd.MM.yyyy against dd/MM/yyyy.
    for (int lang : {1, 2}) {
        Rig r(lang);
        addEvents(r);
        for (const Summary &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (lang == 1 ? " de" : " en"));
            frmDefFilter d(r.db.db, QString(), QString());
            row.set(d);
            EXPECT_EQ(s(d.fSummaryText()), lang == 1 ? row.de : row.en);
            // The box shows the same lines.
            QString shown = d.fSummaryText();
            shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            shown.chop(1);
            EXPECT_EQ(s(d.txtFD->toPlainText()), s(shown));
        }
    }
}

TEST(FilterDialog, TypingRebuildsTheSummaryAfterEveryKeystroke)
{
    Rig r;
    frmDefFilter d(r.db.db, QString(), QString());
    d.show();
    // Operator 7 reads as "enthält" in the summary.
    d[FC::Von].cmbKriterium[0]->setCurrentIndex(7);
    QLineEdit *edit = d[FC::Von].cmbText[0]->lineEdit();
    ASSERT_TRUE(edit);
    QStringList seen;
    for (char c : std::string("Tor")) {
        QTest::keyClick(edit, c);
        // Section 4 between the \r\n marks is the first condition: sections 0 to 3 are the columns
        // heading, the empty column list, the blank line and the conditions heading.
        seen << d.fSummaryText().section(QStringLiteral("\r\n"), 4, 4);
    }
    EXPECT_EQ(s(seen.join('|')), "Von enthält T|Von enthält To|Von enthält Tor");
}

TEST(FilterDialog, DateOrderCheck)
{
    Rig r;
    // The dialog starts from the stored span, 1 to 3 March, with the pickers enabled.
    frmDefFilter d(r.db.db, kSpan, QString());
    struct Step {
        int picker;
        QDate date;
        bool refused;
        QDate shownFrom, shownTo, from, to, toEnd;
    };
    const QDate d1(2025, 3, 1), d3(2025, 3, 3), d4(2025, 3, 4), d5(2025, 3, 5), d6(2025, 3, 6);
    // Steps build on each other: after 4 March is refused as the from-date both pickers still show
    // 3 March, and accepting 5 March as the to-date moves dDateToEnd to 6 March.
    const Step steps[] = {
        {0, d3, false, d3, d3, d3, d3, d4},                              // equal dates: a one-day span
        {0, d4, true, d3, d3, d3, d3, d4},                               // from one day after to
        {1, QDate(2025, 3, 2), true, d3, d3, d3, d3, d4},                // to before from
        {1, d5, false, d3, d5, d3, d5, d6},                              // accepted: dDateToEnd follows
        {0, d1, false, d1, d5, d1, d5, d6},
    };
    int messages = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE(s(st.date.toString(Qt::ISODate)));
        // Setting a date from code runs the check, with one message for each refusal.
        d.dtp_DateTime[st.picker]->setDate(st.date);
        if (st.refused) {
            ++messages;
            ASSERT_EQ(int(r.presenter.requests.size()), messages);
            const auto &m = r.presenter.requests.back();
            EXPECT_EQ(s(m.text), "Das Anfangsdatum darf nicht nach dem Enddatum liegen.");
            EXPECT_EQ(s(m.title), "Zeitraum");
            EXPECT_EQ(m.style, 48u);
        }
        EXPECT_EQ(int(r.presenter.requests.size()), messages);
        EXPECT_EQ(d.dtp_DateTime[0]->date(), st.shownFrom);
        EXPECT_EQ(d.dtp_DateTime[1]->date(), st.shownTo);
        EXPECT_EQ(d.dDateFrom, st.from);
        EXPECT_EQ(d.dDateTo, st.to);
        EXPECT_EQ(d.dDateToEnd, st.toEnd);
        // The summary follows, after a refusal too.
        EXPECT_TRUE(d.fSummaryText().contains(QStringLiteral("vom ") + st.shownFrom.toString(QStringLiteral("dd.MM.yyyy"))
                                              + QStringLiteral(" bis ") + st.shownTo.toString(QStringLiteral("dd.MM.yyyy"))));
    }
    d.cmd[0]->click();
    // The final span, 1 to 5 March, is written with 6 March as its exclusive end.
    EXPECT_EQ(s(d.sWhere), "(Date_Time >= DateValue('2025-03-01') AND Date_Time < DateValue('2025-03-06'))");
}

// A date typed into a picker meets the checks of a picked one, on the whole
// date once the typing ends (Enter, leaving the picker, or Apply reached
// without leaving it): a day that does not exist and an incomplete date are
// refused with 5505, a span turned round with 50530; a day after today is
// taken as a picked one is.  Each refusal says why and changes nothing.
TEST(FilterDialog, TypedDatesMeetThePickedDatesChecks)
{
    enum End { Enter, Leave, Apply };
    struct Case {
        int language;
        int picker;
        const char *typed;     // the digits are typed key by key
        End end;
        int message;           // 0: taken without a message
        QDate from, to;        // the span afterwards (1 to 3 March 2025 before)
    };
    const QDate d1(2025, 3, 1), d3(2025, 3, 3);
    // Three years ahead lies after today and after 3 March 2025, so it is a future date on the
    // to-picker and a turned-round span on the from-picker.
    const QDate later = QDate::currentDate().addYears(3);
    const QByteArray laterDe = later.toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
    const QByteArray laterEn = later.toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
    const Case cases[] = {
        {1, 0, "31.02.2026", Enter, 5505, d1, d3},
        {1, 1, "31.02.2026", Leave, 5505, d1, d3},
        {1, 1, "30.02.2025", Apply, 5505, d1, d3},
        {1, 0, "31.04.2025", Enter, 5505, d1, d3},
        {1, 1, "01.03.202", Enter, 5505, d1, d3},
        {1, 0, "15.02.2025", Enter, 0, QDate(2025, 2, 15), d3},   // no refusal half way (15.03.)
        {1, 0, "04.03.2025", Enter, 50530, d1, d3},
        {1, 0, "04.03.2025", Leave, 50530, d1, d3},
        {1, 1, "28.02.2025", Enter, 50530, d1, d3},
        {1, 1, "28.02.2025", Leave, 50530, d1, d3},
        {1, 1, "28.02.2025", Apply, 50530, d1, d3},
        {1, 0, laterDe.constData(), Enter, 50530, d1, d3},
        {1, 1, laterDe.constData(), Enter, 0, d1, later},
        {1, 1, laterDe.constData(), Leave, 0, d1, later},
        {1, 1, laterDe.constData(), Apply, 0, d1, later},
        {1, 0, "02.03.2025", Leave, 0, QDate(2025, 3, 2), d3},
        {2, 0, "31/02/2026", Enter, 5505, d1, d3},
        {2, 0, "04/03/2025", Leave, 50530, d1, d3},
        {2, 1, laterEn.constData(), Enter, 0, d1, later},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " picker " + std::to_string(c.picker) + " " + c.typed + " end "
                     + std::to_string(int(c.end)));
        Rig r(c.language);
        frmDefFilter d(r.db.db, kSpan, QString());
        d.show();
        d.activateWindow();
        // The dialog is shown, made active and put on the date page, so the picker can take the
        // focus and the keys.
        d.tabFilter->setCurrentIndex(int(FC::Date_Time));
        QDateEdit *picker = d.dtp_DateTime[c.picker];
        picker->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(picker->hasFocus());
        // Typing starts in the day section, and only digits are sent, so they fill day, month and
        // year in turn.
        picker->setSelectedSection(QDateTimeEdit::DaySection);
        for (char ch : std::string(c.typed)) {
            if (ch >= '0' && ch <= '9')
                QTest::keyClick(picker, ch);
        }
        // Nothing is said or taken while the date is being typed.
        EXPECT_TRUE(r.presenter.requests.empty()) << s(r.messages().join('\n'));
        // Until the typing ends the held span stays 1 to 3 March, whatever partial date the keys
        // have formed on the way.
        EXPECT_EQ(d.dDateFrom, d1);
        EXPECT_EQ(d.dDateTo, d3);
        // Enter, moving the focus to the summary box, or Apply without leaving the picker each end
        // the typing.
        switch (c.end) {
        case Enter: QTest::keyClick(picker, Qt::Key_Return); break;
        case Leave: d.txtFD->setFocus(Qt::TabFocusReason); break;
        case Apply: d.cmd[0]->click(); break;
        }
        QApplication::processEvents();
        if (c.message) {
            // The first text differs from case to case; the second is always that of 50531.
            EXPECT_EQ(s(r.messages().join('\n')), s(fGetText(c.message) + QStringLiteral(" | ") + fGetText(50531)));
            // A refused Apply leaves the dialog open and the texts as they were.
            if (c.end == Apply) {
                EXPECT_TRUE(d.fCancel);
                EXPECT_EQ(s(d.sWhere), s(kSpan));
            }
        } else {
            EXPECT_TRUE(r.presenter.requests.empty()) << s(r.messages().join('\n'));
        }
        EXPECT_EQ(d.dDateFrom, c.from);
        EXPECT_EQ(d.dDateTo, c.to);
        // Whatever happened, dDateToEnd stays one day after the held to-date.
        EXPECT_EQ(d.dDateToEnd, c.to.addDays(1));
        EXPECT_EQ(d.dtp_DateTime[0]->date(), c.from);
        EXPECT_EQ(d.dtp_DateTime[1]->date(), c.to);
        // The pickers show the dates they hold, never a refused text.
        const QString form = c.language == 1 ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("dd/MM/yyyy");
        EXPECT_EQ(s(d.dtp_DateTime[0]->text()), s(c.from.toString(form)));
        EXPECT_EQ(s(d.dtp_DateTime[1]->text()), s(c.to.toString(form)));
        // A final Apply must then succeed and write the held span with its end a day after the
        // to-date.
        d.cmd[0]->click();
        EXPECT_FALSE(d.fCancel);
        EXPECT_EQ(s(d.sWhere), s(QStringLiteral("(Date_Time >= DateValue('%1') AND Date_Time < DateValue('%2'))")
                                     .arg(c.from.toString(Qt::ISODate), c.to.addDays(1).toString(Qt::ISODate))));
    }
}

namespace {

struct RecordingViewer : kape::help::HelpViewer {
    // Points to the test's vector; each showContext call appends its window and topic id, and the
    // other calls just answer true.
    std::vector<std::pair<QString, qint32>> *shown;
    explicit RecordingViewer(std::vector<std::pair<QString, qint32>> *out) : shown(out) {}
    bool showContext(const kape::help::HelpRequest &r, qint32 id) override
    {
        shown->emplace_back(r.window, id);
        return true;
    }
    bool showPage(const kape::help::HelpRequest &, const QString &) override { return true; }
    bool showPane(const kape::help::HelpRequest &, kape::help::HelpPane) override { return true; }
    void closeAll() override {}
};

} // namespace

TEST(FilterDialog, HelpButtonOpensTopic36AndIsDisabledWithoutHelp)
{
    Rig r;
    {
        // With no help file set up, the help button cmd[2] is disabled.
        frmDefFilter d(r.db.db, QString(), QString(), r.host.form());
        EXPECT_FALSE(d.cmd[2]->isEnabled());
    }
    const QString helpDir = r.env.root + QStringLiteral("/help");
    QDir().mkpath(helpDir);
    // Empty .cnt and .qch files are enough for the help to count as present.
    for (const char *f : {"/Kape_DE.cnt", "/Kape_DE.qch"}) {
        QFile file(helpDir + QString::fromLatin1(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The help path and the app help file are both set before the second dialog is built.
    r.env.set(kProductKey, QStringLiteral("Hilfepfad"), helpDir);
    uSetAppHelpFile(helpDir + QStringLiteral("/Kape_DE.qch"));
    std::vector<std::pair<QString, qint32>> shown;
    // The recording viewer replaces the global one, so the click is recorded instead of opening
    // help.
    kape::help::setHelpViewer(std::make_unique<RecordingViewer>(&shown));
    {
        frmDefFilter d(r.db.db, QString(), QString(), r.host.form());
        ASSERT_TRUE(d.cmd[2]->isEnabled());
        d.cmd[2]->click();
    }
    // Both global settings are reset, so later tests start without help.
    kape::help::setHelpViewer(nullptr);
    uSetAppHelpFile(QString());
    EXPECT_EQ(r.host.help.HHTopicID, 36);
    EXPECT_EQ(s(r.host.help.HHWindow), "Main");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, 36);
    EXPECT_EQ(s(shown[0].first), "Main");
    EXPECT_TRUE(r.presenter.requests.empty());
}

TEST(FilterDialog, LoadsWithTabZeroCaptionsAndCentredOverTheMainWindow)
{
    Rig r(2);
    frmDefFilter d(r.db.db, QString(), QString(), r.host.form());
    EXPECT_EQ(s(d.windowTitle()), "Define Filter");
    EXPECT_EQ(d.tabFilter->currentIndex(), 0);
    QStringList tabs;
    for (int i = 0; i < d.tabFilter->count(); ++i)
        tabs << d.tabFilter->tabText(i);
    EXPECT_EQ(s(tabs.join('|')), "Interface|Access Mode|Code/Card|User|From|Date/Time|Status");
    EXPECT_EQ(s(d[FC::User].optUndOder[1]->text()), "OR");
    EXPECT_EQ(s(d.cmd[0]->text()), "Apply");
    // Centred (an odd width rounds by one pixel).
    EXPECT_LE(std::abs(d.geometry().center().x() - r.host.window.geometry().center().x()), 1);
    EXPECT_LE(std::abs(d.geometry().center().y() - r.host.window.geometry().center().y()), 1);
    // 36 is also the help context registered on the dialog, the topic its help button opens.
    EXPECT_EQ(fGetHelpContextID(&d), 36);
    EXPECT_EQ(s(d.dtp_DateTime[0]->displayFormat()), "dd/MM/yyyy");
}

TEST(FilterDialog, TheSummaryPassesTheFocusOn)
{
    Rig r;
    frmDefFilter d(r.db.db, QString(), QString());
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.txtFD->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.tabFilter->hasFocus());
}

TEST(FilterDialog, TabReachesTheButtonsAndCtrlTabChangesPagesFromAnywhere)
{
    Rig r;
    frmDefFilter d(r.db.db, QString(), QString());
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // Tab from the tabs on through the page and the summary to the buttons.
    d.tabFilter->setFocus(Qt::TabFocusReason);
    QSet<QWidget *> reached;
    // Forty presses give the focus room to pass through the page and the summary on to both
    // buttons.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_TRUE(reached.contains(d.cmd[0]));
    EXPECT_TRUE(reached.contains(d.cmd[1]));
    // And back from the first button with Shift+Tab into the page.
    d.cmd[0]->setFocus(Qt::TabFocusReason);
    // Shift+Tab from Apply lands on the tab bar or on a control inside the pages.
    QTest::keyClick(d.cmd[0], Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(d.tabFilter->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == d.tabFilter)
        << QApplication::focusWidget();

    // Ctrl+Tab and Ctrl+Shift+Tab change the page, on a button and on a page control.
    const int pages = d.tabFilter->count();
    d.cmd[1]->setFocus();
    QTest::keyClick(d.cmd[1], Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.tabFilter->currentIndex(), 1);
    QTest::keyClick(d.cmd[1], Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(d.tabFilter->currentIndex(), 0);
    // Ctrl+Shift+Tab on the first page wraps round to the last one.
    QTest::keyClick(d.cmd[1], Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(d.tabFilter->currentIndex(), pages - 1);
    d.tabFilter->setCurrentIndex(0);
    d[FC::InterfaceNr].cmbKriterium[0]->setFocus();
    // Ctrl+Tab works from a control inside a page too, not only from the buttons.
    QTest::keyClick(d[FC::InterfaceNr].cmbKriterium[0], Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.tabFilter->currentIndex(), 1);
}
