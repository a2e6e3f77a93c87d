// Helpers shared by the database files (Database.cpp, RecordSet.cpp,
// Schema.cpp): error classification and texts, the stored forms of bound
// values, running one statement, and looking up tables and views.  Private to
// platform/db; nothing outside includes it.
#pragma once

#include "platform/db/Database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace kape::db::detail {

ErrorKind kindOf(const QSqlError &e);

QString errorText(const QSqlDatabase &db, const QSqlError &e, const QString &sql, ErrorKind kind);

// Values as they are stored: dates as ISO text, yes/no as -1/0.
QVariant storedForm(const QVariant &v);

struct ExecOutcome {
    bool ok = false;
    QString error;
    ErrorKind kind = ErrorKind::None;
    int rowsAffected = 0;
    QVariant lastInsertId;
};

bool runOn(const QSqlDatabase &db, QSqlQuery &q, const QString &sql, const QVariantList *pos,
           const QVariantMap *named, ExecOutcome &out);
bool runOn(const QSqlDatabase &db, const QString &sql, const QVariantList &pos, ExecOutcome &out);

// "table" / "view" / "" for a name (case-insensitive).
QString objectType(const QSqlDatabase &db, const QString &name, QString *realName = nullptr);

bool isNumericType(const QVariant &v);

} // namespace kape::db::detail
