// The configuration dialog of the logging program: one page per interface
// (port, project, state), the start and stop page, and project
// administration (new, save, delete projects with their folders and event
// databases). Modeless; every change takes effect at once.
#pragma once

#include "platform/db/Database.h"

#include <QWidget>

#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolBar;
namespace kape::db {
class RecordSetModel;
}

class frmProtoKonf : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFields = 7;
    // The project fields in the order of the edit fields and display boxes.
    static const std::array<QString, kFields> kFieldNames;

    // Loads the dialog (Form_Load). When the projects database cannot be
    // opened the program ends (uEndProgram).
    explicit frmProtoKonf(QWidget *parent = nullptr);
    ~frmProtoKonf() override;

    // --- frame --------------------------------------------------------------
    QTabWidget *tabP() const { return m_tabP; }
    void setPage(int page);
    int helpContext() const { return m_helpContext; }
    QPushButton *cmd(int index) const { return m_cmd[index]; }
    void cmd_Click(int index);

    // --- interface pages (index 0..3) ----------------------------------------
    QComboBox *cmbCom(int i) const { return m_cmbCom[i]; }
    QPushButton *cmdP(int i) const { return m_cmdP[i]; }
    QPushButton *cmdNoP(int i) const { return m_cmdNoP[i]; }
    QLabel *lblNoP(int i) const { return m_lblNoP[i]; }
    QLineEdit *txtPB(int i, int field) const { return m_txtPB[i][field]; }
    QLabel *lblPStatuswert(int i) const { return m_lblPStatuswert[i]; }
    QLabel *lblPAutoStart(int i) const { return m_lblPAutoStart[i]; }
    // Picture positions shown (1 running, 2 stopped, 3 auto on, 4 auto off,
    // 6 and 8 not ready).
    int imgStStartPicture(int i) const { return m_imgStStartPic[i]; }
    int imgStAutoPicture(int i) const { return m_imgStAutoPic[i]; }
    void cmdP_Click(int i);
    void cmdNoP_Click(int i);
    // Selects the entry showing this port number (entry 0 for none): the
    // same as the user choosing it.
    void selectPort(int i, int port);

    // --- start and stop page -------------------------------------------------
    QLabel *lblSSProjekt(int i) const { return m_lblSSProjekt[i]; }
    QAction *startButton(int i) const { return m_actStart[i]; }
    QAction *stopButton(int i) const { return m_actStop[i]; }
    QCheckBox *chkAutoAktiv(int i) const { return m_chkAutoAktiv[i]; }
    QToolBar *tbarStartStop(int i) const { return m_tbarStartStop[i]; }
    // A user's click on "Start" or "Stop" of row i (the button toggles first,
    // as a click does).
    void clickStartStop(int i, const QString &key);

    // --- project page --------------------------------------------------------
    QToolBar *tbar() const { return m_tbar; }
    QAction *tbarButton(const QString &key) const;
    QLineEdit *txtDef(int field) const { return m_txtDef[field]; }
    QTableView *grdDefProj() const { return m_grd; }
    QLabel *lblSelectedProjInUse() const { return m_lblSelectedProjInUse; }
    bool isNewPending() const { return m_bNew; }
    void tbar_ButtonClick(const QString &key);
    // Makes row `row` of the project grid current, as a click into it does.
    void selectGridRow(int row);
    const kape::db::RecordSet &records() const { return m_rs; }

    // True once the dialog has run its closing (it is deleted soon after).
    bool isUnloaded() const { return m_closed; }

    // Focus into the project number field (command 1).
    void focusProjectNumber();

    // Shows interface i's real logging state at once (its port list locked
    // while it logs): the tray form calls it when a command of the
    // evaluation program or a line failure started or stopped the
    // interface while the dialog is open.
    void uFollowInterfaceState(int i);

protected:
    void closeEvent(QCloseEvent *event) override;
    // Esc closes the dialog as its Close button does.
    void keyPressEvent(QKeyEvent *event) override;
    // The window frame is known once shown: a placed dialog that reaches
    // over the screen's edge is pulled back then.
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildInterfacePage(int i);
    QWidget *buildStartStopPage();
    QWidget *buildProjectPage();
    void uSetTexts();

    // Window position.
    void uLoadProtoKonfPos();
    void uSaveProtoKonfPos();

    // Projects database.
    bool fOpenProjDB();
    bool fCloseProjDB();
    void uInitProjGrid();
    bool fProjFieldsChanged() const;
    bool fBoundFieldsDiffer() const;
    bool uSaveCurrentWithEditFields();
    void uShowBoundFields();
    void uMoveTo(kape::db::RecordSet::Bookmark bookmark);
    void uAfterMove();
    void dat_Reposition();
    void uSyncGrid();
    bool fFindProject(qint64 id);
    void uEnabledTextProjFields(bool on);
    void uEnabledSelectProj(bool on);
    void uShowSelectedProjInUse(bool on);
    void uSetEmptyState();
    void uShowInterfaceProjFields(int i);
    void uClearInterfaceProjFields(int i);
    void uRefreshInterfaceProjFields();
    // Inserts the pending project with the edit fields, creates its folder
    // and database and removes the row again on failure. True on success.
    enum class PendingSave { Saved, Removed, InsertFailed };
    PendingSave fSavePendingProject(bool emptyNameAsText);
    void uNew();
    void uSave();
    void uDelete();
    void tabP_Click(int previousPage);

    // Interface pages.
    void uFillComboCom();
    void uSelectComboCom(int i);
    void uInitInterfaceTab(int i);
    void uSetInterfaceStateReady(int i);
    void uSetInterfaceStateNoCom(int i);
    void uSetInterfaceStateNoProj(int i);
    void uShowInterfaceStartState(int i);
    void cmbCom_Click(int i);
    int fIdleTrayStatus(int i) const;
    int fComboPort(int i, int entry) const;
    void uSelectOwnPort(int i);
    void uSetStatusPicture(int i, int pic);
    void uSetAutoPicture(int i, int pic);

    // Start and stop page.
    void tbarStartStop_ButtonClick(int i, const QString &key);
    void chkAutoAktiv_Click(int i);
    void uTakeTrayIcon();

    struct HandlerScope {
        explicit HandlerScope(frmProtoKonf *form);
        ~HandlerScope();
        HandlerScope(const HandlerScope &) = delete;
        HandlerScope &operator=(const HandlerScope &) = delete;
        frmProtoKonf *m_form;
    };
    int m_handlerDepth = 0;

    kape::db::Database m_db;
    kape::db::RecordSet m_rs;
    kape::db::RecordSetModel *m_model = nullptr;
    bool m_bNew = false;
    bool m_loading = true;
    bool m_closed = false;
    bool m_shownOnce = false;
    bool m_syncingGrid = false;
    bool m_gridStale = true;
    int m_prevPage = 0;
    int m_helpContext = 19;

    QTabWidget *m_tabP = nullptr;
    QPushButton *m_cmd[2] = {};

    QComboBox *m_cmbCom[4] = {};
    QPushButton *m_cmdP[4] = {};
    QPushButton *m_cmdNoP[4] = {};
    QLabel *m_lblNoP[4] = {};
    QLabel *m_projLabels[4][6] = {};
    QLineEdit *m_txtPB[4][kFields] = {};
    QLabel *m_lblPBProtokol[4] = {};
    QLabel *m_lblPBStatus[4] = {};
    QLabel *m_lblPStatuswert[4] = {};
    QLabel *m_imgStStart[4] = {};
    QLabel *m_lblPBStartoption[4] = {};
    QLabel *m_lblPAutoStart[4] = {};
    QLabel *m_imgStAuto[4] = {};
    int m_imgStStartPic[4] = {};
    int m_imgStAutoPic[4] = {};

    QLabel *m_imgSSInter[4] = {};
    QLabel *m_lblSSInterface[4] = {};
    QLabel *m_lblSSProjekt[4] = {};
    QToolBar *m_tbarStartStop[4] = {};
    QAction *m_actStart[4] = {};
    QAction *m_actStop[4] = {};
    QCheckBox *m_chkAutoAktiv[4] = {};

    QToolBar *m_tbar = nullptr;
    QAction *m_actNew = nullptr;
    QAction *m_actSave = nullptr;
    QAction *m_actDelete = nullptr;
    QTableView *m_grd = nullptr;
    QLineEdit *m_txtDef[kFields] = {};
    QLabel *m_lblSelectedProjInUse = nullptr;
};
