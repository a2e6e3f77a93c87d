#include "Ausw/Reports/ExportFile.h"
#include "Ausw/Reports/ExportWriters.h"

#include <QImage>

#include <algorithm>

namespace kape::reports {

namespace {

// Landscape A4 in twips and the margins on every side.
constexpr int kPaperWidth = 16838;
constexpr int kPaperHeight = 11906;
constexpr int kMargin = 567;

// RTF text: 7-bit characters as they are (with \ { } escaped), line breaks as
// \line, everything else as \uN (N the signed UTF-16 unit) followed by its
// Windows-1252 byte for readers without Unicode ("?" where there is none).
QByteArray fallback(char16_t u)
{
    // Windows-1252 matches Latin-1 from 0xA0; 0x80-0x9F hold these.
    static const char16_t high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    int byte = -1;
    if (u >= 0xA0 && u <= 0xFF)
        byte = u;
    for (int i = 0; byte < 0 && i < 32; ++i)
        if (high[i] == u)
            byte = 0x80 + i;
    if (byte < 0)
        return "?";
    static const char hex[] = "0123456789abcdef";
    return QByteArray("\\'") + hex[byte >> 4] + hex[byte & 15];
}

QByteArray rtfText(const QString &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += "\\line ";
        } else if (u == u'\n') {
            out += "\\line ";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x80) {
            out += "\\u" + QByteArray::number(qint16(u)) + fallback(u);
        }
    }
    return out;
}

// A row's definition, written in full for every row (readers lay out each
// row from its own): the heads row with a frame around every cell, a data
// row with a line under every cell only, which keeps a long table lean.
QByteArray rowStart(const RtfLayout &layout, bool heads)
{
    QByteArray b = "\\trowd\\trgaph60";
    if (layout.rowHeight > 0)
        b += "\\trrh" + QByteArray::number(layout.rowHeight);
    if (heads)
        b += "\\trhdr";
    b += "\\trleft" + QByteArray::number(layout.columns.value(0).left);
    for (const RtfColumn &c : layout.columns) {
        if (heads)
            b += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                 "\\clbrdrr\\brdrs\\brdrw10";
        else
            b += "\\clbrdrb\\brdrs\\brdrw10";
        b += "\\cellx" + QByteArray::number(c.left + c.width);
    }
    b += "\r\n";
    return b;
}

// The cells' paragraph and font, once a row: they hold for every cell of it.
QByteArray cellsStart(bool bold)
{
    return bold ? "\\pard\\intbl\\plain\\fs16\\b " : "\\pard\\intbl\\plain\\fs16 ";
}

void cell(QByteArray &b, const QString &text)
{
    b += rtfText(text);
    b += "\\cell ";
}

// The placed head: one paragraph per line (items of the same top), its space
// before reaching the line's top from the last line's bottom, its height the
// tallest item's (exact for text lines, so a line keeps its place), each item
// after a tab to a stop at its left.
QByteArray placedHead(QList<RtfHeadItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const RtfHeadItem &a, const RtfHeadItem &b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    QByteArray b;
    int y = 0;
    for (qsizetype i = 0; i < items.size();) {
        qsizetype end = i;
        int height = 0;
        bool picture = false;
        while (end < items.size() && items.at(end).top == items.at(i).top) {
            height = std::max(height, items.at(end).height);
            picture = picture || !items.at(end).png.isEmpty();
            ++end;
        }
        const int top = items.at(i).top;
        b += "\\pard\\plain\\f0\\fs20";
        if (top > y)
            b += "\\sb" + QByteArray::number(top - y);
        if (height > 0 && !picture)
            b += "\\sl-" + QByteArray::number(height) + "\\slmult0";
        int lastStop = 0;
        for (qsizetype k = i; k < end; ++k) {
            const int left = items.at(k).left;
            if (left > lastStop) {
                b += "\\tx" + QByteArray::number(left);
                lastStop = left;
            }
        }
        b += ' ';
        for (qsizetype k = i; k < end; ++k) {
            const RtfHeadItem &it = items.at(k);
            if (it.left > 0)
                b += "\\tab ";
            if (!it.png.isEmpty()) {
                QSize px(1, 1);
                QImage image;
                if (image.loadFromData(it.png, "PNG"))
                    px = image.size();
                b += "{\\pict\\pngblip\\picw" + QByteArray::number(px.width()) + "\\pich"
                     + QByteArray::number(px.height()) + "\\picwgoal" + QByteArray::number(it.width)
                     + "\\pichgoal" + QByteArray::number(it.height) + "\r\n";
                const QByteArray hex = it.png.toHex();
                for (qsizetype h = 0; h < hex.size(); h += 128)
                    b += hex.mid(h, 128) + "\r\n";
                b += "}";
            } else {
                b += rtfText(it.text);
            }
        }
        b += "\\par\r\n";
        y = top + height;
        i = end;
    }
    return b;
}

}  // namespace

ExportResult writeRtf(const QString &path, ExportRowSource &source, const RtfLayout &layout,
                      const ExportTextFormat &format)
{
    const QList<ExportColumn> columns = source.columns();
    if (layout.columns.size() != columns.size())
        return {QStringLiteral("The Word layout has %1 columns, the data %2.")
                    .arg(layout.columns.size())
                    .arg(columns.size())};
    ExportFile file(path);
    if (QString err = file.open(); !err.isEmpty())
        return {err};

    QByteArray b = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n"
                   "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";
    b += "\\paperw" + QByteArray::number(kPaperWidth) + "\\paperh" + QByteArray::number(kPaperHeight)
         + "\\margl" + QByteArray::number(kMargin) + "\\margr" + QByteArray::number(kMargin)
         + "\\margt" + QByteArray::number(kMargin) + "\\margb" + QByteArray::number(kMargin)
         + "\\landscape\r\n\\sectd\\lndscpsxn\\pgwsxn" + QByteArray::number(kPaperWidth) + "\\pghsxn"
         + QByteArray::number(kPaperHeight) + "\r\n";
    b += placedHead(layout.head);
    b += "\\pard\\plain\\f0\\fs20\\par\r\n";

    if (!columns.isEmpty()) {
        b += rowStart(layout, true);
        b += cellsStart(true);
        for (const ExportColumn &c : columns)
            cell(b, c.head);
        b += "\\row\r\n";
    }
    const QByteArray dataRow = rowStart(layout, false) + cellsStart(false);
    QVariantList row;
    while (source.next(row)) {
        if (columns.isEmpty())
            continue;
        b += dataRow;
        for (qsizetype c = 0; c < columns.size(); ++c)
            cell(b, exportCellText(row.value(c), columns.at(c).kind, format));
        b += "\\row\r\n";
        if (b.size() >= 64 * 1024) {
            if (!file.write(b))
                return {file.commit()};
            b.clear();
        }
    }
    if (!source.error().isEmpty())
        return {file.cancel(source.error())};
    b += "\\pard\\par\r\n}\r\n";
    file.write(b);
    return {file.commit()};
}

}  // namespace kape::reports
