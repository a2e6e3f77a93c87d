#include "Ausw/databasis/AssignmentChanges.h"

#include "Ausw/databasis/EventTextRewriteJob.h"
#include "Ausw/shell/AuswShell.h"
#include "shared/Assignments.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/frmWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace kape::ausw {

namespace {

// The rewrite running behind the wait form, nullptr when there is none.
EventTextRewriteJob *g_running = nullptr;
EventTextRewrite g_how;
RenameRewriteFigures g_last;

// The wait form's line: events rewritten of the total.
QString progressText(const EventTextRewriteJob &job)
{
    const qint64 total = job.eventsTotal();
    const qint64 done = std::min(job.eventsDone(), total < 0 ? job.eventsDone() : total);
    return fGetText(5606).arg(QLocale().toString(done), QLocale().toString(std::max<qint64>(total, 0)));
}

// Closing the wait form (the program ending closes every window) ends the
// rewrite after its current range, and waits for it.
class WaitFormCloseGuard : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && g_running)
            uWaitForRenameRewrite();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void uPostAssignmentsChanged()
{
    fPostToProgram(QStringLiteral("KAPE_Protokollierung"), WM_KAPE, cmdRequeryDG, 0);
}

RenameRewriteFigures fLastRenameRewrite()
{
    return g_last;
}

bool fRenameRewriteRunning()
{
    return g_running != nullptr;
}

void uWaitForRenameRewrite()
{
    EventTextRewriteJob *job = g_running;
    if (!job || job->finished())
        return;
    job->requestStop();
    // Say so before waiting: the current range is written to its end.
    if (frmWait *form = fWaitForm()) {
        form->lbl->setText(fGetText(5607));
        form->lbl->repaint();
    }
    job->wait();
}

void uSetRenameRewriteRanges(const EventTextRewrite &how)
{
    g_how = how;
}

bool fRewriteEventTextsWaiting(const QString &path, QString *error, const std::optional<EventTextAssignment> &renamed)
{
    if (g_running) {
        if (error)
            *error = QStringLiteral("The stored events are being rewritten already.");
        return false;
    }
    EventTextRewrite how = g_how;
    how.only = renamed;
    EventTextRewriteJob job(path, how);
    g_running = &job;
    uShowWait(true, fGetText(5606).arg(0).arg(0));
    // The wait form is modal while the rewrite runs: the windows take no
    // input, but they paint, and the messaging goes on.
    QPointer<frmWait> form = fWaitForm();
    WaitFormCloseGuard guard;
    if (form) {
        form->hide();
        form->setWindowModality(Qt::ApplicationModal);
        form->installEventFilter(&guard);
        form->show();
    }
    // The program's end (from the event loop or a signal) waits for the range too.
    const QMetaObject::Connection quitting =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &guard, [] { uWaitForRenameRewrite(); });

    QElapsedTimer elapsed;
    elapsed.start();
    job.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (job.finished()) {
            loop.quit();
            return;
        }
        if (form && !job.stopRequested())
            form->lbl->setText(progressText(job));
    });
    tick.start();
    loop.exec();
    tick.stop();
    job.wait();
    QObject::disconnect(quitting);
    g_last = {job.eventsDone(), job.ranges(), job.longestRangeMs(), elapsed.elapsed()};

    if (form) {
        form->removeEventFilter(&guard);
        form->setWindowModality(Qt::NonModal);
    }
    g_running = nullptr;
    // A run over every event to its end makes them all current; one that
    // stopped or failed leaves them unknown.
    const bool toTheEnd = job.ok() && !job.stopRequested();
    if (!renamed || !toTheEnd) {
        db::Database flagDb;
        const bool same = gdbEval.isOpen() && gdbEval.path() == path;
        if (same || flagDb.open(path))
            uSetEventTextsCurrent(same ? gdbEval : flagDb, toTheEnd);
    }
    uShowWait(false);
    if (!job.ok() && error)
        *error = job.error();
    return job.ok();
}

bool fOfferRename(QString *error, const std::optional<EventTextAssignment> &renamed)
{
    const int answer = fMsgBox(QStringLiteral("50260, 50261"), vbQuestion + vbYesNo,
                               QStringLiteral("50262"), fAppHelpFile(), 1001);
    if (!gdbEval.isOpen()) {
        if (answer != vbYes)
            return true;
        if (error)
            *error = QStringLiteral("No project database is open.");
        return false;
    }
    if (answer != vbYes) {
        // The stored events keep the old texts.
        uSetEventTextsCurrent(gdbEval, false);
        return true;
    }
    // Only the renamed assignment's events need looking at when every other
    // event is known to be current.
    const bool othersCurrent = renamed && fEventTextsCurrent(gdbEval);
    return fRewriteEventTextsWaiting(gdbEval.path(), error, othersCurrent ? renamed : std::nullopt);
}

} // namespace kape::ausw
