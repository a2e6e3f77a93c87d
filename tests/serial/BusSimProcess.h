// Runs kape-bussim for a test and talks to it through the real serial line.
#pragma once

#include "platform/serial/PosixSerialLine.h"
#include "tests/support/BusSimProcess.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef KAPE_TOOL_KAPE_BUSSIM

namespace bussimtest {

using Bytes = std::vector<std::uint8_t>;

inline std::int64_t now()
{
    return kape::serial::systemClock().nowMs();
}

using Simulator = kape::test::BusSimProcess;

// Reads from the line until `count` bytes came or nothing came for 5 s.
inline Bytes readBytes(kape::serial::SerialLine &line, std::size_t count)
{
    Bytes out;
    while (out.size() < count) {
        if (line.waitReadable(now() + 5000) != kape::serial::WaitResult::Ready)
            break;
        std::uint8_t buf[256];
        const int n = line.readAvailable(buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

} // namespace bussimtest

#endif // KAPE_TOOL_KAPE_BUSSIM
