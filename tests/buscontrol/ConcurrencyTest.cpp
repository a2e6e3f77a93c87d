// Receive passes on a second thread while the owner's thread sends and
// changes settings: every shared access goes through the line mutex or an
// atomic flag (the sanitizer build checks this).
#include "tests/buscontrol/BusRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kebus;
using namespace kape::test;

TEST(Concurrency, ReceivePassesBesideSendsAndSetters)
{
    BusRig rig(PeerProfile::PassiveConverter);
    ASSERT_EQ(rig.core->OpenPort(), 0);
    rig.line->addStation(0x40, StationReply::Ack, 2);
    const Bytes broadcast{0x02, 0xFF, 0x13, 0x11, 0xDD, 0x03};

    constexpr int kRounds = 300;
    std::atomic<int> telegrams{0};
    std::atomic<int> wrong{0};
    std::thread receiver([&] {
        for (int i = 0; i < kRounds; ++i) {
            rig.line->injectInput(broadcast);
            if (rig.core->DoReceive()) {
                ++telegrams;
                if (rig.rxBody() != Bytes{0xFF, 0x13, 0x11} || rig.rx().Status != 0)
                    ++wrong;
                rig.comm().ReadyForReceive = true;
            }
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        rig.core->setTransmitBody({std::uint8_t(i % 2 ? 0x40 : 0xFF), 0x13, 0xF0});
        rig.core->TransmitTele();
        rig.core->ChangeFilters(FILTER_TARGETS, 1);
        rig.core->setPCAnswerMode(i % 2 == 0);
        rig.core->setQuittTOLong(std::int16_t(100 + i % 50));
        rig.core->setFilterEntry(FILTER_BASE_FUNCTION, 0x20, i % 2);
    }
    receiver.join();
    // Sends purge waiting input, so not every injected telegram arrives;
    // every pass that stored one found a whole, correct telegram.
    EXPECT_GT(telegrams.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(rig.core->ClosePort(), 0);
}
