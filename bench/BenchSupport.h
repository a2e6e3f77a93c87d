// What the benchmark programs share: where their databases lie, a fresh
// event database, and a main that runs the benchmarks inside a Qt
// application.
#pragma once

#include "platform/db/Database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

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
