/*
 * Turns dates and stored event times into the form of the program's language. evalLocale maps the
 * current language number to a QLocale, and evalDateFormat takes that locale's short date format
 * with the year widened to four digits. evalDateText and evalDateTimeText let Qt format with it.
 * evalStoredDateText handles the stored 'yyyy-MM-dd HH:mm:ss' text by cutting out fixed character
 * positions, guided by a per-thread compiled copy of the format that is rebuilt when the language
 * changes, and lets Qt parse and format only when the format has parts the compiled form cannot
 * fill.
 */
#include "Ausw/evaluations/EvalDateText.h"

#include "shared/Language.h"

#include <vector>

namespace kape::ausw {

QLocale evalLocale()
{
    switch (kape::lang::currentLanguage()) {
    case 2: return QLocale(QLocale::English, QLocale::UnitedKingdom);
    case 3: return QLocale(QLocale::French, QLocale::France);
    case 4: return QLocale(QLocale::Italian, QLocale::Italy);
    case 5: return QLocale(QLocale::Dutch, QLocale::Netherlands);
    case 6: return QLocale(QLocale::Danish, QLocale::Denmark);
    default: return QLocale(QLocale::German, QLocale::Germany);
    }
}

QString evalDateFormat()
{
    QString f = evalLocale().dateFormat(QLocale::ShortFormat);
    // Widen a two-digit year ("yy") to four digits; "yyyy" stays.
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

QString evalDateText(const QDate &d)
{
    // An invalid date gives an empty text rather than Qt's output for it.
    return d.isValid() ? d.toString(evalDateFormat()) : QString();
}

QString evalDateTimeText(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    // The time is always 24-hour HH:mm:ss, whatever the locale's own time form is.
    return dt.date().toString(evalDateFormat()) + QLatin1Char(' ')
        + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

namespace {

// The date format cut into pieces that a stored text fills directly (the
// search shows every row's date, so this must be quick): d, dd, M, MM, yyyy
// and literal characters.  Any other letter: not compiled, Qt formats.
struct CompiledFormat {
    QString format;
    bool ok = false;
    struct Piece {
        char kind;        // 'd' day, 'D' day two digits, 'm', 'M', 'y', 'l' literal
        QString literal;
    };
    std::vector<Piece> pieces;

    // Walks the format in runs of one repeated character, e.g. "dd.MM.yyyy" gives D, literal ".",
    // M, literal ".", y. A run of d or M longer than two, a year run other than four, any other
    // letter, or a quote (which Qt reads as the start of escaped text) sets ok false and stops,
    // leaving the pieces incomplete.
    void compile(const QString &f)
    {
        format = f;
        pieces.clear();
        ok = true;
        int i = 0;
        while (i < f.size()) {
            const QChar c = f[i];
            int n = 1;
            while (i + n < f.size() && f[i + n] == c)
                ++n;
            if (c == u'd' && n <= 2) {
                pieces.push_back({n == 2 ? 'D' : 'd', {}});
            } else if (c == u'M' && n <= 2) {
                pieces.push_back({n == 2 ? 'M' : 'm', {}});
            } else if (c == u'y' && n == 4) {
                pieces.push_back({'y', {}});
            } else if (c.isLetter() || c == u'\'') {
                ok = false;
                return;
            } else {
                pieces.push_back({'l', QString(n, c)});
            }
            i += n;
        }
    }
};

// Reads s[at] to s[at + n - 1] without a bounds check, so the caller must first make sure s is
// long enough; here the length test of 19 comes first in the same condition.
bool digitsAt(const QString &s, int at, int n)
{
    for (int i = at; i < at + n; ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return false;
    }
    return true;
}

} // namespace

QString evalStoredDateText(const QVariant &stored)
{
    if (stored.isNull())
        return {};
    const QString s = stored.toString();
    // 'yyyy-MM-dd HH:mm:ss'
    if (s.size() != 19 || s[4] != u'-' || s[7] != u'-' || s[10] != u' ' || s[13] != u':' || s[16] != u':'
        || !digitsAt(s, 0, 4) || !digitsAt(s, 5, 2) || !digitsAt(s, 8, 2) || !digitsAt(s, 11, 2)
        || !digitsAt(s, 14, 2) || !digitsAt(s, 17, 2))
        return s;
    thread_local CompiledFormat cf;
    thread_local int language = -1;
    // Language starts at -1, so the first call on each thread always compiles.
    if (language != kape::lang::currentLanguage()) {
        language = kape::lang::currentLanguage();
        cf.compile(evalDateFormat());
    }
    if (!cf.ok) {
        const QDateTime dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return dt.isValid() ? evalDateTimeText(dt) : s;
    }
    QString out;
    out.reserve(20);
    for (const CompiledFormat::Piece &p : cf.pieces) {
        switch (p.kind) {
        case 'D': out += QStringView(s).mid(8, 2); break;
        // The short day drops a leading zero: a stored "05" is written "5", while "15" stays "15".
        case 'd': out += s[8] == u'0' ? QStringView(s).mid(9, 1) : QStringView(s).mid(8, 2); break;
        case 'M': out += QStringView(s).mid(5, 2); break;
        case 'm': out += s[5] == u'0' ? QStringView(s).mid(6, 1) : QStringView(s).mid(5, 2); break;
        case 'y': out += QStringView(s).mid(0, 4); break;
        default: out += p.literal; break;
        }
    }
    out += QLatin1Char(' ');
    // The time is copied straight from characters 11 to 18, e.g. "2025-06-15 08:05:09" with
    // "dd.MM.yyyy" gives "15.06.2025 08:05:09".
    out += QStringView(s).mid(11, 8);
    return out;
}

} // namespace kape::ausw
