#include "Ausw/Reports/ExportSource.h"

#include "shared/DateText.h"
#include "shared/Language.h"

#include <cmath>

namespace kape::reports {

QString exportStoredDate(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        return fIsStoredDate(s) ? s : QString();
    }
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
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
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    return value.toString();
}

}  // namespace kape::reports
