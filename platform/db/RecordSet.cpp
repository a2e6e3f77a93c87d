// The in-memory record set: RecordSet (rows held in memory with a current
// row; moving, finding, bookmarks, clones, editing rows written straight to
// the database) and Database's calls that open one.
#include "platform/db/RecordSet.h"
#include "platform/db/DatabaseInternal.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>

#include <algorithm>

namespace kape::db {

using namespace detail;

namespace {

// Alias under which makeRecordSet puts the rowid of a table in front of its columns; load() reads
// it from column 0 and removes it from the column list, so callers never see it as a field.
constexpr const char *kRowidColumn = "__kape_rowid";

// "SELECT * FROM <name> [WHERE ...|ORDER BY ...|LIMIT ...]": the single table
// or view a record set can write to.
QString singleSourceOf(const QString &sql)
{
    // Group 1 takes a double-quoted name (with "" inside), group 2 a bracketed name, group 3 a
    // bare identifier, and group 4 everything after it. For example, SELECT * FROM "a""b" WHERE x
    // = 1 gives group 1 a""b and group 4 WHERE x = 1.
    static const QRegularExpression re(
        QStringLiteral(R"re(^\s*SELECT\s+\*\s+FROM\s+(?:"((?:[^"]|"")+)"|\[([^\]]+)\]|([A-Za-z_][A-Za-z0-9_]*))\s*(.*)$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return {};
    // A double-quoted name comes back with its doubled quotes undone, so a""b becomes a"b, the
    // name objectType() is asked about.
    QString name = m.captured(1);
    if (!name.isEmpty())
        name.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    else if (!m.captured(2).isEmpty())
        name = m.captured(2);
    else
        name = m.captured(3);
    const QString rest = m.captured(4).trimmed();
    // What follows the name must be nothing, a lone semicolon, or a clause starting with WHERE,
    // ORDER BY or LIMIT. An alias ("FROM t x") or a comma join ("FROM t, u") fails here and makes
    // the record set read-only.
    static const QRegularExpression restOk(QStringLiteral(R"(^(?:$|;\s*$|WHERE\b|ORDER\s+BY\b|LIMIT\b))"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (!restOk.match(rest).hasMatch())
        return {};
    // An alias, a join or a union after the WHERE makes it more than one source.
    static const QRegularExpression multi(QStringLiteral(R"(\b(?:JOIN|UNION|GROUP\s+BY|DISTINCT)\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The whole rest is scanned, so one of these words anywhere after the name, even inside a
    // quoted value in the WHERE, also makes the record set read-only.
    if (multi.match(rest).hasMatch())
        return {};
    return name;
}

// The INTEGER PRIMARY KEY column (the rowid alias) of a table, if any.
QString counterColumnOf(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table))))
        return {};
    QString col;
    int pkCount = 0;
    while (q.next()) {
        if (q.value(5).toInt() > 0) {
            ++pkCount;
            if (q.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                col = q.value(1).toString();
        }
    }
    // Only a primary key of exactly one column declared INTEGER counts. For PRIMARY KEY(a, b)
    // pkCount is 2, so the result is empty even when a is INTEGER.
    return pkCount == 1 ? col : QString();
}

// Integer kinds are compared exactly through toLongLong in valuesEqual, which avoids losing
// precision through double for large counters.
bool isIntegerType(const QVariant &v)
{
    return isNumericType(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

} // namespace

// ---------------------------------------------------------------------------
// Opening record sets
// ---------------------------------------------------------------------------

RecordSet Database::openTable(const QString &table, const QString &orderBy)
{
    // The name is quoted, so singleSourceOf sees the double-quoted form and the set becomes
    // editable when the name is a table or view. orderBy goes into the SQL unquoted, as written.
    QString sql = QStringLiteral("SELECT * FROM %1").arg(quoteIdentifier(table));
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    return makeRecordSet(sql, nullptr, nullptr);
}

RecordSet Database::openRecordset(const QString &sql, const QVariantList &values)
{
    return makeRecordSet(sql, &values, nullptr);
}

RecordSet Database::openRecordset(const QString &sql, const QVariantMap &named)
{
    return makeRecordSet(sql, nullptr, &named);
}

// Shared keeps the connection name, the statement and its bound values, so requery() and every
// clone reload the same statement. Even when the database is closed, the returned set carries its
// Shared and the error.
RecordSet Database::makeRecordSet(const QString &sql, const QVariantList *pos,
                                  const QVariantMap *named)
{
    RecordSet rs;
    auto s = std::make_shared<RecordSet::Shared>();
    s->connection = m_connection;
    s->sql = sql;
    if (pos)
        s->posValues = *pos;
    if (named) {
        s->namedValues = *named;
        s->named = true;
    }
    rs.m_s = s;
    if (!isOpen()) {
        rs.setErr(QStringLiteral("The database is not open"), ErrorKind::NotOpen);
        setError(rs.m_error, rs.m_kind);
        return rs;
    }
    const QSqlDatabase db = connection();
    // Only "SELECT * FROM <single source>" gets a write target here. Any other SELECT stays
    // read-only until setUpdateTarget().
    const QString source = singleSourceOf(sql);
    if (!source.isEmpty()) {
        QString real;
        const QString type = objectType(db, source, &real);
        // For a table, every row also carries its rowid. update and delete then address the row by
        // rowid, and bookmarks survive requery().
        if (type == QLatin1String("table")) {
            s->target = real;
            s->targetIsTable = true;
            s->hasRowid = true;
            s->counterColumn = counterColumnOf(db, real);
            static const QRegularExpression head(QStringLiteral(R"(^\s*SELECT\s+\*)"),
                                                 QRegularExpression::CaseInsensitiveOption);
            // Only the leading SELECT * is rewritten: SELECT * FROM t WHERE x = 1 becomes SELECT
            // rowid AS __kape_rowid, * FROM t WHERE x = 1.
            s->sql = QString(sql).replace(head, QStringLiteral("SELECT rowid AS %1, *")
                                                    .arg(QLatin1String(kRowidColumn)));
        } else if (type == QLatin1String("view")) {
            // A view gets a target but no rowid, so rowCondition picks its rows by key columns, or
            // by all columns when none are set.
            s->target = real;
        }
    }
    // A failed load is also copied to the database's own lastError. After a good load a non-empty
    // set starts on its first row.
    if (!rs.load()) {
        setError(rs.m_error, rs.m_kind);
    } else {
        clearError();
        if (rs.recordCount() > 0)
            rs.setCurrentIndex(0);
    }
    return rs;
}

// ---------------------------------------------------------------------------
// RecordSet
// ---------------------------------------------------------------------------

void RecordSet::Shared::reindex()
{
    // The index maps each bookmark to its position in rows. It must be rebuilt whenever positions
    // shift (load, delete), or the current row would resolve to the wrong index.
    index.clear();
    index.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        index.insert(rows[i].bookmark, static_cast<int>(i));
}

RecordSet::RecordSet() = default;

// A row that addNewAtOnce() inserted and that was never passed to update() is deleted again here.
RecordSet::~RecordSet()
{
    if (m_edit == EditMode::AddNewInserted)
        cancelUpdate();
}

// Delegates to move assignment. A fresh object has no edit, so the assignment cancels nothing of
// its own.
RecordSet::RecordSet(RecordSet &&other) noexcept
{
    *this = std::move(other);
}

RecordSet &RecordSet::operator=(RecordSet &&other) noexcept
{
    // This object's own inserted-but-unsaved row is removed before it takes over the other's
    // state. The other is left with no edit and at Bof, so its destructor does not delete the row
    // that moved here.
    if (this != &other) {
        if (m_edit == EditMode::AddNewInserted)
            cancelUpdate();
        m_s = std::move(other.m_s);
        m_current = other.m_current;
        m_pos = other.m_pos;
        m_deletedIndex = other.m_deletedIndex;
        m_noMatch = other.m_noMatch;
        m_lastModified = other.m_lastModified;
        m_edit = other.m_edit;
        m_editValues = std::move(other.m_editValues);
        m_origValues = std::move(other.m_origValues);
        m_dirty = std::move(other.m_dirty);
        m_editRowid = std::move(other.m_editRowid);
        m_error = std::move(other.m_error);
        m_kind = other.m_kind;
        other.m_edit = EditMode::None;
        other.m_pos = Pos::Bof;
    }
    return *this;
}

// Looked up by connection name without opening it, so after Database::close() this yields a
// connection that is not open and checkOpen() fails.
QSqlDatabase RecordSet::db() const
{
    if (!m_s)
        return {};
    return QSqlDatabase::database(m_s->connection, false);
}

void RecordSet::setErr(const QString &text, ErrorKind kind) const
{
    m_error = text;
    m_kind = kind;
}

bool RecordSet::checkOpen() const
{
    if (!m_s) {
        setErr(QStringLiteral("The record set is not open"), ErrorKind::NotOpen);
        return false;
    }
    if (!db().isOpen()) {
        setErr(QStringLiteral("The database of the record set is closed"), ErrorKind::NotOpen);
        return false;
    }
    return true;
}

bool RecordSet::isValid() const
{
    // A failed load leaves the columns empty, so such a set counts as invalid even though it holds
    // Shared.
    return m_s && m_kind != ErrorKind::NotOpen && !m_s->columns.isEmpty();
}

// Runs the statement and reads every row into memory. The old rows are replaced only once the
// whole read has succeeded, so a failure leaves the previous contents in place.
bool RecordSet::load()
{
    if (!checkOpen())
        return false;
    QSqlQuery q;
    ExecOutcome out;
    const bool ok = runOn(db(), q, m_s->sql, m_s->named ? nullptr : &m_s->posValues,
                          m_s->named ? &m_s->namedValues : nullptr, out);
    if (!ok) {
        setErr(out.error, out.kind);
        return false;
    }
    QSqlRecord rec = q.record();
    // With a rowid the first query column is the rowid: it is removed from the column list, and
    // the field values are read from column first + i.
    const int first = m_s->hasRowid ? 1 : 0;
    if (m_s->hasRowid)
        rec.remove(0);
    // Keep the bookmarks of rows that are still there (by rowid).
    QHash<qint64, Bookmark> oldMarks;
    // A row whose rowid is still present keeps its bookmark. For example, rowid 7 with bookmark 3
    // keeps 3 after requery even if its index moves, so setBookmark(3) still finds it. Without a
    // rowid every row gets a new bookmark, and old bookmarks stop working.
    if (m_s->hasRowid)
        for (const Row &r : m_s->rows)
            oldMarks.insert(r.rowid.toLongLong(), r.bookmark);
    std::vector<Row> rows;
    const int n = rec.count();
    while (q.next()) {
        Row r;
        if (m_s->hasRowid) {
            r.rowid = q.value(0);
            const auto it = oldMarks.constFind(r.rowid.toLongLong());
            r.bookmark = it != oldMarks.cend() ? it.value() : m_s->nextBookmark++;
        } else {
            r.bookmark = m_s->nextBookmark++;
        }
        r.values.reserve(n);
        for (int i = 0; i < n; ++i)
            r.values << q.value(first + i);
        rows.push_back(std::move(r));
    }
    // An error while stepping through rows (for example, a busy lock) is reported rather than
    // taken as the end of the rows.
    if (q.lastError().type() != QSqlError::NoError) {
        const ErrorKind k = kindOf(q.lastError());
        setErr(errorText(db(), q.lastError(), m_s->sql, k), k);
        return false;
    }
    q.finish();
    m_s->columns = rec;
    m_s->rows = std::move(rows);
    m_s->reindex();
    setErr({}, ErrorKind::None);
    return true;
}

int RecordSet::recordCount() const
{
    return m_s ? static_cast<int>(m_s->rows.size()) : 0;
}

int RecordSet::indexOfBookmark(Bookmark b) const
{
    if (!m_s)
        return -1;
    const auto it = m_s->index.constFind(b);
    return it == m_s->index.cend() ? -1 : it.value();
}

// The current row is held by bookmark, not by index, so it follows its row when earlier rows are
// deleted. The result is -1 once that bookmark is gone.
int RecordSet::currentIndex() const
{
    if (m_pos != Pos::Row)
        return -1;
    return indexOfBookmark(m_current);
}

void RecordSet::setCurrentIndex(int index)
{
    // Out-of-range indexes are not an error: below 0 becomes Bof, and count or more becomes Eof.
    const int n = recordCount();
    if (index < 0) {
        m_pos = Pos::Bof;
    } else if (index >= n) {
        m_pos = Pos::Eof;
    } else {
        m_pos = Pos::Row;
        m_current = m_s->rows[static_cast<size_t>(index)].bookmark;
    }
}

bool RecordSet::bof() const
{
    // An empty set is at both Bof and Eof at once.
    return recordCount() == 0 || m_pos == Pos::Bof;
}

bool RecordSet::eof() const
{
    return recordCount() == 0 || m_pos == Pos::Eof;
}

bool RecordSet::moveFirst()
{
    if (recordCount() == 0) {
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(0);
    return true;
}

bool RecordSet::moveLast()
{
    if (recordCount() == 0) {
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(recordCount() - 1);
    return true;
}

bool RecordSet::move(int rows)
{
    int base;
    // After deleteCurrent() the next row has moved into the deleted index. With rows A B C and B
    // (index 1) deleted, C is at 1: move(1) starts from 0 and lands on C, and move(-1) starts from
    // 1 and lands on A.
    if (m_pos == Pos::Deleted) {
        // The row after the deleted one sits at its index now.
        base = rows > 0 ? m_deletedIndex - 1 : m_deletedIndex;
    } else if (m_pos == Pos::Bof) {
        base = -1;
    } else if (m_pos == Pos::Eof) {
        base = recordCount();
    } else {
        base = currentIndex();
        if (base < 0) {
            setErr(QStringLiteral("No current record (the row was deleted)"), ErrorKind::NotFound);
            return false;
        }
    }
    // Moving further out from Bof or Eof is an error, but moving back in is not: from Bof, move(1)
    // goes to index 0.
    if ((m_pos == Pos::Bof && rows <= 0) || (m_pos == Pos::Eof && rows >= 0)) {
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(base + rows);
    // Stepping off either end leaves the set at Bof or Eof and returns false without setting an
    // error text.
    if (m_pos != Pos::Row) {
        return false;
    }
    return true;
}

bool RecordSet::moveNext()
{
    return move(1);
}

bool RecordSet::movePrevious()
{
    return move(-1);
}

int RecordSet::absolutePosition() const
{
    return currentIndex();
}

// Positions are zero-based, as currentIndex() gives them.
bool RecordSet::setAbsolutePosition(int index)
{
    if (index < 0 || index >= recordCount()) {
        setErr(QStringLiteral("Row %1 does not exist").arg(index), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(index);
    return true;
}

RecordSet::Bookmark RecordSet::bookmark() const
{
    // 0 stands for "no current row", including the case where the current row has been deleted.
    return currentIndex() >= 0 ? m_current : 0;
}

bool RecordSet::setBookmark(Bookmark b)
{
    const int i = indexOfBookmark(b);
    if (i < 0) {
        setErr(QStringLiteral("Not a valid bookmark (the row is gone)"), ErrorKind::NotFound);
        return false;
    }
    setCurrentIndex(i);
    return true;
}

int RecordSet::fieldCount() const
{
    return m_s ? m_s->columns.count() : 0;
}

QString RecordSet::fieldName(int index) const
{
    return m_s ? m_s->columns.fieldName(index) : QString();
}

int RecordSet::fieldIndex(const QString &name) const
{
    return m_s ? m_s->columns.indexOf(name) : -1;
}

QVariant RecordSet::value(int index) const
{
    if (!m_s || index < 0 || index >= fieldCount()) {
        setErr(QStringLiteral("No field number %1").arg(index), ErrorKind::NotFound);
        return {};
    }
    // While editing or adding, reads come from the edit buffer: the pending changes, or NULLs for
    // a fresh addNew().
    if (m_edit != EditMode::None)
        return m_editValues.value(index);
    const int i = currentIndex();
    if (i < 0) {
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
        return {};
    }
    return m_s->rows[static_cast<size_t>(i)].values.value(index);
}

QVariant RecordSet::value(const QString &name) const
{
    const int idx = fieldIndex(name);
    if (idx < 0) {
        setErr(QStringLiteral("No field named %1").arg(name), ErrorKind::NotFound);
        return {};
    }
    return value(idx);
}

QSqlRecord RecordSet::record() const
{
    if (!m_s)
        return {};
    // A copy of the column list filled from the edit buffer, or from the current row. With
    // neither, the fields keep whatever values the column list holds.
    QSqlRecord r = m_s->columns;
    const int i = currentIndex();
    for (int c = 0; c < r.count(); ++c) {
        if (m_edit != EditMode::None)
            r.setValue(c, m_editValues.value(c));
        else if (i >= 0)
            r.setValue(c, m_s->rows[static_cast<size_t>(i)].values.value(c));
    }
    return r;
}

bool RecordSet::valuesEqual(const QVariant &a, const QVariant &b, Qt::CaseSensitivity cs)
{
    // Values are compared loosely. An invalid value or NULL equals only another invalid value or
    // NULL. A bool compares as yes/no, so true equals -1. Numbers compare as doubles: 1 equals
    // 1.0. A number against text converts the text, so 12 equals "12", while 0 against "abc" is
    // unequal because the text does not convert. Any other values compare as text under cs.
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an && bn;
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return toYesNo(a) == toYesNo(b);
    const bool na = isNumericType(a), nb = isNumericType(b);
    if (na || nb) {
        if (isIntegerType(a) && isIntegerType(b))
            return a.toLongLong() == b.toLongLong();
        bool oka = false, okb = false;
        const double da = a.toString().trimmed().toDouble(&oka);
        const double db = b.toString().trimmed().toDouble(&okb);
        if (na && nb)
            return a.toDouble() == b.toDouble();
        return oka && okb && da == db;
    }
    return QString::compare(a.toString(), b.toString(), cs) == 0;
}

bool RecordSet::findFrom(int start, int step, const Predicate &pred)
{
    // On a miss the position is restored and noMatch stays set, but no error text is written. On a
    // hit the set stays on the matching row. The predicate reads the row through value() while the
    // set is positioned on it.
    m_noMatch = true;
    if (!m_s)
        return false;
    if (m_edit != EditMode::None) {
        setErr(QStringLiteral("Finish or cancel the edit before searching"), ErrorKind::Other);
        return false;
    }
    const Pos savedPos = m_pos;
    const Bookmark savedCur = m_current;
    const int n = recordCount();
    for (int i = start; i >= 0 && i < n; i += step) {
        setCurrentIndex(i);
        if (pred(*this)) {
            m_noMatch = false;
            return true;
        }
    }
    m_pos = savedPos;
    m_current = savedCur;
    return false;
}

bool RecordSet::findFirst(const Predicate &pred)
{
    return findFrom(0, 1, pred);
}

bool RecordSet::findLast(const Predicate &pred)
{
    return findFrom(recordCount() - 1, -1, pred);
}

bool RecordSet::findNext(const Predicate &pred)
{
    // From a deleted row the search starts at its index, which now holds the following row. From
    // Eof the start is past the end, so the loop does not run and there is no match.
    int start;
    if (m_pos == Pos::Bof)
        start = 0;
    else if (m_pos == Pos::Deleted)
        start = m_deletedIndex;
    else if (m_pos == Pos::Eof)
        start = recordCount();
    else
        start = currentIndex() + 1;
    return findFrom(start, 1, pred);
}

bool RecordSet::findPrevious(const Predicate &pred)
{
    // From Bof the start is -1, so nothing is searched.
    int start;
    if (m_pos == Pos::Eof)
        start = recordCount() - 1;
    else if (m_pos == Pos::Deleted)
        start = m_deletedIndex - 1;
    else if (m_pos == Pos::Bof)
        start = -1;
    else
        start = currentIndex() - 1;
    return findFrom(start, -1, pred);
}

namespace {
RecordSet::Predicate columnPredicate(const QVariantMap &columnValues, Qt::CaseSensitivity cs)
{
    // Every listed column must be equal (AND). The map is captured by value, so the predicate does
    // not depend on the caller's map.
    return [columnValues, cs](const RecordSet &rs) {
        for (auto it = columnValues.cbegin(); it != columnValues.cend(); ++it)
            if (!RecordSet::valuesEqual(rs.value(it.key()), it.value(), cs))
                return false;
        return true;
    };
}
} // namespace

// Every named column exists; else no match and the error names the first unknown one.
bool RecordSet::checkColumns(const QVariantMap &columnValues)
{
    // This check is needed because value() of an unknown name returns an invalid QVariant, which
    // valuesEqual takes as equal to a NULL search value, so every row would match.
    for (auto it = columnValues.cbegin(); it != columnValues.cend(); ++it)
        if (fieldIndex(it.key()) < 0) {
            m_noMatch = true;
            setErr(QStringLiteral("No field named %1").arg(it.key()), ErrorKind::NotFound);
            return false;
        }
    return true;
}

bool RecordSet::findFirst(const QVariantMap &columnValues, Qt::CaseSensitivity cs)
{
    if (!checkColumns(columnValues))
        return false;
    return findFirst(columnPredicate(columnValues, cs));
}

bool RecordSet::findNext(const QVariantMap &columnValues, Qt::CaseSensitivity cs)
{
    if (!checkColumns(columnValues))
        return false;
    return findNext(columnPredicate(columnValues, cs));
}

bool RecordSet::findFirst(const QString &column, const QVariant &value, Qt::CaseSensitivity cs)
{
    QVariantMap m;
    m.insert(column, value);
    return findFirst(m, cs);
}

bool RecordSet::findNext(const QString &column, const QVariant &value, Qt::CaseSensitivity cs)
{
    QVariantMap m;
    m.insert(column, value);
    return findNext(m, cs);
}

bool RecordSet::isUpdatable() const
{
    return m_s && !m_s->target.isEmpty();
}

QString RecordSet::updateTarget() const
{
    return m_s ? m_s->target : QString();
}

void RecordSet::setUpdateTarget(const QString &tableOrView, const QStringList &keyColumns)
{
    // A set without Shared has no database to ask, so the call does nothing and sets no error.
    if (!m_s)
        return;
    QString real;
    const QString type = objectType(db(), tableOrView, &real);
    if (type.isEmpty()) {
        setErr(QStringLiteral("No table or view named %1").arg(tableOrView), ErrorKind::NotFound);
        return;
    }
    // Naming the same object again keeps rowid addressing. A different target drops it, since the
    // rowids read belong to the source of the query. For example, a join query with
    // setUpdateTarget("a", {"ID"}) then updates and deletes WHERE "ID" IS ?.
    if (real.compare(m_s->target, Qt::CaseInsensitive) != 0) {
        // A different target: rows carry no rowid of it.
        m_s->hasRowid = false;
        m_s->targetIsTable = type == QLatin1String("table");
        m_s->counterColumn = m_s->targetIsTable ? counterColumnOf(db(), real) : QString();
    }
    m_s->target = real;
    m_s->keyColumns = keyColumns;
}

bool RecordSet::isEditing() const
{
    return m_edit == EditMode::Edit;
}

bool RecordSet::isAdding() const
{
    return m_edit == EditMode::AddNew || m_edit == EditMode::AddNewInserted;
}

// An open, updatable record set without an edit in progress; `busyText`
// is the error when an edit is open.
bool RecordSet::checkChangeable(const QString &busyText) const
{
    if (!checkOpen())
        return false;
    if (!isUpdatable()) {
        setErr(QStringLiteral("The record set cannot be changed (not a single table or view)"),
               ErrorKind::Other);
        return false;
    }
    if (m_edit != EditMode::None) {
        setErr(busyText, ErrorKind::Other);
        return false;
    }
    return true;
}

// Index of the current row when it may be changed, else -1 with the error set.
int RecordSet::currentForChange(const QString &busyText) const
{
    if (!checkChangeable(busyText))
        return -1;
    const int i = currentIndex();
    if (i < 0)
        setErr(QStringLiteral("No current record"), ErrorKind::NotFound);
    return i;
}

// Leaves edit mode and forgets the edit buffer.
void RecordSet::endEdit()
{
    m_edit = EditMode::None;
    m_editValues.clear();
    m_origValues.clear();
    m_dirty.clear();
    m_editRowid = QVariant();
}

bool RecordSet::edit()
{
    const int i = currentForChange(QStringLiteral("An edit is already in progress"));
    if (i < 0)
        return false;
    // The original values are kept beside the buffer because, without a rowid, the WHERE of the
    // later UPDATE matches the row as it was read.
    const Row &r = m_s->rows[static_cast<size_t>(i)];
    m_editValues = r.values;
    m_origValues = r.values;
    m_editRowid = r.rowid;
    // One flag per field; writeRow sends only the fields flagged here.
    m_dirty.assign(static_cast<size_t>(fieldCount()), false);
    m_edit = EditMode::Edit;
    return true;
}

bool RecordSet::addNew()
{
    if (!checkChangeable(QStringLiteral("An edit is already in progress")))
        return false;
    // The new row starts as all NULLs. The current position is untouched until update() appends
    // the row.
    m_editValues.clear();
    for (int c = 0; c < fieldCount(); ++c)
        m_editValues << QVariant();
    m_origValues = m_editValues;
    m_editRowid = QVariant();
    m_dirty.assign(static_cast<size_t>(fieldCount()), false);
    m_edit = EditMode::AddNew;
    return true;
}

// Reads the target row by rowid into `values` (matching columns by name).
static bool readRowByRowid(const QSqlDatabase &db, const QString &table, const QVariant &rowid,
                           const QSqlRecord &columns, QVariantList &values, QString &err,
                           ErrorKind &kind)
{
    QSqlQuery q;
    ExecOutcome out;
    const QVariantList args{rowid};
    if (!runOn(db, q, QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(quoteIdentifier(table)),
               &args, nullptr, out)) {
        err = out.error;
        kind = out.kind;
        return false;
    }
    if (!q.next()) {
        err = QStringLiteral("%1: the row is gone (deleted by another user?)").arg(table);
        kind = ErrorKind::NotFound;
        return false;
    }
    const QSqlRecord rec = q.record();
    for (int c = 0; c < columns.count(); ++c) {
        const int j = rec.indexOf(columns.fieldName(c));
        if (j >= 0) {
            while (values.size() <= c)
                values << QVariant();
            values[c] = q.value(j);
        }
    }
    q.finish();
    return true;
}

// Inserts the row with its defaults at once, so the counter and default values show in the buffer
// before anything is set. A view is refused because the new row could not be found again by rowid.
bool RecordSet::addNewAtOnce()
{
    if (!addNew())
        return false;
    if (!m_s->targetIsTable) {
        m_edit = EditMode::None;
        setErr(QStringLiteral("%1 is a view: a new row cannot be stored before it is complete")
                   .arg(m_s->target),
               ErrorKind::Other);
        return false;
    }
    ExecOutcome out;
    if (!runOn(db(), QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_s->target)),
               {}, out)) {
        m_edit = EditMode::None;
        setErr(out.error, out.kind);
        return false;
    }
    m_editRowid = out.lastInsertId;
    m_edit = EditMode::AddNewInserted;
    QString err;
    ErrorKind kind = ErrorKind::None;
    // If the new row cannot be read back, it is deleted again, so no half-made row remains.
    if (!readRowByRowid(db(), m_s->target, m_editRowid, m_s->columns, m_editValues, err, kind)) {
        cancelUpdate();
        setErr(err, kind);
        return false;
    }
    m_origValues = m_editValues;
    return true;
}

bool RecordSet::setValue(int index, const QVariant &value)
{
    if (m_edit == EditMode::None) {
        setErr(QStringLiteral("Call edit() or addNew() before changing a field"), ErrorKind::Other);
        return false;
    }
    if (index < 0 || index >= fieldCount()) {
        setErr(QStringLiteral("No field number %1").arg(index), ErrorKind::NotFound);
        return false;
    }
    // The stored form is written: dates as text and bools as -1/0. Because of this, update()
    // stores exactly what the buffer shows.
    m_editValues[index] = storedForm(value);
    m_dirty[static_cast<size_t>(index)] = true;
    return true;
}

bool RecordSet::setValue(const QString &name, const QVariant &value)
{
    const int idx = fieldIndex(name);
    if (idx < 0) {
        setErr(QStringLiteral("No field named %1").arg(name), ErrorKind::NotFound);
        return false;
    }
    return setValue(idx, value);
}

void RecordSet::cancelUpdate()
{
    // Only a row already inserted needs deleting. If that delete fails, the error is recorded, but
    // the edit still ends.
    if (m_edit == EditMode::AddNewInserted && m_s) {
        ExecOutcome out;
        if (!runOn(db(), QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoteIdentifier(m_s->target)),
                   QVariantList{m_editRowid}, out))
            setErr(out.error, out.kind);
    }
    endEdit();
}

// The WHERE clause that picks one row of the target: by rowid where the rows
// carry it, else by the key columns (all columns when none are set) with
// `values` as they were read. Appends the bound values to `args`.
bool RecordSet::rowCondition(const QVariant &rowid, const QVariantList &values, QString &where,
                             QVariantList &args) const
{
    // Conditions use IS rather than =, so a NULL in a key field still matches its row. For keys
    // {ID} with value 5 the result is "ID" IS ? with argument 5.
    if (m_s->hasRowid && rowid.isValid()) {
        where = QStringLiteral("rowid = ?");
        args << rowid;
        return true;
    }
    QStringList keys = m_s->keyColumns;
    if (keys.isEmpty())
        for (int c = 0; c < fieldCount(); ++c)
            keys << fieldName(c);
    QStringList conds;
    for (const QString &k : keys) {
        const int idx = fieldIndex(k);
        if (idx < 0) {
            setErr(QStringLiteral("Key field %1 is not in the record set").arg(k), ErrorKind::Other);
            return false;
        }
        conds << quoteIdentifier(k) + QStringLiteral(" IS ?");
        args << values.value(idx);
    }
    where = conds.join(QStringLiteral(" AND "));
    return true;
}

bool RecordSet::writeRow()
{
    const QSqlDatabase d = db();
    const QString target = quoteIdentifier(m_s->target);
    QStringList cols;
    QVariantList vals;
    // Only changed fields are written, so columns nobody touched keep any change another
    // connection made meanwhile.
    for (int c = 0; c < fieldCount(); ++c) {
        if (m_dirty[static_cast<size_t>(c)]) {
            cols << quoteIdentifier(fieldName(c));
            vals << m_editValues[c];
        }
    }
    ExecOutcome out;
    if (m_edit == EditMode::AddNew) {
        QString sql;
        // A new row with no field set is inserted with the table's defaults alone.
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target);
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks << QStringLiteral("?");
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(target, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        if (!runOn(d, sql, vals, out)) {
            setErr(out.error, out.kind);
            return false;
        }
        if (m_s->targetIsTable)
            m_editRowid = out.lastInsertId;
        return true;
    }
    if (cols.isEmpty())
        return true;   // nothing changed
    QStringList sets;
    for (const QString &c : cols)
        sets << c + QStringLiteral(" = ?");
    QString where;
    // The WHERE arguments are appended after the SET values, matching the order of the
    // placeholders in the statement.
    if (!rowCondition(m_editRowid, m_origValues, where, vals))
        return false;
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(target, sets.join(QStringLiteral(", ")), where);
    if (!runOn(d, sql, vals, out)) {
        setErr(out.error, out.kind);
        return false;
    }
    // For a table, zero changed rows means the row is gone or, when matched by its old values, was
    // changed by someone else. For a view, zero is not treated as a failure.
    if (out.rowsAffected == 0 && m_s->targetIsTable) {
        setErr(QStringLiteral("%1: the row was deleted or changed by another user").arg(m_s->target),
               ErrorKind::NotFound);
        return false;
    }
    return true;
}

bool RecordSet::update()
{
    if (!checkOpen())
        return false;
    if (m_edit == EditMode::None) {
        setErr(QStringLiteral("update() without edit() or addNew()"), ErrorKind::Other);
        return false;
    }
    // A row inserted at once is written like an edit of that row.
    const EditMode mode = m_edit;
    // A row inserted at once already exists, so it is written like an edit: an UPDATE by its
    // rowid.
    if (mode == EditMode::AddNewInserted)
        m_edit = EditMode::Edit;
    const bool ok = writeRow();
    m_edit = mode;
    if (!ok)
        return false;   // the edit stays open: the caller may correct it or cancel

    Row row;
    row.values = m_editValues;
    row.rowid = m_editRowid;
    // Reads the row back by rowid so the in-memory copy shows what the database stored (defaults,
    // counter, values set by triggers).
    if (m_s->hasRowid && m_editRowid.isValid()) {
        QString err;
        ErrorKind kind = ErrorKind::None;
        readRowByRowid(db(), m_s->target, m_editRowid, m_s->columns, row.values, err, kind);
    }
    // An edited row is replaced in place. A new row is appended at the end, not in the query's
    // order, and becomes the current row.
    if (mode == EditMode::Edit) {
        const int i = currentIndex();
        if (i >= 0) {
            m_s->rows[static_cast<size_t>(i)].values = row.values;
            m_lastModified = m_current;
        }
    } else {
        row.bookmark = m_s->nextBookmark++;
        m_s->rows.push_back(row);
        m_s->index.insert(row.bookmark, static_cast<int>(m_s->rows.size()) - 1);
        m_lastModified = row.bookmark;
        setCurrentIndex(static_cast<int>(m_s->rows.size()) - 1);
    }
    endEdit();
    setErr({}, ErrorKind::None);
    return true;
}

// The row is removed from Shared, so clones see it vanish too. The position becomes Deleted, and
// the next move or findNext continues from the row that took its place.
bool RecordSet::deleteCurrent()
{
    const int i = currentForChange(QStringLiteral("Finish or cancel the edit before deleting"));
    if (i < 0)
        return false;
    const Row &r = m_s->rows[static_cast<size_t>(i)];
    QString where;
    QVariantList vals;
    if (!rowCondition(r.rowid, r.values, where, vals))
        return false;
    ExecOutcome out;
    if (!runOn(db(), QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdentifier(m_s->target), where),
               vals, out)) {
        setErr(out.error, out.kind);
        return false;
    }
    m_s->rows.erase(m_s->rows.begin() + i);
    m_s->reindex();
    m_pos = Pos::Deleted;
    m_deletedIndex = i;
    setErr({}, ErrorKind::None);
    return true;
}

bool RecordSet::requery()
{
    if (!checkOpen())
        return false;
    // A pending edit is dropped first; a row inserted at once is deleted, so it does not reappear
    // in the reload.
    if (m_edit != EditMode::None)
        cancelUpdate();
    if (!load())
        return false;
    m_noMatch = false;
    setCurrentIndex(recordCount() > 0 ? 0 : -1);
    return true;
}

RecordSet RecordSet::clone() const
{
    // The clone shares rows, bookmarks and target with the original, so changes made through
    // either are seen by both. It has its own position, starting at the first row, and no edit.
    RecordSet c;
    c.m_s = m_s;
    if (m_s && !m_s->rows.empty())
        c.setCurrentIndex(0);
    c.m_error = m_error;
    c.m_kind = m_kind;
    return c;
}

} // namespace kape::db
