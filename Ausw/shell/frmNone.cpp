/*
 * Builds the panel and the logo once; Form_Load sizes the form from twips, and each Form_Resize
 * refits the panel and anchors the logo near its right edge.
 */
#include "Ausw/shell/frmNone.h"

#include "Ausw/shell/ShellRules.h"
#include "shared/frmSplash.h"

#include <QFrame>
#include <QLabel>

frmNone::frmNone(QWidget *parent)
    : AuswView(QStringLiteral("frmNone"), parent)
{
    pan = new QFrame(this);
    pan->setObjectName(QStringLiteral("pan"));
    pan->setFrameShape(QFrame::StyledPanel);
    img = new QLabel(pan);
    img->setObjectName(QStringLiteral("img"));
    img->setPixmap(kapeLogoPixmap(128));
    img->adjustSize();
}

void frmNone::Form_Load()
{
    setGeometry(0, 0, kMinViewWidth / kTwipsPerPixel, kMinViewHeight / kTwipsPerPixel);
}

void frmNone::Form_Resize()
{
    pan->setGeometry(0, 0, width(), height());
    img->move(pan->width() - 2505 / kTwipsPerPixel, 8);
}
