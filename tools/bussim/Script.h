// The simulator's script: steps played on the bus, and rules for answering
// the PC. The same line syntax serves script files, the command line and
// the control input:
//
//   send <hex body> [ack|nak|silent|answer=XX] [code=XX] [badsum] [after=MS]
//   raw <hex bytes> [after=MS]
//   wait <MS>
//   on <hex prefix> reply <hex body> [code=XX] [badsum]
//   answer ack|nak|silent
//   term <pid> <n>   (SIGTERM to the process once the n-th telegram is written;
//                     nothing is played after it)
//   quit
//
// Hex bytes are tokens of one or two hex digits (an optional 0x prefix), or
// longer even-length runs of digits read in pairs; commas count as blanks.
// Everything after '#' is a comment.
#pragma once

#include "tools/bussim/Frame.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kape::bussim {

// How a simulated station answers a telegram addressed to it.
enum class Answer { Ack, Nak, Silent, Byte };

struct Step {
    enum class Kind { Send, Raw, Wait, Quit } kind = Kind::Send;
    Bytes bytes;                    // Send: telegram body; Raw: line bytes
    std::int64_t delayMs = 0;       // before this step (Wait: its length)
    std::optional<Answer> answer;   // Send, passive bus: the addressee's answer
    std::uint8_t answerByte = 0;    // Answer::Byte
    std::optional<std::uint8_t> code; // Send, active interface: receive code
    bool badChecksum = false;
};

struct Rule {
    Bytes prefix;   // matches a PC telegram whose body starts with these bytes
    Step reply;     // a Send step
};

// A SIGTERM for a process once a number of telegrams has been written.
struct Term {
    long pid = 0;
    std::uint64_t afterTelegrams = 0;
};

// One parsed line: a step, a rule, a change of the default answer, a
// SIGTERM to send, or nothing (blank/comment).
struct Line {
    std::optional<Step> step;
    std::optional<Rule> rule;
    std::optional<Answer> defaultAnswer;
    std::optional<Term> term;
};

// Parses hex bytes; nullopt on a bad token.
std::optional<Bytes> parseHex(const std::string &text);
// Parses one line; on error returns nullopt and sets *error.
std::optional<Line> parseLine(const std::string &text, std::string *error);
// Hex text of bytes ("40 13 11").
std::string hexText(const Bytes &bytes);
// "ack", "nak", "silent": the answer kind.
std::optional<Answer> parseAnswer(const std::string &word);

} // namespace kape::bussim
