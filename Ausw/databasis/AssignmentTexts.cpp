#include "Ausw/databasis/AssignmentTexts.h"

#include "Ausw/databasis/AssignmentChanges.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace kape::ausw {

namespace {

// The first range's events, and the fewest a range shrinks to.
constexpr qint64 kFirstRange = 1000;
constexpr qint64 kSmallestRange = 100;

// A Null description counts as empty text, as the logging program reads it.
const QString kVonStatement = QStringLiteral(
    "UPDATE DG_AKT_EVAL_TN SET Von = Name || ' ' || COALESCE(Beschreibung, '') "
    "WHERE Nr BETWEEN ? AND ? AND Von IS NOT (Name || ' ' || COALESCE(Beschreibung, ''))");
const QString kUserStatement = QStringLiteral(
    "UPDATE DG_AKT_EVAL_USER SET \"User\" = COALESCE(Beschreibung, '') "
    "WHERE Nr BETWEEN ? AND ? AND \"User\" IS NOT COALESCE(Beschreibung, '')");

bool fail(db::Database &db, QString *error)
{
    if (error)
        *error = db.lastError();
    return false;
}

} // namespace

bool fRewriteEventTexts(db::Database &db, const EventTextRewrite &how, QString *error)
{
    if (!db.isOpen()) {
        if (error)
            *error = QStringLiteral("No project database is open.");
        return false;
    }
    const qint64 step = how.rangeSize < 1 ? 1 : how.rangeSize;
    db::Query bounds = db.query(QStringLiteral("SELECT MIN(Nr), MAX(Nr) FROM StdEval"));
    if (!bounds.isValid())
        return fail(db, error);
    if (!bounds.next() || bounds.value(0).isNull())
        return true;   // no events
    const qint64 first = bounds.value(0).toLongLong();
    const qint64 last = bounds.value(1).toLongLong();
    bounds.finish();
    if (how.onTotal) {
        bool ok = false;
        const QVariant total =
            db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE Nr BETWEEN ? AND ?"), {first, last}, &ok);
        if (!ok)
            return fail(db, error);
        how.onTotal(total.toLongLong());
    }

    qint64 totalBefore = how.onRange ? db.scalar(QStringLiteral("SELECT total_changes()")).toLongLong() : 0;
    qint64 lo = first;
    // The events of the next range: from a small first range on, as many as
    // fit into the lock time aimed at, at most `step`.
    const qint64 smallest = std::min<qint64>(step, kSmallestRange);
    qint64 size = std::min<qint64>(step, kFirstRange);
    const std::int64_t targetNs = std::int64_t(std::max(1, how.lockTargetMs)) * 1000000;
    while (true) {
        // The range: `size` events from lo on (gaps in Nr cost nothing).
        bool ok = false;
        const QVariant end = db.scalar(QStringLiteral("SELECT Nr FROM StdEval WHERE Nr >= ? AND Nr <= ? "
                                                      "ORDER BY Nr LIMIT 1 OFFSET ?"),
                                       {lo, last, size - 1}, &ok);
        if (!ok && db.lastErrorKind() != db::ErrorKind::None && db.lastErrorKind() != db::ErrorKind::NotFound)
            return fail(db, error);
        const bool full = end.isValid() && !end.isNull();
        const qint64 hi = full ? end.toLongLong() : last;
        qint64 events = size;
        if (!full && how.onRange) {
            events = db.scalar(QStringLiteral("SELECT COUNT(*) FROM StdEval WHERE Nr BETWEEN ? AND ?"), {lo, hi}, &ok)
                         .toLongLong();
            if (!ok)
                return fail(db, error);
        }
        QElapsedTimer timer;
        timer.start();
        db::Transaction tx(db);
        if (!tx.isActive())
            return fail(db, error);
        if (!db.exec(kVonStatement, {lo, hi}) || !db.exec(kUserStatement, {lo, hi}))
            return fail(db, error);
        if (!tx.commit())
            return fail(db, error);
        const std::int64_t ns = timer.nsecsElapsed();
        if (ns > targetNs)
            size = std::max(smallest, qint64(double(size) * 0.8 * double(targetNs) / double(ns)));
        else if (ns < targetNs / 2)
            size = std::min(step, size * 2);
        if (how.onRange) {
            // The rows written by the views' triggers.
            const qint64 total = db.scalar(QStringLiteral("SELECT total_changes()")).toLongLong();
            how.onRange({lo, hi, events, int(total - totalBefore), ns});
            totalBefore = total;
        }
        if (hi >= last)
            break;
        const QVariant next = db.scalar(QStringLiteral("SELECT MIN(Nr) FROM StdEval WHERE Nr > ? AND Nr <= ?"),
                                        {hi, last}, &ok);
        if (!ok && db.lastErrorKind() != db::ErrorKind::None && db.lastErrorKind() != db::ErrorKind::NotFound)
            return fail(db, error);
        if (!next.isValid() || next.isNull())
            break;
        lo = next.toLongLong();
        if (how.stopRequested && how.stopRequested())
            break;
        if (how.pauseMs > 0)
            QThread::msleep(static_cast<unsigned long>(how.pauseMs));
    }
    return true;
}

bool uUpdateAktEvalTexts(db::Database &db, QString *error)
{
    return fRewriteEventTexts(db, {}, error);
}

} // namespace kape::ausw
