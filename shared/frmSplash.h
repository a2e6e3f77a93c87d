// The splash form both programs show while they start: product and program
// name, version, rights notice, the registered user and company, a warning
// line and the logo. The starting code creates, shows and closes it.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;

// The programs' own version (3, 0, 0 for both).
inline constexpr int kAppVersionMajor = 3;
inline constexpr int kAppVersionMinor = 0;
inline constexpr int kAppVersionRevision = 0;

// Major, ".", minor, and the revision right behind it, all in decimal:
// 3, 0, 0 gives "3.00"; 3, 1, 12 gives "3.112".
QString fVersionText(int major, int minor, int revision);
// The version text of this program ("3.00").
QString fAppVersionText();

// UserName and UserCompany from the product key ("" when missing).
QString fRegisteredUser();
QString fRegisteredCompany();

class frmSplash : public QWidget {
    Q_OBJECT
public:
    enum class Program { Auswertung, Protokollierung };

    // The texts come from the program's own table; without a program the
    // title given to uInitLangDB decides.
    explicit frmSplash(QWidget *parent = nullptr);
    explicit frmSplash(Program program, QWidget *parent = nullptr);

    Program program() const { return m_program; }

    QLabel *lblProductName[2] = {nullptr, nullptr}; // product name, program name
    QLabel *lblVersion = nullptr;
    QLabel *lblCopyright = nullptr;
    QLabel *lblLicenseTo = nullptr;
    QLabel *lblWarning = nullptr;
    QFrame *Frame1 = nullptr;
    QLabel *imgLogo = nullptr;

private:
    void buildForm();
    void Form_Load();

    Program m_program;
};

// The logo of the splash form and the about box.
QPixmap kapeLogoPixmap(int size);
