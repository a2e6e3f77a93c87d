/*
 * Builds the modal start-up login dialog and decides from the stored password value whether the
 * program may go on. fTestForPWD classifies the stored value with kape::password::formOf. Only the
 * hashed and legacy forms open the dialog. Its OK handler checks the typed text and sets iOK
 * before accepting. Cancel, Escape and the close box all pass through cmdCancel_Click, which
 * clears iOK, so after exec the result is read from iOK alone.
 */
#include "Ausw/shell/frmLogin.h"

#include "Ausw/shell/Password.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Typed characters show as "*".
const QString kStarEcho = QStringLiteral("QLineEdit { lineedit-password-character: 42; }");

}  // namespace

frmLogin::frmLogin(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setProperty("tag", 2400);
    setModal(true);

    lblLabels = new QLabel(this);
    lblLabels->setObjectName(QStringLiteral("lblLabels"));
    lblLabels->setProperty("tag", 2401);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(kStarEcho);
    lblLabels->setBuddy(txtPassword);
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setProperty("tag", 2402);
    // Enter in the password field triggers OK.
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setProperty("tag", 2403);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblLabels);
    layout->addWidget(txtPassword);
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    // Called last because adjustSize and the centring measure the finished layout, so every widget
    // and the layout must already exist.
    Form_Load();
}

void frmLogin::Form_Load()
{
    uSetFormTexts(this);
    adjustSize();
    // Centred on the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        const QRect f = frameGeometry();
        // For example, an available area of 1920 x 1040 at (0, 0) and a 300 x 120 frame give the
        // position (810, 460).
        move(s.left() + (s.width() - f.width()) / 2, s.top() + (s.height() - f.height()) / 2);
    }
}

qint16 frmLogin::fTestForPWD()
{
    using kape::password::Form;
    switch (kape::password::formOf(kape::password::readStoredValue())) {
    case Form::Empty:
        fMsgBox(QStringLiteral("50180"), 16, QStringLiteral("50181"));
        return 2;
    case Form::NoPassword:
        return 1;
    case Form::Hashed:
    case Form::Legacy:
        break;
    }
    // Reset before exec, so a result from an earlier run of the same dialog cannot count as OK.
    iOK = 0;
    txtPassword->clear();
    txtPassword->setFocus();
    exec();
    // iOK is -1 only when cmdOK_Click accepted; any other way out leaves it 0.
    return iOK ? 1 : 2;
}

void frmLogin::cmdOK_Click()
{
    const QString stored = kape::password::readStoredValue();
    const QString typed = txtPassword->text();
    if (!kape::password::checkPassword(stored, typed)) {
        fMsgBox(QStringLiteral("50540"), 64, QStringLiteral("50541"));
        txtPassword->setFocus();
        txtPassword->selectAll();
        return;
    }
    // A password of an earlier installation can be read back from the
    // settings file: replace it by its hash now that it is known. The login
    // goes on even when the settings cannot be written.
    if (kape::password::formOf(stored) == kape::password::Form::Legacy)
        kape::password::writeHashedPassword(typed);
    // Set before accept, so the flag already holds when exec returns in fTestForPWD.
    iOK = -1;
    QDialog::accept();
}

void frmLogin::cmdCancel_Click()
{
    iOK = 0;
    QDialog::reject();
}

void frmLogin::reject()
{
    // Escape and the window's close box count as Cancel.
    cmdCancel_Click();
}

bool fTestForPWD()
{
    auto *form = new frmLogin;
    const qint16 result = form->fTestForPWD();
    delete form;
    // Only 1 continues; 2 covers the empty value, Cancel and the close box.
    return result == 1;
}
