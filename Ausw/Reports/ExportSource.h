// What the export writers read: the column heads with a declared kind each,
// and a forward-only stream of rows. The writers never hold more than one row
// (plus the current sheet's bookkeeping), so a source that streams from a
// clone of the evaluation's record set exports a million rows in constant
// memory.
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

namespace kape::reports {

enum class ExportKind { Number, DateTime, Text };

struct ExportColumn {
    QString head;  // may hold line breaks (CR); CSV writes no heads
    ExportKind kind = ExportKind::Text;
};

class ExportRowSource {
public:
    virtual ~ExportRowSource() = default;
    virtual QList<ExportColumn> columns() const = 0;
    // Fills `row` with the next row, one value a column (missing trailing
    // values count as empty). False at the end, or on a failure: error() then
    // says why and the writer gives up, keeping the old target file.
    virtual bool next(QVariantList &row) = 0;
    virtual QString error() const { return {}; }
};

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
