// The real serial line over POSIX termios and the process-wide clock.
#pragma once

#include "platform/serial/SerialLine.h"

#include <memory>

namespace kape::serial {

// The process-wide monotonic clock.
Clock &systemClock();

// The real line over POSIX termios.
std::unique_ptr<SerialLine> createPosixSerialLine();

} // namespace kape::serial
