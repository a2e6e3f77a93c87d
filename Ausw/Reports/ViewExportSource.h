// The rows an export writes, read straight from the evaluation's database.
//
// What it guarantees:
//   * The rows are those of the view's run: the same statement and bound
//     values the view reads with, bounded by the run's highest Nr and its
//     count, in the view's order, through one statement (one snapshot).
//   * The database is read through a read-only connection of the SQLite C
//     API of its own (platform/db/RowReader.h), opened on the thread that
//     calls open(): the view's Qt connection is never shared.
//   * nextCells() hands the writers each value as SQLite holds it (a text as
//     its bytes, a stored date as its text); next() gives the values as the
//     report's rows hold them (ReportExportSource), for the Word writer.
//   * Each cell is what ReportExportSource gives for the same row.
#pragma once

#include "Ausw/Reports/ReportRows.h"
#include "platform/db/RowReader.h"

#include <memory>

namespace kape::ausw {
struct EvalRun;
}

namespace kape::reports {

class ViewExportSource : public ExportRowSource {
public:
    ViewExportSource(const ReportLayout &layout, std::shared_ptr<const ausw::EvalRun> run, QString databasePath);
    // Opens the database and starts the statement; false (error()) on a failure.
    bool open();
    QList<ExportColumn> columns() const override { return columns_; }
    bool next(QVariantList &row) override;
    bool nextCells(ExportCells &row) override;
    QString error() const override { return error_; }

private:
    struct Col {
        ReportExportColumn report;
        int select = -1;                     // column of the statement, -1 none
        QList<QPair<qint64, QByteArray>> codes;  // CodeMap texts in UTF-8
        QByteArray fixed;                    // no field: the formula's text
    };
    bool step();
    QVariant value(int select) const;  // as Qt's SQLite driver gives it

    std::shared_ptr<const ausw::EvalRun> run_;
    QString databasePath_;
    db::RowReader reader_;
    QList<Col> cols_;
    QList<ExportColumn> columns_;
    int left_ = 0;
    bool end_ = false;
    QString error_;
};

}  // namespace kape::reports
