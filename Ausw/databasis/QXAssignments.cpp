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
    rs->findFirst([n, &text](const db::RecordSet &r) {
        return r.value(QStringLiteral("InterfaceNr")).toInt() == n
               && r.value(QStringLiteral("CodeCardDoor")).toString() == text;
    });
    bool ok;
    if (rs->noMatch()) {
        ok = rs->addNew() && rs->setValue(QStringLiteral("Identification"), identifier.identification)
             && rs->setValue(QStringLiteral("InterfaceNr"), n)
             && rs->setValue(QStringLiteral("DatenHerkunft"), DATENHERKUNFT_QX)
             && rs->setValue(QStringLiteral("CodeCardDoor"), text) && rs->update();
        if (ok)
            ++m_added;
    } else {
        const int old = rs->value(QStringLiteral("DatenHerkunft")).toInt();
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
    m_codes = db::RecordSet();
    m_cards = db::RecordSet();
    m_fingers = db::RecordSet();
    m_open = false;
}

} // namespace kape::ausw
