// Messaging between the two programs: the command table, the frame, and
// real processes. The peer is this test program started again with
// KAPE_TEST_PEER_TITLE set: it claims that title, hooks, and prints every
// command it receives and every frame it drops, one line each.
#include "platform/messaging/LocalEndpoint.h"
#include "shared/Messaging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kape::messaging::MessagingEvents;

namespace {

// ---- the peer process ----------------------------------------------------

void peerSay(const QString &line)
{
    std::printf("peer: %s\n", qPrintable(line));
    std::fflush(stdout);
}

int runPeerIfAsked()
{
    const char *title = std::getenv("KAPE_TEST_PEER_TITLE");
    if (!title || !*title)
        return 0;
    int argc = 1;
    char name[] = "messaging-peer";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString own = QString::fromLocal8Bit(title);
    if (fPrevInstance(own)) {
        peerSay("prev");
        std::_Exit(3);
    }
    QObject::connect(MessagingEvents::instance(), &MessagingEvents::frameIgnored, [](int m, int c, int a) {
        peerSay(QStringLiteral("ignored %1 %2 %3").arg(m).arg(c).arg(a));
    });
    QObject::connect(MessagingEvents::instance(), &MessagingEvents::malformedInput, [] { peerSay("malformed"); });
    const bool hooked = fHookMainWindow(own, [&app](int command, int argument) {
        peerSay(QStringLiteral("cmd %1 %2").arg(command).arg(argument));
        if (command == cmdCloseProtokollierung)
            app.quit();
    });
    peerSay(hooked ? "ready" : "hook failed");
    const int rc = hooked ? app.exec() : 4;
    uUnhookMainWindow();
    uReleaseProgramEndpoint();
    std::fflush(stdout);
    std::_Exit(rc);
}

// Runs before main() when the program was started as the peer.
[[maybe_unused]] const int kPeerMode = runPeerIfAsked();

// ---- the test side ------------------------------------------------------

class Peer
{
public:
    Peer(const QString &runtimeDir, const QString &title)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAPE417_RUNTIME_DIR", runtimeDir);
        env.insert("KAPE_TEST_PEER_TITLE", title);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The next line the peer says; "" when it says nothing within the
    // (generous) time or ends.
    QString next()
    {
        QDeadlineTimer deadline(20000);
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
                if (line.startsWith("peer: "))
                    return line.mid(6);
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        }
    }

    void kill()
    {
        m_process.kill();  // SIGKILL: no chance to tidy up
        m_process.waitForFinished(10000);
    }
    bool waitForEnd(int *exitCode)
    {
        const bool ended = m_process.waitForFinished(20000);
        *exitCode = m_process.exitCode();
        return ended;
    }

private:
    QProcess m_process;
};

// Gives this test its own endpoint folder.
class RuntimeDir
{
public:
    RuntimeDir() : m_dir(QDir::tempPath() + "/kape-msg-XXXXXX")
    {
        qputenv("KAPE417_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    }
    ~RuntimeDir()
    {
        uReleaseProgramEndpoint();
        QCoreApplication::processEvents();
        qunsetenv("KAPE417_RUNTIME_DIR");
    }
    QString path() const { return m_dir.path(); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

}  // namespace

TEST(Messaging, CommandTable)
{
    struct Row {
        QString receiver;
        int command, argument;
        bool acted;
    };
    const QString P = kTitleProtokollierung, A = kTitleAuswertung;
    const std::vector<Row> rows = {
        {P, 1, 0, true},  {P, 1, 1, false}, {P, 2, 0, false}, {P, 3, 0, true},  {P, 3, 3, true},
        {P, 3, 4, false}, {P, 3, 9, false}, {P, 3, -1, false}, {P, 4, 2, true},  {P, 4, 4, false},
        {P, 5, 0, true},  {P, 6, 0, true},  {P, 6, 1, false}, {P, 7, 0, false}, {P, 0, 0, false},
        {A, 2, 0, true},  {A, 4, 0, true},  {A, 4, 1, true},  {A, 5, 0, true},  {A, 1, 0, false},
        {A, 2, 1, true},  {A, 5, 1, true},  {A, 5, -7, true}, {A, 1, 1, false},
        {A, 3, 2, false}, {A, 6, 0, false}, {A, 7, 0, false}, {"KAPE_Other", 2, 0, false},
        {"kape_auswertung", 2, 0, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(fIsKnownCommand(r.receiver, r.command, r.argument), r.acted)
            << qPrintable(r.receiver) << " " << r.command << " " << r.argument;
    EXPECT_EQ(WM_KAPE, 32768 + 417);
}

TEST(Messaging, FrameLayout)
{
    using kape::messaging::decodeFrame;
    using kape::messaging::encodeFrame;
    EXPECT_EQ(encodeFrame({WM_KAPE, 3, 2}), bytes({0xA1, 0x81, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(encodeFrame({WM_KAPE, 4, -1}), bytes({0xA1, 0x81, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    const auto f = decodeFrame(bytes({0xA1, 0x81, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (kape::messaging::Frame{WM_KAPE, 6, 0}));
    EXPECT_FALSE(decodeFrame(bytes({0xA1, 0x81, 0, 0, 6, 0, 0, 0, 0, 0, 0})));
    EXPECT_FALSE(decodeFrame(QByteArray(13, '\0')));
}

TEST(Messaging, TwoProcesses)
{
    RuntimeDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString P = kTitleProtokollierung;

    // Nobody there.
    EXPECT_FALSE(fIsProgramRunning(P));
    EXPECT_EQ(fPostToProgram(P, WM_KAPE, cmdStopProtokollierung, 2), kPostNotRunning);

    auto peer = std::make_unique<Peer>(dir.path(), P);
    ASSERT_EQ(peer->next(), "ready");
    EXPECT_TRUE(fIsProgramRunning(P));
    EXPECT_FALSE(fIsProgramRunning(kTitleAuswertung));
    EXPECT_TRUE(fPrevInstance(P));  // taken by the peer: a second instance must end

    // One frame at a time, each answered by the peer's line.
    struct Send {
        qint32 message, command, argument;
        const char *heard;
    };
    const std::vector<Send> sends = {
        {WM_KAPE, 3, 2, "cmd 3 2"},
        {WM_KAPE, 7, 0, "ignored 33185 7 0"},
        {WM_KAPE, 3, 9, "ignored 33185 3 9"},
        {WM_KAPE, 4, -1, "ignored 33185 4 -1"},
        {WM_KAPE, 2, 0, "ignored 33185 2 0"},  // the other direction
        {WM_KAPE, 1, 5, "ignored 33185 1 5"},
        {33186, 3, 2, "ignored 33186 3 2"},
        {WM_KAPE, 4, 3, "cmd 4 3"},
        {WM_KAPE, 5, 0, "cmd 5 0"},
    };
    for (const Send &s : sends) {
        EXPECT_EQ(fPostToProgram(P, s.message, s.command, s.argument), kPostOk);
        EXPECT_EQ(peer->next(), s.heard) << s.command << " " << s.argument;
    }

    // Malformed input: a short frame, a frame with a tail, two frames at once.
    using kape::messaging::postBytes;
    using kape::messaging::PostResult;
    EXPECT_EQ(postBytes(P, bytes({0xA1, 0x81, 0, 0, 3})), PostResult::Posted);
    EXPECT_EQ(peer->next(), "malformed");
    EXPECT_EQ(postBytes(P, bytes({0xA1, 0x81, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7})), PostResult::Posted);
    EXPECT_EQ(peer->next(), "cmd 1 0");
    EXPECT_EQ(peer->next(), "malformed");
    EXPECT_EQ(postBytes(P, bytes({0xA1, 0x81, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0xA1, 0x81, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0})),
              PostResult::Posted);
    EXPECT_EQ(peer->next(), "cmd 3 1");
    EXPECT_EQ(peer->next(), "cmd 4 1");

    // Killed: its lock file and socket stay behind, yet it no longer counts
    // as running.
    peer->kill();
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/" + P + ".lock"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/" + P));
    QDeadlineTimer second(1000);
    while (fIsProgramRunning(P) && !second.hasExpired())
        QCoreApplication::processEvents();
    EXPECT_FALSE(fIsProgramRunning(P));
    EXPECT_EQ(fPostToProgram(P, WM_KAPE, cmdStopProtokollierung, 2), kPostNotRunning);

    // A new peer starts over the leftovers and receives.
    peer = std::make_unique<Peer>(dir.path(), P);
    ASSERT_EQ(peer->next(), "ready");
    EXPECT_EQ(fPostToProgram(P, WM_KAPE, cmdStopProtokollierung, 2), kPostOk);
    EXPECT_EQ(peer->next(), "cmd 3 2");

    // Closed by command 6: it ends and gives its name up.
    EXPECT_EQ(fPostToProgram(P, WM_KAPE, cmdCloseProtokollierung, 0), kPostOk);
    EXPECT_EQ(peer->next(), "cmd 6 0");
    int exitCode = -1;
    ASSERT_TRUE(peer->waitForEnd(&exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(fIsProgramRunning(P));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/" + P));

    // This process takes the title: a peer started now is a second
    // instance and ends at once; after the release a peer starts again.
    EXPECT_FALSE(fPrevInstance(P));
    EXPECT_FALSE(fPrevInstance(P));  // asking again in the same process
    EXPECT_TRUE(fIsProgramRunning(P));
    peer = std::make_unique<Peer>(dir.path(), P);
    EXPECT_EQ(peer->next(), "prev");
    ASSERT_TRUE(peer->waitForEnd(&exitCode));
    EXPECT_EQ(exitCode, 3);
    uReleaseProgramEndpoint();
    EXPECT_FALSE(fIsProgramRunning(P));
    peer = std::make_unique<Peer>(dir.path(), P);
    EXPECT_EQ(peer->next(), "ready");
}

// Hook and unhook inside one program (the evaluation program's direction).
TEST(Messaging, HookAndUnhook)
{
    RuntimeDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString A = kTitleAuswertung;
    QSignalSpy delivered(MessagingEvents::instance(), &MessagingEvents::commandDelivered);
    QSignalSpy ignored(MessagingEvents::instance(), &MessagingEvents::frameIgnored);
    std::vector<std::pair<int, int>> handled;

    uUnhookMainWindow();  // never hooked: nothing happens
    EXPECT_FALSE(fIsProgramRunning(A));
    EXPECT_FALSE(fPrevInstance(A));
    EXPECT_TRUE(fIsProgramRunning(A));  // its own title

    // Before the hook a command reaches the program but does nothing.
    EXPECT_EQ(fPostToProgram(A, WM_KAPE, cmdProjVerwaltungClosed, 0), kPostOk);
    ASSERT_TRUE(ignored.wait(10000));
    EXPECT_EQ(ignored.takeFirst(), (QList<QVariant>{WM_KAPE, 2, 0}));

    ASSERT_TRUE(fHookMainWindow(A, [&](int c, int a) { handled.emplace_back(c, a); }));
    EXPECT_FALSE(fHookMainWindow(A, [](int, int) {}));  // only one hook per run
    for (int command : {cmdProjVerwaltungClosed, cmdActivateAuswertung, cmdProjekteChanged}) {
        EXPECT_EQ(fPostToProgram(A, WM_KAPE, command, 0), kPostOk);
        ASSERT_TRUE(delivered.wait(10000));
    }
    EXPECT_EQ(handled, (std::vector<std::pair<int, int>>{{2, 0}, {4, 0}, {5, 0}}));
    EXPECT_EQ(fPostToProgram(A, WM_KAPE, cmdStopProtokollierung, 2), kPostOk);  // logging program's command
    ASSERT_TRUE(ignored.wait(10000));
    EXPECT_EQ(ignored.takeFirst(), (QList<QVariant>{WM_KAPE, 3, 2}));

    // After the unhook: still running, commands have no effect.
    uUnhookMainWindow();
    uUnhookMainWindow();
    EXPECT_TRUE(fIsProgramRunning(A));
    EXPECT_EQ(fPostToProgram(A, WM_KAPE, cmdProjekteChanged, 0), kPostOk);
    ASSERT_TRUE(ignored.wait(10000));
    EXPECT_EQ(handled.size(), 3u);
    EXPECT_EQ(delivered.size(), 3);

    // A new hook in the same run works again.
    ASSERT_TRUE(fHookMainWindow(A, [&](int c, int a) { handled.emplace_back(c, a); }));
    EXPECT_EQ(fPostToProgram(A, WM_KAPE, cmdProjekteChanged, 0), kPostOk);
    ASSERT_TRUE(delivered.wait(10000));
    EXPECT_EQ(handled.back(), (std::pair<int, int>{5, 0}));
    // Another title is not this program's.
    uUnhookMainWindow();
    EXPECT_FALSE(fHookMainWindow(kTitleProtokollierung, [](int, int) {}));

    uReleaseProgramEndpoint();
    EXPECT_FALSE(fIsProgramRunning(A));
}

// The endpoint folder and socket are the user's alone; bad titles and
// foreign folders are refused.
TEST(Messaging, PrivateEndpoint)
{
    RuntimeDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that others could enter is made private.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_FALSE(fPrevInstance(kTitleAuswertung));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QString socketPath = dir.path() + "/" + kTitleAuswertung;
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    uReleaseProgramEndpoint();

    for (const QString &bad : {QString(), QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral(".hidden"),
                               QString(200, u'x')}) {
        EXPECT_FALSE(fIsProgramRunning(bad)) << qPrintable(bad);
        EXPECT_EQ(fPostToProgram(bad, WM_KAPE, 1, 0), kPostNotRunning) << qPrintable(bad);
        EXPECT_FALSE(fHookMainWindow(bad, [](int, int) {})) << qPrintable(bad);
    }

    // A folder of another user is not used (only root can make one here).
    if (::geteuid() == 0) {
        const QString foreign = dir.path() + "/foreign";
        ASSERT_TRUE(QDir().mkdir(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        qputenv("KAPE417_RUNTIME_DIR", foreign.toLocal8Bit());
        QString error;
        EXPECT_TRUE(kape::messaging::endpointDirectory(&error).isEmpty());
        EXPECT_TRUE(error.contains("another user")) << qPrintable(error);
        EXPECT_FALSE(fHookMainWindow(kTitleAuswertung, [](int, int) {}));
        EXPECT_EQ(fPostToProgram(kTitleAuswertung, WM_KAPE, 2, 0), kPostNotRunning);
    }
}
