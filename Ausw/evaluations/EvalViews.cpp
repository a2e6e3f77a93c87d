/*
 * Enters frmAuswertung as the factory for the Auswertung view kind.
 */
#include "Ausw/evaluations/EvalViews.h"

#include "Ausw/evaluations/frmAuswertung.h"
#include "Ausw/shell/ViewTable.h"

void uRegisterEvaluationViews()
{
    uRegisterView(ViewKind::Auswertung, [](QWidget *parent) -> AuswView * { return new frmAuswertung(parent); });
}
