// The password dialog of the Extras menu: switches the start-up password on,
// changes it or switches it off. The stored value changes only through OK;
// a refused OK changes nothing.
#pragma once

#include <QDialog>
#include <QString>

class HTMLHelp;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmSetPasswort : public QDialog {
    Q_OBJECT
public:
    // Centred over mainWindow. help is the main window's help object (Help
    // shows topic 42 through it); nullptr: a help object of the dialog's own.
    explicit frmSetPasswort(QWidget *mainWindow = nullptr, HTMLHelp *help = nullptr);
    ~frmSetPasswort() override;

    // Reads XPwd into sPWD; true when a password is set (hashed or legacy).
    bool fReadPassword();
    // Writes the no-password form.
    void uClearPassword();
    // The rules of OK: the dialog closes once the value is written.
    void uSavePassword();
    // Writes the hashed form of the new password.
    // When the settings cannot be written, uClearPassword and uWritePassword
    // show 50023/50022 and the dialog stays open (nothing was changed).
    void uWritePassword();

    void chk_Click();
    void cmdPWD_Click(int index);  // 0 OK, 1 Cancel, 2 Help

    // XPwd as fReadPassword last read it.
    QString sPWD;

    QLabel *lblP = nullptr;
    QCheckBox *chk = nullptr;
    QLabel *lbl[3] = {};        // 0 old, 1 new, 2 confirmation
    QLineEdit *txtOld = nullptr;
    QLineEdit *txtNew[2] = {};  // 0 new, 1 confirmation
    QPushButton *cmdPWD[3] = {};

private:
    void Form_Load();
    void uSetFieldsEnabled(bool oldEnabled, bool newEnabled);
    void uClearFields();

    QWidget *m_mainWindow = nullptr;
    HTMLHelp *m_help = nullptr;
    // The last write of uWritePassword / uClearPassword succeeded.
    bool m_saved = false;
};

// The Extras menu's item 0: a new dialog, shown modally, unloaded when it
// closes.
void uShowSetPasswort(QWidget *mainWindow, HTMLHelp *help);
