// The data basis page of one interface. For now it takes its interface
// number, carries its tag and offers its toolbar operations, which do nothing
// yet (each answers true).
#pragma once

#include "Ausw/shell/AuswShell.h"

class frmDatengrundlage : public AuswView {
    Q_OBJECT
public:
    explicit frmDatengrundlage(QWidget *parent = nullptr);

    // The interface (1 to 4) for the next load; stored only.
    Q_INVOKABLE void uSetInterfaceNr(qint16 iINr);

    Q_INVOKABLE bool uTbarSymb_SET_ZUK_Pressed();
    Q_INVOKABLE bool uTbarSymb_AKT_ZUK_Pressed();
    Q_INVOKABLE bool uTbarSymb_AKT_QX_Pressed();

    qint16 iInterfaceNr = 0;

protected:
    // The tag becomes "DG_INT" and the interface number.
    void Form_Load() override;
};
