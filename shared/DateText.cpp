#include "shared/DateText.h"

#include "shared/Language.h"

#include <QRegularExpression>

#include <array>

namespace {

struct LanguageForms {
    QLocale locale;
    QString dateFormat;      // four-digit year
    QString dateTimeFormat;  // dateFormat + " HH:mm:ss"
};

QLocale makeLocale(int langNr)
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

// Built once (thread-safe static initialisation) and only read afterwards.
const LanguageForms &forms(int langNr)
{
    static const std::array<LanguageForms, 7> all = [] {
        std::array<LanguageForms, 7> a;
        for (int i = 0; i < int(a.size()); ++i) {
            a[i].locale = makeLocale(i);
            a[i].dateFormat = fProgramDateFormat(a[i].locale);
            a[i].dateTimeFormat = a[i].dateFormat + QStringLiteral(" HH:mm:ss");
        }
        return a;
    }();
    return all[langNr >= 1 && langNr <= 6 ? langNr : 1];
}

const QString &timeFormat()
{
    static const QString f = QStringLiteral("HH:mm:ss");
    return f;
}

} // namespace

QLocale fProgramLocale(int langNr)
{
    return forms(langNr).locale;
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

QString fProgramDateTimeFormat(int langNr)
{
    return forms(langNr).dateTimeFormat;
}

QString fProgramDateTimeFormat()
{
    return fProgramDateTimeFormat(kape::lang::currentLanguage());
}

QString fDateTimeText(const QDateTime &dt, int langNr)
{
    if (!dt.isValid())
        return QString();
    const LanguageForms &f = forms(langNr);
    return f.locale.toString(dt.date(), f.dateFormat) + QLatin1Char(' ') + dt.time().toString(timeFormat());
}

QString fDateTimeText(const QDateTime &dt)
{
    return fDateTimeText(dt, kape::lang::currentLanguage());
}

QString fStoredDateText(const QVariant &stored, int langNr)
{
    if (stored.isNull())
        return QString();
    const QString text = stored.toString();
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        return text;
    const LanguageForms &f = forms(langNr);
    return f.locale.toString(t, f.dateTimeFormat);
}

QString fStoredDateText(const QVariant &stored)
{
    return fStoredDateText(stored, kape::lang::currentLanguage());
}
