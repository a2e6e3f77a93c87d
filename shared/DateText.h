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
//
// A stored date is written by slicing its text into the language's form:
// no conversion to local time, so a time in a daylight-saving gap or fold
// shows exactly as stored, the machine's time zone (TZ set or not) plays no
// part, and a million dates cost little.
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

// Whether `s` is a stored date 'yyyy-MM-dd HH:mm:ss' that names a real day
// of the Gregorian calendar and a time of day.
bool fIsStoredDate(QStringView s);

// A stored date ('yyyy-MM-dd HH:mm:ss') in the program's language, date
// then time; a NULL gives "", a text that is no such date comes back
// unchanged.
QString fStoredDateText(const QVariant &stored);
QString fStoredDateText(const QVariant &stored, int langNr);

// The same with the time first, a blank, then the date ("18:05:09
// 24.12.2025"), as reports and exports write the date column.
QString fStoredTimeDateText(const QVariant &stored);
QString fStoredTimeDateText(const QVariant &stored, int langNr);

// fStoredDateText on a stored date given as UTF-8 bytes (`s`, `n` bytes),
// written as UTF-8 into `out`, which holds kStoredDateTextBytes; no
// allocation, for a test on every row of a million.  The bytes written, or
// -1 when `s` is no stored date or the language's form is not cut from the
// text (then fStoredDateText gives it).
inline constexpr int kStoredDateTextBytes = 128;
int fStoredDateTextUtf8(const char *s, int n, char *out, int langNr);

// Only the date part of a stored date (or of a 'yyyy-MM-dd' text) in the
// language's form, appended to `out`; false (and nothing appended) when `s`
// starts with no real day.
bool fAppendStoredDay(QString &out, QStringView s, int langNr);

// The same for the UTF-8 bytes of a stored date, as the export writers hold
// them: appends "HH:mm:ss <date>" in the language's form to `out` and
// returns true when `stored` is a stored date (fIsStoredDate); false, with
// nothing appended, otherwise.
bool fAppendStoredTimeDateUtf8(QByteArray &out, const char *stored, qsizetype size, int langNr);
