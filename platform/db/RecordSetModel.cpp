#include "platform/db/RecordSetModel.h"

namespace kape::db {

RecordSetModel::RecordSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordSetModel::setRecordSet(const RecordSet &rs)
{
    beginResetModel();
    m_rs = rs.clone();
    endResetModel();
}

void RecordSetModel::refresh()
{
    beginResetModel();
    endResetModel();
}

void RecordSetModel::setHeaderText(int column, const QString &text)
{
    m_headers.insert(column, text);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void RecordSetModel::setColumnReadOnly(int column, bool readOnly)
{
    if (readOnly)
        m_readOnlyColumns.insert(column);
    else
        m_readOnlyColumns.remove(column);
}

void RecordSetModel::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

RecordSet::Bookmark RecordSetModel::bookmarkAt(int row) const
{
    if (!m_rs.setAbsolutePosition(row))
        return 0;
    return m_rs.bookmark();
}

int RecordSetModel::rowOfBookmark(RecordSet::Bookmark b) const
{
    if (!m_rs.setBookmark(b))
        return -1;
    return m_rs.absolutePosition();
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rs.recordCount();
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rs.fieldCount();
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (!m_rs.setAbsolutePosition(index.row()))
        return {};
    const QVariant v = m_rs.value(index.column());
    return v.isNull() ? QVariant() : v;
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const auto it = m_headers.constFind(section);
    if (it != m_headers.cend())
        return *it;
    return m_rs.fieldName(section);
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_readOnly && m_rs.isUpdatable() && !m_readOnlyColumns.contains(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    if (!m_rs.setAbsolutePosition(index.row()))
        return false;
    if (RecordSet::valuesEqual(m_rs.value(index.column()), value, Qt::CaseSensitive))
        return true;
    bool ok = m_rs.edit() && m_rs.setValue(index.column(), value) && m_rs.update();
    if (!ok) {
        m_error = m_rs.lastError();
        if (m_rs.isEditing())
            m_rs.cancelUpdate();
        emit writeFailed(m_error);
        return false;
    }
    m_error.clear();
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

} // namespace kape::db
