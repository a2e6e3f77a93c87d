// kape-bussim's access controller (--controller-memory): the controller
// read-out's bus dialogue through the control over the real serial line,
// behind the active interface, reads the file back. (A pseudo-terminal has
// no RTS/CTS loop, so the control cannot detect a passive converter on it;
// the passive bus is covered by tests/buscontrol/ReadOutTest.)
#include "buscontrol/KeBus32.h"
#include "platform/serial/PosixSerialLine.h"
#include "tests/serial/BusSimProcess.h"
#include "tests/serial/PtyControl.h"
#include "tests/support/ReadOutDialogue.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#ifdef KAPE_TOOL_KAPE_BUSSIM

using namespace bussimtest;

namespace {

} // namespace

TEST(ControllerMemory, ReadOutGivesTheFileBack)
{
    // Bank 0: 0x125 bytes, never 0xFF, so the block at 0x120 holds five of
    // them and eleven 0xFF, and the block at 0x130 past the end is the end
    // block. Bank 1: the first block reads all 0xFF, data from 16384 on.
    QByteArray bank0;
    for (int i = 0; i < 0x125; ++i)
        bank0.append(char(i % 0xFF));
    QByteArray bank1(16384, char(0xFF));
    bank1.append(QByteArray::fromHex("A0000000123456FFA8000020000000393000"));

    struct Case {
        const char *what;
        const char *mode;
        QByteArray memory;
        QByteArray image;
        int blocks;
    };
    const std::vector<Case> cases = {
        {"active, bank 0", "active", bank0, bank0 + QByteArray(0x140 - 0x125, char(0xFF)), 20},
        {"active, bank 1", "active", bank1,
         QByteArray(16384, '\0') + QByteArray::fromHex("A0000000123456FFA8000020000000393000")
             + QByteArray(14 + 16, char(0xFF)),
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("memory.bin"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.memory), c.memory.size());
        }
        Simulator sim({"--mode", c.mode, "--controller-memory", file});
        ASSERT_FALSE(sim.devicePath().empty()) << sim.process().readAllStandardError().toStdString();
        auto ctl = controlFor(sim.devicePath());
        const kape::test::ReadOutResult r = kape::test::readOutDialogue(*ctl, 1);
        ASSERT_TRUE(r.ok) << sim.log();
        EXPECT_EQ(r.blocks, c.blocks);
        EXPECT_EQ(r.image.toHex().toStdString(), c.image.toHex().toStdString());
        ASSERT_TRUE(sim.process().waitForFinished(10000));
        EXPECT_EQ(sim.process().exitCode(), 0);
        // The presence test was answered the first time.
        const std::string log = sim.log();
        EXPECT_NE(log.find("F0 10 40"), std::string::npos) << log;
    }
}

TEST(ControllerMemory, UnreadableFileIsAnError)
{
    QTemporaryDir dir;
    QProcess p;
    p.start(QString::fromUtf8(KAPE_TOOL_KAPE_BUSSIM),
            {"--controller-memory", dir.filePath(QStringLiteral("missing.bin"))});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_NE(p.readAllStandardError().indexOf("cannot read"), -1);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

#endif // KAPE_TOOL_KAPE_BUSSIM
