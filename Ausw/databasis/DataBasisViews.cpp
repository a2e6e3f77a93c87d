/*
 * Registers a factory for each of the two data basis views, each creating its form under the
 * parent widget it is given.
 */
#include "Ausw/databasis/DataBasisViews.h"

#include "Ausw/databasis/frmDatengrundlage.h"
#include "Ausw/databasis/frmShowDatengrundlage.h"
#include "Ausw/shell/ViewTable.h"

void uRegisterDataBasisViews()
{
    uRegisterView(ViewKind::Datengrundlage,
                  [](QWidget *parent) -> AuswView * { return new frmDatengrundlage(parent); });
    uRegisterView(ViewKind::ShowDatengrundlage,
                  [](QWidget *parent) -> AuswView * { return new frmShowDatengrundlage(parent); });
}
