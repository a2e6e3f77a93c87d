// Preview, printing and export of an evaluation's rows: one form instance
// per call, one fresh report each time.
//
// Each method first checks the field list: an empty (or blank) one shows
// its message (preview 50660/50661, print 50670/50671, export 50650/50651)
// and nothing else happens, no wait form either. Then, with the wait form
// shown, it prepares the report on a clone of the rows (the caller's
// current row stays): texts, project number and name, column removal and the
// data binding, in the method's own order. The wait form is closed before
// any dialog or the preview shows, and on every failure road; it shows again
// while a confirmed print or export writes its pages or file.
//
//   uShowReport   our preview window, modal, painting only the pages in view
//   uPrintReport  the print dialog over the program's printer (owned by the
//                 main window); cancel prints nothing
//   uExportReport the export dialog, then the file in the chosen format,
//                 written through a temporary file on a thread of its own
//                 behind a progress window with Cancel (ExportJob.h): a
//                 failure or a cancel leaves the previous file as it was, a
//                 failure reports why
//
// Preview and print take the orientation of the program's printer; the
// exports do not (Word is always landscape). A cancel is no failure. A
// failure answers false with a number and the reason in ReportError.
#pragma once

#include "Ausw/Reports/ReportActions.h"
#include "Ausw/Reports/ReportLayout.h"
#include "Ausw/Reports/ReportRenderer.h"
#include "Ausw/Reports/ReportRows.h"

#include <QAbstractScrollArea>
#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QToolButton;

namespace kape::ausw {
class EvalRecordSet;
}

// Error numbers of ReportError.
inline constexpr qint32 kReportErrFile = 75;    // export file could not be written
inline constexpr qint32 kReportErrData = 3146;  // rows could not be read
inline constexpr qint32 kReportErrPrint = 482;  // printing failed

// The pages of a report, one below the other, painting only those in view.
class ReportView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ReportView(QWidget *parent = nullptr);
    void setRenderer(kape::reports::ReportRenderer *renderer);
    kape::reports::ReportRenderer *renderer() const { return m_renderer; }

    // Zoom in per cent of the paper's size at the screen's resolution.
    void setZoom(int percent);
    int zoom() const { return m_zoom; }
    // Shows a page at the top (0-based; clamped).
    void showPage(int page);
    // The page at the top of the view.
    int currentPage() const;
    int pageCount() const;
    // Pages painted by the last paint event (tests).
    QList<int> lastPainted() const { return m_lastPainted; }

signals:
    void pageChanged(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double pixelsPerTwip() const;
    QSize pageSize() const;  // pixels
    int pageStride() const;
    void updateScrollBars();

    kape::reports::ReportRenderer *m_renderer = nullptr;
    int m_zoom = 100;
    QList<int> m_lastPainted;
};

class frmPrintPreview : public QDialog {
    Q_OBJECT
public:
    explicit frmPrintPreview(QWidget *parent = nullptr);
    ~frmPrintPreview() override;

    bool uShowReport(kape::ausw::EvalRecordSet &rsEval, const QString &sSFields, kape::ausw::ReportError *error);
    bool uPrintReport(kape::ausw::EvalRecordSet &rsEval, const QString &sSFields, kape::ausw::ReportError *error);
    // `busyView` (the evaluation view) is disabled while the file is written.
    bool uExportReport(kape::ausw::EvalRecordSet &rsEval, const QString &sSFields,
                       kape::ausw::ReportError *error, QWidget *busyView = nullptr);

    ReportView *crView = nullptr;
    QToolButton *cmdPage[4] = {};  // first, previous, next, last
    QLabel *lblPage = nullptr;
    QComboBox *cmbZoom = nullptr;

    // The prepared report (tests look at it).
    const kape::reports::ReportLayout &repEval() const { return m_repEval; }
    QString sReportFields;

    void Form_Load();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool fCheckFields(const QString &sSFields, const char *message, const char *title);
    bool fClone(kape::ausw::EvalRecordSet &rsEval, kape::ausw::ReportError *error);
    void uSetProjekt();
    void uBindData();
    bool fFail(kape::ausw::ReportError *error, qint32 number, const QString &description);
    void uUpdatePageLabel();

    kape::reports::ReportLayout m_repEval;
    std::unique_ptr<kape::reports::ReportRows> m_rsReport;
    QString m_databasePath;
    QString m_filter;  // the rows' condition, for the heading
    QString m_printed;  // when the report was made, as its pages show it
    std::unique_ptr<kape::reports::ReportRenderer> m_renderer;
};
