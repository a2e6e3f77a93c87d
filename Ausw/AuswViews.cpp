/*
 * Registers the evaluation views first, then the data basis views.
 */
#include "Ausw/AuswViews.h"

#include "Ausw/databasis/DataBasisViews.h"
#include "Ausw/evaluations/EvalViews.h"

void uRegisterAuswViews()
{
    uRegisterEvaluationViews();
    uRegisterDataBasisViews();
}
