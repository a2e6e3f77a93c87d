// The evaluations room's views for the main window's table of view kinds.
#pragma once

// Enters the evaluation view (frmAuswertung) as the kind Auswertung.
void uRegisterEvaluationViews();
