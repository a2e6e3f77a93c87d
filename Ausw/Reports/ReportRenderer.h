// Paints a prepared report layout, page by page, with QPainter: the preview
// window, a QPrinter and a QPdfWriter all go through paintPage().
//
// A page: the paper's margins, then on the first page the report header and
// the header part, on every page the page header (the column heads), then
// one detail row per event, each cell clipped to its object. Suppressed
// sections and objects are not painted. A layout wider than the paper's
// printable width is scaled down to fit it (the same scale on both axes).
//
// Every detail row has the detail section's height, so the page count
// follows from the row count alone and a page's rows are read only when the
// page is painted: no more than a few pages of rows are ever held. A detail
// text with line breaks shows on one line (each break a blank), so it never
// runs into the next row.
//
// Every page ends with a footer line: the print date on the left, "page n
// of m" (setPageTexts) on the right.
#pragma once

#include "Ausw/Reports/ReportLayout.h"
#include "Ausw/Reports/ReportRows.h"

#include <QMap>
#include <QPageLayout>

class QPainter;
class QPagedPaintDevice;

namespace kape::reports {

// Paper and margins in twips.
struct ReportPaper {
    int width = 16838;   // landscape A4
    int height = 11906;
    int margin = 567;
    // The paper of a page layout (its orientation applied), our margins.
    static ReportPaper fromPageLayout(const QPageLayout &layout);
};

class ReportRenderer {
public:
    ReportRenderer(const ReportLayout &layout, ReportRows &rows, const ReportPaper &paper = {});

    const ReportPaper &paper() const { return paper_; }
    int pageCount() const;
    int rowsOnFirstPage() const { return firstRows_; }
    int rowsOnOtherPages() const { return otherRows_; }
    // The first row (position) of a page.
    int firstRowOf(int page) const;
    // The scale the layout is painted at (1 or less).
    double scale() const { return scale_; }

    // Paints page `page` (0-based) with the painter's coordinates in twips of
    // the paper, (0, 0) at its top left corner. False when its rows could not
    // be read (error()); the page then shows without them.
    bool paintPage(QPainter &painter, int page);
    // Paints pages `from` to `to` (0-based, inclusive, clamped) on a device
    // whose page is the whole paper (no printer margins), reading the rows
    // front to back once. False on a failure (error()).
    bool printPages(QPagedPaintDevice &device, int from, int to);

    QString error() const { return error_; }

    // The footer's texts: `pageOf` with %1 the page number and %2 the page
    // count ("Seite %1 von %2"), `printed` the print date as shown.
    void setPageTexts(const QString &pageOf, const QString &printed);
    // The footer text of a page (tests).
    QString pageText(int page) const;
    QString printedText() const { return printed_; }

private:
    bool rowsOf(int page, QList<ReportRow> &out);
    void paintSection(QPainter &p, const ReportSection &s, int y, const ReportRow *row) const;

    ReportLayout layout_;
    ReportRows &rows_;
    ReportPaper paper_;
    double scale_ = 1;
    int contentWidth_ = 0;
    int firstRows_ = 1, otherRows_ = 1;
    int headerHeight_ = 0, pageHeaderHeight_ = 0, detailHeight_ = 1;
    int footerHeight_ = 0;
    QString pageOf_ = QStringLiteral("%1 / %2");
    QString printed_;
    QMap<int, QList<ReportRow>> cache_;  // a few pages, for the preview
    QList<int> cacheOrder_;
    QString error_;
};

}  // namespace kape::reports
