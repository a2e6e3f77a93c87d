// The data basis page of one interface (tree nodes "DG_INT1" to "DG_INT4").
// The upper panel shows the project of the programming software that the
// interface's assignments come from, its customer and the date of the last
// take-over; the lower panel the port the access controller is read through
// and the date of the last read-out. Its three toolbar actions read the
// controller again (AKT_QX), take the project over again (AKT_ZUK) and
// choose another project and take it over (SET_ZUK), through fZUKServices().
//
// What the page guarantees:
// - It reads and changes aInterface(iInterfaceNr) only, and reaches the
//   event database only when it closes: fSaveBasiswerte writes
//   ZUKProjIDInt<n> always and LastQXUpdateInt<n> / LastZUKUpdateInt<n> only
//   when their date is known. A date is never reset, an unknown date is never
//   written as a made-up one (it stays Null), ProtoOverInt is never touched.
// - Closing is never refused: the programming software's database is closed
//   when it was opened at load, then the base values are written; a failed
//   write shows 50350/50351 with the reason and the page closes all the same.
// - The change notice (command 5 to the logging program) and the rename
//   offer (50260/50261) follow a read-out that succeeded, every take-over
//   (AKT_ZUK) and a change of the assigned project (SET_ZUK) -- never a
//   failed read-out or a cancelled or unchanged choice.
// - An action answers false only when the rewrite of the stored event texts
//   failed after Yes to the rename offer; the main window then asks whether
//   to go on.
// - An assigned project (or its customer) that the programming software no
//   longer has is dropped with 50370/50371: the interface's project becomes
//   0 and the page shows "no project".
// - The display boxes can be neither edited nor entered: a focus they get
//   moves on to `pic`.
// - Dates show in the program language's form (shared/DateText.h).
#pragma once

#include "Ausw/databasis/ZUKServices.h"
#include "Ausw/shell/AuswShell.h"

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;

// Error numbers shown with 50350 and 50380.
inline constexpr qint32 kErrDGInterfaceNr = 1;  // no interface 1 to 4 set
inline constexpr qint32 kErrDGDatabase = 2;     // a record set or the event database failed
inline constexpr qint32 kErrDGCustomerKey = 3;  // a project's KUNR is no whole number

class frmDatengrundlage : public AuswView {
    Q_OBJECT
public:
    explicit frmDatengrundlage(QWidget *parent = nullptr);

    // The interface (1 to 4) for the next load; stored only.
    Q_INVOKABLE void uSetInterfaceNr(qint16 iINr);

    // Choose another project in the programming software and take it over.
    Q_INVOKABLE bool uTbarSymb_SET_ZUK_Pressed();
    // Take the assigned project over again.
    Q_INVOKABLE bool uTbarSymb_AKT_ZUK_Pressed();
    // Read the access controller again.
    Q_INVOKABLE bool uTbarSymb_AKT_QX_Pressed();

    qint16 iInterfaceNr = 0;

    // The rename offer the actions make (fOfferRename; a test may put its own).
    std::function<bool(QString *error)> fnOfferRename;

    // Controls.
    QFrame *pan[2] = {};          // upper (programming software), lower (access controller)
    QLabel *lblZUK[11] = {};      // 0-3 field labels, 4 "last take-over", 10 heading; 5-9 unused
    QLineEdit *txtZUK[5] = {};    // customer number, company 1 and 2, project number, project name
    QLabel *lblAktDatZUK = nullptr;
    QLabel *lblQX[2] = {};        // heading, "last read-out"
    QLabel *lblQXInfo[2] = {};    // "port", the port
    QLabel *lblAktDatQX = nullptr;
    QWidget *pic = nullptr;       // takes the focus the display boxes would get

    // True while the programming software's database is open (from a load
    // whose fOpenZUKDB succeeded to the unload).
    bool fZUKDBOpen() const { return m_zukOpen; }

    // Height of the upper panel, in twips.
    static constexpr int kUpperPanelTwips = 3150;

protected:
    void Form_Load() override;
    void Form_Unload() override;
    void Form_Resize() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool fShowQXInfo();
    bool fShowZUKInfo();
    bool fSaveBasiswerte();
    void fAktZUKGrundlage(qint32 lProjID, qint16 iINr);
    bool fOpenZUKDB();
    bool fCloseZUKDB();
    void txtZUK_GotFocus(int index);

    // The change notice and the rename offer; false when the rewrite failed.
    bool fNoticeAndOffer();
    // No project shown: AKT_ZUK and the field labels disabled, text 1410,
    // the other boxes empty.
    void uShowNoProject();
    void uSetSymbEnabled(const QString &key, bool enabled);
    // The tool tip of a toolbar button: the reason it is off, or its own.
    void uSetSymbReason(const QString &key, const QString &reason);
    bool fInterfaceValid() const { return iInterfaceNr >= 1 && iInterfaceNr <= 4; }

    kape::ausw::ZUKDatabase m_zuk;
    bool m_zukOpen = false;
};
