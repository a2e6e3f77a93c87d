#include "Ausw/databasis/AssignmentTexts.h"

#include "Ausw/databasis/AssignmentChanges.h"

#include <QElapsedTimer>
#include <QThread>

namespace kape::ausw {

namespace {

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

    qint64 totalBefore = how.onRange ? db.scalar(QStringLiteral("SELECT total_changes()")).toLongLong() : 0;
    qint64 lo = first;
    while (true) {
        // The range: `step` events from lo on (gaps in Nr cost nothing).
        bool ok = false;
        const QVariant end = db.scalar(QStringLiteral("SELECT Nr FROM StdEval WHERE Nr >= ? AND Nr <= ? "
                                                      "ORDER BY Nr LIMIT 1 OFFSET ?"),
                                       {lo, last, step - 1}, &ok);
        if (!ok && db.lastErrorKind() != db::ErrorKind::None && db.lastErrorKind() != db::ErrorKind::NotFound)
            return fail(db, error);
        const qint64 hi = end.isValid() && !end.isNull() ? end.toLongLong() : last;
        QElapsedTimer timer;
        timer.start();
        db::Transaction tx(db);
        if (!tx.isActive())
            return fail(db, error);
        if (!db.exec(kVonStatement, {lo, hi}) || !db.exec(kUserStatement, {lo, hi}))
            return fail(db, error);
        if (!tx.commit())
            return fail(db, error);
        if (how.onRange) {
            const std::int64_t ns = timer.nsecsElapsed();
            // The rows written by the views' triggers.
            const qint64 total = db.scalar(QStringLiteral("SELECT total_changes()")).toLongLong();
            how.onRange({lo, hi, int(total - totalBefore), ns});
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
