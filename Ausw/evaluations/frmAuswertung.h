// The evaluation view: the events of the open project for one standard or
// user-defined evaluation. For now it takes its set-up, carries its tag and
// offers its toolbar and menu operations, which do nothing yet (each answers
// true).
#pragma once

#include "Ausw/shell/AuswShell.h"

class frmAuswertung : public AuswView {
    Q_OBJECT
public:
    explicit frmAuswertung(QWidget *parent = nullptr);

    // The selection for the next load: a standard evaluation's tree key
    // (QString) or a user-defined evaluation's number (qint32); stored only.
    // Any other argument changes nothing.
    Q_INVOKABLE void uSetDataFilter(const QVariant &v);

    Q_INVOKABLE bool uTbarSymb_EXPORT_Pressed();
    Q_INVOKABLE bool uTbarSymb_PRINT_Pressed();
    Q_INVOKABLE bool uTbarSymb_PRINT_PREVIEW_Pressed();
    Q_INVOKABLE bool uTbarSymb_MOVE_FIRST_Pressed();
    Q_INVOKABLE bool uTbarSymb_MOVE_LAST_Pressed();
    Q_INVOKABLE bool uTbarSymb_SEARCH_Pressed();
    Q_INVOKABLE bool uTbarSymb_SORT_AKT_ATOZ_Pressed();
    Q_INVOKABLE bool uTbarSymb_SORT_AKT_ZTOA_Pressed();
    Q_INVOKABLE bool uTbarSymb_SORT_Pressed();
    Q_INVOKABLE bool uTbarSymb_FILTER_DEF_Pressed();
    // vChange missing (the shell's call): the saved evaluation is then
    // selected in the tree and shown.
    Q_INVOKABLE bool uTbarSymb_FILTER_SAVE_Pressed(const QVariant &vChange = QVariant());
    Q_INVOKABLE bool uTbarSymb_FILTER_DELETE_Pressed();

    // What the last uSetDataFilter stored: the standard key ("" for a
    // user-defined evaluation) and the user-defined number (0 for a standard
    // evaluation).
    QString sStdKey;
    qint32 lUserDefEvalNr = 0;

protected:
    // The tag is the key of the tree node selected when the view loads.
    void Form_Load() override;
};
