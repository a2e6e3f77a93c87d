/*
 * Builds a two-page dialog in code, a backup page and a restore page, and runs both operations.
 * Only the page of the dialog's mode is usable. The browse buttons fill the path labels through
 * uChooseFile. The start buttons disable the controls, show the wait cursor and run uDoZip or
 * uDoUnzip, which feed progress into the bars through uSetStatus and pump events so the bars
 * repaint. bBusy is true only while an operation runs, and during that time the close, Escape and
 * Cancel paths all refuse to close.
 */
#include "Ausw/shell/frmDatensicherung.h"

#include "Ausw/shell/AuswShell.h"
#include "Ausw/shell/Backup.h"
#include "Ausw/shell/BackupSafety.h"
#include "Ausw/shell/FileChooser.h"
#include "Ausw/shell/DataFolderSwitch.h"
#include "Ausw/shell/Handover.h"
#include "Ausw/shell/LoggerControl.h"
#include "Ausw/shell/mdiAusw.h"
#include "Ausw/shell/modAusw.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace kape::ausw;

namespace {

// Each bar runs from 0 to 100 and shows its percent text; uSetStatus can later put an item name in
// front of it.
QProgressBar *statusBar(QWidget *parent, const QString &name)
{
    auto *b = new QProgressBar(parent);
    b->setObjectName(name);
    b->setRange(0, 100);
    b->setValue(0);
    b->setTextVisible(true);
    return b;
}

QLabel *pathLabel(QWidget *parent, const QString &name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(280);
    return l;
}

// Sets the wait cursor for one scope; the destructor restores it on every exit from that scope, an
// exception included.
struct Hourglass {
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Writes to the bar only when something changed, to avoid needless repaints. Example: percent 40
// with text "a.dat" sets the format "a.dat  %p%", shown as "a.dat  40%"; an empty text gives just
// "40%". With withText false the format is never touched, even when the value changes.
void uSetStatus(QProgressBar *bar, int percent, const QString &text, bool withText)
{
    if (!bar)
        return;
    const QString format = text.isEmpty() ? QStringLiteral("%p%") : text + QStringLiteral("  %p%");
    if (bar->value() != percent) {
        bar->setValue(percent);
        if (withText)
            bar->setFormat(format);
    } else if (withText && bar->format() != format) {
        bar->setFormat(format);
    }
}

frmDatensicherung::frmDatensicherung(Mode mode, mdiAusw *mainWindow, HTMLHelp *help)
    : QDialog(mainWindow), m_mode(mode), m_main(mainWindow), m_help(help)
{
    setObjectName(QStringLiteral("frmDatensicherung"));
    setModal(true);
    tabCtrl = new QTabWidget(this);
    tabCtrl->setObjectName(QStringLiteral("tabCtrl"));
    // Page 0 is the backup page and page 1 the restore page; each widget below is parented to the
    // page it appears on.
    QWidget *pages[2] = {new QWidget(tabCtrl), new QWidget(tabCtrl)};
    tabCtrl->addTab(pages[0], QString());
    tabCtrl->addTab(pages[1], QString());
    const int tags[4] = {2003, 2004, 2008, 2009};
    // Label i goes on page i / 2, so labels 0 and 1 are on the backup page and 2 and 3 on the
    // restore page; each carries its text number in the "tag" property.
    for (int i = 0; i < 4; ++i) {
        lbl[i] = new QLabel(pages[i / 2]);
        lbl[i]->setObjectName(QStringLiteral("lbl_%1").arg(i));
        lbl[i]->setProperty("tag", tags[i]);
        lbl[i]->setWordWrap(true);
    }
    lblZF = pathLabel(pages[0], QStringLiteral("lblZF"));
    lblUZF = pathLabel(pages[1], QStringLiteral("lblUZF"));
    // Tag 0 leaves the "tag" property unset; auto-default is off so that no button becomes the
    // default that Enter presses.
    auto button = [this](QWidget *parent, const QString &name, int tag) {
        auto *b = new QPushButton(parent);
        b->setObjectName(name);
        if (tag)
            b->setProperty("tag", tag);
        b->setAutoDefault(false);
        return b;
    };
    cmdZF = button(pages[0], QStringLiteral("cmdZF"), 0);
    cmdUZF = button(pages[1], QStringLiteral("cmdUZF"), 0);
    cmdZip = button(pages[0], QStringLiteral("cmdZip"), 2006);
    cmdUnzip = button(pages[1], QStringLiteral("cmdUnzip"), 2011);
    // Each page has its own Cancel button, and both call the same handler, which ignores the
    // index.
    for (int i = 0; i < 2; ++i) {
        cmdCancel[i] = button(pages[i], QStringLiteral("cmdCancel_%1").arg(i), 2012);
        connect(cmdCancel[i], &QPushButton::clicked, this, [this, i] { cmdCancel_Click(i); });
    }
    connect(cmdZF, &QPushButton::clicked, this, [this] { cmdZF_Click(); });
    connect(cmdUZF, &QPushButton::clicked, this, [this] { cmdUZF_Click(); });
    connect(cmdZip, &QPushButton::clicked, this, [this] { cmdZip_Click(); });
    connect(cmdUnzip, &QPushButton::clicked, this, [this] { cmdUnzip_Click(); });
    dzStatZipMajor = statusBar(pages[0], QStringLiteral("dzStatZipMajor"));
    dzStatZipMinor = statusBar(pages[0], QStringLiteral("dzStatZipMinor"));
    dzStatUnZipMajor = statusBar(pages[1], QStringLiteral("dzStatUnZipMajor"));
    dzStatUnZipMinor = statusBar(pages[1], QStringLiteral("dzStatUnZipMinor"));

    // Both pages share one layout: caption, path label with browse button, second caption, overall
    // bar, item bar, and the start and Cancel buttons at the bottom right.
    auto layoutPage = [](QWidget *page, QLabel *l0, QLabel *path, QPushButton *browse, QLabel *l1, QProgressBar *major,
                         QProgressBar *minor, QPushButton *start, QPushButton *cancel) {
        auto *v = new QVBoxLayout(page);
        v->addWidget(l0);
        auto *row = new QHBoxLayout;
        row->addWidget(path, 1);
        row->addWidget(browse);
        v->addLayout(row);
        v->addWidget(l1);
        v->addWidget(major);
        v->addWidget(minor);
        v->addStretch(1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(start);
        buttons->addWidget(cancel);
        v->addLayout(buttons);
    };
    layoutPage(pages[0], lbl[0], lblZF, cmdZF, lbl[1], dzStatZipMajor, dzStatZipMinor, cmdZip, cmdCancel[0]);
    layoutPage(pages[1], lbl[2], lblUZF, cmdUZF, lbl[3], dzStatUnZipMajor, dzStatUnZipMinor, cmdUnzip, cmdCancel[1]);
    auto *top = new QVBoxLayout(this);
    top->addWidget(tabCtrl);
    resize(520, 300);

    Form_Load();
    // The opener's set-up of the mode.
    const int shown = m_mode == Mode::Backup ? 0 : 1;
    tabCtrl->setCurrentIndex(shown);
    tabCtrl->setTabEnabled(1 - shown, false);
    setWindowTitle(fGetText(m_mode == Mode::Backup ? 2000 : 2007));
    // The browse buttons have no tag, so their caption is set here from the mode.
    if (m_mode == Mode::Backup)
        cmdZF->setText(fGetText(2005));
    else
        cmdUZF->setText(fGetText(2010));
}

frmDatensicherung::~frmDatensicherung()
{
}

void frmDatensicherung::Form_Load()
{
    uSetFormTexts(this);
    tabCtrl->setTabText(0, fGetText(2001));
    tabCtrl->setTabText(1, fGetText(2002));
    uCenterForm(this, parentWidget());
}

int frmDatensicherung::helpContext() const
{
    return m_mode == Mode::Backup ? 43 : 52;
}

void frmDatensicherung::keyPressEvent(QKeyEvent *event)
{
    // F1 shows the mode's help topic, through the given help object when there is one, and the key
    // goes no further. Every other key, Escape included, goes to QDialog, where Escape ends in
    // reject().
    if (event->key() == Qt::Key_F1 && fHelpAvailable()) {
        if (m_help)
            uShowHelpTopic(*m_help, helpContext());
        else
            uShowHelpTopic(helpContext());
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- closing ---------------------------------------------------------------

bool frmDatensicherung::fRefuseClose()
{
    // The progress callbacks call processEvents, so close requests, Escape and Cancel can arrive
    // while an operation runs; each of them lands here and is refused with a message.
    if (!bBusy)
        return false;
    fMsgBox(QStringLiteral("50640, 50641"), vbInformation, QStringLiteral("50642"));
    return true;
}

void frmDatensicherung::closeEvent(QCloseEvent *event)
{
    if (fRefuseClose()) {
        // ignore() keeps the window open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmDatensicherung::reject()
{
    if (fRefuseClose())
        return;
    QDialog::reject();
}

void frmDatensicherung::cmdCancel_Click(int)
{
    if (fRefuseClose())
        return;
    // Cancel only hides the dialog; the object itself stays.
    hide();
}

// ---- choosing the files -----------------------------------------------------

void frmDatensicherung::uChooseFile(bool save)
{
    // With save, the backup page's label and a save dialog are used; otherwise the restore page's
    // label and an open dialog.
    QLabel *label = save ? lblZF : lblUZF;
    QString start = label->text();
    // The start folder is the label's current path; without one, the stored backup folder if it
    // still exists; otherwise the home folder.
    if (start.isEmpty()) {
        start = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datensicherungspfad"));
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
    }
    FileChooser &chooser = fFileChooser();
    const QString chosen = save ? chooser.chooseSaveFile(this, fGetText(2084), start, fGetText(2083), QStringLiteral("ZIP"))
                                : chooser.chooseOpenFile(this, fGetText(2083), start, fGetText(2081));
    if (chosen.isEmpty())
        return;   // cancelled: nothing changes
    const QString file = backupFileName(QFileInfo(chosen).absoluteFilePath());
    label->setText(file);
    // A path inside the data folder is refused by clearing the label: cmdZip_Click's empty check
    // then stops a backup, and a restore receives an empty path.
    if (isInsideDataFolder(file, gDataPath)) {
        fMsgBox(QStringLiteral("50710, 50711"), vbInformation, QStringLiteral("50712"));
        label->clear();
    }
    // The folder is stored even when the choice was refused, so the next browse starts there.
    fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datensicherungspfad"),
                 QFileInfo(file).absolutePath());
}

void frmDatensicherung::cmdZF_Click() { uChooseFile(true); }
void frmDatensicherung::cmdUZF_Click() { uChooseFile(false); }

void frmDatensicherung::uSetWorking(bool working)
{
    // The title-bar close and Escape stay available while the buttons are disabled, which is why
    // fRefuseClose guards them.
    tabCtrl->setEnabled(!working);
    for (QPushButton *b : {cmdZF, cmdUZF, cmdZip, cmdUnzip, cmdCancel[0], cmdCancel[1]})
        b->setEnabled(!working);
}

// ---- backup ------------------------------------------------------------------

void frmDatensicherung::cmdZip_Click()
{
    // Without a chosen path, only the message is shown and nothing starts.
    if (lblZF->text().isEmpty()) {
        fMsgBox(QStringLiteral("50600"), vbInformation, QStringLiteral("50601"));
        return;
    }
    // The controls come back after the wait cursor is gone, and the dialog hides whatever the
    // outcome, after uDoZip has shown its message.
    uSetWorking(true);
    {
        Hourglass h;
        uDoZip();
    }
    uSetWorking(false);
    hide();
}

void frmDatensicherung::uDoZip()
{
    bBusy = true;
    // Overall progress goes to the major bar with the item name; the item's own progress goes to
    // the minor bar as a percent only. processEvents keeps the dialog painting during the
    // synchronous backup.
    auto progress = [this](const BackupProgress &p) {
        uSetStatus(dzStatZipMajor, p.overall, p.itemName);
        uSetStatus(dzStatZipMinor, p.item, QString(), false);
        QCoreApplication::processEvents();
    };
    const BackupResult r = createBackup(gDataPath, lblZF->text(), progress);
    // bBusy is cleared before any message, so the dialog can be closed once the result is shown.
    bBusy = false;
    if (!r) {
        const int code = int(r.error);
        QString list = QStringLiteral("50567");
        // Error codes 2 to 21 add their own text number 2048 + code; for example, code 5 adds
        // 2053. Any other code gives 50567 alone, plus the system's reason when there is one.
        if (code >= 2 && code <= 21)
            list += QStringLiteral(", ") + QString::number(2048 + code);
        if (!r.detail.isEmpty())
            list += QStringLiteral(", ") + fReasonItems(r.detail);
        fMsgBox(list, vbCritical, QStringLiteral("50560"));
    } else {
        fMsgBox(QStringLiteral("50561"), vbInformation, QStringLiteral("50560"));
    }
}

// ---- restore -----------------------------------------------------------------

void frmDatensicherung::cmdUnzip_Click()
{
    // Any answer but Yes, Cancel included, leaves everything as it was.
    if (fMsgBox(QStringLiteral("50570, 50571"), vbYesNoCancel | vbQuestion, QStringLiteral("50572")) != vbYes)
        return;
    uSetWorking(true);
    {
        Hourglass h;
        uDoUnzip();
    }
    uSetWorking(false);
    hide();
    // The main window rebuilds its views from the projects only when the restore passed its
    // checks, because only then were those views closed.
    if (m_main && m_done)
        m_main->uShowFromProjekte();
}

void frmDatensicherung::uDoUnzip()
{
    // m_done starts false, so any early return below leaves the main window's views as they are.
    m_done = false;
    bBusy = true;
    // bBusy was set by hand above, and the constructor sets the global data-folder flag; the
    // destructor clears both on every return path of this function.
    struct Busy {
        bool &form;
        explicit Busy(bool &f) : form(f) { gbDataFolderBusy = true; }
        ~Busy()
        {
            form = false;
            gbDataFolderBusy = false;
        }
    } busy(bBusy);
    const QString zip = lblUZF->text();

    // The file first: a file that is no backup changes nothing at all.
    const QString notBackup = checkBackupFile(zip.isEmpty() ? QString() : zip);
    if (!notBackup.isEmpty()) {
        fMsgBox(QStringLiteral("50562, ") + fReasonItems(notBackup), vbInformation, QStringLiteral("50558"));
        return;
    }
    // A data folder that cannot be set aside is refused before the logging
    // program is ended.
    const QString badFolder = checkDataFolderForRestore(gDataPath);
    if (!badFolder.isEmpty()) {
        fMsgBox(QStringLiteral("50563, ") + fReasonItems(badFolder), vbInformation, QStringLiteral("50558"));
        return;
    }
    // From here on the views are closed, so m_done tells cmdUnzip_Click to rebuild them whatever
    // follows.
    m_done = true;
    if (m_main)
        m_main->uCloseAllViews();
    // The main window's clock when there is one, otherwise the system clock; the same clock serves
    // the logger stop, the folder lock and every restart.
    kape::serial::Clock &clock = m_main ? m_main->fClock() : kape::serial::systemClock();

    const LoggerStop stop = fStopLogging(clock);
    // Per LoggerControl's contract, Cancel leaves the logging program as it was, so nothing needs
    // restarting.
    if (stop.outcome == LoggerStop::Cancelled)
        return;
    if (stop.outcome == LoggerStop::Failed) {
        // The stop's error is made the current error for this message box only and is cleared
        // right after it.
        uSetCurrentError(qint32(0x80040004u), stop.error);
        fMsgBox(QStringLiteral("50566"), vbInformation, QStringLiteral("50558"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return;
    }
    // No other program may use the data folder while it is replaced, also
    // one this program cannot see; the lock is held until the journal of the
    // restore is cleared.
    kape::datafolder::DataFolderLock lock;
    QString lockWhy;
    // Without the lock, no data have been touched yet, so the logging program is restarted before
    // the in-use message and the restart report.
    if (fLockDataFolder(lock, gDataPath, clock, &lockWhy) != kape::datafolder::DataFolderLock::Result::Locked) {
        const LoggerRestart restart = fRestartLogging(stop, clock, 3000);
        uDataFolderInUseMessage(lockWhy);
        uReportRestart(stop, restart, QStringLiteral("50558"));
        return;
    }

    // The databases close only once the lock is held, so every early return above leaves them
    // open.
    uCloseDatabases();
    auto progress = [this](const BackupProgress &p) {
        uSetStatus(dzStatUnZipMajor, p.overall, p.itemName);
        // Unlike the backup, the item bar here shows the item name too.
        uSetStatus(dzStatUnZipMinor, p.item, p.itemName);
        QCoreApplication::processEvents();
    };
    const RestoreResult r = restoreBackup(zip, gDataPath, progress, restoreOps);
    // The lock is released straight after restoreBackup, before the projects database is reopened.
    lock.release();
    // The program goes on whatever the outcome: a projects database that
    // does not open is told with its reason, not as the program's end.
    const QString notOpened = fOpenProjekteDBWhy();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    if (!notOpened.isEmpty())
        uReportProjekteDBNotOpened(notOpened);

    // The logging program comes back whatever the outcome: else access
    // events would go unlogged.
    const LoggerRestart restart = fRestartLogging(stop, clock, 3000);
    uReportRestart(stop, restart, QStringLiteral("50558"));

    // Old data that could not be put back are never called put back.
    const bool putBack = r.keptAside.isEmpty();
    // Each failure picks its message, and when old data stayed aside (keptAside is not empty) the
    // 530x texts replace the 5056x ones. Example: ExtractFailed with kRestoreDiskFull and nothing
    // kept aside gives 50564; with a folder kept aside, it gives 5305.
    QString list;
    switch (r.failure) {
    case RestoreFailure::None: list = QStringLiteral("50559"); break;
    case RestoreFailure::NotABackup: list = QStringLiteral("50562"); break;
    case RestoreFailure::NoAside: list = putBack ? QStringLiteral("50563") : QStringLiteral("5306"); break;
    case RestoreFailure::ExtractFailed:
        if (r.code == kRestoreDiskFull)
            list = putBack ? QStringLiteral("50564") : QStringLiteral("5305");
        else
            list = putBack ? QStringLiteral("50565") : QStringLiteral("5304");
        break;
    }
    if (!r.detail.isEmpty())
        list += QStringLiteral(", ") + fReasonItems(r.detail);
    // Each folder path is appended after its text number, 50568 or 50569, behind a "%".
    if (!r.keptAside.isEmpty())
        list += QStringLiteral(", 50568, %") + r.keptAside;
    if (!r.leftOver.isEmpty())
        list += QStringLiteral(", 50569, %") + r.leftOver;
    fMsgBox(list, vbInformation, QStringLiteral("50558"));
}
