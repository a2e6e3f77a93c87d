// The programming software's data folder: WIN.INI of the Wine prefix, the
// software's INI file, drive letters through dosdevices, and the project
// database that must be there.
#include "tests/ausw_zuk/ZUKWorld.h"

#include "Ausw/databasis/ZUKDatenpfad.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zuktest;

namespace {
// Resolves symlinks such as dosdevices/c: → ../drive_c, so a folder returned in either spelling
// compares equal to the world's real data folder.
QString canonical(const QString &p) { return QFileInfo(p).canonicalFilePath(); }
} // namespace

// Each case changes one piece of the world's default installation and checks the folder lookup and
// its message boxes. In the default world, WIN.INI names "c:\PROGRAMME\zuk417\Zuk417.ini" while
// the file on disk is ZUK417.INI, so the lookup has to match letter case loosely.
TEST(ZUKDatenpfad, Table)
{
    struct Case {
        const char *name;
        QByteArray winIni;          // "" keeps the world's
        QByteArray ini;             // "" keeps the world's
        QString projectDbName;      // "" none
        // False blanks the WinIni setting, so the lookup has no WIN.INI to start from.
        bool winIniSetting = true;
        bool found;
        std::vector<std::string> messages;
    };
    // "both sections" uses a lower-case section name, spaces around the key and a quoted value,
    // and it must win over the older section that points at D:\nothing.ini. "drive not mapped"
    // fails because dosdevices has no d: entry.
    const std::vector<Case> cases = {
        {"current section, names in other letter case", "", "", "KEBROLAN.mdb", true, true, {}},
        {"only the older section", "[BROLAN ZUK417-0]\r\nZUK417INI=C:\\Programme\\ZUK417\\ZUK417.INI\r\n", "",
         "kebrolan.mdb", true, true, {"50050, 50051 / 50052"}},
        {"both sections: the current one, no message",
         "[brolan zuk417-01]\r\n zuk417ini = \"C:\\Programme\\ZUK417\\ZUK417.INI\"\r\n"
         "[BROLAN ZUK417-0]\r\nZUK417INI=D:\\nothing.ini\r\n",
         "", "kebrolan.mdb", true, true, {}},
        {"neither section", "[Fonts]\r\n", "", "kebrolan.mdb", true, false, {}},
        {"INI file without ZUK417DATEN", "", "[PATH]\r\nOTHER=1\r\n", "kebrolan.mdb", true, false, {}},
        {"folder without kebrolan.mdb", "", "", "", true, false, {}},
        {"drive not mapped", "[BROLAN ZUK417-01]\r\nZUK417INI=D:\\ZUK417.INI\r\n", "", "kebrolan.mdb", true, false,
         {}},
        {"no WinIni setting", "", "", "kebrolan.mdb", false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built without a project database, so each case decides whether kebrolan.mdb exists and
        // under which name.
        ZUKWorld w(false);
        if (!c.winIni.isEmpty())
            ZUKWorld::write(w.winIni, c.winIni);
        if (!c.ini.isEmpty())
            ZUKWorld::write(w.wine + QStringLiteral("/drive_c/Programme/ZUK417/ZUK417.INI"), c.ini);
        // The file only holds "x". A found result therefore shows that the lookup checks the
        // file's presence without opening it.
        if (!c.projectDbName.isEmpty())
            ZUKWorld::write(w.dataDir + QLatin1Char('/') + c.projectDbName, "x");
        if (!c.winIniSetting)
            w.env.set(kProductKey, QStringLiteral("WinIni"), QString());
        const QString folder = fGetZUKDatenpfad();
        if (c.found) {
            EXPECT_EQ(canonical(folder), canonical(w.dataDir)) << folder.toStdString();
            // ZUK417DATEN ends in a backslash, yet the returned folder must carry no trailing
            // separator.
            EXPECT_FALSE(folder.endsWith(QLatin1Char('/')));
        } else {
            // Every failure returns an empty string.
            EXPECT_EQ(folder, QString());
        }
        EXPECT_EQ(w.messages(), c.messages);
        // WIN.INI is only read.
        EXPECT_TRUE(QFileInfo::exists(w.winIni));
    }
}

// A drive letter becomes <prefix>/dosdevices/<lower-case letter>: and backslashes become slashes.
// The letter case of parts that exist on disk is corrected, so "PROGRAMME\zuk417\DATEN" maps to
// "Programme/ZUK417/Daten". The part "neu" does not exist and stays as written.
TEST(ZUKDatenpfad, WinePaths)
{
    ZUKWorld w;
    // The expected paths go through the dosdevices link and are left unresolved.
    const QString dos = w.wine + QStringLiteral("/dosdevices/c:");
    struct Case {
        QString in;
        QString out;
    };
    // A trailing backslash is dropped. A Unix path and an empty string pass through unchanged. The
    // unmapped E: still maps by the same rule.
    const std::vector<Case> cases = {
        {QStringLiteral("C:\\Programme\\ZUK417\\Daten"), dos + QStringLiteral("/Programme/ZUK417/Daten")},
        {QStringLiteral("c:\\PROGRAMME\\zuk417\\DATEN\\"), dos + QStringLiteral("/Programme/ZUK417/Daten")},
        {QStringLiteral("C:/Programme/ZUK417/neu"), dos + QStringLiteral("/Programme/ZUK417/neu")},
        {QStringLiteral("C:"), dos},
        {QStringLiteral("/srv/zuk/daten"), QStringLiteral("/srv/zuk/daten")},
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("E:\\x"), w.wine + QStringLiteral("/dosdevices/e:/x")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kape::ausw::fWinePathToLocal(c.in, w.winIni), c.out) << c.in.toStdString();
}
