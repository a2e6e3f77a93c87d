// Rows per second of the real event writer into a real event database
// (synchronous=FULL): "rows/s" counts from the first row queued until the
// writer's close has seen every row committed (the timed loop itself only
// queues rows for the writer thread): one
// interface, four interfaces of one project interleaved on one thread (as
// the logging program runs them), and four writers on four threads into one
// database. The argument is the writer's commit delay in ms: 0 commits every
// row on its own, 10 (the default) groups the rows of a burst.
//
// BM_BacklogMemory: the process's resident memory before, while 120,000
// rows are held back by another program's write lock (the peak while they
// are posted as fast as the loop can, and once the writer thread holds
// them), and after the backlog is written (counters in MB); "rows/s" is the rate at which the
// backlog is written once the lock is gone.
//
// The database lies in $KAPE_BENCH_DIR, else in the current directory, so
// the figure reflects the disk the data folder would live on.
#include "logger/EventWriter.h"
#include "platform/db/Database.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

WriterTexts texts()
{
    return {QStringLiteral("Unbekannt"), QStringLiteral("Tür"), QStringLiteral("Start"), QStringLiteral("Stopp")};
}

// With the doors of four interfaces and 200 users to resolve.
struct EventDb : kape::bench::EventDb {
    EventDb()
    {
        kape::db::Database db;
        db.open(path);
        for (int i = 1; i <= 4; ++i)
            for (int k = 1; k <= 8; ++k)
                db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung) "
                                       "VALUES (3, ?, ?, ?)"),
                        {i, QString::number(k), QStringLiteral("Tür %1").arg(k)});
        for (int c = 0; c < 200; ++c)
            db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung) "
                                   "VALUES (1, 1, ?, ?)"),
                    {QString::number(1000 + c), QStringLiteral("Benutzer %1").arg(c)});
    }
};

// Rows per second from the first row queued until every row is committed
// (the writer's close waits for its thread).
double ratePerSecond(std::int64_t rows, std::chrono::steady_clock::time_point start)
{
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return secs > 0 ? double(rows) / secs : 0.0;
}

tPendingEvent event(int n)
{
    tPendingEvent e;
    e.accessMode = ACCESSMODE_CODE;
    e.sCodeCardID = QString::number(1000 + n % 300);
    e.bytTransAdr = std::uint8_t(1 + n % 8);
    e.iStatus = EVENTSTATUS_GRANTED;
    e.dtDateTime = QDateTime::currentDateTime();
    return e;
}

void BM_WriteEventsOneInterface(benchmark::State &state)
{
    EventDb db;
    EventWriter w(1);
    w.setTexts(texts());
    w.setCommitDelayMs(int(state.range(0)));
    if (!w.open(db.path)) {
        state.SkipWithError("open failed");
        return;
    }
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tPendingEvent e = event(n++);
        w.writeAccessEvent(e);
    }
    if (!w.close())
        state.SkipWithError("rows left in the spool file");
    state.SetItemsProcessed(state.iterations());
    state.counters["rows/s"] = ratePerSecond(state.iterations(), start);
}
BENCHMARK(BM_WriteEventsOneInterface)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Four interfaces of one project, as the logging program runs them: one
// thread, one writer thread for the file, events taking turns.
void BM_WriteEventsFourInterfacesInterleaved(benchmark::State &state)
{
    EventDb db;
    std::vector<std::unique_ptr<EventWriter>> writers;
    for (int i = 1; i <= 4; ++i) {
        writers.push_back(std::make_unique<EventWriter>(i));
        writers.back()->setTexts(texts());
        writers.back()->setCommitDelayMs(int(state.range(0)));
        if (!writers.back()->open(db.path)) {
            state.SkipWithError("open failed");
            return;
        }
    }
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tPendingEvent e = event(n);
        writers[std::size_t(n++ % 4)]->writeAccessEvent(e);
    }
    for (auto &w : writers)
        if (!w->close())
            state.SkipWithError("rows left in the spool file");
    state.SetItemsProcessed(state.iterations());
    state.counters["rows/s"] = ratePerSecond(state.iterations(), start);
}
BENCHMARK(BM_WriteEventsFourInterfacesInterleaved)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Four writers on four threads into one database at once (they share the
// file's writer thread).
std::unique_ptr<EventDb> g_shared;
std::mutex g_sharedMutex;

void BM_WriteEventsFourThreads(benchmark::State &state)
{
    {
        std::lock_guard<std::mutex> lock(g_sharedMutex);
        if (!g_shared)
            g_shared = std::make_unique<EventDb>();
    }
    EventWriter w(state.thread_index() + 1);
    w.setTexts(texts());
    w.setBusyTimeoutMs(5000);
    w.setCommitDelayMs(int(state.range(0)));
    if (!w.open(g_shared->path)) {
        state.SkipWithError("open failed");
        return;
    }
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tPendingEvent e = event(n++);
        w.writeAccessEvent(e);
    }
    if (!w.close())
        state.SkipWithError("rows left in the spool file");
    state.SetItemsProcessed(state.iterations());
    state.counters["rows/s"] = ratePerSecond(state.iterations(), start); // summed over the threads
}
BENCHMARK(BM_WriteEventsFourThreads)->Arg(0)->Arg(10)->Threads(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Resident set size of this process in MB (VmRSS of /proc/self/status).
double residentMb()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}

void BM_BacklogMemory(benchmark::State &state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        EventDb db;
        EventWriter w(1);
        w.setTexts(texts());
        w.setBusyTimeoutMs(50);
        if (!w.open(db.path)) {
            state.SkipWithError("open failed");
            return;
        }
        w.writeAccessEvent(event(0));
        w.flush();
        const double before = residentMb();
        double during = before;
        kape::db::Database lock;
        lock.open(db.path);
        lock.begin();
        for (int n = 1; n <= rows; ++n) {
            w.writeAccessEvent(event(n));
            if (n % 1000 == 0)
                during = std::max(during, residentMb());
        }
        // Until the writer thread has taken every row in.
        while (w.rowsHeldInMemory() > EventWriter::kHeldSpooledRows || !w.isFailing())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double held = residentMb();
        during = std::max(during, held);
        lock.rollback();
        lock.close();
        const auto start = std::chrono::steady_clock::now();
        if (!w.flush())
            state.SkipWithError("the backlog was not written");
        state.counters["rows/s"] = ratePerSecond(rows, start);
        const double after = residentMb();
        w.close();
        state.counters["RSS before MB"] = before;
        state.counters["RSS during MB"] = during; // peak, with the rows still posted to the writer thread
        state.counters["RSS held MB"] = held;     // once the writer thread has taken every row in
        state.counters["RSS after MB"] = after;
    }
}
BENCHMARK(BM_BacklogMemory)->Arg(120000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv, [] { g_shared.reset(); });
}
