// Dates and times shown to the user, as the program's language writes them:
// the language's short date with a four-digit year, then the time HH:mm:ss.
// German 24.12.2025 18:05:09, English and French 24/12/2025 18:05:09,
// Italian 24/12/2025, Dutch 24-12-2025, Danish 24.12.2025 (each with the same
// time). The machine's own regional settings play no part, so the same
// program shows the same text everywhere.
//
// Each language's locale and formats are made once, on first use, and kept;
// every call picks the current language's set, so a change of the program
// language takes effect at the next call.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>

// The locale of a language number (1 German de_DE, 2 English en_GB, 3 French
// fr_FR, 4 Italian it_IT, 5 Dutch nl_NL, 6 Danish da_DK; any other number
// German). Without an argument: the program's current language.
QLocale fProgramLocale();
QLocale fProgramLocale(int langNr);

// The date format of that locale with a four-digit year ("dd.MM.yyyy").
QString fProgramDateFormat(const QLocale &locale);

// The language's date format with a four-digit year, a blank and HH:mm:ss
// ("dd.MM.yyyy HH:mm:ss" in German, "dd/MM/yyyy HH:mm:ss" in English).
QString fProgramDateTimeFormat();
QString fProgramDateTimeFormat(int langNr);

// Date and time in the program's language; "" for an invalid date.
QString fDateTimeText(const QDateTime &dt);
QString fDateTimeText(const QDateTime &dt, int langNr);

// A stored date ('yyyy-MM-dd HH:mm:ss') in the program's language; a NULL
// gives "", a text that is no such date comes back unchanged.
QString fStoredDateText(const QVariant &stored);
QString fStoredDateText(const QVariant &stored, int langNr);
