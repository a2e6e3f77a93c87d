// The main window's work on the data folder: the settings item, moving the
// data folder, and opening the backup form.
#include "Ausw/shell/mdiAusw.h"

#include "Ausw/shell/BackupSafety.h"
#include "Ausw/shell/DataFolderMove.h"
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
        list += QStringLiteral(", %") + why;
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
    auto finish = [this]() {
        uShowWait(false);
        setEnabled(true);
        gbDataFolderBusy = false;
    };
    // 1, 2.
    uShowWait(true, fGetText(4298));
    uCloseAllViews();

    // 3. The logging program ends.
    const LoggerStop stop = fStopLogging(fClock());
    if (stop.outcome != LoggerStop::Stopped) {
        if (stop.outcome == LoggerStop::Failed)
            uMoveFailedMessage(0, stop.error);
        uShowFromProjekte();
        finish();
        return false;
    }
    // 4 to 6.
    uWaitWithEvents(fClock(), 1000);
    uCloseDatabases();
    uWaitWithEvents(fClock(), 1000);

    // 7. The copy, checked; then the settings.
    const bool newExisted = QFileInfo::exists(newPath);
    long lastFileOp = uMoveOpCopy(oldPath + QStringLiteral("/*.*"), newPath);
    QString why;
    if (lastFileOp != 0)
        why = fFileOpLastError();
    if (why.isEmpty() && lastFileOp == 0)
        why = kape::ausw::restrictTree(newPath);   // owner-only, as set-up made the old one
    if (why.isEmpty() && lastFileOp == 0)
        why = fCompareTrees(oldPath, newPath);
    if (why.isEmpty() && lastFileOp == 0)
        why = fCheckProjectsDb(newPath);
    const QString storedBefore = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad"));
    if (why.isEmpty() && lastFileOp == 0 && !uMoveOpWriteDatenpfad(sNewPath))
        why = QStringLiteral("the setting Datenpfad cannot be written (%1)").arg(kape::settings::settingsFile());
    if (lastFileOp != 0 || !why.isEmpty()) {
        // Everything back as it was: settings, old folder, databases, logging.
        if (fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad")) != storedBefore)
            fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad"), storedBefore);
        if (!newExisted && QFileInfo::exists(newPath))
            uMoveOpRemove(newPath);
        gDataPath = oldPath;
        fOpenProjekteDB();
        QString restartError;
        fRestartLogging(stop, fClock(), 2000, &restartError);
        uShowFromProjekte();
        finish();
        uMoveFailedMessage(lastFileOp, why.isEmpty() ? restartError : why);
        return false;
    }
    // 8. The switch.
    gDataPath = newPath;

    // 9. The logging program on the new folder.
    QString restartError;
    const bool restarted = fRestartLogging(stop, fClock(), 2000, &restartError);

    // 10, 11.
    if (!fOpenProjekteDB()) {
        // The old folder stays: the new one does not serve.
        uShowFromProjekte();
        finish();
        return false;
    }
    uShowFromProjekte();

    // 12. The old folder goes.
    lastFileOp = uMoveOpRemove(oldPath);
    const bool removed = lastFileOp == 0 && !QFileInfo::exists(oldPath);
    finish();
    if (!restarted)
        uMoveFailedMessage(0, restartError);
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
