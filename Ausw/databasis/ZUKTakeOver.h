// The programming software's Access files as the data basis reads them, and
// the take-over of a project's codes, cards, fingerprints and doors into one
// interface's assignments -- without any UI.
//
// The files are read through an AccessReader (the real one runs libmdb in a
// helper process; tests put a reader over SQLite fixtures in its place) into
// an in-memory database; nothing holds them open and nothing writes them.
//
// The take-over (fWriteZUKTakeOver) reads everything first and then runs its
// delete and its copy in one short transaction on the project database: it
// commits whole or changes nothing. In that transaction:
// - the rows of interface n whose DatenHerkunft is exactly 1 (earlier
//   take-overs) go;
// - each source key, per kind, meets the first remaining row of the kind
//   with interface n and exactly that text as CodeCardDoor: that row takes
//   the description and bit 1 of DatenHerkunft; without one a new row comes
//   (DatenHerkunft 1). The same key twice in a source table gives one row
//   with the later description.
// Other interfaces' rows are never touched.
#pragma once

#include "platform/access/AccessReader.h"
#include "platform/db/Database.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>

namespace kape::ausw {

// The reader in use: the one set with uSetZUKAccessReader, else the real one.
access::AccessReader &fZUKAccessReader();
void uSetZUKAccessReader(access::AccessReader *reader);

// The project database "kebrolan.mdb" of `folder` (name found without regard
// to case): its tables Kunden and Projekte, with the fields the page and the
// project selection use, copied into `target`. False with the reason.
bool fLoadZUKProjects(const QString &folder, db::Database &target, QString *error);

// SQL of the customers and projects the page and the selection show.
inline const QString kZUKKundenSql =
    QStringLiteral("SELECT KundenNr,Firma1,Firma2,STREET,POSTCODEOFCITY,CITY,KndID FROM Kunden WHERE KndID > 1");
inline const QString kZUKProjekteSql = QStringLiteral(
    "SELECT PROJNR,NAME,STREET,POSTCODEOFCITY,CITY,SPECIALIST,PHONENO,ProjID,KUNR FROM Projekte WHERE ProjID > 1");

// One source row: the key as the assignment's text and the description as
// stored (a null description stays null).
struct ZUKSourceRow {
    QString key;
    QVariant description;
};

// What a project holds, per kind in the order of the copy: codes, cards,
// fingerprints, doors.
struct ZUKTakeOverSource {
    static constexpr std::array<int, 4> kIdentification{1, 2, 4, 3};
    std::array<QList<ZUKSourceRow>, 4> rows;
    // Rows of the project passed over because their key has no value (the
    // Access copy turns an empty text into null), per kind.
    std::array<qint64, 4> skipped{};
    qint64 total() const;
};

// The source table of kind k (0 to 3 in the order of the rows above):
// "QXCodes", "QXCards", "QXFingers", "Geraete".
QString fZUKSourceTable(int k);

// The text of a key field's value: a number as its plain decimal digits (a
// whole floating value too), a text unchanged; null when it has no value.
QString fZUKKeyText(const QVariant &value, bool *hasValue);

// Reads project projId's rows of QXCodes, QXCards, QXFingers and Geraete
// (doors ordered by TuerNr) from the configuration database at `path`. A
// row whose key has no value is passed over and counted in `skipped`; the
// others are read. False with the reason (file unreadable, table or field
// missing); `out` is then unchanged.
bool fReadZUKTakeOver(const QString &path, qint32 projId, ZUKTakeOverSource &out, QString *error);

// The delete and copy for interface n in one transaction (see above).
// progress(done) is called after each source row. False with the reason;
// nothing has changed then.
bool fWriteZUKTakeOver(db::Database &db, int interfaceNr, const ZUKTakeOverSource &source, QString *error,
                       const std::function<void(qint64 done)> &progress = {});

} // namespace kape::ausw
