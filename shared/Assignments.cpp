/*
 * Builds display texts for codes, cards, fingerprints and doors from raw bytes, and reads and
 * writes the assignment, door and base-value tables. AssignmentLookup loads Zuordnungen once into
 * a hash keyed by interface, identification and code/card/door, then answers lookups from memory,
 * so it reflects the table as of the last load(). uResetDoorRows() rebuilds the default door rows
 * and then clears the event-texts-current flag, kept in bit 0 of SQLite's user_version. The
 * Basiswerte functions treat the table's first row as the single record and add it on the first
 * write.
 */
#include "shared/Assignments.h"

#include "platform/db/Database.h"

#include <QSqlRecord>

namespace {

// Upper-case digits; HexBCD() compares against 'F', so the case matters.
const char kHexDigits[] = "0123456789ABCDEF";

// error may be null when the caller does not want the text.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isBasiswerteField(const QString &name)
{
    // Accepts a known prefix, in any letter case, followed by exactly one digit from 1 to 4:
    // prefix + "3" passes, prefix + "5" or prefix + "12" does not. fWriteBasiswerte() puts these
    // names into its SQL text, so only such names reach it.
    for (const QString &prefix : {kProtoOverInt, kZUKProjIDInt, kLastZUKUpdateInt, kLastQXUpdateInt}) {
        if (name.size() == prefix.size() + 1 && name.startsWith(prefix, Qt::CaseInsensitive)) {
            const QChar d = name.back();
            if (d >= QLatin1Char('1') && d <= QLatin1Char('4'))
                return true;
        }
    }
    return false;
}

} // namespace

// ---- Identifier texts ------------------------------------------------------

QString HexBCD(int i)
{
    // Only the low byte counts. An F high nibble gives an empty text and an F low nibble a single
    // digit: 0x12 gives "12", 0x4F gives "4", 0xF3 gives "". Nibbles A to E pass through as
    // letters.
    const int b = i & 0xFF;
    const QChar hi = QLatin1Char(kHexDigits[b >> 4]);
    const QChar lo = QLatin1Char(kHexDigits[b & 0xF]);
    if (hi == QLatin1Char('F'))
        return QString();
    if (lo == QLatin1Char('F'))
        return QString(hi);
    return QString(hi) + lo;
}

QString fCodeFromBytes(std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6)
{
    // The parts are joined without separators, so F nibbles shorten the code: 0x12, 0x3F, 0xFF,
    // 0xFF gives "123".
    return HexBCD(b3) + HexBCD(b4) + HexBCD(b5) + HexBCD(b6);
}

QString fCardBytesToString(std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6,
                           std::uint8_t b7)
{
    QString s;
    s.reserve(20);
    for (const std::uint8_t b : {b3, b4, b5, b6, b7}) {
        // Each nibble becomes two decimal digits (0 to 15 as "00" to "15"), so 0x1C gives "0112",
        // and five bytes always give the 20 reserved characters.
        for (const int nibble : {b >> 4, b & 0xF}) {
            s += QLatin1Char(char('0' + nibble / 10));
            s += QLatin1Char(char('0' + nibble % 10));
        }
    }
    return s;
}

std::uint16_t fFingerprintNumber(std::uint8_t low, std::uint8_t high)
{
    // Little-endian: low 0x34 and high 0x12 give 0x1234, which is 4660.
    return static_cast<std::uint16_t>((unsigned(high) << 8) | unsigned(low));
}

QString fFingerprintText(std::uint8_t low, std::uint8_t high)
{
    return QString::number(fFingerprintNumber(low, high));
}

// ---- Doors and prefixes ----------------------------------------------------

QString fDoorDigit(std::uint8_t transAdr)
{
    // Only the low nibble is used: transAdr 0x2B gives "B".
    return QString(QLatin1Char(kHexDigits[transAdr & 0xF]));
}

QString fModulePrefix(int accessMode)
{
    // The prefixes end in a space so that vonText() can append the door digit. Unknown modes give
    // an empty prefix, which vonText() reads as "no text".
    switch (accessMode) {
    case ACCESSMODE_CODE:
        return QStringLiteral("PAD ");
    case ACCESSMODE_CARD:
        return QStringLiteral("KRV ");
    case ACCESSMODE_FINGER:
        return QStringLiteral("TWZ ");
    default:
        return QString();
    }
}

QString fDefaultDoorText(const QString &doorWord, int door)
{
    return doorWord + QLatin1Char(' ') + QString::number(door);
}

// ---- AssignmentLookup ------------------------------------------------------

QString AssignmentLookup::key(int interfaceNr, int identification, const QString &codeCardDoor)
{
    // The first two parts are numbers and the free text comes last, so two different triples
    // cannot give the same key; 2, 5 and "A" give "2|5|A".
    return QString::number(interfaceNr) + QLatin1Char('|') + QString::number(identification)
        + QLatin1Char('|') + codeCardDoor;
}

bool AssignmentLookup::load(kape::db::Database &db, QString *error)
{
    kape::db::Query q = db.query(QStringLiteral(
        "SELECT Identification, InterfaceNr, CodeCardDoor, Beschreibung FROM Zuordnungen ORDER BY rowid"));
    if (!q.isValid()) {
        setError(error, q.lastError());
        return false;
    }
    QHash<QString, QString> first;
    int rows = 0;
    while (q.next()) {
        ++rows;
        // Column 1 is InterfaceNr and column 0 is Identification, swapped here to fit key()'s
        // parameter order.
        const QString k = key(q.value(1).toInt(), q.value(0).toInt(), q.value(2).toString());
        // Rows arrive in rowid order, and only the first description of a key is kept; later
        // duplicates still count in m_rows. A NULL description is stored as an empty string, so it
        // is found rather than reported missing.
        if (!first.contains(k))
            first.insert(k, q.value(3).isNull() ? QString() : q.value(3).toString());
    }
    // next() returns false both after the last row and on a failure; the error kind tells the two
    // apart.
    if (q.errorKind() != kape::db::ErrorKind::None) {
        setError(error, q.lastError());
        return false;
    }
    q.finish();
    // The new contents replace the old only after a complete read, so a failed load leaves the
    // previous lookup as it was.
    m_first = std::move(first);
    m_rows = rows;
    return true;
}

void AssignmentLookup::clear()
{
    m_first.clear();
    m_rows = 0;
}

std::optional<QString> AssignmentLookup::description(int interfaceNr, int identification,
                                                     const QString &codeCardDoor) const
{
    // nullopt means there is no row; an empty string means a row with an empty or NULL
    // description.
    const auto it = m_first.constFind(key(interfaceNr, identification, codeCardDoor));
    if (it == m_first.constEnd())
        return std::nullopt;
    return *it;
}

QString AssignmentLookup::userText(int interfaceNr, int accessMode, const QString &codeCardId,
                                   const QString &defaultUser) const
{
    // The access mode serves as the identification. defaultUser applies only when no row exists,
    // not when the description is empty.
    return description(interfaceNr, accessMode, codeCardId).value_or(defaultUser);
}

QString AssignmentLookup::vonText(int interfaceNr, int accessMode, std::uint8_t transAdr,
                                  const QString &doorWord) const
{
    const QString prefix = fModulePrefix(accessMode);
    // Without a known module, there is no text at all.
    if (prefix.isEmpty())
        return QString();
    const QString d = fDoorDigit(transAdr);
    const auto door = description(interfaceNr, IDENTIFICATION_DOOR, d);
    // With a row, card mode, transAdr 0x13 and the description "Hall" give "KRV 3 Hall". Without a
    // row, the door word and digit are used: "KRV 3 Door 3" for the door word "Door".
    if (door)
        return prefix + d + QLatin1Char(' ') + *door;
    return prefix + d + QLatin1Char(' ') + doorWord + QLatin1Char(' ') + d;
}

// ---- DG_Door ----------------------------------------------------------------

bool uResetDoorRows(kape::db::Database &db, const QString &doorWord, QString *error)
{
    kape::db::Transaction tx(db);
    if (!tx.isActive()) {
        setError(error, db.lastError());
        return false;
    }
    // Every row of the table is removed, not only the defaults rebuilt below.
    if (!db.exec(QStringLiteral("DELETE FROM DG_Door"))) {
        setError(error, db.lastError());
        return false;
    }
    const QString insert = QStringLiteral(
        "INSERT INTO DG_Door (Identification, InterfaceNr, CodeCardDoor, Beschreibung, Datenherkunft) "
        "VALUES (?, ?, ?, ?, ?)");
    // Four interfaces times eight doors gives 32 rows, each holding the door number as text and
    // the door word plus that number as its description.
    for (int i = 1; i <= 4; ++i) {
        for (int k = 1; k <= 8; ++k) {
            if (!db.exec(insert, {IDENTIFICATION_DOOR, i, QString::number(k), fDefaultDoorText(doorWord, k),
                                  DATENHERKUNFT_NONE})) {
                setError(error, db.lastError());
                return false;
            }
        }
    }
    if (!tx.commit()) {
        setError(error, db.lastError());
        return false;
    }
    // Events logged with the doors' old texts are no longer known current.
    return uSetEventTextsCurrent(db, false, error);
}

bool fEventTextsCurrent(kape::db::Database &db)
{
    bool ok = false;
    // A failed read counts as "not current".
    const qint64 version = db.scalar(QStringLiteral("PRAGMA user_version"), {}, &ok).toLongLong();
    return ok && (version & 1) != 0;
}

bool uSetEventTextsCurrent(kape::db::Database &db, bool current, QString *error)
{
    bool ok = false;
    const qint64 version = db.scalar(QStringLiteral("PRAGMA user_version"), {}, &ok).toLongLong();
    if (!ok) {
        setError(error, db.lastError());
        return false;
    }
    // Bit 0 is the flag and the other bits are kept: version 6 with current true gives 7, and
    // version 7 with false gives 6.
    const qint64 wanted = current ? (version | 1) : (version & ~qint64(1));
    if (wanted != version && !db.exec(QStringLiteral("PRAGMA user_version = %1").arg(wanted))) {
        setError(error, db.lastError());
        return false;
    }
    return true;
}

// ---- Basiswerte ---------------------------------------------------------------

std::optional<Basiswerte> fReadBasiswerte(kape::db::Database &db, QString *error)
{
    // Only the first row by rowid is read, the same row fWriteBasiswerte() updates.
    kape::db::Query q = db.query(QStringLiteral("SELECT * FROM Basiswerte ORDER BY rowid LIMIT 1"));
    if (!q.isValid()) {
        setError(error, q.lastError());
        return std::nullopt;
    }
    Basiswerte b;
    if (!q.next()) {
        if (q.errorKind() != kape::db::ErrorKind::None) {
            setError(error, q.lastError());
            return std::nullopt;
        }
        // An empty table is not an error: the default record is returned, with rowPresent left
        // unset.
        return b;
    }
    b.rowPresent = true;
    const QSqlRecord rec = q.record();
    auto field = [&](const QString &prefix, int n) -> QVariant {
        // A missing column gives an invalid QVariant instead of a failure, so the conversions
        // below see an absent value.
        const int idx = rec.indexOf(prefix + QString::number(n));
        return idx < 0 ? QVariant() : rec.value(idx);
    };
    for (int n = 1; n <= 4; ++n) {
        b.protoOverInt[n - 1] = kape::db::toYesNo(field(kProtoOverInt, n));
        b.zukProjId[n - 1] = field(kZUKProjIDInt, n).toInt();
        b.lastZukUpdate[n - 1] = kape::db::fromDbDateTime(field(kLastZUKUpdateInt, n));
        b.lastQxUpdate[n - 1] = kape::db::fromDbDateTime(field(kLastQXUpdateInt, n));
    }
    q.finish();
    return b;
}

bool fWriteBasiswerte(kape::db::Database &db, const QList<QPair<QString, QVariant>> &fields, QString *error)
{
    // With nothing to write, returns true without opening a transaction.
    if (fields.isEmpty())
        return true;
    QStringList names;
    QVariantList values;
    for (const auto &[name, value] : fields) {
        // Every name is checked before any SQL is built, so one bad name rejects the whole write.
        if (!isBasiswerteField(name)) {
            setError(error, QStringLiteral("unknown field of Basiswerte: %1").arg(name));
            return false;
        }
        names << kape::db::quoteIdentifier(name);
        // Dates and booleans are turned into the database's stored forms; other values are bound
        // as given.
        if (value.typeId() == QMetaType::QDateTime)
            values << kape::db::toDbDateTime(value.toDateTime());
        else if (value.typeId() == QMetaType::Bool)
            values << kape::db::fromYesNo(value.toBool());
        else
            values << value;
    }

    // The write lock is taken up front, so two programs cannot both find the
    // table empty and each add a row.
    kape::db::Transaction tx(db);
    if (!tx.isActive()) {
        setError(error, db.lastError());
        return false;
    }
    bool ok = false;
    const QVariant rowid = db.scalar(QStringLiteral("SELECT rowid FROM Basiswerte ORDER BY rowid LIMIT 1"), {}, &ok);
    // A failed scalar with NotFound or no error kind means the table is empty, and the row is
    // inserted below; only other errors abort.
    if (!ok && db.lastErrorKind() != kape::db::ErrorKind::None && db.lastErrorKind() != kape::db::ErrorKind::NotFound) {
        setError(error, db.lastError());
        return false;
    }
    QString sql;
    if (rowid.isValid() && !rowid.isNull()) {
        QStringList sets;
        for (const QString &n : names)
            sets << n + QStringLiteral(" = ?");
        sql = QStringLiteral("UPDATE Basiswerte SET %1 WHERE rowid = ?").arg(sets.join(QStringLiteral(", ")));
        // The rowid is appended last to match the final placeholder after the SET values.
        values << rowid;
    } else {
        QStringList marks;
        for (qsizetype k = 0; k < names.size(); ++k)
            marks << QStringLiteral("?");
        // Two fields, for example, give "INSERT INTO Basiswerte (a, b) VALUES (?, ?)", with the
        // names quoted.
        sql = QStringLiteral("INSERT INTO Basiswerte (%1) VALUES (%2)")
                  .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }
    // If exec() fails, commit() is not attempted and the error from exec() is reported.
    if (!db.exec(sql, values) || !tx.commit()) {
        setError(error, db.lastError());
        return false;
    }
    return true;
}

bool fSetProtoOverInt(kape::db::Database &db, int n, QString *error)
{
    // Only interfaces 1 to 4 have columns.
    if (n < 1 || n > 4) {
        setError(error, QStringLiteral("interface number out of range: %1").arg(n));
        return false;
    }
    // fWriteBasiswerte() converts true into the stored yes value.
    return fWriteBasiswerte(db, {{kProtoOverInt + QString::number(n), QVariant(true)}}, error);
}
