/*
 * Checks and writes the start-up password value. formOf sorts a stored value into a form by its
 * first character. parseHashed splits a tagged value into cost, salt and hash and validates each
 * part strictly. checkPassword picks the path by form: it recomputes PBKDF2-HMAC-SHA-256 for a
 * hashed value, or decodes a legacy value back to text and compares. makeHashedValue builds the
 * tagged string from a fresh or a given salt, and the two write functions store only that string
 * or the no-password value under XPwd of kProductKey. The Windows-1252 helpers translate between
 * the value's characters and the single-byte codes the legacy form works on.
 */
#include "Ausw/shell/Password.h"

#include "shared/Registry.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace kape::password {

namespace {

const QString kValueName = QStringLiteral("XPwd");
constexpr QChar kSeparator = QLatin1Char('$');

// Windows-1252 bytes 0x80..0x9F as Unicode; the five unassigned bytes stand
// for themselves (as the system's conversion gives them).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up become the code point of the same number; only 0x80..0x9F are
// looked up in the table.
char16_t cp1252ToUnicode(int byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kCp1252High[std::size_t(byte - 0x80)];
    return char16_t(byte);
}

// The Windows-1252 byte of a character; -1 when the code page lacks it.
int unicodeToCp1252(char16_t c)
{
    // The inverse of cp1252ToUnicode: a character that is neither in the direct ranges nor in the
    // table answers -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (std::size_t k = 0; k < kCp1252High.size(); ++k)
        if (kCp1252High[k] == c)
            return int(0x80 + k);
    return -1;
}

// Strict base64: only what encoding the bytes gives back exactly.
std::optional<QByteArray> fromBase64Strict(const QString &text)
{
    // Empty text is refused, so an empty salt or hash part never parses.
    if (text.isEmpty())
        return std::nullopt;
    // Any character above 0x7F is refused before toLatin1, so no such character is narrowed into a
    // byte that could pass as base64.
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding
                                                              | QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding the result and comparing it with the input rejects text the decoder would
    // tolerate but never produce. For example, "QQ" decodes to "A" but re-encodes as "QQ==", so it
    // fails whether or not the decoder accepts it.
    if (!decoded || decoded.decoded.toBase64() != ascii)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<int> parseCost(const QString &text)
{
    // Plain decimal digits, no sign, no blanks; at most 8 digits keeps the
    // number far inside int before the range test.
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    // With at most 8 digits, value stays at or below 99999999. Leading zeros pass, so "0600000"
    // reads as 600000.
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    // Only now is the range checked: "0" and anything above kMaxIterations are refused.
    if (value < kMinIterations || value > kMaxIterations)
        return std::nullopt;
    return value;
}

// The password is hashed as its UTF-8 bytes into exactly kHashBytes bytes. Any OpenSSL result
// other than 1 gives nullopt.
std::optional<QByteArray> pbkdf2(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), kHashBytes,
                                     reinterpret_cast<unsigned char *>(out.data()));
    if (ok != 1)
        return std::nullopt;
    return out;
}

}  // namespace

Form formOf(const QString &stored)
{
    if (stored.isEmpty())
        return Form::Empty;
    // Only the first character decides; whatever follows the marker is ignored.
    if (stored[0] == kNoPasswordMarker)
        return Form::NoPassword;
    // The tag's first character is a control character no legacy value can
    // begin with: a value that begins with it and is not a whole, well-formed
    // hashed value is a damaged hashed value, never a legacy one.
    if (stored[0] == kPasswordHashTag[0])
        return Form::Hashed;
    return Form::Legacy;
}

bool isPasswordSet(const QString &stored)
{
    const Form f = formOf(stored);
    return f == Form::Hashed || f == Form::Legacy;
}

std::optional<HashedValue> parseHashed(const QString &stored)
{
    // After the exact tag, splitting on '$' must give exactly four parts: method, cost, salt,
    // hash. One extra '$' makes five parts and fails.
    if (!stored.startsWith(kPasswordHashTag))
        return std::nullopt;
    const QStringList parts = stored.mid(kPasswordHashTag.size()).split(kSeparator);
    if (parts.size() != 4 || parts[0] != kMethod)
        return std::nullopt;
    const auto cost = parseCost(parts[1]);
    const auto salt = fromBase64Strict(parts[2]);
    const auto hash = fromBase64Strict(parts[3]);
    // The salt may be longer than kSaltBytes, but the hash must be exactly kHashBytes long.
    if (!cost || !salt || !hash || salt->size() < kSaltBytes || hash->size() != kHashBytes)
        return std::nullopt;
    return HashedValue{*cost, *salt, *hash};
}

QString makeHashedValue(const QString &password, const QByteArray &salt, int iterations)
{
    // Arguments out of range answer "" before any hashing is done.
    if (salt.size() < kSaltBytes || iterations < kMinIterations || iterations > kMaxIterations)
        return {};
    const auto hash = pbkdf2(password, salt, iterations);
    if (!hash)
        return {};
    // With 600000 iterations this gives the tag, then "pbkdf2-sha256$600000$", the salt's 24
    // base64 characters, '$', and the hash's 44 base64 characters.
    return kPasswordHashTag + kMethod + kSeparator + QString::number(iterations) + kSeparator
           + QString::fromLatin1(salt.toBase64()) + kSeparator + QString::fromLatin1(hash->toBase64());
}

QString makeHashedValue(const QString &password, int iterations)
{
    QByteArray salt(kSaltBytes, '\0');
    // A failing random source answers "", so writeHashedPassword writes nothing.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        return {};
    return makeHashedValue(password, salt, iterations);
}

std::optional<QString> decodeLegacy(const QString &stored)
{
    if (formOf(stored) != Form::Legacy)
        return std::nullopt;
    QString password;
    password.reserve(stored.size());
    // Character i (from 0) gets i + 1 added to its byte. For example, "aa" decodes to "bc" (0x61 +
    // 1, then 0x61 + 2).
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const int byte = unicodeToCp1252(stored[i].unicode());
        if (byte < 0)
            return std::nullopt;
        const qsizetype code = byte + (i + 1);
        // A sum above 0xFF leaves the single-byte range and makes the whole value undecodable,
        // e.g. a character whose byte is 0xFF in any position.
        if (code > 0xFF)
            return std::nullopt;
        password += QChar(cp1252ToUnicode(int(code)));
    }
    return password;
}

bool checkPassword(const QString &stored, const QString &typed)
{
    switch (formOf(stored)) {
    case Form::Empty:
    case Form::NoPassword:
        return false;
    case Form::Hashed: {
        const auto v = parseHashed(stored);
        if (!v)
            return false;
        // The typed text is hashed with the stored cost and salt. CRYPTO_memcmp compares all
        // kHashBytes bytes whatever position they first differ at.
        const auto hash = pbkdf2(typed, v->salt, v->iterations);
        return hash && CRYPTO_memcmp(hash->constData(), v->hash.constData(), std::size_t(kHashBytes)) == 0;
    }
    case Form::Legacy: {
        const auto password = decodeLegacy(stored);
        // Exact QString comparison, so case matters.
        return password && *password == typed;
    }
    }
    // Reached only for a Form value outside the four enumerators.
    return false;
}

QString readStoredValue()
{
    return fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, kValueName);
}

long writeHashedPassword(const QString &password)
{
    // An empty result means the salt or the hash failed; it is reported as
    // REG_ERROR_INVALID_PARAMETER and nothing is written.
    const QString value = makeHashedValue(password);
    if (value.isEmpty())
        return REG_ERROR_INVALID_PARAMETER;
    return fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, kValueName, value);
}

long writeNoPassword()
{
    return fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, kValueName, makeNoPasswordValue());
}

}  // namespace kape::password
