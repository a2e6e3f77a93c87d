#include "Ausw/databasis/frmDatengrundlage.h"

frmDatengrundlage::frmDatengrundlage(QWidget *parent)
    : AuswView(QStringLiteral("frmDatengrundlage"), parent)
{
}

void frmDatengrundlage::uSetInterfaceNr(qint16 iINr)
{
    iInterfaceNr = iINr;
}

void frmDatengrundlage::Form_Load()
{
    Tag = QStringLiteral("DG_INT") + QString::number(iInterfaceNr);
}

bool frmDatengrundlage::uTbarSymb_SET_ZUK_Pressed() { return true; }
bool frmDatengrundlage::uTbarSymb_AKT_ZUK_Pressed() { return true; }
bool frmDatengrundlage::uTbarSymb_AKT_QX_Pressed() { return true; }
