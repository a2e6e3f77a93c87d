// A table model over a record set, for grids bound to a record set (the
// place a data control had): one row per record, one column per field.
// Edits made in the grid are written to the database at once, row by row,
// through the record set (edit, setValue, update).
#pragma once

#include "platform/db/Database.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>

namespace kape::db {

class RecordSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordSetModel(QObject *parent = nullptr);

    // Shows the rows of `rs` (the model works on a clone, so the caller's
    // current row does not move).  Call refresh() after rows were added,
    // deleted or re-read through the caller's record set.
    void setRecordSet(const RecordSet &rs);
    void refresh();
    const RecordSet &recordSet() const { return m_rs; }

    // Header texts (default: the field names) and read-only columns.
    void setHeaderText(int column, const QString &text);
    void setColumnReadOnly(int column, bool readOnly);
    void setReadOnly(bool readOnly);

    // Bookmark of a row and the row of a bookmark (-1 when gone).
    RecordSet::Bookmark bookmarkAt(int row) const;
    int rowOfBookmark(RecordSet::Bookmark b) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    QString lastError() const { return m_error; }

signals:
    // A grid edit could not be written; the text says why.  The cell keeps
    // its stored value.
    void writeFailed(const QString &error);

private:
    mutable RecordSet m_rs;
    QHash<int, QString> m_headers;
    QSet<int> m_readOnlyColumns;
    bool m_readOnly = false;
    QString m_error;
};

} // namespace kape::db
