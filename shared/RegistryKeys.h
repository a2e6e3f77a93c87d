// Key paths and fixed names of the settings layout. Every key lies under
// HKEY_LOCAL_MACHINE; setup creates the keys, the programs never do.
#pragma once

#include <QChar>
#include <QString>

// Product key: Datenpfad, Auswertepfad, Protokollierpfad, Hilfepfad,
// Datensicherungspfad, LangdatFile, LangdatNumber, UserName, UserCompany, XPwd.
inline const QString kProductKey = QStringLiteral("Software\\Brolan\\KAPE 417");
// Evaluation program: Executable.
inline const QString kEvalKey = QStringLiteral("Software\\Brolan\\KAPE 417\\Dazuduvivu");
// Window positions of the evaluation program's forms: kEvalWindowKey + "\\" + form name.
inline const QString kEvalWindowKey = QStringLiteral("Software\\Brolan\\KAPE 417\\Dazuduvivu\\WindowPosition");
// Height, Width, Top, Left, WinState of the main window.
inline const QString kMainWindowKey = QStringLiteral("Software\\Brolan\\KAPE 417\\Dazuduvivu\\WindowPosition\\mdiAusw");
// Row height and column widths of the evaluation grid.
inline const QString kGridLayoutKey = QStringLiteral("Software\\Brolan\\KAPE 417\\Dazuduvivu\\GridLayout\\Dazuduvivu");
// Logging program: Executable, FalseCodeCheck.
inline const QString kLoggingKey = QStringLiteral("Software\\Brolan\\KAPE 417\\Zugangsprotokollierung");
// Top, Left of the logging program's configuration dialog.
inline const QString kLoggingWindowKey = QStringLiteral("Software\\Brolan\\KAPE 417\\Zugangsprotokollierung\\WindowPosition");
// COM<n> = device path of serial port n.
inline const QString kPortsKey = QStringLiteral("Software\\Brolan\\KAPE 417\\Ports");
// Value "KAPE_Protokollierung": the logging program starts with the session.
inline const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString kRunValueName = QStringLiteral("KAPE_Protokollierung");

// Interface n (1 to 4): Projekt_ID, InterfaceAtCom, StartAuto, Started.
inline QString interfaceKey(int n)
{
    return kLoggingKey + QStringLiteral("\\Interface ") + QString::number(n);
}

// Start-up password (XPwd). The no-password form is the marker followed by
// filler; only its first character counts. A hashed password begins with
// the hash tag. Both begin with control characters that no typed password
// can begin with.
inline constexpr QChar kNoPasswordMarker = QChar(0x01);
inline const QString kPasswordHashTag = QStringLiteral("\x02" "KPH$");

// The no-password form: the marker and 5 to 15 filler characters with
// random codes from 32 to 161.
QString makeNoPasswordValue();
