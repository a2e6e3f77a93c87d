// The pseudo-terminal bus simulator, driven through the real serial line.
#include "platform/serial/PosixSerialLine.h"
#include "tests/serial/BusSimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace kape::serial;

#ifdef KAPE_TOOL_KAPE_BUSSIM

using namespace bussimtest;

namespace {

// One exchange with the simulator: what the PC side does, and the bytes it
// then receives.
struct Exchange {
    // Shown in failure messages; the value "set-up 6" also makes runExchanges switch the baud rate
    // after this exchange.
    const char *what;
    // May be empty when the exchange is driven only by a control line.
    Bytes pcWrites;
    // Discards the PC side's input before anything is written.
    bool purgeInput = false;
    std::string control;   // a line for the simulator's standard input
    // readBytes stops at this count or after 5 s of silence, so a short or missing answer shows up
    // as a mismatch.
    Bytes expected;
    bool purgeAfterWrite = false; // as the bus control's set-up ends
};

// kProbe is written first in most runs, and kProbeAnswer is the exact reply the simulator must
// give to it.
const Bytes kProbe{0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0xFF, 0x73, 0x03};
const Bytes kProbeAnswer{0x02, 0xF0, 0x73, 0x4B, 0x10, 0x03, 0xA5, 0x00, 0x4B, 0x00, 0xFF, 0x01, 0x4F, 0x03};

// Starts the simulator and opens its device with default LineSettings. Each exchange then runs in
// order: an optional input purge, the PC's write, an optional purge of both queues, a control
// line, and a read of exactly the expected number of bytes. Afterwards each logLines string must
// occur somewhere in the log, in any order.
void runExchanges(const QStringList &args, const std::vector<Exchange> &exchanges,
                  const std::vector<std::string> &logLines)
{
    Simulator sim(args);
    // An empty device path means the simulator never reported its terminal; its stderr is shown.
    ASSERT_FALSE(sim.devicePath().empty()) << sim.process().readAllStandardError().toStdString();
    auto line = createPosixSerialLine();
    ASSERT_EQ(line->open(sim.devicePath()), OpenResult::Ok);
    LineSettings s;
    ASSERT_TRUE(line->configure(s));
    for (const Exchange &x : exchanges) {
        if (x.purgeInput)
            line->purge(true, false);
        if (!x.pcWrites.empty()) {
            // A short write fails the test, since the answer would be read against an incomplete
            // frame.
            ASSERT_EQ(line->write(x.pcWrites.data(), x.pcWrites.size()), int(x.pcWrites.size()))
                << x.what;
        }
        if (x.purgeAfterWrite)
            line->purge(true, true);
        if (!x.control.empty())
            sim.control(x.control);
        EXPECT_EQ(readBytes(*line, x.expected.size()), x.expected) << x.what << "\n" << sim.log();
        // x.what is a const char*, so it is compared through std::string; comparing two pointers
        // would compare addresses, not text.
        if (x.what == std::string("set-up 6")) {
            s.baudrate = 256000; // as the bus control does after the probe
            ASSERT_TRUE(line->configure(s));
        }
    }
    // Closing the port ends the simulator.
    line->close();
    // Waiting up to 10 s for the exit; the exit status and code below must show a normal end with
    // 0.
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
    const std::string log = sim.log();
    for (const std::string &l : logLines)
        EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
}

} // namespace

// The exchanges follow an active interface through probe, two set-up commands, registration, a PC
// telegram, an injected telegram and two take-down commands. The log must then record the probe
// frame, the registration, command 0B and going offline.
TEST(BusSimulator, ActiveInterfaceAnswersProbeSetUpAndRelays)
{
    const QStringList args{"--send", "F0 13 11 10", "--on", "40 20 F0", "--reply", "F0 21 40 05"};
    const std::vector<Exchange> exchanges = {
        {"probe", kProbe, false, "", kProbeAnswer},
        {"set-up 12", {0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0x0C, 0x66, 0x03}, false, "",
         {0x02, 0xF0, 0x73, 0x4B, 0x10, 0x03, 0xA5, 0x00, 0x4B, 0x00, 0x0C, 0x01, 0x42, 0x03}},
        {"set-up 6", {0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0x06, 0x6C, 0x03}, false, "",
         {0x02, 0xF0, 0x73, 0x4B, 0x10, 0x03, 0xA5, 0x00, 0x4B, 0x00, 0x06, 0x01, 0x48, 0x03}},
        // The registration gets no answer; once the PC has purged its queues
        // the scripted telegram to the PC follows with its status frame,
        // receive code 0x30. The purge neither loses the registration nor
        // the telegram.
        {"registration", {0x02, 0x4B, 0x73, 0xF0, 0x01, 0xF0, 0x61, 0x03}, false, "",
         {0x02, 0xF0, 0x13, 0x11, 0x10, 0x10, 0xCC, 0x03,
          0x02, 0xF0, 0x73, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x1E, 0x03}, true},
        // The PC's telegram to station 0x40: answer code 1, then the
        // station's reply relayed.
        {"pc telegram", {0x02, 0x40, 0x20, 0xF0, 0x01, 0xAF, 0x03}, false, "",
         {0x02, 0xF0, 0x73, 0x4B, 0x10, 0x03, 0xA5, 0x00, 0x4B, 0x00, 0x40, 0x01, 0x0E, 0x03,
          0x02, 0xF0, 0x21, 0x40, 0x05, 0xAA, 0x03,
          0x02, 0xF0, 0x73, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x1E, 0x03}},
        // A telegram injected at run time between two other stations.
        {"injected", {}, false, "send 40 13 11 10",
         {0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03,
          0x02, 0xF0, 0x73, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x10, 0x2E, 0x03}},
        {"take-down 12", {0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0x0C, 0x66, 0x03}, false, "",
         {0x02, 0xF0, 0x73, 0x4B, 0x10, 0x03, 0xA5, 0x00, 0x4B, 0x00, 0x0C, 0x01, 0x42, 0x03}},
        {"take-down 11", {0x02, 0x4B, 0x72, 0xF0, 0xA5, 0x00, 0x4B, 0x00, 0xF0, 0x01, 0x0B, 0x67, 0x03}, false, "",
         {0x02, 0xF0, 0x73, 0x4B, 0x10, 0x03, 0xA5, 0x00, 0x4B, 0x00, 0x0B, 0x01, 0x43, 0x03}},
    };
    runExchanges(args, exchanges,
                 {"pc-frame 4B 72 F0 A5 00 4B 00 F0 01 FF", "registered F0", "command 0B", "offline"});
}

// In passive mode no status frames come back, only the telegrams and the bytes that answer them.
TEST(BusSimulator, PassiveBusPlaysStationsAndAcknowledges)
{
    const QStringList args{"--mode", "passive", "--send", "40 13 11 10", "--on", "40 20 F0", "--reply",
                           "F0 21 40 05"};
    const std::vector<Exchange> exchanges = {
        // The script starts when the PC discards its input: the telegram,
        // then the addressee's ACK.
        {"start", {}, true, "", {0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03, 0x06}},
        // A broadcast gets no answer; the next telegram to 0x40 gets the ACK
        // and the station's reply to the PC (which the PC acknowledges).
        {"pc telegrams", {0x02, 0xFF, 0x01, 0xF0, 0x10, 0x00, 0x03, 0x02, 0x40, 0x20, 0xF0, 0x01, 0xAF, 0x03},
         false, "", {0x06, 0x02, 0xF0, 0x21, 0x40, 0x05, 0xAA, 0x03}},
        {"pc ack and injected nak", {0x06}, false, "send 40 01 11 22 nak",
         {0x02, 0x40, 0x01, 0x11, 0x22, 0x8C, 0x03, 0x15}},
    };
    runExchanges(args, exchanges,
                 {"purge", "pc-frame FF 01 F0", "pc-frame 40 20 F0 01", "pc-byte 06"});
}

// With --persist the simulator must answer the probe in two separate open and close rounds. It
// ends only when terminate sends it SIGTERM, and then it must exit with code 0 and mention the
// signal in its log.
TEST(BusSimulator, PersistsAcrossReopenAndEndsOnSigterm)
{
    Simulator sim({"--persist"});
    ASSERT_FALSE(sim.devicePath().empty());
    for (int round = 0; round < 2; ++round) {
        auto line = createPosixSerialLine();
        ASSERT_EQ(line->open(sim.devicePath()), OpenResult::Ok) << round;
        ASSERT_TRUE(line->configure(LineSettings{}));
        ASSERT_EQ(line->write(kProbe.data(), kProbe.size()), int(kProbe.size()));
        EXPECT_EQ(readBytes(*line, kProbeAnswer.size()), kProbeAnswer) << round;
        line->close();
    }
    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
    EXPECT_NE(sim.log().find("signal"), std::string::npos) << sim.log();
}

// The script holds a comment line, a trailing comment, an empty line, an "answer nak" rule and two
// telegrams. Both telegrams must arrive back to back with nothing after them, and the PC's
// telegram must then be answered with 0x15.
TEST(BusSimulator, ScriptFileAndControlFifo)
{
    QTemporaryDir dir;
    const std::string script = dir.filePath("bus.script").toStdString();
    const std::string fifo = dir.filePath("control").toStdString();
    std::ofstream(script) << "# two stations, then a broadcast\n"
                             "answer nak   # stations refuse the PC's telegrams\n"
                             "send 40 01 11 22 silent\n"
                             "\n"
                             "send FF 01 F0 after=5\n";
    Simulator sim({"--mode", "passive", "--script", QString::fromStdString(script), "--control",
                   QString::fromStdString(fifo)});
    ASSERT_FALSE(sim.devicePath().empty()) << sim.process().readAllStandardError().toStdString();
    auto line = createPosixSerialLine();
    ASSERT_EQ(line->open(sim.devicePath()), OpenResult::Ok);
    ASSERT_TRUE(line->configure(LineSettings{}));
    // As in passive mode above, the script starts only once the PC discards its input.
    line->purge(true, false);
    const Bytes script1{0x02, 0x40, 0x01, 0x11, 0x22, 0x8C, 0x03, 0x02, 0xFF, 0x01, 0xF0, 0x10, 0x00, 0x03};
    EXPECT_EQ(readBytes(*line, script1.size()), script1) << sim.log();

    const Bytes toStation{0x02, 0x40, 0x20, 0xF0, 0x01, 0xAF, 0x03};
    ASSERT_EQ(line->write(toStation.data(), toStation.size()), int(toStation.size()));
    EXPECT_EQ(readBytes(*line, 1), Bytes{0x15}) << sim.log();

    // Lines written into the FIFO: a telegram answered with a foreign byte,
    // then the end of the simulation.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string lines = "send 40 13 11 10 answer=55\nquit\n";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), ssize_t(lines.size()));
    ::close(fd);
    const Bytes injected{0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03, 0x55};
    // The injected telegram is followed by the byte given in answer=55, and the "quit" line must
    // then end the simulator with code 0.
    EXPECT_EQ(readBytes(*line, injected.size()), injected) << sim.log();
    line->close();
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    EXPECT_EQ(sim.process().exitCode(), 0);
    EXPECT_NE(sim.log().find("quit"), std::string::npos) << sim.log();
}

// Each argument list must make the simulator exit with code 2, write nothing to stdout and write a
// message to stderr. The script file fails on its second line although its first is accepted.
TEST(BusSimulator, RefusesBadArguments)
{
    QTemporaryDir dir;
    const QString badScript = dir.filePath("bad.script");
    std::ofstream(badScript.toStdString()) << "send 40 13\nsend 4G 13\n";
    const std::vector<QStringList> cases = {
        {"--send", "4G 13"},
        {"--send", ""},
        {"--mode", "loud"},
        {"--after-ms", "5"},
        {"--send", "40", "--after-ms", "-5"},
        {"--reply", "40"},
        {"--on", "40"},
        {"--pc-adr", "256"},
        {"--script", badScript},
        {"--script", dir.filePath("missing.script")},
        {"--frobnicate"},
        {"--control", badScript}, // not a FIFO
    };
    for (const QStringList &args : cases) {
        QProcess p;
        p.start(QString::fromUtf8(KAPE_TOOL_KAPE_BUSSIM), args);
        // A timeout here means the simulator did not stop on its own for these arguments.
        ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << args.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty()) << args.join(' ').toStdString();
    }
}

#endif // KAPE_TOOL_KAPE_BUSSIM
