// The projects view (tree node "PROJ_DEF"): every project of the projects
// database in a read-only grid, the fields of the current one below it.
// Moving to another row opens that project at once. Projects are created and
// edited in the logging program's project administration, not here.
//
// Opening a project (fOpenProjekt) closes the previous project's event
// database first and reads everything before it changes anything: on
// success gdbEval is the new project's event database, aInterface describes
// its interfaces, "DG" holds a "DG_INT"n node per interface that has logged
// and "EVAL_USR" an "EVAL_USR_"n node per user-defined evaluation. On failure
// (message 50200/50201 with the reason) no trace of any project is left:
// no event database open, "DG" and "EVAL_USR" empty, aInterface reset, the
// status bar "Project: no project" (2725, 4601); the project's nodes then
// show the empty view until a project opens.
#pragma once

#include "Ausw/shell/AuswShell.h"
#include "shared/MsgBox.h"

#include <QList>

class QFrame;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;

namespace kape::db {
class RecordSetModel;
}

// What fOpenProjekt reads of a project's event database.
struct ProjektContents {
    std::array<tInterfaceState, 5> interfaces;  // 1 to 4
    QList<int> loggedInterfaces;                 // ProtoOverInt true, ascending
    struct UserEval {
        qint32 nr = 0;
        QString name;
    };
    QList<UserEval> userEvals;                   // in LowLevelNumber order
};

// Error numbers of a failed opening (shown with the message).
inline constexpr qint32 kErrProjektDbMissing = 1;
inline constexpr qint32 kErrProjektDbOpen = 2;
inline constexpr qint32 kErrProjektDbRead = 3;
inline constexpr qint32 kErrComPort = 4;
inline constexpr qint32 kErrTree = 5;
inline constexpr qint32 kErrNoProject = 7;
// The node text of a user-defined evaluation stored without a name.
inline constexpr qint32 kTextNamelessEval = 5900;

// Opens project `projektId`'s event database into `db` and reads Basiswerte
// (first row), InterfaceAtCom of each interface that has logged, and
// UserDefEvals (a row with no name or a blank one is listed as text
// 5900). False with the error's number and description; `db` is then
// closed.
bool fReadProjekt(qint32 projektId, kape::db::Database &db, ProjektContents &out, KapeError &error);

// No project open: gdbEval closed, the children of "DG" and "EVAL_USR"
// removed ("DG" collapsed), aInterface reset, status panel 1 text 2725 and
// text 4601.
void uCloseProjekt();

class frmProjDef : public AuswView {
    Q_OBJECT
public:
    explicit frmProjDef(QWidget *parent = nullptr);

    // The toolbar's project administration button.
    Q_INVOKABLE bool uTbarSymb_PROJ_DEF_Pressed();

    // Opens the project of grsProjekte's current row; true on success.
    bool fOpenProjekt();
    // Fields, captions and widths of the grid's seven columns; false when a
    // column could not be set up (after the question 50220/50221: Yes goes on
    // with the next column, No or Cancel ends the program).
    bool fInitProjektGrid();
    // grsProjekte moved: opens the project of the new row (nothing while
    // loading; gProjektID 0 when there is no current row).
    void dat_Reposition();
    // Moves grsProjekte to a grid row (0-based) as the user does.
    void uMoveToRow(int row);
    // The grid row of grsProjekte's current record (-1 none).
    int fCurrentRow() const;
    // grsProjekte was read again: the grid shows its rows, on its current
    // one, and the fields show that row (no project is opened).
    void uShowRequeried();

    bool bLoading = false;
    qint16 iOldWindowState = 0;

    QFrame *pan = nullptr;
    QTableView *grd = nullptr;
    QWidget *dat = nullptr;
    QToolButton *datMove[4] = {};     // first, previous, next, last
    QLabel *lblP[7] = {};             // 2701 to 2707
    QLineEdit *txtProj[7] = {};       // ProjektNr, ProjektName, Straße, PLZ, Ort, Ansprechpartner, Telefon
    kape::db::RecordSetModel *model = nullptr;

    // Fields of the grid's columns 0 to 6.
    static const QStringList &fGridFields();

protected:
    void Form_Load() override;
    void Form_Resize() override;

private:
    void uShowFields();
    void uSelectGridRow();
    void uDatMove(int which);
    bool m_syncing = false;
};
