// The evaluation's record set over a million events, beside SQLite itself
// running the very statements the record set sends (taken from SQLite's
// statement trace, values filled in), through the plain sqlite3 API:
//   FirstScreenAll   open "all events" in the standard order, read 40 rows
//   JumpToLast       open, move to the last row, read the 40 rows above it
//   MonthEvaluation  open last month (clock at 15 June 2025), read 40 rows
// The *_Rs benchmarks time the record set, the *_Sqlite ones the same SQL
// through the sqlite3 API in this process, the *_Shell ones the same SQL in
// the sqlite3 command-line shell (a script of the statements repeated
// kShellReps times, less a run of the shell on an empty script, per
// repetition; skipped when no sqlite3 is on the PATH).
//
// Fixture: $KAPE_BENCH_DIR/kape-eval-1m.MDB (else the current folder), made
// on first use and kept: 1,000,000 events over 2024 and 2025 on four
// interfaces, codes, cards and fingerprints with every status, start and
// stop rows (NULL status) and users with umlauts.  Set KAPE_BENCH_EVENTS for
// another size.
#include "Ausw/evaluations/EvalRecordSet.h"
#include "platform/db/Database.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>

#include <sqlite3.h>

#include <functional>

using namespace kape::ausw;

namespace {


struct Fixture {
    QString path;
    kape::db::Database db;
    sqlite3 *raw = nullptr;
    Fixture()
    {
        path = kape::bench::eventFixturePath();
        if (!db.open(path))
            qFatal("cannot open the fixture");
        if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            qFatal("cannot open the fixture with sqlite3");
    }
    ~Fixture() { sqlite3_close(raw); }
    sqlite3 *qtHandle() const
    {
        const QVariant h = db.connection().driver()->handle();
        return *static_cast<sqlite3 *const *>(h.data());
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

QDateTime clock()
{
    return QDateTime(QDate(2025, 6, 15), QTime(12, 0));
}

constexpr int kScreen = 40;

// The operations timed.
void firstScreenAll(EvalRecordSet &rs)
{
    rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC"));
    for (int i = 0; i < kScreen; ++i)
        benchmark::DoNotOptimize(rs.row(i));
}

void jumpToLast(EvalRecordSet &rs)
{
    rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC"));
    rs.moveLast();
    for (int i = rs.recordCount() - 1; i >= rs.recordCount() - kScreen; --i)
        benchmark::DoNotOptimize(rs.row(i));
}

void monthEvaluation(EvalRecordSet &rs)
{
    rs.open(QString::fromLatin1(std_filter::kLastMonth), QStringLiteral("Date_Time ASC, Nr ASC"));
    for (int i = 0; i < kScreen; ++i)
        benchmark::DoNotOptimize(rs.row(i));
}

// The statements an operation sends, with their values filled in.
QList<QByteArray> statementsOf(void (*op)(EvalRecordSet &))
{
    struct Ctx {
        QList<QByteArray> sql;
    } ctx;
    sqlite3 *h = fixture().qtHandle();
    sqlite3_trace_v2(
        h, SQLITE_TRACE_STMT,
        [](unsigned, void *c, void *p, void *) {
            char *x = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(p));
            static_cast<Ctx *>(c)->sql << QByteArray(x);
            sqlite3_free(x);
            return 0;
        },
        &ctx);
    EvalRecordSet rs(fixture().db, clock);
    op(rs);
    sqlite3_trace_v2(h, 0, nullptr, nullptr);
    return ctx.sql;
}

void runRs(benchmark::State &state, void (*op)(EvalRecordSet &))
{
    Fixture &f = fixture();
    for (auto _ : state) {
        EvalRecordSet rs(f.db, clock);
        op(rs);
        if (!rs.isOpen())
            state.SkipWithError("open failed");
    }
}

void runSqlite(benchmark::State &state, void (*op)(EvalRecordSet &))
{
    const QList<QByteArray> statements = statementsOf(op);
    if (qEnvironmentVariableIsSet("KAPE_BENCH_SHOW_SQL")) {
        for (const QByteArray &s : statements)
            fprintf(stderr, "%s;\n", s.constData());
    }
    sqlite3 *h = fixture().raw;
    for (const QByteArray &s : statements) {
        if (s.contains("jet_like") || s.contains("kape_de")) {
            state.SkipWithError("statement needs the registered functions");
            return;
        }
    }
    for (auto _ : state) {
        for (const QByteArray &s : statements) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(h, s.constData(), int(s.size()), &st, nullptr) != SQLITE_OK) {
                state.SkipWithError(sqlite3_errmsg(h));
                return;
            }
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            }
            sqlite3_finalize(st);
        }
    }
    state.counters["statements"] = double(statements.size());
}

constexpr int kShellReps = 50;

// Wall time of one sqlite3 shell run over the fixture with `script` on its
// standard input (the best of three), in seconds; negative on a failure.
double shellSeconds(const QString &sqlite3, const QByteArray &script)
{
    double best = -1;
    for (int k = 0; k < 3; ++k) {
        QProcess p;
        p.setProgram(sqlite3);
        p.setArguments({QStringLiteral("-readonly"), fixture().path});
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start();
        if (!p.waitForStarted())
            return -1;
        p.write(script);
        p.closeWriteChannel();
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            return -1;
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (best < 0 || s < best)
            best = s;
    }
    return best;
}

void runShell(benchmark::State &state, void (*op)(EvalRecordSet &))
{
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        state.SkipWithError("no sqlite3 shell on the PATH");
        return;
    }
    const QList<QByteArray> statements = statementsOf(op);
    QByteArray once;
    for (const QByteArray &st : statements)
        once += st + ";\n";
    // Opening the file is part of every run; a first statement makes the
    // shell read the schema in the empty run too.
    const QByteArray base = "SELECT count(*) FROM sqlite_schema;\n";
    const double empty = shellSeconds(sqlite3, base);
    const double full = shellSeconds(sqlite3, base + once.repeated(kShellReps));
    if (empty < 0 || full < 0) {
        state.SkipWithError("the sqlite3 shell failed");
        return;
    }
    const double perRun = std::max(0.0, (full - empty) / kShellReps);
    for (auto _ : state)
        state.SetIterationTime(perRun);
    state.counters["statements"] = double(statements.size());
}

// ---------------------------------------------------------------------------
// Paired in the same run, alternating: the program's operation, then SQLite
// doing the same work; both figures and their ratio are printed.
// ---------------------------------------------------------------------------

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs `program` and `other` alternately once per iteration; the iteration
// time is the program's.  Counters: the program's and the other side's mean
// in milliseconds, and their ratio.
void runPaired(benchmark::State &state, const std::function<double()> &program, const std::function<double()> &other,
               const char *otherName)
{
    double sumProgram = 0, sumOther = 0;
    int n = 0;
    for (auto _ : state) {
        const double a = program();
        const double b = other();
        if (a < 0 || b < 0) {
            state.SkipWithError("an operation failed");
            return;
        }
        state.SetIterationTime(a / 1000.0);
        sumProgram += a;
        sumOther += b;
        ++n;
    }
    if (n == 0)
        return;
    state.counters["program_ms"] = sumProgram / n;
    state.counters[otherName] = sumOther / n;
    state.counters["ratio"] = sumOther > 0 ? sumProgram / sumOther : 0;
}

// Runs statements through the SQLite C API on a connection, reading every
// column of every row; milliseconds, negative on a failure.
double runStatements(sqlite3 *h, const QList<QByteArray> &statements)
{
    QElapsedTimer t;
    t.start();
    for (const QByteArray &s : statements) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h, s.constData(), int(s.size()), &st, nullptr) != SQLITE_OK)
            return -1;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        }
        if (sqlite3_finalize(st) != SQLITE_OK)
            return -1;
    }
    return msSince(t);
}

// Statements sent on the program's connection while `op` runs.
QList<QByteArray> traced(const std::function<void()> &op)
{
    struct Ctx {
        QList<QByteArray> sql;
    } ctx;
    sqlite3 *h = fixture().qtHandle();
    sqlite3_trace_v2(
        h, SQLITE_TRACE_STMT,
        [](unsigned, void *c, void *p, void *) {
            char *x = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(p));
            static_cast<Ctx *>(c)->sql << QByteArray(x);
            sqlite3_free(x);
            return 0;
        },
        &ctx);
    op();
    sqlite3_trace_v2(h, 0, nullptr, nullptr);
    return ctx.sql;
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
        statements = traced([&rs] { pageDowns(rs); });
    }
    if (qEnvironmentVariableIsSet("KAPE_BENCH_SHOW_SQL")) {
        for (const QByteArray &s : statements)
            fprintf(stderr, "%s;\n", s.constData());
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
        [&] { return runStatements(f.qtHandle(), statements); }, "capi_ms");
    state.counters["statements"] = double(statements.size());
    state.counters["positionReads"] = double(positionReads);
}

void BM_FirstScreenAll_Rs(benchmark::State &s) { runRs(s, firstScreenAll); }
void BM_FirstScreenAll_Sqlite(benchmark::State &s) { runSqlite(s, firstScreenAll); }
void BM_JumpToLast_Rs(benchmark::State &s) { runRs(s, jumpToLast); }
void BM_JumpToLast_Sqlite(benchmark::State &s) { runSqlite(s, jumpToLast); }
void BM_MonthEvaluation_Rs(benchmark::State &s) { runRs(s, monthEvaluation); }
void BM_MonthEvaluation_Sqlite(benchmark::State &s) { runSqlite(s, monthEvaluation); }
void BM_FirstScreenAll_Shell(benchmark::State &s) { runShell(s, firstScreenAll); }
void BM_JumpToLast_Shell(benchmark::State &s) { runShell(s, jumpToLast); }
void BM_MonthEvaluation_Shell(benchmark::State &s) { runShell(s, monthEvaluation); }

BENCHMARK(BM_FirstScreenAll_Rs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenAll_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpToLast_Rs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpToLast_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthEvaluation_Rs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthEvaluation_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDown25UserSort_Paired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FirstScreenAll_Shell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_JumpToLast_Shell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MonthEvaluation_Shell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
