/*
 * Reads the programming software's Access files into in-memory databases through a replaceable
 * AccessReader. fLoadZUKProjects copies the customer and project tables. fReadZUKTakeOver loads
 * the four source tables, selects one project's rows and turns each key into text with
 * fZUKKeyText. fWriteZUKTakeOver then writes those rows into one interface's assignments in a
 * single transaction. The reader set with uSetZUKAccessReader is stored as a raw pointer and used
 * by both loads, so it must outlive them.
 */
#include "Ausw/databasis/ZUKTakeOver.h"

#include "shared/Assignments.h"
#include "shared/Paths.h"

#include <QHash>

#include <cmath>
#include <memory>

namespace kape::ausw {

namespace {

// Null means the real reader is used.
access::AccessReader *g_reader = nullptr;

// One source table by name, with its key field and its description field.
struct SourceTable {
    const char *table;
    const char *key;
    const char *description;
};
// In the order of ZUKTakeOverSource::rows.
constexpr SourceTable kSourceTables[4] = {
    {"QXCodes", "Code", "Text"},
    {"QXCards", "CardZK", "Text"},
    {"QXFingers", "FingerNr", "Text"},
    {"Geraete", "TuerNr", "Tuername"},
};

} // namespace

access::AccessReader &fZUKAccessReader()
{
    if (g_reader)
        return *g_reader;
    // Created on first use, and only when no reader has been set.
    static access::MdbReader real;
    return real;
}

void uSetZUKAccessReader(access::AccessReader *reader) { g_reader = reader; }

bool fLoadZUKProjects(const QString &folder, db::Database &target, QString *error)
{
    // The file name is matched without regard to case.
    const QString file = kape::paths::findEntryNoCase(folder, QStringLiteral("kebrolan.mdb"));
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: kebrolan.mdb not found").arg(folder);
        return false;
    }
    // Only these fields are requested; the SQL in the header selects from them.
    const std::vector<access::TableRequest> tables = {
        {QStringLiteral("Kunden"),
         {QStringLiteral("KundenNr"), QStringLiteral("Firma1"), QStringLiteral("Firma2"), QStringLiteral("STREET"),
          QStringLiteral("POSTCODEOFCITY"), QStringLiteral("CITY"), QStringLiteral("KndID")}},
        {QStringLiteral("Projekte"),
         {QStringLiteral("PROJNR"), QStringLiteral("NAME"), QStringLiteral("STREET"), QStringLiteral("POSTCODEOFCITY"),
          QStringLiteral("CITY"), QStringLiteral("SPECIALIST"), QStringLiteral("PHONENO"), QStringLiteral("ProjID"),
          QStringLiteral("KUNR")}},
    };
    return fZUKAccessReader().load(file, tables, target, error);
}

QString fZUKSourceTable(int k)
{
    // Any k outside 0 to 3 gives an empty string.
    return k >= 0 && k < 4 ? QString::fromLatin1(kSourceTables[k].table) : QString();
}

qint64 ZUKTakeOverSource::total() const
{
    qint64 n = 0;
    // Counts only the rows that will be copied; skipped rows are not included.
    for (const auto &kind : rows)
        n += kind.size();
    return n;
}

QString fZUKKeyText(const QVariant &value, bool *hasValue)
{
    *hasValue = false;
    // An invalid or null value gives "" with hasValue false.
    if (!value.isValid() || value.isNull())
        return {};
    QString text;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // A finite whole value below 9e15 in magnitude prints as an integer (1234.0 gives "1234"),
        // a range within which doubles hold integers exactly; any other value keeps 17 significant
        // digits (12.5 gives "12.5").
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            text = QString::number(qint64(d));
        else
            text = QString::number(d, 'g', 17);
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        text = value.toString();
        break;
    default:
        text = value.toString();
        break;
    }
    *hasValue = !text.isEmpty();
    return text;
}

bool fReadZUKTakeOver(const QString &path, qint32 projId, ZUKTakeOverSource &out, QString *error)
{
    // Each table is requested with ProjNr, its key field and its description field.
    std::vector<access::TableRequest> tables;
    for (const SourceTable &t : kSourceTables)
        tables.push_back({QString::fromLatin1(t.table),
                          {QStringLiteral("ProjNr"), QString::fromLatin1(t.key), QString::fromLatin1(t.description)}});
    // A local copy that is thrown away on return.
    db::Database copy;
    if (!copy.open(QStringLiteral(":memory:"))) {
        if (error)
            *error = copy.lastError();
        return false;
    }
    if (!fZUKAccessReader().load(path, tables, copy, error))
        return false;

    ZUKTakeOverSource read;
    for (int k = 0; k < 4; ++k) {
        const SourceTable &t = kSourceTables[k];
        QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE ProjNr = ?")
                          .arg(db::quoteIdentifier(QString::fromLatin1(t.key)),
                               db::quoteIdentifier(QString::fromLatin1(t.description)),
                               db::quoteIdentifier(QString::fromLatin1(t.table)));
        // Only the doors (k == 3) are ordered by key; the other kinds come in the query's own
        // order.
        if (k == 3)
            sql += QStringLiteral(" ORDER BY ") + db::quoteIdentifier(QString::fromLatin1(t.key));
        db::Query q = copy.query(sql, {projId});
        if (!q.isValid()) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(t.table), q.lastError());
            return false;
        }
        while (q.next()) {
            bool hasValue = false;
            const QString key = fZUKKeyText(q.value(0), &hasValue);
            if (!hasValue) {
                ++read.skipped[std::size_t(k)];
                continue;
            }
            read.rows[std::size_t(k)].append({key, q.value(1)});
        }
    }
    // `out` is replaced only after all four tables have been read, so an earlier return leaves it
    // unchanged.
    out = std::move(read);
    return true;
}

bool fWriteZUKTakeOver(db::Database &db, int interfaceNr, const ZUKTakeOverSource &source, QString *error,
                       const std::function<void(qint64 done)> &progress)
{
    auto fail = [&](const QString &what) {
        if (error)
            *error = what.isEmpty() ? db.lastError() : what;
        return false;
    };
    // Every early return leaves before commit.
    db::Transaction tx(db);
    if (!tx.isActive())
        return fail(QString());
    // Identification 1 to 4 covers all four kinds; only this interface's rows with DatenHerkunft
    // exactly 1 are deleted.
    for (int identification : {1, 2, 3, 4}) {
        if (!db.exec(QStringLiteral("DELETE FROM Zuordnungen WHERE Identification = ? AND DatenHerkunft = 1 AND "
                                    "InterfaceNr = ?"),
                     {identification, interfaceNr}))
            return fail(QString());
    }
    qint64 done = 0;
    for (std::size_t k = 0; k < source.rows.size(); ++k) {
        // Kind index to Identification: codes 0→1, cards 1→2, fingerprints 2→4, doors 3→3.
        const int identification = ZUKTakeOverSource::kIdentification[k];
        // The rows that stay, first one per text.
        struct Existing {
            qint64 rowid;
            int herkunft;
        };
        QHash<QString, Existing> existing;
        // Rows are ordered by text, then rowid, so the row kept for each text is the one with the
        // lowest rowid.
        db::Query q = db.query(QStringLiteral("SELECT rowid, CodeCardDoor, DatenHerkunft FROM Zuordnungen WHERE "
                                              "Identification = ? AND InterfaceNr = ? ORDER BY CodeCardDoor, rowid"),
                               {identification, interfaceNr});
        if (!q.isValid())
            return fail(q.lastError());
        while (q.next()) {
            const QString text = q.value(1).toString();
            if (!existing.contains(text))
                existing.insert(text, {q.value(0).toLongLong(), q.value(2).toInt()});
        }
        // The read is finished before this kind's inserts and updates run.
        q.finish();
        for (const ZUKSourceRow &row : source.rows[k]) {
            auto it = existing.find(row.key);
            bool ok;
            if (it == existing.end()) {
                ok = db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                            "Beschreibung, DatenHerkunft) VALUES (?, ?, ?, ?, ?)"),
                             {identification, interfaceNr, row.key, row.description, DATENHERKUNFT_ZUK});
                if (ok)
                    existing.insert(row.key, {db.lastInsertId().toLongLong(), DATENHERKUNFT_ZUK});
            } else {
                // OR keeps the row's other origin bits; with DATENHERKUNFT_ZUK as 1, a row with 2
                // becomes 3.
                it->herkunft |= DATENHERKUNFT_ZUK;
                ok = db.exec(QStringLiteral("UPDATE Zuordnungen SET Beschreibung = ?, DatenHerkunft = ? WHERE rowid = ?"),
                             {row.description, it->herkunft, it->rowid});
            }
            if (!ok)
                return fail(QString());
            // Counts the rows of all kinds in one sequence, so its last value equals
            // source.total().
            ++done;
            if (progress)
                progress(done);
        }
    }
    if (!tx.commit())
        return fail(QString());
    return true;
}

} // namespace kape::ausw
