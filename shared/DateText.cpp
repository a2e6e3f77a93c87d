/*
 * Turns stored date texts of the form 'yyyy-MM-dd HH:mm:ss', and QDateTime values, into display
 * text in one of six program languages. forms() builds a table once, holding each language's
 * locale and date format, plus that format compiled into DayPieces. With those pieces the date
 * part of a stored text is rearranged by copying its digits, with no parsing into QDate. When a
 * format cannot be cut into pieces, the locale formats a built QDate instead. The QString
 * functions, the fixed-buffer UTF-8 function and the QByteArray appender share this path; each
 * picks the pieces through forms(langNr).
 */
#include "shared/DateText.h"

#include "shared/Language.h"

#include <QRegularExpression>

#include <array>
#include <cstring>
#include <vector>

namespace {

// The date format cut into pieces that take their digits straight from the
// stored text ('yyyy-MM-dd ...'). A format with other parts than d, dd, M,
// MM, yyyy and literals is not cut (`sliced` false): the locale writes it.
struct DayPieces {
    // One output piece: `from` and `length` select digits of the stored text, `dropZero` drops a
    // leading '0' for the one-letter forms d and M, and a literal is kept both as QString and as
    // UTF-8 so the byte writers need no conversion per row.
    struct Piece {
        int from = -1;  // position in 'yyyy-MM-dd'; -1 literal
        int length = 0;
        bool dropZero = false;
        QString literal;
        QByteArray literalUtf8;
    };
    std::vector<Piece> pieces;
    bool sliced = false;

    // Splits the format into runs of one character, e.g. "dd.MM.yyyy" gives {8,2}, ".", {5,2},
    // ".", {0,4}.
    void compile(const QString &f)
    {
        pieces.clear();
        sliced = true;
        int i = 0;
        while (i < f.size()) {
            const QChar c = f[i];
            int n = 1;
            while (i + n < f.size() && f[i + n] == c)
                ++n;
            Piece p;
            // Runs such as "ddd" (weekday name) or "MMM" fail these tests and fall to the letter
            // case below.
            if (c == u'd' && n <= 2)
                p = {8, 2, n == 1, {}, {}};
            else if (c == u'M' && n <= 2)
                p = {5, 2, n == 1, {}, {}};
            else if (c == u'y' && n == 4)
                p = {0, 4, false, {}, {}};
            else if (c.isLetter() || c == u'\'') {
                // Any other letter or a quote makes the whole format unsliceable, and all pieces
                // are discarded so that none are used half-built.
                sliced = false;
                pieces.clear();
                return;
            } else {
                // Non-letter runs such as ".", "/" or "-" are copied as they stand.
                p.literal = QString(n, c);
                p.literalUtf8 = p.literal.toUtf8();
            }
            pieces.push_back(p);
            i += n;
        }
    }
};

struct LanguageForms {
    QLocale locale;
    QString dateFormat;      // four-digit year
    QString dateTimeFormat;  // dateFormat + " HH:mm:ss"
    DayPieces day;
};

// Does no digit check of its own, so callers check the positions with isDigitAt or isDigitByte
// first.
int digits(QStringView s, int from, int count)
{
    int n = 0;
    for (int i = from; i < from + count; ++i)
        n = n * 10 + (s[i].unicode() - u'0');
    return n;
}

bool isDigitAt(QStringView s, std::initializer_list<int> at)
{
    for (int i : at) {
        if (s[i] < u'0' || s[i] > u'9')
            return false;
    }
    return true;
}

// 'yyyy-MM-dd' at the start of `s`, a real day.
bool isStoredDay(QStringView s)
{
    // Separators and digits are checked first, then QDate::isValid rejects days that do not exist,
    // e.g. 2025-02-30.
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-' || !isDigitAt(s, {0, 1, 2, 3, 5, 6, 8, 9}))
        return false;
    return QDate::isValid(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2));
}

QLocale makeLocale(int langNr)
{
    // Numbers 0 and any outside 2..6 fall to German.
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
    // Index 0 is built too, but forms() never returns it.
    static const std::array<LanguageForms, 7> all = [] {
        std::array<LanguageForms, 7> a;
        for (int i = 0; i < int(a.size()); ++i) {
            a[i].locale = makeLocale(i);
            a[i].dateFormat = fProgramDateFormat(a[i].locale);
            a[i].dateTimeFormat = a[i].dateFormat + QStringLiteral(" HH:mm:ss");
            a[i].day.compile(a[i].dateFormat);
        }
        return a;
    }();
    // Any number outside 1..6 is served with the set for 1.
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
    // Only the date goes through the locale; the time always uses the fixed HH:mm:ss pattern.
    return f.locale.toString(dt.date(), f.dateFormat) + QLatin1Char(' ') + dt.time().toString(timeFormat());
}

QString fDateTimeText(const QDateTime &dt)
{
    return fDateTimeText(dt, kape::lang::currentLanguage());
}

bool fIsStoredDate(QStringView s)
{
    // The exact length 19 rejects trailing text; the range checks then reject times such as
    // 24:00:00 or 12:60:00.
    if (s.size() != 19 || s[10] != u' ' || s[13] != u':' || s[16] != u':' || !isStoredDay(s)
        || !isDigitAt(s, {11, 12, 14, 15, 17, 18}))
        return false;
    return digits(s, 11, 2) < 24 && digits(s, 14, 2) < 60 && digits(s, 17, 2) < 60;
}

bool fAppendStoredDay(QString &out, QStringView s, int langNr)
{
    if (!isStoredDay(s))
        return false;
    const LanguageForms &f = forms(langNr);
    if (!f.day.sliced) {
        // An unsliceable format is written by the locale from a QDate built out of the checked
        // digits.
        out += f.locale.toString(QDate(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2)), f.dateFormat);
        return true;
    }
    for (const DayPieces::Piece &p : f.day.pieces) {
        if (p.from < 0)
            out += p.literal;
        else if (p.dropZero && s[p.from] == u'0')
            out += s.mid(p.from + 1, p.length - 1);
        else
            out += s.mid(p.from, p.length);
    }
    return true;
}

QString fStoredDateText(const QVariant &stored, int langNr)
{
    if (stored.isNull())
        return QString();
    const QString text = stored.toString();
    // A text that is not a stored date is returned unchanged instead of as an empty string.
    if (!fIsStoredDate(text))
        return text;
    QString out;
    out.reserve(20);
    // The result can be ignored here, because fIsStoredDate has already confirmed the day.
    fAppendStoredDay(out, text, langNr);
    out += QLatin1Char(' ');
    // The time is copied straight from positions 11 to 18 of the stored text.
    out += QStringView(text).mid(11, 8);
    return out;
}

int fStoredDateTextUtf8(const char *s, int n, char *out, int langNr)
{
    if (n != 19)
        return -1;
    // Only ASCII bytes are widened, into a stack buffer, so the same check as for QString applies
    // without allocation; any byte of 0x80 or above means no stored date.
    char16_t wide[19];
    for (int i = 0; i < 19; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80)
            return -1;
        wide[i] = char16_t(b);
    }
    const QStringView text(wide, 19);
    if (!fIsStoredDate(text))
        return -1;
    const LanguageForms &f = forms(langNr);
    // The locale path would allocate, so an unsliceable form gives -1 and the caller uses
    // fStoredDateText instead.
    if (!f.day.sliced)
        return -1;
    int len = 0;
    // Each write is bounded by kStoredDateTextBytes and fails instead of overrunning `out`; no
    // terminating zero is written.
    auto put = [&](const char *from, int count) {
        if (len + count > kStoredDateTextBytes)
            return false;
        std::memcpy(out + len, from, size_t(count));
        len += count;
        return true;
    };
    for (const DayPieces::Piece &p : f.day.pieces) {
        bool ok;
        if (p.from < 0)
            ok = put(p.literalUtf8.constData(), int(p.literalUtf8.size()));
        else if (p.dropZero && s[p.from] == '0')
            ok = put(s + p.from + 1, p.length - 1);
        else
            ok = put(s + p.from, p.length);
        if (!ok)
            return -1;
    }
    if (!put(" ", 1) || !put(s + 11, 8))
        return -1;
    return len;
}

QString fStoredDateText(const QVariant &stored)
{
    return fStoredDateText(stored, kape::lang::currentLanguage());
}

QString fStoredTimeDateText(const QVariant &stored, int langNr)
{
    if (stored.isNull())
        return QString();
    const QString text = stored.toString();
    if (!fIsStoredDate(text))
        return text;
    QString out;
    out.reserve(20);
    // Writes the time first, then a blank, then the day.
    out += QStringView(text).mid(11, 8);
    out += QLatin1Char(' ');
    fAppendStoredDay(out, text, langNr);
    return out;
}

QString fStoredTimeDateText(const QVariant &stored)
{
    return fStoredTimeDateText(stored, kape::lang::currentLanguage());
}

namespace {

bool isDigitByte(char c)
{
    return c >= '0' && c <= '9';
}

int byteDigits(const char *s, int from, int count)
{
    int n = 0;
    for (int i = from; i < from + count; ++i)
        n = n * 10 + (s[i] - '0');
    return n;
}

// Byte form of fIsStoredDate, doing every check on the raw bytes without widening.
bool isStoredDateUtf8(const char *s, qsizetype size)
{
    if (size != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (!isDigitByte(s[i]))
            return false;
    }
    return QDate::isValid(byteDigits(s, 0, 4), byteDigits(s, 5, 2), byteDigits(s, 8, 2))
        && byteDigits(s, 11, 2) < 24 && byteDigits(s, 14, 2) < 60 && byteDigits(s, 17, 2) < 60;
}

} // namespace

bool fAppendStoredTimeDateUtf8(QByteArray &out, const char *s, qsizetype size, int langNr)
{
    // The check comes before any append, so a false result leaves `out` untouched.
    if (!isStoredDateUtf8(s, size))
        return false;
    out.append(s + 11, 8);
    out.append(' ');
    const LanguageForms &f = forms(langNr);
    if (!f.day.sliced) {
        // The locale text is converted to UTF-8 to match the bytes of the export writers.
        out += f.locale.toString(QDate(byteDigits(s, 0, 4), byteDigits(s, 5, 2), byteDigits(s, 8, 2)), f.dateFormat)
                   .toUtf8();
        return true;
    }
    for (const DayPieces::Piece &p : f.day.pieces) {
        if (p.from < 0)
            out += p.literalUtf8;
        else if (p.dropZero && s[p.from] == '0')
            out.append(s + p.from + 1, p.length - 1);
        else
            out.append(s + p.from, p.length);
    }
    return true;
}
