// The start-up password value XPwd of the product key: its forms, the check
// of a typed text against it, and writing it. No user interface here; the
// login dialog (frmLogin.h) and the password dialog (frmSetPasswort.h) sit on
// top of this.
//
// Forms of the stored value:
//   ""                      the installation is incomplete: the program does
//                           not start
//   kNoPasswordMarker ...   no password; only the first character counts
//                           (makeNoPasswordValue() of shared/RegistryKeys.h)
//   kPasswordHashTag ...    a password is set, stored as
//                           kPasswordHashTag + "pbkdf2-sha256$<iterations>$<salt>$<hash>"
//                           salt and hash in standard base64 with padding;
//                           PBKDF2-HMAC-SHA-256 over the password's UTF-8
//   anything else           a password from an earlier installation (legacy
//                           form): character i (from 1) is the password's
//                           character i minus i, as Windows-1252 codes; each
//                           character of the value stands for its
//                           Windows-1252 byte. Read and checked, never written.
//
// Guarantees:
// - Writing a password always writes the hashed form with kIterations and a
//   fresh kSaltBytes salt from the system's cryptographic random source, so
//   two writes of one password differ; neither the password nor its legacy
//   encoding ever reaches the settings file.
// - A check of the hashed form uses the stored cost and salt and compares in
//   constant time. A tagged value that does not parse exactly (method, a cost
//   of kMinIterations..kMaxIterations in plain decimal digits, a salt of at
//   least kSaltBytes, a hash of exactly kHashBytes, strict base64) accepts no
//   text at all.
// - The legacy form accepts exactly the text it encodes, case included; a
//   value that cannot be decoded (a code that would leave the single-byte
//   range) accepts no text.
// - Empty and no-password values accept no text.
#pragma once

#include "shared/RegistryKeys.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kape::password {

inline const QString kMethod = QStringLiteral("pbkdf2-sha256");
inline constexpr int kIterations = 600000;
inline constexpr int kMinIterations = 1;
inline constexpr int kMaxIterations = 10000000;
inline constexpr int kSaltBytes = 16;
inline constexpr int kHashBytes = 32;

enum class Form { Empty, NoPassword, Hashed, Legacy };
// The form of a stored value (by its first characters only; a malformed
// hashed value is still Form::Hashed).
Form formOf(const QString &stored);
// True for the forms that ask for a password (Hashed and Legacy).
bool isPasswordSet(const QString &stored);

// The parts of a hashed value; nullopt when it does not parse.
struct HashedValue {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};
std::optional<HashedValue> parseHashed(const QString &stored);

// The hashed form of a password with a fresh random salt; "" when the
// random source or the hash function fails.
QString makeHashedValue(const QString &password, int iterations = kIterations);
// The same with a given salt (answers "" for a salt shorter than kSaltBytes
// or a cost out of range).
QString makeHashedValue(const QString &password, const QByteArray &salt, int iterations);

// The password a legacy value encodes; nullopt when it cannot be decoded
// (or the value is not in the legacy form).
std::optional<QString> decodeLegacy(const QString &stored);

// True when the typed text is the password of the stored value.
bool checkPassword(const QString &stored, const QString &typed);

// Settings access (XPwd of kProductKey). Results of the writes are those of
// fSetRegValue (0 = success); a failed hash writes nothing and answers
// REG_ERROR_INVALID_PARAMETER.
QString readStoredValue();
long writeHashedPassword(const QString &password);
long writeNoPassword();

}  // namespace kape::password
