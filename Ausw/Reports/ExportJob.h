// An export written off the UI thread, with a progress window.
//
// What it guarantees:
//   * The rows are those of the view when Export was chosen: the job reads
//     the view's run (its rows up to the run's highest Nr, no more than its
//     count, in its order) through a read-only connection of its own,
//     opened on the job's thread (ViewExportSource), so the UI thread stays
//     free and the view's connection is never shared.
//   * rowsWritten() grows as the writer takes rows; total() is the run's
//     count.
//   * cancel() stops the writer at its next row: the temporary file is
//     removed and the old target file stays as it was (ExportFile).
//   * The destructor cancels a job still running and waits for its end.
#pragma once

#include "Ausw/Reports/ExportSource.h"
#include "Ausw/Reports/ReportLayout.h"
#include "Ausw/evaluations/EvalRecordSet.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QLabel;
class QProgressBar;
class QTimer;

namespace kape::reports {

// Writes the rows of `source` into the target; runs on the job's thread.
using ExportWriter = std::function<ExportResult(ExportRowSource &source)>;

class ExportJob {
public:
    // `rows`: a clone of the view's record set; `databasePath` the file it
    // reads; `layout` the prepared report whose columns are written.
    ExportJob(QString databasePath, const ausw::EvalCursor &rows, ReportLayout layout, ExportWriter writer);
    ~ExportJob();
    ExportJob(const ExportJob &) = delete;
    ExportJob &operator=(const ExportJob &) = delete;

    void start();
    void cancel() { cancel_ = true; }
    bool isCancelled() const { return cancel_; }
    bool isFinished() const { return finished_; }
    // Waits for the end (tests; the UI waits in runExport()).
    void wait();
    qint64 rowsWritten() const { return written_; }
    int total() const { return rows_.recordCount(); }
    // Valid once finished.
    ExportResult result() const { return result_; }

private:
    void run();

    QString databasePath_;
    ausw::EvalCursor rows_;
    ReportLayout layout_;
    ExportWriter writer_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::atomic<qint64> written_{0};
    ExportResult result_;
};

// The progress window of an export: rows written of the total, and Cancel.
class frmExportProgress : public QDialog {
    Q_OBJECT
public:
    frmExportProgress(ExportJob &job, QWidget *parent = nullptr);
    QLabel *lblRows = nullptr;
    QProgressBar *barRows = nullptr;
    void uUpdate();
    void reject() override;  // Cancel, Escape and the close box: the job stops

private:
    ExportJob &job_;
};

// Starts the job and shows its progress window until the job has ended;
// the UI thread goes on meanwhile. `busy` (the view) is disabled meanwhile.
// True when the user cancelled.
bool runExport(ExportJob &job, QWidget *parent, QWidget *busy);

}  // namespace kape::reports
