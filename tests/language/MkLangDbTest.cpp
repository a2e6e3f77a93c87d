// The language database builder: good sources give the tables, malformed
// rows stop the build and leave no database behind.
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

#ifdef KAPE_TOOL_MKLANGDB

// The header every source here starts with: ID plus six language columns. A valid row therefore
// has seven tab-separated fields, and the column counts in the error messages below are measured
// against that seven.
const QByteArray kHeader = "ID\tGerman\tEnglish\tFrench\tItalian\tDutch\tDanish\n";

// Outcome of one builder run. The exit code becomes -1 when the process did not exit normally, so
// a crash can never pass a check for 0. The stderr text is kept for failure messages.
struct ToolRun {
    int exitCode;
    QString err;
};

ToolRun runTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KAPE_TOOL_MKLANGDB), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

// ASSERT_TRUE inside a void helper returns only from this helper. The failure is still recorded
// against the calling test.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

TEST(MkLangDb, BuildsTablesFromSources)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("Dazuduvivu.tsv"));
    const QString b = dir.filePath(QStringLiteral("Vazarurerererod.tsv"));
    writeFile(a, "# comment\n\n" + kHeader + "7\tsieben\tseven\tsept\tsette\tzeven\tsyv\n"
                 "-2\tzwei\\nZeilen\ttwo\\tcols\tdeux\tdue\ttwee\tto\\\\x\r\n");
    // Reuses ID 7 from the first file. This passes because it goes into a different table; the
    // "given twice" rejection below concerns a repeat within one file.
    writeFile(b, kHeader + "7\tS\tS\tS\tS\tS\tS\n");
    const QString out = dir.filePath(QStringLiteral("KAPE_Lng.mdb"));
    // Output path first, then the sources. Each source becomes a table named after its file name
    // without ".tsv".
    const ToolRun r = runTool({out, a, b});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral(".tmp")));
    {
        // A named connection, scoped in a block, so db and q are gone before removeDatabase. Qt
        // needs that to drop the connection cleanly.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mkt"));
        db.setDatabaseName(out);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // ORDER BY ID puts -2 before 7, so the escaped row comes first.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM Dazuduvivu ORDER BY ID")));
        const QSqlRecord rec = q.record();
        ASSERT_EQ(rec.count(), 7);
        EXPECT_EQ(rec.fieldName(0), QStringLiteral("ID"));
        EXPECT_EQ(rec.fieldName(1), QStringLiteral("German"));
        EXPECT_EQ(rec.fieldName(6), QStringLiteral("Danish"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), -2);
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("zwei\nZeilen"));
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("two\tcols"));
        // The C++ literal "to\\\\x" puts to\\x in the file, and that is stored as to\x.
        EXPECT_EQ(q.value(6).toString(), QStringLiteral("to\\x"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("sept"));
        EXPECT_FALSE(q.next());
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")));
        ASSERT_TRUE(q.next());
        // "delete" journal mode means the database is a single file, with no write-ahead log
        // beside it.
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("delete"));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM Vazarurerererod")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mkt"));
}

TEST(MkLangDb, RejectsMalformedSources)
{
    struct Case {
        const char *name;
        QByteArray content;
        const char *message;
    };
    // Each case gives a source and a fragment its stderr must contain. For example, ID plus five
    // texts is 6 columns. 4294967296 is 2^32, and the empty fourth field falls under the French
    // header.
    const std::vector<Case> cases = {
        {"too few columns", kHeader + "1\ta\tb\tc\td\te\n", "6 columns, expected 7"},
        {"too many columns", kHeader + "1\ta\tb\tc\td\te\tf\tg\n", "8 columns, expected 7"},
        {"duplicate number", kHeader + "1\ta\tb\tc\td\te\tf\n1\ta\tb\tc\td\te\tf\n", "given twice"},
        {"number not whole", kHeader + "1.5\ta\tb\tc\td\te\tf\n", "not a whole number"},
        {"number too large", kHeader + "4294967296\ta\tb\tc\td\te\tf\n", "not a whole number"},
        {"empty text", kHeader + "1\ta\tb\t\td\te\tf\n", "has no French text"},
        {"bad escape", kHeader + "1\ta\\q\tb\tc\td\te\tf\n", "bad escape"},
        {"no header", "1\ta\tb\tc\td\te\tf\n", "header"},
        {"not UTF-8", kHeader + "1\ta\xff\tb\tc\td\te\tf\n", "UTF-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("Dazuduvivu.tsv"));
        writeFile(src, c.content);
        const QString out = dir.filePath(QStringLiteral("KAPE_Lng.mdb"));
        // Pre-existing output with known content. A failed build must neither replace nor delete
        // it.
        writeFile(out, "previous");
        const ToolRun r = runTool({out, src});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << qPrintable(r.err);
        // The previous output stays as it was; no temporary file is left.
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("previous"));
        EXPECT_FALSE(QFile::exists(out + QStringLiteral(".tmp")));
    }
}

TEST(MkLangDb, RejectsDifferentHeaders)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A.tsv"));
    const QString b = dir.filePath(QStringLiteral("B.tsv"));
    writeFile(a, kHeader + "1\ta\tb\tc\td\te\tf\n");
    // Identical except "Deutsch" for "German". Sources whose headers differ must fail, and with no
    // earlier output none is created.
    writeFile(b, "ID\tDeutsch\tEnglish\tFrench\tItalian\tDutch\tDanish\n1\ta\tb\tc\td\te\tf\n");
    const ToolRun r = runTool({dir.filePath(QStringLiteral("out.mdb")), a, b});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.mdb"))));
}

#endif

}  // namespace
