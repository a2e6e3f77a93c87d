// The rows a report reads: the seven column fields of each row, by position.
// Reads that follow each other (print, export) stream window by window; a
// read elsewhere (a page of the preview) jumps there. No more than one window
// of rows is held, so a report over a million rows needs no more memory than
// one over a hundred.
#pragma once

#include "Ausw/Reports/ReportLayout.h"

#include <QVariantList>

#include <memory>

namespace kape::ausw {
class EvalCursor;
}

namespace kape::reports {

// One row: the values of kReportColumnFields, in that order; Date_Time as a
// QDateTime.
using ReportRow = QVariantList;

class ReportRows {
public:
    virtual ~ReportRows() = default;
    virtual int count() const = 0;
    // Up to `limit` rows from `position` on into `out` (fewer at the end).
    // False on a failure (error() says why).
    virtual bool read(int position, int limit, QList<ReportRow> &out) = 0;
    virtual QString error() const = 0;
};

// Rows held in memory (tests).
class ReportRowList : public ReportRows {
public:
    explicit ReportRowList(QList<ReportRow> rows) : rows_(std::move(rows)) {}
    int count() const override { return int(rows_.size()); }
    bool read(int position, int limit, QList<ReportRow> &out) override;
    QString error() const override { return {}; }

private:
    QList<ReportRow> rows_;
};

// Rows of a clone of the evaluation's record set (the view's current row is
// not touched).
class EvalReportRows : public ReportRows {
public:
    explicit EvalReportRows(const ausw::EvalCursor &cursor);
    ~EvalReportRows() override;
    int count() const override;
    bool read(int position, int limit, QList<ReportRow> &out) override;
    QString error() const override { return error_; }
    // The cursor the rows come from (at its current place).
    const ausw::EvalCursor &cursor() const { return *cursor_; }

private:
    std::unique_ptr<ausw::EvalCursor> cursor_;
    int at_ = -1;  // position of the cursor's current row, -1 none
    QString error_;
};

// A shown column of a prepared layout as the exports write it: its head and
// kind, and how a row's value becomes its cell (`raw`: the value itself, a
// number or date-time; else the formula's text).
struct ReportExportColumn {
    ExportColumn column;
    ReportFormula formula;
    int field = -1;  // index into kReportColumnFields
    bool raw = false;
};
QList<ReportExportColumn> reportExportColumns(const ReportLayout &layout);

// A field's value as a report row holds it, from the value as stored: a
// stored date text of Date_Time becomes a QDateTime of its own wall-clock
// time, anything else stays.
QVariant reportFieldValue(int field, const QVariant &stored);

// The shown columns of a prepared layout, left to right: their heads, and
// for each row the text the report shows (the interface number stays a
// number and the date column a date-time, so Excel gets number and date
// cells). Streams the rows from position 0 on.
class ReportExportSource : public ExportRowSource {
public:
    ReportExportSource(const ReportLayout &layout, ReportRows &rows);
    QList<ExportColumn> columns() const override { return columns_; }
    bool next(QVariantList &row) override;
    QString error() const override { return rows_.error(); }

private:
    ReportRows &rows_;
    QList<ExportColumn> columns_;
    QList<ReportExportColumn> cols_;
    QList<ReportRow> window_;
    qsizetype index_ = 0;
    int position_ = 0;
    bool end_ = false;
};

// The field index of a formula in a row (-1 none).
int reportFieldIndex(const ReportFormula &formula);



}  // namespace kape::reports
