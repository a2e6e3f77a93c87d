// The sort dialog: up to three sort fields of the evaluation, each ascending
// or descending.
//
// The caller makes a new instance, sets sSortOrder to the view's whole sort
// text (the fixed tail "Date_Time ASC, Nr ASC" included), shows it modally,
// then reads fCancel and sSortOrder.  The rows show the keys in front of the
// tail: the last two keys of the text count as the tail whatever they hold;
// a key names its field exactly as spelt (case included), "ASC" or "DESC" in
// it picks the direction (ascending when neither); a field that is none of
// the seven leaves its row empty; keys beyond the third are not shown.  OK
// gives the chosen keys alone, joined by ", " ("" when no row has a field);
// Cancel, Esc and the close box give fCancel true.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

class frmSort : public QDialog {
    Q_OBJECT
public:
    explicit frmSort(QWidget *parent = nullptr);

    QString sSortOrder;
    bool fCancel = true;

    QLabel *lbl[3] = {};
    QComboBox *cmbSort[3] = {};
    QRadioButton *optSortUp[3] = {};
    QRadioButton *optSortDown[3] = {};
    QFrame *pic[3] = {};
    QPushButton *cmd[2] = {};

    // Loads the dialog for sSortOrder (done by showEvent on the first show).
    void Form_Load();
    void uSetSortCombos();
    void uShowSortText();
    void uBuildSortText();
    void cmbSort_Click(int index);
    void cmd_Click(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    bool m_loaded = false;
};
