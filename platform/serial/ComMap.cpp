#include "platform/serial/ComMap.h"

#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace kape::serial {

namespace {

// n from a value name "COM<n>" (any case), or -1 when it is none. Leading
// zeros, signs and blanks are not accepted: "COM01" is not COM1.
int portNumber(const std::string &name)
{
    if (name.size() < 4 || name.size() > 13)
        return -1;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C'
        || std::toupper(static_cast<unsigned char>(name[1])) != 'O'
        || std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return -1;
    if (name[3] == '0')
        return -1;
    long long n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
        n = n * 10 + (name[i] - '0');
        if (n > INT_MAX)
            return -1;
    }
    return int(n);
}

} // namespace

std::string comDevicePath(int n)
{
    if (n < 1)
        return {};
    // A number stored under COM<n> names no device.
    const auto value = kape::ini::readValue(kape::ini::settingsFilePath(), kPortsSection,
                                            "COM" + std::to_string(n));
    if (!value || value->kind != kape::ini::Value::Kind::String)
        return {};
    return value->text;
}

std::vector<int> mappedComPorts()
{
    const std::string path = kape::ini::settingsFilePath();
    std::vector<int> ports;
    for (const std::string &name : kape::ini::valueNames(path, kPortsSection)) {
        const int n = portNumber(name);
        if (n < 1)
            continue;
        const auto value = kape::ini::readValue(path, kPortsSection, name);
        if (value && value->kind == kape::ini::Value::Kind::String && !value->text.empty())
            ports.push_back(n);
    }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

} // namespace kape::serial
