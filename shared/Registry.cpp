// Settings access over the settings file, and the session autostart entry
// that stands for the Run value.
#include "shared/Registry.h"

#include "platform/ini/IniFile.h"
#include "shared/RegistryKeys.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTime>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

// The longest string that a read gives whole: 1023 characters and the
// terminating NUL fill the 1024-character read buffer.
constexpr int kMaxReadLength = 1023;

// The ini layer takes std::string, so names and texts are passed as UTF-8 bytes.
std::string toStd(const QString &s)
{
    return s.toUtf8().toStdString();
}

// Every read, write and delete asks the ini layer for the file path anew.
std::string settingsPathStd()
{
    return kape::ini::settingsFilePath();
}

long toWinCode(int status)
{
    // ini status to Windows code: a missing section becomes 2, which is how writing into a missing
    // key answers 2. A bad name becomes 87, and every other failure 5.
    switch (status) {
    case kape::ini::Ok: return REG_ERROR_SUCCESS;
    case kape::ini::NoSection: return REG_ERROR_FILE_NOT_FOUND;
    case kape::ini::BadName: return REG_ERROR_INVALID_PARAMETER;
    default: return REG_ERROR_ACCESS_DENIED;
    }
}

bool isRunKey(const QString &keyPath)
{
    // The comparison ignores case, so a key path spelled in lower case also reaches the autostart
    // entry.
    return keyPath.compare(kRunKey, Qt::CaseInsensitive) == 0;
}

// The text as a read gives it: up to the first NUL; too long reads as "".
QString asRead(QString text)
{
    // The length is tested before the NUL cut: a 1100-character text with a NUL at position 10
    // still reads as "".
    if (text.size() > kMaxReadLength)
        return QString();
    int nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// How a value is stored: byte, 16-bit and 32-bit whole numbers as DWORD,
// anything else as its text. nullopt: a whole number that does not fit in 32
// bits (it would be stored as a different number).
std::optional<kape::ini::Value> storedForm(const QVariant &value)
{
    using kape::ini::Value;
    switch (value.typeId()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
        // Small types go through toInt and keep their sign: a short of -1 is stored as DWORD -1.
        return Value::ofDword(static_cast<std::int32_t>(value.toInt()));
    case QMetaType::UInt:
        // Same 32 bits, read back as signed (0xFFFFFFFF reads as -1).
        return Value::ofDword(static_cast<std::int32_t>(value.toUInt()));
    case QMetaType::Long:
    case QMetaType::LongLong: {
        qlonglong n = value.toLongLong();
        // A LongLong of 3000000000 does not fit and gives nullopt, which the callers answer with
        // 87.
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return Value::ofDword(static_cast<std::int32_t>(n));
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        qulonglong n = value.toULongLong();
        // Unsigned 64-bit values are kept only up to 2147483647, so a ULong of 4294967295 is
        // refused, while a UInt of the same number is stored as -1.
        if (n > static_cast<qulonglong>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return Value::ofDword(static_cast<std::int32_t>(n));
    }
    case QMetaType::Bool:
        return Value::ofString(value.toBool() ? "True" : "False");
    case QMetaType::Double:
        // 15 significant digits: 0.1 is written as "0.1" and 1e20 as "1e+20".
        return Value::ofString(toStd(QString::number(value.toDouble(), 'g', 15)));
    case QMetaType::Float:
        return Value::ofString(toStd(QString::number(double(value.toFloat()), 'g', 7)));
    case QMetaType::QDate:
        return Value::ofString(toStd(value.toDate().toString(QStringLiteral("yyyy-MM-dd"))));
    case QMetaType::QTime:
        return Value::ofString(toStd(value.toTime().toString(QStringLiteral("HH:mm:ss"))));
    case QMetaType::QDateTime:
        return Value::ofString(toStd(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    case QMetaType::QByteArray:
        // Bytes are stored as they are, with no re-encoding.
        return Value::ofString(value.toByteArray().toStdString());
    default:
        // Any other type is written as its toString text; a type without a text form gives "".
        return Value::ofString(toStd(value.toString()));
    }
}

// --- the autostart entry ---------------------------------------------------

bool validEntryName(const QString &name)
{
    // The name becomes a file name in the autostart folder, so a slash, "." or ".." could leave
    // that folder, and control characters would break the file name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// Quoting of one argument in an Exec line, then escaping for the entry's
// string syntax (a backslash is written twice).
QString execLineFor(const QString &program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    // One reserved character anywhere makes the whole argument quoted.
    for (QChar c : program)
        quote = quote || reserved.contains(c);
    QString arg;
    for (QChar c : program) {
        // '%' is always doubled, quoted or not, because Exec lines use % for field codes.
        if (c == QLatin1Char('%')) {
            arg += QStringLiteral("%%");
            continue;
        }
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                      || c == QLatin1Char('\\')))
            arg += QLatin1Char('\\');
        arg += c;
    }
    if (quote)
        arg = QLatin1Char('"') + arg + QLatin1Char('"');
    // The backslash doubling comes after the quoting: /x\y becomes /x\\y inside quotes, then
    // "/x\\\\y" with four backslashes in the file.
    arg.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return arg;
}

// The entry's string escapes: \s \n \t \r \\.
QString unescapeEntryString(const QString &s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        // A lone backslash at the end is kept, and an unknown escape keeps both its backslash and
        // its character.
        if (c != QLatin1Char('\\') || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        QChar n = s[++i];
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += QLatin1Char('\\'); out += n; break;
        }
    }
    return out;
}

// The program an Exec line starts when it is a single argument (quoted or
// not); the whole command line otherwise.
QString programOfExec(const QString &exec)
{
    QStringList args;
    QString cur;
    // any notes that a quote was seen, so "" still counts as an empty argument. A backslash
    // escapes only inside quotes; outside it is an ordinary character.
    bool inQuotes = false, any = false;
    for (int i = 0; i < exec.size(); ++i) {
        QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            any = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (any || !cur.isEmpty())
                args << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.isEmpty())
        args << cur;
    // With several arguments, such as "/usr/bin/x --flag", the whole trimmed line is answered, and
    // its %% stays as written.
    if (args.size() != 1)
        return exec.trimmed();
    return args.first().replace(QLatin1String("%%"), QLatin1String("%"));
}

QString readAutostart(const QString &valueName)
{
    if (!validEntryName(valueName))
        return QString();
    QFile f(kape::settings::autostartFile(valueName));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = f.readAll().split('\n');
    bool inEntry = false;
    QString exec;
    bool disabled = false;
    for (QByteArray raw : lines) {
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Any other group header ends the [Desktop Entry] group, and its keys are skipped.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        int eq = line.indexOf(QLatin1Char('='));
        // Lines with no '=' or an empty key before it are skipped.
        if (eq <= 0)
            continue;
        QString key = line.left(eq).trimmed();
        QString val = line.mid(eq + 1).trimmed();
        // The first Exec with a value counts: an empty Exec leaves exec null, so a later Exec line
        // is still taken.
        if (key == QLatin1String("Exec") && exec.isNull())
            exec = unescapeEntryString(val);
        else if (key == QLatin1String("Hidden") && val.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            disabled = true;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled")
                 && val.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            disabled = true;
    }
    if (disabled || exec.isEmpty())
        return QString();
    // asRead applies the same 1023-character limit as other string values.
    return asRead(programOfExec(exec));
}

long writeAutostart(const QString &valueName, const QVariant &value)
{
    if (!validEntryName(valueName))
        return REG_ERROR_INVALID_PARAMETER;
    auto stored = storedForm(value);
    if (!stored)
        return REG_ERROR_INVALID_PARAMETER;
    // A number is stored as a DWORD, so its text has no leading '/' and is refused with 87.
    QString program = QString::fromUtf8(stored->asText());
    // The entry needs an absolute program path on one line.
    if (!program.startsWith(QLatin1Char('/')))
        return REG_ERROR_INVALID_PARAMETER;
    for (QChar c : program)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return REG_ERROR_INVALID_PARAMETER;

    const QString folder = kape::settings::autostartFolder();
    // mkpath also creates missing parent folders; failure answers 5.
    if (!QDir().mkpath(folder))
        return REG_ERROR_ACCESS_DENIED;
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=%1\n"
                                  "Exec=%2\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(valueName, execLineFor(program));
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry in place.
    QSaveFile f(kape::settings::autostartFile(valueName));
    if (!f.open(QIODevice::WriteOnly))
        return REG_ERROR_ACCESS_DENIED;
    f.write(text.toUtf8());
    // The permissions are set before commit: owner read-write, group and others read.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                     | QFileDevice::ReadOther);
    return f.commit() ? REG_ERROR_SUCCESS : REG_ERROR_ACCESS_DENIED;
}

long deleteAutostart(const QString &valueName)
{
    if (!validEntryName(valueName))
        return REG_ERROR_INVALID_PARAMETER;
    QFile f(kape::settings::autostartFile(valueName));
    // A missing entry answers 2, the same as a missing value elsewhere.
    if (!f.exists())
        return REG_ERROR_FILE_NOT_FOUND;
    return f.remove() ? REG_ERROR_SUCCESS : REG_ERROR_ACCESS_DENIED;
}

} // namespace

namespace kape::settings {

QString settingsFile()
{
    // The ini layer's path bytes are turned back into a QString with Qt's local file-name
    // encoding.
    return QFile::decodeName(QByteArray::fromStdString(settingsPathStd()));
}

QString autostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path; an empty or relative value falls
    // back to ~/.config.
    if (config.isEmpty() || !config.startsWith(QLatin1Char('/')))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString autostartFile(const QString &valueName)
{
    // The name is not checked here; the three callers above check it with validEntryName first.
    return autostartFolder() + QLatin1Char('/') + valueName + QStringLiteral(".desktop");
}

} // namespace kape::settings

QString fGetRegValue(RegRoot root, const QString &keyPath, const QString &valueName)
{
    // Only RegRoot::LocalMachine is served; any other root reads as "".
    if (root != RegRoot::LocalMachine)
        return QString();
    if (isRunKey(keyPath))
        return readAutostart(valueName);
    auto v = kape::ini::readValue(settingsPathStd(), toStd(keyPath), toStd(valueName));
    if (!v)
        return QString();
    // DWORDs skip asRead, so they are never cut or limited.
    if (v->kind == kape::ini::Value::Kind::Dword)
        return QString::number(v->dword);
    return asRead(QString::fromUtf8(v->text));
}

long fSetRegValue(RegRoot root, const QString &keyPath, const QString &valueName, const QVariant &value)
{
    if (root != RegRoot::LocalMachine)
        return REG_ERROR_INVALID_PARAMETER;
    if (isRunKey(keyPath))
        return writeAutostart(valueName, value);
    auto stored = storedForm(value);
    if (!stored)
        return REG_ERROR_INVALID_PARAMETER;
    // The value is converted first, so an oversized number answers 87 before the file is touched.
    return toWinCode(kape::ini::writeValue(settingsPathStd(), toStd(keyPath), toStd(valueName), *stored));
}

long fDeleteRegValue(RegRoot root, const QString &keyPath, const QString &valueName)
{
    if (root != RegRoot::LocalMachine)
        return REG_ERROR_INVALID_PARAMETER;
    if (isRunKey(keyPath))
        return deleteAutostart(valueName);
    return toWinCode(kape::ini::deleteValue(settingsPathStd(), toStd(keyPath), toStd(valueName)));
}

QString makeNoPasswordValue()
{
    // The seed mixes the clock's milliseconds with the system generator.
    QRandomGenerator rng(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch())
                         ^ QRandomGenerator::system()->generate());
    QString v(kNoPasswordMarker);
    // bounded excludes its upper limit: 5 to 15 filler characters with codes 32 to 161.
    const int count = static_cast<int>(rng.bounded(5, 16));
    for (int i = 0; i < count; ++i)
        v += QChar(static_cast<char16_t>(rng.bounded(32, 162)));
    return v;
}
