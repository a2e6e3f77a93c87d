/*
 * Paints a report layout over rows read page by page, in twips scaled to fit the paper. The
 * constructor measures the widest shown object and shrinks the scale when it exceeds the printable
 * width. It then counts how many detail rows fit on the first page, below the report header, and
 * on later pages; pageCount and firstRowOf rest on those two counts. paintPage fetches a page's
 * rows through a small cache, paints the shown sections top down and adds a footer, and printPages
 * drives it over a device. setPageTexts supplies the footer's two texts.
 */
#include "Ausw/Reports/ReportRenderer.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kape::reports {

namespace {

// At most six pages' rows are kept; the page inserted earliest is dropped first.
constexpr int kCachedPages = 6;
constexpr int kPad = 20;  // twips between a cell's edge and its text
constexpr int kFooterHeight = 300;  // the page footer line

const ReportSection *sectionNamed(const ReportLayout &l, const char *name)
{
    for (const ReportSection &s : l.sections)
        if (s.name == QLatin1String(name))
            return &s;
    return nullptr;
}

// A missing or suppressed section takes no height, and a negative height counts as 0.
int shownHeight(const ReportSection *s)
{
    return (s && !s->suppress) ? std::max(0, s->height) : 0;
}

// Header info uses 180 (9 pt) with bold labels, page heads 140 (7 pt) in bold, and everything else
// 160.
QFont reportFont(const ReportSection &section, const ReportObject &o)
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    // Sizes in twips (the painter works in twips): 8 pt = 160 twips.
    const bool head = section.name == QLatin1String("PageHeader");
    const bool info = section.name == QLatin1String("ReportHeaderInfo");
    f.setPixelSize(info ? 180 : head ? 140 : 160);
    f.setBold(head || (info && o.kind == ReportObject::Kind::Text));
    return f;
}

}  // namespace

ReportPaper ReportPaper::fromPageLayout(const QPageLayout &layout)
{
    const QSizeF pt = layout.fullRectPoints().size();  // orientation applied
    ReportPaper p;
    // Points times 20 gives twips. Example: a 612 x 792 pt page gives 12240 x 15840.
    p.width = int(std::lround(pt.width() * 20));
    p.height = int(std::lround(pt.height() * 20));
    return p;
}

ReportRenderer::ReportRenderer(const ReportLayout &layout, ReportRows &rows, const ReportPaper &paper)
    : layout_(layout), rows_(rows), paper_(paper)
{
    for (const ReportSection &s : layout_.sections) {
        if (s.suppress)
            continue;
        for (const ReportObject &o : s.objects) {
            if (o.suppress)
                continue;
            // Lines count by their further end and other objects by left plus width; suppressed
            // sections and objects do not count.
            const int right = o.kind == ReportObject::Kind::Line ? std::max(o.left, o.right) : o.left + o.width;
            contentWidth_ = std::max(contentWidth_, right);
        }
    }
    const int printableW = std::max(1, paper_.width - 2 * paper_.margin);
    const int printableH = std::max(1, paper_.height - 2 * paper_.margin);
    // The scale only ever shrinks. Example: printable 10000 with content 14350 gives scale 0.697;
    // narrower content leaves scale_ as initialised.
    if (contentWidth_ > printableW)
        scale_ = double(printableW) / contentWidth_;
    footerHeight_ = kFooterHeight;
    // The page height in layout twips, less the footer. Example: printable 15000 at scale 0.5
    // gives 30000-300 = 29700.
    const int height = int(printableH / scale_) - footerHeight_;

    headerHeight_ = shownHeight(sectionNamed(layout_, "ReportHeader"))
                    + shownHeight(sectionNamed(layout_, "ReportHeaderInfo"));
    pageHeaderHeight_ = shownHeight(sectionNamed(layout_, "PageHeader"));
    // A detail height of at least 1 keeps the row counts below from dividing by zero.
    detailHeight_ = std::max(1, shownHeight(sectionNamed(layout_, "Details")));
    // The first page loses the report headers and the page header; later pages lose only the page
    // header. At least one row per page is kept even when none fits. Example: height 15000,
    // headers 1600, page head 520 and detail 240 give 53 first-page rows and 60 on other pages.
    firstRows_ = std::max(1, (height - headerHeight_ - pageHeaderHeight_) / detailHeight_);
    otherRows_ = std::max(1, (height - pageHeaderHeight_) / detailHeight_);
}

int ReportRenderer::pageCount() const
{
    const int n = rows_.count();
    if (n <= firstRows_)
        return 1;
    // Ceiling division of the rows after page 0. Example: 130 rows with counts 53/60 gives
    // 1+(77+59)/60 = 3 pages. No rows still gives one page.
    return 1 + (n - firstRows_ + otherRows_ - 1) / otherRows_;
}

int ReportRenderer::firstRowOf(int page) const
{
    // Example: with counts 53/60, page 2 starts at row 53+60 = 113.
    return page <= 0 ? 0 : firstRows_ + (page - 1) * otherRows_;
}

bool ReportRenderer::rowsOf(int page, QList<ReportRow> &out)
{
    // A cached page is answered without reading. Otherwise up to limit rows are read from its
    // first row; a failed read records rows_.error() and leaves out empty.
    if (auto it = cache_.constFind(page); it != cache_.constEnd()) {
        out = *it;
        return true;
    }
    const int limit = page == 0 ? firstRows_ : otherRows_;
    if (!rows_.read(firstRowOf(page), limit, out)) {
        error_ = rows_.error();
        out.clear();
        return false;
    }
    cache_.insert(page, out);
    // cacheOrder_ keeps insertion order, so eviction drops the page read longest ago, however
    // often it was reused.
    cacheOrder_.append(page);
    while (cacheOrder_.size() > kCachedPages)
        cache_.remove(cacheOrder_.takeFirst());
    return true;
}

void ReportRenderer::paintSection(QPainter &p, const ReportSection &s, int y, const ReportRow *row) const
{
    // White sections get no fill; any other colour fills the full content width at the section's
    // height.
    if (s.backColor != Qt::white)
        p.fillRect(QRect(0, y, contentWidth_, s.height), s.backColor);
    for (const ReportObject &o : s.objects) {
        if (o.suppress)
            continue;
        switch (o.kind) {
        case ReportObject::Kind::Line: {
            QPen pen(o.lineColor);
            // A 15-twip pen is one pixel at 96 dpi.
            pen.setWidth(15);
            p.setPen(pen);
            p.drawLine(QPoint(o.left, y + o.top), QPoint(o.right, y + o.bottom));
            break;
        }
        case ReportObject::Kind::Picture: {
            // The picture is the application's window icon, drawn in a square of the object's
            // smaller side; without an icon nothing is drawn.
            const QIcon icon = QGuiApplication::windowIcon();
            if (!icon.isNull()) {
                const int side = std::min(o.width, o.height);
                p.drawPixmap(QRect(o.left, y + o.top, side, side), icon.pixmap(256, 256));
            }
            break;
        }
        case ReportObject::Kind::Text:
        case ReportObject::Kind::Field: {
            QString text;
            if (o.kind == ReportObject::Kind::Text) {
                text = o.text;
            } else {
                // With no row, as in headers, or a negative index, the formula gets an invalid
                // value, so code maps and fields give empty text.
                const int field = reportFieldIndex(o.formula);
                text = o.formula.text(row && field >= 0 ? row->value(field) : QVariant());
            }
            if (text.isEmpty())
                break;
            if (s.name == QLatin1String("Details")) {
                // A row stays one line high: its breaks become blanks.
                text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
                text.replace(u'\r', u' ').replace(u'\n', u' ');
            } else {
                // Outside the details, CR becomes the line feed at which drawText breaks lines.
                text.replace(u'\r', u'\n');
            }
            const QRect cell(o.left, y + o.top, o.width, o.height);
            // save/restore keeps the clip, font and pen of one object from reaching the next.
            p.save();
            p.setClipRect(cell);
            p.setFont(reportFont(s, o));
            p.setPen(Qt::black);
            const QRect inner = cell.adjusted(kPad, 0, -kPad, 0);
            int flags = Qt::AlignLeft | Qt::AlignVCenter;
            if (s.name == QLatin1String("PageHeader")) {
                // Heads wrap at blanks; a word wider than its column breaks
                // where it must.
                flags |= Qt::TextWordWrap;
                // If any single word is wider than the inner cell, word wrapping gives way to
                // wrap-anywhere for that whole head.
                const QStringList words = QString(text).replace(u'\n', u' ').split(u' ', Qt::SkipEmptyParts);
                for (const QString &w : words)
                    if (p.fontMetrics().horizontalAdvance(w) > inner.width())
                        flags = (flags & ~Qt::TextWordWrap) | Qt::TextWrapAnywhere;
            }
            p.drawText(inner, flags, text);
            p.restore();
            break;
        }
        }
    }
}

bool ReportRenderer::paintPage(QPainter &p, int page)
{
    QList<ReportRow> rows;
    const bool ok = rowsOf(page, rows);
    p.save();
    // The margin is applied before scaling, so it stays in paper twips; everything after it is in
    // layout twips.
    p.translate(paper_.margin, paper_.margin);
    p.scale(scale_, scale_);
    int y = 0;
    for (const ReportSection &s : layout_.sections) {
        if (s.suppress)
            continue;
        const bool header = s.name.startsWith(QLatin1String("ReportHeader"));
        // Report header sections are painted on page 0 only.
        if (header && page != 0)
            continue;
        if (s.name == QLatin1String("Details")) {
            for (const ReportRow &r : rows) {
                paintSection(p, s, y, &r);
                y += detailHeight_;
            }
        } else {
            paintSection(p, s, y, nullptr);
            y += s.height;
        }
    }
    // The footer at the bottom of the printable area.
    const int bottom = int((paper_.height - 2 * paper_.margin) / scale_);
    const QRect footer(0, bottom - footerHeight_, contentWidth_, footerHeight_);
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(140);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(footer.adjusted(kPad, 0, -kPad, 0), Qt::AlignLeft | Qt::AlignVCenter, printed_);
    p.drawText(footer.adjusted(kPad, 0, -kPad, 0), Qt::AlignRight | Qt::AlignVCenter, pageText(page));
    p.restore();
    // A page whose rows could not be read is still painted with its headers and footer; false
    // reports the failure.
    return ok;
}

void ReportRenderer::setPageTexts(const QString &pageOf, const QString &printed)
{
    pageOf_ = pageOf;
    printed_ = printed;
}

QString ReportRenderer::pageText(int page) const
{
    // %1 is the page number counted from 1, and %2 is the page count.
    return QString(pageOf_).arg(page + 1).arg(pageCount());
}

bool ReportRenderer::printPages(QPagedPaintDevice &device, int from, int to)
{
    error_.clear();
    from = std::max(0, from);
    // The range is clamped to existing pages. When from ends up past to, no page is painted, but
    // the painter is still opened and closed.
    to = std::min(pageCount() - 1, to);
    QPainter p;
    if (!p.begin(&device)) {
        error_ = QStringLiteral("The printer cannot be opened.");
        return false;
    }
    // Device dots per twip, at 1440 twips per inch. Example: 600 dpi gives sx = 600/1440 ≈ 0.4167.
    const double sx = device.logicalDpiX() / 1440.0;
    const double sy = device.logicalDpiY() / 1440.0;
    bool ok = true;
    for (int page = from; page <= to && ok; ++page) {
        // The device starts on its first page, so only later pages call newPage.
        if (page > from && !device.newPage()) {
            error_ = QStringLiteral("The printer refused a new page.");
            ok = false;
            break;
        }
        p.resetTransform();
        p.scale(sx, sy);
        ok = paintPage(p, page);
        // Clearing the cache after each page keeps printing down to one page's rows at a time.
        cache_.clear();
        cacheOrder_.clear();
    }
    p.end();
    return ok;
}

}  // namespace kape::reports
