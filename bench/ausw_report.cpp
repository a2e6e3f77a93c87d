// Export of the million-event fixture (bench/BenchSupport.h) the way the
// report exports it: the evaluation's record set in the standard order, a
// clone of it streamed through the prepared report's columns (access mode and
// status texts, time blank date) into a CSV and an Excel file. Beside it the
// sqlite3 shell's ".mode csv" of the same query into a file: the floor the
// CSV export is measured against.
//   ReportCsv        all rows, all columns, CSV
//   ReportXls        the same into a BIFF8 workbook (16 sheets)
//   SqliteShellCsv   sqlite3 -csv "<the query>" > file
#include "Ausw/Reports/ExportWriters.h"
#include "Ausw/Reports/ReportPrep.h"
#include "Ausw/Reports/ReportRows.h"
#include "Ausw/evaluations/EvalRecordSet.h"

#include "bench/BenchSupport.h"

#include <QProcess>

using namespace kape::reports;

namespace {

const QString kFields = QStringLiteral("InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr");

QString text(qint32 n)
{
    static const QMap<qint32, QString> texts = {
        {4700, "Schnitt-|stelle"}, {4701, "Zutrittsart"}, {4702, "Code/Karte"}, {4703, "Benutzer"},
        {4704, "Von"}, {4705, "Datum/Uhrzeit"}, {4706, "Status"}, {4715, "Zutritt"}, {4716, "Abgewiesen"},
        {4717, "Nicht quittiert"}, {4718, "Abgebrochen"}, {4720, "Start/Stopp"}, {4721, "Code"},
        {4722, "Karte"}, {4723, "Fingerabdruck"}};
    return texts.value(n);
}

struct Db {
    kape::db::Database db;
    QString path;
    Db() : path(kape::bench::eventFixturePath())
    {
        if (!db.open(path))
            qFatal("cannot open the fixture");
    }
};

Db &fixture()
{
    static Db d;
    return d;
}

template <bool Excel>
void BM_Report(benchmark::State &state)
{
    kape::ausw::EvalRecordSet rs(fixture().db);
    if (!rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC")))
        qFatal("cannot open the rows");
    QTemporaryDir dir(kape::bench::benchDir() + QStringLiteral("/kape-bench-XXXXXX"));
    qint64 bytes = 0;
    for (auto _ : state) {
        ReportLayout l = evalReportLayout();
        uSetReportTexts(l, text);
        setReportColumns(l, kFields);
        if (Excel)
            applyXlsChanges(l);
        else
            applyCsvChanges(l);
        EvalReportRows rows(rs.clone());
        ReportExportSource src(l, rows);
        const QString path = dir.filePath(Excel ? "eval.xls" : "eval.csv");
        const ExportResult r = Excel ? writeXls(path, src) : writeCsv(path, src);
        if (!r.ok())
            state.SkipWithError(r.error.toStdString().c_str());
        bytes = QFileInfo(path).size();
    }
    state.SetItemsProcessed(state.iterations() * rs.recordCount());
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_Report<false>)->Name("ReportCsv")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Report<true>)->Name("ReportXls")->Unit(benchmark::kMillisecond)->Iterations(3);

// The rows alone: the clone streamed through the report's row reader.
void BM_CloneRead(benchmark::State &state)
{
    kape::ausw::EvalRecordSet rs(fixture().db);
    if (!rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC")))
        qFatal("cannot open the rows");
    for (auto _ : state) {
        EvalReportRows rows(rs.clone());
        QList<ReportRow> window;
        int at = 0;
        while (rows.read(at, 500, window) && !window.isEmpty())
            at += int(window.size());
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations() * rs.recordCount());
}
BENCHMARK(BM_CloneRead)->Name("CloneRead")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteShellCsv(benchmark::State &state)
{
    const QString path = fixture().path;
    QTemporaryDir dir(kape::bench::benchDir() + QStringLiteral("/kape-bench-XXXXXX"));
    const QString out = dir.filePath("shell.csv");
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(out);
        p.start(QStringLiteral("sqlite3"),
                {"-readonly", "-csv", path,
                 "SELECT InterfaceNr, AccessMode, CodeCardID, \"User\", Von, Date_Time, Status FROM StdEval "
                 "ORDER BY Date_Time ASC, Nr ASC"});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
        bytes = QFileInfo(out).size();
    }
    state.SetItemsProcessed(state.iterations() * qint64(kape::bench::fixtureEventCount()));
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_SqliteShellCsv)->Name("SqliteShellCsv")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
