/*
 * Gives SQLite two extensions, a wildcard match function and a German dictionary collation, and
 * the same match and order for Qt strings. UTF-8 bytes are decoded by nextCodePoint() and folded
 * by fold(); a pattern becomes a list of PatternItem (literal, ?, #, *, class) and is matched with
 * one backtracking point at the last star, either on folded code points (jetLike, JetPattern) or
 * straight on UTF-8 (the SQL function). The collation compares dictionary letters first and
 * case-folded text second. registerSqlFunctions() must run on each connection before its
 * statements use either.
 */
#include "platform/db/SqlFunctions.h"

#include <QChar>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kape::db {

namespace {

// ---------------------------------------------------------------------------
// UTF-8 reading and case folding
// ---------------------------------------------------------------------------

// Next code point of a UTF-8 text; a malformed byte reads as itself.
char32_t nextCodePoint(const unsigned char *&p, const unsigned char *end)
{
    // Example: the bytes C3 A4 give lead 0xC3, one extra byte and cp = 0x03, then (0x03 << 6) |
    // 0x24 = 0xE4, which is 'ä'.
    const unsigned char c = *p++;
    if (c < 0x80)
        return c;
    int extra = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        // A continuation byte or an invalid lead byte is returned as it is with one byte consumed;
        // a sequence cut short by the end or by a wrong continuation byte does the same, so the
        // scan always moves forward.
        return c;
    }
    if (end - p < extra)
        return c;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return c;
    }
    for (int i = 0; i < extra; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    p += extra;
    return cp;
}

char32_t fold(char32_t c)
{
    // ASCII is folded without a call: 'A' (0x41) + 32 gives 'a'.
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

// Case-folded code points of a text.
void foldedCodePoints(const unsigned char *p, int n, std::vector<char32_t> &out)
{
    out.clear();
    const unsigned char *end = p + n;
    while (p < end)
        out.push_back(fold(nextCodePoint(p, end)));
}

// ---------------------------------------------------------------------------
// kape_de
// ---------------------------------------------------------------------------

// Reads a text as its dictionary letters: folded, umlauts as their base
// letter, ß as "ss".
struct DictionaryReader {
    const unsigned char *p;
    const unsigned char *end;
    bool pendingS = false;
    bool atEnd() const { return !pendingS && p >= end; }
    // 'ß' yields 's' and leaves pendingS set, so the next call yields the second 's'; atEnd()
    // stays false until it has been read.
    char32_t next()
    {
        if (pendingS) {
            pendingS = false;
            return U's';
        }
        const char32_t c = fold(nextCodePoint(p, end));
        switch (c) {
        // fold() has already lowered 'Ä', 'Ö' and 'Ü', so only the lower-case umlauts need
        // mapping.
        case 0xE4: return U'a';
        case 0xF6: return U'o';
        case 0xFC: return U'u';
        case 0xDF:
            pendingS = true;
            return U's';
        default: return c;
        }
    }
};

// Example: "Müller" and "Muller" match as dictionary letters, so the second pass decides: 'ü'
// (0xFC) is above 'u', giving 1. "Abc" and "abc" differ only in case and compare 0.
int compareUtf8German(const unsigned char *a, int na, const unsigned char *b, int nb)
{
    DictionaryReader ra{a, a + na};
    DictionaryReader rb{b, b + nb};
    while (!ra.atEnd() && !rb.atEnd()) {
        const char32_t ca = ra.next();
        const char32_t cb = rb.next();
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // One text ran out while the other had letters left: the shorter one sorts first.
    if (!ra.atEnd() || !rb.atEnd())
        return ra.atEnd() ? -1 : 1;
    // Alike as dictionary letters: the case-folded texts decide.
    const unsigned char *pa = a, *ea = a + na, *pb = b, *eb = b + nb;
    while (pa < ea && pb < eb) {
        const char32_t ca = fold(nextCodePoint(pa, ea));
        const char32_t cb = fold(nextCodePoint(pb, eb));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (pa < ea)
        return 1;
    if (pb < eb)
        return -1;
    return 0;
}

// SQLite's collation callback; the user data is unused and the lengths are byte counts of UTF-8
// texts.
int germanCollation(void *, int na, const void *a, int nb, const void *b)
{
    return compareUtf8German(static_cast<const unsigned char *>(a), na,
                             static_cast<const unsigned char *>(b), nb);
}

// ---------------------------------------------------------------------------
// jet_like
// ---------------------------------------------------------------------------

struct PatternItem {
    enum Kind { Literal, AnyOne, Digit, Star, Class } kind = Literal;
    char32_t ch = 0;                                     // Literal (folded)
    bool negated = false;                                // Class
    std::vector<std::pair<char32_t, char32_t>> ranges;   // Class (folded)
};

using Pattern = std::vector<PatternItem>;

// Turns code points (already folded for case-insensitive use) into items. Runs of '*' collapse
// into one Star, an unclosed '[' is a literal, "[]" is dropped, and '!' negates only when
// something follows it, so "[!]" matches '!'.
Pattern compilePattern(const std::vector<char32_t> &cps)
{
    Pattern out;
    const size_t n = cps.size();
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = cps[i];
        PatternItem item;
        if (c == U'*') {
            if (!out.empty() && out.back().kind == PatternItem::Star)
                continue;
            item.kind = PatternItem::Star;
        } else if (c == U'?') {
            item.kind = PatternItem::AnyOne;
        } else if (c == U'#') {
            item.kind = PatternItem::Digit;
        } else if (c == U'[') {
            size_t close = i + 1;
            while (close < n && cps[close] != U']')
                ++close;
            if (close >= n) {              // no closing bracket: a plain [
                item.ch = c;
                out.push_back(item);
                continue;
            }
            size_t k = i + 1;
            if (close == k) {              // "[]" stands for nothing
                i = close;
                continue;
            }
            item.kind = PatternItem::Class;
            if (cps[k] == U'!' && close > k + 1) {
                item.negated = true;
                ++k;
            }
            while (k < close) {
                const char32_t lo = cps[k];
                // A '-' between two characters makes a range, with the ends swapped when reversed
                // ("[z-a]" is a to z); a '-' first or last in the brackets is a literal.
                if (k + 2 < close && cps[k + 1] == U'-') {
                    char32_t a = lo, b = cps[k + 2];
                    if (b < a)
                        std::swap(a, b);
                    item.ranges.emplace_back(a, b);
                    k += 3;
                } else {
                    item.ranges.emplace_back(lo, lo);
                    ++k;
                }
            }
            i = close;
        } else {
            item.ch = c;
        }
        out.push_back(std::move(item));
    }
    return out;
}

bool itemMatches(const PatternItem &item, char32_t c)
{
    switch (item.kind) {
    case PatternItem::Literal: return item.ch == c;
    case PatternItem::AnyOne: return true;
    case PatternItem::Digit: return c >= U'0' && c <= U'9';
    case PatternItem::Class: {
        bool in = false;
        for (const auto &[lo, hi] : item.ranges) {
            if (c >= lo && c <= hi) {
                in = true;
                break;
            }
        }
        // A negated class matches exactly the characters outside its ranges.
        return in != item.negated;
    }
    // Star items are handled by the matchers and never reach here.
    case PatternItem::Star: return false;
    }
    return false;
}

// Greedy match with one backtracking point: at a mismatch after a star, the star takes one more
// character and matching resumes after it. Example: "a*c" on "abc" matches a, the star takes
// nothing, 'c' fails on 'b', the star takes 'b', then 'c' matches. Trailing stars may match
// nothing; an empty text matches only an empty pattern or one of stars.
bool matchPattern(const Pattern &pat, const std::vector<char32_t> &text)
{
    size_t p = 0, t = 0;
    size_t starP = SIZE_MAX, starT = 0;
    while (t < text.size()) {
        if (p < pat.size() && pat[p].kind == PatternItem::Star) {
            starP = p++;
            starT = t;
        } else if (p < pat.size() && itemMatches(pat[p], text[t])) {
            ++p;
            ++t;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p].kind == PatternItem::Star)
        ++p;
    return p == pat.size();
}

// The same match straight on a UTF-8 text, folding as it reads: nothing is
// copied or allocated, so it can run on every row of a scan.
bool matchPatternUtf8(const Pattern &pat, const unsigned char *t, const unsigned char *end)
{
    size_t p = 0;
    size_t starP = SIZE_MAX;
    const unsigned char *starT = nullptr;
    while (t < end) {
        // A star consumes no text here; only a later mismatch makes it swallow characters.
        if (p < pat.size() && pat[p].kind == PatternItem::Star) {
            starP = p++;
            starT = t;
            continue;
        }
        const unsigned char *next = t;
        const char32_t c = fold(nextCodePoint(next, end));
        if (p < pat.size() && itemMatches(pat[p], c)) {
            ++p;
            t = next;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            // The star swallows one more whole code point, so backtracking never lands inside a
            // UTF-8 sequence.
            nextCodePoint(starT, end);
            t = starT;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p].kind == PatternItem::Star)
        ++p;
    return p == pat.size();
}

void deletePattern(void *p)
{
    delete static_cast<Pattern *>(p);
}

void jetLikeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // As with SQL's own operators, a NULL value or pattern gives NULL, not false.
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL
        || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The pattern is compiled once per statement and kept with it.
    auto *pattern = static_cast<Pattern *>(sqlite3_get_auxdata(ctx, 1));
    std::unique_ptr<Pattern> local;
    // SQLite keeps auxdata only while the pattern argument stays the same constant, so a pattern
    // that changes from row to row is compiled again for each row.
    if (!pattern) {
        std::vector<char32_t> cps;
        foldedCodePoints(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]), cps);
        sqlite3_set_auxdata(ctx, 1, new Pattern(compilePattern(cps)), deletePattern);
        // set_auxdata may already have freed it when it could not keep it.
        pattern = static_cast<Pattern *>(sqlite3_get_auxdata(ctx, 1));
        if (!pattern) {
            local = std::make_unique<Pattern>(compilePattern(cps));
            pattern = local.get();
        }
    }
    // A non-text value is matched as its text form (the integer 12 as "12"); the byte count is
    // read after the text so it is of the UTF-8 form. A null pointer here is taken as an
    // out-of-memory failure.
    const auto *vt = sqlite3_value_text(argv[0]);
    const int vn = sqlite3_value_bytes(argv[0]);
    if (!vt) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    sqlite3_result_int(ctx, matchPatternUtf8(*pattern, vt, vt + vn) ? 1 : 0);
}

} // namespace

// Works only on a QSQLITE connection: the driver handle is a QVariant holding the sqlite3 pointer,
// recognised by its type name.
bool registerSqlFunctions(const QSqlDatabase &db, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!db.isOpen() || !db.driver())
        return fail(QStringLiteral("no open connection to register the SQL functions on"));
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return fail(QStringLiteral("the connection is not an SQLite connection"));
    return registerSqlFunctions(*static_cast<sqlite3 *const *>(h.data()), error);
}

bool registerSqlFunctions(sqlite3 *handle, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!handle)
        return fail(QStringLiteral("the SQLite connection has no handle"));
    // Deterministic lets SQLite treat calls with the same arguments as giving the same result;
    // innocuous allows use in views and triggers when the schema is not trusted. The collation is
    // registered only when the function was.
    int rc = sqlite3_create_function_v2(handle, kJetLikeFunction, 2,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                        nullptr, jetLikeFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation_v2(handle, kGermanCollation, SQLITE_UTF8, nullptr,
                                         germanCollation, nullptr);
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("cannot register the SQL functions: %1")
                        .arg(QString::fromUtf8(sqlite3_errstr(rc))));
    return true;
}

// Always case-insensitive: pattern and value are both folded. The pattern is compiled anew on each
// call; JetPattern keeps a compiled pattern for repeated matches.
bool jetLike(const QString &value, const QString &pattern)
{
    std::vector<char32_t> cps;
    const QByteArray p = pattern.toUtf8();
    foldedCodePoints(reinterpret_cast<const unsigned char *>(p.constData()), int(p.size()), cps);
    const Pattern compiled = compilePattern(cps);
    const QByteArray v = value.toUtf8();
    // cps is reused for the value once the pattern has been compiled from it.
    foldedCodePoints(reinterpret_cast<const unsigned char *>(v.constData()), int(v.size()), cps);
    return matchPattern(compiled, cps);
}

struct JetPattern::Compiled {
    Pattern pattern;
};

namespace {

// Reads UTF-16 code units, joining a surrogate pair into one code point; a lone surrogate is kept
// as its own value. Folding happens only for Qt::CaseInsensitive, so a case-sensitive pattern
// compares literals exactly.
void codePoints(const QString &text, Qt::CaseSensitivity cs, std::vector<char32_t> &out)
{
    out.clear();
    out.reserve(size_t(text.size()));
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        out.push_back(cs == Qt::CaseInsensitive ? fold(c) : c);
    }
}

} // namespace

JetPattern::JetPattern(const QString &pattern, Qt::CaseSensitivity cs)
    : m_compiled(new Compiled), m_cs(cs)
{
    std::vector<char32_t> cps;
    codePoints(pattern, cs, cps);
    m_compiled->pattern = compilePattern(cps);
}

JetPattern::~JetPattern()
{
    delete m_compiled;
}

// Each JetPattern owns its Compiled, so copying copies the item list.
JetPattern::JetPattern(const JetPattern &other)
    : m_compiled(new Compiled(*other.m_compiled)), m_cs(other.m_cs)
{
}

JetPattern &JetPattern::operator=(const JetPattern &other)
{
    if (this != &other) {
        *m_compiled = *other.m_compiled;
        m_cs = other.m_cs;
    }
    return *this;
}

bool JetPattern::matches(const QString &value) const
{
    // One buffer per thread is reused across calls, so matching allocates only when a text is
    // longer than any before it in that thread.
    thread_local std::vector<char32_t> cps;
    codePoints(value, m_cs, cps);
    return matchPattern(m_compiled->pattern, cps);
}

int compareGerman(const QString &a, const QString &b)
{
    // Goes through UTF-8 so that Qt strings sort exactly as the collation sorts the same texts in
    // SQL.
    const QByteArray ua = a.toUtf8();
    const QByteArray ub = b.toUtf8();
    return compareUtf8German(reinterpret_cast<const unsigned char *>(ua.constData()), int(ua.size()),
                             reinterpret_cast<const unsigned char *>(ub.constData()), int(ub.size()));
}

} // namespace kape::db
