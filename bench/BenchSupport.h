// What the benchmark programs share: where their databases lie, a fresh
// event database, and a main that runs the benchmarks inside a Qt
// application.
#pragma once

#include "platform/db/Database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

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

// Runs the benchmarks the command line selects inside a QCoreApplication;
// beforeQuit runs after the benchmarks, while the application still exists.
inline int runBenchmarks(int argc, char **argv, const std::function<void()> &beforeQuit = {})
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeQuit)
        beforeQuit();
    return 0;
}

} // namespace kape::bench
