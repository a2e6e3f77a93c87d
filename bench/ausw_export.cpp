// Exports of the evaluation's rows, each paired in the same run with a
// reference doing the same work, alternating, medians of the runs:
//
//   CsvVsShell/<events>   Our CSV export as the program runs it: the view's
//                         record set over the event fixture (all events,
//                         sorted by Date_Time), an ExportJob on its own
//                         thread with the CSV layout (a reader of its own,
//                         the statement, the writer, the file's commit)
//                         against the sqlite3 shell writing the same bytes
//                         with `-csv` and the reader's mmap_size (the
//                         statement is printed; the code
//                         texts and the date form are done in SQL). The
//                         two files' rows and fields are compared once.
//   ExcelVsCsv/<events>   The same job writing Excel against it writing CSV.
//   WordVsCsv/<events>    The same job writing Word (RTF) against CSV.
//
// Counters: program_s (ours; Excel/Word in the *VsCsv ones), reference_s
// (the shell; our CSV in the *VsCsv ones), ratio = program_s / reference_s.
// The fixture feeds what the program reads: the stored date texts.
// Events: 100,000 and $KAPE_BENCH_EVENTS (else 1,000,000); the fixtures are
// made on first use in $KAPE_BENCH_DIR (else the current folder) and kept.
#include "BenchSupport.h"

#include "Ausw/Reports/ExportJob.h"
#include "Ausw/Reports/ExportWriters.h"
#include "Ausw/Reports/ReportPrep.h"
#include "Ausw/evaluations/EvalRecordSet.h"
#include "platform/db/RowReader.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <map>

namespace {

using namespace kape::reports;

QString fixtureOf(int events)
{
    if (events == kape::bench::fixtureEventCount())
        return kape::bench::eventFixturePath();
    const QString path = kape::bench::benchDir() + QStringLiteral("/kape-eval-%1.MDB").arg(events);
    if (!QFile::exists(path) && !kape::bench::generateEventFixture(path, events))
        qFatal("no fixture");
    return path;
}

// The program's German texts of the heads and codes.
QString germanText(qint32 n)
{
    static const std::map<qint32, const char *> texts = {
        {4700, "Schnitt-|stelle"}, {4701, "Zutritts-|art"}, {4702, "Code/Karte"}, {4703, "Benutzer"},
        {4704, "Von"},             {4705, "Uhrzeit/|Datum"}, {4706, "Status"},    {4715, "Zutritt"},
        {4716, "Abgewiesen"},      {4717, "Nicht quittiert"}, {4718, "Abgebrochen"}, {4720, "Start/Stopp"},
        {4721, "Code"},            {4722, "Karte"},          {4723, "Fingerabdruck"}};
    const auto it = texts.find(n);
    return it == texts.end() ? QString() : QString::fromUtf8(it->second);
}

ReportLayout exportLayout(int format)
{
    ReportLayout l = evalReportLayout();
    uSetReportTexts(l, germanText);
    setReportColumns(l, QStringLiteral("InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr"));
    if (format == 0)
        applyCsvChanges(l);
    else if (format == 1)
        applyXlsChanges(l);
    else
        applyWordLayout(l, 16838 - 2 * 567, 567);
    return l;
}

// The view: all events, sorted by Date_Time, as the evaluation opens them.
struct View {
    kape::db::Database db;
    std::unique_ptr<kape::ausw::EvalRecordSet> rs;
    explicit View(const QString &path)
    {
        if (!db.open(path))
            qFatal("cannot open the fixture");
        rs = std::make_unique<kape::ausw::EvalRecordSet>(db);
        if (!rs->open(QString(), QStringLiteral("Date_Time ASC")))
            qFatal("cannot open the view: %s", qPrintable(rs->lastError()));
    }
};

// Seconds the program's export job takes: 0 CSV, 1 Excel, 2 Word.
double runJob(View &view, int format, const QString &target)
{
    const ReportLayout layout = exportLayout(format);
    ExportWriter writer;
    if (format == 0)
        writer = [target](ExportRowSource &s) { return writeCsv(target, s); };
    else if (format == 1)
        writer = [target](ExportRowSource &s) { return writeXls(target, s); };
    else
        writer = [target, rtf = wordRtfLayout(layout, {})](ExportRowSource &s) { return writeRtf(target, s, rtf); };
    QElapsedTimer t;
    t.start();
    ExportJob job(view.db.path(), view.rs->clone(), layout, std::move(writer));
    job.start();
    job.wait();
    const double s = t.nsecsElapsed() / 1e9;
    if (!job.result().ok())
        qFatal("export failed: %s", qPrintable(job.result().error));
    return s;
}

QString sqlText(const QString &s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString codeCase(const ReportFormula &f)
{
    QString sql = QStringLiteral("CASE ") + f.field;
    for (const auto &[code, text] : f.codes)
        sql += QStringLiteral(" WHEN %1 THEN %2").arg(code).arg(sqlText(text));
    return sql + QStringLiteral(" ELSE '' END");
}

// The statement that gives the CSV file's content in the shell: the view's
// rows and order, the code texts and the German time-date form in SQL.
QString shellStatement(const View &view)
{
    const ReportLayout l = exportLayout(0);
    const auto run = view.rs->clone().run();
    return QStringLiteral("SELECT InterfaceNr, %1, CodeCardID, \"User\", Von, "
                          "substr(Date_Time, 12, 8) || ' ' || substr(Date_Time, 9, 2) || '.' || "
                          "substr(Date_Time, 6, 2) || '.' || substr(Date_Time, 1, 4), %2 "
                          "FROM StdEval WHERE +Nr <= %3 %4 LIMIT %5;")
        .arg(codeCase(l.find(QStringLiteral("F2"))->formula), codeCase(l.find(QStringLiteral("F7"))->formula))
        .arg(run->highestNr)
        .arg(run->query.orderBy())
        .arg(run->count);
}

double runShell(const QString &path, const QString &sql, const QString &target)
{
    QProcess p;
    p.setStandardOutputFile(target);
    QElapsedTimer t;
    t.start();
    // The same memory-mapped reads as the program's reader.
    const QString mmap =
        QStringLiteral("PRAGMA mmap_size = %1").arg(kape::db::RowReaderOptions().mmapBytes);
    const QString cmd = QStringLiteral("-cmd");
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), QStringLiteral("-readonly"), cmd,
                                        QStringLiteral(".output /dev/null"), cmd, mmap, cmd,
                                        QStringLiteral(".output stdout"), path, sql});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        qFatal("sqlite3 failed: %s", p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(benchmark::State &state, const std::vector<double> &program, const std::vector<double> &reference)
{
    state.counters["program_s"] = median(program);
    state.counters["reference_s"] = median(reference);
    state.counters["ratio"] = median(reference) > 0 ? median(program) / median(reference) : 0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of a CSV file, each as its fields.
QList<QList<QByteArray>> csvRows(const QByteArray &csv)
{
    QList<QList<QByteArray>> rows;
    QList<QByteArray> row;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.append(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n')
                ++i;
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

void BM_CsvVsShell(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        state.SkipWithError("no sqlite3 shell on the PATH");
        return;
    }
    const QString path = fixtureOf(int(state.range(0)));
    View view(path);
    QTemporaryDir out(kape::bench::benchDir() + QStringLiteral("/kape-export-XXXXXX"));
    const QString ours = out.filePath(QStringLiteral("ours.csv"));
    const QString shells = out.filePath(QStringLiteral("shell.csv"));
    const QString sql = shellStatement(view);
    static bool printed = false;
    if (!printed) {
        printed = true;
        fprintf(stderr,
                "shell: sqlite3 -csv -readonly -cmd \".output /dev/null\" -cmd \"PRAGMA mmap_size = %lld\" "
                "-cmd \".output stdout\" <fixture> \"%s\"\n",
                kape::db::RowReaderOptions().mmapBytes, qPrintable(sql));
    }
    std::vector<double> program, reference;
    bool first = true;
    for (auto _ : state) {
        // Alternating which goes first.
        if (program.size() % 2 == 0) {
            program.push_back(runJob(view, 0, ours));
            reference.push_back(runShell(path, sql, shells));
        } else {
            reference.push_back(runShell(path, sql, shells));
            program.push_back(runJob(view, 0, ours));
        }
        state.SetIterationTime(program.back());
        if (first) {
            first = false;
            // The same rows and fields; the shell's dialect differs in
            // quoting (it quotes fields with blanks and empty texts) and
            // ends rows with LF alone.
            const QList<QList<QByteArray>> a = csvRows(fileBytes(ours)), b = csvRows(fileBytes(shells));
            for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
                if (a.value(i) != b.value(i)) {
                    fprintf(stderr, "row %lld differs:\n  ours:  %s\n  shell: %s\n", qint64(i + 1),
                            a.value(i).join('|').constData(), b.value(i).join('|').constData());
                    state.SkipWithError("the shell's file differs from ours");
                    return;
                }
            }
        }
    }
    report(state, program, reference);
}
BENCHMARK(BM_CsvVsShell)->Name("CsvVsShell")->Arg(100000)->Arg(1000000)->Iterations(5)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

template <int Format>
void BM_VsCsv(benchmark::State &state)
{
    View view(fixtureOf(int(state.range(0))));
    QTemporaryDir out(kape::bench::benchDir() + QStringLiteral("/kape-export-XXXXXX"));
    const QString target = out.filePath(Format == 1 ? QStringLiteral("ours.xls") : QStringLiteral("ours.doc"));
    const QString csv = out.filePath(QStringLiteral("ours.csv"));
    std::vector<double> program, reference;
    for (auto _ : state) {
        if (program.size() % 2 == 0) {
            program.push_back(runJob(view, Format, target));
            reference.push_back(runJob(view, 0, csv));
        } else {
            reference.push_back(runJob(view, 0, csv));
            program.push_back(runJob(view, Format, target));
        }
        state.SetIterationTime(program.back());
    }
    report(state, program, reference);
}
BENCHMARK(BM_VsCsv<1>)->Name("ExcelVsCsv")->Arg(100000)->Arg(1000000)->Iterations(5)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsCsv<2>)->Name("WordVsCsv")->Arg(100000)->Arg(1000000)->Iterations(3)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    return kape::bench::runBenchmarks(argc, argv);
}
