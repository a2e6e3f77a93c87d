/*
 * Builds the export dialog's widgets and then runs Form_Load from the constructor, after every
 * connection exists. The OK button is enabled only while the target box has text. OK checks the
 * target's ending, whether it is a folder and whether the file exists, then stores the format, the
 * target and the end value for the caller. Browse goes through the report dialog presenter. A
 * function-local static keeps the folder of the last confirmed target, and every instance shares
 * it for the session.
 */
#include "Ausw/Reports/frmSelectExport.h"

#include "Ausw/Reports/ReportDialogs.h"
#include "Ausw/shell/AuswShell.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/frmWait.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// One topic number serves both the dialog's help context and the Help button.
constexpr int kHelpTopic = 39;

// One row per format, in the order of the combo list, so a row's index equals EXPORT_CSV,
// EXPORT_DOC or EXPORT_XLS. The ending is compared with the target's last four characters,
// uppercased.
struct Format {
    qint32 listText;
    qint32 filterText;
    const char *suffix;
    const char *ending;
};
const Format kFormats[3] = {
    {3010, 3020, "csv", ".CSV"},
    {3011, 3021, "doc", ".DOC"},
    {3012, 3022, "xls", ".XLS"},
};

// A failure inside a button's reaction.
struct ButtonFailure {
    qint32 number;
    QString description;
};

// The folder of the last target confirmed in this session ("" none).
QString &lastTargetFolder()
{
    // Created on first use and kept until the program ends, so it outlives each dialog.
    static QString folder;
    return folder;
}

}  // namespace

QString fExportDocumentsFolder()
{
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the documents location is empty or is not an existing
    // folder.
    return !d.isEmpty() && QFileInfo(d).isDir() ? d : QDir::homePath();
}

QString fExportTargetPath(const QString &target)
{
    // An empty target gives an empty path, not the documents folder itself.
    if (target.isEmpty())
        return {};
    // An absolute target comes back unchanged apart from cleaning. A relative "sub/../a.csv"
    // becomes the documents folder plus "/a.csv".
    return QDir::cleanPath(QDir(fExportDocumentsFolder()).absoluteFilePath(target));
}

frmSelectExport::frmSelectExport(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectExport"));
    setProperty("tag", 3000);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    fra = new QGroupBox(this);
    fra->setObjectName(QStringLiteral("fra"));
    fra->setProperty("tag", 3001);
    for (int i = 0; i < 2; ++i) {
        lbl[i] = new QLabel(fra);
        lbl[i]->setObjectName(QStringLiteral("lbl_%1").arg(i));
    }
    lbl[0]->setProperty("tag", 3002);
    lbl[1]->setProperty("tag", 3003);
    cmbExportFormat = new QComboBox(fra);
    cmbExportFormat->setObjectName(QStringLiteral("cmbExportFormat"));
    cmbExportFormat->setEditable(false);
    txtZieldatei = new QLineEdit(fra);
    txtZieldatei->setObjectName(QStringLiteral("txtZieldatei"));
    txtZieldatei->setMinimumWidth(320);
    cmdZielSuchen = new QPushButton(fra);
    cmdZielSuchen->setObjectName(QStringLiteral("cmdZielSuchen"));
    cmdZielSuchen->setProperty("tag", 3004);
    cmdZielSuchen->setAutoDefault(false);
    lbl[0]->setBuddy(cmbExportFormat);
    lbl[1]->setBuddy(txtZieldatei);

    for (int i = 0; i < 3; ++i) {
        cmd[i] = new QPushButton(this);
        cmd[i]->setObjectName(QStringLiteral("cmd_%1").arg(i));
        cmd[i]->setAutoDefault(false);
        connect(cmd[i], &QPushButton::clicked, this, [this, i] { cmd_Click(i); });
    }
    cmd[0]->setProperty("tag", 3005);
    cmd[1]->setProperty("tag", 3006);
    cmd[2]->setProperty("tag", 3007);
    cmd[0]->setDefault(true);
    // The target box starts empty, so OK starts disabled; the textChanged connection enables it
    // later.
    cmd[0]->setEnabled(false);

    auto *grid = new QGridLayout(fra);
    grid->addWidget(lbl[0], 0, 0);
    grid->addWidget(cmbExportFormat, 0, 1, 1, 2);
    grid->addWidget(lbl[1], 1, 0);
    grid->addWidget(txtZieldatei, 1, 1);
    grid->addWidget(cmdZielSuchen, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : cmd)
        buttons->addWidget(b);
    auto *main = new QVBoxLayout(this);
    main->addWidget(fra);
    main->addLayout(buttons);

    // clear() and addItem() in Form_Load fire this signal before the list is complete, and
    // m_loaded keeps those calls out.
    connect(cmbExportFormat, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loaded)
            cmbExportFormat_Click();
    });
    connect(txtZieldatei, &QLineEdit::textChanged, this, [this] { txtZieldatei_Change(); });
    connect(cmdZielSuchen, &QPushButton::clicked, this, [this] { cmdZielSuchen_Click(); });
    uSetHelpContextID(this, kHelpTopic);
    Form_Load();
}

void frmSelectExport::Form_Load()
{
    uSetFormTexts(this);
    // Reset first, so that any close without a confirmed OK reports a cancel.
    iEndValue = END_CANCEL;
    adjustSize();
    QWidget *main = fMainWindow() ? fMainWindow()->form() : fFindMainForm();
    if (main)
        uCenterForm(this, main);
    cmbExportFormat->clear();
    for (const Format &f : kFormats)
        cmbExportFormat->addItem(fGetText(f.listText));
    m_loaded = true;
    // The index is already 0 after the first addItem, so this emits nothing; the call below drops
    // the ending explicitly.
    cmbExportFormat->setCurrentIndex(0);
    cmbExportFormat_Click();
    if (!fHelpAvailable())
        cmd[2]->setEnabled(false);
}

void frmSelectExport::cmbExportFormat_Click()
{
    const QString t = txtZieldatei->text();
    // For example, "bericht.Xls" gives ".XLS", which matches, so the box becomes "bericht". Only
    // one ending is removed: "a.csv.doc" becomes "a.csv".
    const QString end = t.right(4).toUpper();
    for (const Format &f : kFormats)
        if (t.size() >= 4 && end == QLatin1String(f.ending)) {
            txtZieldatei->setText(t.left(t.size() - 4));
            return;
        }
}

void frmSelectExport::txtZieldatei_Change()
{
    cmd[0]->setEnabled(!txtZieldatei->text().isEmpty());
}

void frmSelectExport::cmdZielSuchen_Click()
{
    // The clamp keeps the table index in 0..2 even when the combo reports -1 for no selection.
    const Format &f = kFormats[std::clamp(cmbExportFormat->currentIndex(), 0, 2)];
    kape::reports::SaveFileRequest r;
    r.filter = fGetText(f.filterText) + fGetText(3024);
    r.defaultSuffix = QString::fromLatin1(f.suffix);
    r.title = fGetText(3025);
    const QString target = txtZieldatei->text();
    // A typed target opens the dialog at that file. Otherwise it opens at the last confirmed
    // folder if that still exists, else at the documents folder.
    if (!target.isEmpty())
        r.fileName = fExportTargetPath(target);
    else if (!lastTargetFolder().isEmpty() && QFileInfo(lastTargetFolder()).isDir())
        r.directory = lastTargetFolder();
    else
        r.directory = fExportDocumentsFolder();
    const QString chosen = kape::reports::reportDialogs().chooseSaveFile(this, r);
    QCoreApplication::processEvents();
    // An empty result means the file dialog was cancelled, and the typed target stays.
    if (!chosen.isEmpty())
        txtZieldatei->setText(QDir::toNativeSeparators(chosen));
}

void frmSelectExport::cmd_Click(int index)
{
    try {
        switch (index) {
        case 0: {
            if (txtZieldatei->text().isEmpty())
                return;  // OK is disabled then
            const int fmt = std::clamp(cmbExportFormat->currentIndex(), 0, 2);
            const QString target = txtZieldatei->text();
            // The mismatch message only informs; the export goes on with the target as typed.
            if (target.right(4).toUpper() != QLatin1String(kFormats[fmt].ending))
                fMsgBox(QStringLiteral("50680"), vbInformation, QStringLiteral("50681"));
            const QFileInfo info(fExportTargetPath(target));
            // The trailing '/' is checked on the typed text because cleanPath drops it from the
            // resolved path.
            if (info.isDir() || target.endsWith(u'/')) {
                fMsgBox(QStringLiteral("5502"), vbExclamation, QStringLiteral("5500"));
                return;  // back to the dialog
            }
            // isSymLink also catches a link whose target is gone, for which exists() is false.
            if (info.exists() || info.isSymLink()) {
                if (fMsgBox(QStringLiteral("50685"), vbYesNo + vbQuestion + vbDefaultButton2,
                            QStringLiteral("50686"))
                    != vbYes)
                    return;  // back to the dialog
            }
            iExportFormat = fmt;
            sExportFile = target;
            // The resolved file's folder is what Browse starts in next time the target box is
            // empty.
            lastTargetFolder() = info.absolutePath();
            iEndValue = END_OK;
            QDialog::done(QDialog::Accepted);
            return;
        }
        case 1:
            iEndValue = END_CANCEL;
            QDialog::done(QDialog::Rejected);
            return;
        case 2: {
            AuswMainWindow *main = fMainWindow();
            if (!main)
                throw ButtonFailure{91, QStringLiteral("The help object is not available.")};
            uShowHelpTopic(main->hHelp(), kHelpTopic);
            return;
        }
        default:
            return;
        }
    } catch (const ButtonFailure &e) {
        uSetCurrentError(e.number, e.description);
        fMsgBox(QStringLiteral("50690"), vbInformation, QStringLiteral("50691"), QVariant(), QVariant(), true);
        uClearCurrentError();
        iEndValue = END_CANCEL;
        QDialog::done(QDialog::Rejected);
    }
}

void frmSelectExport::reject()
{
    // Esc and the close box arrive here, so they report END_CANCEL just as the Cancel button does.
    iEndValue = END_CANCEL;
    QDialog::reject();
}
