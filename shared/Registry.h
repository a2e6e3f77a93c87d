// Settings access for both programs: read, write and delete values of the
// machine-wide settings (the settings file, see platform/ini/IniFile.h).
//
// fGetRegValue gives every value as text: a string as stored (up to its first
// NUL), a DWORD as signed decimal. A missing value, a value in a missing key
// and a string of more than 1023 characters read as "".
// fSetRegValue writes byte, 16-bit and 32-bit whole numbers as DWORDs and
// every other value (text, Boolean, floating point, date) as a string; it
// never creates a key: writing into a missing key answers 2 and changes
// nothing. Results are Windows error codes, 0 = success.
//
// The value "KAPE_Protokollierung" of kRunKey is the session autostart entry
// $XDG_CONFIG_HOME/autostart/KAPE_Protokollierung.desktop: reading gives the
// program path it starts ("" when there is none), writing an absolute program
// path creates the entry, deleting removes it.
#pragma once

#include <QString>
#include <QVariant>

enum class RegRoot { LocalMachine };
inline constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;

// Windows error codes the three routines answer.
inline constexpr long REG_ERROR_SUCCESS = 0;
inline constexpr long REG_ERROR_FILE_NOT_FOUND = 2;    // key or value missing
inline constexpr long REG_ERROR_ACCESS_DENIED = 5;     // file not readable or writable
inline constexpr long REG_ERROR_INVALID_PARAMETER = 87; // bad name or value

QString fGetRegValue(RegRoot root, const QString &keyPath, const QString &valueName);
long fSetRegValue(RegRoot root, const QString &keyPath, const QString &valueName, const QVariant &value);
long fDeleteRegValue(RegRoot root, const QString &keyPath, const QString &valueName);

namespace kape::settings {

// The settings file in use ($KAPE417_SETTINGS, else the XDG default).
QString settingsFile();
// $XDG_CONFIG_HOME/autostart (XDG_CONFIG_HOME defaults to ~/.config).
QString autostartFolder();
// Path of the autostart entry for a Run value name.
QString autostartFile(const QString &valueName);

} // namespace kape::settings
