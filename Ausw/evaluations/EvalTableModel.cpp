/*
 * Adapts an EvalRecordSet to a read-only Qt table model. Each column maps to one evaluation field
 * through a fixed table, and data() fetches a row from the record set only when a cell is asked
 * for. open and requery wrap the record set's new run in a model reset, so attached views drop
 * their cached rows and counts; runChanged does the same reset for a run started elsewhere.
 */
#include "Ausw/evaluations/EvalTableModel.h"

namespace kape::ausw {

namespace {
// The grid's column order. columnField, columnOfField, data and headerData all index this table,
// so reordering it moves every column's header and values together.
constexpr EvalField kColumnFields[EvalTableModel::kColumns] = {
    EvalField::InterfaceNr, EvalField::AccessMode, EvalField::CodeCardID, EvalField::User,
    EvalField::Von,         EvalField::Date_Time,  EvalField::Status,
};
} // namespace

EvalTableModel::EvalTableModel(EvalRecordSet &rs, QObject *parent) : QAbstractTableModel(parent), m_rs(rs) {}

EvalField EvalTableModel::columnField(int column)
{
    // A column outside 0..6 gives Nr, a field that no column shows.
    return (column >= 0 && column < kColumns) ? kColumnFields[column] : EvalField::Nr;
}

int EvalTableModel::columnOfField(EvalField f)
{
    for (int c = 0; c < kColumns; ++c) {
        if (kColumnFields[c] == f)
            return c;
    }
    return -1;
}

bool EvalTableModel::open(const QString &filter, const QString &sort)
{
    beginResetModel();
    const bool ok = m_rs.open(filter, sort);
    endResetModel();
    return ok;
}

bool EvalTableModel::requery()
{
    beginResetModel();
    const bool ok = m_rs.requery();
    endResetModel();
    return ok;
}

void EvalTableModel::runChanged()
{
    beginResetModel();
    endResetModel();
}

int EvalTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rs.recordCount();
}

int EvalTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant EvalTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= kColumns)
        return {};
    // Only these three roles carry data, and the display and value roles return the same stored
    // value.
    if (role != Qt::DisplayRole && role != ValueRole && role != NrRole)
        return {};
    const EvalRow *r = m_rs.row(index.row());
    if (!r)
        return {};
    if (role == NrRole)
        return r->nr();
    return (*r)[kColumnFields[index.column()]];
}

QVariant EvalTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return (section >= 0 && section < kColumns) ? evalFieldName(kColumnFields[section]) : QVariant();
    // Vertical headers number the rows from 1.
    return section + 1;
}

} // namespace kape::ausw
