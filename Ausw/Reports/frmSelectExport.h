// The export dialog: the file format and the target file of an evaluation
// export. It only asks; it writes nothing.
//
// After the modal display: iEndValue 1 (END_OK) when the user confirmed, 2
// (END_CANCEL) after Cancel, Esc, the close box or a failure of a button;
// then iExportFormat (EXPORT_CSV 0, EXPORT_DOC 1, EXPORT_XLS 2) and
// sExportFile (the target exactly as typed; a relative name lies in the
// user's documents folder, see fExportTargetPath).
//
// Rules: choosing a format drops an ending .CSV, .DOC or .XLS (any case)
// from the target; OK is enabled while the target is not empty; OK with an
// ending that does not fit the format tells so (50680) and goes on; OK on a
// target that is a folder refuses it (5502) and returns to the dialog; OK on
// a target that exists asks whether to replace it (50685), No returns to the
// dialog. Browse opens a save-mode file dialog (through the report dialog
// presenter) with the format's filter: at the target typed, else in the
// folder of the last confirmed target, else in the documents folder; its
// cancel keeps the target. The target box starts empty.
#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

inline constexpr int EXPORT_CSV = 0;
inline constexpr int EXPORT_DOC = 1;
inline constexpr int EXPORT_XLS = 2;
inline constexpr int END_OK = 1;
inline constexpr int END_CANCEL = 2;

// The file a target names: a relative target lies in the user's documents
// folder, or in the home folder when there is none (the program's own folder
// is no place for user files).
QString fExportTargetPath(const QString &target);
// The folder a relative target lies in.
QString fExportDocumentsFolder();

class frmSelectExport : public QDialog {
    Q_OBJECT
public:
    explicit frmSelectExport(QWidget *parent = nullptr);

    int iExportFormat = EXPORT_CSV;
    QString sExportFile;
    int iEndValue = END_CANCEL;

    QGroupBox *fra = nullptr;
    QLabel *lbl[2] = {};
    QComboBox *cmbExportFormat = nullptr;
    QLineEdit *txtZieldatei = nullptr;
    QPushButton *cmdZielSuchen = nullptr;
    QPushButton *cmd[3] = {};  // OK, Cancel, Help

    void Form_Load();
    void cmbExportFormat_Click();
    void txtZieldatei_Change();
    void cmdZielSuchen_Click();
    void cmd_Click(int index);

protected:
    void reject() override;  // Esc and the close box: Cancel

private:
    bool m_loaded = false;
};
