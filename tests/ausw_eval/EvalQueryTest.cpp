// Evaluation conditions and sort texts: standard evaluations, the grammar's
// forms, and texts that must never reach the database.
#include "Ausw/evaluations/EvalQuery.h"
#include "Ausw/evaluations/EvalRecordSet.h"
#include "EvalTestDb.h"

#include <gtest/gtest.h>

#include <set>

using namespace kape::ausw;
using evaltest::Ev;
using evaltest::null;

namespace {

// Parses a "yyyy-MM-dd HH:mm:ss" text into a QDateTime. The tests use it to fix the clock the
// record set reads, so month-relative filters give the same rows on every run.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
}

// Walks the set from moveFirst through moveNext until either fails, collecting the Nr of each row.
// The vector keeps the set's order, so every comparison checks the sort as well as which rows were
// chosen.
std::vector<qint64> nrs(EvalRecordSet &rs)
{
    std::vector<qint64> out;
    for (bool ok = rs.moveFirst(); ok; ok = rs.moveNext())
        out.push_back(rs.value(EvalField::Nr).toLongLong());
    return out;
}

// Start and stop rows, events around the turn of the year; the clock stands
// at 15 January 2025.
struct StandardDb : evaltest::EventDb {
    // Rows get Nr 1 to 8 in the order they are added, as the trailing comments mark. Rows 1 and 6
    // are start and stop rows with a null user and status. Row 5 (November 2024) and row 8
    // (January 2024) fall in neither month seen from 15 January 2025, and row 7 lies after the
    // clock.
    StandardDb()
    {
        add({1, 0, "Start", null(), null(), "2024-12-31 08:00:00", null()});             // 1
        add({1, 1, "1234", "Meier", "PAD 1 Tür 1", "2024-12-31 23:59:59", 1});            // 2
        add({2, 2, "5555", QString::fromUtf8("Müller"), "KRV 1 Tür 1", "2025-01-01 00:00:00", 2});  // 3
        add({3, 4, "7", QString::fromUtf8("Öztürk"), "TWZ 1 Tür 1", "2025-01-14 10:00:00", 4});     // 4
        add({1, 1, "99", "O'Neill", "PAD 2 Tür 2", "2024-11-30 23:59:59", 8});            // 5
        add({4, 0, "Stop", null(), null(), "2025-01-15 11:00:00", null()});               // 6
        add({2, 2, "5556", "Anna Maria", "KRV 2 Tür 2", "2025-02-01 00:00:00", 1});       // 7
        add({1, 1, "1234", "Meier", "PAD 1 Tür 1", "2024-01-10 09:00:00", 1});            // 8
    }
};

// Each standard filter is opened with the standard sort on the same set, which orders the rows by
// time: the all-rows key gives 8, 5, 1, 2, 3, 4, 6, 7. The false key picks rows 5, 3 and 4, whose
// statuses are 8, 2 and 4, and never a start or stop row. The code key picks rows 8, 5 and 2, all
// of AccessMode 1, again in time order. recordCount must match each list's length.
TEST(EvalStandard, AllSevenKeysAtMidJanuary)
{
    StandardDb e;
    EvalRecordSet rs(e.db, [] { return at("2025-01-15 12:00:00"); });
    struct Case {
        const char *key;
        const char *filter;
        std::vector<qint64> expected;
    } cases[] = {
        {"EVAL_STD_ALL", std_filter::kAll, {8, 5, 1, 2, 3, 4, 6, 7}},
        // 31.12. 23:59:59 is in last month, 1.1. 00:00:00 is not.
        {"EVAL_STD_LASTMONTH", std_filter::kLastMonth, {1, 2}},
        {"EVAL_STD_AKTMONTH", std_filter::kCurrentMonth, {3, 4, 6}},
        {"EVAL_STD_CODES", std_filter::kCodes, {8, 5, 2}},
        {"EVAL_STD_CARDS", std_filter::kCards, {3, 7}},
        {"EVAL_STD_FINGERS", std_filter::kFingers, {4}},
        // No start or stop row (NULL status) among the false ones.
        {"EVAL_STD_FALSE", std_filter::kFalse, {5, 3, 4}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(rs.open(QString::fromUtf8(c.filter), std_filter::kStandardSort)) << c.key << rs.lastError().toStdString();
        EXPECT_EQ(nrs(rs), c.expected) << c.key;
        EXPECT_EQ(rs.recordCount(), int(c.expected.size())) << c.key;
    }
}

// The clock lambda captures `now` by reference, so the set sees every change. At 2025-02-01
// 00:00:01 the current month is February, and requery yields only row 7, stamped at exactly
// midnight on the first. At 31 March the last month is February, still row 7, and an empty sort
// text is accepted.
TEST(EvalStandard, MonthFollowsTheClockAtEveryRun)
{
    StandardDb e;
    QDateTime now = at("2025-01-15 12:00:00");
    EvalRecordSet rs(e.db, [&now] { return now; });
    ASSERT_TRUE(rs.open(std_filter::kCurrentMonth, std_filter::kStandardSort));
    EXPECT_EQ(nrs(rs), (std::vector<qint64>{3, 4, 6}));
    now = at("2025-02-01 00:00:01");
    ASSERT_TRUE(rs.requery());
    EXPECT_EQ(nrs(rs), (std::vector<qint64>{7}));
    // Last month seen from March of a leap year and from 31 March.
    now = at("2025-03-31 10:00:00");
    ASSERT_TRUE(rs.open(std_filter::kLastMonth, ""));
    EXPECT_EQ(nrs(rs), (std::vector<qint64>{7}));
}

// Pins the exact statement text, double spaces included. An empty filter drops WHERE and an empty
// sort drops ORDER BY, and a trailing space is left only when the WHERE part is empty.
TEST(EvalStandard, QueryTextForms)
{
    EXPECT_EQ(evaluationQueryText("", ""), "SELECT  *  FROM StdEval ");
    EXPECT_EQ(evaluationQueryText("", "Date_Time ASC, Nr ASC"), "SELECT  *  FROM StdEval  ORDER BY Date_Time ASC, Nr ASC");
    EXPECT_EQ(evaluationQueryText("(AccessMode = 1)", "Nr ASC"),
              "SELECT  *  FROM StdEval WHERE (AccessMode = 1) ORDER BY Nr ASC");
    EXPECT_EQ(evaluationQueryText("(AccessMode = 1)", ""), "SELECT  *  FROM StdEval WHERE (AccessMode = 1)");
}

// Users and patterns of the grammar table; one event a day, in Nr order.
struct GrammarDb : evaltest::EventDb {
    // Thirteen users give Nr 1 to 13 on March 1 to 13, 2024, with day i being Nr i. For example,
    // day 3 ("O'Neill") gets InterfaceNr (3%4)+1 = 4, AccessMode 2, CodeCardID "1003", Von "PAD 3
    // Tür" and Status 2. The null entry on day 8 becomes a start row with AccessMode 0, a null
    // user and a null status.
    GrammarDb()
    {
        // The names cover quotes, spaces, case and umlaut variants, LIKE metacharacters, the empty
        // text, and a name that reads like grammar.
        const char *users[] = {"Meier", "Meyer", "O'Neill", "Anna Maria", "MÜLLER", "müller", "Mueller", nullptr,
                               "50% Rabatt", "a_b", "[x]", "", "Zoë ) AND User"};
        int day = 1;
        for (const char *u : users) {
            const QString when = QStringLiteral("2024-03-%1 12:00:00").arg(day, 2, 10, QLatin1Char('0'));
            if (u)
                add({(day % 4) + 1, 1 + (day % 2), QString::number(1000 + day), QString::fromUtf8(u),
                     QStringLiteral("PAD %1 Tür").arg(day % 8), when, 1 + (day % 2)});
            else
                add({1, 0, "Start", null(), null(), when, null()});
            ++day;
        }
    }
};

// With the clock at 15 April 2024, March 2024 is last month, so every row is in it. '*' and '?'
// act as wildcards, '#' matches one digit, and [a-m] or [!a-m] match one character of a class. '%'
// matches nothing and 'müller' matches both MÜLLER and müller but not Mueller. The null user of
// row 8 is in neither a LIKE nor a NOT LIKE result. Month() compares only the month number: 13
// months back is March 2023, month 3, so all rows match. Four months back is December 2023, whose
// year 2023 matches none.
TEST(EvalGrammar, FormsGiveTheExpectedRows)
{
    GrammarDb e;
    EvalRecordSet rs(e.db, [] { return at("2024-04-15 08:00:00"); });
    struct Case {
        const char *filter;
        std::vector<qint64> expected;
    } cases[] = {
        {"", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"(User LIKE 'Mei*')", {1}},
        {"(User LIKE 'Me?er')", {1, 2}},
        {"(User LIKE 'O''Neill')", {3}},
        {"(User LIKE 'Anna Maria')", {4}},
        {"(User LIKE '*ria')", {4}},
        {"(User LIKE '*na M*')", {4}},
        {"(User LIKE 'müller')", {5, 6}},
        {"(User NOT LIKE '*ü*')", {1, 2, 3, 4, 7, 9, 10, 11, 12, 13}},
        {"(User LIKE '')", {12}},
        {"(User NOT LIKE '')", {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 13}},
        {"(User LIKE '50%*')", {9}},
        {"(User LIKE '%')", {}},
        {"(User LIKE 'a_b')", {10}},
        {"(User LIKE 'a?b')", {10}},
        {"(User LIKE '[[]x]')", {11}},
        {"(User LIKE '[x*')", {11}},
        {"(User LIKE '[a-m]*')", {1, 2, 4, 5, 6, 7, 10}},
        {"(User LIKE '[!a-m]*')", {3, 9, 11, 13}},
        {"(User LIKE '*) AND User')", {13}},
        {"(CodeCardID LIKE '100#')", {1, 2, 3, 4, 5, 6, 7, 9}},
        {"(Von LIKE 'PAD 3*')", {3, 11}},
        {"(InterfaceNr = 1 OR InterfaceNr = 3)", {2, 4, 6, 8, 10, 12}},
        {"(InterfaceNr = 1 AND InterfaceNr = 3) AND (User LIKE 'Mei*')", {}},
        {"(InterfaceNr >= 3) AND (AccessMode <> 1)", {3, 7, 11}},
        {"(Status <> 1)", {1, 3, 5, 7, 9, 11, 13}},
        {"(AccessMode = 0)", {8}},
        {"(Date_Time >= DateValue('2024-03-02') AND Date_Time < DateValue('2024-03-04'))", {2, 3}},
        {"(Date_Time >= DateValue('2024-03-02') AND Date_Time <= DateValue('2024-03-04'))", {2, 3}},
        {"(Month(Date_Time) = Month(DateAdd(\"m\", -1, Date())) AND Year(Date_Time) = Year(DateAdd(\"m\", -1, Date())))",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"(Month(Date_Time) = Month(Date()) AND Year(Date_Time) = Year(Date()))", {}},
        {"(Year(Date_Time) = Year(Date()))", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"(Year(Date_Time) = Year(DateAdd(\"m\", -4, Date())))", {}},
        {"(Month(Date_Time) = Month(Date()))", {}},
        {"(Month(Date_Time) = Month(DateAdd(\"m\", -13, Date())))", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        // Stored forms: other case, brackets, single-quoted interval.
        {"(accessmode = 0)", {8}},
        {"(USER like 'mei*')", {1}},
        {"([User] LIKE 'Mey*')", {2}},
        {"(month(date_time) = month(dateadd('m', -1, date())) and year(date_time) = year(dateadd('m', -1, date())))",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"((InterfaceNr = 2) OR (User LIKE 'O*')) AND (Status = 2)", {1, 3, 5, 9, 13}},
    };
    // ASSERT stops at the first refused filter and prints the filter with the set's error.
    for (const Case &c : cases) {
        ASSERT_TRUE(rs.open(QString::fromUtf8(c.filter), "Nr ASC"))
            << c.filter << ": " << rs.lastError().toStdString();
        EXPECT_EQ(nrs(rs), c.expected) << c.filter;
    }
}

// No clock is passed, since no sort depends on it. Sort texts ignore case and default to
// ascending. For "InterfaceNr, Nr DESC", interface 1 holds days 4, 8 and 12, giving 12, 8, 4, then
// interface 2 holds 13, 9, 5, 1. In the Status DESC case, status 2 (odd days) comes first by user,
// the null status of row 8 comes last, and a repeated Date_Time key is accepted.
TEST(EvalGrammar, SortTexts)
{
    GrammarDb e;
    EvalRecordSet rs(e.db);
    struct Case {
        const char *sort;
        std::vector<qint64> expected;
    } cases[] = {
        {"", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"DATE_TIME ASC", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"Date_Time DESC, Nr ASC", {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        // NULL first, the empty name, then German order; MÜLLER = müller, Nr decides.
        {"User ASC, Date_Time ASC, Nr ASC", {8, 12, 9, 11, 10, 4, 1, 2, 7, 5, 6, 3, 13}},
        {"user desc", {13, 3, 5, 6, 7, 2, 1, 4, 10, 11, 9, 12, 8}},
        {"InterfaceNr, Nr DESC", {12, 8, 4, 13, 9, 5, 1, 10, 6, 2, 11, 7, 3}},
        {"Status DESC, User ASC, Date_Time DESC, Date_Time ASC, Nr ASC", {9, 11, 1, 7, 5, 3, 13, 12, 10, 4, 2, 6, 8}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(rs.open("", c.sort)) << c.sort << ": " << rs.lastError().toStdString();
        EXPECT_EQ(nrs(rs), c.expected) << c.sort;
    }
}

// Each text is stored in UserDefEvals and read back before it is opened, as a stored evaluation
// would be. Filters are paired with a valid sort and sorts with a null filter, so each row carries
// exactly one bad text.
TEST(EvalGrammar, HostileStoredTextsAreRefusedAndNeverRun)
{
    GrammarDb e;
    const char *filters[] = {
        "(SELECT count(*) FROM StdEval) > 0",
        "(AccessMode = 1); DELETE FROM StdEval",
        "(AccessMode = 1) -- comment",
        "(AccessMode = randomblob(9))",
        "(Unknown = 1)",
        "(TransAdr = 17)",
        "(User = 'Meier')",
        "(User LIKE 'a' COLLATE BINARY)",
        "(AccessMode = 1",
        "(User LIKE 'open)",
        "(InterfaceNr = 1.5)",
        "(Date_Time >= DateValue('01.03.2024'))",
        "(Month(Date_Time) = Month(Now()))",
        "(InterfaceNr IN (1, 2))",
        "1 = 1",
    };
    const char *sorts[] = {
        "User COLLATE BINARY",
        "Nr; DELETE FROM StdEval",
        "randomblob(9)",
        "(SELECT 1)",
        "Unknown ASC",
        "Nr ASC -- x",
        "User ASC,",
        "User UP",
    };
    // Counted before any open, so the final check shows that no statement changed the events.
    const int events = e.count("StdEval");
    // Stored as a user-defined evaluation would hold them.
    for (const char *f : filters)
        ASSERT_TRUE(e.db.insertRow("UserDefEvals", {{"UserDefEvalName", QString("f")},
                                                    {"Filter", QString::fromUtf8(f)},
                                                    {"Sort", QString("Date_Time ASC, Nr ASC")},
                                                    {"Fields", QString(std_filter::kAllFields)}}));
    for (const char *s : sorts)
        ASSERT_TRUE(e.db.insertRow("UserDefEvals",
                                   {{"UserDefEvalName", QString("s")}, {"Filter", QString()}, {"Sort", QString(s)},
                                    {"Fields", QString(std_filter::kAllFields)}}));
    const int stored = e.count("UserDefEvals");
    // The rows come back ordered by LowLevelNumber, and each one must be refused.
    kape::db::RecordSet defs = e.db.openTable("UserDefEvals", "LowLevelNumber");
    ASSERT_TRUE(defs.isValid());
    EvalRecordSet rs(e.db);
    for (bool ok = defs.moveFirst(); ok; ok = defs.moveNext()) {
        const QString filter = defs.value("Filter").toString();
        const QString sort = defs.value("Sort").toString();
        // The trace starts just before this open, so it sees only the statements this open would
        // run. An empty trace shows the refusal comes before any SQL reaches the handle.
        evaltest::StatementTrace trace(e.handle());
        EXPECT_FALSE(rs.open(filter, sort)) << filter.toStdString() << " / " << sort.toStdString();
        EXPECT_FALSE(rs.refusal().reason.isEmpty()) << filter.toStdString() << " / " << sort.toStdString();
        EXPECT_FALSE(rs.isOpen());
        EXPECT_TRUE(trace.statements.isEmpty()) << trace.statements.join("\n").toStdString();
        // Checking alone refuses them as well.
        EXPECT_FALSE((checkFilterText(filter).reason + checkSortText(sort).reason).isEmpty());
    }
    EXPECT_EQ(e.count("StdEval"), events);
    EXPECT_EQ(e.count("UserDefEvals"), stored);
}

// Equality chains over one field: one IN list of bound values, at any
// length and bracketing, with the rows of the plain terms.
TEST(EvalGrammar, EqualityChainsRunAsOneListWithTheSameRows)
{
    // The first block checks only the translated text and bound values. Equal terms on one field
    // merge into one IN list in the place of the first term, and the other terms keep their order.
    // Date values are bound as midnight texts, e.g. DateValue('2024-03-02') becomes "2024-03-02
    // 00:00:00".
    const QDateTime now = at("2024-04-15 08:00:00");
    // The form: the chain's terms in one list in the place of its first,
    // the other terms as they were.
    {
        const EvalQuery q = translateEvaluation(
            "(InterfaceNr = 1 OR Status = 2 OR (InterfaceNr = 3 OR InterfaceNr = 4) OR "
            "Date_Time = DateValue('2024-03-02') OR Date_Time = DateValue('2024-03-05'))",
            "", now);
        ASSERT_TRUE(q.ok) << q.refusal.reason.toStdString();
        EXPECT_EQ(q.where.toStdString(), "(InterfaceNr IN (?, ?, ?) OR (Status = ? OR Date_Time IN (?, ?)))");
        EXPECT_EQ(q.values, (QVariantList{1, 3, 4, 2, "2024-03-02 00:00:00", "2024-03-05 00:00:00"}));
    }

    // Events 1..n, one a day at midnight or noon.
    struct Row {
        qint64 nr;
        int iface, mode, status;
        QDate day;
        bool midnight;
    };
    evaltest::EventDb e;
    std::vector<Row> rows;
    {
        kape::db::Transaction tx(e.db);
        for (int i = 0; i < 2000; ++i) {
            // Event i gets InterfaceNr 1+i%4, AccessMode 1+i%3, Status 1, 2, 4 or 8, and the day
            // 2020-01-01 plus i/2, at midnight for even i. For example, i = 5 gives interface 2,
            // mode 3, status 2, on 3 January at noon.
            Row r{0, 1 + i % 4, 1 + i % 3, 1 << (i % 4), QDate(2020, 1, 1).addDays(i / 2), i % 2 == 0};
            const QString when = r.day.toString("yyyy-MM-dd") + (r.midnight ? " 00:00:00" : " 12:00:00");
            r.nr = e.add({r.iface, r.mode, QString::number(i), "U", "PAD 1", when, r.status});
            rows.push_back(r);
        }
        tx.commit();
    }
    // Joins n terms into one bracketed OR chain such as "(Nr = 1 OR Nr = 8)".
    auto chain = [](int n, const std::function<QString(int)> &term) {
        QStringList t;
        for (int i = 0; i < n; ++i)
            t << term(i);
        return QLatin1Char('(') + t.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    };
    // i*7 mod 2500 + 1: for example, i = 0 gives 1, i = 1 gives 8 and i = 400 gives 301. Since 7
    // and 2500 share no factor, the first 1500 values differ, and those above 2000 match no event.
    auto nrOf = [](int i) { return qint64(i) * 7 % 2500 + 1; };   // some beyond the last event
    std::set<qint64> chosen;
    for (int i = 0; i < 1500; ++i)
        chosen.insert(nrOf(i));
    // Brackets nested as deep as the grammar allows.
    QString leftNested = QStringLiteral("Nr = %1").arg(nrOf(0));
    for (int i = 1; i < 60; ++i)
        leftNested = QStringLiteral("(%1 OR Nr = %2)").arg(leftNested).arg(nrOf(i));
    std::set<qint64> first60;
    for (int i = 0; i < 60; ++i)
        first60.insert(nrOf(i));
    std::set<qint64> first900;
    for (int i = 0; i < 900; ++i)
        first900.insert(nrOf(i));
    // Every third day from 2020-01-01. A DateValue term means midnight, so only the even, midnight
    // events of these days match.
    std::set<QDate> days;
    for (int i = 0; i < 300; ++i)
        days.insert(QDate(2020, 1, 1).addDays(i * 3));

    // Each filter text is paired with a predicate over the in-memory rows. The expected list holds
    // the rows the predicate accepts, in Nr order, which matches the "Nr ASC" the set is opened
    // with.
    const struct Case {
        QString filter;
        std::function<bool(const Row &)> holds;
    } cases[] = {
        {chain(1500, [&](int i) { return QStringLiteral("Nr = %1").arg(nrOf(i)); }),
         [&](const Row &r) { return chosen.count(r.nr) > 0; }},
        {leftNested, [&](const Row &r) { return first60.count(r.nr) > 0; }},
        {chain(1500, [&](int i) { return i % 3 == 0 ? QStringLiteral("(Nr = %1)").arg(nrOf(i))
                                                     : QStringLiteral("Nr = %1").arg(nrOf(i)); })
             + QStringLiteral(" AND (AccessMode = 2 OR Status = 1 OR AccessMode = 3)"),
         [&](const Row &r) { return chosen.count(r.nr) > 0 && (r.mode == 2 || r.status == 1 || r.mode == 3); }},
        {chain(300, [&](int i) { return QStringLiteral("Date_Time = DateValue('%1')")
                                            .arg(QDate(2020, 1, 1).addDays(i * 3).toString("yyyy-MM-dd")); }),
         [&](const Row &r) { return r.midnight && days.count(r.day) > 0; }},
        {chain(900, [&](int i) { return QStringLiteral("(Nr = %1 AND InterfaceNr <> 2)").arg(nrOf(i)); }),
         [&](const Row &r) { return r.iface != 2 && first900.count(r.nr) > 0; }},
    };
    EvalRecordSet rs(e.db, [now] { return now; });
    for (const Case &c : cases) {
        const EvalQuery q = translateEvaluation(c.filter, "", now);
        ASSERT_TRUE(q.ok) << c.filter.left(60).toStdString() << ": " << q.refusal.reason.toStdString();
        ASSERT_TRUE(rs.open(c.filter, "Nr ASC")) << c.filter.left(60).toStdString() << ": "
                                                 << rs.lastError().toStdString();
        std::vector<qint64> expected;
        for (const Row &r : rows)
            if (c.holds(r))
                expected.push_back(r.nr);
        // Keeps a case from passing on two empty lists.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(nrs(rs), expected) << c.filter.left(60).toStdString();
    }
    // A plain chain is one list, whatever its bracketing.
    EXPECT_EQ(translateEvaluation(cases[0].filter, "", now).where.count(" OR "), 0);
    EXPECT_EQ(translateEvaluation(leftNested, "", now).where.count(" OR "), 0);

    // More values than one statement binds are still refused before they run.
    const EvalQuery tooMany = translateEvaluation(
        chain(33000, [](int i) { return QStringLiteral("Nr = %1").arg(i); }), "", now);
    EXPECT_FALSE(tooMany.ok);
    EXPECT_EQ(tooMany.refusal.textNr, 5575);
}

// Opens a filter with a quoted name, a number and dates, moves to the first row, then checks every
// traced statement. None may contain "Neill", "2024" or "= 4", so the values must reach the
// database only as bound parameters.
TEST(EvalGrammar, AcceptedTextsRunWithBoundValuesOnly)
{
    GrammarDb e;
    EvalRecordSet rs(e.db, [] { return at("2024-04-15 08:00:00"); });
    evaltest::StatementTrace trace(e.handle());
    ASSERT_TRUE(rs.open("(User LIKE 'O''Neill') AND (InterfaceNr = 4) AND "
                        "(Date_Time >= DateValue('2024-03-01') AND Date_Time < DateValue('2024-03-04'))",
                        "User DESC"));
    rs.moveFirst();
    ASSERT_FALSE(trace.statements.isEmpty());
    for (const QString &s : trace.statements) {
        EXPECT_FALSE(s.contains("Neill")) << s.toStdString();
        EXPECT_FALSE(s.contains("2024")) << s.toStdString();
        EXPECT_FALSE(s.contains("= 4")) << s.toStdString();
    }
}

} // namespace
