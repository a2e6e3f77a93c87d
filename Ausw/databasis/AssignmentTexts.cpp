#include "Ausw/databasis/AssignmentTexts.h"

#include "Ausw/databasis/AssignmentChanges.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace kape::ausw {

namespace {

// The first range's events, and the fewest a range shrinks to.
constexpr qint64 kFirstRange = 200;
constexpr qint64 kSmallestRange = 100;

// A Null description counts as empty text, as the logging program reads it.
// The check reads, without a lock, which events of a range have a text to
// change; the two statements write those events only (the list bound as a
// JSON array), and only where the text still differs.
// Every event: one pass over the range, each event looking up its
// identifier's row and its door's row (the joins of DG_AKT_EVAL_USER and
// DG_AKT_EVAL_TN, so the same events), rather than one pass per view and a
// union of the two.
const QString kCheckStatement = QStringLiteral(
    "SELECT e.Nr FROM StdEval e "
    "LEFT JOIN Zuordnungen u ON u.Identification = e.AccessMode AND u.InterfaceNr = e.InterfaceNr "
    "AND u.CodeCardDoor = e.CodeCardID "
    "LEFT JOIN Zuordnungen d ON e.TransAdr IS NOT NULL AND d.Identification = 3 "
    "AND d.InterfaceNr = e.InterfaceNr AND d.CodeCardDoor = substr(printf('%X', e.TransAdr), -1) "
    "WHERE e.Nr BETWEEN ? AND ? AND e.AccessMode IN (1, 2, 4) "
    "AND ((u.rowid IS NOT NULL AND e.\"User\" IS NOT COALESCE(u.Beschreibung, '')) "
    "OR (d.rowid IS NOT NULL AND e.Von IS NOT (CASE e.AccessMode WHEN 1 THEN 'PAD' WHEN 2 THEN 'KRV' "
    "WHEN 4 THEN 'TWZ' END || ' ' || substr(printf('%X', e.TransAdr), -1) || ' ' "
    "|| COALESCE(d.Beschreibung, ''))))");
// The events of one code, card or fingerprint whose `User` is out of date:
// its row found once, the events compared with it (no lookup per event).
const QString kCheckOneUserStatement = QStringLiteral(
    "SELECT e.Nr FROM Zuordnungen z CROSS JOIN StdEval e "
    "WHERE z.Identification = ? AND z.InterfaceNr = ? AND z.CodeCardDoor = ? "
    "AND e.Nr BETWEEN ? AND ? AND e.InterfaceNr = z.InterfaceNr AND e.AccessMode = z.Identification "
    "AND e.CodeCardID = z.CodeCardDoor AND e.AccessMode IN (1, 2, 4) "
    "AND e.\"User\" IS NOT COALESCE(z.Beschreibung, '')");
// The events of one door whose `Von` is out of date.
const QString kCheckOneDoorStatement = QStringLiteral(
    "SELECT e.Nr FROM Zuordnungen z CROSS JOIN StdEval e "
    "WHERE z.Identification = 3 AND z.InterfaceNr = ? AND z.CodeCardDoor = ? "
    "AND e.Nr BETWEEN ? AND ? AND e.InterfaceNr = z.InterfaceNr AND e.AccessMode IN (1, 2, 4) "
    "AND e.TransAdr IS NOT NULL AND z.CodeCardDoor = substr(printf('%X', e.TransAdr), -1) "
    "AND e.Von IS NOT (CASE e.AccessMode WHEN 1 THEN 'PAD' WHEN 2 THEN 'KRV' WHEN 4 THEN 'TWZ' END "
    "|| ' ' || substr(printf('%X', e.TransAdr), -1) || ' ' || COALESCE(z.Beschreibung, ''))");
const QString kVonStatement = QStringLiteral(
    "UPDATE DG_AKT_EVAL_TN SET Von = Name || ' ' || COALESCE(Beschreibung, '') "
    "WHERE Nr BETWEEN ? AND ? AND Nr IN (SELECT value FROM json_each(?)) "
    "AND Von IS NOT (Name || ' ' || COALESCE(Beschreibung, ''))");
const QString kUserStatement = QStringLiteral(
    "UPDATE DG_AKT_EVAL_USER SET \"User\" = COALESCE(Beschreibung, '') "
    "WHERE Nr BETWEEN ? AND ? AND Nr IN (SELECT value FROM json_each(?)) "
    "AND \"User\" IS NOT COALESCE(Beschreibung, '')");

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
        // The read-only check: which events of the range change.
        QString changing;
        qint64 toChange = 0;
        {
            db::Query q = !how.only ? db.query(kCheckStatement, {lo, hi})
                          : how.only->identification == 3
                              ? db.query(kCheckOneDoorStatement, {how.only->interfaceNr, how.only->codeCardDoor, lo, hi})
                              : db.query(kCheckOneUserStatement, {how.only->identification, how.only->interfaceNr,
                                                                  how.only->codeCardDoor, lo, hi});
            while (q.isValid() && q.next())
                changing += (toChange++ == 0 ? QLatin1Char('[') : QLatin1Char(',')) + q.value(0).toString();
            if (!q.isValid() || !q.lastError().isEmpty()) {
                if (error)
                    *error = q.lastError().isEmpty() ? db.lastError() : q.lastError();
                return false;
            }
        }
        std::int64_t ns = 0;
        int pauseMs = 0;
        if (toChange > 0) {
            changing += QLatin1Char(']');
            QElapsedTimer timer;
            timer.start();
            db::Transaction tx(db);
            if (!tx.isActive())
                return fail(db, error);
            if (!db.exec(kVonStatement, {lo, hi, changing}) || !db.exec(kUserStatement, {lo, hi, changing}))
                return fail(db, error);
            if (!tx.commit())
                return fail(db, error);
            ns = timer.nsecsElapsed();
            if (ns > targetNs)
                size = std::max(smallest, qint64(double(size) * 0.8 * double(targetNs) / double(ns)));
            else if (ns < targetNs / 2)
                size = std::min(step, size * 2);
            // The lock stays free for as long as the range held it (at least
            // 10 ms, at most pauseMs): long enough for a writer that began to
            // wait during the range, whose busy handler sleeps no longer than
            // it has waited (10 ms at the start). The next range's check
            // takes no lock either.
            if (how.pauseMs > 0)
                pauseMs = int(std::clamp<std::int64_t>((ns + 999999) / 1000000, std::min(10, how.pauseMs), how.pauseMs));
        } else {
            // Nothing to change: no lock taken, no pause; the next range may be larger.
            size = std::min(step, size * 2);
        }
        if (hi >= last)
            pauseMs = 0;
        if (how.onRange) {
            // The rows written by the views' triggers.
            const qint64 total = toChange > 0 ? db.scalar(QStringLiteral("SELECT total_changes()")).toLongLong()
                                              : totalBefore;
            how.onRange({lo, hi, events, int(total - totalBefore), ns, pauseMs});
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
        if (pauseMs > 0)
            QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
    return true;
}

bool uUpdateAktEvalTexts(db::Database &db, QString *error)
{
    return fRewriteEventTexts(db, {}, error);
}

} // namespace kape::ausw
