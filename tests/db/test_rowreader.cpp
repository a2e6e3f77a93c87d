// The export's row reader: a read-only connection of the SQLite C API with
// the program's busy timeout, memory-mapped reads, our SQL functions and
// collation, bound values as the Qt connections bind them, and a statement
// that lets go of the file at its end.
#include "platform/db/Database.h"
#include "platform/db/RowReader.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kape::db;

namespace {

QString text(const RowReader &r, int c)
{
    const std::string_view t = r.text(c);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

QString makeNames(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("names.db");
    Database db;
    OpenOptions o;
    o.createIfMissing = true;
    EXPECT_TRUE(db.open(path, o)) << db.lastError().toStdString();
    EXPECT_TRUE(db.exec("CREATE TABLE t (n INTEGER, s TEXT, r REAL)"));
    const QList<QVariantList> rows = {
        {1, QStringLiteral("Zander"), 1.5},    {2, QStringLiteral("Müller"), QVariant()},
        {3, QStringLiteral("muller"), 2.0},    {4, QStringLiteral("Ärger"), -0.25},
        {5, QVariant(), 3.0},                  {6, QStringLiteral("Mueller"), 4.0},
        {7, QStringLiteral("Brot, \"frisch\""), 5.0},
    };
    for (const QVariantList &r : rows)
        EXPECT_TRUE(db.exec("INSERT INTO t VALUES (?, ?, ?)", r)) << db.lastError().toStdString();
    return path;
}

} // namespace

TEST(RowReader, BoundRowsInOurOrderWithOurFunctions)
{
    QTemporaryDir dir;
    const QString path = makeNames(dir);
    RowReader r;
    RowReaderOptions o;
    o.busyTimeoutMs = 1234;
    o.mmapBytes = 1 << 20;
    ASSERT_TRUE(r.open(path, o)) << r.error().toStdString();

    struct Pragma {
        const char *sql;
        qint64 value;
    };
    for (const Pragma &p : {Pragma{"PRAGMA busy_timeout", 1234}, Pragma{"PRAGMA mmap_size", 1 << 20},
                            Pragma{"PRAGMA query_only", 0}}) {
        SCOPED_TRACE(p.sql);
        ASSERT_TRUE(r.prepare(p.sql, {})) << r.error().toStdString();
        ASSERT_TRUE(r.next()) << r.error().toStdString();
        EXPECT_EQ(r.integer(0), p.value);
        EXPECT_FALSE(r.next());
    }

    // jet_like's wildcards and case, the German order, bound values.
    ASSERT_TRUE(r.prepare("SELECT n, s, r FROM t WHERE jet_like(s, ?) = 1 AND n >= ? ORDER BY s COLLATE kape_de, n",
                          {QStringLiteral("*R*"), 2}))
        << r.error().toStdString();
    QStringList names;
    QList<RowReader::Type> realTypes;
    while (r.next()) {
        EXPECT_EQ(r.type(0), RowReader::Type::Integer);
        EXPECT_EQ(r.type(1), RowReader::Type::Text);
        names << QStringLiteral("%1:%2").arg(r.integer(0)).arg(text(r, 1));
        realTypes << r.type(2);
    }
    EXPECT_TRUE(r.error().isEmpty()) << r.error().toStdString();
    EXPECT_EQ(names, QStringList({"4:Ärger", "7:Brot, \"frisch\"", "6:Mueller", "3:muller", "2:Müller"}));
    EXPECT_EQ(realTypes, QList<RowReader::Type>({RowReader::Type::Real, RowReader::Type::Real, RowReader::Type::Real,
                                                 RowReader::Type::Real, RowReader::Type::Null}));

    // Values bind as the Qt connections bind them: an empty text is '',
    // no value is NULL, a real stays a real, a date is text.
    ASSERT_TRUE(r.prepare("SELECT ? IS NULL, ? = '', ? IS NULL, typeof(?), typeof(?), ?",
                          {QString(""), QString(""), QVariant(), 2.5, qint64(1) << 40,
                           QStringLiteral("2024-03-01 07:00:00")}))
        << r.error().toStdString();
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.integer(0), 0);
    EXPECT_EQ(r.integer(1), 1);
    EXPECT_EQ(r.integer(2), 1);
    EXPECT_EQ(text(r, 3), "real");
    EXPECT_EQ(text(r, 4), "integer");
    EXPECT_EQ(text(r, 5), "2024-03-01 07:00:00");
}

TEST(RowReader, RefusesWritesAndReportsFailures)
{
    QTemporaryDir dir;
    const QString path = makeNames(dir);
    RowReader r;
    ASSERT_TRUE(r.open(path));
    // Read-only: a write fails with SQLite's reason, the rows stay.
    ASSERT_TRUE(r.prepare("DELETE FROM t", {}));
    EXPECT_FALSE(r.next());
    EXPECT_TRUE(r.error().contains("readonly")) << r.error().toStdString();
    // A statement that does not take the values given, or is no SQL.
    EXPECT_FALSE(r.prepare("SELECT n FROM t WHERE n = ?", {}));
    EXPECT_TRUE(r.error().contains("takes 1 values, 0 given")) << r.error().toStdString();
    EXPECT_FALSE(r.prepare("SELEKT 1", {}));
    EXPECT_TRUE(r.error().contains("syntax error")) << r.error().toStdString();
    ASSERT_TRUE(r.prepare("SELECT count(*) FROM t", {}));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.integer(0), 7);

    // A missing file is not created.
    RowReader missing;
    const QString gone = dir.filePath("gone.db");
    EXPECT_FALSE(missing.open(gone));
    EXPECT_TRUE(missing.error().contains("does not exist")) << missing.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(gone));
}

// While rows are being read the reader holds its snapshot; at the end of the
// rows it lets go, so a writer's checkpoint empties the log again.
TEST(RowReader, LetsGoOfTheFileAtTheEndOfTheRows)
{
    QTemporaryDir dir;
    const QString path = makeNames(dir);
    Database writer;
    OpenOptions o;
    o.busyTimeoutMs = 100;  // the checkpoint waits no longer for the reader
    ASSERT_TRUE(writer.open(path, o));
    RowReader r;
    ASSERT_TRUE(r.open(path));
    ASSERT_TRUE(r.prepare("SELECT n FROM t ORDER BY n", {}));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.integer(0), 1);
    // A row written meanwhile is not among the rows being read.
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES (8, 'neu', 0)"));
    EXPECT_FALSE(writer.checkpointTruncate());
    int rows = 1;
    while (r.next())
        ++rows;
    EXPECT_EQ(rows, 7);
    EXPECT_TRUE(writer.checkpointTruncate()) << writer.lastError().toStdString();
}
