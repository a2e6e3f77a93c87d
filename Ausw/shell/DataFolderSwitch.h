// The evaluation program's side of the data-folder lock and journal
// (shared/DataFolderGuard.h): taking the lock for a move or a restore, and
// ending an interrupted one at the start.
//
// fLockDataFolder waits a bounded time (events let through) for a logging
// program that has just been ended to let the lock go; a lock still held
// after that is refused with the reason. The caller shows
// uDataFolderInUseMessage then and changes nothing.
//
// fRecoverDataFolderAtStart runs before the program opens any database:
// without a journal beside the data folder it does nothing. With one it
// takes the lock (waiting as above), ends the interrupted operation and
// tells the user what it did (5103 completed, 5104 undone, title 5106).
// False when it could not (5105 with the reason): the program must end
// without using the data folder.
#pragma once

#include "platform/serial/SerialLine.h"
#include "shared/DataFolderGuard.h"

#include <QString>

// How long a move or restore waits for the lock, in ms of the clock.
inline constexpr std::int64_t kDataFolderLockPatienceMs = 10000;

kape::datafolder::DataFolderLock::Result fLockDataFolder(kape::datafolder::DataFolderLock &lock,
                                                         const QString &folder, kape::serial::Clock &clock,
                                                         QString *why);

// 5101 with the reason, title 5100.
void uDataFolderInUseMessage(const QString &why);

bool fRecoverDataFolderAtStart(const QString &dataFolder, kape::serial::Clock &clock);
