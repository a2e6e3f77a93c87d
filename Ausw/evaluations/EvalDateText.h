// Dates and times of the evaluations as the user reads them: in the form of
// the program's language (German dd.MM.yyyy, English dd/MM/yyyy, ...),
// always with a four-digit year, times as HH:mm:ss.
//
// The grid, the filter dialog's pickers and summary, and the search (which
// matches a typed text against the date as shown) all use these, so a date
// reads the same everywhere.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>

namespace kape::ausw {

// The locale of the program's current language (1 German ... 6 Danish).
QLocale evalLocale();
// The date format: the language's short date form with a four-digit year.
QString evalDateFormat();
// "15.06.2025"
QString evalDateText(const QDate &d);
// "15.06.2025 08:05:09"
QString evalDateTimeText(const QDateTime &dt);
// A stored event time ('yyyy-MM-dd HH:mm:ss' text) as shown; a value that
// is not such a text is shown as it stands, NULL as "".
QString evalStoredDateText(const QVariant &stored);

} // namespace kape::ausw
