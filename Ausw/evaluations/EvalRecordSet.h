// The rows of an evaluation (`rs`): a window over the translated query on
// StdEval that never loads every row.
//
// What it guarantees:
//   * A run (open() or requery()) translates the condition and the sort text
//     anew, with the clock's day, and counts the rows once.  The run holds
//     the rows up to the highest Nr at that moment: events logged later join
//     at the next run, never in the middle of one, so positions and the
//     count stay put while the user moves.
//   * A refused condition or sort text never reaches the database; open()
//     fails and refusal() says why.
//   * Rows are read in windows: a move near rows already read continues from
//     the nearest one read by its sort keys (keyset); only a far jump reads
//     by position, and then only from the target on (no row before it is
//     fetched).  The last rows are read from the end in reverse order.
//   * At most `cacheRows` rows are kept (plus the window being read); rows
//     far from where the user is are dropped and read again when needed.
//   * No statement stays open between two calls, so the logging program's
//     writes and checkpoints go on while an evaluation is shown.
//   * The order is the sort text's, always ended by Nr: every row has one
//     place.
//   * clone() gives a cursor with its own position over the same run that
//     streams the rows window by window (the report reads it front to back).
//   * requery() runs again and keeps the current row on the same Nr when it
//     is still among the rows.
//
// Rows changed or deleted by another connection during a run show as they are
// read; a deleted row shortens the run (row() gives nullptr past the end of
// what is there).
#pragma once

#include "Ausw/evaluations/EvalQuery.h"
#include "platform/db/Database.h"

#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kape::ausw {

struct EvalRow {
    std::array<QVariant, kEvalFieldCount> v;
    const QVariant &operator[](EvalField f) const { return v[size_t(f)]; }
    qint64 nr() const { return v[size_t(EvalField::Nr)].toLongLong(); }
};

// Counts what reached the database (for tests and benchmarks).
struct EvalFetchStats {
    int counts = 0;         // COUNT statements
    int windows = 0;        // row-reading statements
    int positionReads = 0;  // of these, reads by position (far jumps)
    qint64 rowsRead = 0;
};

// One run of the query: its SQL and bound values, shared by the record set
// and its clones.
struct EvalRun {
    QString connection;     // the Qt connection name of the database
    EvalQuery query;
    qint64 highestNr = 0;
    int count = 0;
    bool firstKeyNullFree = false;   // the first sort key is never NULL in this run
};

class EvalCursor;

struct EvalRecordSetOptions {
    int windowRows = 200;  // rows read by one statement
    int cacheRows = 2000;  // rows kept
    int nearRows = 1000;   // a target this close to rows read is reached by keyset
};

class EvalRecordSet {
public:
    using Options = EvalRecordSetOptions;
    using Predicate = std::function<bool(const EvalRow &)>;

    // Without a clock the system clock is used.
    explicit EvalRecordSet(db::Database &db, EvalClock clock = {}, Options options = Options());

    // Runs the texts (see EvalQuery.h).  False when a text is refused
    // (refusal()) or the database fails (lastError()).  A refused text
    // closes the record set; after a database failure it stays on its last
    // run (rows, texts and position), or closed when it had none.
    bool open(const QString &filter, const QString &sort);
    // Runs the same texts again; the current row stays on its Nr when that row
    // is still there, else the position is BOF (or the first row).  On a
    // failure the last run stays.
    bool requery();
    void close();

    bool isOpen() const { return m_run != nullptr; }
    const EvalRefusal &refusal() const { return m_refusal; }
    QString lastError() const { return m_error; }
    QString filter() const { return m_filter; }
    QString sort() const { return m_sort; }
    const EvalQuery *query() const { return m_run ? &m_run->query : nullptr; }
    // The database the rows are read from.
    db::Database &database() const { return m_db; }
    qint64 highestNr() const { return m_run ? m_run->highestNr : 0; }

    int recordCount() const { return m_run ? m_run->count : 0; }
    // The row at a position (0-based) of the run; nullptr outside or when it
    // cannot be read.  The pointer holds until the next call.
    const EvalRow *row(int position);

    // Current row.  BOF and EOF both hold on an empty run.
    int position() const { return m_pos; }          // -1 BOF, recordCount() EOF
    bool bof() const { return m_pos < 0 || recordCount() == 0; }
    bool eof() const { return m_pos >= recordCount() || recordCount() == 0; }
    bool hasCurrent() const { return !bof() && !eof(); }
    bool moveFirst();
    bool moveLast();
    bool moveNext();
    bool movePrevious();
    bool moveTo(int position);
    const EvalRow *current();
    QVariant value(EvalField f);

    // Finds in the view's order: the first row that matches / the next one
    // after the current row.  With no match the current row stays and
    // noMatch() holds.  Rows are read window by window, not kept.
    bool findFirst(const Predicate &pred);
    bool findNext(const Predicate &pred);
    // Moves to the row with this Nr (one lookup and one count).
    bool findNr(qint64 nr);
    bool noMatch() const { return m_noMatch; }

    EvalCursor clone() const;

    const EvalFetchStats &stats() const { return *m_stats; }
    int cachedRows() const;

private:
    struct Segment {
        int start = 0;
        std::vector<EvalRow> rows;
        int end() const { return start + int(rows.size()); }
    };
    bool run(const QString &filter, const QString &sort);
    bool streamFrom(int position, const EvalRow *anchor, const Predicate &pred);
    void addSegment(int start, std::vector<EvalRow> rows, int focus);
    void evict(int focus);

    db::Database &m_db;
    EvalClock m_clock;
    Options m_opt;
    QString m_filter, m_sort;
    std::shared_ptr<EvalRun> m_run;
    std::shared_ptr<EvalFetchStats> m_stats;
    std::vector<Segment> m_segments;    // sorted by start, disjoint, not touching
    int m_pos = -1;
    bool m_noMatch = false;
    EvalRefusal m_refusal;
    QString m_error;
};

// A cursor of its own over a record set's run, reading window by window.
class EvalCursor {
public:
    EvalCursor() = default;
    bool isValid() const { return m_run != nullptr; }
    int recordCount() const { return m_run ? m_run->count : 0; }
    bool moveFirst();
    bool moveNext();
    // Moves to the row at a position (0-based) of the run, reading from there
    // on by position (what the report's page reads use); moveNext() goes on
    // window by window.  False past the end or on a failure (lastError()).
    bool moveTo(int position);
    // Rows read by one statement from now on (at least 1); a reader that goes
    // through every row (an export) reads larger windows.
    void setWindowRows(int rows) { m_windowRows = rows < 1 ? 1 : rows; }
    bool eof() const { return m_eof; }
    // A cursor over the same run (the same rows, the same bound) that reads
    // through another connection to the same database, at its start, with
    // counts of its own: what a reader on another thread uses, since a
    // connection serves only the thread that opened it.
    EvalCursor onConnection(const QString &connection) const;
    const EvalRow *current() const;
    QVariant value(EvalField f) const;
    QString lastError() const { return m_error; }
    // The run the cursor reads (null on an invalid cursor).
    std::shared_ptr<const EvalRun> run() const { return m_run; }

private:
    friend class EvalRecordSet;
    bool fill(const EvalRow *anchor);
    std::shared_ptr<const EvalRun> m_run;
    std::shared_ptr<EvalFetchStats> m_stats;
    int m_windowRows = 200;
    std::vector<EvalRow> m_window;
    size_t m_index = 0;
    bool m_eof = true;
    bool m_lastWindow = false;
    QString m_error;
};

// Reading helpers over a run (shared by the record set and its cursors).
namespace eval_read {
// Rows after (or, backward, before) `anchor` in the run's order, nearest
// first; from the start (end) without an anchor.
bool keyset(const EvalRun &run, const EvalRow *anchor, bool backward, int limit,
            std::vector<EvalRow> &out, EvalFetchStats &stats, QString *error);
// The condition "after `anchor` in the order" (backward: before it); its
// values are appended to `values`.
QString keysetCondition(const EvalRun &run, const EvalRow &anchor, bool backward, QVariantList &values);
// The statement that reads all rows of the run in its order, no more than
// its count (one pass: an export); its values are appended to `values`.
QString allRowsSql(const EvalRun &run, QVariantList &values);
// Rows [position, position + limit) by position.
bool atPosition(const EvalRun &run, int position, int limit, std::vector<EvalRow> &out,
                EvalFetchStats &stats, QString *error);
} // namespace eval_read

} // namespace kape::ausw
