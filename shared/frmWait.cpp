/*
 * Builds and drives the single wait form. uShowWait finds an existing form by its object name
 * among the top-level widgets through fWaitForm, then either reuses it or creates one, and it
 * deletes the form on hide. The constructor lays out the animation label and the text label, then
 * calls Form_Load. Form_Load sets the title and centres the form on the window fFindMainForm
 * returns, or on the primary screen when that is nullptr. It then starts the clip if the file
 * opens as a valid movie.
 */
#include "shared/frmWait.h"

#include "shared/Language.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QScreen>

namespace {
// fWaitForm searches for this object name and the constructor sets it, so a change here changes
// both.
const QString kWaitFormName = QStringLiteral("frmWait");
const QString kAnimationFile = QStringLiteral("bk.kki");
}

QWidget *fFindMainForm()
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (w->objectName() == QLatin1String("mdiAusw"))
            return w;
    }
    return nullptr;
}

frmWait::frmWait(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(kWaitFormName);
    setAttribute(Qt::WA_DeleteOnClose, false);
    ani = new QLabel(this);
    ani->setObjectName(QStringLiteral("ani"));
    ani->setFixedSize(48, 48);
    lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->setWordWrap(true);
    lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(ani, 0, Qt::AlignVCenter);
    layout->addSpacing(10);
    layout->addWidget(lbl, 1);
    // A fixed size: a new text line never moves the form off its place.
    setFixedSize(360, 96);
    Form_Load();
}

QString frmWait::fAnimationPath()
{
    const QString folder = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Auswertepfad"));
    return fStripBackslash(folder) + QLatin1Char('/') + kAnimationFile;
}

void frmWait::Form_Load()
{
    const QString clip = fAnimationPath();
    setWindowTitle(fGetText(3550));
    if (QWidget *main = fFindMainForm()) {
        uCenterForm(this, main);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // A clip that cannot be opened leaves the form without animation and
    // shows no message.
    if (!QFileInfo(clip).isFile())
        return;
    // The movie is parented to the form, so it is destroyed with the form; an invalid one is
    // deleted at once and m_movie stays nullptr.
    auto *movie = new QMovie(clip, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return;
    }
    m_movie = movie;
    ani->setMovie(movie);
    movie->start();
}

frmWait *fWaitForm()
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (w->objectName() == kWaitFormName) {
            if (auto *form = qobject_cast<frmWait *>(w))
                return form;
        }
    }
    return nullptr;
}

void uShowWait(int show, const QVariant &text)
{
    if (show == -1) {
        // An invalid QVariant means no text was passed; an empty string is valid and shows an
        // empty line instead of text 3551.
        const QString line = text.isValid() ? text.toString() : fGetText(3551);
        if (frmWait *form = fWaitForm()) {
            form->lbl->setText(line);
            if (!form->isVisible())
                form->show();
            form->activateWindow();
            form->setFocus();
            return;
        }
        // The form has no parent, so it is a top-level window and topLevelWidgets finds it on the
        // next call.
        auto *form = new frmWait;
        form->lbl->setText(line);
        form->show();
        // Once shown the window has its frame: centre it again with it.
        if (QWidget *main = fFindMainForm())
            uCenterForm(form, main);
        // Lets the new form paint before the caller's lengthy work holds up the event loop.
        QCoreApplication::processEvents();
    } else if (show == 0) {
        if (frmWait *form = fWaitForm()) {
            form->hide();
            // The form is deleted explicitly because WA_DeleteOnClose is off; the next show builds
            // a new form.
            delete form;
        }
        QCoreApplication::processEvents();
    }
}

void uShowWait(bool show, const QVariant &text)
{
    uShowWait(show ? -1 : 0, text);
}
