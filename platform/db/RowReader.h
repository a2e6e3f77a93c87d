// A forward-only reader of one statement's rows over the SQLite C API: what
// an export uses to stream a million rows without a value object per cell.
//
// What it guarantees:
//   * The file is opened read-only (it is never created, its journal mode is
//     left alone) with the busy timeout every connection of the program has,
//     and with memory-mapped reads up to `mmapBytes` (PRAGMA mmap_size).
//   * jet_like and the kape_de collation are registered on the connection,
//     so any statement that the evaluation's translator writes runs here as
//     it runs through Qt Sql.
//   * Every value is a bound parameter (bind() takes them as the Qt
//     connections do: texts, integers, reals, NULL; an empty text is '').
//   * A value read is handed over as SQLite holds it: a text as its UTF-8
//     bytes (no copy), valid until the next step.
//   * The statement is reset (its read transaction ended) at the end of the
//     rows, on a failure and when the reader goes away, so the logging
//     program's checkpoints go on.
#pragma once

#include <QString>
#include <QVariantList>

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kape::db {

struct RowReaderOptions {
    int busyTimeoutMs = 5000;
    qint64 mmapBytes = qint64(256) << 20;
};

class RowReader {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    RowReader() = default;
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // Opens the database file read-only; false (error()) when it cannot.
    bool open(const QString &path, const RowReaderOptions &options = {});
    // Prepares `sql` with its values bound; false (error()) on a failure.
    bool prepare(const QString &sql, const QVariantList &values);
    // The next row; false at the end or on a failure (error() then set).
    bool next();
    int columnCount() const;

    Type type(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // Text (or a blob's bytes) of the current row, UTF-8.
    std::string_view text(int column) const;

    QString error() const { return error_; }

private:
    void finish();
    QString dbError(const char *what) const;

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    QString error_;
};

} // namespace kape::db
