// The name dialog of a saved evaluation.
//
// The caller fills txt, shows the dialog modally and reads fCancel (true
// after Cancel, Esc or the close box) and txt.  OK is enabled while txt is
// not empty.  A typed printable character is refused (with a beep) once txt
// holds 50 characters; blanks, Backspace and pasted text are not limited.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmSaveFilter : public QDialog {
    Q_OBJECT
public:
    explicit frmSaveFilter(QWidget *parent = nullptr);

    bool fCancel = true;
    QLabel *lbl = nullptr;
    QLineEdit *txt = nullptr;
    QPushButton *cmd[3] = {};

    void Form_Load();
    void txt_Change();
    // False when the key is dropped.
    bool txt_KeyPress(int keyAscii);
    void cmd_Click(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_loaded = false;
};
