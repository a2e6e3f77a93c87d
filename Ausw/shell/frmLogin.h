// The login dialog of the start-up: asks for the password when one is set.
//
// The dialog closes only through OK with the right password or through
// Cancel (Escape and the close box count as Cancel); a wrong password shows
// 50540/50541 and leaves the dialog open with its text selected, any number
// of times. After a successful login with a password of an earlier
// installation the value is rewritten in the hashed form; a failed rewrite
// does not stop the login.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget *parent = nullptr);

    // The check at start-up: 1 = go on, 2 = stop. An empty XPwd: message
    // 50180 with title 50181 and 2; the no-password form: 1 without a
    // dialog; otherwise the dialog, modal: 1 after OK, else 2.
    qint16 fTestForPWD();

    // Result flag: true (-1) once the dialog was closed with OK.
    qint16 iOK = 0;

    QLabel *lblLabels = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();
    // Escape and the window's close box: Cancel.
    void reject() override;

private:
    void Form_Load();
    QString m_stored;
};

// What the start-up sequence calls while the splash shows: loads frmLogin,
// calls its fTestForPWD and unloads it. True: go on. False: the start ends
// here; the caller unloads the splash, unhooks the main window and ends the
// program (uEndProgram with a non-zero status). Every message has been shown
// already.
bool fTestForPWD();
