// Rewriting the `User` and `Von` texts of the stored events of a project
// event database from its current assignments (what uUpdateAktEvalTexts
// runs).
//
// What it guarantees:
// - Every event of a code, card or fingerprint module whose door has a door
//   row gets `Von` = module prefix, door digit, a blank and the door row's
//   description; every such event whose identifier has a row gets `User` =
//   that row's description. A Null description counts as empty text
//   ("PAD 3 ", ""). These are the texts the logging program's event writer
//   gives a new event with the same assignments.
// - Events without a matching row keep their texts (the joins of the views
//   DG_AKT_EVAL_TN and DG_AKT_EVAL_USER are inner joins); start and stop
//   rows are never touched.
// - The events are rewritten in ranges of `Nr` (at most so many events each,
//   fewer when a range holds the lock too long), each
//   range in its own short write transaction holding both statements: a
//   range is rewritten wholly or not at all, never with a new door name
//   beside an old user. Before it, a read-only check (no lock) finds the
//   events of the range whose texts change; a range without any is passed
//   over without taking the write lock and without a pause, and the write
//   transaction of the others touches only those events. Another program's
//   inserts wait at most for one range and never for the whole run: after a
//   range that changed rows the lock stays free for as long as the range
//   held it (at least 10 ms, at most pauseMs), long enough for a writer that waited
//   meanwhile to take it. Events added after the run began are left alone
//   (they were written with the assignments of their time).
// - A failure ends the run: the ranges before it stay rewritten, the failing
//   range is rolled back, and the error says why.
// - Only rows whose text changes are written.
#pragma once

#include "platform/db/Database.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kape::ausw {

struct EventTextRange {
    qint64 firstNr = 0;
    qint64 lastNr = 0;
    qint64 events = 0;            // events in the range
    int rowsChanged = 0;          // texts written: Von and User of one event count twice
    std::int64_t nanoseconds = 0; // from BEGIN to COMMIT; 0: nothing to change, no lock taken
    int pauseMs = 0;              // the pause that follows the range
};

// One assignment, as Zuordnungen keys it: a code (1), card (2), door (3) or
// fingerprint (4) of an interface.
struct EventTextAssignment {
    int identification = 0;
    int interfaceNr = 0;
    QString codeCardDoor;
};

struct EventTextRewrite {
    // Set when only this assignment's description changed: the run then looks
    // only at its events (a code, card or fingerprint: the events with that
    // identifier, whose `User` it gives; a door: the events of that door,
    // whose `Von` it gives) and leaves every other event as it is, also one
    // whose texts are out of date. The events it finds are rewritten as
    // without it (both texts). Unset: every event.
    std::optional<EventTextAssignment> only;
    // Most events per range (at least 1). The run begins with a range of at
    // most 200 events and sizes the next ones by the lock time below: a
    // range that held the lock longer makes the next smaller (not below 100
    // events), one that took less than half of it lets the next double.
    qint64 rangeSize = 5000;
    // The longest a range should hold the write lock, so a waiting insert of
    // the logging program never waits long, also on a busy machine.
    int lockTargetMs = 150;
    // The longest pause after a range that changed rows: the pause lasts as
    // long as the range held the lock, at least 10 ms, at most this. 110 ms is longer than
    // the longest sleep of a waiting connection's busy handler (SQLite's
    // default handler sleeps at most 100 ms at a time), so a writer that
    // waits for the lock gets it in the pause instead of finding it taken
    // again by the next range. 0: no pauses.
    int pauseMs = 110;
    // Told after each committed range.
    std::function<void(const EventTextRange &)> onRange;
    // Told once before the first range: the number of events the run covers.
    std::function<void(qint64 events)> onTotal;
    // Asked before each range after the first: true ends the run there (the
    // ranges done stay, the run counts as a success).
    std::function<bool()> stopRequested;
};

// The run as described above. False on a failure (`error` says why).
bool fRewriteEventTexts(db::Database &db, const EventTextRewrite &how, QString *error = nullptr);

} // namespace kape::ausw
