// Assignments of a project event database: the identifier texts under which
// codes, cards and fingerprints are stored, the look-ups that give an access
// event its user and door texts, the default door rows written through
// `DG_Door`, and the add-or-edit rule of the one-row table `Basiswerte`.
// The logging program and the evaluation program's data basis share these.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <optional>

namespace kape::db {
class Database;
}

// Access modes of `StdEval.AccessMode`; for 1, 2 and 4 also the
// `Identification` of the `Zuordnungen` rows that describe such events.
inline constexpr int ACCESSMODE_STARTSTOP = 0;
inline constexpr int ACCESSMODE_CODE = 1;
inline constexpr int ACCESSMODE_CARD = 2;
inline constexpr int ACCESSMODE_FINGER = 4;

// `Zuordnungen.Identification`.
inline constexpr int IDENTIFICATION_CODE = 1;
inline constexpr int IDENTIFICATION_CARD = 2;
inline constexpr int IDENTIFICATION_DOOR = 3;
inline constexpr int IDENTIFICATION_FINGER = 4;

// Bits of `Zuordnungen.DatenHerkunft`.
inline constexpr int DATENHERKUNFT_NONE = 0;
inline constexpr int DATENHERKUNFT_ZUK = 1; // taken over from the programming software
inline constexpr int DATENHERKUNFT_QX = 2;  // read out of the access controller

// ---- Identifier texts --------------------------------------------------

// Two upper-case hex digits of a byte, cut at the first "F": 0xF5 -> "",
// 0x7F -> "7", 0x42 -> "42". Only the low 8 bits of i count.
QString HexBCD(int i);
// A code: HexBCD of the four code bytes joined ("12345" from 12 34 5F FF).
QString fCodeFromBytes(std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6);
// A card: every nibble of the five bytes as two decimal digits, 20 digits
// ("01020304101100001515" from 12 34 AB 00 FF).
QString fCardBytesToString(std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6,
                           std::uint8_t b7);
// A fingerprint number: high * 256 + low, unsigned 0..65535.
std::uint16_t fFingerprintNumber(std::uint8_t low, std::uint8_t high);
// The fingerprint number as decimal text without leading zeros.
QString fFingerprintText(std::uint8_t low, std::uint8_t high);

// ---- Doors and module prefixes -----------------------------------------

// The door digit of a module: the low hex digit of its bus address
// ("1".."8" for the module addresses 1-8, 17-24 and 193-200).
QString fDoorDigit(std::uint8_t transAdr);
// "PAD " (code), "KRV " (card), "TWZ " (fingerprint); "" for any other mode.
QString fModulePrefix(int accessMode);
// The description of a default door row: the word for a door, a blank, the digit.
QString fDefaultDoorText(const QString &doorWord, int door);

// One row of `Zuordnungen`.
struct Assignment {
    int identification = 0;
    int interfaceNr = 0;
    QString codeCardDoor;
    QString beschreibung; // Null reads as ""
    int datenHerkunft = 0;
};

// All rows of `Zuordnungen` as read at one moment; the first row of each
// (InterfaceNr, Identification, CodeCardDoor) answers a look-up. Re-read with
// load() to see committed changes.
class AssignmentLookup {
public:
    // Reads every row ("SELECT * FROM Zuordnungen") in row order. On failure
    // the previous content stays and the error text is given.
    bool load(kape::db::Database &db, QString *error = nullptr);
    void clear();

    // The description of the first matching row; nullopt when there is none.
    std::optional<QString> description(int interfaceNr, int identification,
                                       const QString &codeCardDoor) const;
    // `User` of an event: the description of its identifier or defaultUser.
    QString userText(int interfaceNr, int accessMode, const QString &codeCardId,
                     const QString &defaultUser) const;
    // `Von` of an event of mode 1, 2 or 4: prefix, door digit, a blank and the
    // door row's description, or doorWord, a blank and the digit without one.
    // Any other mode gives "".
    QString vonText(int interfaceNr, int accessMode, std::uint8_t transAdr,
                    const QString &doorWord) const;

    int rowCount() const { return m_rows; }

private:
    static QString key(int interfaceNr, int identification, const QString &codeCardDoor);
    QHash<QString, QString> m_first;
    int m_rows = 0;
};

// ---- DG_Door ------------------------------------------------------------

// Replaces the door rows through the view `DG_Door` with the 32 default rows
// (interfaces 1-4, doors "1"-"8", description doorWord + " " + k,
// Datenherkunft 0), deleting the existing door rows first. One transaction:
// on failure nothing has changed.
bool uResetDoorRows(kape::db::Database &db, const QString &doorWord, QString *error = nullptr);

// Whether the texts of every stored event are known to match the assignments:
// set after a rewrite of all events ran to its end, cleared whenever the
// assignments change and the events are not all rewritten for it (the door
// rows reset, a rename offer answered No, a rewrite stopped or failed). Only
// then may a later rename rewrite just the renamed assignment's events. Kept
// in the database file itself (bit 0 of its user version), so it travels with
// backups and restores; a file that never had it counts as not known.
bool fEventTextsCurrent(kape::db::Database &db);
bool uSetEventTextsCurrent(kape::db::Database &db, bool current, QString *error = nullptr);

// ---- Basiswerte ----------------------------------------------------------

// Field names are a prefix and the interface number 1-4.
inline const QString kProtoOverInt = QStringLiteral("ProtoOverInt");
inline const QString kZUKProjIDInt = QStringLiteral("ZUKProjIDInt");
inline const QString kLastZUKUpdateInt = QStringLiteral("LastZUKUpdateInt");
inline const QString kLastQXUpdateInt = QStringLiteral("LastQXUpdateInt");

// The one row of `Basiswerte`. An empty table reads as all defaults
// (no interface has logged, no projects, no dates) with rowPresent false.
struct Basiswerte {
    bool rowPresent = false;
    std::array<bool, 4> protoOverInt{};          // Null counts as false
    std::array<std::int32_t, 4> zukProjId{};     // 0 none
    std::array<QDateTime, 4> lastZukUpdate;      // invalid = Null
    std::array<QDateTime, 4> lastQxUpdate;       // invalid = Null
};

std::optional<Basiswerte> fReadBasiswerte(kape::db::Database &db, QString *error = nullptr);

// The write rule of both programs: when the table holds no row one is added,
// else its first row is edited; only the given fields are set, all others
// keep their values. Field names must be one of the four prefixes followed by
// 1-4; dates are stored as "yyyy-MM-dd HH:mm:ss" local time, an invalid
// QDateTime or a null QVariant as Null, booleans as yes/no (-1/0). One
// transaction.
bool fWriteBasiswerte(kape::db::Database &db, const QList<QPair<QString, QVariant>> &fields,
                      QString *error = nullptr);

// Marks in `Basiswerte` that logging has run on interface n (1-4). Never
// resets the mark.
bool fSetProtoOverInt(kape::db::Database &db, int n, QString *error = nullptr);
