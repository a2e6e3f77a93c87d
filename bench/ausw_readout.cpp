// Cost of storing a controller image's identifiers as assignments: a walk
// over an image of N code records into a fresh event database (synchronous
// FULL, as the evaluation program opens it).  Second argument 1: the rows in
// one transaction, as the read-out's parse writes them; 0: each row its own
// commit, as the parse did before, for comparison.
//
// What the figures include: the walk, the record sets' inserts and every
// commit.  With synchronous FULL each commit waits for the disk to flush, so
// with one commit per row the figure is mostly the disk's flush latency
// times N, not the program's work.
//
// Paired in the same run, alternating: beside each program run, the very
// statements the program sent (recorded once by SQLite's statement trace,
// values filled in), with the same BEGIN/COMMIT, run through the SQLite C API
// on a fresh copy of the same empty file, synchronous FULL, write-ahead log
// (capi_ms); both include the same flushes.  Counters: program_ms, capi_ms,
// ratio, statements.
#include "Ausw/databasis/QXAssignments.h"
#include "Ausw/databasis/QXImage.h"
#include "bench/BenchSupport.h"

#include <QElapsedTimer>
#include <QSqlDriver>

#include <sqlite3.h>

#include <optional>
#include <vector>

namespace {

std::vector<std::uint8_t> imageOfCodes(int n)
{
    std::vector<std::uint8_t> image;
    for (int i = 0; i < n; ++i) {
        const int v = 10000000 + i;   // eight digits
        std::uint8_t b[4];
        for (int k = 3, x = v; k >= 0; --k, x /= 100)
            b[k] = std::uint8_t(((x / 10) % 10) << 4 | (x % 10));
        image.insert(image.end(), {0xA0, 0, 0, 0, b[0], b[1], b[2], b[3]});
    }
    image.insert(image.end(), 16, 0xFF);
    return image;
}

sqlite3 *handleOf(kape::db::Database &db)
{
    const QVariant h = db.connection().driver()->handle();
    return *static_cast<sqlite3 *const *>(h.data());
}

// One program run on a fresh event database: milliseconds of the walk and
// its commits (opening not included); the statements sent when `trace`.
double programRun(const std::vector<std::uint8_t> &image, bool oneCommit, QList<QByteArray> *trace)
{
    kape::bench::EventDb file;
    kape::db::Database db;
    kape::db::OpenOptions o;
    o.fullSync = true;
    if (!db.open(file.path, o))
        return -1;
    kape::ausw::QXAssignmentStore store;
    QString error;
    store.open(db, 1, &error);
    if (trace) {
        sqlite3_trace_v2(
            handleOf(db), SQLITE_TRACE_STMT,
            [](unsigned, void *c, void *p, void *) {
                char *x = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(p));
                static_cast<QList<QByteArray> *>(c)->append(QByteArray(x));
                sqlite3_free(x);
                return 0;
            },
            trace);
    }
    QElapsedTimer t;
    t.start();
    {
        std::optional<kape::db::Transaction> tx;
        if (oneCommit)
            tx.emplace(db);
        kape::ausw::QXImageWalker walker(image);
        while (walker.next() == kape::ausw::QXWalkStep::Record)
            if (const auto *id = walker.identifier())
                store.store(*id, &error);
        if (tx && !tx->commit())
            return -1;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (trace)
        sqlite3_trace_v2(handleOf(db), 0, nullptr, nullptr);
    store.close();
    db.close();
    return ms;
}

// The recorded statements on a fresh event database through the C API.
double capiRun(const QList<QByteArray> &statements)
{
    kape::bench::EventDb file;
    sqlite3 *h = nullptr;
    if (sqlite3_open_v2(file.path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_exec(h, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", nullptr,
                 nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    bool ok = true;
    for (const QByteArray &s : statements) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h, s.constData(), int(s.size()), &st, nullptr) != SQLITE_OK) {
            ok = false;
            break;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        }
        sqlite3_finalize(st);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(h);
    return ok ? ms : -1;
}

void BM_ParseIntoAssignments(benchmark::State &state)
{
    const auto image = imageOfCodes(int(state.range(0)));
    const bool oneCommit = state.range(1) == 1;
    QList<QByteArray> statements;
    if (programRun(image, oneCommit, &statements) < 0) {
        state.SkipWithError("the program run failed");
        return;
    }
    double sumProgram = 0, sumCapi = 0;
    int n = 0;
    for (auto _ : state) {
        const double a = programRun(image, oneCommit, nullptr);
        const double b = capiRun(statements);
        if (a < 0 || b < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(a / 1000.0);
        sumProgram += a;
        sumCapi += b;
        ++n;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (n > 0) {
        state.counters["program_ms"] = sumProgram / n;
        state.counters["capi_ms"] = sumCapi / n;
        state.counters["ratio"] = sumCapi > 0 ? sumProgram / sumCapi : 0;
    }
    state.counters["statements"] = double(statements.size());
}
BENCHMARK(BM_ParseIntoAssignments)
    ->ArgNames({"codes", "one_commit"})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
