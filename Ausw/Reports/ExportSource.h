// What the export writers read: the column heads with a declared kind each,
// and a forward-only stream of rows. The writers never hold more than one row
// (plus the current sheet's bookkeeping), so a source that streams from the
// database (ViewExportSource) exports a million rows in constant memory.
// The CSV and Excel writers take each row as cells (nextCells: texts as
// their UTF-8 bytes, no value object per cell); the Word writer as values.
//
// The writers turn values into text the same way (`exportCellText`): a null
// value is an empty cell, a date-time shows as "<time> <date>" in the form of
// the program's language (a stored date text is sliced, never converted to
// local time), a number as its plain decimal form, anything else as its
// text.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <vector>

namespace kape::reports {

enum class ExportKind { Number, DateTime, Text };

struct ExportColumn {
    QString head;  // may hold line breaks (CR); CSV writes no heads
    ExportKind kind = ExportKind::Text;
};

// One cell of a row as the CSV and Excel writers take it: no value, an
// integer, a real number, or UTF-8 text. A date-time column's value is the
// stored text 'yyyy-MM-dd HH:mm:ss' (any other text is written as it is).
struct ExportCell {
    enum class Type { Null, Integer, Real, Text };
    Type type = Type::Null;
    qint64 integer = 0;
    double real = 0;
    const char *text = nullptr;  // Text: valid until the next row
    qsizetype size = 0;
};

// The cells of one row, one a column; texts may point into `buffer`.
struct ExportCells {
    std::vector<ExportCell> cells;
    QByteArray buffer;
};

class ExportRowSource {
public:
    virtual ~ExportRowSource() = default;
    virtual QList<ExportColumn> columns() const = 0;
    // Fills `row` with the next row, one value a column (missing trailing
    // values count as empty). False at the end, or on a failure: error() then
    // says why and the writer gives up, keeping the old target file.
    virtual bool next(QVariantList &row) = 0;
    // The next row as cells, one a column. The default takes next()'s values
    // (exportCells); a source that reads the database hands over the bytes
    // as they are.
    virtual bool nextCells(ExportCells &row);
    virtual QString error() const { return {}; }

private:
    QVariantList values_;
};

// Values as cells: integers and reals as they are, a date-time column's
// value as its stored text (exportStoredDate) where it has one, anything
// else as its text (exportCellText).
void exportCells(const QVariantList &values, const QList<ExportColumn> &columns, ExportCells &out);

// A real number as the writers give it as text: an integral value below
// 10^15 without a decimal point, any other in up to 15 significant digits.
void appendExportReal(QByteArray &out, double value);

// A source over rows held in memory (small exports, tests).
class ExportRowList : public ExportRowSource {
public:
    ExportRowList(QList<ExportColumn> columns, QList<QVariantList> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    QList<ExportColumn> columns() const override { return columns_; }
    bool next(QVariantList &row) override
    {
        if (pos_ >= rows_.size())
            return false;
        row = rows_.at(pos_++);
        return true;
    }

private:
    QList<ExportColumn> columns_;
    QList<QVariantList> rows_;
    qsizetype pos_ = 0;
};

// How values become text in CSV and Word files and on report pages.
struct ExportTextFormat {
    int language = 0;  // the language whose date form is written; 0: the program's current one
};

// A date-time value as the stored text 'yyyy-MM-dd HH:mm:ss' (a QDateTime
// by its own date and time, no zone conversion); "" when it is neither.
QString exportStoredDate(const QVariant &value);

QString exportCellText(const QVariant &value, ExportKind kind, const ExportTextFormat &format);

// The outcome of one export: ok, or the reason it failed (the old target file
// is then untouched and no temporary file is left).
struct ExportResult {
    QString error;
    bool ok() const { return error.isEmpty(); }
};

}  // namespace kape::reports
