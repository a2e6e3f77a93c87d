/*
 * Turns row values into what the writers write. exportStoredDate brings a date-time to its stored
 * 'yyyy-MM-dd HH:mm:ss' text. exportCellText formats one value by its column's kind. exportCells
 * packs a row into ExportCells, with every text placed in one shared UTF-8 buffer.
 * ExportRowSource::nextCells by default reads next() into a reused value list and packs it with
 * exportCells.
 */
#include "Ausw/Reports/ExportSource.h"

#include "shared/DateText.h"
#include "shared/Language.h"

#include <cmath>

namespace kape::reports {

QString exportStoredDate(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        // Any other string is not a date, and the caller falls back to its plain text.
        return fIsStoredDate(s) ? s : QString();
    }
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        // Years outside 1 to 9999 do not fit the four-digit form.
        if (!dt.isValid() || dt.date().year() < 1 || dt.date().year() > 9999)
            return {};
        // Its own date and time as they are: no conversion between zones.
        const QDate d = dt.date();
        const QTime t = dt.time();
        return QStringLiteral("%1-%2-%3 %4:%5:%6")
            .arg(d.year(), 4, 10, QLatin1Char('0'))
            .arg(d.month(), 2, 10, QLatin1Char('0'))
            .arg(d.day(), 2, 10, QLatin1Char('0'))
            .arg(t.hour(), 2, 10, QLatin1Char('0'))
            .arg(t.minute(), 2, 10, QLatin1Char('0'))
            .arg(t.second(), 2, 10, QLatin1Char('0'));
    }
    return {};
}

QString exportCellText(const QVariant &value, ExportKind kind, const ExportTextFormat &format)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (kind == ExportKind::DateTime) {
        const QString stored = exportStoredDate(value);
        if (!stored.isEmpty())
            return fStoredTimeDateText(stored, format.language > 0 ? format.language
                                                                   : kape::lang::currentLanguage());
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // Integral values below 10^15 lose the decimal point: 3.0 gives "3". Others get 15
        // significant digits: 2.5 gives "2.5", and 1e15 gives "1e+15".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    return value.toString();
}

void appendExportReal(QByteArray &out, double d)
{
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        out += QByteArray::number(static_cast<qint64>(d));
    else
        out += QString::number(d, 'g', 15).toUtf8();
}

void exportCells(const QVariantList &values, const QList<ExportColumn> &columns, ExportCells &out)
{
    // Each row starts with every cell Null, so a column without a value stays empty.
    out.cells.assign(size_t(columns.size()), ExportCell{});
    // Clearing the buffer ends the validity of the previous row's text pointers.
    out.buffer.clear();
    // Offsets are kept instead of pointers because the buffer may move as it grows. The pointers
    // are set only after the last text is in.
    std::vector<std::pair<qsizetype, qsizetype>> spans(size_t(columns.size()), {0, 0});
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const QVariant v = values.value(c);
        ExportCell &cell = out.cells[size_t(c)];
        if (!v.isValid() || v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::Int:
        // These types become Integer cells. A type not listed here, such as an unsigned 64-bit
        // value, falls through to text.
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            cell.type = ExportCell::Type::Integer;
            cell.integer = v.toLongLong();
            continue;
        case QMetaType::Double:
        case QMetaType::Float:
            cell.type = ExportCell::Type::Real;
            cell.real = v.toDouble();
            continue;
        default:
            break;
        }
        QString text;
        // A date-time column keeps its stored text; the writers format it. Kind Text in the
        // fallback keeps exportCellText from formatting it as a date.
        if (columns.at(c).kind == ExportKind::DateTime)
            text = exportStoredDate(v);
        if (text.isEmpty())
            text = exportCellText(v, ExportKind::Text, {});
        cell.type = ExportCell::Type::Text;
        const qsizetype from = out.buffer.size();
        out.buffer += text.toUtf8();
        spans[size_t(c)] = {from, out.buffer.size() - from};
    }
    for (size_t c = 0; c < spans.size(); ++c) {
        if (out.cells[c].type == ExportCell::Type::Text) {
            out.cells[c].text = out.buffer.constData() + spans[c].first;
            out.cells[c].size = spans[c].second;
        }
    }
}

bool ExportRowSource::nextCells(ExportCells &row)
{
    // values_ is reused from row to row.
    if (!next(values_))
        return false;
    exportCells(values_, columns(), row);
    return true;
}

}  // namespace kape::reports
