/*
 * Runs one export on a thread of its own while the UI thread shows progress. run() builds a
 * ViewExportSource on the job's thread and wraps it in CountingSource. That wrapper counts each
 * row handed to the writer and ends the rows once cancel_ is set. run() then stores the writer's
 * result and sets finished_. runExport() disables the view and starts the job, then polls it from
 * a local event loop every 100 ms until finished_, and joins the thread. Only after that is
 * result() meant to be read.
 */
#include "Ausw/Reports/ExportJob.h"

#include "Ausw/Reports/ReportRows.h"
#include "Ausw/Reports/ViewExportSource.h"
#include "shared/DateText.h"
#include "shared/Language.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kape::reports {

namespace {

// The rows of the report as the writer takes them: counted, and ended by a
// cancel (with a reason, so the writer drops its temporary file).
class CountingSource : public ExportRowSource {
public:
    CountingSource(ExportRowSource &inner, const std::atomic<bool> &cancel, std::atomic<qint64> &written)
        : inner_(inner), cancel_(cancel), written_(written)
    {
    }
    QList<ExportColumn> columns() const override { return inner_.columns(); }
    bool next(QVariantList &row) override
    {
        // The cancel is checked before each row. cancelled_ makes error() report a reason, so the
        // writer cancels its file instead of committing a partial one.
        if (cancel_) {
            cancelled_ = true;
            return false;
        }
        if (!inner_.next(row))
            return false;
        // Relaxed ordering is enough: the count only feeds the progress window.
        written_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    bool nextCells(ExportCells &row) override
    {
        if (cancel_) {
            cancelled_ = true;
            return false;
        }
        if (!inner_.nextCells(row))
            return false;
        written_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    QString error() const override
    {
        return cancelled_ ? QStringLiteral("The export was cancelled.") : inner_.error();
    }

private:
    ExportRowSource &inner_;
    const std::atomic<bool> &cancel_;
    std::atomic<qint64> &written_;
    bool cancelled_ = false;
};

}  // namespace

ExportJob::ExportJob(QString databasePath, const ausw::EvalCursor &rows, ReportLayout layout, ExportWriter writer)
    : databasePath_(std::move(databasePath)), rows_(rows), layout_(std::move(layout)), writer_(std::move(writer))
{
}

ExportJob::~ExportJob()
{
    // Cancels, then joins, so the thread never runs on after the members it uses are gone.
    cancel_ = true;
    wait();
}

void ExportJob::start()
{
    // The thread captures this, which is why the job cannot be copied.
    thread_ = std::thread([this] { run(); });
}

void ExportJob::wait()
{
    if (thread_.joinable())
        thread_.join();
}

void ExportJob::run()
{
    {
        // A reader of this thread's own over the view's database.
        ViewExportSource source(layout_, rows_.run(), databasePath_);
        if (!source.open()) {
            result_ = {source.error()};
        } else {
            CountingSource counting(source, cancel_, written_);
            result_ = writer_(counting);
        }
    }
    // finished_ is set after result_ is stored, and runExport() still joins before reading the
    // result.
    finished_ = true;
}

frmExportProgress::frmExportProgress(ExportJob &job, QWidget *parent) : QDialog(parent), job_(job)
{
    setObjectName(QStringLiteral("frmExportProgress"));
    setWindowTitle(fGetText(5500));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    lblRows = new QLabel(this);
    barRows = new QProgressBar(this);
    // At least 1, so a run of 0 rows still gets a range from 0 to 1.
    barRows->setRange(0, std::max(1, job_.total()));
    barRows->setTextVisible(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &frmExportProgress::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblRows);
    layout->addWidget(barRows);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    uUpdate();
}

void frmExportProgress::uUpdate()
{
    const QLocale locale = fProgramLocale();
    const qint64 written = job_.rowsWritten();
    lblRows->setText(fGetText(5501).arg(locale.toString(written), locale.toString(job_.total())));
    // Clamped to the bar's maximum; the written count can exceed the range that was set.
    barRows->setValue(int(std::min<qint64>(written, barRows->maximum())));
}

// QDialog::reject() is not called, so the window stays up until runExport() hides it.
void frmExportProgress::reject()
{
    // The window closes when the job has ended.
    job_.cancel();
}

bool runExport(ExportJob &job, QWidget *parent, QWidget *busy)
{
    // QPointer becomes null should the view be deleted while the event loop runs.
    QPointer<QWidget> view = busy;
    if (view)
        view->setEnabled(false);
    job.start();
    {
        frmExportProgress progress(job, parent);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.show();
        QEventLoop loop;
        QTimer poll;
        // Each tick refreshes the window and leaves the loop once the job has finished, whether it
        // ended normally, failed or was cancelled.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            progress.uUpdate();
            if (job.isFinished())
                loop.quit();
        });
        poll.start(100);
        loop.exec();
        progress.hide();
    }
    job.wait();
    if (view)
        view->setEnabled(true);
    // True once a cancel was asked for, even if the writer had already finished.
    return job.isCancelled();
}

}  // namespace kape::reports
