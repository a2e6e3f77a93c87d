// The COM map: which device stands for the port number n of "COM<n>".
// The settings section Software\Brolan\KAPE 417\Ports holds values COM<n>,
// each a device path (/dev/ttyUSB0, /dev/ttyS0, a pseudo-terminal in tests).
#pragma once

#include <string>
#include <vector>

namespace kape::serial {

// The settings section of the map.
inline constexpr const char *kPortsSection = "Software\\Brolan\\KAPE 417\\Ports";

// The device path of COM<n>; "" when n is not mapped (or mapped to an empty
// text or a number, or n is below 1). Reads the settings file afresh on every call.
std::string comDevicePath(int n);

// The mapped port numbers (values named COM<n> with a non-empty path),
// ascending. Value names that are not COM<n> with n >= 1 are ignored.
std::vector<int> mappedComPorts();

} // namespace kape::serial
