// The empty view: what the main window shows for tree nodes without a view
// of their own (the groups, and the project's nodes while no project is
// open). A panel and the logo at its right edge.
#pragma once

#include "Ausw/shell/AuswShell.h"

class QLabel;
class QFrame;

class frmNone : public AuswView {
    Q_OBJECT
public:
    explicit frmNone(QWidget *parent = nullptr);

    QFrame *pan = nullptr;
    QLabel *img = nullptr;

protected:
    // At the top left of the client area, 8325 x 6705 twips.
    void Form_Load() override;
    // The panel takes the form's height; the logo's left edge lies 2505 twips
    // left of the panel's right edge.
    void Form_Resize() override;
};
