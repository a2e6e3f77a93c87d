// The POSIX serial line through a real pseudo-terminal.
#include "platform/serial/PosixSerialLine.h"
#include "tests/serial/PtyPair.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kape::serial;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::int64_t now()
{
    return systemClock().nowMs();
}

// Reads from the line until `count` bytes came or a wait gives up.
Bytes readLine(SerialLine &line, std::size_t count)
{
    Bytes out;
    while (out.size() < count) {
        if (line.waitReadable(now() + 2000) != WaitResult::Ready)
            break;
        std::uint8_t buf[512];
        const int n = line.readAvailable(buf, sizeof buf);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes allByteValues()
{
    Bytes b;
    for (int i = 0; i < 256; ++i)
        b.push_back(std::uint8_t(i));
    return b;
}

// The tty's exclusive flag as a fresh descriptor sees it: 1 set, 0 clear
// (an open refused with EBUSY counts as set), -1 unknown.
int exclusiveFlag(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? 1 : -1;
    int flag = -1;
    if (::ioctl(fd, TIOCGEXCL, &flag) != 0)
        flag = -1;
    ::close(fd);
    return flag;
}

std::string tempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "kape-serial-XXXXXX").string();
    const char *made = mkdtemp(templ.data());
    return made ? std::string(made) : std::string();
}

} // namespace

TEST(PosixSerialLine, OpenResults)
{
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string plainFile = dir + "/not-a-tty";
    std::ofstream(plainFile) << "x";

    struct Case {
        std::string path;
        OpenResult expected;
    };
    const std::vector<Case> cases = {
        {"", OpenResult::Missing},
        {dir + "/no-such-device", OpenResult::Missing},
        {"/nonexistent-folder/ttyS9", OpenResult::Missing},
        {plainFile, OpenResult::Failed},
        {dir, OpenResult::Failed},
    };
    for (const Case &c : cases) {
        auto line = createPosixSerialLine();
        EXPECT_EQ(line->open(c.path), c.expected) << c.path;
        EXPECT_FALSE(line->isOpen()) << c.path;
    }
    std::filesystem::remove_all(dir);
}

TEST(PosixSerialLine, ConfigureSpeedsAndRawRoundTrip)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto line = createPosixSerialLine();
    ASSERT_EQ(line->open(pty.slavePath()), OpenResult::Ok);

    struct Case {
        std::int32_t baud;
        bool accepted;
    };
    // A refused speed leaves the line open and working: speed 0 would hang
    // the line up, so it is never applied.
    const std::vector<Case> cases = {
        {9600, true}, {256000, true}, {0, false}, {115200, true},
        {-1, false},  {INT_MIN, false}, {9600, true},
    };
    const Bytes all = allByteValues();
    for (const Case &c : cases) {
        LineSettings s;
        s.baudrate = c.baud;
        EXPECT_EQ(line->configure(s), c.accepted) << c.baud;
        EXPECT_TRUE(line->isOpen()) << c.baud;
        EXPECT_FALSE(line->hungUp()) << c.baud;

        // Every byte value passes both ways unchanged: no echo, no line
        // editing, no CR/LF mapping, no XON/XOFF, no signals.
        ASSERT_EQ(line->write(all.data(), all.size()), int(all.size())) << c.baud;
        EXPECT_TRUE(line->drain()) << c.baud;
        EXPECT_EQ(pty.read(all.size()), all) << c.baud;
        ASSERT_TRUE(pty.write(all)) << c.baud;
        EXPECT_EQ(readLine(*line, all.size()), all) << c.baud;
        // Nothing more came back (an echo would show up here).
        EXPECT_EQ(line->waitReadable(now()), WaitResult::Timeout) << c.baud;
        EXPECT_EQ(pty.read(1, 0), Bytes{}) << c.baud;
    }
}

TEST(PosixSerialLine, SecondOpenOfTheSameDeviceIsBusy)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto first = createPosixSerialLine();
    auto second = createPosixSerialLine();
    EXPECT_EQ(exclusiveFlag(pty.slavePath()), 0);
    ASSERT_EQ(first->open(pty.slavePath()), OpenResult::Ok);
    EXPECT_EQ(exclusiveFlag(pty.slavePath()), 1);
    EXPECT_EQ(second->open(pty.slavePath()), OpenResult::Busy);
    EXPECT_FALSE(second->isOpen());
    // The first line is unharmed.
    const Bytes probe{0x02, 0x40, 0x03};
    EXPECT_EQ(first->write(probe.data(), probe.size()), 3);
    EXPECT_EQ(pty.read(3), probe);
    // Once released, the device opens again (the exclusive flag does not
    // outlive the line that set it).
    first->close();
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(exclusiveFlag(pty.slavePath()), 0);
    EXPECT_EQ(second->open(pty.slavePath()), OpenResult::Ok);
    EXPECT_EQ(first->open(pty.slavePath()), OpenResult::Busy);
}

TEST(PosixSerialLine, ModemLinesUnsupportedOnPty)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto line = createPosixSerialLine();
    // Closed: nothing to ask.
    EXPECT_EQ(line->cts(), LineState::Unsupported);
    EXPECT_EQ(line->dsr(), LineState::Unsupported);
    EXPECT_FALSE(line->setRts(true));
    ASSERT_EQ(line->open(pty.slavePath()), OpenResult::Ok);
    LineSettings s;
    ASSERT_TRUE(line->configure(s));
    // A pseudo-terminal has no modem lines.
    EXPECT_EQ(line->cts(), LineState::Unsupported);
    EXPECT_EQ(line->dsr(), LineState::Unsupported);
    EXPECT_FALSE(line->setRts(true));
    EXPECT_FALSE(line->setRts(false));
    EXPECT_FALSE(line->setDtr(true));
    EXPECT_FALSE(line->setDtr(false));
    EXPECT_FALSE(line->hungUp());
}

TEST(PosixSerialLine, QueueCountsAndPurge)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto line = createPosixSerialLine();
    EXPECT_EQ(line->inputQueued(), -1);
    EXPECT_EQ(line->outputQueued(), -1);
    ASSERT_EQ(line->open(pty.slavePath()), OpenResult::Ok);
    ASSERT_TRUE(line->configure(LineSettings{}));
    EXPECT_EQ(line->inputQueued(), 0);
    EXPECT_GE(line->outputQueued(), 0);

    ASSERT_TRUE(pty.write({1, 2, 3, 4, 5}));
    ASSERT_EQ(line->waitReadable(now() + 2000), WaitResult::Ready);
    EXPECT_EQ(line->inputQueued(), 5);
    std::uint8_t two[2];
    EXPECT_EQ(line->readAvailable(two, 2), 2);
    EXPECT_EQ(line->inputQueued(), 3);
    line->purge(true, false);
    EXPECT_EQ(line->inputQueued(), 0);
    std::uint8_t buf[8];
    EXPECT_EQ(line->readAvailable(buf, sizeof buf), 0); // empty, not hung up
    EXPECT_FALSE(line->hungUp());

    // Purging both ways discards what came in; what was written has already
    // reached the far end of a pseudo-terminal and stays there.
    ASSERT_TRUE(pty.write({6, 7}));
    ASSERT_EQ(line->waitReadable(now() + 2000), WaitResult::Ready);
    const Bytes sent{0x02, 0x4B, 0x73, 0xF0, 0x01, 0xF0, 0x61, 0x03};
    ASSERT_EQ(line->write(sent.data(), sent.size()), int(sent.size()));
    line->purge(true, true);
    EXPECT_EQ(line->inputQueued(), 0);
    EXPECT_EQ(line->waitReadable(now()), WaitResult::Timeout);
    EXPECT_EQ(pty.read(sent.size()), sent);
}

TEST(PosixSerialLine, WaitTimesOutAndIsAbortedFromAnotherThread)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto line = createPosixSerialLine();
    ASSERT_EQ(line->open(pty.slavePath()), OpenResult::Ok);
    ASSERT_TRUE(line->configure(LineSettings{}));

    EXPECT_EQ(line->waitReadable(now() + 20), WaitResult::Timeout);
    EXPECT_EQ(line->waitReadable(now() - 1000), WaitResult::Timeout); // deadline passed

    // A wait with a far deadline returns Aborted when another thread aborts
    // it; were the abort lost, it would run into its deadline instead.
    WaitResult result = WaitResult::Error;
    std::thread waiter([&] { result = line->waitReadable(now() + 30000); });
    line->abortWait();
    waiter.join();
    EXPECT_EQ(result, WaitResult::Aborted);
    // The abort holds until cleared: a wait started after it does not miss it.
    EXPECT_EQ(line->waitReadable(now() + 30000), WaitResult::Aborted);
    line->clearAbort();
    EXPECT_EQ(line->waitReadable(now() + 20), WaitResult::Timeout);

    ASSERT_TRUE(pty.write({0x06}));
    EXPECT_EQ(line->waitReadable(now() + 30000), WaitResult::Ready);
    EXPECT_EQ(line->waitReadable(now() - 1000), WaitResult::Ready); // data already there
}

TEST(PosixSerialLine, FarEndClosingIsAHangUpNotABusyLoop)
{
    struct Case {
        const char *name;
        bool detectByRead;  // the hang-up is met by a read, else by a wait
    };
    for (const Case c : {Case{"wait", false}, Case{"read", true}}) {
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        auto line = createPosixSerialLine();
        ASSERT_EQ(line->open(pty.slavePath()), OpenResult::Ok) << c.name;
        ASSERT_TRUE(line->configure(LineSettings{})) << c.name;
        EXPECT_FALSE(line->hungUp());
        pty.closeMaster();

        std::uint8_t buf[16];
        if (c.detectByRead) {
            EXPECT_EQ(line->readAvailable(buf, sizeof buf), -1) << c.name;
        }
        // A far deadline: a wait that blocked instead of reporting the
        // hang-up would not come back for half a minute.
        EXPECT_EQ(line->waitReadable(now() + 30000), WaitResult::HungUp) << c.name;
        EXPECT_TRUE(line->hungUp()) << c.name;
        // And it stays so, every wait answering at once.
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(line->waitReadable(now() + 30000), WaitResult::HungUp) << c.name;
        EXPECT_EQ(line->readAvailable(buf, sizeof buf), -1) << c.name;
        const Bytes b{0x06};
        EXPECT_EQ(line->write(b.data(), b.size()), -1) << c.name;
        EXPECT_TRUE(line->isOpen()) << c.name;
        line->close();
        EXPECT_FALSE(line->hungUp()) << c.name;

        // The same object opens a fresh device afresh.
        PtyPair other;
        ASSERT_TRUE(other.ok());
        ASSERT_EQ(line->open(other.slavePath()), OpenResult::Ok) << c.name;
        EXPECT_FALSE(line->hungUp()) << c.name;
        EXPECT_EQ(line->waitReadable(now()), WaitResult::Timeout) << c.name;
    }
}

TEST(PosixSerialLine, ClosedLineRefusesEverything)
{
    auto line = createPosixSerialLine();
    const Bytes b{1, 2};
    std::uint8_t buf[4];
    EXPECT_FALSE(line->isOpen());
    EXPECT_FALSE(line->configure(LineSettings{}));
    EXPECT_EQ(line->write(b.data(), b.size()), -1);
    EXPECT_FALSE(line->drain());
    EXPECT_EQ(line->readAvailable(buf, sizeof buf), -1);
    EXPECT_EQ(line->waitReadable(now() + 10), WaitResult::Error);
    EXPECT_FALSE(line->hungUp());
    line->purge(true, true);
    line->close(); // harmless
}
