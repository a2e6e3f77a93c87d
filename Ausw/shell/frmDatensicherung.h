// The backup form: backs the data folder up into one ZIP file (mode
// Backup) or puts such a file back in its place (mode Restore), over
// Backup.h. The form closes itself after a backup or restore, whatever the
// outcome; while one runs (bBusy) it refuses to close (50640/50641/50642).
//
// Restore, in this order: the question 50570/50571/50572 (Yes goes on);
// the file is checked (no backup: 50562, nothing else happens, the logging
// program runs on); the views close; the logging program is ended
// (LoggerControl.h; Cancel of its bounded wait ends the restore with
// nothing changed); the databases close; restoreBackup; the projects
// database reopens (else 50070 with the reason, title 50072, the tree
// disabled and the status "2725 4601"; the program goes on); the logging
// program restarts when it ran, with "/PROJ_TEST" when an interface logged
// or starts automatically, and logging comes back on every interface that
// logged -- after a failure as after success; once it has, 50550 (or the
// failed restart, or the interfaces that do not log, LoggerControl.h); then
// the outcome: 50559, or 50563, 50564 (disk full) or 50565 with the reason;
// when the old data could not be put back, 5306, 5305 (disk full) or 5304
// instead, and 50568 naming the folder that still holds them. Title 50558.
//
// Backup: no file chosen 50600/50601; a failure 50567 with the text of its
// kind (2048 + code) and the system's reason, title 50560; success 50561.
#pragma once

#include "Ausw/shell/Backup.h"

#include <QDialog>
#include <QString>

class HTMLHelp;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class mdiAusw;

class frmDatensicherung : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Backup = 0, Restore = 1 };
    // mainWindow: the window whose views a restore closes and sets again
    // afterwards (nullptr: none); help: its help object.
    frmDatensicherung(Mode mode, mdiAusw *mainWindow = nullptr, HTMLHelp *help = nullptr);
    ~frmDatensicherung() override;

    Mode mode() const { return m_mode; }
    bool bBusy = false;
    // The file operations of the restore (empty: the real ones; tests
    // inject failures).
    kape::ausw::RestoreFileOps restoreOps;

    // The handlers.
    void cmdZF_Click();
    void cmdUZF_Click();
    void cmdZip_Click();
    void cmdUnzip_Click();
    void cmdCancel_Click(int index);
    // The help topic of the mode (43 backup, 52 restore).
    int helpContext() const;

    QTabWidget *tabCtrl = nullptr;
    QLabel *lbl[4] = {};
    QLabel *lblZF = nullptr;
    QLabel *lblUZF = nullptr;
    QPushButton *cmdZF = nullptr;
    QPushButton *cmdUZF = nullptr;
    QPushButton *cmdZip = nullptr;
    QPushButton *cmdUnzip = nullptr;
    QPushButton *cmdCancel[2] = {};
    QProgressBar *dzStatZipMajor = nullptr;
    QProgressBar *dzStatZipMinor = nullptr;
    QProgressBar *dzStatUnZipMajor = nullptr;
    QProgressBar *dzStatUnZipMinor = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void Form_Load();
    void uDoZip();
    void uDoUnzip();
    // Controls disabled and the hourglass while work runs.
    void uSetWorking(bool working);
    // A choice of either browse button; save: the backup target.
    void uChooseFile(bool save);
    bool fRefuseClose();

    Mode m_mode;
    mdiAusw *m_main = nullptr;
    HTMLHelp *m_help = nullptr;
    bool m_done = false;
};

// Sets a progress bar as the backup form does: percent and text when the
// percent changes, else the text alone when it differs. withText false:
// the percent only.
void uSetStatus(QProgressBar *bar, int percent, const QString &text, bool withText = true);
