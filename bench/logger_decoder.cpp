// Decoding throughput of the logging program: telegrams read and applied to
// the table of waiting identifications, without writing.
#include "logger/TelegramDecoder.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// Builds a telegram from the given body and status with a fixed time stamp, so every iteration of
// a benchmark decodes exactly the same input, independent of the clock.
ReceivedTelegram tele(std::vector<std::uint8_t> body, std::uint16_t status)
{
    ReceivedTelegram t;
    t.bytes = std::move(body);
    t.status = status;
    t.timeDate = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    return t;
}

void BM_DecodeCode(benchmark::State &state)
{
    // Each iteration decodes this one acknowledged telegram; DoNotOptimize keeps the decoded
    // result from being dropped as unused.
    const ReceivedTelegram t = tele({64, 36, 3, 0x12, 0x34, 0x5F, 0xFF}, TELE_STATUS_ACK);
    for (auto _ : state)
        benchmark::DoNotOptimize(fDecodeTelegram(t));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeCode);

void BM_DecodeCard(benchmark::State &state)
{
    const ReceivedTelegram t = tele({64, 36, 20, 0x12, 0x34, 0xAB, 0x00, 0xFF}, TELE_STATUS_ACK);
    for (auto _ : state)
        benchmark::DoNotOptimize(fDecodeTelegram(t));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeCard);

void BM_DecodeFingerprint(benchmark::State &state)
{
    const ReceivedTelegram t = tele({64, 36, 197, 0, 0, 0, 0x05, 0x80}, TELE_STATUS_ACK);
    for (auto _ : state)
        benchmark::DoNotOptimize(fDecodeTelegram(t));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFingerprint);

// A card read and the controller's answer: two telegrams, one event complete.
void BM_CardAndAnswerThroughTheTable(benchmark::State &state)
{
    const ReceivedTelegram c = tele({64, 36, 20, 0x12, 0x34, 0xAB, 0x00, 0xFF}, TELE_STATUS_ACK);
    const ReceivedTelegram a = tele({20, 38, 64, 2, 20, 30}, TELE_STATUS_ACK);
    // The table lives across all iterations, so each pair is fed into whatever state the earlier
    // pairs left behind.
    PendingTable table;
    std::int64_t now = 0;
    for (auto _ : state) {
        // The counter advances once per pair, so the card and its answer carry the same time
        // value.
        benchmark::DoNotOptimize(table.feed(c, ++now));
        benchmark::DoNotOptimize(table.feed(a, now));
    }
    // Two telegrams are fed per iteration, so items count twice the iterations.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CardAndAnswerThroughTheTable);

} // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
