// The assignment grid: the assignments (Zuordnungen) of one kind -- codes,
// cards, fingerprints or doors -- of every interface on which logging has
// run; the user changes their descriptions and deletes rows of codes, cards
// and fingerprints.
//
// Changes are held in the grid's change buffer (the model in buffered mode),
// never in an open write transaction, so the logging program goes on
// inserting events into the same database while the grid is open and sees
// nothing of the changes before they are saved. The buffer is written in one
// short transaction:
//   SAVE (with changes)     the buffer, the change notice, the rename offer;
//                           a new buffer
//   header click            changes: the save question (50280), Yes as SAVE,
//                           No drops them; then the list in the clicked
//                           column's order and a new buffer
//   DELETE, Yes             the deletions with the edits pending, the change
//                           notice, and the rename offer when edits went in
//                           with them; a new buffer. No or Cancel: nothing.
//   closing                 changes: the save question, Yes as SAVE, No drops
//                           them; else nothing to write
// A write that fails (another writer holding the database past the busy
// timeout, a full disk) is rolled back whole and the buffer stays: a SAVE or
// DELETE answers false (the main window's dispatcher reports it), a header
// click shows 50230/50231 and keeps the list; a later SAVE writes the
// buffer. Only closing gives the buffer up, after 50240/50241 with the
// reason. The change notice is posted only after a commit.
#pragma once

#include "Ausw/shell/AuswShell.h"
#include "platform/db/Database.h"

class QLabel;
class QTableView;
class QFrame;

namespace kape::db {
class RecordSetModel;
}
class DGDescriptionDelegate;

// Error numbers of the grid's failures (shown with the message's details).
inline constexpr qint32 kErrDGOpen = 1;     // the rows could not be read
inline constexpr qint32 kErrDGWrite = 2;    // the buffer could not be written
inline constexpr qint32 kErrDGRewrite = 3;  // the stored events could not be rewritten

class frmShowDatengrundlage : public AuswView {
    Q_OBJECT
public:
    explicit frmShowDatengrundlage(QWidget *parent = nullptr);

    // "ZUORD_CODE", "ZUORD_CARD", "ZUORD_FINGER" or "ZUORD_DOOR": the kind
    // (1 codes, 2 cards, 4 fingerprints, 3 doors), the tag, the heading
    // (texts 3400, 3401, 3403, 3402) and the help topic (29, 30, 53, 31),
    // for the load that follows. Any other text changes nothing.
    Q_INVOKABLE void uSetDGTyp(const QString &sDatengrundlagenTyp);

    // First / last row of the list; nothing on an empty list.
    Q_INVOKABLE bool uTbarSymb_MOVE_FIRST_Pressed();
    Q_INVOKABLE bool uTbarSymb_MOVE_LAST_Pressed();
    // With changes: writes them (false when that failed: nothing is lost),
    // the change notice, the rename offer (false when its rewrite failed).
    Q_INVOKABLE bool uTbarSymb_SAVE_Pressed();
    // Asks 50270; Yes deletes the current row and every selected row and
    // writes them with the edits pending (false when that failed).
    Q_INVOKABLE bool uTbarSymb_DELETE_Pressed();

    // ---- state (read by the tests' host) ----
    int iIdentification = 0;          // 1 code, 2 card, 3 door, 4 fingerprint; 0 before uSetDGTyp
    bool bTransActive = false;        // the change buffer is open
    bool bDataChanged = false;        // a cell was edited since the buffer began
    QString sInterfaceFilter;         // the interface part of the row query
    kape::db::RecordSet rsZuordnungen;

    // ---- controls ----
    QFrame *pan = nullptr;
    QLabel *lbl = nullptr;
    QTableView *grd = nullptr;
    kape::db::RecordSetModel *dat = nullptr;   // the grid's data source

    // Event handlers of the grid: a click on a column header (0 to 3), a
    // cell edited, a cell being edited.
    void grd_HeadClick(int colIndex);
    void grd_CellEdited();
    void grd_CellEditing();

protected:
    void Form_Load() override;
    void Form_Unload() override;
    void Form_Resize() override;

private:
    bool fOpenDatengrundlage();
    bool fCloseDatengrundlage();
    bool fInitGrid();
    void uBeginTrans();
    // Drops (fRollback) or writes the change buffer, an editor still open
    // first. False when the write failed: the buffer is kept.
    bool uEndTrans(bool fRollback, QString *error = nullptr);
    // Writes the buffer, lets window events run, posts the change notice and
    // makes the rename offer. *written tells whether the buffer went in.
    bool fCommitSequence(bool *written, QString *error);
    void uCommitOpenEditor();
    void uShowFailure(qint32 number, const QString &error, const QString &messages, const QString &title);
    void uSyncCurrentRow();
    void uSetButtons(bool hasRows);

    DGDescriptionDelegate *m_delegate = nullptr;
    int m_limit = 25;
    qint32 m_helpContext = 0;
};
