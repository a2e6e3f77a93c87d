/*
 * Exports a report's shown columns straight from the evaluation run's statement, without going
 * through ReportRows. The constructor maps each column to a statement column, or to a fixed text
 * when it has no field. open() must succeed before next() or nextCells() and prepares one
 * statement over all of the run's rows. next() builds QVariant cells the way ReportExportSource
 * does. nextCells() builds typed cells whose texts point into the reader's text, the column's own
 * bytes, or the row's buffer. left_ limits the rows read to the run's count.
 */
#include "Ausw/Reports/ViewExportSource.h"

#include "Ausw/evaluations/EvalRecordSet.h"

namespace kape::reports {

namespace {

// The statement's column of each report field (kReportColumnFields).
constexpr ausw::EvalField kReportFields[7] = {
    ausw::EvalField::InterfaceNr, ausw::EvalField::AccessMode, ausw::EvalField::CodeCardID, ausw::EvalField::User,
    ausw::EvalField::Von,         ausw::EvalField::Date_Time,  ausw::EvalField::Status};

}  // namespace

ViewExportSource::ViewExportSource(const ReportLayout &layout, std::shared_ptr<const ausw::EvalRun> run,
                                   QString databasePath)
    : run_(std::move(run)), databasePath_(std::move(databasePath))
{
    for (const ReportExportColumn &rc : reportExportColumns(layout)) {
        Col c;
        c.report = rc;
        // A column without a usable field shows its formula's text for no value, worked out once
        // here and reused on every row.
        if (rc.field >= 0 && rc.field < 7)
            c.select = int(kReportFields[rc.field]);
        else
            c.fixed = rc.formula.text(QVariant()).toUtf8();
        // The code map is copied as UTF-8 for nextCells, which matches integer codes without a
        // formula call. Raw columns skip it.
        if (!rc.raw && rc.formula.kind == ReportFormula::Kind::CodeMap) {
            for (const auto &[code, text] : rc.formula.codes)
                c.codes.append({code, text.toUtf8()});
        }
        columns_.append(rc.column);
        cols_.append(c);
    }
}

bool ViewExportSource::open()
{
    if (!run_) {
        error_ = QStringLiteral("The evaluation's rows are not open.");
        return false;
    }
    // Rows beyond the run's count are never returned, even if the statement yields more.
    left_ = run_->count;
    if (!reader_.open(databasePath_)) {
        error_ = QStringLiteral("Cannot read the rows: %1").arg(reader_.error());
        return false;
    }
    QVariantList values;
    const QString sql = ausw::eval_read::allRowsSql(*run_, values);
    if (!reader_.prepare(sql, values)) {
        error_ = QStringLiteral("Cannot read the rows: %1").arg(reader_.error());
        return false;
    }
    return true;
}

bool ViewExportSource::step()
{
    if (end_ || left_ <= 0)
        return false;
    // Running out of rows and failing both end the stream; only a reader error sets error_.
    if (!reader_.next()) {
        end_ = true;
        if (!reader_.error().isEmpty())
            error_ = QStringLiteral("Cannot read the rows: %1").arg(reader_.error());
        return false;
    }
    --left_;
    return true;
}

QVariant ViewExportSource::value(int select) const
{
    switch (reader_.type(select)) {
    case db::RowReader::Type::Null:
        return {};
    case db::RowReader::Type::Integer:
        return QVariant(qlonglong(reader_.integer(select)));
    case db::RowReader::Type::Real:
        return QVariant(reader_.real(select));
    case db::RowReader::Type::Text: {
        const std::string_view t = reader_.text(select);
        return QVariant(QString::fromUtf8(t.data(), qsizetype(t.size())));
    }
    case db::RowReader::Type::Blob: {
        // A blob is read through text() and kept as bytes, not decoded as UTF-8.
        const std::string_view t = reader_.text(select);
        return QVariant(QByteArray(t.data(), qsizetype(t.size())));
    }
    }
    return {};
}

bool ViewExportSource::next(QVariantList &row)
{
    if (!step())
        return false;
    row.clear();
    for (const Col &c : cols_) {
        // Goes through reportFieldValue so that a date text becomes a QDateTime, just as in
        // EvalReportRows.
        const QVariant v = c.select >= 0 ? reportFieldValue(c.report.field, value(c.select)) : QVariant();
        row.append(c.report.raw ? v : QVariant(c.report.formula.text(v)));
    }
    return true;
}

bool ViewExportSource::nextCells(ExportCells &row)
{
    if (!step())
        return false;
    // Every cell starts as a default ExportCell each row, so a cell a case leaves alone stays
    // empty.
    row.cells.assign(size_t(cols_.size()), ExportCell{});
    row.buffer.clear();
    // Texts that are not the statement's own go into the buffer; their
    // places are set once it has stopped growing.
    std::vector<std::pair<size_t, std::pair<qsizetype, qsizetype>>> buffered;
    auto toBuffer = [&](size_t i, const QByteArray &text) {
        row.cells[i].type = ExportCell::Type::Text;
        // Only the offset and the length are kept, because row.buffer may reallocate as later
        // texts are appended.
        buffered.push_back({i, {row.buffer.size(), text.size()}});
        row.buffer += text;
    };
    for (size_t i = 0; i < size_t(cols_.size()); ++i) {
        const Col &c = cols_.at(qsizetype(i));
        ExportCell &cell = row.cells[i];
        // The pointer is to c.fixed, which lives as long as this source.
        if (c.select < 0) {
            cell.type = ExportCell::Type::Text;
            cell.text = c.fixed.constData();
            cell.size = c.fixed.size();
            continue;
        }
        const db::RowReader::Type type = reader_.type(c.select);
        const ReportFormula::Kind kind = c.report.formula.kind;
        // Raw columns and plain field formulas pass the stored type on as it is: an integer stays
        // an Integer cell, a real stays a Real cell.
        if (c.report.raw || kind == ReportFormula::Kind::Field) {
            switch (type) {
            // A raw column with no value keeps the default cell.
            case db::RowReader::Type::Null:
                // A field formula gives an empty text for no value.
                if (!c.report.raw) {
                    cell.type = ExportCell::Type::Text;
                    cell.text = "";
                }
                continue;
            case db::RowReader::Type::Integer:
                cell.type = ExportCell::Type::Integer;
                cell.integer = reader_.integer(c.select);
                continue;
            case db::RowReader::Type::Real:
                cell.type = ExportCell::Type::Real;
                cell.real = reader_.real(c.select);
                continue;
            // The cell points at the reader's text, with no copy made here.
            case db::RowReader::Type::Text:
            case db::RowReader::Type::Blob:
                // The date field's text as a plain field: the report's form.
                if (!c.report.raw && c.report.field == 5)
                    break;
                {
                    const std::string_view t = reader_.text(c.select);
                    cell.type = ExportCell::Type::Text;
                    cell.text = t.data();
                    cell.size = qsizetype(t.size());
                }
                continue;
            }
        } else if (kind == ReportFormula::Kind::CodeMap
                   && (type == db::RowReader::Type::Integer || type == db::RowReader::Type::Null)) {
            cell.type = ExportCell::Type::Text;
            cell.text = "";
            if (type == db::RowReader::Type::Null)
                continue;
            const qint64 code = reader_.integer(c.select);
            for (const auto &[k, text] : c.codes) {
                if (k == code) {
                    cell.text = text.constData();
                    cell.size = text.size();
                    break;
                }
            }
            continue;
        }
        // Anything else as the report's rows make it.
        toBuffer(i, c.report.formula.text(reportFieldValue(c.report.field, value(c.select))).toUtf8());
    }
    // The buffer no longer grows, so the pointers into it are set only now.
    for (const auto &[i, span] : buffered) {
        row.cells[i].text = row.buffer.constData() + span.first;
        row.cells[i].size = span.second;
    }
    return true;
}

}  // namespace kape::reports
