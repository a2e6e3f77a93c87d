/*
 * Builds the evaluation program's about box and its system information window. The constructor
 * creates every label and button, gives most of them a text number in the "tag" property, and lays
 * them out. Form_Load then runs, with uSetFormTexts on the whole form, sizing, placing, and the
 * version, registered user and company filled in by hand. The system information button opens at
 * most one window at a time; m_sysInfo tracks it until it is deleted on close. VBGetKeyValue reads
 * straight from the settings file through the ini layer.
 */
#include "shared/frmAbout.h"

#include "platform/ini/IniFile.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/RegistryKeys.h"
#include "shared/frmSplash.h"
#include "shared/frmWait.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QVBoxLayout>

// With no parent given, the dialog is parented to the main form found by fFindMainForm, so it
// stays over that window.
frmAbout::frmAbout(QWidget *parent) : QDialog(parent ? parent : fFindMainForm())
{
    setObjectName(QStringLiteral("frmAbout"));
    setProperty("tag", QStringLiteral("1100"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto label = [this](const QString &name, int textNr) {
        auto *l = new QLabel(this);
        l->setObjectName(name);
        // Text number 0 means no tag; lblName and lblFirma are filled in Form_Load from the
        // settings instead.
        if (textNr)
            l->setProperty("tag", QString::number(textNr));
        l->setWordWrap(true);
        return l;
    };
    lblTitle = label(QStringLiteral("lblTitle"), 1000);
    lblVersion = label(QStringLiteral("lblVersion"), 1101);
    lblDescription = label(QStringLiteral("lblDescription"), 1104);
    lblName = label(QStringLiteral("lblName"), 0);
    lblFirma = label(QStringLiteral("lblFirma"), 0);
    lblCopyright = label(QStringLiteral("lblCopyright"), 1102);
    lblEMail[0] = label(QStringLiteral("lblEMail_0"), 1103);
    lblDisclaimer = label(QStringLiteral("lblDisclaimer"), 1105);
    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    // The 48-pixel logo is drawn at run time by kapeLogoPixmap, the same drawing the splash uses
    // at 96 pixels.
    picIcon->setPixmap(kapeLogoPixmap(48));

    QFont title = lblTitle->font();
    title.setBold(true);
    // The title is 1.4 times the base size: a 9-point font becomes 12.6 points.
    title.setPointSizeF(title.pointSizeF() * 1.4);
    lblTitle->setFont(title);
    QFont small = lblDisclaimer->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblDisclaimer->setFont(small);

    cmdOK = new QPushButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setProperty("tag", QStringLiteral("1106"));
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setProperty("tag", QStringLiteral("1107"));
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    auto *texts = new QVBoxLayout;
    texts->addWidget(lblTitle);
    texts->addWidget(lblVersion);
    texts->addWidget(lblDescription);
    texts->addSpacing(6);
    texts->addWidget(lblName);
    texts->addWidget(lblFirma);
    texts->addSpacing(6);
    texts->addWidget(lblCopyright);
    texts->addWidget(lblEMail[0]);
    auto *top = new QHBoxLayout;
    top->addWidget(picIcon, 0, Qt::AlignTop);
    top->addSpacing(10);
    top->addLayout(texts, 1);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblDisclaimer, 1);
    bottom->addSpacing(10);
    bottom->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(line);
    layout->addLayout(bottom);
    // Only the width is fixed; the height comes from adjustSize in Form_Load.
    setFixedWidth(480);

    // Form_Load must come last, because it fills and measures labels that all have to exist by
    // now.
    Form_Load();
}

void frmAbout::Form_Load()
{
    uSetFormTexts(this);
    adjustSize();
    // The dialog is centred over the main form, else on the primary screen's available area; with
    // neither, the window system places it.
    if (QWidget *main = fFindMainForm()) {
        uCenterForm(this, main);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // The version line is text 1101, a space and fAppVersionText, replacing what uSetFormTexts put
    // there.
    lblVersion->setText(fGetText(1101) + QLatin1Char(' ') + fAppVersionText());
    // Missing UserName or UserCompany values read as "", which leaves the line empty.
    lblName->setText(fRegisteredUser());
    lblFirma->setText(fRegisteredCompany());
}

void frmAbout::cmdOK_Click()
{
    // The dialog is closed without WA_DeleteOnClose, so close only hides it and the object stays
    // alive.
    close();
}

void frmAbout::cmdSysInfo_Click()
{
    StartSysInfo();
}

QStringList frmAbout::fSysInfoLines()
{
    QStringList lines;
    // The first line gives the Qt version in use at run time, then in brackets the version the
    // program was compiled against.
    lines << fGetText(3569) + QStringLiteral(": ") + QString::fromLatin1(qVersion()) + QStringLiteral(" (") +
                 QStringLiteral(QT_VERSION_STR) + QLatin1Char(')');
    lines << fGetText(3570) + QStringLiteral(": ") + QSysInfo::prettyProductName();
    lines << fGetText(3571) + QStringLiteral(": ") + QSysInfo::kernelType() + QLatin1Char(' ') +
                 QSysInfo::kernelVersion();
    lines << fGetText(3572) + QStringLiteral(": ") + QSysInfo::currentCpuArchitecture();
    // The screen line appears only when there is a primary screen, so the list has four or five
    // lines.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        lines << fGetText(3573) + QStringLiteral(": ") + QGuiApplication::platformName() + QStringLiteral(", ") +
                     QString::number(screen->size().width()) + QLatin1Char('x') +
                     QString::number(screen->size().height());
    return lines;
}

void frmAbout::StartSysInfo()
{
    try {
        // The QPointer becomes null once the window is deleted, so a second click brings the open
        // window to the front instead of opening another.
        if (m_sysInfo) {
            m_sysInfo->raise();
            m_sysInfo->activateWindow();
            return;
        }
        // The window is parented to the about box, so it also goes when the about box is deleted.
        // WA_DeleteOnClose makes accept() delete it.
        auto *dlg = new QDialog(this);
        dlg->setObjectName(QStringLiteral("frmSysInfo"));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setWindowTitle(fGetText(3568));
        auto *text = new QLabel(fSysInfoLines().join(QLatin1Char('\n')), dlg);
        text->setObjectName(QStringLiteral("lblSysInfo"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *ok = new QPushButton(fGetText(1106), dlg);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
        auto *layout = new QVBoxLayout(dlg);
        layout->addWidget(text);
        layout->addWidget(ok, 0, Qt::AlignRight);
        // It is modal but shown with show(), so this returns at once instead of waiting like
        // exec().
        dlg->setModal(true);
        m_sysInfo = dlg;
        dlg->show();
    } catch (...) {
        // Any exception while building the window ends here as message 50000 with title 50001.
        fMsgBox(QStringLiteral("50000"), 64, QStringLiteral("50001"));
    }
}

bool frmAbout::VBGetKeyValue(RegRoot keyRoot, const QString &keyName, const QString &subKeyRef, QString &keyVal)
{
    (void)keyRoot; // every key lies under HKEY_LOCAL_MACHINE
    // This goes to the ini layer directly, not through fGetRegValue, so the 1023-character limit,
    // the NUL cut and the Run-key redirection do not apply here.
    const std::optional<std::string> value = kape::ini::readString(
        kape::ini::settingsFilePath(), keyName.toStdString(), subKeyRef.toStdString());
    if (!value) {
        keyVal.clear();
        return false;
    }
    keyVal = QString::fromStdString(*value);
    return true;
}
