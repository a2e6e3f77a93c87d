// The settings access routines: what is stored for each kind of value, what
// reads give back, refusals, and the Run value as the autostart entry.
#include "platform/ini/IniFile.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A private settings file and config folder for each test.
class RegistryTest : public ::testing::Test {
protected:
    // Points the settings file at a temporary path and the XDG config home at a temporary folder.
    // The old values are saved first so TearDown can put the environment back for later tests in
    // the same process. The settings file is only named here; tests that need a section call
    // makeSection.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        oldSettings = qgetenv("KAPE417_SETTINGS");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        settings = tmp.filePath("settings.ini");
        config = tmp.filePath("config");
        qputenv("KAPE417_SETTINGS", QFile::encodeName(settings));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    }
    void TearDown() override
    {
        restore("KAPE417_SETTINGS", oldSettings);
        restore("XDG_CONFIG_HOME", oldConfig);
    }
    // qgetenv gives a null array for an unset variable and an empty, non-null one for a variable
    // set to nothing. isNull tells the two apart, so an unset variable is unset again instead of
    // being left set to empty.
    static void restore(const char *name, const QByteArray &old)
    {
        if (old.isNull())
            qunsetenv(name);
        else
            qputenv(name, old);
    }
    // Writes refuse a section that does not exist, so tests create the product section first;
    // ensureSection returns 0 on success. The ASSERT here ends only this helper on failure, not
    // the calling test.
    void makeSection(const QString &key)
    {
        ASSERT_EQ(kape::ini::ensureSection(settings.toStdString(), key.toUtf8().toStdString()), 0);
    }

    QTemporaryDir tmp;
    QString settings, config;
    QByteArray oldSettings, oldConfig;
};

} // namespace

// Integral kinds that fit 32 bits (short, uchar, uint and a qint64 of 42) are stored as dword with
// a signed decimal; everything else becomes a quoted string. Reads always return text. Worked
// example: uint 0xFFFFFFFF is taken as a 32-bit pattern, stored as dword:-1 and read back as "-1".
// The string "0123" stays a string, so its leading zero survives.
TEST_F(RegistryTest, WriteAndReadBackTable)
{
    makeSection(kProductKey);
    struct Case {
        const char *name;
        QVariant value;
        QString reads;
        QByteArray line;  // as stored in the file
    };
    // In the Ctl case the stored line escapes each control character as \x with two upper-case hex
    // digits, the quote as \", the backslash as \\, and newline and tab as \n and \t. The read
    // gives back the original characters. A bool reads as True or False, a date as year-month-day,
    // and non-ASCII text is stored as UTF-8.
    const std::vector<Case> cases = {
        {"D256", QVariant(256), "256", "D256=dword:256"},
        {"D3840", QVariant(3840), "3840", "D3840=dword:3840"},
        {"D0", QVariant(0), "0", "D0=dword:0"},
        {"Dm1", QVariant(-1), "-1", "Dm1=dword:-1"},
        {"DMin", QVariant(int(INT32_MIN)), "-2147483648", "DMin=dword:-2147483648"},
        {"Short5", QVariant::fromValue<short>(5), "5", "Short5=dword:5"},
        {"ShortNeg", QVariant::fromValue<short>(-300), "-300", "ShortNeg=dword:-300"},
        {"Byte", QVariant::fromValue<uchar>(255), "255", "Byte=dword:255"},
        {"UIntMax", QVariant::fromValue<uint>(0xFFFFFFFFu), "-1", "UIntMax=dword:-1"},
        {"Int64Small", QVariant::fromValue<qint64>(42), "42", "Int64Small=dword:42"},
        {"Digits", QVariant(QStringLiteral("0123")), "0123", "Digits=\"0123\""},
        {"BoolT", QVariant(true), "True", "BoolT=\"True\""},
        {"BoolF", QVariant(false), "False", "BoolF=\"False\""},
        {"Dbl", QVariant(1.5), "1.5", "Dbl=\"1.5\""},
        {"Date", QVariant(QDate(2024, 2, 29)), "2024-02-29", "Date=\"2024-02-29\""},
        {"Path", QVariant(QStringLiteral("/srv/kape data")), "/srv/kape data", "Path=\"/srv/kape data\""},
        {"Umlaut", QVariant(QStringLiteral("Gr\u00fc\u00dfe")), QStringLiteral("Gr\u00fc\u00dfe"),
         "Umlaut=\"Gr\xc3\xbc\xc3\x9f" "e\""},
        {"Ctl", QVariant(QString(QChar(1)) + "a\"\\\n\t" + QChar(0x7F) + QChar(0x1B)),
         QString(QChar(1)) + "a\"\\\n\t" + QChar(0x7F) + QChar(0x1B),
         "Ctl=\"\\x01a\\\"\\\\\\n\\t\\x7F\\x1B\""},
        {"Empty", QVariant(QString()), "", "Empty=\"\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, c.name, c.value), 0) << c.name;
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, c.name), c.reads) << c.name;
        // Names compare without regard to case.
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey.toUpper(), QString(c.name).toLower()), c.reads)
            << c.name;
    }
    // With the 19 cases below, the file splits into 21 pieces. Any line added or lost would change
    // that count.
    const QList<QByteArray> lines = readAll(settings).split('\n');
    for (const auto &c : cases)
        EXPECT_TRUE(lines.contains(c.line)) << c.line.constData();
    // The file holds no raw control characters: every line is one value.
    EXPECT_EQ(lines.size(), qsizetype(cases.size() + 2));  // header + values + final empty piece
}

// One value is written first so the file has content, and every refused call afterwards must leave
// that content byte for byte the same. A key counts as missing even when it is the parent of an
// existing one, as "Software\\Brolan" is. 1 << 40 needs more than 32 bits and is refused, as are
// an empty name and a name containing the equals sign that separates name from value.
TEST_F(RegistryTest, RefusalsAndMissingTable)
{
    makeSection(kProductKey);
    ASSERT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "Datenpfad", QStringLiteral("/data")), 0);
    const QByteArray before = readAll(settings);

    struct Case { const char *what; QString key; QString name; QVariant value; long rc; };
    const std::vector<Case> writes = {
        {"missing key", kLoggingKey, "Executable", QStringLiteral("x"), REG_ERROR_FILE_NOT_FOUND},
        {"missing interface key", interfaceKey(1), "Started", 1, REG_ERROR_FILE_NOT_FOUND},
        {"parent of existing key", "Software\\Brolan", "X", 1, REG_ERROR_FILE_NOT_FOUND},
        {"number too large", kProductKey, "Big", QVariant::fromValue<qint64>(1LL << 40), REG_ERROR_INVALID_PARAMETER},
        {"empty value name", kProductKey, "", 1, REG_ERROR_INVALID_PARAMETER},
        {"value name with =", kProductKey, "a=b", 1, REG_ERROR_INVALID_PARAMETER},
    };
    // Each refused write is followed by a read of the same name, which must give a null QString,
    // so nothing was stored in part.
    for (const auto &c : writes) {
        EXPECT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, c.key, c.name, c.value), c.rc) << c.what;
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, c.key, c.name), QString()) << c.what;
    }
    EXPECT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, kLoggingKey, "Executable"), REG_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, kProductKey, "NoSuchValue"), REG_ERROR_FILE_NOT_FOUND);
    // Nothing was created or changed by any refused call.
    EXPECT_EQ(readAll(settings), before);
    // A refused write to a missing key creates no section for it.
    EXPECT_FALSE(kape::ini::sectionExists(settings.toStdString(), kLoggingKey.toStdString()));

    // Reads of what is not there.
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "Missing"), QString());
    // Reads of a missing value and of a missing key both give a null QString rather than an error.
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, "No\\Such\\Key", "Datenpfad"), QString());

    // Deleting an existing value.
    EXPECT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, kProductKey, "datenpfad"), 0);
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "Datenpfad"), QString());
    // Deleting ignores the case of the name: "datenpfad" removed Datenpfad. The section header
    // stays even when it holds no values, and lines end in a single newline.
    EXPECT_EQ(readAll(settings), QByteArray("[Software\\Brolan\\KAPE 417]\n"));
}

// Without a settings file, reads give a null QString and writes and deletes report FILE_NOT_FOUND.
// None of them creates the file or a lock file beside it.
TEST_F(RegistryTest, NoSettingsFileAtAll)
{
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "Datenpfad"), QString());
    EXPECT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "Datenpfad", "x"), REG_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, kProductKey, "Datenpfad"), REG_ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(QFileInfo::exists(settings));
    EXPECT_FALSE(QFileInfo::exists(settings + ".lock"));
}

// Strings of up to 1023 characters read back whole. From 1024 characters on, fGetRegValue returns
// a null QString, although readString shows the whole value was stored. Names run Len1, Len1022
// and so on, so each length has its own value.
TEST_F(RegistryTest, LongStringsTable)
{
    makeSection(kProductKey);
    struct Case { int length; bool readsWhole; };
    const std::vector<Case> cases = {{1, true}, {1022, true}, {1023, true}, {1024, false}, {2000, false}};
    for (const auto &c : cases) {
        const QString value(c.length, QLatin1Char('x'));
        const QString name = QStringLiteral("Len%1").arg(c.length);
        ASSERT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, name, value), 0);
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, name), c.readsWhole ? value : QString())
            << c.length;
        // The stored value itself is whole.
        EXPECT_EQ(kape::ini::readString(settings.toStdString(), kProductKey.toStdString(), name.toStdString()),
                  value.toStdString());
    }
    // A string reads up to its first NUL.
    ASSERT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "Nul", QString("ab") + QChar(0) + "cd"), 0);
    // The NUL is at index 2, so only "ab" comes back.
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "Nul"), QStringLiteral("ab"));
}

// Fifty generated values are each checked for a length of 6 to 16, a 0x01 first character and the
// rest between 32 and 161. Each value is then written and read back unchanged.
TEST_F(RegistryTest, NoPasswordValueRoundTrips)
{
    makeSection(kProductKey);
    for (int i = 0; i < 50; ++i) {
        const QString v = makeNoPasswordValue();
        ASSERT_GE(v.size(), 6);
        ASSERT_LE(v.size(), 16);
        EXPECT_EQ(v[0], QChar(0x01));
        for (int k = 1; k < v.size(); ++k) {
            EXPECT_GE(v[k].unicode(), 32);
            EXPECT_LE(v[k].unicode(), 161);
        }
        ASSERT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "XPwd", v), 0);
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, "XPwd"), v);
        // In the file the value begins with the byte 0x01.
        const auto raw = kape::ini::readString(settings.toStdString(), kProductKey.toStdString(), "XPwd");
        ASSERT_TRUE(raw && !raw->empty());
        EXPECT_EQ((*raw)[0], '\x01');
    }
    // The stored forms both programs read: a hash begins with these bytes.
    EXPECT_EQ(kPasswordHashTag, QString::fromLatin1("\x02KPH$"));
}

// The Run key and value name are served by a desktop entry under XDG_CONFIG_HOME/autostart, not by
// the settings file. In the Exec line a path with a blank is wrapped in double quotes, a double
// quote becomes backslash, backslash, quote, and a percent sign is doubled. The read undoes this
// and returns the original path.
TEST_F(RegistryTest, RunValueIsTheAutostartEntry)
{
    // No settings file and no sections are needed for the Run value.
    const QString entry = config + "/autostart/KAPE_Protokollierung.desktop";
    struct Case { const char *what; QString program; QByteArray execLine; };
    const std::vector<Case> cases = {
        {"plain path", "/opt/kape/bin/KAPE_Protokollierung", "Exec=/opt/kape/bin/KAPE_Protokollierung"},
        {"path with blank", "/opt/kape 417/bin/KAPE_Protokollierung",
         "Exec=\"/opt/kape 417/bin/KAPE_Protokollierung\""},
        {"path with quote and percent", "/opt/a\"b%c/KAPE_Protokollierung",
         "Exec=\"/opt/a\\\\\"b%%c/KAPE_Protokollierung\""},
    };
    // Each round starts with no entry, because the round before deletes it; the first read
    // confirms that.
    for (const auto &c : cases) {
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName), QString()) << c.what;
        ASSERT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, c.program), 0) << c.what;
        ASSERT_TRUE(QFileInfo::exists(entry)) << c.what;
        const QList<QByteArray> lines = readAll(entry).split('\n');
        EXPECT_TRUE(lines.contains("[Desktop Entry]")) << c.what;
        EXPECT_TRUE(lines.contains("Type=Application")) << c.what;
        EXPECT_TRUE(lines.contains(c.execLine)) << c.what << ": " << readAll(entry).constData();
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName), c.program) << c.what;
        // Deleting removes the entry file itself, and the extra delete after the loop then reports
        // FILE_NOT_FOUND.
        EXPECT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName), 0) << c.what;
        EXPECT_FALSE(QFileInfo::exists(entry)) << c.what;
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName), QString()) << c.what;
    }
    EXPECT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName), REG_ERROR_FILE_NOT_FOUND);

    // A relative path or a path over two lines would give a broken entry.
    for (const QString &bad : {QStringLiteral("KAPE_Protokollierung"), QStringLiteral(""),
                              QStringLiteral("/a\nExec=/bin/evil")}) {
        // Refused values: a relative name, an empty string, and one with a newline that would put
        // a second Exec line in the file. None of them leaves an entry behind.
        EXPECT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, bad), REG_ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(QFileInfo::exists(entry));
    }
    // The value name "../evil" under the Run key is refused, and the refusal leaves no settings
    // file behind.
    EXPECT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kRunKey, "../evil", "/bin/true"), REG_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(QFileInfo::exists(settings));

    // An entry the desktop has disabled does not start the program.
    QDir().mkpath(config + "/autostart");
    // An entry written by hand with Hidden=true reads as no autostart, a null QString.
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nType=Application\nExec=/usr/bin/x\nHidden=true\n");
    f.close();
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName), QString());
    // A command line with arguments reads as written.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // This entry has no Type line and an argument after the program. The read still returns the
    // whole Exec command line as written.
    f.write("[Desktop Entry]\nExec=/usr/bin/x --flag\n");
    f.close();
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName), QStringLiteral("/usr/bin/x --flag"));
}
