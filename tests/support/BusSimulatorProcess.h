// The bus simulator (kape-bussim) playing the active interface device on a
// pseudo-terminal, fed with script lines on its standard input. For tests
// that run the real logging program against it.
#pragma once

#include "tests/support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace kape::test {

struct BusSimulatorProcess {
    QProcess proc;
    QString device;  // the pseudo-terminal the program opens

    // `dir` holds the simulator's log and the file naming its device.
    explicit BusSimulatorProcess(const QString &dir)
    {
        const QString pathFile = dir + QStringLiteral("/sim.path");
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QStringLiteral(KAPE_TOOL_KAPE_BUSSIM),
                   {QStringLiteral("--mode"), QStringLiteral("active"), QStringLiteral("--persist"),
                    QStringLiteral("--die-with-parent"), QStringLiteral("--log"), dir + QStringLiteral("/sim.log"),
                    QStringLiteral("--path-file"), pathFile});
        EXPECT_TRUE(proc.waitForStarted());
        EXPECT_TRUE((Waiter{30000, 50}([&] {
            QFile f(pathFile);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            device = QString::fromUtf8(f.readAll()).trimmed();
            return !device.isEmpty();
        })));
    }
    ~BusSimulatorProcess() { stop(); }
    void send(const QString &line) { proc.write((line + QLatin1Char('\n')).toUtf8()); }
    void stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(10000))
                proc.kill();
            proc.waitForFinished();
        }
    }
};

} // namespace kape::test
