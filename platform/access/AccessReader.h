// Reading the programming software's Access (Jet) files.
//
// The tables asked for are copied into an open SQLite database (normally an
// in-memory one, kape::db::Database opened on ":memory:"), where the callers
// run their queries with bound values. Nothing holds the Access file open
// once load() or tableNames() has returned.
//
// AccessReader is the interface the forms use; MdbReader is the real one and
// SqliteFixtureReader the one tests put in its place.
//
// MdbReader runs mdbtools' libmdb in a child process, kape-mdbcopy (beside
// the program binaries), under a time limit: a damaged file that makes the
// library hang or crash gives an error, never a hang or fewer rows. Table
// and column names, and the file name's last component, are matched without
// regard to case. The copy keeps the library's forms of the values (see
// platform/access/mdbcopy/main.cpp): yes/no -1/0, whole numbers INTEGER,
// dates 'yyyy-MM-dd HH:mm:ss' text, text UTF-8 (Jet 3 text read as code page
// 1252), an empty text as NULL. A table whose rows cannot all be read (fewer
// than its row count) is an error.
//
// load() is all or nothing: on any error the target database is unchanged
// and *error tells why (file, table or column named).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kape::db {
class Database;
}

namespace kape::access {

// One table to copy: its name, and the columns (none = every column the
// reader can copy). In the target the table and the columns carry the names
// as written here.
struct TableRequest {
    QString table;
    QStringList columns;
};

class AccessReader {
public:
    virtual ~AccessReader() = default;
    // The user tables of `file`, in the file's order; nullopt on an error.
    virtual std::optional<QStringList> tableNames(const QString &file, QString *error) = 0;
    // Copies the tables into `target`, which must not hold them yet.
    virtual bool load(const QString &file, const std::vector<TableRequest> &tables,
                      db::Database &target, QString *error) = 0;
};

class MdbReader : public AccessReader {
public:
    struct Options {
        // The helper program; empty = kape-mdbcopy beside this program.
        QString helperPath;
        // How long one run of the helper may take.
        int timeoutMs = 30000;
    };
    MdbReader() = default;
    explicit MdbReader(Options options) : m_options(std::move(options)) {}

    std::optional<QStringList> tableNames(const QString &file, QString *error) override;
    bool load(const QString &file, const std::vector<TableRequest> &tables, db::Database &target,
              QString *error) override;

private:
    Options m_options;
};

// Reads SQLite files in place of Access files (test fixtures): the same
// name matching and the same all-or-nothing copy.
class SqliteFixtureReader : public AccessReader {
public:
    std::optional<QStringList> tableNames(const QString &file, QString *error) override;
    bool load(const QString &file, const std::vector<TableRequest> &tables, db::Database &target,
              QString *error) override;
};

// Copies tables out of the SQLite file `source` into `target` (names matched
// without regard to case). All or nothing.
bool copyTablesFromSqlite(const QString &source, const std::vector<TableRequest> &tables,
                          db::Database &target, QString *error);

} // namespace kape::access
