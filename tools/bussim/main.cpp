// kape-bussim: a bus on a pseudo-terminal, for end-to-end runs of the bus
// control through the real serial layer. Run with --help for the options.
#include "platform/serial/PosixSerialLine.h"
#include "tools/bussim/BusSim.h"
#include "tools/bussim/Script.h"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace kape::bussim;

namespace {

// After "quit", how long the PC may go on reading before the terminal closes.
constexpr std::int64_t kQuitGraceMs = 2000;

// Printed by --help. The 2 s in the quit line is kQuitGraceMs, and each option listed matches a
// branch of parseArgs.
const char kUsage[] =
    "Usage: kape-bussim [options]\n"
    "A bus behind a pseudo-terminal. The first line on standard output is the\n"
    "device path of the terminal the PC side opens.\n"
    "\n"
    "  --mode active|passive|none  active interface device at 0x4B (default),\n"
    "                              passive converter, or nothing attached\n"
    "  --pc-adr N                  the PC's bus address until it registers one\n"
    "                              (default 240; decimal or 0x hex)\n"
    "  --link PATH                 create a symbolic link PATH to the device\n"
    "  --path-file FILE            write the device path into FILE\n"
    "  --send \"HEX\"                a station's telegram body to play on the bus\n"
    "  --after-ms N                play the preceding --send/--raw N ms after the\n"
    "                              step before it (or after the start)\n"
    "  --raw \"HEX\"                 bytes put on the line as they are\n"
    "  --wait N                    pause N ms between steps\n"
    "  --answer ack|nak|silent     how stations answer the PC's telegrams\n"
    "  --on \"HEX\" --reply \"HEX\"    when a PC telegram starts with the first\n"
    "                              bytes, the addressed station replies with a\n"
    "                              telegram of the second\n"
    "  --reply-delay-ms N          delay of such replies (default 10)\n"
    "  --controller-memory FILE    the access controller at 0x40 answers the\n"
    "                              presence telegram (function 02) with 10 and\n"
    "                              block reads (03 with 01 HI LO) with 11 and the\n"
    "                              file's 16 bytes at HI*256+LO (FF past its end)\n"
    "  --script FILE               script lines (see below) from a file\n"
    "  --control FIFO              read script lines from this FIFO (made if\n"
    "                              missing); standard input is read as well\n"
    "  --log FILE                  event log to FILE instead of standard error\n"
    "  --quiet                     no event log\n"
    "  --persist                   keep serving after the PC closes the port\n"
    "                              (default: exit when it hangs up)\n"
    "  --die-with-parent           end when the starting process ends\n"
    "  --term-pid PID --term-after N\n"
    "                              send SIGTERM to PID once the N-th telegram\n"
    "                              is written, and play nothing after it\n"
    "\n"
    "The script starts in active mode when the PC has set the interface up\n"
    "(commands 12 and 6, then its address registration), in passive mode when\n"
    "the PC discards its input queue after opening the port.\n"
    "\n"
    "Script lines:\n"
    "  send <hex body> [ack|nak|silent|answer=XX] [code=XX] [badsum] [after=MS]\n"
    "  raw <hex bytes> [after=MS]\n"
    "  wait <MS>\n"
    "  on <hex prefix> reply <hex body> [code=XX] [badsum]\n"
    "  answer ack|nak|silent\n"
    "  term <pid> <n>   (as --term-pid and --term-after)\n"
    "  quit          (stop; exit when the PC closes the port, at most 2 s later)\n"
    "Ends cleanly on SIGTERM, SIGINT or SIGHUP.\n";

// Settings from the command line. sim goes to BusSim as it is; main uses the rest itself for
// files, logging, exit and SIGTERM handling.
struct Config {
    Options sim;
    std::string link;
    std::string pathFile;
    std::string control;
    std::string logFile;
    bool quiet = false;
    bool persist = false;
    bool dieWithParent = false;
    // termPid and termAfter are either both zero or both positive. parseArgs enforces this, and a
    // term control line replaces both.
    long termPid = 0;
    std::uint64_t termAfter = 0;
};

// Exit code 2 marks a usage error, as opposed to 1 for failures during setup.
[[noreturn]] void usageError(const std::string &msg)
{
    std::fprintf(stderr, "kape-bussim: %s\n(see kape-bussim --help)\n", msg.c_str());
    std::exit(2);
}

// strtol with base 0 takes decimal, 0x hex and, by the C rules, a leading 0 as octal: "0x4B" gives
// 75 and "010" gives 8. Empty text, a range error, trailing characters or a value outside [lo, hi]
// end the program through usageError.
long parseNumber(const std::string &text, long lo, long hi, const char *what)
{
    // errno is cleared first because strtol sets it only on failure.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || errno || *end || v < lo || v > hi)
        usageError(std::string("bad ") + what + ": " + text);
    return v;
}

// Only the step, the rule and the default answer are copied. Steps and rules keep the order the
// lines come in.
void addLine(Config &cfg, const Line &line)
{
    if (line.step)
        cfg.sim.steps.push_back(*line.step);
    if (line.rule)
        cfg.sim.rules.push_back(*line.rule);
    if (line.defaultAnswer)
        cfg.sim.defaultAnswer = *line.defaultAnswer;
}

// Options are handled strictly left to right, so their order matters. --after-ms changes the step
// added just before it, --reply pairs with the latest --on, and later --answer or --mode values
// replace earlier ones. A script file is read at the point where it appears, so its steps mix with
// those of the command line.
Config parseArgs(int argc, char **argv)
{
    Config cfg;
    std::optional<Bytes> pendingPrefix;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument by advancing i, so the loop skips over it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(a + " needs a value");
            return argv[++i];
        };
        // Empty hex counts as bad, so --send "" is refused.
        auto hex = [&](const std::string &text) {
            auto b = parseHex(text);
            if (!b || b->empty())
                usageError("bad hex bytes: " + text);
            return *b;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--mode") {
            const std::string m = value();
            if (m == "active")
                cfg.sim.mode = Mode::Active;
            else if (m == "passive")
                cfg.sim.mode = Mode::Passive;
            else if (m == "none")
                cfg.sim.mode = Mode::None;
            else
                usageError("bad mode: " + m);
        } else if (a == "--pc-adr") {
            cfg.sim.pcAdr = std::uint8_t(parseNumber(value(), 0, 255, "address"));
        } else if (a == "--link") {
            cfg.link = value();
        } else if (a == "--path-file") {
            cfg.pathFile = value();
        } else if (a == "--send" || a == "--raw") {
            Step s;
            s.kind = a == "--send" ? Step::Kind::Send : Step::Kind::Raw;
            s.bytes = hex(value());
            cfg.sim.steps.push_back(s);
        } else if (a == "--after-ms") {
            const long ms = parseNumber(value(), 0, 100000000, "delay");
            // Applies to the last step added, whatever its kind, so it cannot come first.
            if (cfg.sim.steps.empty())
                usageError("--after-ms follows a --send or --raw");
            cfg.sim.steps.back().delayMs = ms;
        } else if (a == "--wait") {
            Step s;
            s.kind = Step::Kind::Wait;
            s.delayMs = parseNumber(value(), 0, 100000000, "wait");
            cfg.sim.steps.push_back(s);
        } else if (a == "--answer") {
            const auto ans = parseAnswer(value());
            if (!ans)
                usageError("--answer takes ack, nak or silent");
            cfg.sim.defaultAnswer = *ans;
        } else if (a == "--on") {
            // A second --on before a --reply replaces the waiting prefix.
            pendingPrefix = hex(value());
        } else if (a == "--reply") {
            if (!pendingPrefix)
                usageError("--reply follows an --on");
            // Rules made here carry no step options; code= or badsum need an on line in a script.
            Rule r;
            r.prefix = *pendingPrefix;
            r.reply.kind = Step::Kind::Send;
            r.reply.bytes = hex(value());
            cfg.sim.rules.push_back(r);
            pendingPrefix.reset();
        } else if (a == "--reply-delay-ms") {
            cfg.sim.replyDelayMs = parseNumber(value(), 0, 100000000, "delay");
        } else if (a == "--controller-memory") {
            const std::string file = value();
            std::ifstream in(file, std::ios::binary);
            if (!in)
                usageError("cannot read " + file);
            // The whole file is read in binary. bad() after the read catches a failed read, while
            // reaching the end of the file is expected.
            Bytes memory((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in.bad())
                usageError("cannot read " + file);
            cfg.sim.controllerMemory = std::move(memory);
        } else if (a == "--script") {
            const std::string file = value();
            std::ifstream in(file);
            if (!in)
                usageError("cannot read " + file);
            std::string text;
            int n = 0;
            // Each line is parsed at once. A bad one stops the program with the file name and
            // 1-based line number, as in "run.txt:3: unknown command: sned".
            while (std::getline(in, text)) {
                ++n;
                std::string err;
                const auto line = parseLine(text, &err);
                if (!line)
                    usageError(file + ":" + std::to_string(n) + ": " + err);
                addLine(cfg, *line);
            }
        } else if (a == "--control") {
            cfg.control = value();
        } else if (a == "--log") {
            cfg.logFile = value();
        } else if (a == "--quiet") {
            cfg.quiet = true;
        } else if (a == "--persist") {
            cfg.persist = true;
        } else if (a == "--die-with-parent") {
            cfg.dieWithParent = true;
        } else if (a == "--term-pid") {
            cfg.termPid = parseNumber(value(), 1, 0x7fffffff, "process id");
        } else if (a == "--term-after") {
            cfg.termAfter = std::uint64_t(parseNumber(value(), 1, 0x7fffffff, "number of telegrams"));
        } else {
            usageError("unknown option: " + a);
        }
    }
    // Checks that need the whole command line: an --on left without its --reply, or a SIGTERM
    // target without a count, or the other way round.
    if (pendingPrefix)
        usageError("--on without --reply");
    if ((cfg.termPid > 0) != (cfg.termAfter > 0))
        usageError("--term-pid and --term-after go together");
    return cfg;
}

// Reads control lines from one descriptor.
struct LineInput {
    // Descriptor to read, or -1 when there is none. It is non-blocking, so read never waits.
    int fd = -1;
    // Bytes after the last newline, kept until the rest of their line arrives.
    std::string buffer;
    bool closeOnEof = true;

    // Returns false at end of input.
    bool read(std::vector<std::string> &lines)
    {
        // Drains everything that can be read now. On EAGAIN it hands over the complete lines and
        // keeps a partial one. At end of input or on an error it also hands over the partial line,
        // so a last line without a newline is not lost. For example, "wait 5\nsen" gives the line
        // "wait 5" and leaves "sen" buffered.
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                buffer.append(buf, std::size_t(n));
                continue;
            }
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return split(lines), true;
            break;
        }
        split(lines);
        if (!buffer.empty())
            lines.push_back(buffer);
        buffer.clear();
        return false;
    }

    void split(std::vector<std::string> &lines)
    {
        // Moves each newline-terminated line, without its newline, from buffer to lines.
        std::size_t pos;
        while ((pos = buffer.find('\n')) != std::string::npos) {
            lines.push_back(buffer.substr(0, pos));
            buffer.erase(0, pos + 1);
        }
    }
};

// Writes all bytes to a non-blocking descriptor. Short writes continue where they stopped, EINTR
// retries, and a full buffer waits up to 1000 ms for room. A poll timeout or poll error, a
// zero-byte write or any other error gives false, possibly after part of the bytes were written.
bool writeAll(int fd, const Bytes &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// A zero-timeout check. The pseudo-terminal master reports POLLHUP while no process has the
// terminal open, so false means the PC side has opened it.
bool masterHungUp(int master)
{
    pollfd p{master, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

} // namespace

int main(int argc, char **argv)
{
    // Options are read before any setup, so a usage error leaves nothing behind.
    Config cfg = parseArgs(argc, argv);

    // The three ending signals are blocked and read from a signalfd instead. They then arrive as
    // an event in the poll loop, and the cleanup at the end runs. Blocking comes first, so a
    // signal during setup stays pending and ends the first loop round.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    // Ignoring SIGPIPE makes a write to a closed reader fail with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    const int sigFd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sigFd < 0) {
        std::perror("kape-bussim: signalfd");
        return 1;
    }
    // The parent may have ended before prctl took effect, in which case no signal would ever come.
    // A changed parent id shows this, and the program ends at once.
    if (cfg.dieWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }

    FILE *logOut = stderr;
    if (!cfg.logFile.empty()) {
        logOut = std::fopen(cfg.logFile.c_str(), "w");
        if (!logOut) {
            std::fprintf(stderr, "kape-bussim: cannot write %s: %s\n", cfg.logFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    kape::serial::Clock &clock = kape::serial::systemClock();
    const std::int64_t t0 = clock.nowMs();
    // Log lines start with the milliseconds since start and are flushed at once, so a reader of
    // the log file sees events as they happen.
    auto log = [&](const std::string &text) {
        if (cfg.quiet)
            return;
        std::fprintf(logOut, "%lld %s\n", static_cast<long long>(clock.nowMs() - t0), text.c_str());
        std::fflush(logOut);
    };

    LineInput controlInput;
    if (!cfg.control.empty()) {
        // An existing FIFO is reused. An existing regular file also makes mkfifo fail with EEXIST,
        // and the fstat check below catches that case.
        if (mkfifo(cfg.control.c_str(), 0600) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "kape-bussim: cannot make %s: %s\n", cfg.control.c_str(),
                         std::strerror(errno));
            return 1;
        }
        // Opened for writing as well, so writers coming and going never
        // give end of input.
        controlInput.fd = ::open(cfg.control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (controlInput.fd < 0) {
            std::fprintf(stderr, "kape-bussim: cannot open %s: %s\n", cfg.control.c_str(),
                         std::strerror(errno));
            return 1;
        }
        struct stat st{};
        // Refuses a path that exists as something other than a FIFO, with the usage exit code 2.
        if (fstat(controlInput.fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
            std::fprintf(stderr, "kape-bussim: %s is not a FIFO\n", cfg.control.c_str());
            return 2;
        }
    }

    // Master side of a new pseudo-terminal. O_NONBLOCK lets readMaster drain it and lets writeAll
    // wait with poll.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("kape-bussim: pseudo-terminal");
        return 1;
    }
    // ptsname gives the device path the PC opens. It is copied at once because it may point to
    // static storage.
    const char *name = ptsname(master);
    if (!name) {
        std::perror("kape-bussim: ptsname");
        return 1;
    }
    const std::string slavePath = name;

    // A serial port does not echo nor edit lines: make the terminal raw
    // before anyone opens it.
    {
        const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0) {
            std::perror("kape-bussim: open terminal");
            return 1;
        }
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        // CLOCAL ignores the modem lines and CREAD enables receiving, as on a plain serial port.
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(slave, TCSANOW, &tio);
        ::close(slave);
    }
    // Packet mode: the PC's purges of its queues reach us as events.
    int one = 1;
    // With TIOCPKT, every read from the master starts with a status byte: either TIOCPKT_DATA
    // followed by the data, or flag bits such as TIOCPKT_FLUSHREAD on their own.
    if (ioctl(master, TIOCPKT, &one) != 0) {
        std::perror("kape-bussim: TIOCPKT");
        return 1;
    }

    if (!cfg.link.empty()) {
        struct stat st{};
        // Only an existing symbolic link is replaced. A regular file or directory at the path
        // makes symlink fail and the program end.
        if (lstat(cfg.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(cfg.link.c_str());
        if (symlink(slavePath.c_str(), cfg.link.c_str()) != 0) {
            std::fprintf(stderr, "kape-bussim: cannot link %s: %s\n", cfg.link.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    if (!cfg.pathFile.empty()) {
        // Written under a temporary name and renamed over the target, so a process waiting for the
        // file never reads a partial path.
        const std::string tmp = cfg.pathFile + ".tmp";
        std::FILE *f = std::fopen(tmp.c_str(), "w");
        if (!f || std::fprintf(f, "%s\n", slavePath.c_str()) < 0 || std::fclose(f) != 0
            || std::rename(tmp.c_str(), cfg.pathFile.c_str()) != 0) {
            std::fprintf(stderr, "kape-bussim: cannot write %s\n", cfg.pathFile.c_str());
            return 1;
        }
    }
    // The device path is the first line on standard output and is flushed at once, so a starting
    // process reading a pipe gets it without waiting.
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);

    LineInput stdinInput;
    stdinInput.fd = STDIN_FILENO;
    // Standard input is read too, non-blocking so the loop never stalls on it. If its flags cannot
    // be read it is treated as absent. The flags are restored at exit.
    const int stdinFlags = fcntl(STDIN_FILENO, F_GETFL);
    if (stdinFlags < 0)
        stdinInput.fd = -1;
    else
        fcntl(STDIN_FILENO, F_SETFL, stdinFlags | O_NONBLOCK);
    // BusSim writes its bytes through the master and logs through log.
    BusSim sim(cfg.sim, [&](const Bytes &b) { writeAll(master, b); }, log);
    // The count from --term-after. After each round, main checks sim.halted() to decide whether to
    // send the SIGTERM.
    sim.haltAfter(cfg.termAfter);
    bool termSent = false;
    bool slaveOpen = false;
    // Set once quit is requested: the time at which the program ends even if the PC keeps the port
    // open.
    std::optional<std::int64_t> quitAt;
    int exitCode = 0;
    bool done = false;

    // Lines from standard input and the control FIFO go through the same parser as script files. A
    // bad line is logged and skipped rather than ending the program. A term line replaces the
    // SIGTERM target and count and clears termSent, so a new SIGTERM can follow an earlier one.
    // The whole line is then handed to BusSim with the current time.
    auto handleLines = [&](std::vector<std::string> &lines) {
        for (const std::string &text : lines) {
            std::string err;
            const auto line = parseLine(text, &err);
            if (!line) {
                log("control error: " + err);
                continue;
            }
            if (line->term) {
                cfg.termPid = line->term->pid;
                cfg.termAfter = line->term->afterTelegrams;
                sim.haltAfter(cfg.termAfter);
                termSent = false;
            }
            sim.inject(*line, clock.nowMs());
        }
        lines.clear();
    };

    // Drains the master. Data reads lose their leading TIOCPKT_DATA byte before BusSim gets them.
    // A status read with TIOCPKT_FLUSHREAD means the PC discarded its input queue; other status
    // reads are ignored. EAGAIN means everything has been read; end of file or any other error
    // means the PC side is gone.
    auto readMaster = [&]() -> bool { // false once the PC has closed the port
        std::uint8_t buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                if (buf[0] == TIOCPKT_DATA) {
                    sim.received(buf + 1, std::size_t(n - 1), clock.nowMs());
                } else if (buf[0] & TIOCPKT_FLUSHREAD) {
                    sim.purged(clock.nowMs());
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            return false; // EIO: the other side is closed
        }
    };

    while (!done) {
        // The poll set is rebuilt each round because its members change. sigFd is always at index
        // 0, the master is polled only while the PC has the terminal open, and stdin or the FIFO
        // drop out when they end. Each index is -1 when its descriptor is left out.
        std::vector<pollfd> fds;
        fds.push_back({sigFd, POLLIN, 0});
        const int masterIdx = slaveOpen ? int(fds.size()) : -1;
        if (slaveOpen)
            fds.push_back({master, POLLIN | POLLPRI, 0});
        const int stdinIdx = stdinInput.fd >= 0 ? int(fds.size()) : -1;
        if (stdinInput.fd >= 0)
            fds.push_back({stdinInput.fd, POLLIN, 0});
        const int controlIdx = controlInput.fd >= 0 ? int(fds.size()) : -1;
        if (controlInput.fd >= 0)
            fds.push_back({controlInput.fd, POLLIN, 0});

        // A timeout of -1 waits only for input. While quitting, the wait ends when the grace
        // period does. With the terminal closed it is 20 ms. Otherwise it runs to BusSim's next
        // due time, capped at 60000 ms: due 35 ms from now gives 35, and a time already passed
        // gives 0.
        int timeout = -1;
        if (quitAt) {
            const std::int64_t left = *quitAt - clock.nowMs();
            timeout = left <= 0 ? 0 : int(std::min<std::int64_t>(left, slaveOpen ? left : 20));
        } else if (!slaveOpen) {
            // A closed terminal reports a hang-up on every poll; look again
            // for the PC opening it a few times a second.
            timeout = 20;
        } else if (const auto due = sim.nextDue()) {
            const std::int64_t left = *due - clock.nowMs();
            timeout = left <= 0 ? 0 : int(std::min<std::int64_t>(left, 60000));
        }
        const int r = ::poll(fds.data(), fds.size(), timeout);
        // EINTR is not treated as an error; the round then runs on with no events reported.
        if (r < 0 && errno != EINTR) {
            std::perror("kape-bussim: poll");
            exitCode = 1;
            break;
        }

        // Any of the blocked signals ends the loop, and the cleanup after it still runs.
        if (r > 0 && (fds[0].revents & POLLIN)) {
            signalfd_siginfo si{};
            if (::read(sigFd, &si, sizeof si) > 0)
                log(std::string("signal ") + strsignal(int(si.ssi_signo)));
            break;
        }
        // POLLHUP and POLLERR are checked as well, since a closed pipe on stdin may report only
        // those. The final read then returns false, and stdin is no longer polled.
        if (stdinIdx >= 0 && (fds[std::size_t(stdinIdx)].revents & (POLLIN | POLLHUP | POLLERR))) {
            std::vector<std::string> lines;
            if (!stdinInput.read(lines))
                stdinInput.fd = -1;
            handleLines(lines);
        }
        if (controlIdx >= 0 && (fds[std::size_t(controlIdx)].revents & POLLIN)) {
            std::vector<std::string> lines;
            // With the FIFO also opened for writing, end of input is not expected. If the read
            // still fails, the FIFO is closed and dropped.
            if (!controlInput.read(lines)) {
                ::close(controlInput.fd);
                controlInput.fd = -1;
            }
            handleLines(lines);
        }

        // While the terminal is closed, each round checks whether the PC has opened it. When it
        // has, BusSim is told and the master is drained right away, because it was not in this
        // round's poll set.
        if (!slaveOpen) {
            if (!masterHungUp(master)) {
                slaveOpen = true;
                sim.connected(clock.nowMs());
                readMaster();
            }
        } else if (fds[std::size_t(masterIdx)].revents) {
            const bool open = readMaster();
            // A failed read or a hang-up means the PC closed the port. Without --persist, or once
            // quit was requested, the program ends; with --persist it waits for the next open.
            if (!open || masterHungUp(master)) {
                slaveOpen = false;
                sim.disconnected(clock.nowMs());
                if (!cfg.persist || quitAt) {
                    log("hangup: exiting");
                    break;
                }
            }
        }
        // BusSim is ticked only while the PC is connected and before quit.
        if (slaveOpen && !quitAt)
            sim.tick(clock.nowMs());
        // termSent makes the SIGTERM go out once per target; a term control line resets it.
        if (cfg.termPid > 0 && !termSent && sim.halted()) {
            // Every write so far has returned: those telegrams are on the line.
            termSent = true;
            ::kill(pid_t(cfg.termPid), SIGTERM);
            log("SIGTERM to " + std::to_string(cfg.termPid) + " after telegram "
                + std::to_string(sim.telegramsPlayed()));
        }
        // quitAt is set only once; later rounds just count down the grace period.
        if (sim.quitRequested() && !quitAt) {
            // Closing the terminal now would discard what the PC has not
            // read yet: give it time to read and close the port first.
            log("quit");
            quitAt = clock.nowMs() + kQuitGraceMs;
        }
        // The loop ends once the PC has closed the port after quit, or when the grace period is
        // over.
        if (quitAt && (!slaveOpen || clock.nowMs() >= *quitAt))
            break;
    }

    // Cleanup runs after every break from the loop. The link and path file are removed, closing
    // the master hangs up the PC's side, and standard input gets its original flags back, so a
    // shared terminal or pipe is not left non-blocking.
    if (!cfg.link.empty())
        ::unlink(cfg.link.c_str());
    if (!cfg.pathFile.empty())
        ::unlink(cfg.pathFile.c_str());
    ::close(master);
    if (stdinFlags >= 0)
        fcntl(STDIN_FILENO, F_SETFL, stdinFlags);
    if (logOut != stderr)
        std::fclose(logOut);
    // 0 after a signal, a hang-up or quit; 1 only when poll failed.
    return exitCode;
}
