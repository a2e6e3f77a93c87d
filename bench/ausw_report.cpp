// Export of the million-event fixture (bench/BenchSupport.h) the way the
// report exports it: the evaluation's record set in the standard order, a
// clone of it streamed through the prepared report's columns (access mode and
// status texts, time blank date) into a CSV and an Excel file.  The fixture
// is opened as the evaluation program opens an event database.
//   ReportCsv        all rows, all columns, CSV (layout, reading, cell texts,
//                    writing the file)
//   ReportXls        the same into a BIFF8 workbook (16 sheets)
//   CloneRead        the rows alone, read through the report's row reader
//   SqliteShellCsv   sqlite3 -csv of one plain query over all rows into a
//                    file (a floor, not the same statements)
//   ReportCsv_Paired / ReportXls_Paired
//                    the export beside the sqlite3 shell running the very
//                    statements the export's reads sent (recorded once by
//                    SQLite's statement trace, values filled in;
//                    KAPE_BENCH_SHOW_SQL prints them) with -csv into a file,
//                    with the program's mmap_size, alternating in the same
//                    run.  The shell writes the stored values (numbers,
//                    stored times), the program the report's texts; the
//                    shell's figure is its run less a run on an empty
//                    script.  Counters: program_ms, shell_ms, ratio.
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
        if (!kape::bench::openAsEvaluation(db, path))
            qFatal("cannot open the fixture");
    }
};

bool g_fixtureMade = false;

Db &fixture()
{
    static Db d;
    g_fixtureMade = true;
    return d;
}

// One export of the rows of `rs` into `path`; false on a failure.
bool exportOnce(kape::ausw::EvalRecordSet &rs, bool excel, const QString &path, QString *error)
{
    ReportLayout l = evalReportLayout();
    uSetReportTexts(l, text);
    setReportColumns(l, kFields);
    if (excel)
        applyXlsChanges(l);
    else
        applyCsvChanges(l);
    EvalReportRows rows(rs.clone());
    ReportExportSource src(l, rows);
    const ExportResult r = excel ? writeXls(path, src) : writeCsv(path, src);
    if (!r.ok() && error)
        *error = r.error;
    return r.ok();
}

template <bool Excel>
void BM_Report_Paired(benchmark::State &state)
{
    if (kape::bench::sqliteShell().isEmpty()) {
        state.SkipWithError("no sqlite3 shell on the PATH");
        return;
    }
    kape::db::Database &db = fixture().db;
    kape::ausw::EvalRecordSet rs(db);
    if (!rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC")))
        qFatal("cannot open the rows");
    QTemporaryDir dir(kape::bench::benchDir() + QStringLiteral("/kape-bench-XXXXXX"));
    const QString out = dir.filePath(Excel ? "eval.xls" : "eval.csv");
    QString error;
    const QList<QByteArray> statements = kape::bench::traceStatements(
        db, [&] { exportOnce(rs, Excel, out, &error); }, Excel ? "ReportXls" : "ReportCsv");
    QByteArray script;
    for (const QByteArray &st : statements)
        script += st + ";\n";
    const QByteArray pragmas = kape::bench::mmapPragmaOf(db);
    const QString shellOut = dir.filePath("shell.csv");
    kape::bench::runPaired(
        state,
        [&] {
            QElapsedTimer t;
            t.start();
            return exportOnce(rs, Excel, out, &error) ? kape::bench::msSince(t) : -1.0;
        },
        [&] { return kape::bench::shellWorkMs(fixture().path, script, pragmas, shellOut, {QStringLiteral("-csv")}); },
        "shell_ms");
    state.counters["statements"] = double(statements.size());
    state.counters["rows"] = double(rs.recordCount());
}
BENCHMARK(BM_Report_Paired<false>)->Name("ReportCsv_Paired")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Report_Paired<true>)->Name("ReportXls_Paired")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
    return kape::bench::runBenchmarks(argc, argv, [] {
        if (g_fixtureMade)
            fixture().db.close();
    });
}
