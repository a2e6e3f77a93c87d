// The evaluation view: the events of the open project for one standard or
// user-defined evaluation, in a grid over a windowed record set.
//
// An evaluation is three texts: the condition sFilter, the sort text sSort
// and the field list sFields (the visible columns).  The view runs them
// through the evaluation grammar (EvalQuery.h) -- a text is read and
// translated with bound values, never run as it stands -- and shows the rows
// of `rs` in the grid `grd`, which reads only the rows it paints.
//
// What it guarantees:
//   * uSetDataFilter only stores the selection; a load runs the query once.
//     A user-defined evaluation's stored texts are read before that query.
//   * A stored or leftover text that the grammar refuses never reaches the
//     database: at load the user sees 50395 with the text, the view opens
//     all events in the standard order, the stored row stays as it is and
//     the program goes on.  In an action (filter, sort) the action fails
//     (the main window asks 50150/50151), the members keep the new texts and
//     the grid keeps the rows of the last query that ran.
//   * Every road out of an action, failures included, closes the wait form
//     and gives back the normal pointer.
//   * Saving and deleting work on the evaluation the view's Tag names
//     ("EVAL_USR_<n>"), never on whatever the tree has selected by then; a
//     delete whose row is not there deletes nothing.  Names compare as the
//     kape_de collation does (case and umlauts folded).
//   * A changed evaluation asks 50470/50471 at unload: Yes saves, No
//     discards, Cancel keeps the view open with its changes when the user
//     clicked another node (the tree goes back to the view's node); where
//     the program unloads on its own (its end, a hand-over, a project
//     change, the shown evaluation deleted) Cancel counts as No.
//   * Ctrl+Alt+A runs the query again: events logged since join, the current
//     row stays on its Nr.  Nothing else moves the rows' snapshot.
//   * The grid's row height and column widths (twips, settings key
//     GridLayout) are read at load and written at unload; a missing or bad
//     value asks 50250/50251: Yes passes over that value, No ends the
//     program.  A column dragged to no width stays visible, narrow.
//
// Failures answer false to the main window's dispatcher, except the export
// (50400/50401 with the error's details) and the load and unload steps
// (50230/50231 ends the program; 50240/50241 and the unload goes on).
#pragma once

#include "Ausw/Reports/ReportActions.h"
#include "Ausw/evaluations/EvalDialogs.h"
#include "Ausw/evaluations/EvalGridModel.h"
#include "Ausw/evaluations/EvalRecordSet.h"
#include "Ausw/shell/AuswShell.h"

#include <array>

class QFrame;
class QLabel;
class QTableView;

class frmAuswertung : public AuswView {
    Q_OBJECT
public:
    explicit frmAuswertung(QWidget *parent = nullptr);
    ~frmAuswertung() override;

    // The day the month evaluations follow, for every view (empty: the
    // system clock).  Tests set their own.
    static void uSetClock(kape::ausw::EvalClock clock);

    // ---- public members
    QString sFilter;
    QString sSort;
    QString sFields;
    kape::ausw::EvalRecordSet rs;

    // ---- operations of the main window
    // A standard evaluation's key (QString) or a user-defined evaluation's
    // number (qint32); stored for the next load.  Any other value: nothing.
    Q_INVOKABLE void uSetDataFilter(const QVariant &v);
    // Runs sFilter and sSort anew and shows the rows; false when a text is
    // refused or the database fails (rs and the grid then keep the last run).
    bool uSetQuerySQLText();

    Q_INVOKABLE bool uTbarSymb_MOVE_FIRST_Pressed();
    Q_INVOKABLE bool uTbarSymb_MOVE_LAST_Pressed();
    Q_INVOKABLE bool uTbarSymb_PRINT_PREVIEW_Pressed();
    Q_INVOKABLE bool uTbarSymb_PRINT_Pressed();
    Q_INVOKABLE bool uTbarSymb_EXPORT_Pressed();
    Q_INVOKABLE bool uTbarSymb_SEARCH_Pressed();
    Q_INVOKABLE bool uTbarSymb_FILTER_DEF_Pressed();
    // vChange missing or true: the saved evaluation is then selected in the
    // tree and shown; false (the unload's question): only saved.
    Q_INVOKABLE bool uTbarSymb_FILTER_SAVE_Pressed(const QVariant &vChange = QVariant());
    Q_INVOKABLE bool uTbarSymb_FILTER_DELETE_Pressed();
    Q_INVOKABLE bool uTbarSymb_SORT_AKT_ATOZ_Pressed();
    Q_INVOKABLE bool uTbarSymb_SORT_AKT_ZTOA_Pressed();
    Q_INVOKABLE bool uTbarSymb_SORT_Pressed();

    // The filter action after its dialog: a cancel changes nothing; else the
    // answer's texts are run (wait form) and the view counts as modified.
    // False when the query failed.
    bool uApplyDefFilter(const kape::ausw::DefFilterAnswer &answer);
    // The export's own failure handling: 20545 (cancelled) says nothing,
    // anything else 50400/50401 with the error's number and description.
    void uExportFailed(const kape::ausw::ReportError &error);

    // The refresh key: key code 65 with shift state 6 (Ctrl and Alt).
    void Form_KeyDown(int keyCode, int shift);
    // F1: help topic iHelpContextID (33 standard, 34 user-defined).
    void uShowHelp();

    // ---- controls
    QFrame *pan = nullptr;
    QLabel *lbl = nullptr;
    QTableView *grd = nullptr;
    kape::ausw::EvalGridModel *dat = nullptr;

    // ---- state (read by tests)
    qint32 lUserDefEvalNr = 0;
    QString sBaseName;
    bool fModified = false;
    kape::db::RecordSet rsUserDefEvals;
    int iHelpContextID = 0;
    // Queries run since the view was made (each uSetQuerySQLText that
    // reached the database).
    int iQueryRuns = 0;

    // ---- grid (5.102) and columns
    bool fInitGrid();
    void uSaveGridLayout();
    void grd_ColResize(int colIndex);
    void uSetVisibleColumns();
    // The grid's column selection: first and last position (-1 none).
    int fSelStartCol() const;
    int fSelEndCol() const;
    void uClearColSelection();
    // Selects the columns first to last (all rows), as a drag over the
    // column heads does.
    void uSetColSelection(int first, int last);
    // Stored row height and widths (twips) as the grid holds them now.
    int fCellHeightTwips() const;
    int fColWidthTwips(int col) const;
    // Makes rs's current row the grid's current row, shown: in `column` when
    // given (and shown), else in the grid's current column.
    void uShowCurrentRow(int column = -1);

    // ---- user-defined evaluations (5.103)
    void uLoadUserDefEval();
    int fGetFreeUserDefEvalNr(const kape::db::RecordSet &rsDefs) const;

protected:
    void Form_Load() override;
    bool Form_QueryUnload(bool mayKeep) override;
    void Form_Unload() override;
    void Form_Resize() override;
    void keyPressEvent(QKeyEvent *event) override;
    // The caption with the active filter's description beside it.
    void uShowCaption();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool fOpenEvalData();
    bool fCloseEvalData();
    // The load's query; a refused text is said (50395) and all events run
    // in the standard order instead.
    bool fRunQuery();
    bool fQuickSort(const QString &direction);
    // The user-defined evaluation the Tag names (0 none).
    qint32 fTagEvalNr() const;
    bool fFindUserDefEvalByNr(qint32 nr);
    bool fFindUserDefEvalByName(const QString &name);
    void uShowRefusedStoredText(const kape::ausw::EvalRefusal &refusal);
    bool fGridSetupQuestion();

    kape::ausw::EvalRefusal m_lastRefusal;   // of the last uSetQuerySQLText
    qint32 m_proposalNr = 0;   // the evaluation whose name the save proposes
    std::array<bool, 7> m_visible{};
    std::array<int, 7> m_widthTwips{};
    int m_cellHeightTwips = 0;
    bool m_inSetColumns = false;
    bool m_syncing = false;
    // Columns chosen by their heads while the grid has no rows (the grid's
    // selection holds no cells then); -1 none.
    int m_emptySelFirst = -1, m_emptySelLast = -1;
};
