// How the evaluation program writes stored values for the user: one form
// for the grid, the search, the filter summary, the report and the exports.
// The names the evaluation code uses for the shared date texts (DateText.h):
//
//   fEvalLocale()      the program language's locale (fProgramLocale).
//   fEvalDateFormat()  its short date with a four-digit year, a blank and
//                      HH:mm:ss (fProgramDateTimeFormat).
//   fEvalDateText(v)   a stored date ('yyyy-MM-dd HH:mm:ss') in that form; a
//                      NULL gives "", a text that is no such date comes back
//                      unchanged (fStoredDateText).
#pragma once

#include "shared/DateText.h"

#include <QLocale>
#include <QString>
#include <QVariant>

namespace kape::ausw {

inline QLocale fEvalLocale() { return fProgramLocale(); }
inline QLocale fEvalLocale(int langNr) { return fProgramLocale(langNr); }
inline QString fEvalDateFormat(int langNr) { return fProgramDateTimeFormat(langNr); }
inline QString fEvalDateFormat() { return fProgramDateTimeFormat(); }
inline QString fEvalDateText(const QVariant &stored) { return fStoredDateText(stored); }
inline QString fEvalDateText(const QVariant &stored, int langNr) { return fStoredDateText(stored, langNr); }

} // namespace kape::ausw
