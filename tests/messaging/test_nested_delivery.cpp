// A receiver that runs a nested event loop while a frame is delivered (a
// message box, a modal dialog, a wait): the connection that carries the
// frame may end, send more or send too much meanwhile; the endpoint must
// keep delivering every frame once, in order, and must not free the
// connection under the delivery.
#include "platform/messaging/LocalEndpoint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using kape::messaging::encodeFrame;
using kape::messaging::Frame;
using kape::messaging::LocalEndpoint;

namespace {

// Runs the event loop until `done` holds or 10 s pass.
bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A nested event loop of the given length, as a message box or a wait has.
void nestedLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray frames(int first, int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b += encodeFrame({32768 + 417, first + i, 0});
    return b;
}

}  // namespace

TEST(Messaging, NestedLoopWhileDelivering)
{
    // What the sender does while the receiver's first frame runs a nested
    // loop, and what must arrive.
    struct Row {
        const char *name;
        QByteArray before;  // written and flushed before the receiver's loop
        QByteArray during;  // written inside the receiver's loop
        bool disconnectDuring;
        int nested;  // the frame (by its command) whose delivery runs a loop
        std::vector<int> expected;
        int malformed;
    };
    const std::vector<Row> rows = {
        {"disconnects during the loop", frames(1, 1), {}, true, 1, {1}, 0},
        {"more frames, then disconnects", frames(1, 1), frames(2, 2), true, 1, {1, 2, 3}, 0},
        {"several frames at once, the first nests", frames(1, 3), {}, true, 1, {1, 2, 3}, 0},
        {"several frames at once, the last nests", frames(1, 3), {}, true, 3, {1, 2, 3}, 0},
        {"a tail left over", frames(1, 2), QByteArray(5, '\x07'), true, 1, {1, 2}, 1},
        {"stays connected", frames(1, 2), frames(3, 1), false, 1, {1, 2, 3}, 0},
        {"too many frames", frames(1, 1), frames(2, 300), true, 1, [] {
             std::vector<int> v;
             for (int i = 1; i <= 256; ++i)
                 v.push_back(i);
             return v;
         }(), 1},
    };

    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir(QDir::tempPath() + "/kape-msg-XXXXXX");
        ASSERT_TRUE(dir.isValid());
        qputenv("KAPE417_RUNTIME_DIR", dir.path().toLocal8Bit());
        std::unique_ptr<LocalEndpoint> endpoint(LocalEndpoint::claim("KAPE_Nested"));
        ASSERT_TRUE(endpoint);

        QLocalSocket sender;
        std::vector<int> received;
        int malformed = 0;
        bool nestedDone = false;
        bool connectionsKept = true;
        QObject::connect(endpoint.get(), &LocalEndpoint::malformedInput, [&] { ++malformed; });
        QObject::connect(endpoint.get(), &LocalEndpoint::frameReceived, [&](qint32, qint32 command, qint32) {
            received.push_back(command);
            if (command != r.nested || nestedDone)
                return;
            if (!r.during.isEmpty()) {
                sender.write(r.during);
                sender.flush();
            }
            if (r.disconnectDuring)
                sender.disconnectFromServer();
            // The connection whose frame is under way must outlive the
            // loop: its own signal is further down the stack.
            std::vector<QPointer<QLocalSocket>> open;
            for (QLocalSocket *s : endpoint->findChildren<QLocalSocket *>())
                open.emplace_back(s);
            nestedLoop(300);
            for (const auto &s : open)
                connectionsKept = connectionsKept && s;
            nestedDone = true;
        });

        sender.connectToServer(endpoint->path(), QIODevice::WriteOnly);
        ASSERT_TRUE(sender.waitForConnected(5000));
        sender.write(r.before);
        sender.flush();
        spinUntil([&] { return received.size() >= r.expected.size() && nestedDone; });
        // Whatever is still due (deferred deletions, late frames) happens now.
        nestedLoop(100);
        EXPECT_EQ(received, r.expected);
        EXPECT_EQ(malformed, r.malformed);
        EXPECT_TRUE(connectionsKept);

        // The endpoint still takes new connections.
        received.clear();
        QLocalSocket next;
        next.connectToServer(endpoint->path(), QIODevice::WriteOnly);
        ASSERT_TRUE(next.waitForConnected(5000));
        next.write(frames(1000, 1));
        next.disconnectFromServer();
        EXPECT_TRUE(spinUntil([&] { return !received.empty(); }));
        EXPECT_EQ(received, std::vector<int>{1000});

        sender.abort();
        endpoint.reset();
        QCoreApplication::processEvents();
        qunsetenv("KAPE417_RUNTIME_DIR");
    }
}

// A second connection arrives while the first one's frame runs a nested
// loop; both are delivered and both connections end cleanly.
TEST(Messaging, NestedLoopOtherConnection)
{
    QTemporaryDir dir(QDir::tempPath() + "/kape-msg-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    qputenv("KAPE417_RUNTIME_DIR", dir.path().toLocal8Bit());
    std::unique_ptr<LocalEndpoint> endpoint(LocalEndpoint::claim("KAPE_Nested"));
    ASSERT_TRUE(endpoint);

    std::vector<int> received;
    QLocalSocket first, second;
    QObject::connect(endpoint.get(), &LocalEndpoint::frameReceived, [&](qint32, qint32 command, qint32) {
        received.push_back(command);
        if (command == 1) {
            first.disconnectFromServer();
            second.connectToServer(endpoint->path(), QIODevice::WriteOnly);
            second.waitForConnected(5000);
            second.write(frames(2, 2));
            second.disconnectFromServer();
            nestedLoop(300);
        } else if (command == 2) {
            nestedLoop(100);
        }
    });
    first.connectToServer(endpoint->path(), QIODevice::WriteOnly);
    ASSERT_TRUE(first.waitForConnected(5000));
    first.write(frames(1, 1));
    first.flush();
    spinUntil([&] { return received.size() >= 3; });
    nestedLoop(100);
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));

    endpoint.reset();
    QCoreApplication::processEvents();
    qunsetenv("KAPE417_RUNTIME_DIR");
}
