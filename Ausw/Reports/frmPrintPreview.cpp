/*
 * Shows, prints and exports an evaluation's report. ReportView is a scroll area that stacks the
 * renderer's pages one below the other, kGap pixels apart, and paints only those in view, scaling
 * the painter so the renderer draws in twips. The three entry points of frmPrintPreview share one
 * preparation path: check the chosen fields, clone the evaluation's rows with a fresh layout
 * (fClone), then fill in report texts, project, columns and header fields. After that they either
 * show the dialog with the view, hand a page range to the printer, or give the layout and a format
 * writer to an export job that reads the database by its path. Each failure goes through fFail,
 * which hides the wait form and fills the caller's ReportError.
 */
#include "Ausw/Reports/frmPrintPreview.h"

#include "Ausw/Reports/ExportJob.h"
#include "Ausw/Reports/ReportDialogs.h"
#include "Ausw/Reports/ReportPrep.h"
#include "Ausw/Reports/frmSelectExport.h"
#include "Ausw/evaluations/EvalRecordSet.h"
#include "Ausw/evaluations/frmDefFilter.h"
#include "Ausw/shell/AuswShell.h"
#include "shared/Language.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/DateText.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/frmWait.h"

#include <QBuffer>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace kape::reports;
using kape::ausw::ReportError;

namespace {

// Each page takes its height plus one kGap in the scroll range (pageStride), and one more kGap
// lies above the first page, so n pages need n * stride + kGap pixels.
constexpr int kGap = 16;  // pixels around and between pages
// The zoom box's entries in order; the constructor selects index 2, which is 100 %.
const int kZooms[] = {50, 75, 100, 150, 200};

// The main window, which the report forms take their size from and which
// owns the print dialog.
QWidget *mainForm()
{
    // Falls back to fFindMainForm when there is no AuswMainWindow; Form_Load checks the result for
    // null.
    if (AuswMainWindow *m = fMainWindow())
        return m->form();
    return fFindMainForm();
}

// The head picture as the Word file embeds it: the program's icon, which the
// preview draws for PicHead (empty when the program has none).
QByteArray fHeadPicturePng()
{
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        return {};
    // The icon is rendered at 128 by 128 pixels and saved as PNG into an in-memory buffer; a
    // failed save gives an empty array, as a missing icon does.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!icon.pixmap(128, 128).toImage().save(&buffer, "PNG"))
        return {};
    return png;
}

}  // namespace

// ---- ReportView -------------------------------------------------------------

ReportView::ReportView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("crView"));
    viewport()->setAutoFillBackground(false);
}

// The view only borrows the renderer; frmPrintPreview clears it after the preview dialog closes
// and in its destructor.
void ReportView::setRenderer(ReportRenderer *renderer)
{
    m_renderer = renderer;
    updateScrollBars();
    viewport()->update();
}

// A twip is 1/1440 inch, so at 100 % and 96 dpi one twip is 96/1440, about 0.067 pixel, and an
// 11906-twip-wide page is about 794 pixels.
double ReportView::pixelsPerTwip() const
{
    return m_zoom / 100.0 * logicalDpiX() / 1440.0;
}

QSize ReportView::pageSize() const
{
    if (!m_renderer)
        return {};
    const double s = pixelsPerTwip();
    return QSize(int(std::lround(m_renderer->paper().width * s)), int(std::lround(m_renderer->paper().height * s)));
}

int ReportView::pageStride() const
{
    return pageSize().height() + kGap;
}

int ReportView::pageCount() const
{
    return m_renderer ? m_renderer->pageCount() : 0;
}

void ReportView::setZoom(int percent)
{
    // The current page is read before the new zoom changes the stride, so the same page is shown
    // again afterwards; the zoom is held between 10 and 400 %.
    const int page = currentPage();
    m_zoom = std::clamp(percent, 10, 400);
    updateScrollBars();
    showPage(page);
    viewport()->update();
}

void ReportView::showPage(int page)
{
    // Out-of-range targets, such as the page before page 0 or after the last, are clamped; with no
    // pages the target is 0.
    page = std::clamp(page, 0, std::max(0, pageCount() - 1));
    verticalScrollBar()->setValue(page * pageStride());
    emit pageChanged(currentPage());
    viewport()->update();
}

int ReportView::currentPage() const
{
    if (!m_renderer || pageStride() <= 0)
        return 0;
    // The page whose top part is in view: scrolled by less than half a page.
    const int v = verticalScrollBar()->value();
    // Example: with a stride of 1139 pixels, a scroll value of 600 gives (600 + 569) / 1139 = 1,
    // the second page, while 500 gives 0.
    return std::clamp((v + pageStride() / 2) / pageStride(), 0, std::max(0, pageCount() - 1));
}

void ReportView::updateScrollBars()
{
    const QSize page = pageSize();
    const QSize vp = viewport()->size();
    // The range ends where the gap below the last page meets the viewport's bottom; the 64-bit
    // total is clamped to int so a very long report cannot overflow the scroll bar.
    const qint64 total = qint64(pageCount()) * pageStride() + kGap;
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(total - vp.height(), 0, INT_MAX)));
    verticalScrollBar()->setPageStep(vp.height());
    // Arrow steps move a twentieth of a page, never less than one pixel.
    verticalScrollBar()->setSingleStep(std::max(1, pageStride() / 20));
    // Horizontal scrolling is needed only when the page plus a gap on each side is wider than the
    // viewport.
    horizontalScrollBar()->setRange(0, std::max(0, page.width() + 2 * kGap - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
}

void ReportView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// Scrolling repaints and reports the page now in view, which keeps the page label in step with the
// scroll bar.
void ReportView::scrollContentsBy(int, int)
{
    viewport()->update();
    emit pageChanged(currentPage());
}

void ReportView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    // m_lastPainted lists the page indexes drawn in this paint, and stays empty without a
    // renderer.
    m_lastPainted.clear();
    if (!m_renderer)
        return;
    const QSize page = pageSize();
    const int stride = pageStride();
    const int top = verticalScrollBar()->value();
    const int vpHeight = viewport()->height();
    // Pages are centred when the viewport is wider than a page plus its gaps; otherwise they start
    // kGap from the left and follow the horizontal scroll bar.
    const int x = std::max(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
    // The first page that can reach into view; a scroll value below kGap is held at page 0.
    const int first = std::max(0, (top - kGap) / stride);
    const double s = pixelsPerTwip();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int i = first; i < pageCount(); ++i) {
        const int y = kGap + i * stride - top;
        // Pages whose top lies below the viewport end the loop, so only visible pages are painted.
        if (y >= vpHeight)
            break;
        // A translucent shadow offset by 3 pixels, then the white sheet over it.
        p.fillRect(QRect(x + 3, y + 3, page.width(), page.height()), QColor(0, 0, 0, 60));
        p.fillRect(QRect(x, y, page.width(), page.height()), Qt::white);
        p.save();
        p.translate(x, y);
        // After translate and scale the renderer paints page i in twips from the page's corner;
        // restore undoes the transform before the next page.
        p.scale(s, s);
        m_renderer->paintPage(p, i);
        p.restore();
        m_lastPainted.append(i);
    }
}

// ---- frmPrintPreview --------------------------------------------------------

frmPrintPreview::frmPrintPreview(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrintPreview"));
    setProperty("tag", 2500);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);

    crView = new ReportView(this);
    const QStyle::StandardPixmap icons[4] = {QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward,
                                             QStyle::SP_MediaSeekForward, QStyle::SP_MediaSkipForward};
    auto *bar = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        cmdPage[i] = new QToolButton(this);
        cmdPage[i]->setObjectName(QStringLiteral("cmdPage_%1").arg(i));
        cmdPage[i]->setIcon(style()->standardIcon(icons[i]));
        cmdPage[i]->setAutoRaise(true);
        // Buttons 0 to 3 go to the first, previous, next and last page; the target is worked out
        // at click time from the current page, and showPage clamps it.
        connect(cmdPage[i], &QToolButton::clicked, this, [this, i] {
            const int now = crView->currentPage();
            const int target[4] = {0, now - 1, now + 1, crView->pageCount() - 1};
            crView->showPage(target[i]);
        });
    }
    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    lblPage->setMinimumWidth(90);
    lblPage->setAlignment(Qt::AlignCenter);
    cmbZoom = new QComboBox(this);
    cmbZoom->setObjectName(QStringLiteral("cmbZoom"));
    for (int z : kZooms)
        cmbZoom->addItem(QStringLiteral("%1 %").arg(z), z);
    // Index 2 is the 100 % entry of kZooms.
    cmbZoom->setCurrentIndex(2);
    connect(cmbZoom, &QComboBox::currentIndexChanged, this,
            [this](int i) { crView->setZoom(cmbZoom->itemData(i).toInt()); });
    bar->addWidget(cmdPage[0]);
    bar->addWidget(cmdPage[1]);
    bar->addWidget(lblPage);
    bar->addWidget(cmdPage[2]);
    bar->addWidget(cmdPage[3]);
    bar->addSpacing(24);
    bar->addWidget(cmbZoom);
    bar->addStretch();
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 4, 0, 0);
    main->setSpacing(2);
    main->addLayout(bar);
    main->addWidget(crView, 1);
    // Every page change, from the buttons, the zoom or scrolling, updates the label.
    connect(crView, &ReportView::pageChanged, this, [this] { uUpdatePageLabel(); });
    Form_Load();
}

frmPrintPreview::~frmPrintPreview()
{
    // Members such as m_renderer are destroyed before the QDialog base deletes crView, so the view
    // is told to drop its pointer first.
    crView->setRenderer(nullptr);
}

void frmPrintPreview::Form_Load()
{
    uSetFormTexts(this);
    if (QWidget *m = mainForm()) {
        // The dialog takes the main form's height and width and is centred on it; without a main
        // form it opens at 1000 by 700.
        resize(width(), m->height());
        resize(m->width(), height());
        uCenterForm(this, m);
    } else {
        resize(1000, 700);
    }
}

void frmPrintPreview::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
}

void frmPrintPreview::uUpdatePageLabel()
{
    const int n = crView->pageCount();
    // One-based for display, for example "3 / 12"; empty when the report has no pages.
    lblPage->setText(n ? QStringLiteral("%1 / %2").arg(crView->currentPage() + 1).arg(n) : QString());
}

bool frmPrintPreview::fCheckFields(const QString &sSFields, const char *message, const char *title)
{
    // The fields are kept even when empty. A blank or whitespace-only list shows the given message
    // and returns false, and the callers then return true because nothing failed.
    sReportFields = sSFields;
    if (!sSFields.trimmed().isEmpty())
        return true;
    fMsgBox(QString::fromLatin1(message), vbInformation, QString::fromLatin1(title));
    return false;
}

bool frmPrintPreview::fFail(ReportError *error, qint32 number, const QString &description)
{
    // Hides the wait form, fills the caller's error when one is given and returns false, so a
    // caller can return the call directly.
    uShowWait(false);
    if (error) {
        error->number = number;
        error->description = description;
    }
    return false;
}

bool frmPrintPreview::fClone(kape::ausw::EvalRecordSet &rsEval, ReportError *error)
{
    // A fresh layout each time, so column or format changes from an earlier show, print or export
    // do not carry over.
    m_repEval = evalReportLayout();
    if (!rsEval.isOpen())
        return fFail(error, kReportErrData, QStringLiteral("The evaluation's rows are not open."));
    // The report reads a clone, not rsEval itself; the database path and filter are kept for the
    // export job and the FFilter heading.
    m_rsReport = std::make_unique<EvalReportRows>(rsEval.clone());
    m_databasePath = rsEval.database().path();
    m_filter = rsEval.filter();
    return true;
}

void frmPrintPreview::uSetProjekt()
{
    QVariant nr, name;
    // Without a current project both values stay null.
    if (grsProjekte.isValid() && grsProjekte.hasCurrent()) {
        nr = grsProjekte.value(QStringLiteral("ProjektNr"));
        name = grsProjekte.value(QStringLiteral("ProjektName"));
    }
    uSetProjektFormulas(m_repEval, nr, name);
}

void frmPrintPreview::uBindData()
{
    // The header's two info fields: when the report was made, how many events.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = fProgramLocale();
    // The date in the program's format plus HH:mm, also passed to the renderer as a page text.
    m_printed = locale.toString(now.date(), fProgramDateFormat(locale)) + u' '
                + now.time().toString(QStringLiteral("HH:mm"));
    // Each field is set only when the layout has an object of that name; FInfo2 gets the row count
    // of the cloned rows.
    if (ReportObject *o = m_repEval.find(QStringLiteral("FInfo1")))
        o->formula = ReportFormula::literal({m_printed});
    if (ReportObject *o = m_repEval.find(QStringLiteral("FInfo2")))
        o->formula = ReportFormula::literal({QString::number(m_rsReport->count())});
    // The heading: the evaluation shown (its name in the tree) and its filter.
    QString title;
    if (AuswMainWindow *m = fMainWindow())
        title = m->treeView()->fText(m->treeView()->fSelectedKey());
    if (ReportObject *o = m_repEval.find(QStringLiteral("FTitle")))
        o->formula = ReportFormula::literal({title});
    if (ReportObject *o = m_repEval.find(QStringLiteral("FFilter")))
        o->formula = ReportFormula::literal({kape::ausw::fFilterDescription(m_filter)});
}

bool frmPrintPreview::uShowReport(kape::ausw::EvalRecordSet &rsEval, const QString &sSFields, ReportError *error)
{
    // The preparation order here is clone, report texts, project, columns, then the header fields
    // from uBindData.
    if (!fCheckFields(sSFields, "50660", "50661"))
        return true;
    uShowWait(true);
    if (!fClone(rsEval, error))
        return false;
    uSetReportTexts(m_repEval, [](qint32 n) { return fGetText(n); });
    uSetProjekt();
    setReportColumns(m_repEval, sReportFields);
    uBindData();
    // The orientation of the program's printer.
    m_renderer = std::make_unique<ReportRenderer>(m_repEval, *m_rsReport,
                                                  ReportPaper::fromPageLayout(fPrinter().pageLayout()));
    m_renderer->setPageTexts(fGetText(5504), m_printed);
    crView->setRenderer(m_renderer.get());
    crView->showPage(0);
    uUpdatePageLabel();
    uShowWait(false);
    // The dialog runs modally; once it closes the renderer is taken from the view, and any error
    // the renderer recorded is reported afterwards.
    reportDialogs().showModal(*this);
    crView->setRenderer(nullptr);
    if (!m_renderer->error().isEmpty())
        return fFail(error, kReportErrData, m_renderer->error());
    return true;
}

bool frmPrintPreview::uPrintReport(kape::ausw::EvalRecordSet &rsEval, const QString &sSFields, ReportError *error)
{
    if (!fCheckFields(sSFields, "50670", "50671"))
        return true;
    uShowWait(true);
    if (!fClone(rsEval, error))
        return false;
    uSetReportTexts(m_repEval, [](qint32 n) { return fGetText(n); });
    setReportColumns(m_repEval, sReportFields);
    uBindData();
    uSetProjekt();
    uShowWait(false);
    QPrinter &printer = fPrinter();
    m_renderer = std::make_unique<ReportRenderer>(m_repEval, *m_rsReport,
                                                  ReportPaper::fromPageLayout(printer.pageLayout()));
    m_renderer->setPageTexts(fGetText(5504), m_printed);
    // The print dialog belongs to the main window.
    printer.setFromTo(0, 0);
    // setFromTo(0, 0) clears any earlier page range; a cancelled dialog returns true with nothing
    // printed.
    if (!reportDialogs().askPrint(printer, mainForm()))
        return true;
    // The dialog's pages are one-based and 0 means no range chosen: pages 2 to 5 become 1 to 4,
    // and no range becomes 0 to the last page.
    const int from = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int to = printer.toPage() > 0 ? printer.toPage() - 1 : m_renderer->pageCount() - 1;
    // Printing many pages takes a while: the wait form shows meanwhile.
    uShowWait(true);
    const bool fullPage = printer.fullPage();
    // With a full page the painter's origin is the paper's corner rather than the printable
    // area's; the earlier setting is restored after printing.
    printer.setFullPage(true);
    // The dialog may have changed paper or orientation.
    m_renderer = std::make_unique<ReportRenderer>(m_repEval, *m_rsReport,
                                                  ReportPaper::fromPageLayout(printer.pageLayout()));
    m_renderer->setPageTexts(fGetText(5504), m_printed);
    const bool ok = m_renderer->printPages(printer, from, to);
    printer.setFullPage(fullPage);
    if (!ok)
        return fFail(error, kReportErrPrint, m_renderer->error());
    uShowWait(false);
    return true;
}

bool frmPrintPreview::uExportReport(kape::ausw::EvalRecordSet &rsEval, const QString &sSFields,
                                    ReportError *error, QWidget *busyView)
{
    if (!fCheckFields(sSFields, "50650", "50651"))
        return true;
    uShowWait(true);
    if (!fClone(rsEval, error))
        return false;
    uSetReportTexts(m_repEval, [](qint32 n) { return fGetText(n); });
    setReportColumns(m_repEval, sReportFields);
    uSetProjekt();
    uBindData();
    uShowWait(false);

    frmSelectExport dialog(mainForm());
    reportDialogs().showModal(dialog);
    if (dialog.iEndValue != END_OK)
        return true;
    const QString path = fExportTargetPath(dialog.sExportFile);
    ExportWriter writer;
    switch (dialog.iExportFormat) {
    case EXPORT_CSV:
        applyCsvChanges(m_repEval);
        writer = [path](ExportRowSource &src) { return writeCsv(path, src); };
        break;
    case EXPORT_DOC: {
        // Landscape A4, 567-twip margins: the first section spans the width
        // between them.
        constexpr int kMargin = 567;
        // 16838 twips is the long side of A4; less the two margins the section is 16838 - 1134 =
        // 15704 twips wide.
        applyWordLayout(m_repEval, 16838 - 2 * kMargin, kMargin);
        // The layout and head picture are captured by value in the writer, which runs on the
        // export thread.
        const RtfLayout layout = wordRtfLayout(m_repEval, fHeadPicturePng());
        writer = [path, layout](ExportRowSource &src) { return writeRtf(path, src, layout); };
        break;
    }
    case EXPORT_XLS:
        applyXlsChanges(m_repEval);
        writer = [path](ExportRowSource &src) { return writeXls(path, src); };
        break;
    default:
        return fFail(error, kReportErrFile, QStringLiteral("Unknown export format."));
    }
    // The rows are written on a thread of their own behind a progress
    // window with Cancel; the view is disabled meanwhile.
    const auto *rows = static_cast<EvalReportRows *>(m_rsReport.get());
    // The static_cast holds because fClone makes m_rsReport an EvalReportRows; the job gets the
    // database path and the rows' cursor rather than the rows themselves.
    ExportJob job(m_databasePath, rows->cursor(), m_repEval, std::move(writer));
    if (runExport(job, mainForm(), busyView))
        return true;  // cancelled: the old file stays, nothing to report
    const ExportResult r = job.result();
    // A failed write reports the writer's error text with kReportErrFile.
    if (!r.ok())
        return fFail(error, kReportErrFile, r.error);
    uShowWait(false);
    // Where the file went (a bare name lands in the documents folder).
    const kape::msgbox::Composed c = kape::msgbox::compose(QStringLiteral("5503"), vbInformation, QStringLiteral("5500"));
    kape::ui::MessageRequest m;
    // The message's text, a blank line, then the target path with the platform's separators.
    m.text = c.text + QStringLiteral("\r\n\r\n") + QDir::toNativeSeparators(path);
    m.title = c.title;
    m.style = c.style;
    m.helpFile = c.helpFile;
    m.helpContext = c.helpContext;
    kape::ui::showMessage(m);
    return true;
}
