/*
 * Simulates the bus side of the PC's port. received() cuts the PC's bytes into frames and passes
 * each to the active or passive handler for the mode; the handler writes the immediate answer and
 * may queue timed replies. Scripted steps wait in queue_ and play in tick() once their delay since
 * the last played step has passed, but only while running(): connected, started and, in active
 * mode, online. Active mode starts after command 6, the address registration and then a purge or
 * the fallback time; passive mode starts at the first purge. Nothing here keeps time, so the
 * caller asks nextDue() when to call tick().
 */
#include "tools/bussim/BusSim.h"

#include <algorithm>
#include <cstdio>

namespace kape::bussim {

namespace {

std::string hexByte(std::uint8_t b)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

std::uint8_t answerByte(Answer a, std::uint8_t other)
{
    switch (a) {
    case Answer::Ack: return ACK;
    case Answer::Nak: return NAK;
    case Answer::Byte: return other;
    case Answer::Silent: break;
    }
    return 0;
}

} // namespace

// Only telegrams to 0x40 are answered, each addressed back to the sender named in byte 2; a
// presence test must be exactly three bytes long, and a block read exactly six with data byte
// 0x01.
std::optional<Bytes> controllerAnswer(const Bytes &memory, const Bytes &body)
{
    if (body.size() < 3 || body[0] != kControllerAdr)
        return std::nullopt;
    const std::uint8_t asker = body[2];
    if (body[1] == 0x02 && body.size() == 3)
        return Bytes{asker, 0x10, kControllerAdr};
    if (body[1] == 0x03 && body.size() == 6 && body[3] == 0x01) {
        // Example: HI 0x40 and LO 0x10 give address 16400; bytes past the memory's end read as
        // 0xFF, so a short memory yields an end block.
        const std::size_t address = std::size_t(body[4]) * 256 + body[5];
        Bytes out{asker, 0x11, kControllerAdr};
        for (std::size_t i = 0; i < 16; ++i)
            out.push_back(address + i < memory.size() ? memory[address + i] : 0xFF);
        return out;
    }
    return std::nullopt;
}

BusSim::BusSim(Options options, Writer writer, Logger logger)
    : opt_(std::move(options)), writer_(std::move(writer)), logger_(std::move(logger)),
      pcAdr_(opt_.pcAdr), defaultAnswer_(opt_.defaultAnswer)
{
    queue_.assign(opt_.steps.begin(), opt_.steps.end());
}

void BusSim::connected(std::int64_t now)
{
    connected_ = true;
    // A new connection starts the frame reader over, so no partial frame carries across
    // connections.
    reader_.reset();
    log("connected");
}

void BusSim::disconnected(std::int64_t now)
{
    connected_ = false;
    started_ = false;
    online_ = false;
    startPending_ = false;
    purgedSinceOnline_ = false;
    // Everything tied to the connection resets, the PC address and pending replies included, but
    // queue_ keeps its steps, so the script resumes where it stopped after the next start.
    pcAdr_ = opt_.pcAdr;
    replies_.clear();
    reader_.reset();
    log("disconnected");
}

void BusSim::purged(std::int64_t now)
{
    log("purge");
    // A passive converter has no set-up dialogue, so the first purge starts the script.
    if (opt_.mode == Mode::Passive && !started_)
        start(now);
    // In active mode a purge counts only after command 6; purges before going online are ignored.
    if (opt_.mode == Mode::Active && online_) {
        purgedSinceOnline_ = true;
        maybeStart(now);
    }
}

void BusSim::maybeStart(std::int64_t now)
{
    // Example: a registration at 5000 with the 100 ms fallback starts the script at the first
    // purge or at 5100, whichever comes first.
    if (startPending_ && !started_ && (purgedSinceOnline_ || now >= startFallbackAt_)) {
        startPending_ = false;
        start(now);
    }
}

void BusSim::start(std::int64_t now)
{
    started_ = true;
    lastEvent_ = now;
    log("started");
}

bool BusSim::running() const
{
    if (!connected_ || !started_)
        return false;
    // Commands 11 and 12 therefore pause an active script without clearing it.
    return opt_.mode != Mode::Active || online_;
}

void BusSim::received(const std::uint8_t *data, std::size_t len, std::int64_t now)
{
    // The reader keeps state between calls, so a frame may arrive split over several received()
    // calls.
    for (std::size_t i = 0; i < len; ++i) {
        auto ev = reader_.feed(data[i]);
        switch (ev.kind) {
        case FrameReader::Event::Kind::Frame:
            handleFrame(ev.frame, now);
            break;
        case FrameReader::Event::Kind::Stray:
            log("pc-byte " + hexByte(ev.byte));
            break;
        case FrameReader::Event::Kind::Overlong:
            log("pc-overlong");
            break;
        case FrameReader::Event::Kind::None:
            break;
        }
    }
}

void BusSim::handleFrame(const Frame &frame, std::int64_t now)
{
    log("pc-frame " + hexText(frame.body) + (frame.checksumOk ? "" : " badsum"));
    switch (opt_.mode) {
    case Mode::Active: handleActive(frame, now); break;
    case Mode::Passive: handlePassive(frame, now); break;
    case Mode::None: break;
    }
}

void BusSim::handleActive(const Frame &frame, std::int64_t now)
{
    const Bytes &b = frame.body;
    // Every answer is a status frame to the PC's current address carrying a detail byte and an
    // outcome code.
    auto answer = [&](std::uint8_t detail, std::uint8_t code) {
        const Bytes body{pcAdr_, kFnStatus, kInterfaceAdr, 0x03, 0xA5, 0x00, kInterfaceAdr, 0x00,
                         detail, code};
        log("answer " + hexText(body));
        write(buildFrame(body));
    };
    if (!frame.checksumOk) {
        answer(0x00, 0x04); // disturbed: the device could not take it
        return;
    }
    if (b.size() >= 3 && b[0] == kInterfaceAdr) {
        if (b[1] == kFnCommand && b.size() >= 10) {
            const std::uint8_t cmd = b[9];
            log("command " + hexByte(cmd));
            // Commands 11 and 12 go offline and cancel a pending start; command 6 goes online and
            // forgets earlier purges. Every command, known or not, gets code 0x01 with its number
            // as detail.
            if (cmd == 12 || cmd == 11) {
                if (online_)
                    log("offline");
                online_ = false;
                startPending_ = false;
            } else if (cmd == 6) {
                online_ = true;
                purgedSinceOnline_ = false;
                log("online");
            }
            answer(cmd, 0x01);
            return;
        }
        if (b[1] == kFnStatus && b.size() >= 5 && b[3] == 0x01) {
            // Address registration: no answer, the PC does not wait for one.
            pcAdr_ = b[4];
            log("registered " + hexByte(pcAdr_));
            // The pending start begins only when online, not started and not already pending;
            // registering again just changes the address.
            if (online_ && !started_ && !startPending_) {
                startPending_ = true;
                startFallbackAt_ = now + opt_.startFallbackMs;
                maybeStart(now);
            }
            return;
        }
        // Any other telegram to the interface gets code 0x01 with detail 0.
        answer(0x00, 0x01);
        return;
    }
    // A telegram for the bus: the device sends it and reports the outcome.
    std::uint8_t code;
    // Targets 0xFF and 0xCF are sent with no acknowledgement awaited; for any other target the
    // code reflects how stations answer the PC.
    if (b.empty() || b[0] == 0xFF || b[0] == 0xCF) {
        code = 0x05; // no acknowledgement awaited
    } else {
        switch (defaultAnswer_) {
        case Answer::Ack: code = 0x01; break;
        case Answer::Nak: code = 0x02; break;
        case Answer::Silent: code = 0x03; break;
        case Answer::Byte: code = 0x04; break;
        default: code = 0x04; break;
        }
    }
    answer(b.empty() ? 0x00 : b[0], code);
    // Replies are queued only when the telegram went through: acknowledged, or with no
    // acknowledgement awaited.
    if (code == 0x01 || code == 0x05)
        queueReplies(b, now);
}

void BusSim::handlePassive(const Frame &frame, std::int64_t now)
{
    const Bytes &b = frame.body;
    if (!frame.checksumOk || b.empty())
        return; // a station ignores a disturbed telegram
    // Passive mode has no status frames: a broadcast queues replies without an answer, any other
    // telegram gets one answer byte unless stations are silent, and only an ACK lets replies
    // follow.
    if (b[0] == 0xFF || b[0] == 0xCF)
        return queueReplies(b, now);
    const std::uint8_t a = answerByte(defaultAnswer_, 0);
    if (defaultAnswer_ != Answer::Silent) {
        log("station-answer " + hexByte(a));
        write(Bytes{a});
    }
    if (defaultAnswer_ == Answer::Ack)
        queueReplies(b, now);
}

void BusSim::queueReplies(const Bytes &body, std::int64_t now)
{
    // The controller reply and every rule whose prefix starts the body are each queued as their
    // own entry; an empty prefix matches every telegram.
    if (opt_.controllerMemory) {
        if (auto answer = controllerAnswer(*opt_.controllerMemory, body)) {
            Step reply;
            reply.kind = Step::Kind::Send;
            reply.bytes = std::move(*answer);
            replies_.emplace_back(now + opt_.replyDelayMs, reply);
        }
    }
    for (const Rule &rule : opt_.rules) {
        if (body.size() >= rule.prefix.size()
            && std::equal(rule.prefix.begin(), rule.prefix.end(), body.begin())) {
            // replies_ is played in queued order, so a reply that falls due earlier waits behind
            // one queued before it with a longer delay.
            replies_.emplace_back(now + opt_.replyDelayMs + rule.reply.delayMs, rule.reply);
        }
    }
}

void BusSim::inject(const Line &line, std::int64_t now)
{
    if (line.defaultAnswer) {
        defaultAnswer_ = *line.defaultAnswer;
        log(std::string("default-answer ")
            + (defaultAnswer_ == Answer::Ack ? "ack" : defaultAnswer_ == Answer::Nak ? "nak" : "silent"));
    }
    // An injected rule applies only to telegrams received after it.
    if (line.rule)
        opt_.rules.push_back(*line.rule);
    if (line.step) {
        // Quit ends the run after what was queued before it, or at once
        // when the bus is not running.
        if (line.step->kind == Step::Kind::Quit && (!running() || queue_.empty())) {
            quit_ = true;
            return;
        }
        // An injected step counts its delay from now when the queue is idle.
        if (queue_.empty())
            lastEvent_ = std::max(lastEvent_, now);
        // With steps already queued, this one waits for them and its delay counts from when the
        // step before it played.
        queue_.push_back(*line.step);
    }
}

std::optional<std::int64_t> BusSim::nextDue() const
{
    // While a start is pending the due time is 0 after a purge, meaning at once, and otherwise the
    // fallback time.
    if (connected_ && startPending_ && !started_)
        return purgedSinceOnline_ ? 0 : startFallbackAt_;
    if (!running() || halted())
        return std::nullopt;
    std::optional<std::int64_t> due;
    if (!replies_.empty())
        due = replies_.front().first;
    if (!queue_.empty()) {
        // Example: the last step played at 1000 and the next has a 200 ms delay, so it is due at
        // 1200; a reply due at 1050 comes first.
        const std::int64_t t = lastEvent_ + queue_.front().delayMs;
        if (!due || t < *due)
            due = t;
    }
    return due;
}

void BusSim::tick(std::int64_t now)
{
    maybeStart(now);
    while (running() && !quit_ && !halted()) {
        // Due replies go before due script steps, and the loop goes on until nothing more is due.
        if (!replies_.empty() && replies_.front().first <= now) {
            const Step step = replies_.front().second;
            replies_.pop_front();
            play(step);
            continue;
        }
        if (!queue_.empty() && lastEvent_ + queue_.front().delayMs <= now) {
            const Step step = queue_.front();
            queue_.pop_front();
            // The next delay counts from when this step actually played, not from when it fell
            // due, so a late tick shifts the rest of the script.
            lastEvent_ = now;
            if (step.kind == Step::Kind::Quit) {
                quit_ = true;
                return;
            }
            play(step);
            continue;
        }
        break;
    }
}

std::uint8_t BusSim::receiveCode(const Step &step) const
{
    // An explicit code wins, then a bad checksum, then a broadcast or a telegram to the PC itself;
    // otherwise the code follows the step's answer, ACK when it is unset.
    if (step.code)
        return *step.code;
    if (step.badChecksum)
        return 0xA0;
    const std::uint8_t target = step.bytes.empty() ? 0 : step.bytes[0];
    if (target == 0xFF)
        return 0x60;
    if (target == pcAdr_)
        return 0x30;
    switch (step.answer.value_or(Answer::Ack)) {
    case Answer::Ack: return 0x10;
    case Answer::Nak: return 0x20;
    case Answer::Silent: return 0x50;
    case Answer::Byte: return 0x40;
    }
    return 0x10;
}

void BusSim::play(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Wait:
    // Wait and Quit only take up time in the queue and write nothing.
    case Step::Kind::Quit:
        return;
    case Step::Kind::Raw:
        log("raw " + hexText(step.bytes));
        // Raw bytes go out unframed and do not count toward haltAfter.
        write(step.bytes);
        return;
    case Step::Kind::Send:
        break;
    }
    if (opt_.mode == Mode::Active) {
        const std::uint8_t code = receiveCode(step);
        const Bytes status{pcAdr_, kFnStatus, kInterfaceAdr, 0x04, 0, 0, 0, 0, 0, code};
        // Active mode writes the framed telegram and its status frame together in one write.
        Bytes out = buildFrame(step.bytes, step.badChecksum);
        const Bytes statusFrame = buildFrame(status);
        out.insert(out.end(), statusFrame.begin(), statusFrame.end());
        log("relay " + hexText(step.bytes) + " code " + hexByte(code));
        write(out);
        ++played_;
        return;
    }
    if (opt_.mode == Mode::Passive) {
        Bytes out = buildFrame(step.bytes, step.badChecksum);
        const std::uint8_t target = step.bytes.empty() ? 0 : step.bytes[0];
        std::string text = "send " + hexText(step.bytes);
        // The addressee answers; the PC answers for itself, a broadcast
        // gets no answer.
        if (target != pcAdr_ && target != 0xFF && !step.badChecksum) {
            const Answer a = step.answer.value_or(Answer::Ack);
            if (a != Answer::Silent) {
                // With Answer::Byte the step's own answerByte is the one sent.
                out.push_back(answerByte(a, step.answerByte));
                text += " answer " + hexByte(out.back());
            }
        }
        log(text);
        write(out);
        ++played_;
    }
}

void BusSim::write(const Bytes &bytes)
{
    // Empty output and a missing writer are skipped, so a step with no bytes writes nothing.
    if (writer_ && !bytes.empty())
        writer_(bytes);
}

void BusSim::log(const std::string &text)
{
    if (logger_)
        logger_(text);
}

} // namespace kape::bussim
