// The watch thread of the control: one telegram held at a time, TeleReceived
// on the owner's thread, re-arming, filters, switching notification off,
// closing while a peer streams, a line that goes away.
#include "tests/buscontrol/ControlRig.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace kape::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Broadcasts on a passive bus: FF 13 11 and FF 14 11.
const Bytes kFrame1{0x02, 0xFF, 0x13, 0x11, 0xDD, 0x03};
const Bytes kBody1{0xFF, 0x13, 0x11};
const Bytes kFrame2{0x02, 0xFF, 0x14, 0x11, 0xDC, 0x03};
const Bytes kBody2{0xFF, 0x14, 0x11};

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct EventRig : ControlRig {
    QSignalSpy spy;
    std::vector<Bytes> bodies;           // read in the TeleReceived slot
    std::vector<QThread *> threads;      // thread of each delivery
    bool rearm = false;                  // set ReadyForReceive in the slot

    explicit EventRig(PeerProfile profile = PeerProfile::PassiveConverter)
        : ControlRig(profile)
        , spy(control.get(), &KeBus32::TeleReceived)
    {
        line->setIdleWaitsBlock(true);
        control->setUseEventNotification(true);
        QObject::connect(control.get(), &KeBus32::TeleReceived, control.get(), [this] {
            bodies.push_back(rxBody());
            threads.push_back(QThread::currentThread());
            if (rearm)
                control->setReadyForReceive(true);
        });
    }
    bool traced(const std::string &t)
    {
        const auto all = traces();
        return std::find(all.begin(), all.end(), t) != all.end();
    }
};

} // namespace

TEST(WatchThread, OneTelegramAtATimeUntilReArmed)
{
    EventRig rig;
    ASSERT_EQ(rig.control->OpenPort(), 0);
    ASSERT_TRUE(rig.control->watchThreadRunning());
    rig.line->injectInput(kFrame1 + kFrame2);

    ASSERT_TRUE(waitUntil([&] { return rig.spy.count() >= 1; }));
    EXPECT_EQ(rig.bodies.at(0), kBody1);
    EXPECT_EQ(rig.threads.at(0), QThread::currentThread());
    EXPECT_FALSE(rig.control->ReadyForReceive());
    EXPECT_EQ(rig.control->ReceivedTeleStatus(), 0);

    // Held: the second telegram stays in the input queue, no second event.
    QTest::qWait(100);
    EXPECT_EQ(rig.spy.count(), 1);
    EXPECT_EQ(rig.line->inputQueued(), int(kFrame2.size()));
    EXPECT_EQ(rig.rxBody(), kBody1);

    // While it holds a telegram the thread sleeps instead of polling the
    // line: over 300 ms a spinning thread would ask thousands of times, a
    // sleeping one a few times at most.
    const long waitsBefore = rig.line->waitCalls();
    QTest::qWait(300);
    EXPECT_LT(rig.line->waitCalls() - waitsBefore, 20);

    rig.control->setReadyForReceive(true);
    ASSERT_TRUE(waitUntil([&] { return rig.spy.count() >= 2; }));
    EXPECT_EQ(rig.bodies.at(1), kBody2);
    EXPECT_EQ(rig.threads.at(1), QThread::currentThread());
    QTest::qWait(20);
    EXPECT_EQ(rig.spy.count(), 2);

    for (const char *t : {"*CommWatchProc-Start1\n", "*CommWatchProc-Start2\n", "*CommWatchProc-DoReceive Start\n",
                          "*CommWatchProc-DoReceive Ende OK\n", "FireTeleReceived\n"})
        EXPECT_TRUE(rig.traced(t)) << t;

    EXPECT_EQ(rig.control->ClosePort(), 0);
    EXPECT_FALSE(rig.control->watchThreadRunning());
    EXPECT_FALSE(rig.control->LineFailed());
}

TEST(WatchThread, FilteredTelegramGivesNoEvent)
{
    EventRig rig;
    rig.control->setShowFunctions(0x13, false);
    ASSERT_EQ(rig.control->OpenPort(), 0);
    rig.line->injectInput(kFrame1);
    ASSERT_TRUE(waitUntil([&] { return rig.traced("*CommWatchProc-DoReceive Ende NONE\n"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.spy.count(), 0);
    EXPECT_TRUE(rig.control->ReadyForReceive());
    EXPECT_EQ(rig.line->inputQueued(), 0);

    // The next telegram that passes is the first one announced.
    rig.line->injectInput(kFrame2);
    ASSERT_TRUE(waitUntil([&] { return rig.spy.count() >= 1; }));
    EXPECT_EQ(rig.spy.count(), 1);
    EXPECT_EQ(rig.bodies.at(0), kBody2);
}

TEST(WatchThread, SwitchingNotificationOffStopsTheEvents)
{
    EventRig rig;
    rig.rearm = true;
    ASSERT_EQ(rig.control->OpenPort(), 0);
    rig.line->injectInput(kFrame1);
    ASSERT_TRUE(waitUntil([&] { return rig.spy.count() >= 1; }));

    const int purges = rig.line->purgeCount();
    rig.control->setUseEventNotification(false);
    EXPECT_GT(rig.line->purgeCount(), purges);
    EXPECT_TRUE(rig.control->ReadyForReceive());
    rig.line->injectInput(kFrame2);
    QTest::qWait(100);
    EXPECT_EQ(rig.spy.count(), 1);
    // Nothing took the bytes: the thread runs on but does not receive.
    EXPECT_EQ(rig.line->inputQueued(), int(kFrame2.size()));
    EXPECT_TRUE(rig.control->watchThreadRunning());
    // The synchronous receive has the line to itself.
    rig.control->WaitForReceive(1000);
    EXPECT_EQ(rig.rxBody(), kBody2);

    EXPECT_EQ(rig.control->ClosePort(), 0);
    EXPECT_FALSE(rig.control->watchThreadRunning());
    // The next open starts no thread.
    ASSERT_EQ(rig.control->OpenPort(), 0);
    EXPECT_FALSE(rig.control->watchThreadRunning());
}

TEST(WatchThread, NoThreadWithoutNotification)
{
    ControlRig rig(PeerProfile::PassiveConverter);
    QSignalSpy spy(rig.control.get(), &KeBus32::TeleReceived);
    ASSERT_EQ(rig.control->OpenPort(), 0);
    EXPECT_FALSE(rig.control->watchThreadRunning());
    rig.line->injectInput(kFrame1);
    QTest::qWait(20);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(rig.line->inputQueued(), int(kFrame1.size()));
    // Switched on while open without a thread: still none until the next open.
    rig.control->setUseEventNotification(true);
    EXPECT_FALSE(rig.control->watchThreadRunning());
}

TEST(WatchThread, ClosePortWhileAPeerStreams)
{
    for (const PeerProfile profile : {PeerProfile::PassiveConverter, PeerProfile::ActiveInterface}) {
        EventRig rig(profile);
        rig.rearm = true;
        ASSERT_EQ(rig.control->OpenPort(), 0);
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            while (!stop) {
                if (profile == PeerProfile::PassiveConverter)
                    rig.line->injectInput(kFrame1 + kFrame2);
                else
                    rig.line->relayTelegram(rig.clock.peek(), {0x40, 0x13, 0x11, 0x10}, 0x30);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        const bool streamed = waitUntil([&] { return rig.spy.count() >= 30; });
        EXPECT_TRUE(streamed);
        // Read the properties the way a container does while telegrams pour in.
        for (int i = 0; i < 50; ++i) {
            (void)rig.control->ReceivedTeleLen();
            (void)rig.control->ReceivedTeleString();
            (void)rig.control->ReceivedTeleStatus();
        }
        EXPECT_EQ(rig.control->ClosePort(), 0);
        EXPECT_FALSE(rig.control->watchThreadRunning());
        EXPECT_FALSE(rig.control->Connected());
        const int seen = rig.spy.count();
        QTest::qWait(20);
        // Nothing announced under the closed port reaches the container.
        EXPECT_EQ(rig.spy.count(), seen);
        stop = true;
        peer.join();
        for (const Bytes &b : rig.bodies) {
            if (profile == PeerProfile::PassiveConverter)
                EXPECT_TRUE(b == kBody1 || b == kBody2);
            else
                EXPECT_EQ(b, (Bytes{0x40, 0x13, 0x11, 0x10}));
        }
    }
}

TEST(WatchThread, LineThatGoesAwayEndsTheThread)
{
    struct Case {
        const char *name;
        bool holding;   // the container holds a telegram when the line goes
    };
    for (const Case c : {Case{"waiting for input", false}, Case{"holding a telegram", true}}) {
        EventRig rig;
        QSignalSpy failed(rig.control.get(), &KeBus32::lineFailed);
        ASSERT_EQ(rig.control->OpenPort(), 0) << c.name;
        if (c.holding) {
            rig.line->injectInput(kFrame1);
            ASSERT_TRUE(waitUntil([&] { return rig.spy.count() >= 1; })) << c.name;
        }
        rig.line->hangUpAt(rig.clock.peek());
        ASSERT_TRUE(waitUntil([&] { return failed.count() >= 1; })) << c.name;
        EXPECT_TRUE(rig.control->LineFailed()) << c.name;
        EXPECT_FALSE(rig.control->watchThreadRunning()) << c.name;
        EXPECT_TRUE(rig.control->ReadyForReceive()) << c.name;
        QTest::qWait(20);
        EXPECT_EQ(failed.count(), 1) << c.name;
        EXPECT_EQ(rig.control->ClosePort(), 0) << c.name;
        EXPECT_FALSE(rig.control->Connected()) << c.name;
    }
}

TEST(WatchThread, NoEventLoopToDeliverTo)
{
    // A thread that Qt did not start has no event loop: with notification on
    // there is nobody to hand telegrams to.
    quint16 withEvents = 0, withoutEvents = 0, fresh = 0;
    bool openAfter = true;
    std::thread foreign([&] {
        ControlRig rig(PeerProfile::PassiveConverter);
        fresh = rig.control->OpenPort();   // notification off by default
        rig.control->ClosePort();
        rig.control->setUseEventNotification(true);
        withEvents = rig.control->OpenPort();
        openAfter = rig.control->Connected();
        rig.control->setUseEventNotification(false);
        withoutEvents = rig.control->OpenPort();
        rig.control->ClosePort();
    });
    foreign.join();
    EXPECT_EQ(fresh, KeBus32Status::OPEN_OK);
    EXPECT_EQ(withEvents, KeBus32Status::OPEN_NO_WINDOW);
    EXPECT_FALSE(openAfter);
    EXPECT_EQ(withoutEvents, KeBus32Status::OPEN_OK);
}

// Before a stop the input queue is read dry: the telegram already announced
// and those still in the queue reach the receiver before drainInput returns
// (without a turn of the event loop), so the stop's purge finds nothing.
TEST(WatchThread, DrainDeliversEveryTelegramThatReachedTheMachine)
{
    EventRig rig;
    rig.rearm = true;
    ASSERT_EQ(rig.control->OpenPort(), 0);
    rig.line->injectInput(kFrame1 + kFrame2 + kFrame1);
    // The first one is announced (held) but not yet delivered.
    for (int k = 0; k < 20000 && rig.control->ReadyForReceive(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(rig.control->ReadyForReceive());
    EXPECT_EQ(rig.spy.count(), 0);
    EXPECT_EQ(rig.control->drainInput(20000), 0);
    EXPECT_EQ(rig.bodies, (std::vector<Bytes>{kBody1, kBody2, kBody1}));
    EXPECT_EQ(rig.line->inputQueued(), 0);
    // Nothing is announced twice afterwards.
    QTest::qWait(50);
    EXPECT_EQ(rig.spy.count(), 3);
    EXPECT_EQ(rig.control->ClosePort(), 0);
    // A closed control has nothing to drain.
    EXPECT_EQ(rig.control->drainInput(200), 0);
}
