// What follows a committed change of an interface's assignments: the change
// notice to the logging program and the offer to rewrite the texts of the
// stored events with the new descriptions.
#pragma once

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
// runs uUpdateAktEvalTexts on the open project's database. False only when
// that rewrite failed (`error` says why).
bool fOfferRename(QString *error = nullptr);

} // namespace kape::ausw
