// What the data basis tests share: a stand-in logging program that records
// the commands posted to it (and may act on them), and the sqlite3 shell to
// read a database back as another program would.
#pragma once

#include "platform/messaging/LocalEndpoint.h"
#include "shared/Messaging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace dgtest {

// The logging program as far as the evaluation program reaches it: the
// commands posted to it, each handed to `onCommand` as well when set.
class LoggingRecorder {
public:
    std::function<void(qint32 command, qint32 argument)> onCommand;

    LoggingRecorder()
    {
        m_endpoint = kape::messaging::LocalEndpoint::claim(kTitleProtokollierung);
        EXPECT_NE(m_endpoint, nullptr);
        if (m_endpoint)
            QObject::connect(m_endpoint, &kape::messaging::LocalEndpoint::frameReceived,
                             [this](qint32 message, qint32 w, qint32 l) {
                                 if (message != WM_KAPE)
                                     return;
                                 m_frames.push_back(QStringLiteral("%1,%2").arg(w).arg(l));
                                 if (onCommand)
                                     onCommand(w, l);
                             });
    }
    ~LoggingRecorder()
    {
        if (m_endpoint) {
            m_endpoint->shutdown();
            delete m_endpoint;
        }
    }
    LoggingRecorder(const LoggingRecorder &) = delete;
    LoggingRecorder &operator=(const LoggingRecorder &) = delete;

    // Waits until `frame` ("command,argument") has arrived; false when it
    // does not come within 20 seconds. Takes nothing away.
    bool waitFor(const QString &frame)
    {
        QDeadlineTimer deadline(20000);
        while (!m_frames.contains(frame) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return m_frames.contains(frame);
    }
    // Every command posted so far as "command,argument": a marker is posted
    // last and everything up to it is collected.
    std::string commands()
    {
        const QString marker = QStringLiteral("99,0");
        EXPECT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, 99, 0), kPostOk);
        QDeadlineTimer deadline(20000);
        while (!m_frames.contains(marker) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
        m_frames.removeAll(marker);
        const std::string out = m_frames.join(QLatin1Char(' ')).toStdString();
        m_frames.clear();
        return out;
    }

private:
    kape::messaging::LocalEndpoint *m_endpoint = nullptr;
    QStringList m_frames;
};

// Runs the sqlite3 shell on a database: one line per row, "|" between
// fields, NULL for Null.
inline std::string sqliteShell(const QString &path, const QString &sql)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    EXPECT_FALSE(shell.isEmpty()) << "the sqlite3 shell is not installed";
    QProcess p;
    p.start(shell, {QStringLiteral("-nullvalue"), QStringLiteral("NULL"), path, sql});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

} // namespace dgtest
