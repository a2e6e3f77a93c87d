// The bus behind the pseudo-terminal: what the PC's port is connected to.
//
// Active mode plays the active interface device at bus address 0x4B: it
// answers interface commands (probe 0xFF, 12, 6, 11) and the address
// registration, relays bus telegrams to the PC each followed by a status
// frame, and answers every telegram the PC gives it to send with an answer
// frame. Passive mode plays a passive converter: scripted stations' telegrams
// go to the PC framed as they are, followed by the addressee's ACK/NAK; the
// PC's telegrams are acknowledged by the addressed station. None mode is a
// port with nothing attached: it reads and never answers.
//
// With a controller memory, the access controller at 0x40 answers the PC's
// presence telegram (function 0x02) with function 0x10 and its block reads
// (function 0x03, data 0x01, HI, LO) with function 0x11 and the 16 bytes of
// the memory at HI * 256 + LO, 0xFF past its end - in both modes, once the
// telegram has been acknowledged.
//
// No I/O here: main.cpp feeds bytes and time in and writes what comes out.
#pragma once

#include "tools/bussim/Frame.h"
#include "tools/bussim/Script.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kape::bussim {

enum class Mode { Active, Passive, None };

inline constexpr std::uint8_t kInterfaceAdr = 0x4B;
inline constexpr std::uint8_t kFnCommand = 0x72;
inline constexpr std::uint8_t kFnStatus = 0x73;
inline constexpr std::uint8_t kDefaultPcAdr = 0xF0;
inline constexpr std::uint8_t kControllerAdr = 0x40;

struct Options {
    Mode mode = Mode::Active;
    std::uint8_t pcAdr = kDefaultPcAdr;   // until the PC registers another one
    Answer defaultAnswer = Answer::Ack;   // how stations answer the PC
    std::int64_t replyDelayMs = 10;       // rule replies, after the PC's telegram
    // Active interface: how long after the registration the script starts
    // when the PC does not purge its input.
    std::int64_t startFallbackMs = 100;
    std::vector<Step> steps;
    std::vector<Rule> rules;
    // The access controller's memory (offset = address); none: no controller.
    std::optional<Bytes> controllerMemory;
};

// The controller's answer to a telegram the PC sent, or nullopt when it does
// not answer it (another target or function, a malformed read).
std::optional<Bytes> controllerAnswer(const Bytes &memory, const Bytes &body);

class BusSim {
public:
    using Writer = std::function<void(const Bytes &)>;
    using Logger = std::function<void(const std::string &)>;

    BusSim(Options options, Writer writer, Logger logger);

    // The PC opened / closed the port.
    void connected(std::int64_t now);
    void disconnected(std::int64_t now);
    // The PC discarded its input queue (it does so when its port is ready).
    void purged(std::int64_t now);
    // Bytes the PC wrote.
    void received(const std::uint8_t *data, std::size_t len, std::int64_t now);
    // A line from the control input.
    void inject(const Line &line, std::int64_t now);
    // Plays whatever is due.
    void tick(std::int64_t now);
    // When tick() next has something to do; nullopt when nothing is pending
    // or the bus is not running.
    std::optional<std::int64_t> nextDue() const;

    bool quitRequested() const { return quit_; }
    // Plays nothing more once n telegrams (scripted Send steps and replies)
    // have been written; 0: no limit.
    void haltAfter(std::uint64_t n) { haltAfter_ = n; }
    bool halted() const { return haltAfter_ > 0 && played_ >= haltAfter_; }
    std::uint64_t telegramsPlayed() const { return played_; }
    bool isConnected() const { return connected_; }
    std::uint8_t pcAdr() const { return pcAdr_; }

private:
    bool running() const;
    void start(std::int64_t now);
    void handleFrame(const Frame &frame, std::int64_t now);
    void handleActive(const Frame &frame, std::int64_t now);
    void handlePassive(const Frame &frame, std::int64_t now);
    void queueReplies(const Bytes &body, std::int64_t now);
    void play(const Step &step);
    void write(const Bytes &bytes);
    void log(const std::string &text);
    std::uint8_t receiveCode(const Step &step) const;

    void maybeStart(std::int64_t now);

    Options opt_;
    Writer writer_;
    Logger logger_;
    FrameReader reader_;
    std::deque<Step> queue_;
    std::deque<std::pair<std::int64_t, Step>> replies_;
    std::int64_t lastEvent_ = 0;
    std::uint8_t pcAdr_;
    Answer defaultAnswer_;
    bool connected_ = false;
    bool started_ = false;
    bool online_ = false;   // active interface: relaying (after command 6)
    // Active interface: registered, waiting for the PC to purge its input
    // (the last step of its set-up) before relaying, so that the purge does
    // not swallow the first telegram.
    bool startPending_ = false;
    bool purgedSinceOnline_ = false;
    std::int64_t startFallbackAt_ = 0;
    bool quit_ = false;
    std::uint64_t played_ = 0;
    std::uint64_t haltAfter_ = 0;
};

} // namespace kape::bussim
