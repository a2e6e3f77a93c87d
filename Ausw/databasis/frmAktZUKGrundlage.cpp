/*
 * A modal dialog that shows the progress of taking one project over into an interface's
 * assignments. uAktZUKGrundlage stores the project, data folder and interface, then runs exec.
 * showEvent defers Form_Activate until after the dialog appears. Form_Activate runs
 * uAktZuordnungen once, refuses close and Escape while it runs, and then closes the dialog.
 * uAktZuordnungen reads the project's rows, writes them into gdbEval while the bar advances,
 * reports an empty project or skipped rows, and marks the interface as updated.
 */
#include "Ausw/databasis/frmAktZUKGrundlage.h"

#include "Ausw/databasis/ZUKDatenpfad.h"
#include "Ausw/databasis/ZUKTakeOver.h"
#include "Ausw/shell/AuswShell.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
// Error numbers shown with message 50230.
constexpr qint32 kErrKekonfRead = 3002;
constexpr qint32 kErrTakeOverWrite = 3003;

// Divides by 15: a width of 5145 gives 343.
constexpr int twips(int t) { return t / 15; }
} // namespace

frmAktZUKGrundlage::frmAktZUKGrundlage(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAktZUKGrundlage"));
    setProperty("tag", 1200);
    setFixedSize(twips(5145), twips(930));
    lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->setProperty("tag", 1201);
    lbl->setGeometry(twips(120), twips(120), twips(4905), twips(300));
    progBar = new QProgressBar(this);
    progBar->setObjectName(QStringLiteral("progBar"));
    progBar->setGeometry(twips(120), twips(480), twips(4920), twips(360));
    progBar->setRange(0, 100);
    progBar->setValue(0);
    progBar->setTextVisible(false);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Form_Load();
}

void frmAktZUKGrundlage::Form_Load()
{
    uSetFormTexts(this);
    if (AuswMainWindow *main = fMainWindow())
        uCenterForm(this, main->form());
    m_activated = false;
}

void frmAktZUKGrundlage::uAktZUKGrundlage(qint32 lP, qint16 iInt)
{
    // Project 0 or an interface outside 1 to 4: no dialog is shown.
    if (lP == 0 || iInt < 1 || iInt > 4)
        return;
    m_projId = lP;
    m_folder = fGetZUKDatenpfad();
    m_iInt = iInt;
    // Text 1210 for interface 1, up to 1213 for interface 4.
    lbl->setText(fGetText(1209 + iInt));
    exec();
    QCoreApplication::processEvents();
}

void frmAktZUKGrundlage::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Queued with delay 0, so the work begins only after the show event returns and the dialog is
    // on screen.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmAktZUKGrundlage::Form_Activate()
{
    // A later show event does not run the take-over a second time.
    if (m_activated)
        return;
    m_activated = true;
    m_busy = true;
    uAktZuordnungen();
    m_busy = false;
    // Closes the dialog after failures as well; the error messages were already shown.
    done(QDialog::Accepted);
}

void frmAktZUKGrundlage::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        // The window's close button does nothing while the take-over runs.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmAktZUKGrundlage::reject()
{
    // Escape does nothing while the take-over runs.
    if (m_busy)
        return;
    QDialog::reject();
}

void frmAktZUKGrundlage::uAktZuordnungen()
{
    const int n = m_iInt;
    // An empty folder gives no file at the root.
    const QString path =
        m_folder.isEmpty() ? QString() : kape::paths::findEntryNoCase(m_folder, QStringLiteral("KEKONF.MDB"));
    // No KEKONF.MDB in the folder (name matched without regard to case): message 50490, and
    // nothing is read or written.
    if (path.isEmpty()) {
        fMsgBox(QStringLiteral("50490"), vbCritical + vbOKOnly, QStringLiteral("50491"));
        return;
    }
    QCoreApplication::processEvents();

    auto failed = [](qint32 number, const QString &reason) {
        uSetCurrentError(number, reason);
        fMsgBox(QStringLiteral("50230"), vbCritical + vbOKOnly, QStringLiteral("50231"), QVariant(), QVariant(), true);
        uClearCurrentError();
    };
    kape::ausw::ZUKTakeOverSource source;
    QString error;
    if (!kape::ausw::fReadZUKTakeOver(path, m_projId, source, &error))
        return failed(kErrKekonfRead, error);
    QCoreApplication::processEvents();

    // The bar counts the rows copied; an empty project gives a bar of one
    // step that ends full.
    const qint64 total = source.total();
    const qint64 steps = std::max<qint64>(1, total);
    // Keeps the bar's range within int: 3e9 steps give a scale of about 0.716 and a maximum near
    // INT_MAX; ordinary counts keep a scale of 1.
    const double scale = steps > std::numeric_limits<int>::max() ? double(std::numeric_limits<int>::max()) / double(steps) : 1.0;
    progBar->setRange(0, int(double(steps) * scale));
    progBar->setValue(0);
    QCoreApplication::processEvents();
    // Pending window events run between the rows (painting the bar); input
    // to other windows is held back by the form being modal.
    const bool written = kape::ausw::fWriteZUKTakeOver(gdbEval, n, source, &error, [this, scale](qint64 done) {
        // Clamped to the maximum so rounding cannot push the value past the end.
        progBar->setValue(int(std::min<double>(double(done) * scale, progBar->maximum())));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    if (!written)
        return failed(kErrTakeOverWrite, error);
    // Set only after the write has committed.
    m_changed = true;
    progBar->setValue(progBar->maximum());
    QCoreApplication::processEvents();
    // An empty project is reported only after the bar shows full.
    if (total == 0)
        fMsgBox(QStringLiteral("50500"), vbInformation + vbOKOnly, QStringLiteral("50501"));
    // Rows without a key were passed over: how many, from which table.
    QStringList skipped;
    for (int k = 0; k < 4; ++k) {
        if (source.skipped[std::size_t(k)] > 0)
            skipped << QStringLiteral("%")
                           + fGetText(5600).arg(source.skipped[std::size_t(k)]).arg(kape::ausw::fZUKSourceTable(k));
    }
    if (!skipped.isEmpty()) {
        skipped << QStringLiteral("5601");
        fMsgBox(skipped.join(QLatin1Char(',')), vbExclamation + vbOKOnly, QStringLiteral("50501"));
    }
    // Indexed with the interface number itself, which is 1 to 4 here.
    tInterfaceState &state = aInterface[std::size_t(n)];
    state.bZUKUpdated = true;
    state.dLastZUKUpdate = QDateTime::currentDateTime();
}
