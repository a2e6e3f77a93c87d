/*
 * Keeps three updatable record sets over Zuordnungen (codes, cards, fingerprints) and, per kind, a
 * hash from identifier text to the bookmark of its row on the chosen interface. open() must come
 * before store(): it builds the hashes, and store() adds each new row's bookmark to them. store()
 * either ORs DATENHERKUNFT_QX into a found row or adds a row, counting each case.
 */
#include "Ausw/databasis/QXAssignments.h"

#include "shared/Assignments.h"

namespace kape::ausw {

namespace {
QString sqlOf(int identification)
{
    return QStringLiteral("SELECT * from Zuordnungen WHERE Identification = %1 ORDER BY InterfaceNr, CodeCardDoor")
        .arg(identification);
}
} // namespace

bool QXAssignmentStore::open(db::Database &db, int interfaceNr, QString *error)
{
    close();
    // If any set fails to open or cannot be updated, close() drops those already opened, so
    // nothing stays half open.
    const std::pair<db::RecordSet *, int> sets[] = {
        {&m_codes, IDENTIFICATION_CODE}, {&m_cards, IDENTIFICATION_CARD}, {&m_fingers, IDENTIFICATION_FINGER}};
    for (const auto &[rs, identification] : sets) {
        *rs = db.openRecordset(sqlOf(identification));
        if (!rs->isValid() || !rs->isUpdatable()) {
            if (error)
                *error = rs->isValid() ? QStringLiteral("Zuordnungen cannot be changed") : rs->lastError();
            close();
            return false;
        }
    }
    m_interfaceNr = interfaceNr;
    for (int k = 0; k < 3; ++k) {
        db::RecordSet *rs = sets[k].first;
        m_index[k].clear();
        if (rs->recordCount() == 0)
            continue;
        for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
            if (rs->value(QStringLiteral("InterfaceNr")).toInt() != interfaceNr)
                continue;
            const QString text = rs->value(QStringLiteral("CodeCardDoor")).toString();
            // Only the first bookmark per text is kept, so with duplicate rows store() always
            // updates the one the ordered set meets first.
            if (!m_index[k].contains(text))
                m_index[k].insert(text, rs->bookmark());
        }
    }
    m_open = true;
    return true;
}

db::RecordSet *QXAssignmentStore::setFor(int identification)
{
    switch (identification) {
    case IDENTIFICATION_CODE:
        return &m_codes;
    case IDENTIFICATION_CARD:
        return &m_cards;
    case IDENTIFICATION_FINGER:
        return &m_fingers;
    default:
        return nullptr;
    }
}

QHash<QString, db::RecordSet::Bookmark> *QXAssignmentStore::indexFor(int identification)
{
    switch (identification) {
    case IDENTIFICATION_CODE:
        return &m_index[0];
    case IDENTIFICATION_CARD:
        return &m_index[1];
    default:
        // Any kind other than code or card maps to the fingerprint index; store() gets here only
        // after setFor accepted the kind.
        return &m_index[2];
    }
}

bool QXAssignmentStore::store(const QXIdentifier &identifier, QString *error)
{
    db::RecordSet *rs = m_open ? setFor(identifier.identification) : nullptr;
    if (!rs) {
        if (error)
            *error = m_open ? QStringLiteral("unknown kind of identifier") : QStringLiteral("not open");
        return false;
    }
    const int n = m_interfaceNr;
    const QString text = identifier.text;
    QHash<QString, db::RecordSet::Bookmark> *index = indexFor(identifier.identification);
    const auto found = index->constFind(text);
    bool ok;
    // A text not in the index, or a bookmark that no longer positions the set, leads to adding a
    // new row.
    if (found == index->constEnd() || !rs->setBookmark(*found)) {
        ok = rs->addNew() && rs->setValue(QStringLiteral("Identification"), identifier.identification)
             && rs->setValue(QStringLiteral("InterfaceNr"), n)
             && rs->setValue(QStringLiteral("DatenHerkunft"), DATENHERKUNFT_QX)
             && rs->setValue(QStringLiteral("CodeCardDoor"), text) && rs->update();
        if (ok) {
            ++m_added;
            index->insert(text, rs->lastModified());
        }
    } else {
        const int old = rs->value(QStringLiteral("DatenHerkunft")).toInt();
        // ORing keeps the row's other origin bits; storing the same identifier again still counts
        // as marked again.
        ok = rs->edit() && rs->setValue(QStringLiteral("DatenHerkunft"), old | DATENHERKUNFT_QX) && rs->update();
        if (ok)
            ++m_marked;
    }
    if (!ok) {
        if (error)
            *error = rs->lastError();
        rs->cancelUpdate();
    }
    return ok;
}

void QXAssignmentStore::close()
{
    // Replacing each set with an empty one releases it; the added and marked counters are not
    // reset.
    m_codes = db::RecordSet();
    m_cards = db::RecordSet();
    m_fingers = db::RecordSet();
    for (auto &index : m_index)
        index.clear();
    m_open = false;
}

} // namespace kape::ausw
