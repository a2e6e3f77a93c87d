// The filter dialog's rules on a plain state: writing the condition and the
// field list, reading a condition back, and writing it again.
#include "Ausw/evaluations/EvalRecordSet.h"
#include "Ausw/evaluations/FilterConditions.h"
#include "EvalTestDb.h"

#include <gtest/gtest.h>

using namespace kape::ausw;

namespace {

using C = FilterColumn;

// InterfaceNr starts with the values 1, 2 and 3, so tests can see missing numbers added to its
// list.
FilterDialogState fresh()
{
    FilterDialogState s;
    s[C::InterfaceNr].valueList = QStringList{"1", "2", "3"};
    return s;
}

// op numbers come from the dialog; for text columns 1 to 8 give LIKE, NOT LIKE and their
// begins-with, ends-with and contains forms, and valueIndex picks from a column's value list with
// -1 for none.
void setRow(FilterDialogState &s, C c, int row, int op, const QString &value, int valueIndex = -1)
{
    s[c].rows[row].op = op;
    s[c].rows[row].value = value;
    s[c].rows[row].valueIndex = valueIndex;
}

// Each case starts from a fresh state and compares the written condition; conj 1 joins a column's
// two rows with OR, 0 with AND.
TEST(FilterConditions, WritesTheDialogsTexts)
{
    struct Case {
        const char *name;
        std::function<void(FilterDialogState &)> set;
        const char *where;
    } cases[] = {
        {"nothing", [](FilterDialogState &) {}, ""},
        {"OR of two numbers",
         [](FilterDialogState &s) {
             setRow(s, C::InterfaceNr, 0, 1, "1");
             setRow(s, C::InterfaceNr, 1, 1, "3");
             s[C::InterfaceNr].conj = 1;
         },
         "(InterfaceNr = 1 OR InterfaceNr = 3)"},
        {"AND and begins-with",
         [](FilterDialogState &s) {
             setRow(s, C::InterfaceNr, 0, 1, "1");
             setRow(s, C::InterfaceNr, 1, 1, "3");
             setRow(s, C::User, 0, 3, "Mei");
         },
         "(InterfaceNr = 1 AND InterfaceNr = 3) AND (User LIKE 'Mei*')"},
        {"row 1 only", [](FilterDialogState &s) { setRow(s, C::Von, 1, 7, "Tür"); }, "(Von LIKE '*Tür*')"},
        {"number without value", [](FilterDialogState &s) { setRow(s, C::InterfaceNr, 0, 4, ""); }, ""},
        {"text with empty value", [](FilterDialogState &s) { setRow(s, C::User, 0, 1, ""); }, "(User LIKE '')"},
        {"apostrophe", [](FilterDialogState &s) { setRow(s, C::User, 0, 1, "O'Brien"); }, "(User LIKE 'O''Brien')"},
        {"values", [](FilterDialogState &s) {
             // AccessMode pick 3 writes 0 and Status pick 0 writes 1, so the written value is the
             // list's value, not the index.
             setRow(s, C::AccessMode, 0, 1, "", 3);
             setRow(s, C::Status, 0, 2, "", 0);
         },
         "(AccessMode = 0) AND (Status <> 1)"},
        {"values without a pick", [](FilterDialogState &s) { setRow(s, C::Status, 0, 1, "", -1); }, ""},
        {"all operators of a text column", [](FilterDialogState &s) {
             setRow(s, C::CodeCardID, 0, 2, "1");
             setRow(s, C::CodeCardID, 1, 8, "2");
             setRow(s, C::User, 0, 4, "a");
             setRow(s, C::User, 1, 5, "b");
             s[C::User].conj = 1;
             setRow(s, C::Von, 0, 6, "c");
         },
         "(CodeCardID NOT LIKE '1' AND CodeCardID NOT LIKE '*2*') AND (User NOT LIKE 'a*' OR User LIKE '*b') AND "
         "(Von NOT LIKE '*c')"},
        {"last month before status", [](FilterDialogState &s) {
             // The date condition is written before Status although Status is set later, so
             // columns are written in a fixed order.
             s.dateOption = DateOption::LastMonth;
             setRow(s, C::Status, 0, 1, "", 1);
         },
         "(Month(Date_Time) = Month(DateAdd(\"m\", -1, Date())) AND Year(Date_Time) = Year(DateAdd(\"m\", -1, "
         "Date()))) AND (Status = 2)"},
        {"span 1st to 3rd", [](FilterDialogState &s) {
             // The upper bound is the day after dateTo with <, so events all through the 3rd
             // count: 2024-03-03 writes 2024-03-04.
             s.dateOption = DateOption::Span;
             s.dateFrom = QDate(2024, 3, 1);
             s.dateTo = QDate(2024, 3, 3);
         },
         "(Date_Time >= DateValue('2024-03-01') AND Date_Time < DateValue('2024-03-04'))"},
    };
    // A fresh state for each case keeps one case's rows out of the next.
    for (const Case &c : cases) {
        FilterDialogState s = fresh();
        c.set(s);
        EXPECT_EQ(fGetWhereText(s), QString::fromUtf8(c.where)) << c.name;
    }
}

TEST(FilterConditions, FieldList)
{
    FilterDialogState s = fresh();
    EXPECT_EQ(fGetShowFields(s), "");
    s[C::Date_Time].show = true;
    s[C::InterfaceNr].show = true;
    s[C::Status].show = true;
    // Fields are listed in column order, not in the order they were set.
    EXPECT_EQ(fGetShowFields(s), "InterfaceNr, Date_Time, Status");
    // Reading a list trims spaces, takes names in any case once, drops Nr and unknown names, and
    // keeps column order, so this gives "User, Date_Time".
    uShowFilter(s, "Date_Time, Nr,  User , user, Unknown", "");
    EXPECT_EQ(fGetShowFields(s), "User, Date_Time");
    uShowFilter(s, "", "");
    EXPECT_EQ(fGetShowFields(s), "");
}

// An item holds the two operators and values and the conjunction; begins-with and similar forms
// lose their stars into the operator, while a star elsewhere or one alone stays in a plain LIKE.
TEST(FilterConditions, ReadsItems)
{
    struct Case {
        const char *where;
        C column;
        tFilterItem item;
    } cases[] = {
        {"", C::User, {}},
        {"(AccessMode = 1)", C::AccessMode, {"=", "1", "", "", ""}},
        {"(Status <> 1)", C::Status, {"<>", "1", "", "", ""}},
        {"(InterfaceNr = 1 OR InterfaceNr = 3)", C::InterfaceNr, {"=", "1", "=", "3", "OR"}},
        {"(User LIKE 'Mei*')", C::User, {"LIKE X*", "Mei", "", "", ""}},
        {"(User NOT LIKE '*Mei')", C::User, {"NOT LIKE *X", "Mei", "", "", ""}},
        {"(User LIKE '*Mei*' AND User NOT LIKE 'x')", C::User, {"LIKE *X*", "Mei", "NOT LIKE", "x", "AND"}},
        {"(User LIKE 'M*er')", C::User, {"LIKE", "M*er", "", "", ""}},
        {"(User LIKE '*')", C::User, {"LIKE", "*", "", "", ""}},
        {"(User LIKE '**x')", C::User, {"LIKE", "**x", "", "", ""}},
        {"(User LIKE '')", C::User, {"LIKE", "", "", "", ""}},
        {"(User LIKE 'O''Neill') AND (Von LIKE 'a')", C::User, {"LIKE", "O'Neill", "", "", ""}},
        {"(User LIKE 'x) AND (Von LIKE y') AND (Von LIKE 'z')", C::Von, {"LIKE", "z", "", "", ""}},
        {"(CodeCardID LIKE 'User') AND (User LIKE 'CodeCardID')", C::User, {"LIKE", "CodeCardID", "", "", ""}},
        {"(user like 'a' or USER like 'b')", C::User, {"LIKE", "a", "LIKE", "b", "OR"}},
        {"(Month(Date_Time) = Month(Date()) AND Year(Date_Time) = Year(Date()))", C::Date_Time, {"AKT", "", "", "", ""}},
        {"(InterfaceNr = 2) AND (Month(Date_Time) = Month(DateAdd(\"m\", -1, Date())) AND Year(Date_Time) = "
         "Year(DateAdd(\"m\", -1, Date())))",
         C::Date_Time, {"LAST", "", "", "", ""}},
        {"(Date_Time >= DateValue('2024-03-01') AND Date_Time <= DateValue('2024-03-04'))", C::Date_Time,
         {"SPAN", "2024-03-01", "SPAN", "2024-03-04", ""}},
        {"(Date_Time >= DateValue('2024-03-01') AND Date_Time < DateValue('2024-03-04'))", C::Date_Time,
         {"SPAN", "2024-03-01", "SPAN", "2024-03-04", ""}},
        // Not the dialog's shape: the column opens empty.
        {"(User LIKE 'a' AND Von LIKE 'b')", C::User, {}},
        {"(InterfaceNr = 1) OR (AccessMode = 2)", C::InterfaceNr, {}},
        {"(User NOT 'a')", C::User, {}},
    };
    // Each case reads one column's item from the text and compares every field.
    for (const Case &c : cases) {
        const tFilterItem got = fGetFilterItem(QString::fromUtf8(c.where), c.column);
        EXPECT_TRUE(got == c.item) << c.where << " -> " << got.sOp1.toStdString() << "|" << got.sVal1.toStdString()
                                   << "|" << got.sOp2.toStdString() << "|" << got.sVal2.toStdString() << "|"
                                   << got.sConj.toStdString();
    }
}

// Writing, reading and writing again must give the same text, keep the shown fields, and each text
// must pass checkFilterText.
TEST(FilterConditions, WriteReadWriteGivesTheSameText)
{
    const char *texts[] = {
        "",
        "(AccessMode = 1)",
        "(Status <> 1)",
        "(InterfaceNr = 1 OR InterfaceNr = 3)",
        "(InterfaceNr = 1 AND InterfaceNr = 3) AND (User LIKE 'Mei*')",
        "(InterfaceNr >= 2 AND InterfaceNr < 9)",      // 9 is not in the list: it is added
        "(User LIKE 'Anna Maria')",
        "(User LIKE 'O''Neill' OR User NOT LIKE '*O''Brien*')",
        "(User LIKE 'Müller*') AND (Von NOT LIKE '*Tür 3')",
        "(User LIKE 'M*er')",
        "(User NOT LIKE '*a*b*')",
        "(User LIKE '')",
        "(User LIKE 'x) AND (Von LIKE y')",
        "(CodeCardID LIKE 'InterfaceNr') AND (User LIKE '*Date_Time*')",
        "(User LIKE '[a-c]?#*')",
        "(Month(Date_Time) = Month(DateAdd(\"m\", -1, Date())) AND Year(Date_Time) = Year(DateAdd(\"m\", -1, Date())))",
        "(AccessMode <> 0) AND (Month(Date_Time) = Month(Date()) AND Year(Date_Time) = Year(Date())) AND (Status = 8)",
        "(Von LIKE '*1*') AND (Date_Time >= DateValue('2024-03-01') AND Date_Time < DateValue('2024-03-04')) AND "
        "(Status = 2 OR Status = 4)",
    };
    for (const char *t : texts) {
        FilterDialogState s = fresh();
        // The field list is the same for every text, so only the condition decides what is
        // written.
        uShowFilter(s, "InterfaceNr, Date_Time", QString::fromUtf8(t));
        EXPECT_EQ(fGetWhereText(s), QString::fromUtf8(t)) << t;
        EXPECT_EQ(fGetShowFields(s), "InterfaceNr, Date_Time");
        // And every one of them runs.
        EXPECT_TRUE(checkFilterText(QString::fromUtf8(t)).reason.isEmpty()) << t;
    }
}

TEST(FilterConditions, MissingInterfaceNumberJoinsItsList)
{
    FilterDialogState s = fresh();
    // Both missing numbers join the list in order, giving 0 to 4, and the OR is kept as conj 1.
    uShowFilter(s, "", "(InterfaceNr = 4 OR InterfaceNr = 0)");
    EXPECT_EQ(s[C::InterfaceNr].valueList, (QStringList{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(s[C::InterfaceNr].rows[0].value, "4");
    EXPECT_EQ(s[C::InterfaceNr].conj, 1);
}

TEST(FilterConditions, ShowingResetsEarlierRows)
{
    FilterDialogState s = fresh();
    uShowFilter(s, "", "(User LIKE 'a' OR User LIKE 'b') AND (Date_Time >= DateValue('2024-03-01') AND Date_Time < "
                       "DateValue('2024-03-04'))");
    // Showing a second condition must clear the first one's rows, conjunction and date option.
    uShowFilter(s, "", "(Status = 1)");
    EXPECT_EQ(fGetWhereText(s), "(Status = 1)");
    EXPECT_EQ(s[C::User].conj, 0);
    EXPECT_EQ(s.dateOption, DateOption::None);
}

TEST(FilterConditions, SpanKeepsItsLastDayWhole)
{
    FilterDialogState s = fresh();
    s.dateOption = DateOption::Span;
    s.dateFrom = QDate(2024, 3, 1);
    s.dateTo = QDate(2024, 3, 3);
    const QString where = fGetWhereText(s);
    // Read back: the pickers show the 1st and the 3rd.
    FilterDialogState back = fresh();
    // Reading back turns the exclusive upper bound 2024-03-04 into dateTo 2024-03-03.
    uShowFilter(back, "", where);
    EXPECT_EQ(back.dateOption, DateOption::Span);
    EXPECT_EQ(back.dateFrom, QDate(2024, 3, 1));
    EXPECT_EQ(back.dateTo, QDate(2024, 3, 3));
    // The old upper bound written with <= reads back the same and is written with <.
    FilterDialogState old = fresh();
    uShowFilter(old, "", "(Date_Time >= DateValue('2024-03-01') AND Date_Time <= DateValue('2024-03-04'))");
    EXPECT_EQ(fGetWhereText(old), where);
    // A date in another form cannot be shown: no span.
    FilterDialogState other = fresh();
    // Only ISO dates can be shown, so this text leaves no span.
    uShowFilter(other, "", "(Date_Time >= DateValue('01.03.2024') AND Date_Time < DateValue('04.03.2024'))");
    EXPECT_EQ(other.dateOption, DateOption::None);

    evaltest::EventDb e;
    // The rows straddle both bounds by one second: only first and last may be found.
    const qint64 before = e.add({1, 1, "1", "A", "PAD 1", "2024-02-29 23:59:59", 1});
    const qint64 first = e.add({1, 1, "1", "A", "PAD 1", "2024-03-01 00:00:00", 1});
    const qint64 last = e.add({1, 1, "1", "A", "PAD 1", "2024-03-03 23:59:59", 1});
    const qint64 next = e.add({1, 1, "1", "A", "PAD 1", "2024-03-04 00:00:00", 1});
    EvalRecordSet rs(e.db);
    ASSERT_TRUE(rs.open(where, "Date_Time ASC, Nr ASC")) << rs.lastError().toStdString();
    std::vector<qint64> got;
    for (bool ok = rs.moveFirst(); ok; ok = rs.moveNext())
        got.push_back(rs.value(EvalField::Nr).toLongLong());
    EXPECT_EQ(got, (std::vector<qint64>{first, last}));
    (void)before;
    (void)next;
}

TEST(FilterConditions, ApplyingItemsLeavesUnknownCodesAlone)
{
    FilterDialogState s = fresh();
    setRow(s, C::InterfaceNr, 0, 2, "1");
    // LIKE is no operator of a number column, so the row keeps op 2 and value 1.
    uSetFilterItem(s, {"LIKE", "x", "", "", ""}, C::InterfaceNr);
    EXPECT_EQ(s[C::InterfaceNr].rows[0].op, 2);
    EXPECT_EQ(s[C::InterfaceNr].rows[0].value, "1");
    setRow(s, C::Status, 0, 1, "", 2);
    // This item carries a code the column does not know; nothing changes, not even the
    // conjunction.
    uSetFilterItem(s, {"<>", "3", "", "", "or"}, C::Status);
    EXPECT_EQ(s[C::Status].rows[0].op, 2);
    EXPECT_EQ(s[C::Status].rows[0].valueIndex, 2);
    EXPECT_EQ(s[C::Status].conj, 0);
    // A known code sets the pick to 3, the list entry for 8, and OR sets conj to 1.
    uSetFilterItem(s, {"=", "8", "", "", "OR"}, C::Status);
    EXPECT_EQ(s[C::Status].rows[0].valueIndex, 3);
    EXPECT_EQ(s[C::Status].conj, 1);
}

} // namespace
