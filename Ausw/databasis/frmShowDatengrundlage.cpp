#include "Ausw/databasis/frmShowDatengrundlage.h"

#include "shared/Language.h"

#include <QLabel>

frmShowDatengrundlage::frmShowDatengrundlage(QWidget *parent)
    : AuswView(QStringLiteral("frmShowDatengrundlage"), parent)
{
    lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->move(8, 8);
    QFont f = lbl->font();
    f.setBold(true);
    lbl->setFont(f);
}

void frmShowDatengrundlage::uSetDGTyp(const QString &sDatengrundlagenTyp)
{
    struct Kind {
        const char *key;
        int typ;
        qint32 heading;
    };
    static const Kind kinds[] = {{"ZUORD_CODE", 1, 3400}, {"ZUORD_CARD", 2, 3401},
                                 {"ZUORD_FINGER", 4, 3403}, {"ZUORD_DOOR", 3, 3402}};
    for (const Kind &k : kinds) {
        if (sDatengrundlagenTyp == QLatin1String(k.key)) {
            iDGTyp = k.typ;
            Tag = sDatengrundlagenTyp;
            lbl->setText(fGetText(k.heading));
            lbl->adjustSize();
            return;
        }
    }
}

bool frmShowDatengrundlage::uTbarSymb_MOVE_FIRST_Pressed() { return true; }
bool frmShowDatengrundlage::uTbarSymb_MOVE_LAST_Pressed() { return true; }
bool frmShowDatengrundlage::uTbarSymb_SAVE_Pressed() { return true; }
bool frmShowDatengrundlage::uTbarSymb_DELETE_Pressed() { return true; }
