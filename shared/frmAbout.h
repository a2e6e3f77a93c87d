// The evaluation program's about box: product, version, registered user and
// company, rights notice, and a button that shows what the program runs on.
#pragma once

#include "shared/Registry.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // Shows the system information: the Qt version the program was built
    // with and runs on, and the operating system. When that cannot be shown:
    // message 50000 with title 50001.
    void StartSysInfo();
    // Reads the value subKeyRef of the key keyName into keyVal (a DWORD as
    // its decimal text) and answers true; when the key or the value is
    // missing keyVal becomes "" and the answer is false.
    bool VBGetKeyValue(RegRoot keyRoot, const QString &keyName, const QString &subKeyRef, QString &keyVal);

    // The system information window last opened (nullptr when closed).
    QDialog *sysInfoDialog() const { return m_sysInfo; }
    // The lines the system information shows.
    static QStringList fSysInfoLines();

    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    QLabel *lblName = nullptr;
    QLabel *lblFirma = nullptr;
    QLabel *lblCopyright = nullptr;
    QLabel *lblEMail[1] = {nullptr};
    QLabel *lblDisclaimer = nullptr;
    QLabel *picIcon = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

private:
    void Form_Load();
    void cmdOK_Click();
    void cmdSysInfo_Click();

    QPointer<QDialog> m_sysInfo;
};
