// The data basis room's views for the main window's table of view kinds.
#pragma once

// Enters the data basis page (frmDatengrundlage) as the kind
// Datengrundlage and the assignment views (frmShowDatengrundlage) as the
// kind ShowDatengrundlage.
void uRegisterDataBasisViews();
