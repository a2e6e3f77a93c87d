// Cost of storing a controller image's identifiers as assignments: a walk
// over an image of N code records into an event database (synchronous FULL).
// Second argument 1: the rows in one transaction, as the read-out's parse
// writes them; 0: each row its own commit (one flush to the disk per row),
// as the parse did before, for comparison. Both the wall time and the CPU
// time are printed; the wall time includes the disk's flushes.
#include "Ausw/databasis/QXAssignments.h"
#include "Ausw/databasis/QXImage.h"
#include "bench/BenchSupport.h"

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

void BM_ParseIntoAssignments(benchmark::State &state)
{
    const auto image = imageOfCodes(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        kape::bench::EventDb file;
        kape::db::Database db;
        kape::db::OpenOptions o;
        o.fullSync = true;
        if (!db.open(file.path, o))
            state.SkipWithError("cannot open the event database");
        kape::ausw::QXAssignmentStore store;
        QString error;
        store.open(db, 1, &error);
        state.ResumeTiming();
        std::optional<kape::db::Transaction> tx;
        if (state.range(1) == 1)
            tx.emplace(db);
        kape::ausw::QXImageWalker walker(image);
        while (walker.next() == kape::ausw::QXWalkStep::Record)
            if (const auto *id = walker.identifier())
                store.store(*id, &error);
        if (tx && !tx->commit())
            state.SkipWithError("the commit failed");
        state.PauseTiming();
        tx.reset();
        store.close();
        db.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseIntoAssignments)
    ->ArgNames({"codes", "one_commit"})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
