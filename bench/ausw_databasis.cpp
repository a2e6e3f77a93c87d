// Rewriting the texts of stored events after the assignments changed
// (uUpdateAktEvalTexts) over the evaluation fixture of a million events
// (see BenchSupport.h: kape-eval-1m.MDB, KAPE_BENCH_EVENTS for another size),
// on a consistent copy of it in the bench folder. Every code, card and
// fingerprint of the fixture (1000 to 5999 on four interfaces) and every
// door has an assignment; before each run every description changes, so each
// run rewrites the User and the Von of every event.
//   RewriteEventTexts/<range size>   the whole run; counters: the longest
//                                    single transaction (ms, BEGIN to the end
//                                    of COMMIT, which includes an automatic
//                                    checkpoint run after the lock is given
//                                    up), the ranges, the texts written, and
//                                    the longest time an insert of another
//                                    connection (a row every 20 ms, as the
//                                    logging program writes them) took
//                                    during the run (longest_insert_ms).
//                                    sleep_ms: the pauses between ranges,
//                                    included in the time.
//   RewriteOneUser                   one user renamed, paired with the
//                                    SQLite C API running the very statements
//                                    the rewrite sent, and with the two
//                                    statements run whole (see below).
// RewriteEventTexts includes the pauses the rewrite makes between ranges
// (for the logging program's inserts): with every text changing they add up
// to tens of seconds at a million events (sleep_ms says how much).
// The default range size of uUpdateAktEvalTexts is 5000.
#include "Ausw/databasis/AssignmentTexts.h"
#include "platform/db/Database.h"
#include "shared/Assignments.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kape::ausw;

namespace {

struct Copy {
    QTemporaryDir dir{kape::bench::benchDir() + QStringLiteral("/kape-bench-XXXXXX")};
    QString path;
    kape::db::Database db;
    int version = 0;
    Copy()
    {
        kape::db::Database source;
        if (!source.open(kape::bench::eventFixturePath()))
            qFatal("cannot open the fixture");
        path = dir.path() + QStringLiteral("/KAPE_E_00000001.MDB");
        if (!source.copyTo(path))
            qFatal("cannot copy the fixture: %s", qPrintable(source.lastError()));
        source.close();
        kape::db::OpenOptions o;
        o.fullSync = true;   // as the evaluation program opens an event database
        if (!db.open(path, o))
            qFatal("cannot open the copy");
        QString err;
        if (!uResetDoorRows(db, QStringLiteral("Tür"), &err))
            qFatal("%s", qPrintable(err));
        kape::db::Transaction tx(db);
        for (const int kind : {1, 2, 4})
            for (int iface = 1; iface <= 4; ++iface)
                for (int id = 1000; id < 6000; ++id)
                    db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                           "Beschreibung, DatenHerkunft) VALUES (?, ?, ?, '', 1)"),
                            {kind, iface, QString::number(id)});
        if (!tx.commit())
            qFatal("cannot write the assignments");
    }
    // Every description changes.
    void renameAll()
    {
        ++version;
        if (!db.exec(QStringLiteral("UPDATE Zuordnungen SET Beschreibung = 'Name ' || CodeCardDoor || ' v' || ?"),
                     {version}))
            qFatal("%s", qPrintable(db.lastError()));
    }
};

// Another program inserting an event every `everyUs` microseconds on its own
// connection (synchronous FULL, as the logging program), waiting for the
// lock as long as it must; keeps the longest insert (lock wait, insert and
// commit with its flush) and the longest wait for the write lock alone.
class InsertProbe {
public:
    explicit InsertProbe(const QString &path, int everyUs = 20000)
    {
        m_thread = std::thread([this, path, everyUs] {
            kape::db::Database db;
            kape::db::OpenOptions o;
            o.fullSync = true;
            o.busyTimeoutMs = 60000;
            if (!db.open(path, o))
                qFatal("probe: cannot open");
            while (!m_stop) {
                QElapsedTimer t;
                t.start();
                kape::db::Transaction tx(db);
                const std::int64_t waited = t.nsecsElapsed();
                if (!tx.isActive()
                    || !db.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 0, 'probe')"))
                    || !tx.commit())
                    qFatal("probe: %s", qPrintable(db.lastError()));
                m_longestWait = std::max<std::int64_t>(m_longestWait, waited);
                m_longest = std::max<std::int64_t>(m_longest, t.nsecsElapsed());
                std::this_thread::sleep_for(std::chrono::microseconds(everyUs));
            }
        });
    }
    ~InsertProbe()
    {
        m_stop = true;
        m_thread.join();
    }
    std::int64_t longestNs() const { return m_longest; }
    std::int64_t longestWaitNs() const { return m_longestWait; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_longest{0};
    std::atomic<std::int64_t> m_longestWait{0};
    std::thread m_thread;
};

Copy &copy()
{
    static Copy c;
    return c;
}

void BM_RewriteEventTexts(benchmark::State &state)
{
    Copy &c = copy();
    EventTextRewrite how;
    how.rangeSize = state.range(0);
    std::int64_t longest = 0;
    std::int64_t ranges = 0;
    std::int64_t rows = 0;
    std::int64_t sleptMs = 0;
    how.onRange = [&](const EventTextRange &r) {
        longest = std::max(longest, r.nanoseconds);
        ++ranges;
        rows += r.rowsChanged;
        sleptMs += r.pauseMs;
    };
    std::int64_t longestInsert = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.renameAll();
        auto probe = std::make_unique<InsertProbe>(c.path);
        state.ResumeTiming();
        QString err;
        if (!fRewriteEventTexts(c.db, how, &err))
            state.SkipWithError(qPrintable(err));
        state.PauseTiming();
        longestInsert = std::max(longestInsert, probe->longestNs());
        probe.reset();
        state.ResumeTiming();
    }
    state.counters["longest_insert_ms"] = double(longestInsert) / 1e6;
    const double runs = double(state.iterations());
    state.counters["longest_tx_ms"] = double(longest) / 1e6;
    state.counters["ranges"] = double(ranges) / runs;
    state.counters["rows_written"] = double(rows) / runs;
    state.counters["sleep_ms"] = double(sleptMs) / runs;
}

BENCHMARK(BM_RewriteEventTexts)->Arg(2000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same two statements over the whole file in one transaction, through
// the SQLite C API on a connection of its own, as the sqlite3 shell runs
// them: the reference of the paired benchmark below. synchronous NORMAL, as
// the program's rewrite connection (EventTextRewriteJob) commits.
const char *const kReferenceSql =
    "PRAGMA synchronous = NORMAL; BEGIN IMMEDIATE; "
    "UPDATE DG_AKT_EVAL_TN SET Von = Name || ' ' || COALESCE(Beschreibung, '') "
    "WHERE Von IS NOT (Name || ' ' || COALESCE(Beschreibung, '')); "
    "UPDATE DG_AKT_EVAL_USER SET \"User\" = COALESCE(Beschreibung, '') "
    "WHERE \"User\" IS NOT COALESCE(Beschreibung, ''); COMMIT;";

double referenceSeconds(const QString &path)
{
    sqlite3 *h = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("reference: cannot open");
    sqlite3_busy_timeout(h, 60000);
    QElapsedTimer t;
    t.start();
    char *err = nullptr;
    if (sqlite3_exec(h, kReferenceSql, nullptr, nullptr, &err) != SQLITE_OK)
        qFatal("reference: %s", err ? err : "?");
    const double s = double(t.nsecsElapsed()) / 1e9;
    sqlite3_close(h);
    return s;
}

// RewriteOneUser: one code on one interface renamed (its events lie all
// over the file), then the run the rename offer makes for it (the defaults
// of uUpdateAktEvalTexts, limited to that code's events) on a connection
// opened as the rename offer's rewrite opens its own --
// pauses (sleep) included in the program's time, and counted apart in
// sleep_ms -- against, alternating on the same file with a fresh rename
// before each: the very statements the rewrite sent (recorded once by
// SQLite's statement trace in a run before the timed ones, values filled in;
// KAPE_BENCH_SHOW_SQL prints them) through the C API on a connection of its
// own, synchronous NORMAL, without the pauses (capi_s, capi_ratio); and the
// reference above (reference_s, ratio). Meanwhile another connection inserts 400 events
// a second; longest_lock_wait_ms is the longest one of them waited for the
// write lock (the logging program's wait), longest_insert_ms the longest
// insert with its commit. Counters: program_s, reference_s and their ratio
// (medians of the runs), ranges written and passed over.
void BM_RewriteOneUser(benchmark::State &state)
{
    Copy &c = copy();
    c.renameAll();
    if (!fRewriteEventTexts(c.db, EventTextRewrite{}, nullptr))   // every text current first
        qFatal("the first rewrite failed");
    std::vector<double> program;
    std::vector<double> reference;
    std::int64_t sleptMs = 0;
    std::int64_t written = 0;
    std::int64_t passed = 0;
    std::int64_t longestWait = 0;
    std::int64_t longestInsert = 0;
    std::int64_t longestTx = 0;
    int version = 0;
    auto renameOne = [&] {
        ++version;
        if (!c.db.exec(QStringLiteral("UPDATE Zuordnungen SET Beschreibung = 'Einer v' || ? WHERE Identification = 1 "
                                      "AND InterfaceNr = 1 AND CodeCardDoor = '1234'"),
                       {version}))
            qFatal("%s", qPrintable(c.db.lastError()));
    };
    const EventTextAssignment renamed{1, 1, QStringLiteral("1234")};
    EventTextRewrite oneUser;
    oneUser.only = renamed;
    kape::db::Database rewriter;   // as EventTextRewriteJob opens it: no flush per commit
    if (!rewriter.open(c.path))
        qFatal("cannot open the rewrite connection");
    renameOne();
    const QList<QByteArray> statements = kape::bench::traceStatements(
        rewriter, [&] { fRewriteEventTexts(rewriter, oneUser, nullptr); }, "RewriteOneUser");
    sqlite3 *replay = nullptr;
    if (sqlite3_open_v2(c.path.toUtf8().constData(), &replay, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("cannot open the replay connection");
    sqlite3_busy_timeout(replay, 60000);
    sqlite3_exec(replay, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    std::vector<double> capi;
    for (auto _ : state) {
        renameOne();
        EventTextRewrite how = oneUser;
        how.onRange = [&](const EventTextRange &r) {
            sleptMs += r.pauseMs;
            (r.nanoseconds > 0 ? written : passed) += 1;
            longestTx = std::max(longestTx, r.nanoseconds);
        };
        {
            InsertProbe probe(c.path, 2500);
            QElapsedTimer t;
            t.start();
            QString err;
            if (!fRewriteEventTexts(rewriter, how, &err))
                state.SkipWithError(qPrintable(err));
            program.push_back(double(t.nsecsElapsed()) / 1e9);
            longestWait = std::max(longestWait, probe.longestWaitNs());
            longestInsert = std::max(longestInsert, probe.longestNs());
        }
        renameOne();
        const double replayMs = kape::bench::runStatementsMs(replay, statements);
        if (replayMs < 0)
            state.SkipWithError(sqlite3_errmsg(replay));
        capi.push_back(replayMs / 1000);
        renameOne();
        reference.push_back(referenceSeconds(c.path));
        state.SetIterationTime(program.back());
    }
    sqlite3_close(replay);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double runs = double(state.iterations());
    state.counters["program_s"] = median(program);
    state.counters["reference_s"] = median(reference);
    state.counters["ratio"] = median(reference) > 0 ? median(program) / median(reference) : 0;
    state.counters["capi_s"] = median(capi);
    state.counters["capi_ratio"] = median(capi) > 0 ? median(program) / median(capi) : 0;
    state.counters["statements"] = double(statements.size());
    state.counters["sleep_ms"] = double(sleptMs) / runs;
    state.counters["ranges_written"] = double(written) / runs;
    state.counters["ranges_passed"] = double(passed) / runs;
    state.counters["longest_tx_ms"] = double(longestTx) / 1e6;
    state.counters["longest_lock_wait_ms"] = double(longestWait) / 1e6;
    state.counters["longest_insert_ms"] = double(longestInsert) / 1e6;
}
BENCHMARK(BM_RewriteOneUser)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
