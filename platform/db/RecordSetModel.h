// A table model over a record set, for grids bound to a record set (the
// place a data control had): one row per record, one column per field (or
// per field of a chosen list).
//
// Two ways of writing grid edits:
//   * At once (the default): each edit is written to the database when the
//     cell is left, row by row, through the record set (edit, setValue,
//     update).
//   * Buffered: edits and deletions are held in memory and shown as if they
//     were stored; nothing reaches the database until writeChanges() writes
//     the whole buffer in one short transaction. No transaction is open
//     while the user works, so other connections (another program's
//     inserts) never wait on the grid. A write that fails is rolled back
//     whole and the buffer stays as it was, ready for another attempt;
//     discardChanges() drops it.
//   Buffered changes find their row again by the key columns given with
//   setKeyColumns() (by every column as read when none are given), with the
//   values read from the database; a row that another connection removed
//   meanwhile is passed over.
#pragma once

#include "platform/db/Database.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>

#include <vector>

namespace kape::db {

class RecordSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordSetModel(QObject *parent = nullptr);

    // Shows the rows of `rs` (the model works on a clone, so the caller's
    // current row does not move); a buffer of changes is dropped.  Call
    // refresh() after rows were added, deleted or re-read through the
    // caller's record set; the buffer keeps the changes of the rows that are
    // still there.
    void setRecordSet(const RecordSet &rs);
    void refresh();
    const RecordSet &recordSet() const { return m_rs; }

    // The columns shown: these fields of the record set, in this order
    // (names without regard to case).  Empty: every field.  A name the
    // record set lacks gives an empty column.
    void setColumnFields(const QStringList &fields);
    // The record set's field index behind a column (-1 none).
    int fieldOfColumn(int column) const;

    // Header texts (default: the field names) and read-only columns.
    void setHeaderText(int column, const QString &text);
    void setColumnReadOnly(int column, bool readOnly);
    void setReadOnly(bool readOnly);
    // Texts shown in place of stored values in a column (value, text);
    // values without a pair show as stored.  Editing sees the stored value.
    void setValueTexts(int column, const QList<QPair<QVariant, QString>> &pairs);

    // Bookmark of a row and the row of a bookmark (-1 when gone or deleted
    // in the buffer).
    RecordSet::Bookmark bookmarkAt(int row) const;
    int rowOfBookmark(RecordSet::Bookmark b) const;

    // ---- buffered mode ----
    // Switching the mode drops a buffer that is held.
    void setBuffered(bool buffered);
    bool isBuffered() const { return m_buffered; }
    void setKeyColumns(const QStringList &keyColumns) { m_keyColumns = keyColumns; }
    bool hasPendingChanges() const { return !m_edits.isEmpty() || !m_deleted.isEmpty(); }
    int pendingEditCount() const { return int(m_edits.size()); }     // rows with edited values
    int pendingDeleteCount() const { return int(m_deleted.size()); }
    // When exactly one row has edited values and none is deleted: that row's
    // stored values of `fields` (before its edits) and the names of the
    // fields edited in it.  False otherwise.
    bool soleEdit(const QStringList &fields, QVariantList *storedValues, QStringList *editedFields) const;
    // Puts the rows with these bookmarks into the buffer as deleted: they
    // leave the model at once.  False when not buffered or a bookmark is
    // unknown (nothing is deleted then).
    bool deleteRows(const QList<RecordSet::Bookmark> &bookmarks);
    // Drops the buffer: every row shows its stored values again.
    void discardChanges();
    // Writes the buffer on `db` (the record set's database) in one
    // transaction: the edited values, then the deletions.  True when it was
    // committed (or there was nothing to write); the buffer is then empty
    // and the rows are read again.  False: rolled back, the buffer is kept,
    // lastError() and lastErrorKind() say why.
    bool writeChanges(Database &db);
    ErrorKind lastErrorKind() const { return m_errorKind; }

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
    // A cell's value was changed through setData (written at once, or put
    // into the buffer).  Setting the value a cell shows already is no change.
    void cellChanged(int row, int column);

private:
    int indexOfRow(int row) const;        // record set index, -1 when out of range
    void rebuildRows();
    void resolveColumns();
    QVariant shownValue(int rsIndex, int field) const;
    bool writeBuffer(Database &db);
    bool keyCondition(const QVariantList &values, QString &where, QVariantList &args);

    mutable RecordSet m_rs;
    QStringList m_columnFields;
    std::vector<int> m_fieldIndex;        // per column, when m_columnFields is set
    QHash<int, QString> m_headers;
    QSet<int> m_readOnlyColumns;
    QHash<int, QList<QPair<QVariant, QString>>> m_valueTexts;
    bool m_readOnly = false;
    QString m_error;
    ErrorKind m_errorKind = ErrorKind::None;

    bool m_buffered = false;
    QStringList m_keyColumns;
    // Bookmark -> field index -> edited value.
    QMap<RecordSet::Bookmark, QMap<int, QVariant>> m_edits;
    QList<RecordSet::Bookmark> m_deleted;
    std::vector<int> m_rows;              // shown record set indexes while rows are deleted
};

} // namespace kape::db
