// The evaluation report's layout: sections and named objects, all positions
// and sizes in twips (15 twips = 1 pixel at 96 dpi). The renderer paints it,
// the Word export reads its column places from it, and the preparation steps
// change it before each use.
//
// Formulas are structured values, never text to parse: a literal (its parts
// joined by CR line breaks), a code-to-text map over a field (no match, or no
// value: empty text), the field itself, and a date-time shown as time, one
// blank, date.
//
// Column removal (`setReportColumns`) suppresses the columns the evaluation
// does not show and closes the gaps from left to right; a step that names an
// object the layout lacks is skipped and the rest goes on.
#pragma once

#include "Ausw/Reports/ExportWriters.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kape::reports {

struct ReportFormula {
    enum class Kind { None, Literal, CodeMap, Field, TimeBlankDate };
    Kind kind = Kind::None;
    QString field;             // CodeMap, Field, TimeBlankDate
    QStringList parts;         // Literal: joined by CR
    QList<QPair<int, QString>> codes;  // CodeMap, in order; first match wins

    static ReportFormula literal(QStringList parts);
    static ReportFormula codeMap(QString field, QList<QPair<int, QString>> codes);
    static ReportFormula fieldValue(QString field);
    static ReportFormula timeBlankDate(QString field);

    // The text the formula yields for a row whose `field` holds `value`.
    QString text(const QVariant &value, const ExportTextFormat &format = {}) const;
    bool operator==(const ReportFormula &) const = default;
};

struct ReportObject {
    enum class Kind { Text, Field, Line, Picture };
    QString name;
    Kind kind = Kind::Text;
    int left = 0, top = 0, width = 0, height = 0;
    int right = 0, bottom = 0;  // lines: the far end (a vertical line has right == left)
    bool suppress = false;
    QColor lineColor = Qt::black;
    QString text;           // text objects; CR line breaks
    ReportFormula formula;  // field objects
};

struct ReportSection {
    QString name;
    int height = 0;
    QColor backColor = Qt::white;
    bool suppress = false;
    QList<ReportObject> objects;
};

struct ReportLayout {
    // In order: report header, the header part the data exports suppress,
    // page header, details.
    QList<ReportSection> sections;

    ReportObject *find(const QString &name);
    const ReportObject *find(const QString &name) const;
    ReportSection *sectionOf(const QString &name);
    ReportSection *section(const QString &name);
};

// The seven columns, left to right: their fields.
extern const QStringList kReportColumnFields;

// The layout as designed, before any preparation.
ReportLayout evalReportLayout();

// Suppresses the columns `fieldList` (comma list, items trimmed, exact case;
// other items ignored) does not name and closes their gaps; hides the lines
// next to them; ends the horizontal lines at the last shown column.
void setReportColumns(ReportLayout &layout, const QString &fieldList);

// The Word export's own layout, in this order: page header 200 twips higher,
// the date column as time, blank, date; `PicHead` moved to the right end of
// the first section (its width less the picture's, the page margin and 1000);
// the column widths 750, 1850, 2650, 2250, 2100, 2000, 2600 (heads and
// fields); the shown columns packed from 1200 with 25 twips between them
// (suppressed ones keep their place and take no room); fields 200 high; the
// project labels and fields 50 lower at 1200 and 3150, the first info pair 50
// lower at the picture's left; the second info pair suppressed. Lines keep
// the places the column removal gave them. Missing objects are skipped.
void applyWordLayout(ReportLayout &layout, int firstSectionWidth, int pageMargin);

// The table columns of the Word export: left edge and width of each shown
// column's field, left to right.
QList<RtfColumn> wordTableColumns(const ReportLayout &layout);

}  // namespace kape::reports
