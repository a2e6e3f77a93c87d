/*
 * Matches a tree key to one of four fixed assignment kinds and builds the parts of the Zuordnungen
 * row query. fInterfaceFilter turns the Basiswerte flags into an interface clause.
 * fZuordnungenQuery appends that clause after the bound Identification parameter and then adds the
 * ORDER BY for the clicked column.
 */
#include "Ausw/databasis/AssignmentGrid.h"

#include "platform/db/SqlFunctions.h"

namespace kape::ausw {

namespace {

// fDGKind scans this table in order and matches keys exactly, with case counting.
const DGKind kKinds[] = {
    {"ZUORD_CODE", IDENTIFICATION_CODE, 3400, 29, 3411, 3414, 25},
    {"ZUORD_CARD", IDENTIFICATION_CARD, 3401, 30, 3412, 3414, 25},
    {"ZUORD_DOOR", IDENTIFICATION_DOOR, 3402, 31, 3413, 3415, 16},
    {"ZUORD_FINGER", IDENTIFICATION_FINGER, 3403, 53, 3409, 3414, 25},
};

} // namespace

const DGKind *fDGKind(const QString &key)
{
    for (const DGKind &k : kKinds) {
        if (key == QLatin1String(k.key))
            return &k;
    }
    return nullptr;
}

QString fInterfaceFilter(const Basiswerte &b)
{
    QString filter;
    if (b.rowPresent) {
        // Interfaces 1 to 4 read protoOverInt[0] to [3]: flags set for 1 and 3 build " AND
        // (InterfaceNr = 1 OR InterfaceNr = 3".
        for (int n = 1; n <= 4; ++n) {
            if (!b.protoOverInt[size_t(n - 1)])
                continue;
            filter += filter.isEmpty() ? QStringLiteral(" AND (") : QStringLiteral(" OR ");
            filter += QStringLiteral("InterfaceNr = ") + QString::number(n);
        }
    }
    // The closing parenthesis is added only when some interface was listed; otherwise the clause
    // falls back to InterfaceNr = 0.
    return filter.isEmpty() ? QStringLiteral(" AND InterfaceNr = 0") : filter + QLatin1Char(')');
}

QString fZuordnungenQuery(const QString &interfaceFilter, int orderColumn, int identification,
                          const QString &codeCardDoorVal)
{
    const bool finger = identification == IDENTIFICATION_FINGER;
    // Fingerprints sort by the caller's SQL expression for the identifier, the other kinds by the
    // raw CodeCardDoor column.
    const QString id = finger ? codeCardDoorVal : QStringLiteral("CodeCardDoor");
    // Descriptions sort as the evaluation grid sorts texts (case and umlauts
    // folded), not in byte order.
    const QString desc = QStringLiteral("Beschreibung COLLATE ") + QLatin1String(db::kGermanCollation);
    QString order;
    // Each order puts the clicked column first; any value outside 1 to 3, 0 included, gives the
    // InterfaceNr-first order.
    switch (orderColumn) {
    case 1:
        order = QStringLiteral(" ORDER BY %1, InterfaceNr, %2, DatenHerkunft").arg(id, desc);
        break;
    case 2:
        order = QStringLiteral(" ORDER BY %2, InterfaceNr, %1, DatenHerkunft").arg(id, desc);
        break;
    case 3:
        order = QStringLiteral(" ORDER BY DatenHerkunft, %2, InterfaceNr, %1").arg(id, desc);
        break;
    default:
        order = QStringLiteral(" ORDER BY InterfaceNr, %1, %2, DatenHerkunft").arg(id, desc);
        break;
    }
    return QStringLiteral("SELECT * from Zuordnungen WHERE Identification = ?") + interfaceFilter + order;
}

} // namespace kape::ausw
