// The rules of the assignment grid (frmShowDatengrundlage) apart from its
// widgets: the four kinds of assignment, the interface filter, the row query
// in each order, and the grid's columns.
#pragma once

#include "shared/Assignments.h"

#include <QString>

#include <array>

namespace kape::ausw {

// One kind of assignment as the tree key selects it.
struct DGKind {
    const char *key;               // "ZUORD_CODE", ...
    int identification;            // Zuordnungen.Identification: 1 code, 2 card, 3 door, 4 fingerprint
    qint32 heading;                // text of the heading
    qint32 helpContext;            // the form's help topic
    qint32 codeCardDoorCaption;    // caption of the identifier column
    qint32 descriptionCaption;     // caption of the description column
    int descriptionLimit;          // most characters that can be typed into a description
};

// The kind of a tree key; nullptr for any other text.
const DGKind *fDGKind(const QString &key);

// The grid's columns, in order: field, caption (0: the kind's), width in
// twips, editable.
struct DGColumn {
    const char *field;
    qint32 caption;
    int widthTwips;
    bool editable;
};
inline constexpr std::array<DGColumn, 4> kDGColumns{{
    {"InterfaceNr", 3410, 1000, false},
    {"CodeCardDoor", 0, 2100, false},
    {"Beschreibung", 0, 2650, true},
    {"DatenHerkunft", 3416, 1700, false},
}};
// DatenHerkunft 0 to 3 is shown as the texts 3417 to 3420.
inline constexpr qint32 kDatenHerkunftText0 = 3417;

// The interface part of the row query: the interfaces on which logging has
// run, " AND (InterfaceNr = 1 OR InterfaceNr = 3)"; none (or no row in
// Basiswerte): " AND InterfaceNr = 0", which matches no row.
QString fInterfaceFilter(const Basiswerte &b);

// The row query of a kind, ordered by the grid column clicked (0 to 3; the
// rows open in the order of column 0). The kind is bound as the one
// parameter. Descriptions sort by the kape_de collation. Fingerprints sort
// by the numeric value of their identifier
// (codeCardDoorVal, the SQL of gsCodeCardDoorVal), the other kinds as text.
QString fZuordnungenQuery(const QString &interfaceFilter, int orderColumn, int identification,
                          const QString &codeCardDoorVal);

} // namespace kape::ausw
