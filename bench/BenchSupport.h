// What the benchmark programs share: where their databases lie, a fresh
// event database, the statements a connection sends, SQLite running them
// beside the program (C API or the sqlite3 shell), paired timing, and a main
// that runs the benchmarks inside a Qt application.
#pragma once

#include "Ausw/shell/AuswShell.h"
#include "platform/db/Database.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace kape::bench {

// $KAPE_BENCH_DIR, else the current folder, so the figures reflect the disk
// the data folder would live on.
inline QString benchDir()
{
    const QByteArray env = qgetenv("KAPE_BENCH_DIR");
    return env.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(env);
}

// An empty event database of project 1 in a temporary folder below
// benchDir(), removed with the object.
struct EventDb {
    QTemporaryDir dir{benchDir() + QStringLiteral("/kape-bench-XXXXXX")};
    QString path;
    EventDb()
    {
        path = dir.path() + QStringLiteral("/KAPE_E_00000001.MDB");
        QString err;
        if (!kape::db::createFromSchema(path, QStringLiteral("eval_template"), &err))
            qFatal("cannot create the event database: %s", qPrintable(err));
    }
};

// KAPE_BENCH_NO_MMAP=1 reads `db` without the memory map the program sets
// (the figures before the map); returns whether the map is off.
inline bool applyNoMmapChoice(kape::db::Database &db)
{
    if (qEnvironmentVariableIntValue("KAPE_BENCH_NO_MMAP") == 0)
        return false;
    QSqlQuery q(db.connection());
    return q.exec(QStringLiteral("PRAGMA mmap_size = 0"));
}

// Opens `path` as the evaluation program opens an event database (its
// pragmas, the memory map among them; KAPE_BENCH_NO_MMAP=1 then takes the
// map away); false with the reason on stderr.
inline bool openAsEvaluation(kape::db::Database &db, const QString &path)
{
    if (!gWS.OpenDatabase(db, path, true)) {
        fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(gWS.lastError()));
        return false;
    }
    applyNoMmapChoice(db);
    return true;
}

// The events of the evaluation fixture: $KAPE_BENCH_EVENTS, else 1,000,000.
inline int fixtureEventCount()
{
    const int n = qEnvironmentVariableIntValue("KAPE_BENCH_EVENTS");
    return n > 0 ? n : 1000000;
}

// Writes an event fixture: `events` events over 2024 and 2025 on four
// interfaces, codes, cards and fingerprints (identifiers 1000 to 5999) with
// every status, start and stop rows (NULL status) and users with umlauts.
inline bool generateEventFixture(const QString &path, int events)
{
    QString err;
    if (!kape::db::createFromSchema(path, QStringLiteral("eval_template"), &err)) {
        fprintf(stderr, "cannot create %s: %s\n", qPrintable(path), qPrintable(err));
        return false;
    }
    kape::db::Database db;
    if (!db.open(path))
        return false;
    const char *users[] = {"Müller, Jürgen", "Özdemir, Ayşe", "Schäfer, Björn", "Weiß, Hans", "Meier, Anna",
                           "Straße, Öli",    "Ärmel, Ute",    "Becker, Tom",    "O'Neill, Sean", "Zoë Brandt"};
    const char *doors[] = {"Haupteingang", "Büro", "Lager", "Tür 4", "Küche", "Außentür", "Keller", "Tor"};
    QSqlQuery q(db.connection());
    kape::db::Transaction tx(db);
    q.prepare(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, "
                             "Date_Time, Status) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    const qint64 span = qint64(731) * 86400;   // 2024 and 2025
    quint32 seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffffff;
    };
    for (int i = 0; i < events; ++i) {
        const QDateTime when = start.addSecs(qint64(i) * span / events);
        const int iface = 1 + int(rnd() % 4);
        const bool startStop = i % 5000 == 0;
        const int modes[] = {1, 2, 4};
        const int mode = startStop ? 0 : modes[rnd() % 3];
        const int statuses[] = {1, 1, 1, 1, 2, 4, 8};
        const int door = int(rnd() % 8);
        const int prefix = mode == 1 ? 0 : (mode == 2 ? 0x10 : 0xC0);
        q.addBindValue(iface);
        q.addBindValue(mode);
        q.addBindValue(startStop ? QStringLiteral("Start") : QString::number(1000 + rnd() % 5000));
        q.addBindValue(startStop ? QVariant() : QVariant(QString::fromUtf8(users[rnd() % 10])));
        q.addBindValue(startStop ? QVariant() : QVariant(prefix + door + 1));
        q.addBindValue(startStop ? QVariant()
                                 : QVariant(QStringLiteral("%1 %2 %3")
                                                .arg(mode == 1 ? "PAD" : (mode == 2 ? "KRV" : "TWZ"))
                                                .arg(door + 1)
                                                .arg(QString::fromUtf8(doors[door]))));
        q.addBindValue(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.addBindValue(startStop ? QVariant() : QVariant(statuses[rnd() % 7]));
        if (!q.exec()) {
            fprintf(stderr, "insert failed\n");
            return false;
        }
    }
    return tx.commit();
}

// The evaluation fixture of fixtureEventCount() events,
// $KAPE_BENCH_DIR/kape-eval-1m.MDB (else in the current folder), made on
// first use and kept.
inline QString eventFixturePath()
{
    const int n = fixtureEventCount();
    const QString path = benchDir() + QStringLiteral("/kape-eval-%1.MDB").arg(n == 1000000 ? QStringLiteral("1m")
                                                                                      : QString::number(n));
    if (!QFile::exists(path) && !generateEventFixture(path, n))
        qFatal("no fixture");
    return path;
}

// ---------------------------------------------------------------------------
// SQLite beside the program
// ---------------------------------------------------------------------------

inline double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The SQLite handle under a connection of the program.
inline sqlite3 *sqliteHandle(const kape::db::Database &db)
{
    const QVariant h = db.connection().driver()->handle();
    return *static_cast<sqlite3 *const *>(h.data());
}

// The statements `db` sends while `op` runs, values filled in (SQLite's
// statement trace); KAPE_BENCH_SHOW_SQL prints them once under `name`.
inline QList<QByteArray> traceStatements(const kape::db::Database &db, const std::function<void()> &op,
                                         const char *name = nullptr)
{
    QList<QByteArray> sql;
    sqlite3 *h = sqliteHandle(db);
    sqlite3_trace_v2(
        h, SQLITE_TRACE_STMT,
        [](unsigned, void *c, void *p, void *) {
            char *x = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(p));
            static_cast<QList<QByteArray> *>(c)->append(QByteArray(x ? x : ""));
            sqlite3_free(x);
            return 0;
        },
        &sql);
    op();
    sqlite3_trace_v2(h, 0, nullptr, nullptr);
    if (name && qEnvironmentVariableIsSet("KAPE_BENCH_SHOW_SQL")) {
        fprintf(stderr, "-- %s: %lld statements\n", name, qlonglong(sql.size()));
        for (const QByteArray &st : sql)
            fprintf(stderr, "%s;\n", st.constData());
    }
    return sql;
}

// Runs statements through the SQLite C API on a connection, reading every
// column of every row as text; milliseconds, negative on a failure.
inline double runStatementsMs(sqlite3 *h, const QList<QByteArray> &statements)
{
    QElapsedTimer t;
    t.start();
    for (const QByteArray &s : statements) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h, s.constData(), int(s.size()), &st, nullptr) != SQLITE_OK)
            return -1;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        }
        if (sqlite3_finalize(st) != SQLITE_OK)
            return -1;
    }
    return msSince(t);
}

// The sqlite3 command-line shell on the PATH; empty when there is none.
inline QString sqliteShell()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

// Wall time in seconds of one run of the sqlite3 shell over `path` (read
// only) with `script` on its standard input and its output into `outFile`
// (else discarded); negative on a failure.
inline double shellSeconds(const QString &path, const QByteArray &script, const QString &outFile = QString(),
                           const QStringList &extraArgs = {})
{
    QProcess p;
    p.setProgram(sqliteShell());
    p.setArguments(QStringList{QStringLiteral("-readonly")} + extraArgs + QStringList{path});
    p.setStandardOutputFile(outFile.isEmpty() ? QProcess::nullDevice() : outFile);
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForStarted())
        return -1;
    p.write(script);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

// The shell's time for `script` in milliseconds: its run less a run that
// only opens the file and reads the schema (the shell's start); negative on
// a failure.  `pragmas` run first in both (e.g. the program's mmap_size).
inline double shellWorkMs(const QString &path, const QByteArray &script, const QByteArray &pragmas = {},
                          const QString &outFile = QString(), const QStringList &extraArgs = {})
{
    const QByteArray base = pragmas + "SELECT count(*) FROM sqlite_schema;\n";
    const double empty = shellSeconds(path, base, QString(), extraArgs);
    const double full = shellSeconds(path, base + script, outFile, extraArgs);
    if (empty < 0 || full < 0)
        return -1;
    return std::max(0.0, full - empty) * 1000;
}

// The program's mmap_size on `db` as a statement for the other side.
inline QByteArray mmapPragmaOf(kape::db::Database &db)
{
    return "PRAGMA mmap_size = " + db.pragma(QStringLiteral("mmap_size")).toUtf8() + ";\n";
}

// Runs `program` and `other` (milliseconds each, negative on a failure)
// alternately once per iteration; the iteration time is the program's (use
// UseManualTime()).  Counters: program_ms, <otherName> (means) and ratio.
inline void runPaired(benchmark::State &state, const std::function<double()> &program,
                      const std::function<double()> &other, const char *otherName)
{
    double sumProgram = 0, sumOther = 0;
    int n = 0;
    for (auto _ : state) {
        const double a = program();
        const double b = other();
        if (a < 0 || b < 0) {
            state.SkipWithError("an operation failed");
            return;
        }
        state.SetIterationTime(a / 1000.0);
        sumProgram += a;
        sumOther += b;
        ++n;
    }
    if (n == 0)
        return;
    state.counters["program_ms"] = sumProgram / n;
    state.counters[otherName] = sumOther / n;
    state.counters["ratio"] = sumOther > 0 ? sumProgram / sumOther : 0;
}

// Runs the benchmarks the command line selects inside an application of
// type App; beforeQuit runs after the benchmarks, while it still exists.
template <typename App>
int runBenchmarksIn(int argc, char **argv, const std::function<void()> &beforeQuit)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeQuit)
        beforeQuit();
    return 0;
}

inline int runBenchmarks(int argc, char **argv, const std::function<void()> &beforeQuit = {})
{
    return runBenchmarksIn<QCoreApplication>(argc, argv, beforeQuit);
}

// The same inside a QApplication, for benchmarks that paint widgets; without
// a display they paint off screen.
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<void()> &beforeQuit = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarksIn<QApplication>(argc, argv, beforeQuit);
}

} // namespace kape::bench
