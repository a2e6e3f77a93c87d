/*
 * Builds the start-up splash window for either program and holds the small helpers it shares with
 * the about box: the version text, the registered user and company, and the drawn logo. The
 * one-argument constructor picks the program from kape::lang::isLoggingProgram and hands over to
 * the two-argument one. That constructor calls buildForm to create and tag the widgets and then
 * Form_Load to fill them. Each program tags its labels from its own base text number. Form_Load
 * lets uSetFormTexts fill the labels, adds the version and licensee, and centres the window on the
 * screen.
 */
#include "shared/frmSplash.h"

#include "shared/Language.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

QString fVersionText(int major, int minor, int revision)
{
    // Major, a dot, then minor and revision written together: 4, 1, 7 gives "4.17" and 4, 12, 3
    // gives "4.123".
    return QString::number(major) + QLatin1Char('.') + QString::number(minor) + QString::number(revision);
}

QString fAppVersionText()
{
    return fVersionText(kAppVersionMajor, kAppVersionMinor, kAppVersionRevision);
}

QString fRegisteredUser()
{
    // Read through fGetRegValue, so a missing value gives "".
    return fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("UserName"));
}

QString fRegisteredCompany()
{
    return fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("UserCompany"));
}

// Every measure scales with size: at 96 the corner radius is 12 and the pen about 6.9 pixels; at
// 48 the radius is 6.
QPixmap kapeLogoPixmap(int size)
{
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(0, 0, size, size);
    grad.setColorAt(0, QColor(0x2e, 0x6d, 0xb4));
    grad.setColorAt(1, QColor(0x1f, 0x3e, 0x6b));
    QPainterPath frame;
    // The frame is inset by one pixel so its antialiased edge is not cut off at the pixmap border.
    frame.addRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 8.0, size / 8.0);
    p.fillPath(frame, grad);
    // A key on the bus line: the ring and the bit.
    const qreal s = size;
    p.setPen(QPen(Qt::white, s / 14.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(s * 0.33, s * 0.42), s * 0.14, s * 0.14);
    p.drawLine(QPointF(s * 0.47, s * 0.42), QPointF(s * 0.8, s * 0.42));
    p.drawLine(QPointF(s * 0.7, s * 0.42), QPointF(s * 0.7, s * 0.54));
    p.drawLine(QPointF(s * 0.78, s * 0.42), QPointF(s * 0.78, s * 0.5));
    QFont f;
    f.setBold(true);
    // The label font never goes below 6 pixels, which only matters for sizes under 36.
    f.setPixelSize(qMax(6, size / 6));
    p.setFont(f);
    p.drawText(QRectF(0, s * 0.62, s, s * 0.3), Qt::AlignCenter, QStringLiteral("417"));
    return pix;
}

frmSplash::frmSplash(QWidget *parent)
    : frmSplash(kape::lang::isLoggingProgram() ? Program::Protokollierung : Program::Auswertung, parent)
{
}

frmSplash::frmSplash(Program program, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_program(program)
{
    setObjectName(QStringLiteral("frmSplash"));
    buildForm();
    Form_Load();
}

void frmSplash::buildForm()
{
    // Text numbers of the labels in the program's own table.
    const bool logging = m_program == Program::Protokollierung;
    // The labels take six consecutive text numbers from the base: the logging program 1100 to
    // 1105, the evaluation program 1001 to 1006.
    const int base = logging ? 1100 : 1001;

    auto label = [this](const QString &name, int textNr) {
        auto *l = new QLabel(this);
        l->setObjectName(name);
        l->setProperty("tag", QString::number(textNr));
        l->setWordWrap(true);
        return l;
    };
    lblProductName[0] = label(QStringLiteral("lblProductName_0"), base);
    lblProductName[1] = label(QStringLiteral("lblProductName_1"), base + 1);
    lblVersion = label(QStringLiteral("lblVersion"), base + 2);
    lblCopyright = label(QStringLiteral("lblCopyright"), base + 3);
    lblLicenseTo = label(QStringLiteral("lblLicenseTo"), base + 4);
    lblWarning = label(QStringLiteral("lblWarning"), base + 5);

    QFont big = lblProductName[0]->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    lblProductName[0]->setFont(big);
    QFont mid = lblProductName[1]->font();
    mid.setPointSizeF(mid.pointSizeF() * 1.5);
    lblProductName[1]->setFont(mid);
    QFont small = lblWarning->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblWarning->setFont(small);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    imgLogo = new QLabel(Frame1);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(kapeLogoPixmap(96));
    auto *logoLayout = new QVBoxLayout(Frame1);
    logoLayout->addWidget(imgLogo);

    auto *texts = new QVBoxLayout;
    texts->addWidget(lblProductName[0]);
    texts->addWidget(lblProductName[1]);
    texts->addSpacing(8);
    texts->addWidget(lblVersion);
    texts->addWidget(lblCopyright);
    texts->addSpacing(8);
    texts->addWidget(lblLicenseTo);
    texts->addStretch(1);

    auto *top = new QHBoxLayout;
    top->addWidget(Frame1, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto *outer = new QFrame(this);
    outer->setFrameShape(QFrame::Panel);
    outer->setFrameShadow(QFrame::Raised);
    auto *inner = new QVBoxLayout(outer);
    inner->addLayout(top);
    inner->addSpacing(10);
    inner->addWidget(lblWarning);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(outer);
    // Only the width is fixed; the height follows from adjustSize in Form_Load.
    setFixedWidth(520);
}

void frmSplash::Form_Load()
{
    uSetFormTexts(this);
    // For the evaluation program the version label is rebuilt from text 1003, its own tag number
    // (base + 2). The logging program appends the version to whatever uSetFormTexts put in.
    if (m_program == Program::Auswertung)
        lblVersion->setText(fGetText(1003) + QLatin1Char(' ') + fAppVersionText());
    else
        lblVersion->setText(lblVersion->text() + QLatin1Char(' ') + fAppVersionText());
    // The line reads label text, space, user, ", ", company; with both values missing it ends in
    // ", ".
    lblLicenseTo->setText(lblLicenseTo->text() + QLatin1Char(' ') + fRegisteredUser() + QStringLiteral(", ") +
                          fRegisteredCompany());

    // Centred on the screen, with whole-number halves.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The window is centred on the full screen geometry, not the available area: a 1920x1080
        // screen and a 520x300 form give 700, 390.
        move(area.left() + area.width() / 2 - width() / 2, area.top() + area.height() / 2 - height() / 2);
    }
}
