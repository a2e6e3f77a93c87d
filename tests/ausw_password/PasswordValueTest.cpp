// The stored password value without user interface: its forms, the check of
// a typed text against each form, and what writing leaves in the settings.
#include "tests/ausw_password/PasswordTestEnv.h"

using namespace kape::password;
using ausw_password::PasswordEnv;

namespace {

// Sixteen bytes; 16 bytes work, while 15 bytes make nothing, as the test below shows.
const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// Computed with an independent PBKDF2-HMAC-SHA-256 (Python's hashlib),
// salt 00..0f, 1000 iterations, 32 bytes; "Grüß" hashed as UTF-8.
const QString kGeheim1000 = kPasswordHashTag
    + QStringLiteral("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA=");
// Hashed from the UTF-8 bytes of "Grüß", so the result depends on the encoding, and "Gruess" is
// refused in CheckTable.
const QString kGruess1000 = kPasswordHashTag
    + QStringLiteral("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$GVTcQZymg76lE4KbsSQlHZs441r8/Ih5I9g43vJALQg=");

// Puts the hash tag before Latin-1 text to build the malformed hashed cases.
QString tagged(const char *rest) { return kPasswordHashTag + QString::fromLatin1(rest); }

}  // namespace

TEST(PasswordValue, HashedFormIsThatOfTheStandardFunction)
{
    // The function must match the independently computed values character for character.
    EXPECT_EQ(makeHashedValue(QStringLiteral("Geheim"), kSalt, 1000), kGeheim1000);
    EXPECT_EQ(makeHashedValue(QString::fromUtf8("Grüß"), kSalt, 1000), kGruess1000);
    // Salt too short, cost out of range: nothing is made.
    EXPECT_EQ(makeHashedValue(QStringLiteral("Geheim"), kSalt.left(15), 1000), QString());
    EXPECT_EQ(makeHashedValue(QStringLiteral("Geheim"), kSalt, 0), QString());
    // One above the 10,000,000 cost that CheckTable also refuses beyond.
    EXPECT_EQ(makeHashedValue(QStringLiteral("Geheim"), kSalt, 10000001), QString());

    // parseHashed splits the value back into cost, salt and hash; the 64 hex digits below are 32
    // bytes.
    const auto v = parseHashed(kGeheim1000);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->iterations, 1000);
    EXPECT_EQ(v->salt, kSalt);
    EXPECT_EQ(v->hash.toHex(), QByteArray("d6608ac702e42c19f8306c2dab1cd0ae76a4d46aec64be1de3df7f77333d76d0"));
}

TEST(PasswordValue, CheckTable)
{
    // A value that starts with the marker means no password is set, and every typed text is
    // refused against it, even the text that follows the marker.
    const QString marker(kNoPasswordMarker);
    // Each malformed hashed case breaks one rule: a method other than pbkdf2-sha256; a cost of 0,
    // a negative cost, one above 10,000,000, one with a blank or one too large to parse; a salt
    // that is not 16 bytes of padded base64; a hash that is not 32 bytes; or a field missing or
    // added.
    struct Case {
        const char *what;
        QString stored;
        QString typed;
        bool accepted;
    };
    // Legacy worked numbers: 'K' 75 minus 1 is 'J' 74 and '1' 49 minus 5 is ',' 44, giving
    // "J_ma,". '€' is 0x80 in Windows-1252, so minus 1 gives 0x7F. 'š' 0x9A minus 2 is 0x98,
    // stored as U+02DC. Plain code-point arithmetic would pass U+0100 against U+00FF and U+4E2E
    // against U+4E2D, yet both are refused.
    const std::vector<Case> cases = {
        {"empty accepts nothing", QString(), QString(), false},
        {"no-password form accepts nothing", marker + QStringLiteral("abcde"), QStringLiteral("abcde"), false},
        {"marker alone", marker, QString(), false},
        {"hashed right", kGeheim1000, QStringLiteral("Geheim"), true},
        {"hashed wrong", kGeheim1000, QStringLiteral("Geheim2"), false},
        {"hashed case changed", kGeheim1000, QStringLiteral("geheim"), false},
        {"hashed empty typed", kGeheim1000, QString(), false},
        {"hashed UTF-8", kGruess1000, QString::fromUtf8("Grüß"), true},
        {"hashed UTF-8 other form", kGruess1000, QString::fromUtf8("Gruess"), false},
        // Malformed hashed values accept not even the password they were made from.
        {"other method", tagged("pbkdf2-sha1$1000$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"cost 0", tagged("pbkdf2-sha256$0$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"cost above 10,000,000",
         tagged("pbkdf2-sha256$10000001$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"cost negative", tagged("pbkdf2-sha256$-1000$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"cost with blank", tagged("pbkdf2-sha256$ 1000$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"cost huge", tagged("pbkdf2-sha256$99999999999999999999$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"salt of 15 bytes", tagged("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0O$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"salt not base64", tagged("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw=!$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"salt without padding", tagged("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         QStringLiteral("Geheim"), false},
        {"hash of 31 bytes", tagged("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dg=="),
         QStringLiteral("Geheim"), false},
        {"hash missing", tagged("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw=="), QStringLiteral("Geheim"), false},
        {"field added", tagged("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA=$"),
         QStringLiteral("Geheim"), false},
        {"tag only", kPasswordHashTag, QString(), false},
        {"tag's first character only", QString(kPasswordHashTag[0]) + QStringLiteral("pbkdf2-sha256"), QString(), false},
        // Legacy: character i stored as the password's character minus i
        // (Windows-1252 codes).
        {"legacy right", QStringLiteral("J_ma,"), QStringLiteral("Kape1"), true},
        {"legacy wrong", QStringLiteral("J_ma,"), QStringLiteral("Kape2"), false},
        {"legacy case changed", QStringLiteral("J_ma,"), QStringLiteral("kape1"), false},
        {"legacy prefix", QStringLiteral("J_ma,"), QStringLiteral("Kape"), false},
        {"legacy longer", QStringLiteral("J_ma,"), QStringLiteral("Kape1x"), false},
        {"legacy Latin-1 letters", QString::fromUtf8("Fp\u00F9\u00DB/"), QString::fromUtf8("Grüß4"), true},
        {"legacy euro sign", QStringLiteral("\x7Fsok"), QString::fromUtf8("€uro"), true},
        {"legacy into the 0x80 range", QString::fromUtf8("w\u02DCvv"), QString::fromUtf8("xšyz"), true},
        {"legacy past 255", QString::fromUtf8("\u00FF"), QString(QChar(0x100)), false},
        {"legacy not single-byte", QString::fromUtf8("\u4E2D"), QString(QChar(0x4E2E)), false},
    };
    // Every case runs even after a failure; c.what names the case that failed.
    for (const auto &c : cases)
        EXPECT_EQ(checkPassword(c.stored, c.typed), c.accepted) << c.what;
}

TEST(PasswordValue, FormTable)
{
    const QString marker(kNoPasswordMarker);
    struct Case {
        QString stored;
        Form form;
        bool set;
    };
    // The form is chosen by prefix. The marker wins over whatever follows, even the hash tag or a
    // legacy text. The tag makes a value Hashed even when the rest is garbage. Any other non-empty
    // text is Legacy. Only the Hashed and Legacy forms count as a set password.
    const std::vector<Case> cases = {
        {QString(), Form::Empty, false},
        {marker, Form::NoPassword, false},
        {marker + kPasswordHashTag + QStringLiteral("x"), Form::NoPassword, false},
        {marker + QStringLiteral("J_ma,"), Form::NoPassword, false},
        {makeNoPasswordValue(), Form::NoPassword, false},
        {kGeheim1000, Form::Hashed, true},
        {kPasswordHashTag + QStringLiteral("garbage"), Form::Hashed, true},
        {QStringLiteral("J_ma,"), Form::Legacy, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formOf(c.stored), c.form) << c.stored.toStdString();
        EXPECT_EQ(isPasswordSet(c.stored), c.set) << c.stored.toStdString();
    }
    // Reverses the shift: 'J' 74 plus 1 gives 'K', and ',' 44 plus 5 gives '1'.
    EXPECT_EQ(decodeLegacy(QStringLiteral("J_ma,")), QStringLiteral("Kape1"));
    // A hashed value is not legacy, so there is nothing to decode.
    EXPECT_EQ(decodeLegacy(kGeheim1000), std::nullopt);
}

TEST(PasswordValue, WritesAreSaltedAndHoldNoPassword)
{
    PasswordEnv env;
    // Returns 0 on success; the failed writes below return non-zero.
    ASSERT_EQ(writeHashedPassword(QStringLiteral("Tor-7x")), 0);
    const QString first = env.stored();
    ASSERT_EQ(writeHashedPassword(QStringLiteral("Tor-7x")), 0);
    const QString second = env.stored();

    const auto a = parseHashed(first);
    const auto b = parseHashed(second);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // Writes use 600000 iterations, not the 1000 of the test vectors.
    EXPECT_EQ(a->iterations, 600000);
    EXPECT_EQ(b->iterations, 600000);
    EXPECT_EQ(a->salt.size(), 16);
    // Each write takes a new 16-byte salt, so the same password gives different salts and hashes.
    EXPECT_NE(a->salt, b->salt);
    EXPECT_NE(a->hash, b->hash);
    EXPECT_TRUE(checkPassword(second, QStringLiteral("Tor-7x")));
    // The case of the letters matters.
    EXPECT_FALSE(checkPassword(second, QStringLiteral("tor-7x")));
    // Neither the password nor its legacy encoding is in the file.
    EXPECT_FALSE(env.fileBytes().contains("Tor-7x"));
    // "Smo)2r" is the legacy encoding of "Tor-7x": 'T' 84 minus 1 is 'S' 83, and so on up to 'x'
    // 120 minus 6, which is 'r' 114.
    EXPECT_FALSE(env.fileBytes().contains("Smo)2r"));

    // Replaces the hashed value with the no-password form.
    ASSERT_EQ(writeNoPassword(), 0);
    EXPECT_EQ(formOf(env.stored()), Form::NoPassword);

    // A write that fails leaves the value as it was.
    const QString before = env.stored();
    // The lock path becomes a directory, so every settings write fails from here on.
    env.breakWrites();
    EXPECT_NE(writeHashedPassword(QStringLiteral("Tor-7x")), 0);
    EXPECT_NE(writeNoPassword(), 0);
    // Both failed writes left the no-password value in place.
    EXPECT_EQ(env.stored(), before);
}
