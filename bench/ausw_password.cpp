// Cost of the start-up password: one check of a typed text against a stored
// value at the cost the program writes, and a legacy check for comparison.
#include "Ausw/shell/Password.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CheckHashed(benchmark::State &state)
{
    const QString stored = kape::password::makeHashedValue(QStringLiteral("Tor-7x"), int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kape::password::checkPassword(stored, QStringLiteral("Tor-7x")));
}
BENCHMARK(BM_CheckHashed)->Arg(kape::password::kIterations)->Unit(benchmark::kMillisecond);

void BM_CheckLegacy(benchmark::State &state)
{
    const QString stored = QStringLiteral("J_ma,");
    for (auto _ : state)
        benchmark::DoNotOptimize(kape::password::checkPassword(stored, QStringLiteral("Kape1")));
}
BENCHMARK(BM_CheckLegacy);

}  // namespace

BENCHMARK_MAIN();
