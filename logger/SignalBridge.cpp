/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal endRequested. The handler writes the signal
 * number as one byte into g_fds[0], and a socket notifier on g_fds[1] calls readSignal on the
 * bridge's thread. The socket pair and the handlers belong to the whole process. Only the first
 * bridge installs them, and only a bridge whose m_notifier is set puts the default handlers back
 * and closes the pair.
 */
#include "logger/SignalBridge.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};

extern "C" void onSignal(int sig)
{
    // write may change errno, so the handler restores it for the code that the signal interrupted.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_fds[0] >= 0)
        [[maybe_unused]] ssize_t n = ::write(g_fds[0], &b, 1);
    errno = saved;
}
} // namespace

SignalBridge::SignalBridge(QObject *parent) : QObject(parent)
{
    if (g_fds[0] >= 0)
        return; // one bridge per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    ::fcntl(g_fds[0], F_SETFL, ::fcntl(g_fds[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalBridge::readSignal);

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

SignalBridge::~SignalBridge()
{
    if (!m_notifier)
        return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    // Resetting to -1 lets a later bridge install everything again.
    g_fds[0] = g_fds[1] = -1;
}

void SignalBridge::readSignal()
{
    unsigned char b = 0;
    if (::read(g_fds[1], &b, 1) == 1)
        emit endRequested(int(b));
}
