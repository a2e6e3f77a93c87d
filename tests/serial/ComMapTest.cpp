// The COM map read from the settings file.
#include "platform/serial/ComMap.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <optional>

using namespace kape::serial;

namespace {

// Points KAPE417_SETTINGS at a file in a fresh folder for one test.
class SettingsFile {
public:
    SettingsFile()
    {
        if (const char *old = std::getenv("KAPE417_SETTINGS"))
            old_ = old;
        path_ = dir_.filePath("settings.ini").toStdString();
        setenv("KAPE417_SETTINGS", path_.c_str(), 1);
    }
    ~SettingsFile()
    {
        if (old_)
            setenv("KAPE417_SETTINGS", old_->c_str(), 1);
        else
            unsetenv("KAPE417_SETTINGS");
    }
    void write(const std::string &text) { std::ofstream(path_, std::ios::trunc) << text; }

private:
    QTemporaryDir dir_;
    std::string path_;
    std::optional<std::string> old_;
};

} // namespace

TEST(ComMap, LooksUpMappedPorts)
{
    SettingsFile settings;
    settings.write("; port map\n"
                   "[Software\\Brolan\\KAPE 417]\n"
                   "COM7=\"/dev/not-the-ports-section\"\n"
                   "[software\\brolan\\kape 417\\ports]\n"
                   "COM1=\"/dev/ttyS0\"\n"
                   "com2=/dev/ttyUSB0\n"
                   "COM3=\"\"\n"
                   "COM4=dword:5\n"
                   "COM12=\"/dev/pts/7 with \\\"quotes\\\"\"\n"
                   "COM01=\"/dev/leading-zero\"\n"
                   "COMX=\"/dev/not-a-number\"\n"
                   "Other=\"/dev/other\"\n");
    struct Case {
        int n;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1, "/dev/ttyS0"},
        {2, "/dev/ttyUSB0"},          // value names compare without case
        {3, ""},                      // mapped to nothing
        {4, ""},                      // a number names no device
        {5, ""},                      // not mapped
        {7, ""},                      // only the Ports section counts
        {12, "/dev/pts/7 with \"quotes\""},
        {0, ""},
        {-1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(comDevicePath(c.n), c.expected) << "COM" << c.n;
    EXPECT_EQ(mappedComPorts(), (std::vector<int>{1, 2, 12}));
}

TEST(ComMap, NothingMappedWithoutFileOrSection)
{
    SettingsFile settings; // the file does not exist yet
    EXPECT_EQ(comDevicePath(1), "");
    EXPECT_TRUE(mappedComPorts().empty());

    settings.write("[Software\\Brolan\\KAPE 417]\nCOM1=\"/dev/ttyS0\"\n");
    EXPECT_EQ(comDevicePath(1), "");
    EXPECT_TRUE(mappedComPorts().empty());

    // Every call reads the file afresh.
    settings.write("[Software\\Brolan\\KAPE 417\\Ports]\nCOM1=\"/dev/ttyS0\"\n");
    EXPECT_EQ(comDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(mappedComPorts(), (std::vector<int>{1}));
}
