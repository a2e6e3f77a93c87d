// The serial line over the Linux tty layer.
//
// termios2 (TCGETS2/TCSETS2 with BOTHER) sets any speed the driver accepts,
// 256000 included. <asm/termbits.h> and glibc's <termios.h> cannot be used in
// one file, so this file speaks to the tty through ioctl() alone.
#include "platform/serial/PosixSerialLine.h"

#include <asm/termbits.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kape::serial {

namespace {

// How far the speed the driver settled on may lie from the one asked for
// before the set-up counts as failed (a UART's own tolerance).
constexpr double kSpeedTolerance = 0.03;

// Upper bound of a write that cannot go out (output stopped, device stuck).
constexpr std::int64_t kWriteStallMs = 2000;

class PosixSerialLine final : public SerialLine {
public:
    PosixSerialLine()
    {
        abortFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    ~PosixSerialLine() override
    {
        close();
        if (abortFd_ >= 0)
            ::close(abortFd_);
    }

    OpenResult open(const std::string &devicePath) override
    {
        close();
        if (devicePath.empty())
            return OpenResult::Missing;

        int fd;
        do {
            fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return resultForOpenError(errno);

        if (!::isatty(fd)) {
            ::close(fd);
            return OpenResult::Failed;
        }
        // TIOCEXCL keeps other users out, but not root; the advisory lock
        // makes a second open through this class fail for root as well.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return (err == EWOULDBLOCK || err == EAGAIN) ? OpenResult::Busy : OpenResult::Failed;
        }
        if (::ioctl(fd, TIOCEXCL) != 0) {
            ::close(fd);
            return OpenResult::Failed;
        }

        // Raw input from the start, the speed left as it is: with VMIN 1 a
        // non-blocking read answers EAGAIN when nothing waits, so a read of 0
        // bytes always means the device hung up.
        termios2 tio{};
        if (::ioctl(fd, TCGETS2, &tio) != 0) {
            ::ioctl(fd, TIOCNXCL);
            ::close(fd);
            return OpenResult::Failed;
        }
        makeRaw(tio);
        if (::ioctl(fd, TCSETS2, &tio) != 0) {
            ::ioctl(fd, TIOCNXCL);
            ::close(fd);
            return OpenResult::Failed;
        }

        fd_ = fd;
        isPty_ = isPseudoTerminal(fd);
        baud_ = 0;
        hungUp_.store(false);
        clearAbort();
        return OpenResult::Ok;
    }

    bool isOpen() const override { return fd_ >= 0; }

    void close() override
    {
        if (fd_ < 0)
            return;
        // The exclusive flag lives on the tty, not on this descriptor: drop
        // it so the next open (ours or another program's) is not refused.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_); // releases the flock too
        fd_ = -1;
        hungUp_.store(false);
    }

    bool configure(const LineSettings &settings) override
    {
        if (fd_ < 0 || settings.baudrate <= 0)
            return false; // a speed of 0 would hang the line up: never set it
        termios2 old{};
        if (::ioctl(fd_, TCGETS2, &old) != 0) {
            noteError(errno);
            return false;
        }
        termios2 tio = old;
        makeRaw(tio);
        tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
        tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        tio.c_ospeed = static_cast<speed_t>(settings.baudrate);
        tio.c_ispeed = static_cast<speed_t>(settings.baudrate);
        if (::ioctl(fd_, TCSETS2, &tio) != 0) {
            noteError(errno);
            return false;
        }
        // A driver that cannot run at the speed settles on another one (or
        // keeps the old): the set-up has failed then.
        termios2 now{};
        if (::ioctl(fd_, TCGETS2, &now) != 0) {
            noteError(errno);
            return false;
        }
        const double want = settings.baudrate;
        const double got = now.c_ospeed;
        if (got < want * (1.0 - kSpeedTolerance) || got > want * (1.0 + kSpeedTolerance)) {
            // Put the previous settings back, unless that would mean speed 0.
            if ((old.c_cflag & CBAUD) != B0)
                ::ioctl(fd_, TCSETS2, &old);
            return false;
        }
        baud_ = settings.baudrate;
        return true;
    }

    bool setRts(bool on) override { return setModemBit(TIOCM_RTS, on); }
    bool setDtr(bool on) override { return setModemBit(TIOCM_DTR, on); }
    LineState cts() const override { return modemBit(TIOCM_CTS); }
    LineState dsr() const override { return modemBit(TIOCM_DSR); }

    void purge(bool input, bool output) override
    {
        if (fd_ < 0 || (!input && !output))
            return;
        // A pseudo-terminal has no transmit queue: what was written already
        // waits at the far end, and flushing "output" would discard it there,
        // something no serial port does to bytes it has sent.
        if (isPty_)
            output = false;
        if (!input && !output)
            return;
        const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
        if (::ioctl(fd_, TCFLSH, which) != 0)
            noteError(errno);
    }

    int inputQueued() const override
    {
        int n = 0;
        if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0)
            return -1;
        return n;
    }

    int outputQueued() const override
    {
        int n = 0;
        if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &n) != 0)
            return -1;
        return n;
    }

    int write(const std::uint8_t *data, std::size_t len) override
    {
        if (fd_ < 0 || hungUp_.load())
            return -1;
        if (len > std::size_t(INT_MAX))
            return -1;
        std::size_t done = 0;
        std::int64_t stallDeadline = systemClock().nowMs() + kWriteStallMs;
        while (done < len) {
            const ssize_t n = ::write(fd_, data + done, len - done);
            if (n > 0) {
                done += std::size_t(n);
                stallDeadline = systemClock().nowMs() + kWriteStallMs;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Output queue full: wait for room, but not for ever.
                const std::int64_t left = stallDeadline - systemClock().nowMs();
                if (left <= 0)
                    return -1;
                pollfd p{fd_, POLLOUT, 0};
                const int r = ::poll(&p, 1, int(left));
                if (r < 0 && errno != EINTR)
                    return -1;
                if (r > 0 && (p.revents & POLLHUP)) {
                    hungUp_.store(true);
                    return -1;
                }
                if (r > 0 && (p.revents & (POLLERR | POLLNVAL)))
                    return -1;
                continue;
            }
            if (n < 0)
                noteError(errno);
            return -1;
        }
        waitUntilSent(len);
        return int(done);
    }

    bool drain() override
    {
        if (fd_ < 0 || hungUp_.load())
            return false;
        int r;
        do {
            r = ::ioctl(fd_, TCSBRK, 1); // tcdrain()
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            noteError(errno);
            return false;
        }
        return true;
    }

    int readAvailable(std::uint8_t *buf, std::size_t maxLen) override
    {
        if (fd_ < 0 || hungUp_.load())
            return -1;
        if (maxLen == 0)
            return 0;
        for (;;) {
            const ssize_t n = ::read(fd_, buf, maxLen);
            if (n > 0)
                return int(n);
            if (n == 0) {
                // Raw mode with VMIN 1: end of file only comes from a hang-up.
                hungUp_.store(true);
                return -1;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            noteError(errno);
            return -1;
        }
    }

    WaitResult waitReadable(std::int64_t deadlineMs) override
    {
        if (fd_ < 0)
            return WaitResult::Error;
        for (;;) {
            // A hung-up device stays hung up: answer at once instead of
            // letting poll report it again and again.
            if (hungUp_.load())
                return WaitResult::HungUp;
            const std::int64_t left = deadlineMs - systemClock().nowMs();
            const int timeout = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : int(left));
            pollfd p[2] = {{fd_, POLLIN, 0}, {abortFd_, POLLIN, 0}};
            const int r = ::poll(p, abortFd_ >= 0 ? 2 : 1, timeout);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return WaitResult::Error;
            }
            if (abortFd_ >= 0 && (p[1].revents & POLLIN))
                return WaitResult::Aborted;
            if (p[0].revents & POLLHUP) {
                hungUp_.store(true);
                return WaitResult::HungUp;
            }
            if (p[0].revents & (POLLERR | POLLNVAL))
                return WaitResult::Error;
            if (p[0].revents & POLLIN)
                return WaitResult::Ready;
            if (left <= 0 || systemClock().nowMs() >= deadlineMs)
                return WaitResult::Timeout;
        }
    }

    void abortWait() override
    {
        if (abortFd_ < 0)
            return;
        const std::uint64_t one = 1;
        ssize_t r;
        do {
            r = ::write(abortFd_, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
    }

    void clearAbort() override
    {
        if (abortFd_ < 0)
            return;
        std::uint64_t value;
        while (::read(abortFd_, &value, sizeof value) > 0) {
        }
    }

    bool hungUp() const override { return hungUp_.load(); }

private:
    static OpenResult resultForOpenError(int err)
    {
        switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
        case EIO: // a port node without hardware behind it
            return OpenResult::Missing;
        case EBUSY:
        case EWOULDBLOCK:
            return OpenResult::Busy;
        default:
            return OpenResult::Failed;
        }
    }

    // Unix98 pseudo-terminal slaves (majors 136-143) and the old BSD ones (3).
    static bool isPseudoTerminal(int fd)
    {
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
            return false;
        const unsigned m = major(st.st_rdev);
        return (m >= 136 && m <= 143) || m == 3;
    }

    static void makeRaw(termios2 &tio)
    {
        tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                         | IXANY | INPCK | IUCLC | IMAXBEL);
        tio.c_iflag |= IGNPAR;
        tio.c_oflag &= ~OPOST;
        tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | ECHOCTL | ECHOKE);
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CREAD | CLOCAL;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tio.c_cc[VSTART] = 0x11;
        tio.c_cc[VSTOP] = 0x13;
    }

    // A write counts as done when its bytes have left the driver's transmit
    // queue, so that timing starts at the end of the frame and a purge right
    // after a write does not discard it. Polled in 1 ms steps and bounded by
    // twice the frame's time on the line (at 10 bits a byte) plus 50 ms.
    void waitUntilSent(std::size_t len)
    {
        const std::int64_t baud = baud_ > 0 ? baud_ : 9600;
        const std::int64_t limitMs = std::int64_t(len) * 10 * 1000 * 2 / baud + 50;
        const std::int64_t deadline = systemClock().nowMs() + limitMs;
        for (;;) {
            int queued = 0;
            if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
                return;
            if (systemClock().nowMs() >= deadline)
                return;
            const timespec step{0, 1000000};
            ::nanosleep(&step, nullptr);
        }
    }

    void noteError(int err)
    {
        if (err == EIO)
            hungUp_.store(true);
    }

    bool setModemBit(int bit, bool on)
    {
        if (fd_ < 0)
            return false;
        return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
    }

    LineState modemBit(int bit) const
    {
        int status = 0;
        if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &status) != 0)
            return LineState::Unsupported;
        return (status & bit) ? LineState::On : LineState::Off;
    }

    int fd_ = -1;
    bool isPty_ = false;
    std::int32_t baud_ = 0;
    int abortFd_ = -1;
    std::atomic<bool> hungUp_{false};
};

} // namespace

std::unique_ptr<SerialLine> createPosixSerialLine()
{
    return std::make_unique<PosixSerialLine>();
}

} // namespace kape::serial
