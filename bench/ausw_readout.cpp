// Cost of storing a controller image's identifiers as assignments: a walk
// over an image of N code records, each stored as its own committed row of
// an event database (synchronous FULL), as the read-out's parse does.
#include "Ausw/databasis/QXAssignments.h"
#include "Ausw/databasis/QXImage.h"
#include "bench/BenchSupport.h"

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
        kape::ausw::QXImageWalker walker(image);
        while (walker.next() == kape::ausw::QXWalkStep::Record)
            if (const auto *id = walker.identifier())
                store.store(*id, &error);
        state.PauseTiming();
        store.close();
        db.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseIntoAssignments)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
