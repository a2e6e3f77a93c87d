// kape-mdbcopy: reads an Access (Jet) file through mdbtools' libmdb and
// writes the tables asked for into a new SQLite file. It runs as a child of
// the programs (platform/access/AccessReader), so that a damaged file that
// makes the library hang or crash takes only this process down.
//
//   kape-mdbcopy --list FILE
//       the user tables (no system tables), one name a line, UTF-8
//   kape-mdbcopy FILE OUT --table NAME [--column NAME ...] [--table ...]
//       copies each table (the columns given, or all of them) into OUT,
//       a new SQLite file, under the names as given on the command line
//
// Table and column names are matched without regard to case. The file is
// only read. Text of Jet 3 files is taken as code page 1252 (the library's
// default) and written as UTF-8.
//
// Stored values: yes/no as -1/0; whole numbers as INTEGER; single and double
// as REAL; currency and decimal as NUMERIC; dates as 'yyyy-MM-dd HH:mm:ss'
// text; text, memo and replication ids as TEXT. The library hands out no
// difference between NULL and an empty text: both are stored as NULL.
// OLE object and binary columns are not copied (asked for by name, they are
// an error; with no column list they are left out).
//
// A table yields fewer rows than its row count says: error (the file is
// damaged), nothing is written. Exit status 0 on success, 1 on an error
// (one line "kape-mdbcopy: <reason>" on standard error), 2 on a usage error.
#include <glib.h>
#include <mdbtools.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *kPrefix = "kape-mdbcopy: ";
constexpr std::size_t kBindSize = 256 * 1024;  // a memo of 64 K characters in UTF-8

// Our own output and messages. The library writes warnings to the standard
// streams (on a damaged file, endlessly), so those go to /dev/null.
std::FILE *g_out = stdout;
std::FILE *g_err = stderr;

void silenceLibrary()
{
    const int outFd = ::dup(1);
    const int errFd = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (outFd < 0 || errFd < 0 || null < 0)
        return;
    g_out = ::fdopen(outFd, "w");
    g_err = ::fdopen(errFd, "w");
    if (!g_out || !g_err) {
        g_out = stdout;
        g_err = stderr;
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
}

[[noreturn]] void fail(const std::string &reason)
{
    std::fflush(g_out);
    std::fprintf(g_err, "%s%s\n", kPrefix, reason.c_str());
    std::fflush(g_err);
    std::_Exit(1);
}

[[noreturn]] void usage()
{
    std::fprintf(g_err,
                 "usage: kape-mdbcopy --list FILE\n"
                 "       kape-mdbcopy FILE OUT --table NAME [--column NAME ...] [--table ...]\n");
    std::fflush(g_err);
    std::_Exit(2);
}

bool sameName(const char *a, const char *b)
{
    gchar *fa = g_utf8_casefold(a, -1);
    gchar *fb = g_utf8_casefold(b, -1);
    const bool same = std::strcmp(fa, fb) == 0;
    g_free(fa);
    g_free(fb);
    return same;
}

std::string quoteId(const std::string &name)
{
    std::string q = "\"";
    for (char c : name) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + '"';
}

struct Request {
    std::string table;
    std::vector<std::string> columns;
};

MdbHandle *openFile(const char *path)
{
    MdbHandle *mdb = mdb_open(path, MDB_NOFLAGS);
    if (!mdb)
        fail(std::string(path) + ": not an Access database, or it cannot be read");
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        fail(std::string(path) + ": the list of tables cannot be read");
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_shortdate_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_boolean_fmt_numbers(mdb);
    mdb_set_bind_size(mdb, kBindSize);
    return mdb;
}

std::vector<MdbCatalogEntry *> userTables(MdbHandle *mdb)
{
    std::vector<MdbCatalogEntry *> out;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
            out.push_back(entry);
    }
    return out;
}

enum class Kind { Yes, Integer, Real, Numeric, Text, Unsupported };

Kind kindOf(int colType)
{
    switch (colType) {
    case MDB_BOOL: return Kind::Yes;
    case MDB_BYTE: case MDB_INT: case MDB_LONGINT: case MDB_COMPLEX: return Kind::Integer;
    case MDB_FLOAT: case MDB_DOUBLE: return Kind::Real;
    case MDB_MONEY: case MDB_NUMERIC: return Kind::Numeric;
    case MDB_DATETIME: case MDB_TEXT: case MDB_MEMO: case MDB_REPID: return Kind::Text;
    default: return Kind::Unsupported;
    }
}

const char *declType(Kind k)
{
    switch (k) {
    case Kind::Yes: case Kind::Integer: return "INTEGER";
    case Kind::Real: return "REAL";
    case Kind::Numeric: return "NUMERIC";
    default: return "TEXT";
    }
}

struct Db {
    sqlite3 *h = nullptr;
    ~Db() { if (h) sqlite3_close(h); }
    void exec(const std::string &sql)
    {
        char *err = nullptr;
        if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string text = err ? err : "unknown error";
            sqlite3_free(err);
            fail("writing the copy failed: " + text);
        }
    }
};

void copyTable(MdbHandle *mdb, const std::vector<MdbCatalogEntry *> &tables, const Request &req,
               Db &out)
{
    MdbCatalogEntry *entry = nullptr;
    for (MdbCatalogEntry *e : tables) {
        if (sameName(e->object_name, req.table.c_str())) {
            entry = e;
            break;
        }
    }
    if (!entry)
        fail("table \"" + req.table + "\" not found");
    MdbTableDef *table = mdb_read_table(entry);
    if (!table)
        fail("table \"" + req.table + "\" cannot be read");
    if (!mdb_read_columns(table))
        fail("the columns of table \"" + req.table + "\" cannot be read");

    struct Bound {
        std::string name;  // as it goes into the copy
        int colNum = 0;    // 1-based
        Kind kind = Kind::Text;
        std::unique_ptr<char[]> buf;
        int len = 0;
    };
    std::vector<Bound> bound;
    auto column = [&](unsigned i) {
        return static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
    };
    if (req.columns.empty()) {
        for (unsigned i = 0; i < table->num_cols; ++i) {
            if (kindOf(column(i)->col_type) != Kind::Unsupported)
                bound.push_back({column(i)->name, static_cast<int>(i + 1),
                                 kindOf(column(i)->col_type), nullptr, 0});
        }
    } else {
        for (const std::string &name : req.columns) {
            int found = -1;
            for (unsigned i = 0; i < table->num_cols; ++i) {
                if (sameName(column(i)->name, name.c_str())) {
                    found = static_cast<int>(i);
                    break;
                }
            }
            if (found < 0)
                fail("column \"" + name + "\" not found in table \"" + req.table + "\"");
            const Kind k = kindOf(column(found)->col_type);
            if (k == Kind::Unsupported)
                fail("column \"" + name + "\" of table \"" + req.table
                     + "\" holds binary data, which is not copied");
            bound.push_back({name, found + 1, k, nullptr, 0});
        }
    }
    if (bound.empty())
        fail("table \"" + req.table + "\" has no column that can be copied");

    std::string create = "CREATE TABLE " + quoteId(req.table) + " (";
    std::string insert = "INSERT INTO " + quoteId(req.table) + " VALUES (";
    for (std::size_t i = 0; i < bound.size(); ++i) {
        create += (i ? ", " : "") + quoteId(bound[i].name) + " " + declType(bound[i].kind);
        insert += i ? ", ?" : "?";
        bound[i].buf = std::make_unique<char[]>(kBindSize);
        if (mdb_bind_column(table, bound[i].colNum, bound[i].buf.get(), &bound[i].len) < 0)
            fail("column \"" + bound[i].name + "\" cannot be read");
    }
    out.exec(create + ")");

    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(out.h, (insert + ")").c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        fail(std::string("writing the copy failed: ") + sqlite3_errmsg(out.h));
    unsigned long rows = 0;
    mdb_rewind_table(table);
    while (mdb_fetch_row(table)) {
        for (std::size_t i = 0; i < bound.size(); ++i) {
            const Bound &b = bound[i];
            const int p = static_cast<int>(i + 1);
            if (b.kind == Kind::Yes) {
                sqlite3_bind_int(stmt, p, std::strcmp(b.buf.get(), "1") == 0 ? -1 : 0);
            } else if (b.len == 0) {
                sqlite3_bind_null(stmt, p);
            } else if (b.kind == Kind::Integer) {
                sqlite3_bind_int64(stmt, p, std::strtoll(b.buf.get(), nullptr, 10));
            } else if (b.kind == Kind::Real) {
                sqlite3_bind_double(stmt, p, std::strtod(b.buf.get(), nullptr));
            } else {
                sqlite3_bind_text(stmt, p, b.buf.get(), -1, SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fail(std::string("writing the copy failed: ") + sqlite3_errmsg(out.h));
        sqlite3_reset(stmt);
        ++rows;
    }
    sqlite3_finalize(stmt);
    if (rows < table->num_rows)
        fail("table \"" + req.table + "\": only " + std::to_string(rows) + " of "
             + std::to_string(table->num_rows) + " rows could be read (the file is damaged)");
    mdb_free_tabledef(table);
}

} // namespace

int main(int argc, char **argv)
{
    silenceLibrary();
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
        MdbHandle *mdb = openFile(argv[2]);
        for (MdbCatalogEntry *e : userTables(mdb))
            std::fprintf(g_out, "%s\n", e->object_name);
        mdb_close(mdb);
        return std::fflush(g_out) == 0 ? 0 : 1;
    }
    if (argc < 5)
        usage();
    std::vector<Request> requests;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            usage();
        if (std::strcmp(argv[i], "--table") == 0)
            requests.push_back({argv[i + 1], {}});
        else if (std::strcmp(argv[i], "--column") == 0 && !requests.empty())
            requests.back().columns.emplace_back(argv[i + 1]);
        else
            usage();
    }
    if (requests.empty())
        usage();

    MdbHandle *mdb = openFile(argv[1]);
    const std::vector<MdbCatalogEntry *> tables = userTables(mdb);

    Db out;
    if (sqlite3_open_v2(argv[2], &out.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        fail(std::string(argv[2]) + ": the copy cannot be created");
    out.exec("PRAGMA journal_mode = OFF");
    out.exec("BEGIN");
    for (const Request &r : requests)
        copyTable(mdb, tables, r, out);
    out.exec("COMMIT");
    mdb_close(mdb);
    std::fflush(g_err);
    return 0;
}
