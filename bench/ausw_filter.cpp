// The filter dialog's value lists and the search dialog's search over the
// million-event fixture of bench_ausw_eval ($KAPE_BENCH_DIR/kape-eval-1m.MDB;
// run bench_ausw_eval once first to make it):
//   ValueList/<key>   one DISTINCT list as the filter dialog reads it when it
//                     opens (INTNR, ZKCODE, USER, FROM)
//   ValueListsAll     the four together: what opening the dialog costs
//   SearchAllFieldsNoMatch
//                     all fields, "contains", a text no row holds: the whole
//                     set is read in the view's order and every row matched
//                     (interface number and date as text, three text
//                     fields, the mode and status codes)
//                     (one statement; the rows never leave SQLite)
//   SearchAllFieldsNoMatchInMemory
//                     the same test on the rows read window by window
//   SearchReadOnly    that reading alone, with a test that costs nothing
//   DateText100k_Grid / _Search
//                     100,000 stored times as the grid writes them, by the
//                     grid's helper and by the search's quick copy of it
//   SearchUserFound   User equals a name, found after the first window
//   SearchNoMatch_Paired
//                     SearchAllFieldsNoMatch beside the sqlite3 shell running
//                     the same test on the same file, alternating in the same
//                     run: the rows of the run in the view's order, the
//                     interface number as text, the three text fields with
//                     LIKE and the stored time cut into the program's date
//                     form (the statement is printed once); the shell's
//                     figure is its run less a run on an empty script, both
//                     with the program's mmap_size.
//   ValueListsAll_Paired
//                     ValueListsAll beside the SQLite C API running the very
//                     four statements the program sent (statement trace;
//                     KAPE_BENCH_SHOW_SQL prints them) on the program's
//                     connection, alternating: the kape_de collation the
//                     lists are ordered by is only there (the shell cannot
//                     load it).  Both read every value as text.
//
// The fixture is opened as the evaluation program opens an event database
// (its pragmas, the memory map among them); KAPE_BENCH_NO_MMAP=1 reads
// without the map, on both sides.
#include "Ausw/evaluations/EvalRecordSet.h"
#include "Ausw/evaluations/EvalSearch.h"
#include "Ausw/evaluations/EvalText.h"
#include "Ausw/evaluations/FilterValueLists.h"
#include "platform/db/Database.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

#include <functional>

using namespace kape::ausw;

namespace {

bool g_fixtureTried = false;

kape::db::Database &fixture()
{
    static kape::db::Database db;
    if (!g_fixtureTried) {
        g_fixtureTried = true;
        const QString path = kape::bench::benchDir() + QStringLiteral("/kape-eval-1m.MDB");
        if (QFile::exists(path))
            kape::bench::openAsEvaluation(db, path);
    }
    return db;
}

void BM_ValueList(benchmark::State &state, const char *key)
{
    kape::db::Database &db = fixture();
    if (!db.isOpen()) {
        state.SkipWithError("no fixture: run bench_ausw_eval first");
        return;
    }
    qsizetype entries = 0;
    for (auto _ : state) {
        bool failed = false;
        const QStringList list = readValueList(db, QString::fromLatin1(key), &failed);
        if (failed) {
            state.SkipWithError("query failed");
            return;
        }
        entries = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["entries"] = double(entries);
}

void BM_ValueListsAll(benchmark::State &state)
{
    kape::db::Database &db = fixture();
    if (!db.isOpen()) {
        state.SkipWithError("no fixture: run bench_ausw_eval first");
        return;
    }
    for (auto _ : state) {
        for (const char *key : {"INTNR", "ZKCODE", "USER", "FROM"})
            benchmark::DoNotOptimize(readValueList(db, QString::fromLatin1(key)));
    }
}

void BM_ValueListsAll_Paired(benchmark::State &state)
{
    kape::db::Database &db = fixture();
    if (!db.isOpen()) {
        state.SkipWithError("no fixture: run bench_ausw_eval first");
        return;
    }
    const char *keys[] = {"INTNR", "ZKCODE", "USER", "FROM"};
    auto readAll = [&] {
        for (const char *key : keys)
            benchmark::DoNotOptimize(readValueList(db, QString::fromLatin1(key)));
    };
    const QList<QByteArray> statements = kape::bench::traceStatements(db, readAll, "ValueListsAll");
    kape::bench::runPaired(
        state,
        [&] {
            QElapsedTimer t;
            t.start();
            qsizetype entries = 0;
            for (const char *key : keys) {
                bool failed = false;
                entries += readValueList(db, QString::fromLatin1(key), &failed).size();
                if (failed)
                    return -1.0;
            }
            benchmark::DoNotOptimize(entries);
            return kape::bench::msSince(t);
        },
        [&] { return kape::bench::runStatementsMs(kape::bench::sqliteHandle(db), statements); }, "capi_ms");
    state.counters["statements"] = double(statements.size());
}

void search(benchmark::State &state, const std::function<bool(EvalRecordSet &)> &find, bool expectFound)
{
    kape::db::Database &db = fixture();
    if (!db.isOpen()) {
        state.SkipWithError("no fixture: run bench_ausw_eval first");
        return;
    }
    EvalRecordSet rs(db);
    if (!rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC"))) {
        state.SkipWithError("cannot open the rows");
        return;
    }
    qint64 rowsRead = 0;
    for (auto _ : state) {
        const qint64 before = rs.stats().rowsRead;
        const bool found = find(rs);
        rowsRead = rs.stats().rowsRead - before;
        if (found != expectFound) {
            state.SkipWithError("unexpected search result");
            return;
        }
    }
    state.counters["rows"] = double(rowsRead);
    state.counters["position"] = double(rs.position());
}

void BM_SearchAllFieldsNoMatch(benchmark::State &state)
{
    search(state, [](EvalRecordSet &rs) { return findInRecordSet(rs, {0, 0, QStringLiteral("zzqq")}, true); }, false);
}

// The same test on rows read into memory window by window.
void BM_SearchAllFieldsNoMatchInMemory(benchmark::State &state)
{
    const auto pred = searchPredicate({0, 0, QStringLiteral("zzqq")});
    search(state, [pred](EvalRecordSet &rs) { return rs.findFirst(pred); }, false);
}

// The stored time in the program's date form as SQL the shell runs (the
// same cut the search makes).
QString shellDateExpression()
{
    const QString f = fEvalDateFormat();
    QStringList parts;
    int i = 0;
    while (i < f.size()) {
        const QChar c = f[i];
        int n = 1;
        while (i + n < f.size() && f[i + n] == c)
            ++n;
        auto cut = [](int from, int len) { return QStringLiteral("substr(Date_Time, %1, %2)").arg(from).arg(len); };
        if (c == u'd')
            parts << (n == 1 ? QStringLiteral("ltrim(%1, '0')").arg(cut(9, 2)) : cut(9, 2));
        else if (c == u'M')
            parts << (n == 1 ? QStringLiteral("ltrim(%1, '0')").arg(cut(6, 2)) : cut(6, 2));
        else if (c == u'y')
            parts << cut(1, 4);
        else if (c == u'H')
            parts << cut(12, 2);
        else if (c == u'm')
            parts << cut(15, 2);
        else if (c == u's')
            parts << cut(18, 2);
        else
            parts << QLatin1Char('\'') + QString(n, c) + QLatin1Char('\'');
        i += n;
    }
    return parts.join(QStringLiteral(" || "));
}

void BM_SearchNoMatch_Paired(benchmark::State &state)
{
    kape::db::Database &db = fixture();
    const QString sqlite3 = kape::bench::sqliteShell();
    if (!db.isOpen() || sqlite3.isEmpty()) {
        state.SkipWithError(db.isOpen() ? "no sqlite3 shell on the PATH" : "no fixture: run bench_ausw_eval first");
        return;
    }
    EvalRecordSet rs(db);
    if (!rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC"))) {
        state.SkipWithError("cannot open the rows");
        return;
    }
    const QString like = QStringLiteral(" LIKE '%zzqq%'");
    const QByteArray statement =
        QStringLiteral("SELECT Nr FROM StdEval WHERE +Nr <= %1 AND (CAST(InterfaceNr AS TEXT)%2 OR CodeCardID%2 OR "
                       "\"User\"%2 OR Von%2 OR (%3)%2) ORDER BY Date_Time, Nr LIMIT 1;\n")
            .arg(rs.highestNr())
            .arg(like, shellDateExpression())
            .toUtf8();
    static bool shown = false;
    if (!shown) {
        shown = true;
        fprintf(stderr, "shell: %s", statement.constData());
    }
    const QByteArray pragmas = kape::bench::mmapPragmaOf(db);
    const QString path = db.path();
    double sumProgram = 0, sumShell = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const bool found = findInRecordSet(rs, {0, 0, QStringLiteral("zzqq")}, true);
        const double program = double(t.nsecsElapsed()) / 1e9;
        const double shell = kape::bench::shellWorkMs(path, statement, pragmas);
        if (found || shell < 0) {
            state.SkipWithError(found ? "unexpected match" : "the sqlite3 shell failed");
            return;
        }
        state.SetIterationTime(program);
        sumProgram += program;
        sumShell += shell / 1000;
        ++n;
    }
    if (n > 0) {
        state.counters["program_ms"] = sumProgram * 1000 / n;
        state.counters["shell_ms"] = sumShell * 1000 / n;
        state.counters["ratio"] = sumShell > 0 ? sumProgram / sumShell : 0;
    }
}

void BM_SearchUserFound(benchmark::State &state)
{
    search(state, [](EvalRecordSet &rs) { return findInRecordSet(rs, {4, 1, QStringLiteral("o'neill, sean")}, true); },
           true);
}

// Rows read into memory with a test that takes no time.
void BM_SearchReadOnly(benchmark::State &state)
{
    search(state, [](EvalRecordSet &rs) { return rs.findFirst([](const EvalRow &) { return false; }); }, false);
}

// 100,000 stored times as text: the grid's form, and the search's quick copy
// of it that runs on every row of a search.
void dateTexts(benchmark::State &state, QString (*text)(const QVariant &))
{
    std::vector<QVariant> values;
    for (int i = 0; i < 100000; ++i)
        values.emplace_back(QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 631).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (auto _ : state) {
        for (const QVariant &v : values)
            benchmark::DoNotOptimize(text(v));
    }
}
void BM_DateText100k_Grid(benchmark::State &state) { dateTexts(state, [](const QVariant &v) { return fEvalDateText(v); }); }
void BM_DateText100k_Search(benchmark::State &state) { dateTexts(state, &searchDateText); }

BENCHMARK(BM_DateText100k_Grid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateText100k_Search)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValueList, INTNR, "INTNR")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValueList, ZKCODE, "ZKCODE")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValueList, USER, "USER")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValueList, FROM, "FROM")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueListsAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueListsAll_Paired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SearchAllFieldsNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAllFieldsNoMatchInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchUserFound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoMatch_Paired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The connection goes while the application and the SQL driver are still
    // there, not with the static objects after main().
    return kape::bench::runBenchmarks(argc, argv, [] {
        if (g_fixtureTried)
            fixture().close();
    });
}
