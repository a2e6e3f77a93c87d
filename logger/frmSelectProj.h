// The project selection dialog: the caller's projects record set in a grid;
// the user's choice is the record that is current in that record set when
// the dialog closes with OK.
#pragma once

#include "platform/db/Database.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QTableView;
namespace kape::db {
class RecordSetModel;
}

class frmSelectProj : public QDialog {
    Q_OBJECT
public:
    // Moves the caller's record set to a row (the caller's bound fields
    // follow). Without one the record set is moved directly.
    using MoveTo = std::function<void(kape::db::RecordSet::Bookmark)>;

    explicit frmSelectProj(QWidget *konf = nullptr);
    ~frmSelectProj() override;

    // The caller's record set (not copied; it must outlive the dialog).
    void uSetDataSources(kape::db::RecordSet *rsOrg, MoveTo moveTo = {});

    // 0 after OK, 1 after Cancel or any other way of closing.
    qint16 iRet = 0;

    QTableView *grd() const { return m_grd; }
    QPushButton *cmd(int index) const { return m_cmd[index]; }
    void cmd_Click(int index);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void uSetGridColumns();
    void uPlace(QWidget *konf);
    void onRowChanged();

    kape::db::RecordSet *rs = nullptr;
    MoveTo m_moveTo;
    kape::db::RecordSetModel *m_model = nullptr;
    QTableView *m_grd = nullptr;
    QPushButton *m_cmd[3] = {};
    bool m_syncing = false;
};
