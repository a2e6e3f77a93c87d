#include "Ausw/Reports/ReportRows.h"

#include "Ausw/evaluations/EvalRecordSet.h"

namespace kape::reports {

namespace {
constexpr int kStreamRows = 500;

QVariant rowValue(const ausw::EvalRow &r, int k)
{
    static const ausw::EvalField fields[7] = {
        ausw::EvalField::InterfaceNr, ausw::EvalField::AccessMode, ausw::EvalField::CodeCardID,
        ausw::EvalField::User,        ausw::EvalField::Von,        ausw::EvalField::Date_Time,
        ausw::EvalField::Status};
    const QVariant &v = r[fields[k]];
    if (k == 5 && v.typeId() == QMetaType::QString) {
        const QDateTime dt = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return dt.isValid() ? QVariant(dt) : v;
    }
    return v;
}
}  // namespace

int reportFieldIndex(const ReportFormula &formula)
{
    return formula.field.isEmpty() ? -1 : int(kReportColumnFields.indexOf(formula.field));
}

bool ReportRowList::read(int position, int limit, QList<ReportRow> &out)
{
    out.clear();
    for (int i = position; i >= 0 && i < rows_.size() && i < position + limit; ++i)
        out.append(rows_.at(i));
    return true;
}

EvalReportRows::EvalReportRows(const ausw::EvalCursor &cursor)
    : cursor_(std::make_unique<ausw::EvalCursor>(cursor))
{
}

EvalReportRows::~EvalReportRows() = default;

int EvalReportRows::count() const
{
    return cursor_->recordCount();
}

bool EvalReportRows::read(int position, int limit, QList<ReportRow> &out)
{
    out.clear();
    error_.clear();
    if (position < 0 || position >= count() || limit <= 0)
        return true;
    bool ok;
    if (at_ >= 0 && position == at_ + 1)
        ok = cursor_->moveNext();
    else if (at_ >= 0 && position == at_)
        ok = cursor_->current() != nullptr;
    else if (position == 0)
        ok = cursor_->moveFirst();
    else
        ok = cursor_->moveTo(position);
    at_ = -1;
    while (ok) {
        const ausw::EvalRow *r = cursor_->current();
        if (!r)
            break;
        ReportRow row;
        row.reserve(7);
        for (int k = 0; k < 7; ++k)
            row.append(rowValue(*r, k));
        out.append(std::move(row));
        at_ = position + int(out.size()) - 1;
        if (out.size() >= limit)
            break;
        ok = cursor_->moveNext();
    }
    if (!cursor_->lastError().isEmpty()) {
        error_ = cursor_->lastError();
        at_ = -1;
        return false;
    }
    return true;
}

ReportExportSource::ReportExportSource(const ReportLayout &layout, ReportRows &rows) : rows_(rows)
{
    for (int k = 1; k <= 7; ++k) {
        const ReportObject *f = layout.find(QStringLiteral("F%1").arg(k));
        if (!f || f->suppress)
            continue;
        const ReportObject *ts = layout.find(QStringLiteral("TS%1").arg(k));
        Col c;
        c.formula = f->formula;
        c.field = reportFieldIndex(f->formula);
        ExportKind kind = ExportKind::Text;
        if (k == 1 && f->formula.kind == ReportFormula::Kind::Field) {
            kind = ExportKind::Number;
            c.raw = true;
        } else if (f->formula.kind == ReportFormula::Kind::TimeBlankDate) {
            kind = ExportKind::DateTime;
            c.raw = true;
        }
        columns_.append({ts ? ts->text : QString(), kind});
        cols_.append(c);
    }
}

bool ReportExportSource::next(QVariantList &row)
{
    if (end_)
        return false;
    if (index_ >= window_.size()) {
        if (!rows_.read(position_, kStreamRows, window_) || window_.isEmpty()) {
            end_ = true;
            return false;
        }
        position_ += int(window_.size());
        index_ = 0;
    }
    const ReportRow &r = window_.at(index_++);
    row.clear();
    for (const Col &c : cols_) {
        const QVariant v = c.field >= 0 ? r.value(c.field) : QVariant();
        row.append(c.raw ? v : QVariant(c.formula.text(v)));
    }
    return true;
}

}  // namespace kape::reports
