// The settings dialog: the language of both programs and the data folder.
// It only collects the choices; the main window applies them after OK
// (mdiAusw::uShowSettings).
#pragma once

#include <QDialog>
#include <QString>

class HTMLHelp;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

class frmSettings : public QDialog {
    Q_OBJECT
public:
    // Centred over mainWindow; help: the main window's help object (Help
    // shows topic 41 through it), nullptr: one of the dialog's own.
    explicit frmSettings(QWidget *mainWindow = nullptr, HTMLHelp *help = nullptr);
    ~frmSettings() override;

    // 1 after OK, 2 otherwise.
    int iButton = 2;
    // The chosen data folder (no trailing separator); gDataPath at load.
    QString sNewDataPath;
    // The chosen language number (1 = first language column).
    quint8 bNewLanguage = 1;

    void cmd_Click(int index);  // 0 OK, 1 Cancel, 2 Help
    // The folder dialog (title 3308): a folder inside the data folder is
    // refused with 50710/50711/50712 and the shown folder stays; otherwise
    // the picked folder followed by "/Daten" is shown.
    void cmdSearch_Click();

    QTabWidget *tabE = nullptr;
    QLabel *lbl[4] = {};          // 0 current folder, 1 explanation, 2 language set, 3 explanation
    QLabel *lblDataPath = nullptr;
    QPushButton *cmdSearch = nullptr;
    QComboBox *cmbLang = nullptr;
    QPushButton *cmd[3] = {};

private:
    void Form_Load();

    QWidget *m_mainWindow = nullptr;
    HTMLHelp *m_help = nullptr;
};
