/*
 * Turns the evaluation's stored rows into report rows and feeds them to the exports.
 * EvalReportRows reads runs of rows through a cursor and remembers where the cursor stands, so a
 * run that starts right after the last one goes on with moveNext instead of a fresh seek.
 * ReportExportSource pulls windows of kStreamRows rows from any ReportRows, starting at position
 * 0, and turns each row into the cells of the layout's shown columns, which reportExportColumns
 * picks.
 */
#include "Ausw/Reports/ReportRows.h"

#include "Ausw/evaluations/EvalRecordSet.h"

namespace kape::reports {

namespace {
constexpr int kStreamRows = 500;

// "yyyy-MM-dd HH:mm:ss" as stored, kept as the wall-clock time it names
// (no time zone lookup: the report shows the time as stored, and a lookup
// per row would cost more than the rest of an export).
QDateTime storedDateTime(const QString &s)
{
    // Anything other than exactly 19 characters with the separators in place gives an invalid
    // QDateTime, and reportFieldValue then keeps the text.
    if (s.size() != 19 || s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u' ' || s.at(13) != u':'
        || s.at(16) != u':')
        return {};
    // A non-digit only clears *ok; the sum is still built, and the caller throws it away.
    auto num = [&s](int from, int len, bool *ok) {
        int n = 0;
        for (int i = from; i < from + len; ++i) {
            const char16_t c = s.at(i).unicode();
            if (c < u'0' || c > u'9')
                *ok = false;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    bool ok = true;
    const QDate d(num(0, 4, &ok), num(5, 2, &ok), num(8, 2, &ok));
    const QTime t(num(11, 2, &ok), num(14, 2, &ok), num(17, 2, &ok));
    if (!ok || !d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t, Qt::UTC);
}

// k must be 0 to 6; the array gives the stored field for each report column.
QVariant rowValue(const ausw::EvalRow &r, int k)
{
    static const ausw::EvalField fields[7] = {
        ausw::EvalField::InterfaceNr, ausw::EvalField::AccessMode, ausw::EvalField::CodeCardID,
        ausw::EvalField::User,        ausw::EvalField::Von,        ausw::EvalField::Date_Time,
        ausw::EvalField::Status};
    return reportFieldValue(k, r[fields[k]]);
}
}  // namespace

QVariant reportFieldValue(int field, const QVariant &v)
{
    // Index 5 is Date_Time in the report's field order. A text that does not parse is returned
    // unchanged rather than as an empty value.
    if (field == 5 && v.typeId() == QMetaType::QString) {
        const QDateTime dt = storedDateTime(v.toString());
        return dt.isValid() ? QVariant(dt) : v;
    }
    return v;
}

QList<ReportExportColumn> reportExportColumns(const ReportLayout &layout)
{
    QList<ReportExportColumn> out;
    // The layout's objects F1 to F7 hold the cells and TS1 to TS7 the heads. An object that is
    // missing or suppressed drops its column, and a missing head gives an empty head text.
    for (int k = 1; k <= 7; ++k) {
        const ReportObject *f = layout.find(QStringLiteral("F%1").arg(k));
        if (!f || f->suppress)
            continue;
        const ReportObject *ts = layout.find(QStringLiteral("TS%1").arg(k));
        ReportExportColumn c;
        c.formula = f->formula;
        c.field = reportFieldIndex(f->formula);
        ExportKind kind = ExportKind::Text;
        // Only column 1 with a plain field formula exports as a number, and only a TimeBlankDate
        // formula as a date-time. Both keep the value itself (raw), and every other column exports
        // the formula's text.
        if (k == 1 && f->formula.kind == ReportFormula::Kind::Field) {
            kind = ExportKind::Number;
            c.raw = true;
        } else if (f->formula.kind == ReportFormula::Kind::TimeBlankDate) {
            kind = ExportKind::DateTime;
            c.raw = true;
        }
        c.column = {ts ? ts->text : QString(), kind};
        out.append(c);
    }
    return out;
}

int reportFieldIndex(const ReportFormula &formula)
{
    // An empty field name, or one not in kReportColumnFields, gives -1.
    return formula.field.isEmpty() ? -1 : int(kReportColumnFields.indexOf(formula.field));
}

bool ReportRowList::read(int position, int limit, QList<ReportRow> &out)
{
    out.clear();
    // A negative position ends the loop at once, so out stays empty, and this read always
    // succeeds.
    for (int i = position; i >= 0 && i < rows_.size() && i < position + limit; ++i)
        out.append(rows_.at(i));
    return true;
}

EvalReportRows::EvalReportRows(const ausw::EvalCursor &cursor)
    : cursor_(std::make_unique<ausw::EvalCursor>(cursor))
{
    // Pages and exports read rows in runs: fewer, larger statements.
    cursor_->setWindowRows(1000);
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
    // Three cases avoid a seek: the row after the last one read, the same row again, or the first
    // row. Any other position jumps with moveTo.
    if (at_ >= 0 && position == at_ + 1)
        ok = cursor_->moveNext();
    else if (at_ >= 0 && position == at_)
        ok = cursor_->current() != nullptr;
    else if (position == 0)
        ok = cursor_->moveFirst();
    else
        ok = cursor_->moveTo(position);
    // Cleared before reading so that a failed move leaves no stale position.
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
        // After read(0, 500), at_ is 499, so read(500, 500) continues with moveNext.
        at_ = position + int(out.size()) - 1;
        if (out.size() >= limit)
            break;
        ok = cursor_->moveNext();
    }
    // The cursor's error is checked even when the loop ended normally. Resetting at_ makes the
    // next read seek again.
    if (!cursor_->lastError().isEmpty()) {
        error_ = cursor_->lastError();
        at_ = -1;
        return false;
    }
    return true;
}

ReportExportSource::ReportExportSource(const ReportLayout &layout, ReportRows &rows)
    : rows_(rows), cols_(reportExportColumns(layout))
{
    for (const ReportExportColumn &c : cols_)
        columns_.append(c.column);
}

bool ReportExportSource::next(QVariantList &row)
{
    if (end_)
        return false;
    if (index_ >= window_.size()) {
        // A failed read or an empty window ends the stream for good, because end_ is sticky.
        if (!rows_.read(position_, kStreamRows, window_) || window_.isEmpty()) {
            end_ = true;
            return false;
        }
        position_ += int(window_.size());
        index_ = 0;
    }
    const ReportRow &r = window_.at(index_++);
    row.clear();
    for (const ReportExportColumn &c : cols_) {
        // QList::value gives a null QVariant for a short row, as it does for a column with no
        // field.
        const QVariant v = c.field >= 0 ? r.value(c.field) : QVariant();
        row.append(c.raw ? v : QVariant(c.formula.text(v)));
    }
    return true;
}

}  // namespace kape::reports
