// Storing the identifiers of a controller memory image as assignments of one
// interface in `Zuordnungen` of the open project, without any UI.
//
// open() opens the three record sets of codes, cards and fingerprints
// ("SELECT * from Zuordnungen WHERE Identification = 1 ORDER BY InterfaceNr,
// CodeCardDoor", likewise 2 and 4). store() finds the first row of the
// identifier's kind with the interface and exactly the identifier's text; it
// sets bit 2 of `DatenHerkunft` on that row, or adds a new row (Identification,
// InterfaceNr, CodeCardDoor, DatenHerkunft 2, no description). `Beschreibung`
// is never written, so a description entered earlier stays.
//
// Each row is written at once; a refused write stops nothing but that row,
// and the rows written before it stay. The store opens no transaction of its
// own: the read-out holds one around a whole image, so the rows go in with
// one commit. The logging program may read the table meanwhile.
#pragma once

#include "Ausw/databasis/QXImage.h"
#include "platform/db/Database.h"

#include <QHash>
#include <QString>

namespace kape::ausw {

class QXAssignmentStore {
public:
    // False with the reason when a record set cannot be opened; nothing is
    // open then.
    bool open(db::Database &db, int interfaceNr, QString *error);
    bool isOpen() const { return m_open; }
    // False with the reason when the row was refused (or nothing is open).
    bool store(const QXIdentifier &identifier, QString *error);
    void close();

    int added() const { return m_added; }
    int marked() const { return m_marked; }

private:
    db::RecordSet *setFor(int identification);
    QHash<QString, db::RecordSet::Bookmark> *indexFor(int identification);

    // Per kind: the first row of the interface for each text (the rows the
    // find would meet first, in the record set's order).
    QHash<QString, db::RecordSet::Bookmark> m_index[3];

    db::RecordSet m_codes;
    db::RecordSet m_cards;
    db::RecordSet m_fingers;
    int m_interfaceNr = 0;
    bool m_open = false;
    int m_added = 0;
    int m_marked = 0;
};

} // namespace kape::ausw
