// The three export formats of an evaluation. Each writer streams the rows of
// its source into the target through an ExportFile (see ExportFile.h): the
// target appears whole or not at all, and a failure returns its reason.
//
// CSV: UTF-8 without byte-order mark, comma separated, CR LF after each row,
// no heads. A field is quoted, with its quotes doubled, only when it holds a
// comma, a quote or a line break.
//
// Excel: a BIFF8 workbook in an OLE2 compound file. Each sheet starts with the
// heads row (each head on one line); numbers are number cells, date-times
// date cells in the 1900 date system (shown as time, a blank and the date in
// the language's form), the rest text cells: up to 255 characters as labels,
// longer texts whole through the shared string table. Every column gets a
// width that fits its head and its longest value (up to a bound). A sheet
// holds at most 65,536 rows; further rows go on in further sheets, each again
// with the heads row.
//
// Word: an RTF document (the program names it .DOC): landscape A4 with
// 567-twip margins, the placed head, then one
// table, its heads row repeated on each page. The caller gives each column's
// left edge and width in twips: the row starts at the first column's left
// (\trleft), each cell ends at its left plus width (\cellx).
#pragma once

#include "Ausw/Reports/ExportSource.h"

#include <QStringList>

namespace kape::reports {

ExportResult writeCsv(const QString &path, ExportRowSource &source,
                      const ExportTextFormat &format = {});

// Rows a sheet holds, the heads row included.
inline constexpr int kXlsRowsPerSheet = 65536;
ExportResult writeXls(const QString &path, ExportRowSource &source,
                      const ExportTextFormat &format = {});

struct RtfColumn {
    int left = 0;   // twips
    int width = 0;  // twips
};
// One thing of the head above the table: a text on one line, or a PNG
// picture drawn width x height. Places in twips from the top left of the
// area between the margins.
struct RtfHeadItem {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    QString text;
    QByteArray png;  // set: a picture, text unused
};
struct RtfLayout {
    // Placed head above the table: items with the same top form one line
    // (a paragraph whose height is the line's tallest item and whose space
    // before reaches the top), each item at a tab stop at its left.
    QList<RtfHeadItem> head;
    QList<RtfColumn> columns;  // one per source column
    int rowHeight = 0;         // twips each table row has at least; 0: as its text needs
};
ExportResult writeRtf(const QString &path, ExportRowSource &source, const RtfLayout &layout,
                      const ExportTextFormat &format = {});

}  // namespace kape::reports
