/*
 * Shows a record set as a Qt table model and writes cell edits back either at once or from a
 * buffer. The model works on its own clone of the record set, moving that clone's current row to
 * read each cell. Columns map to fields one to one, or through the field names given to
 * setColumnFields(). In buffered mode, changed cells (keyed by bookmark and field) and deleted
 * rows are held until writeChanges() writes them in one transaction, then requeries and rebuilds
 * the row list.
 */
#include "platform/db/RecordSetModel.h"

#include <algorithm>

namespace kape::db {

namespace {

// An editor left on an empty cell gives "", so setData() treats NULL and empty text as the same
// value.
bool isNullOrEmptyText(const QVariant &v)
{
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

} // namespace

RecordSetModel::RecordSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordSetModel::setRecordSet(const RecordSet &rs)
{
    beginResetModel();
    // The clone keeps its own current row, so moving it here does not move the caller's set.
    // Buffered changes are cleared because they refer to rows of the old set.
    m_rs = rs.clone();
    m_edits.clear();
    m_deleted.clear();
    // Columns are resolved again because field indexes depend on the new set's fields.
    resolveColumns();
    rebuildRows();
    endResetModel();
}

void RecordSetModel::refresh()
{
    beginResetModel();
    rebuildRows();
    endResetModel();
}

void RecordSetModel::setColumnFields(const QStringList &fields)
{
    beginResetModel();
    m_columnFields = fields;
    resolveColumns();
    endResetModel();
}

void RecordSetModel::resolveColumns()
{
    m_fieldIndex.clear();
    // A name the set does not have resolves to -1, so that column shows no values and is not
    // editable.
    for (const QString &f : m_columnFields)
        m_fieldIndex.push_back(m_rs.isValid() ? m_rs.fieldIndex(f) : -1);
}

int RecordSetModel::fieldOfColumn(int column) const
{
    // With no field list set, each column is the field of the same index.
    if (m_columnFields.isEmpty())
        return column >= 0 && column < m_rs.fieldCount() ? column : -1;
    if (column < 0 || column >= int(m_fieldIndex.size()))
        return -1;
    return m_fieldIndex[size_t(column)];
}

void RecordSetModel::setHeaderText(int column, const QString &text)
{
    m_headers.insert(column, text);
    // No data changes, so views only need to repaint this one header section.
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

void RecordSetModel::setValueTexts(int column, const QList<QPair<QVariant, QString>> &pairs)
{
    m_valueTexts.insert(column, pairs);
    // Existing cells of the column are redrawn because their display text may change.
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

// ---- rows ------------------------------------------------------------------

void RecordSetModel::rebuildRows()
{
    m_rows.clear();
    // Buffered changes of rows that are gone are gone with them.
    for (auto it = m_edits.begin(); it != m_edits.end();) {
        // Bookmarks that no longer lead to a row are dropped from the buffer.
        if (!m_rs.setBookmark(it.key()))
            it = m_edits.erase(it);
        else
            ++it;
    }
    m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(),
                                   [this](RecordSet::Bookmark b) { return !m_rs.setBookmark(b); }),
                    m_deleted.end());
    // With no deleted rows, m_rows stays empty and model rows equal record set positions;
    // indexOfRow() and rowCount() rely on this.
    if (m_deleted.isEmpty())
        return;
    const int n = m_rs.recordCount();
    m_rows.reserve(size_t(n));
    // Positions are appended in ascending order, which rowOfBookmark() needs for its binary
    // search. Example: with 5 rows and position 1 deleted, m_rows is {0, 2, 3, 4}.
    for (int i = 0; i < n; ++i) {
        if (m_rs.setAbsolutePosition(i) && !m_deleted.contains(m_rs.bookmark()))
            m_rows.push_back(i);
    }
}

int RecordSetModel::indexOfRow(int row) const
{
    if (row < 0)
        return -1;
    // Here m_rows is empty, so the row is used as the position directly.
    if (m_deleted.isEmpty())
        return row < m_rs.recordCount() ? row : -1;
    return row < int(m_rows.size()) ? m_rows[size_t(row)] : -1;
}

RecordSet::Bookmark RecordSetModel::bookmarkAt(int row) const
{
    const int i = indexOfRow(row);
    // A row that cannot be reached gives bookmark 0.
    if (i < 0 || !m_rs.setAbsolutePosition(i))
        return 0;
    return m_rs.bookmark();
}

int RecordSetModel::rowOfBookmark(RecordSet::Bookmark b) const
{
    if (m_deleted.contains(b) || !m_rs.setBookmark(b))
        return -1;
    const int i = m_rs.absolutePosition();
    if (m_deleted.isEmpty())
        return i;
    // Continuing the example {0, 2, 3, 4}: position 3 is found at slot 2, so model row 2.
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), i);
    return it != m_rows.end() && *it == i ? int(it - m_rows.begin()) : -1;
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_deleted.isEmpty() ? m_rs.recordCount() : int(m_rows.size());
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_columnFields.isEmpty() ? m_rs.fieldCount() : int(m_columnFields.size());
}

QVariant RecordSetModel::shownValue(int rsIndex, int field) const
{
    if (field < 0 || !m_rs.setAbsolutePosition(rsIndex))
        return {};
    // A buffered value for this row and field hides the stored one.
    const auto it = m_edits.constFind(m_rs.bookmark());
    if (it != m_edits.cend()) {
        const auto f = it->constFind(field);
        if (f != it->cend())
            return *f;
    }
    return m_rs.value(field);
}

// Succeeds only when exactly one row has buffered edits and nothing is deleted. It fills
// storedValues with the stored (not edited) values of the named fields and editedFields with the
// names of the edited fields. An unknown field name makes it return false.
bool RecordSetModel::soleEdit(const QStringList &fields, QVariantList *storedValues, QStringList *editedFields) const
{
    if (m_edits.size() != 1 || !m_deleted.isEmpty())
        return false;
    const auto edit = m_edits.cbegin();
    if (!m_rs.setBookmark(edit.key()))
        return false;
    storedValues->clear();
    for (const QString &name : fields) {
        const int field = m_rs.fieldIndex(name);
        if (field < 0)
            return false;
        storedValues->append(m_rs.value(field));
    }
    editedFields->clear();
    for (auto f = edit->cbegin(); f != edit->cend(); ++f)
        editedFields->append(m_rs.fieldName(f.key()));
    return true;
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int i = indexOfRow(index.row());
    if (i < 0)
        return {};
    const QVariant v = shownValue(i, fieldOfColumn(index.column()));
    if (role == Qt::DisplayRole) {
        const auto texts = m_valueTexts.constFind(index.column());
        // Value texts are matched case-sensitively and only for display. NULL is never mapped, and
        // the edit role still gets the raw value.
        if (texts != m_valueTexts.cend() && !v.isNull()) {
            for (const auto &[value, text] : *texts) {
                if (RecordSet::valuesEqual(v, value, Qt::CaseSensitive))
                    return text;
            }
        }
    }
    return v.isNull() ? QVariant() : v;
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Vertical headers number rows from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    const auto it = m_headers.constFind(section);
    if (it != m_headers.cend())
        return *it;
    const int field = fieldOfColumn(section);
    if (field >= 0)
        return m_rs.fieldName(field);
    // An unresolved field still shows the name it was configured with.
    return section < m_columnFields.size() ? QVariant(m_columnFields.at(section)) : QVariant();
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell is editable only when the model is not read-only, the set can be written, the column
    // is not locked, and it maps to a field.
    if (!m_readOnly && m_rs.isUpdatable() && !m_readOnlyColumns.contains(index.column())
        && fieldOfColumn(index.column()) >= 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int i = indexOfRow(index.row());
    const int field = fieldOfColumn(index.column());
    if (i < 0 || !m_rs.setAbsolutePosition(i))
        return false;
    if (m_buffered) {
        // If the value equals what is already shown, nothing is changed and no signal is sent.
        const QVariant shown = shownValue(i, field);
        // An editor opened on an empty cell and left gives "" for NULL.
        if (RecordSet::valuesEqual(shown, value, Qt::CaseSensitive)
            || (isNullOrEmptyText(shown) && isNullOrEmptyText(value)))
            return true;
        // Puts the current row back on position i before reading its bookmark and stored value.
        m_rs.setAbsolutePosition(i);
        const RecordSet::Bookmark b = m_rs.bookmark();
        const QVariant stored = m_rs.value(field);
        // Setting a cell back to its stored value removes that buffered edit, and the row's entry
        // when it is empty, so that no change is pending.
        if (RecordSet::valuesEqual(stored, value, Qt::CaseSensitive)
            || (isNullOrEmptyText(stored) && isNullOrEmptyText(value))) {
            auto it = m_edits.find(b);
            if (it != m_edits.end()) {
                it->remove(field);
                if (it->isEmpty())
                    m_edits.erase(it);
            }
        } else {
            m_edits[b][field] = value;
        }
        // The whole row is reported changed because other columns may show the same field.
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
        emit cellChanged(index.row(), index.column());
        return true;
    }
    if (RecordSet::valuesEqual(m_rs.value(field), value, Qt::CaseSensitive))
        return true;
    // Immediate mode: the row is written through the record set. A failure at any step stops the
    // rest.
    bool ok = m_rs.edit() && m_rs.setValue(field, value) && m_rs.update();
    if (!ok) {
        m_error = m_rs.lastError();
        // Cancels the pending edit so the set does not stay in edit mode after a failed write.
        if (m_rs.isEditing())
            m_rs.cancelUpdate();
        emit writeFailed(m_error);
        return false;
    }
    m_error.clear();
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    emit cellChanged(index.row(), index.column());
    return true;
}

// ---- buffered mode -----------------------------------------------------------

void RecordSetModel::setBuffered(bool buffered)
{
    if (buffered == m_buffered)
        return;
    // Pending changes are dropped whenever the mode changes, so no buffer carries over.
    discardChanges();
    m_buffered = buffered;
}

bool RecordSetModel::deleteRows(const QList<RecordSet::Bookmark> &bookmarks)
{
    if (!m_buffered) {
        m_error = QStringLiteral("Rows are deleted into the buffer only in buffered mode");
        return false;
    }
    // Every bookmark is checked before any is taken, so the whole list is buffered or none of it.
    // A bookmark already deleted counts as an error.
    for (const RecordSet::Bookmark b : bookmarks) {
        if (m_deleted.contains(b) || !m_rs.setBookmark(b)) {
            m_error = QStringLiteral("No such row to delete");
            return false;
        }
    }
    beginResetModel();
    for (const RecordSet::Bookmark b : bookmarks) {
        if (!m_deleted.contains(b))
            m_deleted.append(b);
        // A deleted row's buffered edits are dropped because the row will not be updated.
        m_edits.remove(b);
    }
    rebuildRows();
    endResetModel();
    return true;
}

void RecordSetModel::discardChanges()
{
    if (!hasPendingChanges())
        return;
    beginResetModel();
    m_edits.clear();
    m_deleted.clear();
    rebuildRows();
    endResetModel();
}

bool RecordSetModel::keyCondition(const QVariantList &values, QString &where, QVariantList &args)
{
    // Rows are matched by the key columns, or by every field when none are set.
    QStringList keys = m_keyColumns;
    if (keys.isEmpty())
        for (int c = 0; c < m_rs.fieldCount(); ++c)
            keys << m_rs.fieldName(c);
    QStringList conds;
    for (const QString &k : keys) {
        const int idx = m_rs.fieldIndex(k);
        if (idx < 0) {
            m_error = QStringLiteral("Key field %1 is not in the record set").arg(k);
            m_errorKind = ErrorKind::Other;
            return false;
        }
        // IS rather than = lets a NULL key value match a NULL column.
        conds << quoteIdentifier(m_rs.fieldName(idx)) + QStringLiteral(" IS ?");
        // Conditions use the row's values as read, not the edited ones, so they match the row in
        // the database. The args follow any SET args, keeping placeholder order.
        args << values.value(idx);
    }
    where = conds.join(QStringLiteral(" AND "));
    return true;
}

bool RecordSetModel::writeBuffer(Database &db)
{
    const QString target = quoteIdentifier(m_rs.updateTarget());
    auto readValues = [this] {
        QVariantList v;
        for (int c = 0; c < m_rs.fieldCount(); ++c)
            v << m_rs.value(c);
        return v;
    };
    auto failed = [&] {
        m_error = db.lastError();
        m_errorKind = db.lastErrorKind();
        return false;
    };
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        // Rows also marked deleted are skipped, because the deletions below remove them.
        if (!m_rs.setBookmark(it.key()) || m_deleted.contains(it.key()))
            continue;
        QStringList sets;
        QVariantList args;
        for (auto f = it->cbegin(); f != it->cend(); ++f) {
            sets << quoteIdentifier(m_rs.fieldName(f.key())) + QStringLiteral(" = ?");
            args << f.value();
        }
        QString where;
        if (!keyCondition(readValues(), where, args))
            return false;
        if (!db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(target, sets.join(QStringLiteral(", ")), where),
                     args))
            return failed();
    }
    // Deletions run after all updates.
    for (const RecordSet::Bookmark b : m_deleted) {
        if (!m_rs.setBookmark(b))
            continue;
        QString where;
        QVariantList args;
        // keyCondition() sets its own error, so failed() is not used here.
        if (!keyCondition(readValues(), where, args))
            return false;
        if (!db.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(target, where), args))
            return failed();
    }
    return true;
}

bool RecordSetModel::writeChanges(Database &db)
{
    m_error.clear();
    m_errorKind = ErrorKind::None;
    if (!hasPendingChanges())
        return true;
    if (!m_rs.isUpdatable()) {
        m_error = QStringLiteral("The rows of the grid cannot be changed");
        m_errorKind = ErrorKind::Other;
        return false;
    }
    {
        // The guard's scope ends before the model reset, so the commit or rollback happens first.
        Transaction tx(db);
        if (!tx.isActive()) {
            m_error = db.lastError();
            m_errorKind = db.lastErrorKind();
            return false;
        }
        if (!writeBuffer(db))
            return false;   // the guard rolls back
        if (!tx.commit()) {
            m_error = db.lastError();
            m_errorKind = db.lastErrorKind();
            return false;
        }
    }
    beginResetModel();
    m_edits.clear();
    m_deleted.clear();
    // The set is read again so the grid shows what the database now holds. The buffer is cleared
    // first so that rebuildRows() finds nothing left to prune.
    m_rs.requery();
    rebuildRows();
    endResetModel();
    return true;
}

} // namespace kape::db
