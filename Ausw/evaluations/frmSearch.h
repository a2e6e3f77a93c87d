// The search dialog of the evaluation view: a field (or all fields), a way
// of comparing and a text; "Am Anfang beginnen" finds the first matching row
// of the view, "Weitersuchen" the next one after the current row, both in
// the view's order and within its rows (EvalSearch.h says how a row
// matches).  A found row becomes the view's current row through
// `showCurrent`; without a match the message 50510 (from the start) or
// 50520 (on) is shown and the last row becomes current, unless there are no
// rows at all.
//
// Its own captions are fixed German texts; only the list entries come from
// the language database.  Help topic 40 (F1).
#pragma once

#include "Ausw/evaluations/EvalRecordSet.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmSearch : public QDialog {
    Q_OBJECT
public:
    // The dialog works on the view's record set `rs`; `showCurrent` makes
    // rs's current row the grid's current row.  `over`: the main window.
    frmSearch(kape::ausw::EvalRecordSet &rs, std::function<void()> showCurrent, QWidget *over = nullptr);

    QLabel *lblSearch[4] = {};     // 0 "Suchen nach:", 1 "Suchen in:", 3 "Vergleichen:" (2 unused)
    QLineEdit *txtSearch = nullptr;
    QComboBox *cmbFields = nullptr;
    QComboBox *cmbCompare = nullptr;
    QPushButton *cmd[3] = {};      // 0 from the start, 1 search on (default), 2 close

    // Called instead of `showCurrent` after a match, with the grid column of
    // the cell that matched: that cell becomes the grid's current cell.
    void setShowFoundCell(std::function<void(int column)> showCell) { m_showCell = std::move(showCell); }

    QString fGetSearchCriteria() const;
    // fromStart: from the first row, else on from the current row.
    void uSearchRecord(bool fromStart);

private:
    void Form_Load(QWidget *over);
    void uSetSearchCombos();
    void txtSearch_Change();
    void cmd_Click(int index);

    kape::ausw::EvalRecordSet &m_rs;
    std::function<void()> m_showCurrent;
    std::function<void(int)> m_showCell;
};
