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
//                                    during the run.
// The default range size of uUpdateAktEvalTexts is 5000.
#include "Ausw/databasis/AssignmentTexts.h"
#include "platform/db/Database.h"
#include "shared/Assignments.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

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

// Another program inserting an event every 20 ms on its own connection,
// waiting for the lock as long as it must; keeps the longest insert.
class InsertProbe {
public:
    explicit InsertProbe(const QString &path)
    {
        m_thread = std::thread([this, path] {
            kape::db::Database db;
            kape::db::OpenOptions o;
            o.fullSync = true;
            o.busyTimeoutMs = 60000;
            if (!db.open(path, o))
                qFatal("probe: cannot open");
            while (!m_stop) {
                QElapsedTimer t;
                t.start();
                if (!db.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 0, 'probe')")))
                    qFatal("probe: %s", qPrintable(db.lastError()));
                m_longest = std::max<std::int64_t>(m_longest, t.nsecsElapsed());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~InsertProbe()
    {
        m_stop = true;
        m_thread.join();
    }
    std::int64_t longestNs() const { return m_longest; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_longest{0};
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
    how.onRange = [&](const EventTextRange &r) {
        longest = std::max(longest, r.nanoseconds);
        ++ranges;
        rows += r.rowsChanged;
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
}

BENCHMARK(BM_RewriteEventTexts)->Arg(2000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
