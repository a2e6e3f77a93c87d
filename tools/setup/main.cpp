// kape-setup: prepares a user's installation of both programs.
//
//   kape-setup --prefix <dir> [--data <dir>] [--user <name>] [--company <name>]
//
// <prefix> is the folder the build or installation put the programs in:
// <prefix>/bin holds KAPE_Protokollierung and KAPE_Auswertung, <prefix>/share
// the language database KAPE_Lng.mdb and the help set (share/help).
//
// It creates, and never overwrites what a user already has:
//   - the settings file ($KAPE417_SETTINGS, else ~/.config/kape417/settings.ini)
//     with every key and value the programs read; values already there are
//     kept, missing ones are added;
//   - the COM port map (COM1-COM4 = /dev/ttyS0-3, then the USB and ACM serial
//     devices found, as COM5 and up);
//   - the data folder (default ~/.local/share/kape417/data) with the projects
//     database KAPE_Projekte.mdb and the template KAPE_E_Clean.cdb;
//   - the language database and the help folder in ~/.local/share/kape417,
//     copied from <prefix>/share (refreshed when the build has a newer one).
// Running it again changes nothing that is already in place.
#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

std::string u8(const QString &s)
{
    return s.toUtf8().toStdString();
}

struct Options {
    QString prefix;
    QString data;
    QString devDir = QStringLiteral("/dev");
    QString user;
    QString company;
    bool userGiven = false;
    bool companyGiven = false;
};

void usage(QTextStream &s)
{
    s << "usage: kape-setup --prefix <dir> [--data <dir>] [--user <name>] [--company <name>]\n"
         "  --prefix   folder with bin/ (the programs) and share/ (language database, help)\n"
         "  --data     data folder (default $XDG_DATA_HOME/kape417/data)\n"
         "  --user     registered user name (default: the account's full name)\n"
         "  --company  registered company (default: empty)\n"
         "  --dev      folder searched for serial devices (default /dev)\n";
    s.flush();
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// ~/.local/share/kape417 (XDG_DATA_HOME honoured).
QString appDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/')))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/kape417");
}

QString accountFullName()
{
    if (const passwd *pw = getpwuid(getuid())) {
        QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "");
        QString full = gecos.section(QLatin1Char(','), 0, 0).trimmed();
        if (!full.isEmpty())
            return full;
        return QString::fromLocal8Bit(pw->pw_name);
    }
    return QString();
}

bool makeFolder(const QString &path, QString *why)
{
    QFileInfo fi(path);
    if (fi.exists()) {
        if (fi.isDir())
            return true;
        *why = QStringLiteral("%1 exists and is not a folder").arg(path);
        return false;
    }
    if (!QDir().mkpath(path)) {
        *why = QStringLiteral("cannot create the folder %1").arg(path);
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

enum class CopyResult { Unchanged, Copied, Failed };

// Copies a program file when the target is missing or differs (atomically,
// so a program reading it sees the old or the new file).
CopyResult refreshFile(const QString &from, const QString &to, QString *why)
{
    if (QFileInfo::exists(to) && sameContents(from, to))
        return CopyResult::Unchanged;
    QFile src(from);
    if (!src.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1").arg(from);
        return CopyResult::Failed;
    }
    QSaveFile dst(to);
    if (!dst.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write %1").arg(to);
        return CopyResult::Failed;
    }
    while (!src.atEnd()) {
        QByteArray chunk = src.read(1 << 16);
        if (dst.write(chunk) != chunk.size()) {
            dst.cancelWriting();
            *why = QStringLiteral("cannot write %1").arg(to);
            return CopyResult::Failed;
        }
    }
    dst.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                       | QFileDevice::ReadOther);
    if (!dst.commit()) {
        *why = QStringLiteral("cannot write %1").arg(to);
        return CopyResult::Failed;
    }
    return CopyResult::Copied;
}

// One value of the settings file that setup fills in when it is missing.
struct Default {
    QString key;
    QString name;
    kape::ini::Value value;
};

kape::ini::Value str(const QString &s)
{
    return kape::ini::Value::ofString(u8(s));
}

kape::ini::Value dword(int n)
{
    return kape::ini::Value::ofDword(n);
}

// Serial devices to map after COM1-COM4: USB adapters first, then ACM
// devices, each in the order of their numbers.
QStringList serialDevices(const QString &devDir)
{
    QStringList found;
    for (const QString &kind : {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM")}) {
        const QRegularExpression valid(QStringLiteral("^%1([0-9]{1,6})$").arg(kind));
        std::vector<std::pair<int, QString>> numbered;
        const QStringList names = QDir(devDir).entryList({kind + QLatin1Char('*')},
                                                         QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QString &n : names) {
            const auto m = valid.match(n);
            if (m.hasMatch())
                numbered.emplace_back(m.captured(1).toInt(), n);
        }
        std::sort(numbered.begin(), numbered.end());
        for (const auto &entry : numbered)
            found << devDir + QLatin1Char('/') + entry.second;
    }
    return found;
}

// WIN.INI of the Wine prefix the programming software runs in: the prefix of
// $WINEPREFIX, else ~/.wine. Only named here; setup never writes it.
QString wineWinIni()
{
    QString prefix = QString::fromLocal8Bit(qgetenv("WINEPREFIX"));
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    return QDir::cleanPath(prefix) + QStringLiteral("/drive_c/windows/win.ini");
}

// The settings: every key and the values the programs read.
std::vector<Default> settingDefaults(const Options &o, const QString &dataFolder, const QString &appData,
                                     const QString &noPassword)
{
    const QString bin = o.prefix + QStringLiteral("/bin");
    std::vector<Default> d = {
        {kProductKey, "Datenpfad", str(dataFolder)},
        {kProductKey, "Auswertepfad", str(bin)},
        {kProductKey, "Protokollierpfad", str(bin)},
        {kProductKey, "Hilfepfad", str(appData + QStringLiteral("/help"))},
        {kProductKey, "LangdatFile", str(appData + QStringLiteral("/KAPE_Lng.mdb"))},
        {kProductKey, "LangdatNumber", dword(1)},
        {kProductKey, "UserName", str(o.user)},
        {kProductKey, "UserCompany", str(o.company)},
        {kProductKey, "XPwd", str(noPassword)},
        {kProductKey, "WinIni", str(wineWinIni())},
        {kEvalKey, "Executable", str(QStringLiteral("KAPE_Auswertung"))},
        // First start: all 0, the main window places itself and stores its place.
        {kMainWindowKey, "Height", dword(0)},
        {kMainWindowKey, "Width", dword(0)},
        {kMainWindowKey, "Top", dword(0)},
        {kMainWindowKey, "Left", dword(0)},
        {kMainWindowKey, "WinState", dword(0)},
        // Row height and column widths of the evaluation grid, in twips.
        {kGridLayoutKey, "CellHeight", dword(285)},
        {kGridLayoutKey, "InterfaceNr", dword(1100)},
        {kGridLayoutKey, "AccessMode", dword(1800)},
        {kGridLayoutKey, "CodeCardID", dword(1800)},
        {kGridLayoutKey, "User", dword(2500)},
        {kGridLayoutKey, "Von", dword(2500)},
        {kGridLayoutKey, "Date_Time", dword(2000)},
        {kGridLayoutKey, "Status", dword(1800)},
        {kLoggingKey, "Executable", str(QStringLiteral("KAPE_Protokollierung"))},
        // Seconds between checks for codes without the central unit's answer.
        {kLoggingKey, "FalseCodeCheck", str(QStringLiteral("1"))},
        // Both 0: the configuration dialog centres itself.
        {kLoggingWindowKey, "Top", dword(0)},
        {kLoggingWindowKey, "Left", dword(0)},
    };
    for (int n = 1; n <= 4; ++n) {
        for (const char *name : {"Projekt_ID", "InterfaceAtCom", "StartAuto", "Started"})
            d.push_back({interfaceKey(n), QString::fromLatin1(name), dword(0)});
    }
    return d;
}

struct Report {
    int added = 0;
    int sections = 0;
    int ports = 0;
    QStringList problems;
};

// Adds the missing sections and values (and COM map entries) in one locked
// update of the settings file.
bool writeSettings(const QString &settingsPath, const std::vector<Default> &defaults, const QString &devDir,
                   Report &report)
{
    const QStringList extraDevices = serialDevices(devDir);
    int rc = kape::ini::update(u8(settingsPath), [&](kape::ini::Document &doc) {
        bool changed = false;
        auto ensure = [&](const QString &key) {
            if (doc.addSection(u8(key))) {
                ++report.sections;
                changed = true;
            }
        };
        for (const auto &d : defaults) {
            ensure(d.key);
            if (!doc.get(u8(d.key), u8(d.name))) {
                doc.set(u8(d.key), u8(d.name), d.value);
                ++report.added;
                changed = true;
            }
        }
        // COM map.
        const std::string ports = u8(kPortsKey);
        ensure(kPortsKey);
        auto mapped = [&](int n) { return doc.get(ports, "COM" + std::to_string(n)).has_value(); };
        for (int n = 1; n <= 4; ++n) {
            if (!mapped(n)) {
                doc.set(ports, "COM" + std::to_string(n),
                        str(devDir + QStringLiteral("/ttyS") + QString::number(n - 1)));
                ++report.ports;
                changed = true;
            }
        }
        QStringList known;
        if (const auto *sec = doc.findSection(ports))
            for (const auto &l : sec->lines)
                if (l.isValue)
                    known << QString::fromUtf8(l.value.asText());
        int next = 5;
        for (const QString &dev : extraDevices) {
            if (known.contains(dev))
                continue;
            while (mapped(next))
                ++next;
            if (next > 255)
                break;
            doc.set(ports, "COM" + std::to_string(next), str(dev));
            known << dev;
            ++report.ports;
            changed = true;
        }
        return changed;
    });
    if (rc != kape::ini::Ok) {
        report.problems << QStringLiteral("cannot write the settings file %1").arg(settingsPath);
        return false;
    }
    return true;
}

QString storedString(const QString &settingsPath, const QString &key, const char *name)
{
    auto v = kape::ini::readString(u8(settingsPath), u8(key), name);
    return v ? QString::fromUtf8(*v) : QString();
}

bool createDatabase(const QString &folder, const QString &fileName, const QString &schema, Report &report,
                    int &created)
{
    const QString wanted = folder + QLatin1Char('/') + fileName;
    if (!kape::db::findFileNoCase(wanted).isEmpty())
        return true;
    QString why;
    if (!kape::db::createFromSchema(wanted, schema, &why)) {
        report.problems << QStringLiteral("cannot create %1: %2").arg(wanted, why);
        return false;
    }
    QFile::setPermissions(wanted, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ++created;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto takeValue = [&](QString &target) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                err() << "kape-setup: " << a << " needs a value\n";
                usage(err());
                std::exit(2);
            }
            target = args[++i];
        };
        if (a == QLatin1String("--prefix")) {
            takeValue(o.prefix);
        } else if (a == QLatin1String("--data")) {
            takeValue(o.data);
        } else if (a == QLatin1String("--dev")) {
            takeValue(o.devDir);
        } else if (a == QLatin1String("--user")) {
            takeValue(o.user);
            o.userGiven = true;
        } else if (a == QLatin1String("--company")) {
            takeValue(o.company);
            o.companyGiven = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage(out());
            return 0;
        } else {
            err() << "kape-setup: unknown argument " << a << "\n";
            usage(err());
            return 2;
        }
    }
    if (o.prefix.isEmpty()) {
        err() << "kape-setup: --prefix is required\n";
        usage(err());
        return 2;
    }
    o.prefix = absoluteClean(o.prefix);
    o.devDir = absoluteClean(o.devDir);
    if (!QFileInfo(o.prefix).isDir()) {
        err() << "kape-setup: the prefix " << o.prefix << " is not a folder\n";
        return 2;
    }
    if (!o.userGiven)
        o.user = accountFullName();

    Report report;
    const QString settingsPath = kape::settings::settingsFile();
    const QString appData = appDataFolder();

    // The data folder: a stored one stays (the user may have moved it).
    QString dataFolder = o.data.isEmpty() ? appData + QStringLiteral("/data") : absoluteClean(o.data);
    const QString storedData = storedString(settingsPath, kProductKey, "Datenpfad");
    if (!storedData.isEmpty()) {
        if (!o.data.isEmpty() && QDir::cleanPath(storedData) != dataFolder)
            err() << "kape-setup: the settings already name the data folder " << storedData
                  << "; it is kept (move it from the evaluation program's settings)\n";
        dataFolder = QDir::cleanPath(storedData);
    }

    // Settings file.
    const std::vector<Default> defaults = settingDefaults(o, dataFolder, appData, makeNoPasswordValue());
    writeSettings(settingsPath, defaults, o.devDir, report);

    // Data folder and its databases.
    int dbsCreated = 0;
    QString why;
    if (makeFolder(dataFolder, &why)) {
        createDatabase(dataFolder, QStringLiteral("KAPE_Projekte.mdb"), QStringLiteral("projects"), report,
                       dbsCreated);
        createDatabase(dataFolder, QStringLiteral("KAPE_E_Clean.cdb"), QStringLiteral("eval_template"), report,
                       dbsCreated);
    } else {
        report.problems << why;
    }

    // Language database and help folder: program files, refreshed from the build.
    int filesCopied = 0;
    if (!makeFolder(appData, &why)) {
        report.problems << why;
    } else {
        const QString langSrc = o.prefix + QStringLiteral("/share/KAPE_Lng.mdb");
        const QString langDst = appData + QStringLiteral("/KAPE_Lng.mdb");
        if (QFileInfo(langSrc).isFile()) {
            switch (refreshFile(langSrc, langDst, &why)) {
            case CopyResult::Copied: ++filesCopied; break;
            case CopyResult::Failed: report.problems << why; break;
            case CopyResult::Unchanged: break;
            }
        } else if (!QFileInfo::exists(langDst)) {
            report.problems << QStringLiteral("no language database at %1 (build the target langdb first)")
                                   .arg(langSrc);
        }

        const QString helpSrc = o.prefix + QStringLiteral("/share/help");
        const QString helpDst = appData + QStringLiteral("/help");
        if (makeFolder(helpDst, &why)) {
            if (QFileInfo(helpSrc).isDir()) {
                QDirIterator it(helpSrc, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QString from = it.next();
                    const QString rel = QDir(helpSrc).relativeFilePath(from);
                    const QString to = helpDst + QLatin1Char('/') + rel;
                    if (!makeFolder(QFileInfo(to).path(), &why)) {
                        report.problems << why;
                        continue;
                    }
                    switch (refreshFile(from, to, &why)) {
                    case CopyResult::Copied: ++filesCopied; break;
                    case CopyResult::Failed: report.problems << why; break;
                    case CopyResult::Unchanged: break;
                    }
                }
            } else {
                err() << "kape-setup: no help set at " << helpSrc << "; help stays unavailable\n";
            }
        } else {
            report.problems << why;
        }
    }

    // Stored program folders that do not match this prefix are kept, but said.
    for (const char *name : {"Auswertepfad", "Protokollierpfad"}) {
        const QString v = storedString(settingsPath, kProductKey, name);
        if (!v.isEmpty() && QDir::cleanPath(v) != o.prefix + QStringLiteral("/bin"))
            err() << "kape-setup: note: " << name << " stays " << v << "\n";
    }

    out() << "settings:    " << settingsPath << " (" << report.sections << " keys and " << report.added
          << " values added, " << report.ports << " ports mapped)\n"
          << "data folder: " << dataFolder << " (" << dbsCreated << " databases created)\n"
          << "program files: " << appData << " (" << filesCopied << " files copied)\n";
    out().flush();
    for (const QString &p : report.problems)
        err() << "kape-setup: " << p << "\n";
    err().flush();
    return report.problems.isEmpty() ? 0 : 1;
}
