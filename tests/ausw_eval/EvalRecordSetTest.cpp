// The windowed record set: windows, jumps, finds, clones, requery and what
// it leaves open between calls; the table model over it.
#include "Ausw/evaluations/EvalRecordSet.h"
#include "Ausw/evaluations/EvalTableModel.h"
#include "Ausw/shell/AuswShell.h"
#include "EvalTestDb.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <random>

using namespace kape::ausw;
using evaltest::null;

namespace {

// Every bound below is built from these three numbers: a far jump is expected to read exactly 25
// rows, the cache never to hold more than 100 + 25 + 60 = 185 rows, and model reads near the end
// at most 60 + 25 rows.
const EvalRecordSetOptions kSmall{25, 100, 60};

// 3000 events over some days; users with umlauts and NULLs, equal dates.
struct BigDb : evaltest::EventDb {
    explicit BigDb(int n = 3000)
    {
        // Rows cycle through these ten users by i % 10, so each spelling appears n / 10 times; the
        // empty text is stored as '' by evaltest::text and the null pointer becomes a NULL user,
        // so sorts by User meet NULLs, empty texts and near-identical spellings.
        const char *users[] = {"Meier", "Müller", "MÜLLER", "Mueller", "Özil", "Ostermann", "Straße", "Strasse", "", nullptr};
        // All inserts share one transaction, committed below, so building 3000 rows is one write.
        kape::db::Transaction tx(db);
        for (int i = 0; i < n; ++i) {
            const char *u = users[i % 10];
            // Worked values: i = 0 gives 0, i = 3 gives 1, i = 4 gives 2, i = 5 gives 4, and i =
            // 97 gives 0 although 97 % 3 is 1, because the % 97 test wins.
            const int mode = (i % 97 == 0) ? 0 : (i % 3 == 0 ? 1 : (i % 3 == 1 ? 2 : 4));
            // Several rows share each second.
            const QString when = QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                                     .addSecs((i / 3) * 3600)
                                     .toString("yyyy-MM-dd HH:mm:ss");
            // InterfaceNr cycles 1 to 4, so "(InterfaceNr = 2)" keeps 750 of 3000 rows and 9
            // matches none; the date steps one hour every three rows (i = 7 gives 02:00:00), and
            // Status is NULL exactly when the mode is 0, else 1 << (i % 4), e.g. i = 5 gives 2.
            add({1 + (i % 4), mode, QString::number(i % 50), u ? QVariant(QString::fromUtf8(u)) : null(),
                 QStringLiteral("PAD %1").arg(i % 8), when, mode == 0 ? null() : QVariant(1 << (i % 4))});
        }
        tx.commit();
    }
};

// sqlite3_next_stmt with a null start returns the first statement prepared on the connection, so
// this holds only if no statement is prepared at all, stepping or not.
bool noStatementOpen(sqlite3 *h)
{
    return sqlite3_next_stmt(h, nullptr) == nullptr;
}

// filter and sort are the texts given to the record set; where and orderBy build the plain SQL
// that yields the expected Nr order for the same rows.
struct OrderCase {
    const char *filter;
    const char *sort;
    const char *where;      // the same rows for the reference query
    const char *orderBy;    // the reference order
};

// Each reference order ends in Nr so equal dates and equal users still have one order; the third
// case repeats Date_Time in the sort and its reference keeps only the first, descending, mention.
const OrderCase kOrders[] = {
    {"", "Date_Time ASC, Nr ASC", "", "ORDER BY Date_Time, Nr"},
    {"", "", "", "ORDER BY Nr"},
    {"(AccessMode <> 1)", "User DESC, Date_Time DESC, Date_Time ASC, Nr ASC", "AccessMode <> 1",
     "ORDER BY \"User\" COLLATE kape_de DESC, Date_Time DESC, Nr"},
    {"", "Status ASC, User ASC", "", "ORDER BY Status, \"User\" COLLATE kape_de, Nr"},
    {"(User LIKE 'm*')", "Von DESC, Nr DESC", "jet_like(\"User\", 'm*')", "ORDER BY Von COLLATE kape_de DESC, Nr DESC"},
};

// Besides matching each position, the count query must run once per open and never again, however
// the rows are reached.
TEST(EvalRecordSet, EveryPositionHoldsTheRowOfThePlainQuery)
{
    BigDb e;
    for (const OrderCase &c : kOrders) {
        const std::vector<qint64> ref = e.reference(c.where, {}, c.orderBy);
        EvalRecordSet rs(e.db, {}, kSmall);
        ASSERT_TRUE(rs.open(c.filter, c.sort)) << rs.lastError().toStdString();
        ASSERT_EQ(rs.recordCount(), int(ref.size())) << c.sort;
        EXPECT_EQ(rs.stats().counts, 1);
        // Forward, backward from the end, and in random jumps.
        for (int p = 0; p < rs.recordCount(); ++p) {
            const EvalRow *r = rs.row(p);
            ASSERT_TRUE(r) << p;
            ASSERT_EQ(r->nr(), ref[size_t(p)]) << c.sort << " forward at " << p;
            // The cache must stay within 100 + 25 + 60 = 185 rows while walking all 3000 rows.
            ASSERT_LE(rs.cachedRows(), 100 + 25 + 60);
        }
        // A second record set starts with an empty cache, so the backward walk really reads from
        // the end rather than from what the forward walk kept.
        EvalRecordSet back(e.db, {}, kSmall);
        ASSERT_TRUE(back.open(c.filter, c.sort));
        for (int p = back.recordCount() - 1; p >= 0; --p)
            ASSERT_EQ(back.row(p)->nr(), ref[size_t(p)]) << c.sort << " backward at " << p;
        // A fixed seed makes the 300 jumps the same on every run.
        std::mt19937 rng(17);
        std::uniform_int_distribution<int> pos(0, rs.recordCount() - 1);
        for (int i = 0; i < 300; ++i) {
            const int p = pos(rng);
            ASSERT_EQ(rs.row(p)->nr(), ref[size_t(p)]) << c.sort << " jump to " << p;
            if (i % 10 == 0) {
                // Every tenth jump checks that reading left no statement prepared between calls.
                ASSERT_TRUE(noStatementOpen(e.handle()));
            }
        }
        EXPECT_EQ(rs.stats().counts, 1);
    }
}

// Only a jump far from cached rows may read by position; moving to the last row and stepping back
// from a read row must not.
TEST(EvalRecordSet, JumpsReadFromTheTargetOn)
{
    BigDb e;
    const std::vector<qint64> ref = e.reference("", {}, "ORDER BY Date_Time, Nr");
    EvalRecordSet rs(e.db, {}, kSmall);
    ASSERT_TRUE(rs.open("", "Date_Time ASC, Nr ASC"));
    // Last row: read from the end, by no position.
    ASSERT_TRUE(rs.moveLast());
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), ref.back());
    EXPECT_EQ(rs.stats().positionReads, 0);
    EXPECT_LE(rs.stats().rowsRead, 25);
    // A far jump reads one window from its target.
    const qint64 readBefore = rs.stats().rowsRead;
    ASSERT_TRUE(rs.moveTo(1200));
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), ref[1200]);
    EXPECT_EQ(rs.stats().positionReads, 1);
    EXPECT_EQ(rs.stats().rowsRead - readBefore, 25);
    // The row above it comes by keyset from the row read.
    ASSERT_TRUE(rs.movePrevious());
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), ref[1199]);
    EXPECT_EQ(rs.stats().positionReads, 1);
    // First row, BOF and EOF.
    ASSERT_TRUE(rs.moveFirst());
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), ref.front());
    // Stepping back from the first row fails and leaves the set at BOF.
    EXPECT_FALSE(rs.movePrevious());
    EXPECT_TRUE(rs.bof());
    ASSERT_TRUE(rs.moveLast());
    // Stepping past the last row fails, sets EOF and leaves no readable value.
    EXPECT_FALSE(rs.moveNext());
    EXPECT_TRUE(rs.eof());
    EXPECT_FALSE(rs.value(EvalField::Nr).isValid());
    EXPECT_TRUE(noStatementOpen(e.handle()));
}

TEST(EvalRecordSet, EmptyRun)
{
    // InterfaceNr is only ever 1 to 4, so the filter below matches no row of the ten.
    BigDb e(10);
    EvalRecordSet rs(e.db);
    ASSERT_TRUE(rs.open("(InterfaceNr = 9)", ""));
    EXPECT_EQ(rs.recordCount(), 0);
    EXPECT_TRUE(rs.bof());
    EXPECT_TRUE(rs.eof());
    EXPECT_FALSE(rs.moveFirst());
    EXPECT_FALSE(rs.moveLast());
    EXPECT_EQ(rs.row(0), nullptr);
    // Requery of an empty run succeeds and still has no current row.
    ASSERT_TRUE(rs.requery());
    EXPECT_FALSE(rs.hasCurrent());
}

TEST(EvalRecordSet, FindsInTheViewsOrder)
{
    BigDb e;
    // The reference sorts User with the same kape_de collation the record set is expected to use,
    // with Nr breaking ties.
    const std::vector<qint64> ref = e.reference("", {}, "ORDER BY \"User\" COLLATE kape_de, Nr");
    EvalRecordSet rs(e.db, {}, kSmall);
    ASSERT_TRUE(rs.open("", "User ASC"));
    auto isOzil = [](const EvalRow &r) { return r[EvalField::User].toString() == QString::fromUtf8("Özil"); };
    ASSERT_TRUE(rs.findFirst(isOzil));
    const int first = rs.position();
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), ref[size_t(first)]);
    EXPECT_EQ(rs.value(EvalField::User).toString(), QString::fromUtf8("Özil"));
    // The test expects the next match right after the first, since equal users lie together in
    // this order.
    ASSERT_TRUE(rs.findNext(isOzil));
    EXPECT_EQ(rs.position(), first + 1);
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), ref[size_t(first + 1)]);
    // No match: the current row stays.
    ASSERT_FALSE(rs.findNext([](const EvalRow &r) { return r.nr() == -5; }));
    EXPECT_TRUE(rs.noMatch());
    EXPECT_EQ(rs.position(), first + 1);
    // By Nr.
    ASSERT_TRUE(rs.findNr(ref[2345]));
    EXPECT_EQ(rs.position(), 2345);
    ASSERT_TRUE(rs.moveNext());
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), ref[2346]);
    // 999999 is no Nr among 3000 rows, so the find fails and the row stays at 2346.
    EXPECT_FALSE(rs.findNr(999999));
    EXPECT_EQ(rs.position(), 2346);
    EXPECT_TRUE(noStatementOpen(e.handle()));
}

// The clone counts and streams all rows of the same filter and order while the original keeps its
// position at 500 untouched.
TEST(EvalRecordSet, CloneStreamsWithItsOwnCursor)
{
    BigDb e;
    const std::vector<qint64> ref = e.reference("AccessMode = 2", {}, "ORDER BY Date_Time DESC, Nr");
    EvalRecordSet rs(e.db, {}, kSmall);
    ASSERT_TRUE(rs.open("(AccessMode = 2)", "Date_Time DESC"));
    ASSERT_TRUE(rs.moveTo(500));
    EvalCursor c = rs.clone();
    EXPECT_EQ(c.recordCount(), int(ref.size()));
    std::vector<qint64> got;
    for (bool ok = c.moveFirst(); ok; ok = c.moveNext()) {
        got.push_back(c.value(EvalField::Nr).toLongLong());
        // Every 100 streamed rows the clone must have left no statement prepared.
        if (got.size() % 100 == 0) {
            ASSERT_TRUE(noStatementOpen(e.handle()));
        }
    }
    EXPECT_TRUE(c.eof());
    EXPECT_EQ(got, ref);
    EXPECT_EQ(rs.position(), 500);
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), ref[500]);
}

TEST(EvalRecordSet, LaterEventsJoinAtRequeryWhichKeepsTheRow)
{
    BigDb e(500);
    EvalRecordSet rs(e.db, {}, kSmall);
    ASSERT_TRUE(rs.open("", "Date_Time ASC, Nr ASC"));
    ASSERT_TRUE(rs.moveTo(300));
    const qint64 nr = rs.value(EvalField::Nr).toLongLong();
    // Cloned before the logger writes, so it is expected to stream the old 500 rows.
    EvalCursor c = rs.clone();

    // The logging program writes on its own connection, also events that
    // sort before the current row.
    kape::db::Database logger;
    ASSERT_TRUE(logger.open(e.path, kape::db::OpenOptions{true}));
    // One row sorts before all others and one after, so the requery must shift the current row by
    // one.
    for (const char *when : {"2023-12-31 10:00:00", "2030-01-01 00:00:00"})
        ASSERT_TRUE(logger.exec("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", Von, Date_Time, "
                                "Status) VALUES (1, 1, '1', 'Neu', 'PAD 1', ?, 1)",
                                {QString(when)}));
    // The writer's checkpoint is not held up by the open evaluation.
    bool ok = false;
    kape::db::Query cp = logger.query("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(cp.next());
    EXPECT_EQ(cp.value(0).toInt(), 0) << "checkpoint blocked";
    // Finishing the query releases its statement so it does not hold the connection.
    cp.finish();

    // Until the requery the run shows neither new row, at either end.
    EXPECT_EQ(rs.recordCount(), 500);
    ASSERT_TRUE(rs.moveLast());
    EXPECT_NE(rs.value(EvalField::User).toString(), "Neu");
    ASSERT_TRUE(rs.moveFirst());
    EXPECT_NE(rs.value(EvalField::User).toString(), "Neu");
    int streamed = 0;
    for (bool more = c.moveFirst(); more; more = c.moveNext())
        ++streamed;
    EXPECT_EQ(streamed, 500);

    ASSERT_TRUE(rs.moveTo(300));
    ASSERT_TRUE(rs.requery());
    // After the requery the count is 502, the same Nr stays current, and its position moves from
    // 300 to 301 because one new row sorts before it.
    EXPECT_EQ(rs.recordCount(), 502);
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), nr);
    EXPECT_EQ(rs.position(), 301);
    ASSERT_TRUE(rs.moveFirst());
    EXPECT_EQ(rs.value(EvalField::User).toString(), "Neu");
    (void)ok;
}

// When the current row has been deleted, the requery still counts the rows but leaves no current
// row, at BOF.
TEST(EvalRecordSet, RequeryOfAVanishedRowGoesToBof)
{
    BigDb e(100);
    EvalRecordSet rs(e.db);
    ASSERT_TRUE(rs.open("", ""));
    ASSERT_TRUE(rs.moveTo(10));
    const qint64 nr = rs.value(EvalField::Nr).toLongLong();
    // Deleting on the same connection removes the current row between the open and the requery.
    ASSERT_TRUE(e.db.exec("DELETE FROM StdEval WHERE Nr = ?", {nr}));
    ASSERT_TRUE(rs.requery());
    EXPECT_EQ(rs.recordCount(), 99);
    EXPECT_TRUE(rs.bof());
}

TEST(EvalRecordSet, RefusedTextLeavesItClosed)
{
    BigDb e(10);
    EvalRecordSet rs(e.db);
    ASSERT_TRUE(rs.open("", ""));
    // This text is refused; the set does not fall back to the earlier open run but ends closed
    // with zero rows and a refusal reason.
    EXPECT_FALSE(rs.open("(User = 1)", ""));
    EXPECT_FALSE(rs.isOpen());
    EXPECT_EQ(rs.recordCount(), 0);
    EXPECT_FALSE(rs.refusal().reason.isEmpty());
    EXPECT_FALSE(rs.requery());
}

// The model exposes seven columns, reads only the rows asked for, and gives Nr through NrRole
// though Nr has no column.
TEST(EvalTableModel, ShowsTheRowsItIsAskedFor)
{
    BigDb e;
    const std::vector<qint64> ref = e.reference("", {}, "ORDER BY Date_Time, Nr");
    EvalRecordSet rs(e.db, {}, kSmall);
    EvalTableModel model(rs);
    // The tester checks the model's invariants as it changes and reports breaches as warnings
    // instead of failing at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_TRUE(model.open("", "Date_Time ASC, Nr ASC"));
    EXPECT_EQ(model.rowCount(), 3000);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "User");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "Date_Time");
    // Reading rows 2999 and 2990 must read at most 60 + 25 rows, not everything before them.
    const qint64 before = rs.stats().rowsRead;
    EXPECT_EQ(model.data(model.index(2999, 0), EvalTableModel::NrRole).toLongLong(), ref[2999]);
    EXPECT_EQ(model.data(model.index(2990, 5)).toString(),
              e.db.scalar("SELECT Date_Time FROM StdEval WHERE Nr = ?", {ref[2990]}).toString());
    EXPECT_LE(rs.stats().rowsRead - before, 60 + 25);
    EXPECT_EQ(model.data(model.index(1500, 3)).toString(),
              e.db.scalar("SELECT \"User\" FROM StdEval WHERE Nr = ?", {ref[1500]}).toString());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    ASSERT_TRUE(model.open("(InterfaceNr = 2)", ""));
    // InterfaceNr 2 is every fourth row, so 750 of 3000.
    EXPECT_EQ(model.rowCount(), 750);
    EXPECT_EQ(EvalTableModel::columnOfField(EvalField::Status), 6);
    // Nr is not a visible column, so its column is -1.
    EXPECT_EQ(EvalTableModel::columnOfField(EvalField::Nr), -1);
}

} // namespace

namespace {

// The query plan of a statement, one detail line each.
QStringList planOf(sqlite3 *h, const QString &sql)
{
    // On a failed prepare the list holds a single "prepare failed" line, which the test below
    // looks for.
    QStringList out;
    sqlite3_stmt *st = nullptr;
    const QByteArray text = ("EXPLAIN QUERY PLAN " + sql).toUtf8();
    if (sqlite3_prepare_v2(h, text.constData(), -1, &st, nullptr) != SQLITE_OK)
        return {QString("prepare failed: ") + sqlite3_errmsg(h)};
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return out;
}

// Every statement the set sends while opening, moving and finding must run without a temporary
// sort, and each row read must use the date index or a rowid lookup.
TEST(EvalRecordSet, StandardOrderIsServedByTheDateIndex)
{
    BigDb e(200);
    EvalRecordSet rs(e.db, {}, kSmall);
    // The trace records every statement from here on, both as sent and with values written in.
    evaltest::StatementTrace trace(e.handle());
    ASSERT_TRUE(rs.open(std_filter::kLastMonth, std_filter::kStandardSort));
    ASSERT_TRUE(rs.open("", std_filter::kStandardSort));
    rs.moveFirst();
    rs.moveLast();
    rs.moveTo(100);
    rs.movePrevious();
    // Position 150 is read first, so findNr searches by a Nr known to be in the run.
    ASSERT_TRUE(rs.findNr(rs.row(150)->nr()));
    int reads = 0;
    // As sent, and as the sqlite3 shell would run them with the values
    // written in (a LIMIT of 1 written in must not turn the plan to a sort).
    for (const QString &sql : trace.statements + trace.expanded) {
        const QStringList plan = planOf(e.handle(), sql);
        const QString all = plan.join(" | ");
        EXPECT_FALSE(all.contains("TEMP B-TREE")) << sql.toStdString() << "\n" << all.toStdString();
        EXPECT_FALSE(all.contains("prepare failed")) << all.toStdString();
        // Statements starting with this select list are the row reads; others such as counts are
        // checked only for sorts.
        if (sql.startsWith("SELECT InterfaceNr")) {
            ++reads;
            EXPECT_TRUE(all.contains("StdEval_Date_Time") || all.contains("INTEGER PRIMARY KEY (rowid=?)"))
                << sql.toStdString() << "\n" << all.toStdString();
        }
    }
    // The opens and moves above must give at least eight traced row reads across both lists.
    EXPECT_GE(reads, 8);
}

} // namespace

namespace {

TEST(EvalTableModel, ATableViewReadsOnlyWhatItShows)
{
    BigDb e;
    const std::vector<qint64> ref = e.reference("", {}, "ORDER BY Date_Time, Nr");
    // A larger window of 50 with cache limits 400 and 200 lets a whole screen fit in one read.
    EvalRecordSet rs(e.db, {}, EvalRecordSetOptions{50, 400, 200});
    EvalTableModel model(rs);
    ASSERT_TRUE(model.open("", std_filter::kStandardSort));
    QTableView view;
    view.resize(600, 400);
    view.setModel(&model);
    view.show();
    QApplication::processEvents();
    view.viewport()->repaint();
    // The first paint must read at most 100 rows of 3000.
    EXPECT_LE(rs.stats().rowsRead, 100);
    // To the end, as the grid's last-row action does.
    view.scrollToBottom();
    view.viewport()->repaint();
    QApplication::processEvents();
    EXPECT_LE(rs.stats().rowsRead, 400);
    EXPECT_LE(rs.cachedRows(), 400);
    const QModelIndex last = model.index(model.rowCount() - 1, 0);
    EXPECT_EQ(model.data(last, EvalTableModel::NrRole).toLongLong(), ref.back());
}

// Paging in the grid (PageDown, PageUp, the arrows) reads the next window by
// the keys of the rows at its edge, never by position; only a jump of the
// scroll bar reads by position.  Every row the grid shows on the way is the
// row the plain query has there, under the standard order and under sorts
// by text with NULLs, empty texts and texts that sort alike.
TEST(EvalTableModel, PagingTheGridReadsByKeyAndShowsTheRowsOfThePlainQuery)
{
    BigDb e(1200);
    for (const OrderCase &c : kOrders) {
        SCOPED_TRACE(c.sort);
        const std::vector<qint64> ref = e.reference(c.where, {}, c.orderBy);
        EvalRecordSet rs(e.db, {}, EvalRecordSetOptions{50, 400, 200});
        EvalTableModel model(rs);
        ASSERT_TRUE(model.open(c.filter, c.sort));
        ASSERT_EQ(model.rowCount(), int(ref.size()));
        QTableView view;
        view.resize(600, 400);
        view.setModel(&model);
        view.show();
        QApplication::processEvents();
        view.setCurrentIndex(model.index(0, 0));
        // Checks the current row and every painted row against the reference; rowAt gives -1 below
        // the last row when the rows end above the viewport's bottom, and then the loop runs to
        // the last row.
        auto shownRow = [&] {
            const QModelIndex cur = view.currentIndex();
            EXPECT_TRUE(cur.isValid());
            EXPECT_EQ(model.data(cur, EvalTableModel::NrRole).toLongLong(), ref[size_t(cur.row())])
                << "row " << cur.row();
            // And every row painted around it.
            view.viewport()->repaint();
            const int top = view.rowAt(0);
            const int bottom = view.rowAt(view.viewport()->height() - 1);
            for (int r = top; r >= 0 && r <= (bottom < 0 ? model.rowCount() - 1 : bottom); ++r)
                EXPECT_EQ(model.data(model.index(r, 3), EvalTableModel::NrRole).toLongLong(), ref[size_t(r)])
                    << "row " << r;
            return cur.row();
        };
        // Sends the key to the viewport, lets the view handle it, and returns the row shown as
        // current.
        auto key = [&](Qt::Key k) {
            QTest::keyClick(view.viewport(), k);
            QApplication::processEvents();
            return shownRow();
        };
        // Forward page by page to the end, then back to the start.
        int row = shownRow();
        // The guard stops the loop after 1000 keys if paging ever fails to reach the end.
        for (int guard = 0; row < model.rowCount() - 1 && guard < 1000; ++guard)
            row = key(Qt::Key_PageDown);
        ASSERT_EQ(row, model.rowCount() - 1);
        for (int guard = 0; row > 0 && guard < 1000; ++guard)
            row = key(Qt::Key_PageUp);
        ASSERT_EQ(row, 0);
        // Paging all the way down and back must have read by key only.
        EXPECT_EQ(rs.stats().positionReads, 0);
        // A jump of the scroll bar into the middle may read by position; the
        // arrows and pages around it go on by key.
        view.setCurrentIndex(model.index(model.rowCount() / 2, 0));
        view.scrollTo(view.currentIndex(), QAbstractItemView::PositionAtTop);
        shownRow();
        // The jump may cost one position read; the keys after it must add none.
        const int afterJump = rs.stats().positionReads;
        EXPECT_LE(afterJump, 1);
        for (Qt::Key k : {Qt::Key_Up, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Down,
                          Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown})
            key(k);
        EXPECT_EQ(rs.stats().positionReads, afterJump);
        // The cache must stay within 400 + 50 + 200 = 650 rows after all this paging.
        EXPECT_LE(rs.cachedRows(), 400 + 50 + 200);
    }
}

} // namespace

TEST(EvalRecordSet, AFailingQueryKeepsTheLastGoodRun)
{
    BigDb e(100);
    EvalRecordSet rs(e.db, {}, kSmall);
    ASSERT_TRUE(rs.open("(AccessMode = 1)", "User ASC"));
    const int count = rs.recordCount();
    ASSERT_GT(count, 0);
    ASSERT_TRUE(rs.moveTo(5));
    const qint64 nr = rs.value(EvalField::Nr).toLongLong();

    // The table out of reach: a filter, a sort and a requery each fail.
    ASSERT_TRUE(e.db.exec("ALTER TABLE StdEval RENAME TO StdEvalAway"));
    EXPECT_FALSE(rs.open("", ""));
    EXPECT_FALSE(rs.lastError().isEmpty());
    EXPECT_FALSE(rs.open("(AccessMode = 1)", "Von DESC"));
    EXPECT_FALSE(rs.requery());
    EXPECT_TRUE(rs.isOpen());
    EXPECT_EQ(rs.recordCount(), count);
    EXPECT_EQ(rs.filter(), QStringLiteral("(AccessMode = 1)"));
    EXPECT_EQ(rs.sort(), QStringLiteral("User ASC"));
    EXPECT_EQ(rs.position(), 5);

    // Back again: a requery reads the current rows of the same texts.
    ASSERT_TRUE(e.db.exec("ALTER TABLE StdEvalAway RENAME TO StdEval"));
    // AccessMode 1 matches the kept filter, so the requery counts one more row and still finds the
    // old current Nr.
    e.add({1, 1, "7", QStringLiteral("Zander"), "PAD", "2024-06-01 10:00:00", 1});
    ASSERT_TRUE(rs.requery());
    EXPECT_EQ(rs.recordCount(), count + 1);
    ASSERT_TRUE(rs.hasCurrent());
    EXPECT_EQ(rs.value(EvalField::Nr).toLongLong(), nr);
}

// Long stored conditions: each runs, or is refused before the database sees
// it; none makes the database fail.
TEST(EvalRecordSet, LongConditionsRunOrAreRefused)
{
    BigDb e(200);
    // Builds n terms joined by OR inside one pair of parentheses, with values cycling 0 to 49.
    auto chain = [](int n, const QString &term) {
        QStringList t;
        for (int i = 0; i < n; ++i)
            t << term.arg(i % 50);
        return QLatin1Char('(') + t.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    };
    // Nested parentheses: some levels run, as deep as the grammar allows is
    // refused (SQLite's parser would overflow).
    auto nested = [](int levels) {
        // Each level wraps the last text in two more parentheses, so depth grows with levels.
        QString n = QStringLiteral("InterfaceNr = 1");
        for (int i = 0; i < levels; ++i)
            n = QStringLiteral("(CodeCardID LIKE '%1' OR (AccessMode = 2 AND %2))").arg(i).arg(n);
        return n;
    };
    const struct {
        QString filter;
        bool runs;
    } cases[] = {
        {chain(900, QStringLiteral("CodeCardID LIKE '%1'")), true},
        {chain(1500, QStringLiteral("CodeCardID LIKE '%1'")), true},
        {chain(900, QStringLiteral("(CodeCardID LIKE '%1' AND AccessMode <> 0)")), true},
        {chain(1000, QStringLiteral("(Status = %1 AND AccessMode = 2 OR InterfaceNr = 1)")), true},
        {nested(10), true},
        {nested(30), false},
        {chain(33000, QStringLiteral("Status = %1")), false},
    };
    for (const auto &c : cases) {
        EvalRecordSet rs(e.db, {}, kSmall);
        const bool ok = rs.open(c.filter, "User ASC");
        EXPECT_EQ(ok, c.runs) << c.filter.left(60).toStdString() << " " << rs.lastError().toStdString();
        if (ok) {
            // A run that opens must also read its last row and move in its middle.
            EXPECT_GT(rs.recordCount(), 0);
            EXPECT_NE(rs.row(rs.recordCount() - 1), nullptr) << rs.lastError().toStdString();
            EXPECT_TRUE(rs.moveTo(rs.recordCount() / 2));
            EXPECT_TRUE(rs.moveNext() || rs.eof());
        } else {
            // A text that does not run must be refused with a reason rather than failing in the
            // database.
            EXPECT_FALSE(rs.refusal().reason.isEmpty()) << rs.lastError().toStdString();
        }
    }
}

// The evaluation program reads an event database through a memory map; its
// runs show the rows of the plain query in every order, also rows the
// logging program adds (through its own connection) while the map is there.
TEST(EvalRecordSet, TheProgramReadsThroughAMapBesideTheLogger)
{
    BigDb e;
    kape::db::Database program;
    // The program's connection is opened with a read map whose size mmap_size must report.
    ASSERT_TRUE(gWS.OpenDatabase(program, e.path, true)) << gWS.lastError().toStdString();
    EXPECT_EQ(program.pragma("mmap_size"), QString::number(kape::db::kReadMapBytes));
    for (int round = 0; round < 2; ++round) {
        // The second round adds 2000 rows dated before all others through the test's own
        // connection while the program's stays open.
        if (round == 1) {
            kape::db::Transaction tx(e.db);
            for (int i = 0; i < 2000; ++i)
                e.add({2, 1, QString::number(7000 + i), QStringLiteral("Zander"), QStringLiteral("KRV 2"),
                       QDateTime(QDate(2023, 6, 1), QTime(0, 0)).addSecs(i * 61).toString("yyyy-MM-dd HH:mm:ss"),
                       1});
            ASSERT_TRUE(tx.commit());
        }
        for (const OrderCase &c : kOrders) {
            const std::vector<qint64> ref = e.reference(c.where, {}, c.orderBy);
            // Each order gets a fresh record set on the program's connection, so each sees the
            // rows written so far.
            EvalRecordSet rs(program, {}, kSmall);
            ASSERT_TRUE(rs.open(c.filter, c.sort)) << rs.lastError().toStdString();
            ASSERT_EQ(rs.recordCount(), int(ref.size())) << c.sort;
            for (int p = 0; p < rs.recordCount(); ++p)
                ASSERT_EQ(rs.row(p)->nr(), ref[size_t(p)]) << c.sort << " at " << p;
        }
    }
    program.close();
}
