// The receive path of one logging interface into a real event database
// (synchronous=FULL), as the tray form drives it: feedTelegram() for each
// telegram (decoding, the table of waiting identifications, the row handed
// to the writer thread).
//
// BM_TelegramsRead: telegrams read per second on the receiving thread, with
// the event database free (arg 0) and with another connection holding its
// write lock the whole time (arg 1; the rows then go to the spool file).
//
// BM_ReadToCommitted: telegrams fed at a fixed rate (the argument, per
// second) for two seconds; the time from a telegram's reading to its row's
// commit, median and 99th percentile in milliseconds.
//
// The database lies in $KAPE_BENCH_DIR, else in the current directory.
#include "logger/EventWriter.h"
#include "logger/LoggingInterface.h"
#include "platform/db/Database.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kape::bench::EventDb;

// A code telegram that was not acknowledged on the bus: written at once.
ReceivedTelegram codeTelegram(int n)
{
    ReceivedTelegram t;
    t.bytes = {64, 36, std::uint8_t(1 + n % 8), 0x12, std::uint8_t(0x30 + n % 10), 0xFF, 0xFF};
    t.status = TELE_STATUS_TIMEOUT;
    t.timeDate = QDateTime::currentDateTime();
    return t;
}

void BM_TelegramsRead(benchmark::State &state)
{
    EventDb db;
    LoggingInterface li(1);
    li.setTexts({QStringLiteral("Unbekannt"), QStringLiteral("Tür"), QStringLiteral("Start"), QStringLiteral("Stopp")});
    if (!li.open(db.path)) {
        state.SkipWithError("open failed");
        return;
    }
    li.startLogging();
    li.writer().flush();
    kape::db::Database locker;
    if (state.range(0) == 1 && !(locker.open(db.path) && locker.begin())) {
        state.SkipWithError("cannot lock");
        return;
    }
    int n = 0;
    for (auto _ : state)
        li.feedTelegram(codeTelegram(n++));
    state.counters["telegrams/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (locker.isOpen()) {
        locker.rollback();
        locker.close();
    }
    li.stopLogging();
}
BENCHMARK(BM_TelegramsRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

using Clock = std::chrono::steady_clock;

void BM_ReadToCommitted(benchmark::State &state)
{
    const int rate = int(state.range(0));
    const int count = rate * 2;
    for (auto _ : state) {
        EventDb db;
        std::vector<Clock::time_point> read(static_cast<std::size_t>(count)), done(static_cast<std::size_t>(count));
        std::mutex m;
        std::uint64_t base = 0;
        bool counting = false;
        EventWriter::setCommitObserver([&](int, std::uint64_t total) {
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(m);
            if (!counting) {
                base = total;
                return;
            }
            for (std::uint64_t k = base; k < total && k - base < std::uint64_t(count); ++k)
                if (done[std::size_t(k - base)] == Clock::time_point())
                    done[std::size_t(k - base)] = now;
        });
        LoggingInterface li(1);
        li.setTexts({QStringLiteral("Unbekannt"), QStringLiteral("Tür"), QStringLiteral("Start"), QStringLiteral("Stopp")});
        li.open(db.path);
        li.startLogging();
        li.writer().flush();
        {
            std::lock_guard<std::mutex> lock(m);
            counting = true;
        }
        const auto start = Clock::now();
        const auto step = std::chrono::nanoseconds(1000000000LL / rate);
        for (int k = 0; k < count; ++k) {
            std::this_thread::sleep_until(start + k * step);
            read[std::size_t(k)] = Clock::now();
            li.feedTelegram(codeTelegram(k));
        }
        li.writer().flush();
        EventWriter::setCommitObserver({});
        li.stopLogging();
        std::vector<double> ms;
        for (int k = 0; k < count; ++k)
            if (done[std::size_t(k)] != Clock::time_point())
                ms.push_back(std::chrono::duration<double, std::milli>(done[std::size_t(k)] - read[std::size_t(k)]).count());
        if (ms.size() != std::size_t(count)) {
            state.SkipWithError("rows without a commit time");
            return;
        }
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
}
BENCHMARK(BM_ReadToCommitted)->Arg(50)->Arg(400)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The writers' threads close their databases after the interfaces are
    // gone; they must be done before the program's statics are torn down.
    return kape::bench::runBenchmarks(argc, argv, [] { EventWriter::waitForClosing(); });
}
