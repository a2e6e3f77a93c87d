#include "shared/DateText.h"

#include "shared/Language.h"

#include <QRegularExpression>

QLocale fProgramLocale(int langNr)
{
    switch (langNr) {
    case 2: return QLocale(QLocale::English, QLocale::UnitedKingdom);
    case 3: return QLocale(QLocale::French, QLocale::France);
    case 4: return QLocale(QLocale::Italian, QLocale::Italy);
    case 5: return QLocale(QLocale::Dutch, QLocale::Netherlands);
    case 6: return QLocale(QLocale::Danish, QLocale::Denmark);
    default: return QLocale(QLocale::German, QLocale::Germany);
    }
}

QLocale fProgramLocale()
{
    return fProgramLocale(kape::lang::currentLanguage());
}

QString fProgramDateFormat(const QLocale &locale)
{
    QString f = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year ("yy" alone) becomes four digits.
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    f.replace(twoDigitYear, QStringLiteral("yyyy"));
    return f;
}

QString fDateTimeText(const QDateTime &dt, int langNr)
{
    if (!dt.isValid())
        return QString();
    const QLocale l = fProgramLocale(langNr);
    return l.toString(dt.date(), fProgramDateFormat(l)) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

QString fDateTimeText(const QDateTime &dt)
{
    return fDateTimeText(dt, kape::lang::currentLanguage());
}
