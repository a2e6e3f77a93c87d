// What follows a committed change of an interface's assignments: the change
// notice to the logging program and the offer to rewrite the texts of the
// stored events with the new descriptions.
#pragma once

#include "Ausw/databasis/AssignmentTexts.h"
#include "platform/db/Database.h"

#include <QString>

namespace kape::ausw {

// Rewrites `User` and `Von` of the stored events of `db` from the current
// assignments, as the logging program would write them now. Events without an
// assignment keep their texts. False when it failed (`error` says why); what
// was rewritten before the failure stays consistent per event.
bool uUpdateAktEvalTexts(db::Database &db, QString *error = nullptr);

// The change notice: command 5 to the logging program, which then reads the
// assignments again. Post it only after the change was committed.
void uPostAssignmentsChanged();

// The rename offer: asks 50260/50261 (title 50262, help context 1001); Yes
// rewrites the stored events of the open project's database as
// uUpdateAktEvalTexts does, through fRewriteEventTextsWaiting. False only
// when that rewrite failed (`error` says why). `renamed`: the one assignment
// whose description changed, when the caller knows it; the rewrite then looks
// at that assignment's events only.
bool fOfferRename(QString *error = nullptr, const std::optional<EventTextAssignment> &renamed = std::nullopt);

// The rewrite of the events of the database file `path` on a thread of its
// own (EventTextRewriteJob), while the wait form, modal, shows the events
// rewritten of the total (text 5606) and the window goes on painting.
// Returns when the run has ended; false when it failed (`error` says why).
// Closing the wait form, uWaitForRenameRewrite and the program's end stop
// the run after its current range; the ranges done stay (true). `renamed`:
// as for fOfferRename.
bool fRewriteEventTextsWaiting(const QString &path, QString *error = nullptr,
                               const std::optional<EventTextAssignment> &renamed = std::nullopt);

// Whether such a rewrite runs now.
bool fRenameRewriteRunning();

// A rewrite running now: asks it to stop after its current range, says so
// in the wait form (text 5607) and waits for it. Nothing when none runs.
// Views call it when they close; the program's end does too.
void uWaitForRenameRewrite();

// What the last rewrite through fRewriteEventTextsWaiting did.
struct RenameRewriteFigures {
    qint64 events = 0;          // events rewritten
    qint64 ranges = 0;          // ranges written
    qint64 longestRangeMs = 0;  // the longest a range held the write lock
    qint64 elapsedMs = 0;       // from start to end
};
RenameRewriteFigures fLastRenameRewrite();

// Range size and pause of later rewrites (tests and benchmarks).
void uSetRenameRewriteRanges(const EventTextRewrite &how);

} // namespace kape::ausw
