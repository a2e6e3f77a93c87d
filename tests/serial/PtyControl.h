// A KeBus32 control over the real serial line, on a given device path (the
// simulator's pseudo-terminal), with a silent beeper.
#pragma once

#include "buscontrol/KeBus32.h"
#include "platform/serial/PosixSerialLine.h"

#include <memory>
#include <string>

inline std::unique_ptr<KeBus32> controlFor(const std::string &devicePath)
{
    KeBus32Options o;
    o.line = kape::serial::createPosixSerialLine();
    o.deviceResolver = [devicePath](int) { return devicePath; };
    o.beeper = [](int, int) {};
    return std::make_unique<KeBus32>(std::move(o));
}
