/*
 * Turns script text into steps, rules, default answers and SIGTERM requests. Each line is split
 * into words, with '#' comments cut off and commas read as blanks. The first word picks the
 * command, runs of hex words are gathered up to the first option word or "reply" and decoded by
 * parseHex, and any words left over are read as step options. Errors come back through the
 * caller's error string, and a blank line gives a Line with every field empty. hexText goes the
 * other way, turning bytes into text for logs.
 */
#include "tools/bussim/Script.h"

#include <cstdlib>

#include <cctype>
#include <cstdio>
#include <sstream>

namespace kape::bussim {

namespace {

// Value of one hex digit in either case. Any other character gives -1, which makes parseHex reject
// its word.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Everything from the first '#' on is dropped before splitting, so "send 10 # probe" gives the
// words send and 10, and "10,11" gives 10 and 11.
std::vector<std::string> words(const std::string &text)
{
    std::string clean = text;
    const auto hash = clean.find('#');
    if (hash != std::string::npos)
        clean.erase(hash);
    for (char &c : clean)
        if (c == ',')
            c = ' ';
    std::istringstream in(clean);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool startsWith(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Only plain decimal digits are taken, at most nine of them, so the largest value (999999999) fits
// easily. A sign, a blank or empty text gives nullopt.
std::optional<std::int64_t> parseMs(const std::string &s)
{
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The word must decode to exactly one byte: "06" and "0x6" give 0x06, while "0601" gives two bytes
// and is refused.
std::optional<std::uint8_t> parseByte(const std::string &s)
{
    const auto b = parseHex(s);
    if (!b || b->size() != 1)
        return std::nullopt;
    return (*b)[0];
}

// Words that end a run of hex words in hexWords, so that the options after the bytes are not fed
// to parseHex, where they would fail as bad hex.
bool isOption(const std::string &w)
{
    const std::string l = lower(w);
    return l == "ack" || l == "nak" || l == "silent" || l == "badsum" || startsWith(l, "answer=")
        || startsWith(l, "code=") || startsWith(l, "after=");
}

// Hex tokens from words[first..] up to the first option or the word "reply".
std::optional<Bytes> hexWords(const std::vector<std::string> &w, std::size_t &i)
{
    // Advances i past the words it takes, so the caller goes on with the options or with "reply".
    // If there are no hex words the result is empty rather than nullopt, and callers check for
    // that.
    std::string text;
    while (i < w.size() && !isOption(w[i]) && lower(w[i]) != "reply") {
        text += w[i];
        text += ' ';
        ++i;
    }
    return parseHex(text);
}

// Options of a send step from w[i..].
bool stepOptions(const std::vector<std::string> &w, std::size_t i, Step &step, std::string *error)
{
    // Options may come in any order and later ones win: "ack nak" leaves Nak, and "answer=05 ack"
    // leaves Ack.
    for (; i < w.size(); ++i) {
        const std::string l = lower(w[i]);
        // parseAnswer is tried first, so ack, nak, silent and none are all taken here.
        if (auto a = parseAnswer(l)) {
            step.answer = *a;
        } else if (l == "badsum") {
            step.badChecksum = true;
        } else if (startsWith(l, "answer=")) {
            // substr(7) skips "answer=", so "answer=06" gives the byte 0x06.
            const auto b = parseByte(l.substr(7));
            if (!b) {
                *error = "bad answer byte: " + w[i];
                return false;
            }
            step.answer = Answer::Byte;
            step.answerByte = *b;
        } else if (startsWith(l, "code=")) {
            const auto b = parseByte(l.substr(5));
            if (!b) {
                *error = "bad receive code: " + w[i];
                return false;
            }
            step.code = *b;
        } else if (startsWith(l, "after=")) {
            const auto ms = parseMs(l.substr(6));
            if (!ms) {
                *error = "bad delay: " + w[i];
                return false;
            }
            step.delayMs = *ms;
        } else {
            *error = "unexpected word: " + w[i];
            return false;
        }
    }
    return true;
}

} // namespace

// Case does not matter, and "none" is accepted as another word for silent.
std::optional<Answer> parseAnswer(const std::string &word)
{
    const std::string l = lower(word);
    if (l == "ack")
        return Answer::Ack;
    if (l == "nak")
        return Answer::Nak;
    if (l == "silent" || l == "none")
        return Answer::Silent;
    return std::nullopt;
}

// Each word is read on its own. An optional 0x prefix is cut, a word of one or two digits is one
// byte, and a longer word must have even length and is read in pairs. "0x401311 5" gives 40 13 11
// 05, while "123" is refused rather than guessed as 01 23 or 12 03.
std::optional<Bytes> parseHex(const std::string &text)
{
    Bytes out;
    for (std::string w : words(text)) {
        if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
            w.erase(0, 2);
        if (w.empty())
            return std::nullopt;
        if (w.size() > 2 && w.size() % 2 != 0)
            return std::nullopt;
        for (std::size_t i = 0; i < w.size(); i += 2) {
            // A one-digit word gives a one-character pair, so "A" becomes the byte 0x0A.
            const std::string pair = w.substr(i, 2);
            int v = 0;
            for (char c : pair) {
                const int d = hexDigit(c);
                if (d < 0)
                    return std::nullopt;
                v = v * 16 + d;
            }
            out.push_back(std::uint8_t(v));
        }
    }
    return out;
}

// Upper-case pairs with one blank between them and none at the ends; empty input gives empty text.
// buf has room for a blank, two digits and the terminator.
std::string hexText(const Bytes &bytes)
{
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

std::optional<Line> parseLine(const std::string &text, std::string *error)
{
    // A null error pointer is allowed; messages then go to a local string.
    std::string dummy;
    if (!error)
        error = &dummy;
    const auto w = words(text);
    Line line;
    // Blank and comment-only lines parse successfully, with every field empty.
    if (w.empty())
        return line;
    const std::string verb = lower(w[0]);
    std::size_t i = 1;
    if (verb == "send" || verb == "raw") {
        Step step;
        step.kind = verb == "send" ? Step::Kind::Send : Step::Kind::Raw;
        const auto bytes = hexWords(w, i);
        // The hex must not be empty; "send ack" fails here because hexWords stops at the option
        // straight away.
        if (!bytes || bytes->empty()) {
            *error = "expected hex bytes after " + verb;
            return std::nullopt;
        }
        step.bytes = *bytes;
        if (!stepOptions(w, i, step, error))
            return std::nullopt;
        line.step = step;
        return line;
    }
    if (verb == "wait") {
        // wait takes exactly one argument, so both "wait" and "wait 10 20" are errors.
        const auto ms = w.size() == 2 ? parseMs(w[1]) : std::nullopt;
        if (!ms) {
            *error = "wait takes one number of milliseconds";
            return std::nullopt;
        }
        Step step;
        step.kind = Step::Kind::Wait;
        step.delayMs = *ms;
        line.step = step;
        return line;
    }
    if (verb == "quit") {
        Step step;
        step.kind = Step::Kind::Quit;
        line.step = step;
        return line;
    }
    if (verb == "term") {
        // term <pid> <n>: SIGTERM to pid once the n-th telegram is written.
        char *end = nullptr;
        // Base 10 and a check that end sits on the terminator make the whole word digits: "12x"
        // leaves end on 'x'. With a word count other than three, pid stays 0 and the check fails.
        const long pid = w.size() == 3 ? std::strtol(w[1].c_str(), &end, 10) : 0;
        const bool pidOk = pid > 0 && end && *end == '\0';
        end = nullptr;
        const long long n = w.size() == 3 ? std::strtoll(w[2].c_str(), &end, 10) : 0;
        // n must be positive. end is reset before strtoll so that its check reads the second
        // conversion.
        if (!pidOk || n <= 0 || !end || *end != '\0') {
            *error = "term takes a process id and a number of telegrams";
            return std::nullopt;
        }
        line.term = Term{pid, std::uint64_t(n)};
        return line;
    }
    if (verb == "answer") {
        const auto a = w.size() == 2 ? parseAnswer(w[1]) : std::nullopt;
        if (!a) {
            *error = "answer takes ack, nak or silent";
            return std::nullopt;
        }
        line.defaultAnswer = *a;
        return line;
    }
    if (verb == "on") {
        Rule rule;
        const auto prefix = hexWords(w, i);
        // The prefix must be followed by the word reply; hexWords stopped there, so i points at
        // it.
        if (!prefix || prefix->empty() || i >= w.size() || lower(w[i]) != "reply") {
            *error = "expected: on <hex prefix> reply <hex body>";
            return std::nullopt;
        }
        ++i;
        rule.prefix = *prefix;
        const auto body = hexWords(w, i);
        if (!body || body->empty()) {
            *error = "expected hex bytes after reply";
            return std::nullopt;
        }
        // The reply is always a Send step, and its options are read the same way as for send.
        rule.reply.kind = Step::Kind::Send;
        rule.reply.bytes = *body;
        if (!stepOptions(w, i, rule.reply, error))
            return std::nullopt;
        line.rule = rule;
        return line;
    }
    *error = "unknown command: " + w[0];
    return std::nullopt;
}

} // namespace kape::bussim
