// kape-setup run as a program in a private environment: what it creates,
// that a second run changes nothing, and that a user's values stay.
#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using kape::ini::Value;


namespace {

// Section paths as stored in the settings file, with backslashes between levels; the other
// constants extend P.
const std::string P = "Software\\Brolan\\KAPE 417";
const std::string EVAL = P + "\\Dazuduvivu";
const std::string WIN = P + "\\Dazuduvivu\\WindowPosition\\mdiAusw";
const std::string GRID = P + "\\Dazuduvivu\\GridLayout\\Dazuduvivu";
const std::string LOG = P + "\\Zugangsprotokollierung";
const std::string LOGWIN = LOG + "\\WindowPosition";
const std::string PORTS = P + "\\Ports";
// Interface sections are numbered from 1, for example "...\\Interface 2".
std::string iface(int n) { return LOG + "\\Interface " + std::to_string(n); }

// Creates missing parent folders first. On failure the ASSERT ends only this helper; the calling
// test keeps running.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// Returns an empty array for a file that cannot be opened, so a missing copy compares as empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A private world for one run: prefix with programs, language db and help,
// a device folder, and XDG/HOME folders inside the temporary folder.
class SetupTest : public ::testing::Test {
protected:
    // Builds a fake install prefix whose files have marker contents, so copies can be compared
    // byte for byte, and a fake device folder. The settings file and the app-data folder are only
    // named here, for setup to create.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        prefix = root + "/prefix";
        // The device names are given out of order and include names that are no serial port. The
        // COM table in the first test checks how ports are numbered from them.
        dev = root + "/dev";
        settings = root + "/cfg/settings.ini";
        appData = root + "/xdgdata/kape417";
        QDir().mkpath(prefix + "/bin");
        writeFile(prefix + "/share/KAPE_Lng.mdb", "LANGDB-1");
        writeFile(prefix + "/share/help/Kape_DE.cnt", "cnt");
        writeFile(prefix + "/share/help/Kape_DE.qch", "qch-1");
        writeFile(prefix + "/share/help/sub/page.html", "<html/>");
        for (const char *d : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyUSB0", "ttyS0", "ttyUSBx", "null"})
            writeFile(dev + "/" + d, "");
    }

    // code holds the exit code, or -1 on a timeout and -2 when the process did not exit normally.
    struct Run { int code; QString out, err; };
    // Starts the setup program named by KAPE_TOOL_KAPE_SETUP with the host environment, minus any
    // WINEPREFIX, and with the settings, XDG and HOME folders all inside the temporary folder. It
    // then waits up to 60 seconds. The user and company are always passed. With withPrefix false,
    // a case can leave out --prefix or pass its own in extra, which comes after the fixed
    // arguments.
    Run runSetup(QStringList extra = {}, bool withPrefix = true, const QString &winePrefix = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("WINEPREFIX");
        if (!winePrefix.isEmpty())
            env.insert("WINEPREFIX", winePrefix);
        env.insert("KAPE417_SETTINGS", settings);
        env.insert("XDG_CONFIG_HOME", root + "/xdgconfig");
        env.insert("XDG_DATA_HOME", root + "/xdgdata");
        env.insert("HOME", root + "/home");
        p.setProcessEnvironment(env);
        QStringList args;
        if (withPrefix)
            args << "--prefix" << prefix;
        args << "--dev" << dev << "--user" << "Erika Muster" << "--company" << "Firma GmbH";
        args << extra;
        p.start(KAPE_TOOL_KAPE_SETUP, args);
        if (!p.waitForFinished(60000))
            return {-1, {}, "timeout"};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // Reads straight from the settings file; nullopt means the value or its section is absent.
    std::optional<Value> get(const std::string &key, const std::string &name)
    {
        return kape::ini::readValue(settings.toStdString(), key, name);
    }

    // Every file below the temporary folder with size, time and contents.
    QMap<QString, QString> snapshot()
    {
        QMap<QString, QString> m;
        // Folders are listed too, so a new empty folder changes the map. Each file's modification
        // time is included, so a run that rewrites a file with the same bytes still counts as a
        // change.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QFileInfo fi(f);
            m[f] = QString::number(fi.size()) + " "
                   + QString::number(fi.lastModified().toMSecsSinceEpoch()) + " "
                   + (fi.isFile() ? QString::fromLatin1(readFile(f).toHex()) : QStringLiteral("dir"));
        }
        return m;
    }

    QTemporaryDir tmp;
    QString root, prefix, dev, settings, appData;
};

} // namespace

// With no --data, the data folder is the app-data folder's data subfolder and both program paths
// are the prefix's bin folder. WinIni points into HOME's .wine prefix, yet HOME itself is never
// created. Ports: COM1 to COM4 name ttyS0 to ttyS3 whether or not those exist. ttyUSB devices
// follow in numeric order (0, 2, 10, not text order) as COM5 to COM7, then ttyACM0 as COM8.
// ttyUSBx and null get no port, so there is no COM9.
TEST_F(SetupTest, CreatesEverythingTheProgramsRead)
{
    const Run r = runSetup();
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString data = appData + "/data";
    const std::string bin = (prefix + "/bin").toStdString();
    struct Case { std::string key, name; Value want; };
    const std::vector<Case> cases = {
        {P, "Datenpfad", Value::ofString(data.toStdString())},
        {P, "Auswertepfad", Value::ofString(bin)},
        {P, "Protokollierpfad", Value::ofString(bin)},
        {P, "Hilfepfad", Value::ofString((appData + "/help").toStdString())},
        {P, "LangdatFile", Value::ofString((appData + "/KAPE_Lng.mdb").toStdString())},
        {P, "LangdatNumber", Value::ofDword(1)},
        {P, "UserName", Value::ofString("Erika Muster")},
        {P, "UserCompany", Value::ofString("Firma GmbH")},
        {P, "WinIni", Value::ofString((root + "/home/.wine/drive_c/windows/win.ini").toStdString())},
        {EVAL, "Executable", Value::ofString("KAPE_Auswertung")},
        {LOG, "Executable", Value::ofString("KAPE_Protokollierung")},
        {LOG, "FalseCodeCheck", Value::ofString("1")},
        {WIN, "Height", Value::ofDword(0)}, {WIN, "Width", Value::ofDword(0)},
        {WIN, "Top", Value::ofDword(0)}, {WIN, "Left", Value::ofDword(0)},
        {WIN, "WinState", Value::ofDword(0)},
        {LOGWIN, "Top", Value::ofDword(0)}, {LOGWIN, "Left", Value::ofDword(0)},
        {GRID, "CellHeight", Value::ofDword(285)},
        {PORTS, "COM1", Value::ofString((dev + "/ttyS0").toStdString())},
        {PORTS, "COM2", Value::ofString((dev + "/ttyS1").toStdString())},
        {PORTS, "COM3", Value::ofString((dev + "/ttyS2").toStdString())},
        {PORTS, "COM4", Value::ofString((dev + "/ttyS3").toStdString())},
        {PORTS, "COM5", Value::ofString((dev + "/ttyUSB0").toStdString())},
        {PORTS, "COM6", Value::ofString((dev + "/ttyUSB2").toStdString())},
        {PORTS, "COM7", Value::ofString((dev + "/ttyUSB10").toStdString())},
        {PORTS, "COM8", Value::ofString((dev + "/ttyACM0").toStdString())},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get(c.key, c.name), c.want) << c.key << " / " << c.name;
    EXPECT_FALSE(get(PORTS, "COM9").has_value());
    // The grid column widths must be positive dwords; their exact values are not fixed here.
    for (const char *w : {"InterfaceNr", "AccessMode", "CodeCardID", "User", "Von", "Date_Time", "Status"}) {
        auto v = get(GRID, w);
        ASSERT_TRUE(v.has_value()) << w;
        EXPECT_EQ(v->kind, Value::Kind::Dword) << w;
        EXPECT_GT(v->dword, 0) << w;
    }
    // Interfaces 1 to 4 each get all four values as dword 0.
    for (int n = 1; n <= 4; ++n)
        for (const char *name : {"Projekt_ID", "InterfaceAtCom", "StartAuto", "Started"})
            EXPECT_EQ(get(iface(n), name), Value::ofDword(0)) << n << name;

    // The start-up password is off: the no-password form.
    auto pwd = get(P, "XPwd");
    ASSERT_TRUE(pwd.has_value());
    // At least six characters with a first byte of 0x01, matching what makeNoPasswordValue gives
    // in the settings tests.
    ASSERT_GE(pwd->text.size(), 6u);
    EXPECT_EQ(pwd->text[0], '\x01');

    struct stat st {};
    ASSERT_EQ(::stat(settings.toLocal8Bit().constData(), &st), 0);
    // Masking with 0777 drops the file-type bits. 0600 leaves the settings file readable and
    // writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Databases from the schemas.
    {
        // The databases are opened and their tables checked, so a file with the right name but the
        // wrong content would fail.
        kape::db::Database projects;
        ASSERT_TRUE(projects.open(data + "/KAPE_Projekte.mdb")) << projects.lastError().toStdString();
        EXPECT_TRUE(projects.hasTable("Projekte"));
        kape::db::Database tpl;
        ASSERT_TRUE(tpl.open(data + "/KAPE_E_Clean.cdb")) << tpl.lastError().toStdString();
        for (const char *t : {"StdEval", "Zuordnungen", "Basiswerte", "UserDefEvals", "DG_Door",
                              "DG_AKT_EVAL_TN", "DG_AKT_EVAL_USER"})
            EXPECT_TRUE(tpl.hasTable(t)) << t;
    }
    // Language database and help set copied.
    EXPECT_EQ(readFile(appData + "/KAPE_Lng.mdb"), QByteArray("LANGDB-1"));
    // The help folder is copied together with its subfolders.
    EXPECT_EQ(readFile(appData + "/help/Kape_DE.cnt"), QByteArray("cnt"));
    EXPECT_EQ(readFile(appData + "/help/Kape_DE.qch"), QByteArray("qch-1"));
    EXPECT_EQ(readFile(appData + "/help/sub/page.html"), QByteArray("<html/>"));
    // Nothing lands in the home folder.
    EXPECT_FALSE(QFileInfo::exists(root + "/home"));
}

// WinIni names the Wine prefix's WIN.INI ($WINEPREFIX); a value already set
// stays, and the file itself is never created.
TEST_F(SetupTest, WinIniNamesTheWinePrefix)
{
    // The prefix ends in a slash, while the expected path has a single slash before drive_c, so
    // the joined path must not double it. The Wine folder itself is not created.
    const QString wine = root + "/wine/";
    ASSERT_EQ(runSetup({}, true, wine).code, 0);
    EXPECT_EQ(get(P, "WinIni"), Value::ofString((root + "/wine/drive_c/windows/win.ini").toStdString()));
    EXPECT_FALSE(QFileInfo::exists(root + "/wine"));
    // A value already set is kept on the next run, even though WINEPREFIX still names another
    // place.
    ASSERT_EQ(kape::ini::writeString(settings.toStdString(), P, "WinIni", "/elsewhere/win.ini"), 0);
    ASSERT_EQ(runSetup({}, true, wine).code, 0);
    EXPECT_EQ(get(P, "WinIni"), Value::ofString("/elsewhere/win.ini"));
}

// The snapshot compares size, modification time and bytes, so the second run must not rewrite any
// file at all, not even with the same content.
TEST_F(SetupTest, SecondRunChangesNothingAndKeepsUserValues)
{
    ASSERT_EQ(runSetup().code, 0);
    const QMap<QString, QString> first = snapshot();
    const Run again = runSetup();
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(snapshot(), first);

    // The user changes things; setup keeps them and adds only what is missing.
    const std::string s = settings.toStdString();
    // XPwd is saved before the third run to show that it is not generated anew.
    const auto pwd = get(P, "XPwd");
    ASSERT_EQ(kape::ini::writeString(s, P, "UserName", "Changed"), 0);
    ASSERT_EQ(kape::ini::writeDword(s, iface(2), "Projekt_ID", 7), 0);
    ASSERT_EQ(kape::ini::writeDword(s, P, "LangdatNumber", 3), 0);
    // Deleted values come back with their defaults, while changed ones stay.
    ASSERT_EQ(kape::ini::deleteValue(s, LOG, "FalseCodeCheck"), 0);
    ASSERT_EQ(kape::ini::deleteValue(s, PORTS, "COM2"), 0);
    // The new device ttyACM1 gets the next free number, COM9, after ttyACM0 on COM8.
    writeFile(dev + "/ttyACM1", "");
    // The changed help file in the prefix is copied again, but a file the user put into the data
    // folder stays.
    writeFile(prefix + "/share/help/Kape_DE.qch", "qch-2");   // a newer build
    writeFile(appData + "/data/KAPE_Projekte.mdb-user-note", "mine");

    const Run third = runSetup();
    ASSERT_EQ(third.code, 0) << third.err.toStdString();
    struct Case { std::string key, name; Value want; };
    const std::vector<Case> cases = {
        {P, "UserName", Value::ofString("Changed")},
        {iface(2), "Projekt_ID", Value::ofDword(7)},
        {P, "LangdatNumber", Value::ofDword(3)},
        {P, "XPwd", *pwd},
        {LOG, "FalseCodeCheck", Value::ofString("1")},
        {PORTS, "COM2", Value::ofString((dev + "/ttyS1").toStdString())},
        {PORTS, "COM8", Value::ofString((dev + "/ttyACM0").toStdString())},
        {PORTS, "COM9", Value::ofString((dev + "/ttyACM1").toStdString())},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get(c.key, c.name), c.want) << c.key << " / " << c.name;
    EXPECT_EQ(readFile(appData + "/help/Kape_DE.qch"), QByteArray("qch-2"));
    EXPECT_EQ(readFile(appData + "/data/KAPE_Projekte.mdb-user-note"), QByteArray("mine"));
}

// Existing files count as present whatever their letter case, so kape_e_clean.CDB stops
// KAPE_E_Clean.cdb from being created. The projects database made from the schema beforehand stays
// byte for byte the same.
TEST_F(SetupTest, ExistingDataIsNeverReplaced)
{
    // A template under another letter case and a projects database with rows
    // of their own: both stay as they are.
    const QString data = root + "/mydata";
    writeFile(data + "/kape_e_clean.CDB", "user template");
    ASSERT_TRUE(kape::db::createFromSchema(data + "/KAPE_Projekte.mdb", "projects"));
    const QByteArray projectsBefore = readFile(data + "/KAPE_Projekte.mdb");

    const Run r = runSetup({"--data", data});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(get(P, "Datenpfad"), Value::ofString(data.toStdString()));
    EXPECT_EQ(readFile(data + "/kape_e_clean.CDB"), QByteArray("user template"));
    EXPECT_FALSE(QFileInfo::exists(data + "/KAPE_E_Clean.cdb"));
    EXPECT_EQ(readFile(data + "/KAPE_Projekte.mdb"), projectsBefore);

    // A later run naming another data folder keeps the stored one.
    const Run other = runSetup({"--data", root + "/elsewhere"});
    // A run with another --data still succeeds. It keeps the stored Datenpfad, does not create the
    // other folder, and says on stderr that the value was kept.
    EXPECT_EQ(other.code, 0) << other.err.toStdString();
    EXPECT_EQ(get(P, "Datenpfad"), Value::ofString(data.toStdString()));
    EXPECT_FALSE(QFileInfo::exists(root + "/elsewhere"));
    EXPECT_TRUE(other.err.contains("kept")) << other.err.toStdString();
}

// Usage errors end with exit code 2 and a message on stderr. The second case passes its own
// --prefix, so withPrefix is false there to avoid a second one. No case creates the settings file,
// so the arguments are checked before anything is written.
TEST_F(SetupTest, BadCallsTable)
{
    struct Case { const char *what; QStringList args; bool withPrefix; int code; const char *says; };
    const std::vector<Case> cases = {
        {"no prefix", {}, false, 2, "--prefix"},
        {"prefix is no folder", {"--prefix", "/nonexistent/kape"}, false, 2, "not a folder"},
        {"unknown option", {"--frobnicate"}, true, 2, "unknown argument"},
        {"option without value", {"--data"}, true, 2, "needs a value"},
    };
    for (const auto &c : cases) {
        const Run r = runSetup(c.args, c.withPrefix);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_TRUE(r.err.contains(c.says)) << c.what << ": " << r.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(settings));
}

// A missing language database makes the run end with exit code 1, but the other steps still run:
// LangdatFile is stored and the template database is created.
TEST_F(SetupTest, MissingLanguageDatabaseIsAFailureButTheRestIsDone)
{
    QFile::remove(prefix + "/share/KAPE_Lng.mdb");
    const Run r = runSetup();
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("language database")) << r.err.toStdString();
    EXPECT_TRUE(get(P, "LangdatFile").has_value());
    EXPECT_TRUE(QFileInfo::exists(appData + "/data/KAPE_E_Clean.cdb"));
}
