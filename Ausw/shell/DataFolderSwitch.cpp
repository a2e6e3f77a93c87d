/*
 * Takes the data-folder lock with a bounded retry on the given clock, shows the in-use message,
 * and at start ends an operation that a journal left behind. fRecoverDataFolderAtStart runs the
 * recovery only when it got the lock. It releases the lock before reporting, whatever happened.
 */
#include "Ausw/shell/DataFolderSwitch.h"

#include "Ausw/shell/LoggerControl.h"
#include "shared/MsgBox.h"

using kape::datafolder::DataFolderLock;

DataFolderLock::Result fLockDataFolder(DataFolderLock &lock, const QString &folder, kape::serial::Clock &clock,
                                       QString *why)
{
    const std::int64_t deadline = clock.nowMs() + kDataFolderLockPatienceMs;
    for (;;) {
        const DataFolderLock::Result r = lock.acquire(folder, why);
        // Only Busy is retried; Locked and every other result return at once. With 10000 ms
        // patience and 250 ms waits, that is about 40 tries before Busy is answered.
        if (r != DataFolderLock::Result::Busy || clock.nowMs() >= deadline)
            return r;
        uWaitWithEvents(clock, 250);
    }
}

void uDataFolderInUseMessage(const QString &why)
{
    fMsgBox(QStringLiteral("5101, ") + fReasonItems(why), vbExclamation, QStringLiteral("5100"));
}

bool fRecoverDataFolderAtStart(const QString &dataFolder, kape::serial::Clock &clock)
{
    namespace guard = kape::datafolder;
    if (!guard::hasJournal(dataFolder))
        return true;
    DataFolderLock lock;
    QString why;
    guard::Recovery r;
    if (fLockDataFolder(lock, dataFolder, clock, &why) != DataFolderLock::Result::Locked)
        r = {guard::Recovery::Outcome::Failed, why};
    else
        r = guard::recoverDataFolder(dataFolder);
    lock.release();
    const guard::RecoveryMessage m = guard::recoveryMessage(r);
    if (!m.list.isEmpty())
        fMsgBox(m.list, m.icon, QStringLiteral("5106"));
    if (r.outcome != guard::Recovery::Outcome::Failed)
        return true;
    return false;
}
