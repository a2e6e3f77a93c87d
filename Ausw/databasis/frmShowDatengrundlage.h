// The assignment view: one kind of assignment over all interfaces of the
// open project. For now it takes its kind, carries its tag and heading and
// offers its toolbar and menu operations, which do nothing yet (each answers
// true).
#pragma once

#include "Ausw/shell/AuswShell.h"

class QLabel;

class frmShowDatengrundlage : public AuswView {
    Q_OBJECT
public:
    explicit frmShowDatengrundlage(QWidget *parent = nullptr);

    // "ZUORD_CODE", "ZUORD_CARD", "ZUORD_FINGER" or "ZUORD_DOOR": the kind
    // (1 codes, 2 cards, 4 fingerprints, 3 doors), the tag and the heading
    // (texts 3400, 3401, 3403, 3402). Any other text changes nothing.
    Q_INVOKABLE void uSetDGTyp(const QString &sDatengrundlagenTyp);

    Q_INVOKABLE bool uTbarSymb_MOVE_FIRST_Pressed();
    Q_INVOKABLE bool uTbarSymb_MOVE_LAST_Pressed();
    Q_INVOKABLE bool uTbarSymb_SAVE_Pressed();
    Q_INVOKABLE bool uTbarSymb_DELETE_Pressed();

    int iDGTyp = 0;
    QLabel *lbl = nullptr;
};
