// A pseudo-terminal for the serial tests: the test holds the master side and
// the line under test opens the slave device.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

// Owns the master side of a pseudo-terminal, while the line under test opens the slave path; check
// ok() before use.
class PtyPair {
public:
    PtyPair()
    {
        // grantpt and unlockpt must succeed before the slave device can be opened; O_NONBLOCK
        // keeps reads from blocking, so read() waits with poll instead.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // If a step fails, slavePath_ stays empty and ok() is false; a master descriptor opened
        // before the failure is still closed by the destructor.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        if (const char *name = ptsname(master_))
            slavePath_ = name;
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
    const std::string &slavePath() const { return slavePath_; }
    int master() const { return master_; }

    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        // Setting -1 makes any later call, including the destructor's, do nothing.
        master_ = -1;
    }

    bool write(const std::vector<std::uint8_t> &bytes)
    {
        // A partial write counts as failure.
        return ::write(master_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }

    // Reads until `count` bytes came or nothing more arrives for `quietMs`.
    std::vector<std::uint8_t> read(std::size_t count, int quietMs = 2000)
    {
        std::vector<std::uint8_t> out;
        while (out.size() < count) {
            pollfd p{master_, POLLIN, 0};
            // Stops after quietMs of silence, or on a hang-up with no data, and returns what came,
            // which may be fewer than count bytes; quietMs 0 returns only bytes already queued.
            if (::poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN))
                break;
            std::uint8_t buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};
