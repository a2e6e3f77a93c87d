// Runs kape-bussim for a test and talks to it through the real serial line.
#pragma once

#include "platform/serial/SerialLine.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef KAPE_TOOL_KAPE_BUSSIM

namespace bussimtest {

using Bytes = std::vector<std::uint8_t>;

inline std::int64_t now()
{
    return kape::serial::systemClock().nowMs();
}

// Starts kape-bussim and reads the device path from its first output line.
class Simulator {
public:
    explicit Simulator(const QStringList &args)
    {
        logPath_ = dir_.filePath("bussim.log");
        QStringList all = args;
        all << "--die-with-parent" << "--log" << logPath_;
        process_.setProgram(QString::fromUtf8(KAPE_TOOL_KAPE_BUSSIM));
        process_.setArguments(all);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(10000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        devicePath_ = QString::fromUtf8(process_.readLine()).trimmed().toStdString();
    }
    ~Simulator()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }

    const std::string &devicePath() const { return devicePath_; }
    QProcess &process() { return process_; }
    void control(const std::string &line)
    {
        process_.write(QByteArray::fromStdString(line + "\n"));
        process_.waitForBytesWritten(5000);
    }
    std::string log() const
    {
        std::ifstream in(logPath_.toStdString());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    QTemporaryDir dir_;
    QString logPath_;
    QProcess process_;
    std::string devicePath_;
};

// Reads from the line until `count` bytes came or nothing came for 5 s.
inline Bytes readBytes(kape::serial::SerialLine &line, std::size_t count)
{
    Bytes out;
    while (out.size() < count) {
        if (line.waitReadable(now() + 5000) != kape::serial::WaitResult::Ready)
            break;
        std::uint8_t buf[256];
        const int n = line.readAvailable(buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

} // namespace bussimtest

#endif // KAPE_TOOL_KAPE_BUSSIM
