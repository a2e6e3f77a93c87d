// The filter dialog's value lists: what its value combos offer.
//
//   INTNR   each InterfaceNr found in StdEval once, ascending
//   ZKCODE, USER, FROM
//           each CodeCardID / User / Von found once, merged and ordered by
//           the kape_de collation (so "Meier" and "MEIER" are one entry);
//           NULL and '' each give an empty entry
//   ZGART   texts 2300-2303 (code, card, fingerprint, start or stop)
//   STATUS  texts 2310-2313 (granted, refused or not answered, not
//           acknowledged, replaced or closed)
// The position of a ZGART / STATUS entry is its code's position in
// FilterConditions.h's valueCodes().
#pragma once

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>

namespace kape::ausw {

// The SELECT of a database list (INTNR, ZKCODE, USER, FROM); "" for others.
QString valueListSql(const QString &key);
// True for the keys read from the database.
bool isDatabaseValueList(const QString &key);
// Reads a database list.  Errors are not reported: the list holds what was
// read before the error (*failed is set when given).
QStringList readValueList(db::Database &db, const QString &key, bool *failed = nullptr);
// The fixed lists (ZGART, STATUS) in the current language; empty for others.
QStringList fixedValueList(const QString &key);

} // namespace kape::ausw
