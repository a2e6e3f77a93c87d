// One of this system's programs run as a process by a test: headless on the
// offscreen platform, its error output collected, killed if it still runs
// when the test is done.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kape::test {

// The test's own environment with the program told to run headless.
inline QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("KAPE_HEADLESS"), QStringLiteral("1"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return e;
}

struct ProgramProcess {
    QProcess proc;
    QString err;

    void startProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        proc.setProcessEnvironment(env);
        proc.start(program, args);
        EXPECT_TRUE(proc.waitForStarted());
    }
    // Everything the program has written to its error output so far.
    QString stderrText()
    {
        err += QString::fromUtf8(proc.readAllStandardError());
        return err;
    }
    ~ProgramProcess()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    }
};

} // namespace kape::test
