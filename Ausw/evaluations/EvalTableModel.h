// A table model over an evaluation's rows (EvalRecordSet) for a QTableView.
//
// The model shows the seven columns of an evaluation in their fixed order
// (InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status) and
// asks the record set for a row only when the view paints it, so a view
// over a million events reads the rows it shows.  Values are shown as
// stored; the grid's value texts and date forms sit on top of this model.
// The row count is the run's count; a new run (reopen or requery through
// the model) resets the model.
#pragma once

#include "Ausw/evaluations/EvalRecordSet.h"

#include <QAbstractTableModel>

namespace kape::ausw {

class EvalTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Role for the stored value (the display role gives the same for now).
    static constexpr int ValueRole = Qt::UserRole + 1;
    // Role for the row's Nr (any column).
    static constexpr int NrRole = Qt::UserRole + 2;

    explicit EvalTableModel(EvalRecordSet &rs, QObject *parent = nullptr);

    // The field shown in a column.
    static EvalField columnField(int column);
    static int columnOfField(EvalField f);     // -1 for TransAdr and Nr
    static constexpr int kColumns = 7;

    // A new run through the model (the view follows).
    bool open(const QString &filter, const QString &sort);
    bool requery();
    // Tells the view that the record set was run again from outside.
    void runChanged();

    EvalRecordSet &recordSet() { return m_rs; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    EvalRecordSet &m_rs;
};

} // namespace kape::ausw
