// Cost of the export writers alone: a generated source of evaluation-like
// rows (seven columns, no database) into CSV, Excel and Word files in a
// temporary folder. Rows per second is the figure to watch.
#include "Ausw/Reports/ExportWriters.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace kape::reports;

// Cycles through 1000 prepared rows, so the figures show the writers' own cost.
class GeneratedRows : public ExportRowSource {
public:
    explicit GeneratedRows(qint64 n) : n_(n)
    {
        const QDateTime start(QDate(2024, 1, 1), QTime(6, 0));
        for (int i = 0; i < 1000; ++i)
            pool_.append({i % 4 + 1, QStringLiteral("Karte"), QStringLiteral("%1").arg(i * 37, 8, 16, QChar('0')),
                          QStringLiteral("Müller, Jürgen %1").arg(i % 500), QStringLiteral("Tür %1").arg(i % 32),
                          start.addSecs(i * 7), (i % 3) ? QVariant(QStringLiteral("Zutritt")) : QVariant()});
    }
    QList<ExportColumn> columns() const override
    {
        return {{"Schnittstelle", ExportKind::Number}, {"Art", ExportKind::Text},
                {"Code/Karte", ExportKind::Text},      {"Benutzer", ExportKind::Text},
                {"Von", ExportKind::Text},             {"Datum/Zeit", ExportKind::DateTime},
                {"Status", ExportKind::Text}};
    }
    bool next(QVariantList &row) override
    {
        if (i_ == n_)
            return false;
        row = pool_.at(i_++ % 1000);
        return true;
    }

private:
    qint64 n_, i_ = 0;
    QList<QVariantList> pool_;
};

// The source alone: what the writers' figures include beyond their own work.
void BM_SourceOnly(benchmark::State &state)
{
    for (auto _ : state) {
        GeneratedRows rows(state.range(0));
        QVariantList row;
        while (rows.next(row))
            benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SourceOnly)->Arg(1000000)->Unit(benchmark::kMillisecond);

template <int Format>
void BM_Export(benchmark::State &state)
{
    QTemporaryDir dir;
    RtfLayout layout;
    for (int i = 0; i < 7; ++i)
        layout.columns.append({1200 + i * 2000, 1975});
    for (auto _ : state) {
        GeneratedRows rows(state.range(0));
        ExportResult r;
        if (Format == 0)
            r = writeCsv(dir.filePath("e.csv"), rows);
        else if (Format == 1)
            r = writeXls(dir.filePath("e.xls"), rows);
        else
            r = writeRtf(dir.filePath("e.doc"), rows, layout);
        if (!r.ok())
            state.SkipWithError(r.error.toStdString().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Export<0>)->Name("Csv")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<1>)->Name("Xls")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<2>)->Name("Rtf")->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
