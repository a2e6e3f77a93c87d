#include "Ausw/Reports/ExportSource.h"

#include <cmath>

namespace kape::reports {

QString exportCellText(const QVariant &value, ExportKind kind, const ExportTextFormat &format)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (kind == ExportKind::DateTime) {
        const QDateTime dt = value.toDateTime();
        if (dt.isValid())
            return dt.time().toString(format.timeFormat) + u' ' + dt.date().toString(format.dateFormat);
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    return value.toString();
}

}  // namespace kape::reports
