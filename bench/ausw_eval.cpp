// The evaluation view over the event fixture, each operation paired in the
// same run, alternating, with SQLite running the very statements the program
// sent (taken from SQLite's statement trace, values filled in) through the
// C API on the program's own connection; every benchmark prints the
// program's mean (program_ms), SQLite's (capi_ms) and their ratio.  What each
// includes is said where it is defined.
//
// Fixture: $KAPE_BENCH_DIR/kape-eval-1m.MDB (else the current folder), made
// on first use and kept: 1,000,000 events over 2024 and 2025 on four
// interfaces, codes, cards and fingerprints with every status, start and
// stop rows (NULL status) and users with umlauts.  Set KAPE_BENCH_EVENTS for
// another size (e.g. 100000 or 5000000; kape-eval-<n>.MDB).  The fixture is
// opened as the evaluation program opens an event database (the same
// pragmas).
#include "Ausw/evaluations/EvalGridModel.h"
#include "Ausw/evaluations/EvalRecordSet.h"
#include "platform/db/Database.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDriver>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTableView>

#include <sqlite3.h>

#include <functional>

using namespace kape::ausw;
using kape::bench::fixtureEventCount;

namespace {


struct Fixture {
    QString path;
    kape::db::Database db;
    Fixture()
    {
        path = kape::bench::eventFixturePath();
        // Opened as the evaluation program opens an event database.
        if (!kape::bench::openAsEvaluation(db, path))
            qFatal("cannot open the fixture");
    }
    sqlite3 *qtHandle() const { return kape::bench::sqliteHandle(db); }
};

bool g_fixtureMade = false;

Fixture &fixture()
{
    static Fixture f;
    g_fixtureMade = true;
    return f;
}

QDateTime clock()
{
    return QDateTime(QDate(2025, 6, 15), QTime(12, 0));
}

constexpr int kScreen = 40;

// ---------------------------------------------------------------------------
// Paired in the same run, alternating: the program's operation, then SQLite
// doing the same work; both figures and their ratio are printed.
// ---------------------------------------------------------------------------

using kape::bench::msSince;
using kape::bench::runPaired;
using kape::bench::runStatementsMs;

// Statements sent on the program's connection while `op` runs.
QList<QByteArray> traced(const std::function<void()> &op, const char *name = nullptr)
{
    return kape::bench::traceStatements(fixture().db, op, name);
}

// 25 x PageDown under the user sort ("User ASC": the German collation, then
// Date_Time and Nr): the grid's 40 rows a page, read through the record set
// after "all events" was opened and its first screen read (not timed).
// Beside it the SQLite C API runs the very keyed statements the record set
// sent (recorded once; KAPE_BENCH_SHOW_SQL prints them) on the same
// connection, so the kape_de collation is the same on both sides; the shell
// cannot load it.
constexpr int kPageDowns = 25;
const QString kUserSort = QStringLiteral("User ASC");

void openUserSort(EvalRecordSet &rs)
{
    rs.open(QString(), kUserSort);
    for (int i = 0; i < kScreen; ++i)
        benchmark::DoNotOptimize(rs.row(i));
}

void pageDowns(EvalRecordSet &rs)
{
    for (int k = 1; k <= kPageDowns; ++k) {
        for (int i = k * kScreen; i < (k + 1) * kScreen; ++i)
            benchmark::DoNotOptimize(rs.row(i));
    }
}

void BM_PageDown25UserSort_Paired(benchmark::State &state)
{
    Fixture &f = fixture();
    QList<QByteArray> statements;
    {
        EvalRecordSet rs(f.db, clock);
        openUserSort(rs);
        statements = traced([&rs] { pageDowns(rs); }, "PageDown25UserSort");
    }
    qint64 positionReads = 0;
    runPaired(
        state,
        [&] {
            EvalRecordSet rs(f.db, clock);
            openUserSort(rs);
            const int before = rs.stats().positionReads;
            QElapsedTimer t;
            t.start();
            pageDowns(rs);
            const double ms = msSince(t);
            positionReads = rs.stats().positionReads - before;
            return rs.row((kPageDowns + 1) * kScreen - 1) ? ms : -1.0;
        },
        [&] { return runStatementsMs(f.qtHandle(), statements); }, "capi_ms");
    state.counters["statements"] = double(statements.size());
    state.counters["positionReads"] = double(positionReads);
}

// ---------------------------------------------------------------------------
// The screen: what opening an evaluation costs the user, paired with SQLite
// doing the same reads.
//
// Program side, timed as a whole, on one grid made before (as the program
// makes its evaluation view once and keeps it): a record set, grid model and
// grid of the evaluation view's make (900 x 600 pixels, 19-pixel rows, the
// evaluation's texts, shown off screen); each time the run (count and
// bound, model reset), the current row set and scrolled to, and the grid
// painted (QWidget::grab: heads, cells with value texts and dates).
// Counters: open_ms (run, model reset, current row), paint_ms (the paint,
// which reads the first window).
//
// SQLite side: the very statements the program's connection sent during one
// screen (recorded by SQLite's statement trace; KAPE_BENCH_SHOW_SQL prints
// them), run through the C API on the program's connection, so the pragmas
// (memory-mapped reads among them) and the kape_de collation are the same;
// every column of every row is read as text.  For "all events" these are the
// count ("SELECT (SELECT max(Nr) FROM StdEval), count(*), EXISTS (SELECT 1
// FROM StdEval WHERE Date_Time IS NULL) FROM StdEval") and the first window
// ("SELECT <the seven fields>, TransAdr, Nr FROM StdEval WHERE +Nr <= <max>
// ORDER BY Date_Time, Nr LIMIT 200").
//
//   FirstScreenAll_Paired   "all events" in the standard order
//   JumpToEnd_Paired        the same, then Ctrl+End: the last row current
//                           and the bottom of the grid painted
//   Month_Paired            last month (clock at 15 June 2025)
//   SortByUser_Paired       "all events" under the user sort
// ---------------------------------------------------------------------------

struct Screen {
    EvalRecordSet rs;
    EvalGridModel model;
    QTableView grid;
    explicit Screen(kape::db::Database &db) : rs(db, clock), model(rs)
    {
        model.uSetTexts({QStringLiteral("Schnittstelle"), QStringLiteral("Zutrittsart"), QStringLiteral("Code/Karte"),
                         QStringLiteral("Benutzer"), QStringLiteral("Von"), QStringLiteral("Datum/Uhrzeit"),
                         QStringLiteral("Status")},
                        {{0, QStringLiteral("Start/Stopp")}, {1, QStringLiteral("Code")}, {2, QStringLiteral("Karte")},
                         {4, QStringLiteral("Fingerabdruck")}},
                        {{1, QStringLiteral("Zutritt")}, {2, QStringLiteral("Abgewiesen")},
                         {4, QStringLiteral("Nicht quittiert")}, {8, QStringLiteral("Abgebrochen")}});
        grid.setModel(&model);
        grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
        grid.setWordWrap(false);
        grid.setAlternatingRowColors(true);
        grid.verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        grid.verticalHeader()->setMinimumSectionSize(1);
        grid.verticalHeader()->setDefaultSectionSize(19);
        grid.resize(900, 600);
        const int widths[EvalTableModel::kColumns] = {73, 120, 140, 167, 167, 173, 120};
        for (int c = 0; c < EvalTableModel::kColumns; ++c)
            grid.horizontalHeader()->resizeSection(c, widths[c]);
        grid.show();
    }
};

struct ScreenTimes {
    double openMs = -1, paintMs = 0, totalMs = 0;
};

enum class ScreenOp { FirstScreen, JumpToEnd, Month, SortByUser };

ScreenTimes showScreen(Screen &s, ScreenOp op)
{
    ScreenTimes out;
    QElapsedTimer total;
    total.start();
    const QString filter = op == ScreenOp::Month ? QString::fromLatin1(std_filter::kLastMonth) : QString();
    const QString sort = op == ScreenOp::SortByUser ? kUserSort : QString::fromLatin1(std_filter::kStandardSort);
    QElapsedTimer t;
    t.start();
    if (!s.model.open(filter, sort))
        return out;
    const bool moved = op == ScreenOp::JumpToEnd ? s.rs.moveLast() : s.rs.moveFirst();
    if (!moved)
        return out;
    const QModelIndex current = s.model.index(s.rs.position(), 0);
    s.grid.selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    s.grid.scrollTo(current);
    out.openMs = msSince(t);
    t.restart();
    const QPixmap shot = s.grid.grab();
    benchmark::DoNotOptimize(shot.cacheKey());
    out.paintMs = msSince(t);
    out.totalMs = msSince(total);
    return out;
}

void BM_Screen_Paired(benchmark::State &state, ScreenOp op)
{
    Fixture &f = fixture();
    Screen screen(f.db);
    const QList<QByteArray> statements = traced([&] { showScreen(screen, op); }, "screen");
    double sumOpen = 0, sumPaint = 0;
    int n = 0;
    runPaired(
        state,
        [&] {
            const ScreenTimes t = showScreen(screen, op);
            if (t.openMs < 0)
                return -1.0;
            sumOpen += t.openMs;
            sumPaint += t.paintMs;
            ++n;
            return t.totalMs;
        },
        [&] { return runStatementsMs(f.qtHandle(), statements); }, "capi_ms");
    if (n > 0) {
        state.counters["open_ms"] = sumOpen / n;
        state.counters["paint_ms"] = sumPaint / n;
        state.counters["over_ms"] = state.counters["program_ms"] - state.counters["capi_ms"];
    }
    state.counters["statements"] = double(statements.size());
    state.counters["events"] = double(fixtureEventCount());
}

void BM_FirstScreenAll_Paired(benchmark::State &s) { BM_Screen_Paired(s, ScreenOp::FirstScreen); }
void BM_JumpToEnd_Paired(benchmark::State &s) { BM_Screen_Paired(s, ScreenOp::JumpToEnd); }
void BM_Month_Paired(benchmark::State &s) { BM_Screen_Paired(s, ScreenOp::Month); }
void BM_SortByUser_Paired(benchmark::State &s) { BM_Screen_Paired(s, ScreenOp::SortByUser); }

BENCHMARK(BM_FirstScreenAll_Paired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_JumpToEnd_Paired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Month_Paired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SortByUser_Paired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK(BM_PageDown25UserSort_Paired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The connection goes while the application and the SQL driver are still
    // there, not with the static objects after main().
    return kape::bench::runWidgetBenchmarks(argc, argv, [] {
        if (g_fixtureMade)
            fixture().db.close();
    });
}
