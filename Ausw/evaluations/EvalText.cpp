/*
 * Turns stored timestamps into the text the grid shows, per program language. A language number
 * picks a locale, the locale's short date is widened to a four-digit year with the time appended,
 * and a stored 'yyyy-MM-dd HH:mm:ss' text is reformatted with it. The overloads without a number
 * use the current language.
 */
#include "Ausw/evaluations/EvalText.h"

#include "shared/Language.h"

#include <QDateTime>

namespace kape::ausw {

QLocale fEvalLocale(int langNr)
{
    // Languages 2 to 6 have their own locales; any other number falls to German.
    switch (langNr) {
    case 2: return QLocale(QLocale::English, QLocale::UnitedKingdom);
    case 3: return QLocale(QLocale::French, QLocale::France);
    case 4: return QLocale(QLocale::Italian, QLocale::Italy);
    case 5: return QLocale(QLocale::Dutch, QLocale::Netherlands);
    case 6: return QLocale(QLocale::Danish, QLocale::Denmark);
    default: return QLocale(QLocale::German, QLocale::Germany);
    }
}

QLocale fEvalLocale()
{
    return fEvalLocale(kape::lang::currentLanguage());
}

QString fEvalDateFormat(int langNr)
{
    QString date = fEvalLocale(langNr).dateFormat(QLocale::ShortFormat);
    // Example: a short format "dd.MM.yy" becomes "dd.MM.yyyy HH:mm:ss"; a format that already
    // holds yyyy is kept.
    if (!date.contains(QLatin1String("yyyy")))
        date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return date + QStringLiteral(" HH:mm:ss");
}

QString fEvalDateFormat()
{
    return fEvalDateFormat(kape::lang::currentLanguage());
}

QString fEvalDateText(const QVariant &stored, int langNr)
{
    if (stored.isNull())
        return QString();
    const QString text = stored.toString();
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Text that does not parse in the stored form comes back unchanged rather than empty.
    if (!t.isValid())
        return text;
    return fEvalLocale(langNr).toString(t, fEvalDateFormat(langNr));
}

QString fEvalDateText(const QVariant &stored)
{
    return fEvalDateText(stored, kape::lang::currentLanguage());
}

} // namespace kape::ausw
