// Where the programming software keeps its data.
//
// The programming software runs under Wine. Its WIN.INI is the file that the
// settings value `WinIni` of the product key names (setup sets it); that file
// is only read. WIN.INI names the software's INI file, which names the data
// folder. Both are Windows paths: a drive letter maps through the Wine
// prefix's `dosdevices` links (the prefix holding drive_c/windows/win.ini),
// each component found without regard to case; a Linux path stays as it is.
#pragma once

#include <QString>

namespace kape::ausw {

// The local path of a path read from the programming software's files.
// "X:\a\b" -> <prefix>/dosdevices/x:/a/b with each existing component in
// its stored letter case (components that do not exist are kept as written);
// "/a/b" stays; "" stays "".
QString fWinePathToLocal(const QString &windowsPath, const QString &winIniPath);

} // namespace kape::ausw

// The programming software's data folder (holding kebrolan.mdb, name
// compared without regard to case), or "" when it cannot be found. Found
// only through the older WIN.INI section: message 50050/50051 first.
QString fGetZUKDatenpfad();

// Why the programming software's data cannot be reached, as far as the
// settings tell it: text 5604 when the settings value `WinIni` is not set,
// 5605 (with the path) when it names no file; "" otherwise.
QString fZUKSettingsProblem();
