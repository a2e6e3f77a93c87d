// The main window's work on the data folder: the settings item, moving the
// data folder, and opening the backup form.
#include "Ausw/shell/mdiAusw.h"

#include "Ausw/shell/BackupSafety.h"
#include "Ausw/shell/DataFolderMove.h"
#include "Ausw/shell/DataFolderSwitch.h"
#include "Ausw/shell/Handover.h"
#include "Ausw/shell/LoggerControl.h"
#include "Ausw/shell/frmDatensicherung.h"
#include "Ausw/shell/frmSettings.h"
#include "Ausw/shell/modAusw.h"
#include "platform/serial/PosixSerialLine.h"
#include "shared/FileCopyIO.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"
#include "shared/frmWait.h"

#include <QFileInfo>
#include <QToolBar>

namespace {

// The program's own error number of a failed move (0x800403E8).
constexpr qint32 kMoveError = qint32(0x800403E8u);

void uMoveFailedMessage(long lastFileOp, const QString &why)
{
    QString list = QStringLiteral("50140, %(Err: %1 : %2)").arg(kMoveError).arg(fHex(qint32(lastFileOp)));
    if (!why.isEmpty())
        list += QStringLiteral(", ") + fReasonItems(why);
    fMsgBox(list, vbInformation, QStringLiteral("50142"));
}

}  // namespace

kape::serial::Clock &mdiAusw::fClock() const
{
    return m_clock ? *m_clock : kape::serial::systemClock();
}

void mdiAusw::uShowSettings()
{
    frmSettings dlg(this, &m_hHelp);
    dlg.exec();
    if (dlg.iButton == 1) {
        // 1. The language, for the next start.
        qint32 stored = 1;
        const QString text = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("LangdatNumber"));
        if (text.trimmed().isEmpty() || !kape::lang::toWholeNumber(text, &stored))
            stored = 1;
        if (dlg.bNewLanguage != stored) {
            fMsgBox(QStringLiteral("50700"), vbInformation, QStringLiteral("50701"));
            uSaveLangdatNumber(dlg.bNewLanguage);
        }
        // 2. The data folder.
        if (dlg.sNewDataPath != gDataPath)
            uChangeDatenpfad(dlg.sNewDataPath, gDataPath);
    }
}

void mdiAusw::uCloseAllViews()
{
    m_tree->uCollapseAll();
    while (m_active) {
        AuswView *v = m_active;
        m_active = nullptr;
        v->uUnload();
    }
    fSetSymbView(QStringLiteral("ROOT"));
    fSetMenuView(QStringLiteral("ROOT"));
}

void mdiAusw::uShowFromProjekte()
{
    if (!gdbProjekte.isOpen() || !grsProjekte.isValid()) {
        tbarTree->setEnabled(false);
        m_tree->setEnabled(false);
        uSetStatusText(1, fGetText(2725) + QLatin1Char(' ') + fGetText(4601));
        return;
    }
    if (grsProjekte.eof() && grsProjekte.bof() && grsProjekte.recordCount() == 0) {
        tbarTree->setEnabled(false);
        m_tree->setEnabled(false);
        fMsgBox(QStringLiteral("50080, 50081"), vbInformation, QStringLiteral("50082"));
        uSetStatusText(1, fGetText(2725) + QLatin1Char(' ') + fGetText(2080));
        return;
    }
    tbarTree->setEnabled(true);
    m_tree->setEnabled(true);
    m_tree->fSelectNode(QStringLiteral("PROJ_DEF"));
    uAktForTreeViewClick();
}

bool mdiAusw::uChangeDatenpfad(const QString &sNewPath, const QString &sOldPath)
{
    // The old folder as it was passed: every later use goes through this copy.
    const QString oldPath = fStripBackslash(sOldPath);
    const QString newPath = fStripBackslash(sNewPath);

    // Refused before anything closes: copy-then-delete would destroy the data.
    if (newPath.isEmpty() || fIsRefusedMoveTarget(newPath, oldPath)) {
        fMsgBox(QStringLiteral("50710, 50711"), vbInformation, QStringLiteral("50712"));
        return false;
    }
    if (!QFileInfo(oldPath).isDir()) {
        uMoveFailedMessage(0, QStringLiteral("%1: the data folder does not exist").arg(oldPath));
        return false;
    }

    gbDataFolderBusy = true;
    setEnabled(false);
    // The wait form shows while the move works and is gone before any
    // message.
    auto finish = [this]() {
        uShowWait(false);
        setEnabled(true);
        gbDataFolderBusy = false;
    };
    // 1, 2.
    uShowWait(true, fGetText(4298));
    uCloseAllViews();

    // 3. The logging program ends.
    const LoggerStop stop = fStopLogging(fClock(), [](bool asking) {
        if (asking)
            uShowWait(false);
        else
            uShowWait(true, fGetText(4298));
    });
    if (stop.outcome != LoggerStop::Stopped) {
        finish();
        uShowFromProjekte();
        if (stop.outcome == LoggerStop::Failed)
            uMoveFailedMessage(0, stop.error);
        return false;
    }
    // No other program may use the old folder while it is moved, also one
    // this program cannot see, nor the new one (a data folder another
    // logging program writes into would be overwritten); the locks are held
    // until the journals are cleared. A new folder whose parent does not
    // exist yet is nobody's.
    namespace guard = kape::datafolder;
    guard::DataFolderLock lock;
    guard::DataFolderLock newLock;
    {
        QString lockWhy;
        guard::DataFolderLock::Result locked = fLockDataFolder(lock, oldPath, fClock(), &lockWhy);
        if (locked == guard::DataFolderLock::Result::Locked && QFileInfo(QFileInfo(newPath).absolutePath()).isDir()
            && newLock.acquire(newPath, &lockWhy) == guard::DataFolderLock::Result::Busy)
            locked = guard::DataFolderLock::Result::Busy;
        if (locked != guard::DataFolderLock::Result::Locked) {
            lock.release();
            newLock.release();
            const LoggerRestart restart = fRestartLogging(stop, fClock(), 2000);
            finish();
            uShowFromProjekte();
            uDataFolderInUseMessage(lockWhy);
            uReportRestart(stop, restart, QStringLiteral("50142"));
            return false;
        }
    }
    // 4 to 6.
    uWaitWithEvents(fClock(), 1000);
    uCloseDatabases();
    uWaitWithEvents(fClock(), 1000);

    // 7. The copy, checked; then the settings. The journal beside the old
    //    folder comes first, the one beside the new folder once the copy is
    //    checked: a crash is ended by the next start (DataFolderGuard.h).
    const bool newExisted = QFileInfo::exists(newPath);
    guard::Journal journal;
    journal.op = QStringLiteral("move");
    journal.oldFolder = guard::normalFolder(oldPath);
    journal.newFolder = guard::normalFolder(newPath);
    journal.newExisted = newExisted;
    long lastFileOp = 0;
    QString why;
    guard::writeJournal(oldPath, journal, &why);
    if (why.isEmpty()) {
        lastFileOp = uMoveOpCopy(oldPath + QStringLiteral("/*.*"), newPath);
        if (lastFileOp != 0)
            why = fFileOpLastError();
    }
    guard::stopPoint("move-copying");
    if (why.isEmpty() && lastFileOp == 0)
        why = kape::ausw::restrictTree(newPath);   // owner-only, as set-up made the old one
    if (why.isEmpty() && lastFileOp == 0)
        why = fCompareTrees(oldPath, newPath);
    if (why.isEmpty() && lastFileOp == 0)
        why = fCheckProjectsDb(newPath);
    if (why.isEmpty() && lastFileOp == 0)
        guard::writeJournal(newPath, journal, &why);
    guard::stopPoint("move-copied");
    const QString storedBefore = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad"));
    if (why.isEmpty() && lastFileOp == 0 && !uMoveOpWriteDatenpfad(sNewPath))
        why = QStringLiteral("the setting Datenpfad cannot be written (%1)").arg(kape::settings::settingsFile());
    if (lastFileOp != 0 || !why.isEmpty()) {
        // Everything back as it was: settings, old folder, databases, logging.
        if (fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad")) != storedBefore)
            fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad"), storedBefore);
        if (!newExisted && QFileInfo::exists(newPath))
            uMoveOpRemove(newPath);
        guard::clearJournal(newPath);
        guard::clearJournal(oldPath);
        lock.release();
        newLock.release();
        gDataPath = oldPath;
        const QString notOpened = fOpenProjekteDBWhy();
        const LoggerRestart restart = fRestartLogging(stop, fClock(), 2000);
        finish();
        if (!notOpened.isEmpty())
            uReportProjekteDBNotOpened(notOpened);
        uShowFromProjekte();
        uReportRestart(stop, restart, QStringLiteral("50142"));
        uMoveFailedMessage(lastFileOp, why);
        return false;
    }
    // 8. The switch.
    guard::stopPoint("move-switched");
    gDataPath = newPath;
    // 9 comes after 12: the logging program is started again once the old
    // folder is gone and the lock given up, so that it finds the data folder
    // settled.
    auto settle = [&]() {
        guard::clearJournal(oldPath);
        guard::clearJournal(newPath);
        lock.release();
        newLock.release();
        return fRestartLogging(stop, fClock(), 2000);
    };

    // 10, 11.
    const QString notOpened = fOpenProjekteDBWhy();
    if (!notOpened.isEmpty()) {
        // The old folder stays: the new one does not serve.
        const LoggerRestart restart = settle();
        finish();
        uReportProjekteDBNotOpened(notOpened);
        uShowFromProjekte();
        uReportRestart(stop, restart, QStringLiteral("50142"));
        return false;
    }

    // 12. The old folder goes; then 9, the logging program on the new folder.
    lastFileOp = uMoveOpRemove(oldPath);
    const bool removed = lastFileOp == 0 && !QFileInfo::exists(oldPath);
    guard::stopPoint("move-deleted");
    const LoggerRestart restart = settle();
    finish();
    uShowFromProjekte();
    // The move is complete; a restart that failed is told as such.
    uReportRestart(stop, restart, QStringLiteral("50142"), QStringLiteral("5303"));
    if (!removed)
        fMsgBox(QStringLiteral("50140, 50141, %(") + oldPath + QStringLiteral(")"), vbInformation,
                QStringLiteral("50142"));
    return true;
}

void mdiAusw::uShowDatensicherung(int iMode)
{
    frmDatensicherung form(iMode == 1 ? frmDatensicherung::Mode::Restore : frmDatensicherung::Mode::Backup, this,
                           &m_hHelp);
    form.exec();
}
