// RecordSet: the in-memory record set Database::openTable and
// Database::openRecordset return.  Included by Database.h; include either.
#pragma once

#include "platform/db/Database.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace kape::db {

// ---------------------------------------------------------------------------
// RecordSet: rows of a SELECT held in memory with a current row, as the
// programs use them: move, find, bookmark, clone, and edit/add/delete rows
// written straight to the database.
//
// Reading the rows ends the statement, so an open record set holds no lock.
// requery() reads the rows again.
// ---------------------------------------------------------------------------
class RecordSet {
public:
    using Bookmark = qint64;
    using Predicate = std::function<bool(const RecordSet &)>;

    RecordSet();
    ~RecordSet();                      // a row begun with addNewAtOnce() and not updated is deleted
    RecordSet(RecordSet &&other) noexcept;
    RecordSet &operator=(RecordSet &&other) noexcept;
    RecordSet(const RecordSet &) = delete;          // use clone()
    RecordSet &operator=(const RecordSet &) = delete;
    bool isValid() const;              // opened without error
    QString lastError() const { return m_error; }
    ErrorKind lastErrorKind() const { return m_kind; }

    // Rows and position.  BOF and EOF are both true on an empty set.
    int recordCount() const;
    bool bof() const;
    bool eof() const;
    bool hasCurrent() const { return currentIndex() >= 0; }
    bool moveFirst();
    bool moveLast();
    bool moveNext();                   // past the last row: EOF
    bool movePrevious();               // before the first row: BOF
    bool move(int rows);               // relative to the current row
    int absolutePosition() const;      // 0-based, -1 when BOF/EOF
    bool setAbsolutePosition(int index);
    Bookmark bookmark() const;         // of the current row (0 when none)
    bool setBookmark(Bookmark b);      // false when the row is gone
    Bookmark lastModified() const { return m_lastModified; }  // row last added or changed

    // Fields of the current row.  With no current row value() returns an
    // invalid QVariant and sets lastError() ("no current record").
    int fieldCount() const;
    QString fieldName(int index) const;
    int fieldIndex(const QString &name) const;    // case-insensitive, -1 when unknown
    QVariant value(int index) const;
    QVariant value(const QString &name) const;
    QSqlRecord record() const;                    // current row (values being edited included)

    // Find: the first / next / previous / last row that matches; with no
    // match the current row stays and noMatch() is true.  Text values compare
    // without regard to case (as the old engine did) unless told otherwise.
    bool findFirst(const Predicate &pred);
    bool findNext(const Predicate &pred);
    bool findPrevious(const Predicate &pred);
    bool findLast(const Predicate &pred);
    bool findFirst(const QVariantMap &columnValues, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    bool findNext(const QVariantMap &columnValues, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    bool findFirst(const QString &column, const QVariant &value,
                   Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    bool findNext(const QString &column, const QVariant &value,
                  Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    bool noMatch() const { return m_noMatch; }
    // True when `a` equals `b` as the record set's find compares them
    // (numbers by value, texts by case sensitivity, NULL only equals NULL).
    static bool valuesEqual(const QVariant &a, const QVariant &b,
                            Qt::CaseSensitivity cs = Qt::CaseInsensitive);

    // Editing.  Which table/view changes go to (and how rows are identified:
    // rowid for tables, else the given key columns, else all original values).
    bool isUpdatable() const;
    void setUpdateTarget(const QString &tableOrView, const QStringList &keyColumns = {});
    QString updateTarget() const;

    // edit(): begin changing the current row.  addNew(): begin a new row
    // (inserted on update()).  addNewAtOnce(): insert the new row now so its
    // counter (value of the INTEGER PRIMARY KEY column) is readable at once;
    // cancelUpdate() deletes it again.
    bool edit();
    bool addNew();
    bool addNewAtOnce();
    bool setValue(const QString &name, const QVariant &value);
    bool setValue(int index, const QVariant &value);
    bool update();                     // writes the row; the new/changed row becomes current
    void cancelUpdate();               // drops the edit; deletes a row begun with addNewAtOnce()
    bool isEditing() const;
    bool isAdding() const;
    // Deletes the current row.  No row is current afterwards; moveNext() goes
    // to the row after the deleted one, movePrevious() to the one before.
    bool deleteCurrent();
    bool requery();

    // A second record set over the same rows with its own current row
    // (changes through either are seen by both).
    RecordSet clone() const;

private:
    friend class Database;
    struct Row {
        Bookmark bookmark = 0;
        QVariant rowid;                // when the target is a table
        QVariantList values;
    };
    struct Shared {
        QString connection;
        QString sql;
        QVariantList posValues;
        QVariantMap namedValues;
        bool named = false;
        QSqlRecord columns;            // names (and types) of the fields
        std::vector<Row> rows;
        Bookmark nextBookmark = 1;
        QString target;                // table or view written to; empty: read-only
        bool targetIsTable = false;
        bool hasRowid = false;         // rows carry the rowid (first, hidden column)
        QStringList keyColumns;
        QString counterColumn;         // INTEGER PRIMARY KEY column of the target
        QHash<Bookmark, int> index;    // bookmark -> row index
        void reindex();
    };
    enum class EditMode { None, Edit, AddNew, AddNewInserted };

    QSqlDatabase db() const;           // the connection, looked up by name
    bool load();
    int indexOfBookmark(Bookmark b) const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    bool findFrom(int start, int step, const Predicate &pred);
    bool writeRow();
    bool reloadRow(int index);
    void setErr(const QString &text, ErrorKind kind) const;
    bool checkOpen() const;
    bool checkChangeable(const QString &busyText) const;
    int currentForChange(const QString &busyText) const;
    void endEdit();
    bool checkColumns(const QVariantMap &columnValues);
    bool rowCondition(const QVariant &rowid, const QVariantList &values, QString &where,
                      QVariantList &args) const;

    std::shared_ptr<Shared> m_s;
    // Current position: bookmark of the current row, or BOF/EOF.
    Bookmark m_current = 0;
    enum class Pos { Bof, Row, Deleted, Eof } m_pos = Pos::Bof;
    int m_deletedIndex = 0;            // Pos::Deleted: index the next row now has
    bool m_noMatch = false;
    Bookmark m_lastModified = 0;
    EditMode m_edit = EditMode::None;
    QVariantList m_editValues;
    QVariantList m_origValues;
    std::vector<bool> m_dirty;
    QVariant m_editRowid;
    mutable QString m_error;
    mutable ErrorKind m_kind = ErrorKind::None;
};

} // namespace kape::db
