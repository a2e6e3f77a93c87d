// Runs kape-bussim for a test: starts it with its log in a temporary folder,
// reads the device path of its pseudo-terminal from the first output line,
// and stops it again when the test is done.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef KAPE_TOOL_KAPE_BUSSIM

namespace kape::test {

class BusSimProcess {
public:
    explicit BusSimProcess(const QStringList &args)
    {
        logPath_ = dir_.filePath(QStringLiteral("bussim.log"));
        process_.setProgram(QString::fromUtf8(KAPE_TOOL_KAPE_BUSSIM));
        process_.setArguments(QStringList(args) << "--die-with-parent" << "--log" << logPath_);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(10000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        devicePath_ = QString::fromUtf8(process_.readLine()).trimmed().toStdString();
    }
    ~BusSimProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }
    BusSimProcess(const BusSimProcess &) = delete;
    BusSimProcess &operator=(const BusSimProcess &) = delete;

    // Empty when the simulator did not start or printed no device path.
    const std::string &devicePath() const { return devicePath_; }
    QProcess &process() { return process_; }

    // Sends one control line to the simulator's standard input.
    void control(const std::string &line)
    {
        process_.write(QByteArray::fromStdString(line + "\n"));
        process_.waitForBytesWritten(5000);
    }

    // The whole log the simulator has written so far.
    std::string log() const
    {
        std::ifstream in(logPath_.toStdString());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The log lines that contain prefix, each from just after it.
    std::vector<std::string> logged(const std::string &prefix) const
    {
        std::vector<std::string> out;
        std::istringstream in(log());
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find(prefix);
            if (at != std::string::npos)
                out.push_back(line.substr(at + prefix.size()));
        }
        return out;
    }

private:
    QTemporaryDir dir_;
    QString logPath_;
    QProcess process_;
    std::string devicePath_;
};

} // namespace kape::test

#endif // KAPE_TOOL_KAPE_BUSSIM
