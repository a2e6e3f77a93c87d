/*
 * Reads the rows of StdEval that a translated evaluation selects, one window at a time, and keeps
 * them in a position-indexed cache. run() takes a snapshot: the highest Nr in the table and the
 * count of matching rows. Every later read is bounded by that Nr, so positions stay consistent
 * with the count. Windows are read by keyset, meaning the rows strictly after or before an anchor
 * row in the sort order, or by LIMIT/OFFSET from the nearer end of the run. EvalRecordSet merges
 * the windows into sorted segments and evicts them around a focus position, while EvalCursor walks
 * the same run forward without a cache; both need a successful open()/run() before any read.
 */
#include "Ausw/evaluations/EvalRecordSet.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <climits>

namespace kape::ausw {

namespace eval_read {

namespace {

// Appends to `values` in placeholder order and always ends with a condition, so callers may add
// further terms with " AND ".
QString baseSql(const EvalRun &run, QVariantList &values)
{
    QString sql = QStringLiteral("SELECT ") + evalSelectList() + QStringLiteral(" FROM StdEval WHERE ");
    if (!run.query.where.isEmpty()) {
        sql += QLatin1Char('(') + run.query.where + QStringLiteral(") AND ");
        values += run.query.values;
    }
    // "+Nr": the run's bound is no reason to read by rowid and sort; the
    // index that serves the order (Date_Time) is used instead.
    sql += QStringLiteral("+Nr <= ?");
    // Rows with an Nr above the one seen at run() are left out, which keeps every read in step
    // with the count taken there.
    values << run.highestNr;
    return sql;
}

} // namespace

// Builds the condition for rows strictly after the anchor in the order, or before it when
// backward, as a lexicographic OR of terms: key i is past the anchor while keys 0..i-1 equal it.
// With "Date_Time ASC, Nr ASC" and anchor (d, 5), this gives "Date_Time >= ? AND ((Date_Time > ?)
// OR (Date_Time = ? AND Nr > ?))". The values are appended in that textual order.
QString keysetCondition(const EvalRun &run, const EvalRow &anchor, bool backward, QVariantList &values)
{
    const auto &order = run.query.order;
    QStringList terms;
    QVariantList termValues;
    for (size_t i = 0; i < order.size(); ++i) {
        const EvalSortKey &k = order[i];
        // Reading backward flips every key, so an ascending key read backward is handled as
        // descending.
        const bool desc = k.descending != backward;
        const QVariant &v = anchor[k.field];
        const QString expr = EvalQuery::sortExpression(k.field);
        QString after;
        QVariantList afterValues;
        if (!desc) {
            // SQLite sorts NULL before every value in ascending order, so every non-NULL row
            // follows a NULL anchor and a "> ?" test excludes the NULLs that come before it.
            if (v.isNull()) {
                after = expr + QStringLiteral(" IS NOT NULL");
            } else {
                after = expr + QStringLiteral(" > ?");
                afterValues << v;
            }
        } else if (!v.isNull()) {
            after = QLatin1Char('(') + expr + QStringLiteral(" < ? OR ") + expr + QStringLiteral(" IS NULL)");
            afterValues << v;
        }
        if (!after.isEmpty()) {
            QStringList parts;
            QVariantList partValues;
            for (size_t j = 0; j < i; ++j) {
                const QVariant &vj = anchor[order[j].field];
                const QString ej = EvalQuery::sortExpression(order[j].field);
                // "=" never holds for NULL, so an equal NULL prefix must be written IS NULL.
                if (vj.isNull()) {
                    parts << ej + QStringLiteral(" IS NULL");
                } else {
                    parts << ej + QStringLiteral(" = ?");
                    partValues << vj;
                }
            }
            parts << after;
            partValues += afterValues;
            terms << QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
            termValues += partValues;
        }
    }
    // Reached when every key was descending with a NULL anchor value; "0" then selects no row.
    if (terms.isEmpty())
        return QStringLiteral("0");
    QString cond = QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    // A bound on the first key alone, which an index on it can serve.
    const EvalSortKey &first = order.front();
    const QVariant &v1 = anchor[first.field];
    const bool desc1 = first.descending != backward;
    // A redundant range on the first key alone, so an index can narrow the scan. For an ascending
    // key it holds for every following row. For a descending key, the "IS NULL" rows would fail
    // "<= ?", so it is added only when the run knows the first key has no NULLs. Its value is
    // bound before the term values because it precedes them in the text.
    if (!v1.isNull() && (!desc1 || run.firstKeyNullFree)) {
        cond = EvalQuery::sortExpression(first.field) + (desc1 ? QStringLiteral(" <= ?") : QStringLiteral(" >= ?"))
            + QStringLiteral(" AND ") + cond;
        values << v1;
    }
    values += termValues;
    return cond;
}

namespace {

// Opens nothing itself (the connection must already be open), binds `values` positionally and
// converts each column through boundValue, so NULL stays an invalid QVariant and an empty text
// stays ''. Callers pass `out` empty, so rowsRead grows by exactly the rows of this window.
bool readRows(const EvalRun &run, const QString &sql, const QVariantList &values,
              std::vector<EvalRow> &out, EvalFetchStats &stats, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(run.connection, false);
    if (!db.isOpen()) {
        if (error)
            *error = QStringLiteral("the event database is not open");
        return false;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    ++stats.windows;
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        EvalRow r;
        for (int c = 0; c < kEvalFieldCount; ++c)
            r.v[size_t(c)] = q.isNull(c) ? QVariant() : boundValue(q.value(c));
        out.push_back(std::move(r));
    }
    // An error while stepping shows only in lastError after next() returns false, so it is checked
    // after the loop.
    const bool ok = !q.lastError().isValid();
    if (!ok && error)
        *error = q.lastError().text();
    q.finish();
    stats.rowsRead += qint64(out.size());
    return ok;
}

} // namespace

// Up to `limit` rows after the anchor, or from the start of the order when there is none. Backward
// returns them nearest-first, and callers reverse them into position order. A non-positive limit
// reads nothing and succeeds.
bool keyset(const EvalRun &run, const EvalRow *anchor, bool backward, int limit,
            std::vector<EvalRow> &out, EvalFetchStats &stats, QString *error)
{
    out.clear();
    if (limit <= 0)
        return true;
    out.reserve(size_t(limit));
    QVariantList values;
    QString sql = baseSql(run, values);
    if (anchor)
        sql += QStringLiteral(" AND ") + keysetCondition(run, *anchor, backward, values);
    sql += QLatin1Char(' ') + run.query.orderBy(backward) + QStringLiteral(" LIMIT ?");
    values << limit;
    return readRows(run, sql, values, out, stats, error);
}

// LIMIT caps the statement at the rows counted at run().
QString allRowsSql(const EvalRun &run, QVariantList &values)
{
    QString sql = baseSql(run, values);
    sql += QLatin1Char(' ') + run.query.orderBy(false) + QStringLiteral(" LIMIT ?");
    values << run.count;
    return sql;
}

// Reads up to `limit` rows starting at `position`, clamped to the run's end. With count 1000,
// position 990 and limit 50, the limit becomes 10 and the read starts from the end: offset
// 1000-990-10 = 0, so a keyset read with no anchor is used and the rows are reversed into
// 990..999. Position 600 with limit 50 uses OFFSET 350 in reversed order instead of 600 forward.
bool atPosition(const EvalRun &run, int position, int limit, std::vector<EvalRow> &out,
                EvalFetchStats &stats, QString *error)
{
    out.clear();
    limit = std::min(limit, run.count - position);
    // Checked after the clamp: a negative position yields an empty result, not an error.
    if (position < 0 || limit <= 0)
        return true;
    out.reserve(size_t(limit));
    // From the nearer end.
    const bool fromEnd = position > run.count / 2;
    const int offset = fromEnd ? run.count - position - limit : position;
    // With nothing to skip, OFFSET is not needed, and a keyset read from either end serves.
    if (offset == 0) {
        if (!keyset(run, nullptr, fromEnd, limit, out, stats, error))
            return false;
        if (fromEnd)
            std::reverse(out.begin(), out.end());
        return true;
    }
    QVariantList values;
    QString sql = baseSql(run, values);
    sql += QLatin1Char(' ') + run.query.orderBy(fromEnd) + QStringLiteral(" LIMIT ? OFFSET ?");
    values << limit << offset;
    // Counts OFFSET reads separately; readRows still counts the window itself.
    ++stats.positionReads;
    if (!readRows(run, sql, values, out, stats, error))
        return false;
    if (fromEnd)
        std::reverse(out.begin(), out.end());
    return true;
}

} // namespace eval_read

// ---------------------------------------------------------------------------
// EvalRecordSet
// ---------------------------------------------------------------------------

EvalRecordSet::EvalRecordSet(db::Database &db, EvalClock clock, Options options)
    : m_db(db), m_clock(std::move(clock)), m_opt(options), m_stats(std::make_shared<EvalFetchStats>())
{
    // At least one row per window, and a cache that can hold at least one whole window.
    m_opt.windowRows = std::max(1, m_opt.windowRows);
    m_opt.cacheRows = std::max(m_opt.windowRows, m_opt.cacheRows);
    // Without a clock, the month conditions follow the system time.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

bool EvalRecordSet::open(const QString &filter, const QString &sort)
{
    if (!run(filter, sort))
        return false;
    // -1: no current row until a move.
    m_pos = -1;
    return true;
}

void EvalRecordSet::close()
{
    m_run.reset();
    m_segments.clear();
    m_pos = -1;
}

bool EvalRecordSet::run(const QString &filter, const QString &sort)
{
    // The new run is made before the old one is given up: a failing
    // database leaves the rows, the texts and the position of the last run
    // that succeeded.  A refused text closes the record set.
    m_refusal = {};
    m_error.clear();
    // The clock is asked once per run, so every month condition of this run uses one day.
    EvalQuery q = translateEvaluation(filter, sort, m_clock());
    // A refused text drops the old run but keeps the texts and the refusal, so the caller can
    // report them and requery() retries the same texts.
    if (!q.ok) {
        close();
        m_filter = filter;
        m_sort = sort;
        m_refusal = q.refusal;
        m_error = q.refusal.describe();
        return false;
    }
    // Returns before anything is changed, so the previous run stays usable.
    if (!m_db.isOpen()) {
        m_error = QStringLiteral("the event database is not open");
        return false;
    }
    auto r = std::make_shared<EvalRun>();
    r->connection = m_db.connectionName();
    r->query = std::move(q);
    // One statement, one snapshot: the highest Nr now and the rows up to it.
    QVariantList values;
    // max(Nr) is taken over the whole table, not the filtered rows, and bounds every later read.
    // count(*) counts only the matching rows.
    QString sql = QStringLiteral("SELECT (SELECT max(Nr) FROM StdEval), count(*)");
    const EvalSortKey &first = r->query.order.front();
    // NULLs are looked for only when Date_Time leads the order. Nr is taken as NULL-free, and any
    // other first key is treated as possibly holding NULLs, which keeps the descending first-key
    // bound off for it.
    const bool checkNulls = first.field == EvalField::Date_Time;
    if (checkNulls)
        sql += QStringLiteral(", EXISTS (SELECT 1 FROM StdEval WHERE Date_Time IS NULL)");
    sql += QStringLiteral(" FROM StdEval");
    if (!r->query.where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + r->query.where;
        values = r->query.values;
    }
    ++m_stats->counts;
    db::Query cq = m_db.query(sql, values);
    if (!cq.isValid() || !cq.next()) {
        m_error = cq.lastError().isEmpty() ? m_db.lastError() : cq.lastError();
        if (m_error.isEmpty())
            m_error = QStringLiteral("the rows cannot be counted");
        return false;
    }
    // On an empty table max() is NULL, which becomes 0 here, and the count is 0.
    r->highestNr = cq.value(0).toLongLong();
    r->count = cq.value(1).toInt();
    r->firstKeyNullFree = first.field == EvalField::Nr || (checkNulls && cq.value(2).toInt() == 0);
    cq.finish();
    // The cache belongs to one snapshot and is discarded only once the new one exists.
    m_segments.clear();
    m_noMatch = false;
    m_filter = filter;
    m_sort = sort;
    m_run = std::move(r);
    return true;
}

bool EvalRecordSet::requery()
{
    // Remembers the current row by Nr so it can be found again in the new run's order; 0 means
    // there is none.
    const qint64 keep = hasCurrent() && current() ? current()->nr() : 0;
    if (!run(m_filter, m_sort))
        return false;
    if (keep > 0 && findNr(keep))
        return true;
    // findNr leaves m_noMatch set when the row is gone, and this clears it before falling back to
    // no current row.
    m_noMatch = false;
    m_pos = -1;
    return true;
}

int EvalRecordSet::cachedRows() const
{
    int n = 0;
    for (const Segment &s : m_segments)
        n += int(s.rows.size());
    return n;
}

// Keeps the segments disjoint, non-touching and sorted by start. A new window is merged with every
// segment it overlaps or abuts, and its rows overwrite the overlap: [10,20) plus [15,30) becomes
// [10,30), with positions 15..19 taken from the new window. The rows are then evicted around
// `focus`.
void EvalRecordSet::addSegment(int start, std::vector<EvalRow> rows, int focus)
{
    if (rows.empty())
        return;
    Segment seg{start, std::move(rows)};
    // Merge with every segment it overlaps or touches.
    std::vector<Segment> kept;
    for (Segment &s : m_segments) {
        if (s.end() < seg.start || seg.end() < s.start) {
            kept.push_back(std::move(s));
            continue;
        }
        const int newStart = std::min(s.start, seg.start);
        const int newEnd = std::max(s.end(), seg.end());
        std::vector<EvalRow> merged(size_t(newEnd - newStart));
        for (int i = 0; i < int(s.rows.size()); ++i)
            merged[size_t(s.start - newStart + i)] = std::move(s.rows[size_t(i)]);
        for (int i = 0; i < int(seg.rows.size()); ++i)
            merged[size_t(seg.start - newStart + i)] = std::move(seg.rows[size_t(i)]);
        seg = Segment{newStart, std::move(merged)};
    }
    kept.push_back(std::move(seg));
    std::sort(kept.begin(), kept.end(), [](const Segment &a, const Segment &b) { return a.start < b.start; });
    m_segments = std::move(kept);
    evict(focus);
}

// While the cache exceeds cacheRows, whole segments are dropped, the one farthest from the focus
// first. Once only the segment holding the focus is left, it is trimmed on the side with more rows
// beyond the focus. With cacheRows 100, one segment [0,150) and focus 40, there are 40 rows before
// and 109 after, so the last 50 are cut, leaving [0,100).
void EvalRecordSet::evict(int focus)
{
    int total = cachedRows();
    while (total > m_opt.cacheRows && !m_segments.empty()) {
        if (m_segments.size() > 1) {
            // Drop the segment farthest from the focus, unless it holds it.
            auto distance = [focus](const Segment &s) {
                if (focus < s.start)
                    return s.start - focus;
                if (focus >= s.end())
                    return focus - s.end() + 1;
                return 0;
            };
            auto far = std::max_element(m_segments.begin(), m_segments.end(),
                                        [&](const Segment &a, const Segment &b) { return distance(a) < distance(b); });
            if (distance(*far) > 0) {
                total -= int(far->rows.size());
                m_segments.erase(far);
                continue;
            }
        }
        // One segment too long: cut the end farther from the focus.
        auto seg = std::find_if(m_segments.begin(), m_segments.end(),
                                [focus](const Segment &s) { return focus >= s.start && focus < s.end(); });
        if (seg == m_segments.end())
            seg = m_segments.begin();
        const int excess = total - m_opt.cacheRows;
        const int before = focus - seg->start;
        const int after = seg->end() - 1 - focus;
        if (before >= after) {
            const int cut = std::min(excess, std::max(0, before));
            seg->rows.erase(seg->rows.begin(), seg->rows.begin() + cut);
            seg->start += cut;
            total -= cut;
            // A zero cut means nothing can go on that side, so the loop stops instead of spinning.
            if (cut == 0)
                break;
        } else {
            const int cut = std::min(excess, after);
            seg->rows.erase(seg->rows.end() - cut, seg->rows.end());
            total -= cut;
        }
        if (seg->rows.empty())
            m_segments.erase(seg);
    }
}

// The returned pointer points into segment storage, so a later read that merges or evicts may move
// or free it. A miss is read next to a cached segment when the gap is within nearRows, extending
// it by keyset, and otherwise by position. With a segment ending at 100, position 105 and
// windowRows 50, rows 100..154 are read. With a segment starting at 200 and position 190, rows
// 140..199 are read backward.
const EvalRow *EvalRecordSet::row(int position)
{
    if (!m_run || position < 0 || position >= m_run->count)
        return nullptr;
    auto containing = [this](int p) -> const EvalRow * {
        for (const Segment &s : m_segments) {
            if (p >= s.start && p < s.end())
                return &s.rows[size_t(p - s.start)];
        }
        return nullptr;
    };
    if (const EvalRow *r = containing(position))
        return r;
    // The nearest rows already read, before and after the target.
    const Segment *before = nullptr;
    const Segment *after = nullptr;
    // The segments are sorted, so the last one ending at or before the position is the nearest
    // before it, and the first one starting after the position is the nearest after.
    for (const Segment &s : m_segments) {
        if (s.end() <= position)
            before = &s;
        else if (s.start > position && !after)
            after = &s;
    }
    const int gapBefore = before ? position - before->end() : INT_MAX;
    const int gapAfter = after ? after->start - position : INT_MAX;
    std::vector<EvalRow> rows;
    QString err;
    bool ok;
    int start;
    if (gapBefore <= m_opt.nearRows && gapBefore <= gapAfter) {
        const int limit = std::min(gapBefore + m_opt.windowRows, m_run->count - before->end());
        start = before->end();
        ok = eval_read::keyset(*m_run, &before->rows.back(), false, limit, rows, *m_stats, &err);
    } else if (gapAfter <= m_opt.nearRows) {
        const int limit = std::min(gapAfter + m_opt.windowRows, after->start);
        ok = eval_read::keyset(*m_run, &after->rows.front(), true, limit, rows, *m_stats, &err);
        std::reverse(rows.begin(), rows.end());
        start = after->start - int(rows.size());
    } else {
        start = position;
        ok = eval_read::atPosition(*m_run, position, m_opt.windowRows, rows, *m_stats, &err);
    }
    if (!ok) {
        m_error = err;
        return nullptr;
    }
    addSegment(start, std::move(rows), position);
    // Looked up again because merging moves the rows.
    return containing(position);
}

bool EvalRecordSet::moveTo(int position)
{
    if (!m_run || position < 0 || position >= m_run->count)
        return false;
    // An unreadable row leaves the position where it was.
    if (!row(position))
        return false;
    m_pos = position;
    return true;
}

bool EvalRecordSet::moveFirst()
{
    return moveTo(0);
}

bool EvalRecordSet::moveLast()
{
    return moveTo(recordCount() - 1);
}

bool EvalRecordSet::moveNext()
{
    if (!m_run || eof())
        return false;
    if (m_pos + 1 >= recordCount()) {
        // Moving past the last row leaves the position at count, the end marker.
        m_pos = recordCount();
        return false;
    }
    return moveTo(m_pos + 1);
}

bool EvalRecordSet::movePrevious()
{
    if (!m_run || bof())
        return false;
    if (m_pos - 1 < 0) {
        // Moving before the first row leaves the position at -1.
        m_pos = -1;
        return false;
    }
    return moveTo(m_pos - 1);
}

const EvalRow *EvalRecordSet::current()
{
    // May read from the database when the current row was evicted.
    return hasCurrent() ? row(m_pos) : nullptr;
}

QVariant EvalRecordSet::value(EvalField f)
{
    const EvalRow *r = current();
    return r ? (*r)[f] : QVariant();
}

// Scans forward from the anchor window by window, testing `pred` in order. `position` must be the
// position of the row after the anchor, or 0 without an anchor, because matches are placed by
// counting from it. Only the match and the rest of its window are cached. A short window ends the
// scan, and m_noMatch stays set unless a row matched.
bool EvalRecordSet::streamFrom(int position, const EvalRow *anchor, const Predicate &pred)
{
    m_noMatch = true;
    if (!m_run)
        return false;
    EvalRow last;
    bool haveAnchor = anchor != nullptr;
    if (anchor)
        last = *anchor;
    int pos = position;
    while (pos < m_run->count) {
        std::vector<EvalRow> rows;
        QString err;
        if (!eval_read::keyset(*m_run, haveAnchor ? &last : nullptr, false, m_opt.windowRows, rows, *m_stats,
                               &err)) {
            m_error = err;
            return false;
        }
        if (rows.empty())
            break;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (pred(rows[i])) {
                const int found = pos + int(i);
                std::vector<EvalRow> keep(std::make_move_iterator(rows.begin() + long(i)),
                                          std::make_move_iterator(rows.end()));
                addSegment(found, std::move(keep), found);
                m_pos = found;
                m_noMatch = false;
                return true;
            }
        }
        pos += int(rows.size());
        // The last row read becomes the anchor of the next window.
        last = rows.back();
        haveAnchor = true;
        if (int(rows.size()) < m_opt.windowRows)
            break;
    }
    return false;
}

bool EvalRecordSet::findFirst(const Predicate &pred)
{
    return streamFrom(0, nullptr, pred);
}

bool EvalRecordSet::findNext(const Predicate &pred)
{
    if (!hasCurrent())
        return findFirst(pred);
    const EvalRow *cur = current();
    if (!cur) {
        m_noMatch = true;
        return false;
    }
    // Copied, because streamFrom adds segments that can move the row the pointer refers to.
    const EvalRow anchor = *cur;
    return streamFrom(m_pos + 1, &anchor, pred);
}

bool EvalRecordSet::findNr(qint64 nr)
{
    m_noMatch = true;
    if (!m_run)
        return false;
    QVariantList values;
    QString sql = QStringLiteral("SELECT ") + evalSelectList() + QStringLiteral(" FROM StdEval WHERE ");
    if (!m_run->query.where.isEmpty()) {
        sql += QLatin1Char('(') + m_run->query.where + QStringLiteral(") AND ");
        values = m_run->query.values;
    }
    // Plain Nr, without the unary plus used in baseSql, so SQLite may use an index on Nr for this
    // one-row lookup.
    sql += QStringLiteral("Nr <= ? AND Nr = ?");
    values << m_run->highestNr << nr;
    db::Query q = m_db.query(sql, values);
    ++m_stats->windows;
    if (!q.isValid()) {
        m_error = q.lastError();
        return false;
    }
    // A row outside the filter or the snapshot is not found; m_noMatch stays set and m_error stays
    // empty.
    if (!q.next())
        return false;
    EvalRow r;
    for (int c = 0; c < kEvalFieldCount; ++c)
        r.v[size_t(c)] = q.raw().isNull(c) ? QVariant() : boundValue(q.value(c));
    q.finish();
    ++m_stats->rowsRead;
    // Its position: the rows before it in the order.
    QVariantList cv;
    QString csql = QStringLiteral("SELECT count(*) FROM StdEval WHERE ");
    if (!m_run->query.where.isEmpty()) {
        csql += QLatin1Char('(') + m_run->query.where + QStringLiteral(") AND ");
        cv = m_run->query.values;
    }
    csql += QStringLiteral("+Nr <= ? AND ");
    cv << m_run->highestNr;
    // Counting the rows before the found row, with the anchor read backward, gives its position:
    // 37 earlier rows put it at position 37.
    csql += eval_read::keysetCondition(*m_run, r, true, cv);
    ++m_stats->counts;
    bool ok = false;
    const QVariant before = m_db.scalar(csql, cv, &ok);
    if (!ok) {
        m_error = m_db.lastError();
        return false;
    }
    const int pos = before.toInt();
    std::vector<EvalRow> one;
    one.push_back(std::move(r));
    addSegment(pos, std::move(one), pos);
    m_pos = pos;
    m_noMatch = false;
    return true;
}

EvalCursor EvalRecordSet::clone() const
{
    // Shares the snapshot, the query, the connection and the counters, but keeps its own position
    // and no cache.
    EvalCursor c;
    c.m_run = m_run;
    c.m_stats = m_stats;
    c.m_windowRows = m_opt.windowRows;
    return c;
}

// ---------------------------------------------------------------------------
// EvalCursor
// ---------------------------------------------------------------------------

EvalCursor EvalCursor::onConnection(const QString &connection) const
{
    // A copy of the run that reads through another connection, with counters of its own.
    EvalCursor c;
    if (m_run) {
        auto run = std::make_shared<EvalRun>(*m_run);
        run->connection = connection;
        c.m_run = std::move(run);
    }
    c.m_stats = std::make_shared<EvalFetchStats>();
    c.m_windowRows = m_windowRows;
    return c;
}

bool EvalCursor::fill(const EvalRow *anchor)
{
    std::vector<EvalRow> rows;
    m_error.clear();
    // A failed read ends the cursor, with the reason in m_error.
    if (!eval_read::keyset(*m_run, anchor, false, m_windowRows, rows, *m_stats, &m_error)) {
        m_window.clear();
        m_eof = true;
        return false;
    }
    // A short window is the run's last, so moveNext stops there without another query.
    m_lastWindow = int(rows.size()) < m_windowRows;
    m_window = std::move(rows);
    m_index = 0;
    m_eof = m_window.empty();
    return !m_eof;
}

bool EvalCursor::moveFirst()
{
    if (!m_run) {
        m_eof = true;
        return false;
    }
    return fill(nullptr);
}

bool EvalCursor::moveNext()
{
    if (!m_run || m_eof)
        return false;
    // Moves within the window while it lasts; the next window starts after its last row.
    if (m_index + 1 < m_window.size()) {
        ++m_index;
        return true;
    }
    if (m_lastWindow) {
        m_eof = true;
        return false;
    }
    const EvalRow anchor = m_window.back();
    return fill(&anchor);
}

bool EvalCursor::moveTo(int position)
{
    m_window.clear();
    m_index = 0;
    m_eof = true;
    m_error.clear();
    if (!m_run || position < 0 || position >= m_run->count)
        return false;
    std::vector<EvalRow> rows;
    if (!eval_read::atPosition(*m_run, position, m_windowRows, rows, *m_stats, &m_error))
        return false;
    // A short window at the run's end: nothing follows it.
    m_lastWindow = int(rows.size()) < m_windowRows;
    // m_index 0 is `position` itself.
    m_window = std::move(rows);
    m_eof = m_window.empty();
    return !m_eof;
}

const EvalRow *EvalCursor::current() const
{
    return (!m_eof && m_index < m_window.size()) ? &m_window[m_index] : nullptr;
}

QVariant EvalCursor::value(EvalField f) const
{
    const EvalRow *r = current();
    return r ? (*r)[f] : QVariant();
}

} // namespace kape::ausw
