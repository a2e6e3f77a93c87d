// An event database for the evaluation tests, with helpers to add events
// and to watch what reaches SQLite.
#pragma once

#include "platform/db/Database.h"

#include <QSqlDriver>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

namespace evaltest {

struct Ev {
    QVariant iface, mode, code, user, von, when, status;
};

inline QVariant null()
{
    return QVariant();
}

// An empty user is stored as '' (an empty QString without storage binds NULL).
inline QVariant text(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) {
        QString s;
        s.reserve(1);
        return s;
    }
    return v;
}

struct EventDb {
    QTemporaryDir dir;
    QString path;
    kape::db::Database db;
    EventDb()
    {
        path = dir.filePath("KAPE_E_00000001.MDB");
        QString err;
        EXPECT_TRUE(kape::db::createFromSchema(path, "eval_template", &err)) << err.toStdString();
        EXPECT_TRUE(db.open(path, kape::db::OpenOptions{true})) << db.lastError().toStdString();
    }
    qint64 add(const Ev &e)
    {
        EXPECT_TRUE(db.exec("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, "
                            "Date_Time, Status) VALUES (?, ?, ?, ?, 17, ?, ?, ?)",
                            {e.iface, e.mode, e.code, text(e.user), e.von, e.when, e.status}))
            << db.lastError().toStdString();
        return db.lastInsertId().toLongLong();
    }
    sqlite3 *handle() const
    {
        const QVariant h = db.connection().driver()->handle();
        return *static_cast<sqlite3 *const *>(h.data());
    }
    int count(const QString &table)
    {
        return db.scalar("SELECT count(*) FROM " + table).toInt();
    }
    // Nr of every row, by a plain query with the given ORDER BY.
    std::vector<qint64> reference(const QString &where, const QVariantList &values, const QString &orderBy)
    {
        std::vector<qint64> out;
        kape::db::Query q = db.query("SELECT Nr FROM StdEval" + (where.isEmpty() ? QString() : " WHERE " + where)
                                         + " " + orderBy,
                                     values);
        while (q.next())
            out.push_back(q.value(0).toLongLong());
        return out;
    }
};

// Records the text of every statement that SQLite runs on a connection.
struct StatementTrace {
    sqlite3 *h;
    QStringList statements;
    QStringList expanded;    // the same with the bound values written in
    explicit StatementTrace(sqlite3 *handle) : h(handle)
    {
        sqlite3_trace_v2(h, SQLITE_TRACE_STMT, &StatementTrace::cb, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(h, 0, nullptr, nullptr); }
    static int cb(unsigned, void *ctx, void *p, void *)
    {
        auto *self = static_cast<StatementTrace *>(ctx);
        auto *st = static_cast<sqlite3_stmt *>(p);
        self->statements << QString::fromUtf8(sqlite3_sql(st));
        char *x = sqlite3_expanded_sql(st);
        self->expanded << QString::fromUtf8(x);
        sqlite3_free(x);
        return 0;
    }
};

} // namespace evaltest
