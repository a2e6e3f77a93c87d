/*
 * Builds the modal dialog that switches the start-up password on, changes it or switches it off,
 * storing the value through kape::password. The check box drives the fields. Checking it enables
 * the new-password pair, and the old-password field too when a password is stored. Clearing it
 * requires the right old password. OK runs uSavePassword, which writes either the no-password form
 * or the hash of the new password and accepts only when that write succeeded, as recorded in
 * m_saved. fReadPassword refreshes sPWD before each check, so every comparison uses the value
 * stored at that moment.
 */
#include "Ausw/shell/frmSetPasswort.h"

#include "Ausw/shell/Password.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The same echo style as the login dialog.
const QString kStarEcho = QStringLiteral("QLineEdit { lineedit-password-character: 42; }");
// The fields accept at most 16 characters, and uSavePassword refuses fewer than 4.
constexpr int kMaxPasswordLength = 16;
constexpr int kMinPasswordLength = 4;
constexpr int kHelpTopic = 42;

QLineEdit *passwordField(QWidget *parent, const QString &name)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setEchoMode(QLineEdit::Password);
    f->setStyleSheet(kStarEcho);
    f->setMaxLength(kMaxPasswordLength);
    return f;
}

}  // namespace

frmSetPasswort::frmSetPasswort(QWidget *mainWindow, HTMLHelp *help)
    : QDialog(mainWindow)
    , m_mainWindow(mainWindow)
    , m_help(help)
{
    setObjectName(QStringLiteral("frmSetPasswort"));
    uSetHelpContextID(this, kHelpTopic);  // the F1 key
    setProperty("tag", 3200);
    setModal(true);

    lblP = new QLabel(this);
    lblP->setObjectName(QStringLiteral("lblP"));
    lblP->setProperty("tag", 3201);
    lblP->setWordWrap(true);
    chk = new QCheckBox(this);
    chk->setObjectName(QStringLiteral("chk"));
    chk->setProperty("tag", 3202);
    for (int i = 0; i < 3; ++i) {
        lbl[i] = new QLabel(this);
        lbl[i]->setObjectName(QStringLiteral("lbl_%1").arg(i));
        lbl[i]->setProperty("tag", 3203 + i);
    }
    txtOld = passwordField(this, QStringLiteral("txtOld"));
    txtNew[0] = passwordField(this, QStringLiteral("txtNew_0"));
    txtNew[1] = passwordField(this, QStringLiteral("txtNew_1"));
    lbl[0]->setBuddy(txtOld);
    lbl[1]->setBuddy(txtNew[0]);
    lbl[2]->setBuddy(txtNew[1]);
    for (int i = 0; i < 3; ++i) {
        cmdPWD[i] = new QPushButton(this);
        cmdPWD[i]->setObjectName(QStringLiteral("cmdPWD_%1").arg(i));
        cmdPWD[i]->setProperty("tag", 3206 + i);
        // No button takes the default role on focus, so Enter always means OK.
        cmdPWD[i]->setAutoDefault(false);
        connect(cmdPWD[i], &QPushButton::clicked, this, [this, i] { cmdPWD_Click(i); });
    }
    cmdPWD[0]->setDefault(true);

    auto *fields = new QGridLayout;
    fields->addWidget(lbl[0], 0, 0);
    fields->addWidget(txtOld, 0, 1);
    fields->addWidget(lbl[1], 1, 0);
    fields->addWidget(txtNew[0], 1, 1);
    fields->addWidget(lbl[2], 2, 0);
    fields->addWidget(txtNew[1], 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : cmdPWD)
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblP);
    layout->addWidget(chk);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // Without a password the fields wait for the check box.
    uSetFieldsEnabled(false, false);
    // The program's own setting of the box runs its handler too.
    connect(chk, &QCheckBox::toggled, this, &frmSetPasswort::chk_Click);
    Form_Load();
}

frmSetPasswort::~frmSetPasswort()
{
}

void frmSetPasswort::Form_Load()
{
    uSetFormTexts(this);
    adjustSize();
    uCenterForm(this, m_mainWindow);
    // Checking the box here fires chk_Click, which enables the new fields and, since a password is
    // stored, the old field as well.
    if (fReadPassword())
        chk->setChecked(true);
    if (!fHelpAvailable())
        cmdPWD[2]->setEnabled(false);
}

bool frmSetPasswort::fReadPassword()
{
    sPWD = kape::password::readStoredValue();
    return kape::password::isPasswordSet(sPWD);
}

void frmSetPasswort::uSetFieldsEnabled(bool oldEnabled, bool newEnabled)
{
    lbl[0]->setEnabled(oldEnabled);
    txtOld->setEnabled(oldEnabled);
    for (int i = 1; i < 3; ++i)
        lbl[i]->setEnabled(newEnabled);
    for (QLineEdit *t : txtNew)
        t->setEnabled(newEnabled);
}

void frmSetPasswort::uClearFields()
{
    txtOld->clear();
    txtNew[0]->clear();
    txtNew[1]->clear();
}

void frmSetPasswort::chk_Click()
{
    if (chk->isChecked()) {
        // The old field is enabled only when a password is stored, because changing that password
        // needs the old one.
        uSetFieldsEnabled(fReadPassword(), true);
        return;
    }
    // With no password stored, unchecking only disables the fields.
    if (fReadPassword()) {
        // Switching the password off needs the old one.
        if (txtOld->text().isEmpty()) {
            fMsgBox(QStringLiteral("50040"), 48, QStringLiteral("50041"));
            // Checking the box again fires toggled, so chk_Click runs with the box checked and
            // re-enables the fields.
            chk->setChecked(true);
            return;
        }
        if (!kape::password::checkPassword(sPWD, txtOld->text())) {
            fMsgBox(QStringLiteral("50020"), 48, QStringLiteral("50021"));
            chk->setChecked(true);
            return;
        }
    }
    uSetFieldsEnabled(false, false);
}

void frmSetPasswort::uSavePassword()
{
    // Unchecked means switch off; chk_Click already demanded the right old password if one was
    // stored.
    if (!chk->isChecked()) {
        uClearPassword();
        if (m_saved)
            QDialog::accept();
        return;
    }
    // Length is counted in QString code units; for example, "abc" (3) is refused and "abcd" (4) is
    // accepted.
    if (txtNew[0]->text().size() < kMinPasswordLength) {
        fMsgBox(QStringLiteral("50010"), 48, QStringLiteral("50011"));
        // Each refusal clears all three fields.
        uClearFields();
        return;
    }
    // The old password is checked only when one is stored, so setting a first password needs none.
    if (fReadPassword() && !kape::password::checkPassword(sPWD, txtOld->text())) {
        fMsgBox(QStringLiteral("50020, 50021"), 48, QStringLiteral("50022"));
        uClearFields();
        return;
    }
    if (txtNew[0]->text() != txtNew[1]->text()) {
        fMsgBox(QStringLiteral("50030"), 48, QStringLiteral("50031"));
        uClearFields();
        return;
    }
    uWritePassword();
    // After a failed write the dialog stays open; uWritePassword has already shown the message.
    if (m_saved)
        QDialog::accept();
}

void frmSetPasswort::uWritePassword()
{
    m_saved = kape::password::writeHashedPassword(txtNew[0]->text()) == REG_ERROR_SUCCESS;
    if (!m_saved)
        fMsgBox(QStringLiteral("50023"), 48, QStringLiteral("50022"));
}

void frmSetPasswort::uClearPassword()
{
    m_saved = kape::password::writeNoPassword() == REG_ERROR_SUCCESS;
    if (!m_saved)
        fMsgBox(QStringLiteral("50023"), 48, QStringLiteral("50022"));
}

void frmSetPasswort::cmdPWD_Click(int index)
{
    switch (index) {
    case 0:
        uSavePassword();
        break;
    case 1:
        QDialog::reject();
        break;
    case 2: {
        // Uses the main window's help object when one was passed, and otherwise the overload
        // without one.
        if (m_help)
            uShowHelpTopic(*m_help, kHelpTopic);
        else
            uShowHelpTopic(kHelpTopic);
        break;
    }
    default:
        break;
    }
}

void uShowSetPasswort(QWidget *mainWindow, HTMLHelp *help)
{
    auto *form = new frmSetPasswort(mainWindow, help);
    form->exec();
    // Deleted after exec returns, so each call starts with empty fields and a fresh read of the
    // stored value.
    delete form;
}
