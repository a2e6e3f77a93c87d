/*
 * Finds the programming software's data folder. It takes the WIN.INI path from the product's
 * registry value `WinIni`, reads the software's INI file name from WIN.INI, reads the data folder
 * from that INI, and maps each Windows path to a local one with fWinePathToLocal. A folder counts
 * only if it holds kebrolan.mdb. fZUKSettingsProblem checks the same registry value to pick a
 * message text.
 */
#include "Ausw/databasis/ZUKDatenpfad.h"

#include "platform/ini/ProfileReader.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kape::ausw {

QString fWinePathToLocal(const QString &windowsPath, const QString &winIniPath)
{
    const QString path = windowsPath.trimmed();
    // A Linux path is returned trimmed and otherwise unchanged.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return path;
    static const QRegularExpression drive(QStringLiteral("^([A-Za-z]):(.*)$"));
    const QRegularExpressionMatch m = drive.match(path);
    if (!m.hasMatch())
        return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));

    // <prefix>/drive_c/windows/win.ini -> <prefix>/dosdevices
    QDir prefix = QFileInfo(winIniPath).absoluteDir();
    prefix.cdUp();
    // Two steps up from the windows folder: "/p/drive_c/windows/win.ini" gives "/p", so dosdevices
    // is "/p/dosdevices".
    prefix.cdUp();
    const QString dosdevices = prefix.absolutePath() + QStringLiteral("/dosdevices");
    // The letter is lowered and gets its colon, e.g. "C" becomes "c:".
    const QString letter = m.captured(1).toLower() + QLatin1Char(':');
    QString local = kape::paths::findEntryNoCase(dosdevices, letter);
    if (local.isEmpty())
        local = dosdevices + QLatin1Char('/') + letter;
    // Both separators split the path and empty parts are dropped, so "\a\\b\" gives "a" and "b".
    const QStringList parts = m.captured(2).split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString found = kape::paths::findEntryNoCase(local, part);
        // Once a component is not found it is appended as written; later components are then
        // looked up under a path that does not exist and are also kept as written.
        local = found.isEmpty() ? local + QLatin1Char('/') + part : found;
    }
    return local;
}

} // namespace kape::ausw

namespace {
QString profileValue(const QString &file, const char *section, const char *key)
{
    return QString::fromStdString(kape::ini::readProfileString(file.toStdString(), section, key)).trimmed();
}
} // namespace

QString fGetZUKDatenpfad()
{
    const QString winIni = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("WinIni")).trimmed();
    if (winIni.isEmpty())
        return {};
    QString iniFile = profileValue(winIni, "BROLAN ZUK417-01", "ZUK417INI");
    // The newer section is read first. Only when it gives nothing is the older one tried, and a
    // hit there shows message 50050/50051 before going on.
    if (iniFile.isEmpty()) {
        iniFile = profileValue(winIni, "BROLAN ZUK417-0", "ZUK417INI");
        if (iniFile.isEmpty())
            return {};
        fMsgBox(QStringLiteral("50050, 50051"), vbInformation + vbOKOnly, QStringLiteral("50052"));
    }
    // The INI file's own name is a Windows path too, so it is mapped before it is read.
    const QString folderText = profileValue(kape::ausw::fWinePathToLocal(iniFile, winIni), "PATH", "ZUK417DATEN");
    if (folderText.isEmpty())
        return {};
    QString folder = kape::ausw::fWinePathToLocal(folderText, winIni);
    // Trailing slashes go, but a lone "/" is kept.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (kape::paths::findEntryNoCase(folder, QStringLiteral("kebrolan.mdb")).isEmpty())
        return {};
    return folder;
}

QString fZUKSettingsProblem()
{
    const QString winIni = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("WinIni")).trimmed();
    if (winIni.isEmpty())
        return fGetText(5604);
    // A directory or a missing path both fail this test.
    if (!QFileInfo(winIni).isFile())
        return fGetText(5605).arg(winIni);
    return {};
}
