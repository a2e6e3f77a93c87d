// The choice of the programming-software project that belongs to an
// interface: customers above, the current customer's projects below.
//
// The result goes into aInterface(n).lZUKProjID: the chosen project's id
// (button 0, Enter), 0 (button 1), or unchanged (button 2, Escape, the
// window's close box). Button 0 without a current project shows 50480/50481
// and the dialog stays open. The dialog's record sets are opened on the
// database passed in and end with the dialog.
#pragma once

#include "Ausw/databasis/ZUKServices.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSetModel.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

class frmSelectZUK : public QDialog {
    Q_OBJECT
public:
    explicit frmSelectZUK(QWidget *parent = nullptr);
    ~frmSelectZUK() override;

    // Shows customer lKndId and its project lProjID of `dba` first; modal.
    // An interface outside 1 to 4: nothing is shown or changed.
    void uSetZUKDataSources(kape::db::Database &dba, qint32 lKndId, qint32 lProjID, qint16 iIntNr);

    // Columns of both grids; false after a failure (question 50250/50251:
    // Yes goes on, any other answer ends the program).
    bool fInitGrids();
    // The current customer changed: its projects are shown.
    void datKnd_Reposition();
    // 0 set the project, 1 no project, 2 cancel, 3 help.
    void cmd_Click(int index);

    // Moves to a customer or project row (0-based) as the user does.
    void uSelectCustomerRow(int row);
    void uSelectProjectRow(int row);

    kape::db::RecordSet rsKnd;
    kape::db::RecordSet rsProj;
    QLabel *lbl[2] = {};
    QPushButton *cmd[4] = {};
    QTableView *grdKnd = nullptr;
    QTableView *grdProj = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void Form_Load();
    bool fOpenProjects(const QVariant &kndId);
    void uBind(QTableView *grid, kape::db::RecordSetModel *model, kape::db::RecordSet &rs);

    kape::db::Database *m_db = nullptr;
    kape::db::RecordSetModel *datKnd = nullptr;
    kape::db::RecordSetModel *datProj = nullptr;
    qint16 m_iIntNr = 0;
    bool m_loading = false;
};
