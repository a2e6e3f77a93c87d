// How the evaluation program writes stored values for the user: one form
// for the grid, the search, the filter summary, the report and the exports.
//
//   fEvalLocale()      the program language's locale: German de_DE, English
//                      en_GB, French fr_FR, Italian it_IT, Dutch nl_NL,
//                      Danish da_DK (German for any other language number).
//   fEvalDateFormat()  that locale's short date with a four-digit year, a
//                      blank and HH:mm:ss ("dd.MM.yyyy HH:mm:ss" in German,
//                      "dd/MM/yyyy HH:mm:ss" in English).
//   fEvalDateText(v)   a stored date ('yyyy-MM-dd HH:mm:ss') in that form; a
//                      NULL gives "", a text that is no such date comes back
//                      unchanged.
#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

namespace kape::ausw {

QLocale fEvalLocale();
QLocale fEvalLocale(int langNr);
QString fEvalDateFormat(int langNr);
QString fEvalDateFormat();
QString fEvalDateText(const QVariant &stored);
QString fEvalDateText(const QVariant &stored, int langNr);

} // namespace kape::ausw
