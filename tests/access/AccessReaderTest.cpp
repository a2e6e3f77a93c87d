// The Access reader over libmdb on a real Access file (nwind.mdb), its
// errors on bad and damaged files, and the SQLite fixture reader that tests
// of the forms use in its place.
#include "platform/access/AccessReader.h"
#include "platform/db/Database.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>
#include <vector>

using kape::access::MdbReader;
using kape::access::SqliteFixtureReader;
using kape::access::TableRequest;
using kape::db::Database;

namespace {

// nwind.mdb: the file that KAPE_NWIND_MDB names, else shared/testdata/access
// beside the repository (or beside the folder of worktrees). Without it the
// tests that need it skip with a message, except under CI (CI set), where a
// missing sample fails them.
const char *const kNwindVariable = "KAPE_NWIND_MDB";

// A named file that does not exist gives an empty path and no fallback to the source tree; the
// child run of AccessSampleMissing depends on this.
QString nwindPath()
{
    const QString named = qEnvironmentVariable(kNwindVariable);
    if (!named.isEmpty())
        return QFileInfo::exists(named) ? named : QString();
    QDir dir(QStringLiteral(KAPE_SOURCE_DIR));
    // Only the parents one to three levels above KAPE_SOURCE_DIR are tried, not the source folder
    // itself; cdUp failing at the root ends the loop early. For example, /home/x/repo tries
    // /home/x, /home and /.
    for (int up = 0; up < 3 && dir.cdUp(); ++up) {
        const QString p = dir.filePath(QStringLiteral("shared/testdata/access/nwind.mdb"));
        if (QFileInfo::exists(p))
            return p;
    }
    return {};
}

bool underCi()
{
    // Any non-empty value other than 0 and false counts, ignoring case and surrounding blanks:
    // CI=" True " is CI, CI=0 is not.
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "0" && ci != "false";
}

std::string missingNwindMessage()
{
    return "the Access sample nwind.mdb was not found: put it in shared/testdata/access/ "
           "beside the checkout (above " KAPE_SOURCE_DIR ") or name it in the variable "
           + std::string(kNwindVariable);
}

class AccessReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nwind = nwindPath();
        if (nwind.isEmpty()) {
            // FAIL returns from SetUp, so under CI the skip below is never reached and the test
            // counts as failed.
            if (underCi())
                FAIL() << missingNwindMessage();
            GTEST_SKIP() << missingNwindMessage();
        }
        // Each test gets a fresh in-memory SQLite target; the error test checks that it still has
        // no tables afterwards.
        ASSERT_TRUE(mem.open(QStringLiteral(":memory:"))) << mem.lastError().toStdString();
        ASSERT_TRUE(tmp.isValid());
    }

    QStringList run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        // Runs the libmdb command-line tools for reference output, which comes back split into
        // lines with empty lines dropped.
        EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    qint64 count(const QString &table)
    {
        // Quoting is needed because table names such as Order Details contain a blank.
        return mem.scalar(QStringLiteral("SELECT count(*) FROM ") + kape::db::quoteIdentifier(table))
            .toLongLong();
    }

    // A copy of nwind.mdb cut after `pages` pages of 2048 bytes.
    QString cutCopy(int pages)
    {
        // The cut length is pages times 2048 bytes; for example, 489 pages copies 1001472 bytes
        // from the start of the sample.
        QFile in(nwind);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QString path = tmp.filePath(QStringLiteral("cut%1.mdb").arg(pages));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(qint64(pages) * 2048));
        return path;
    }

    QString nwind;
    Database mem;
    QTemporaryDir tmp;
    MdbReader reader;
};

// mdb-export's CSV: fields separated by commas, text in double quotes with
// inner quotes doubled, a NULL as an empty unquoted field.
std::vector<QStringList> parseCsv(const QString &text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes, commas and newlines belong to the field; a doubled quote adds one quote
        // character and skips its twin.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            // An empty quoted field and a NULL both come out as an empty field, which matches the
            // test turning NULL into an empty QString.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    // Text without a final newline still yields its last row; with a trailing newline both are
    // empty here, so no empty row is added.
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows.push_back(row);
    }
    return rows;
}

TEST_F(AccessReaderTest, TableListEqualsMdbTables)
{
    QString error;
    const auto names = reader.tableNames(nwind, &error);
    ASSERT_TRUE(names.has_value()) << error.toStdString();
    // The names must match exactly in order, as mdb-tables -1 prints them one per line.
    EXPECT_EQ(*names, run(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), nwind}));
    EXPECT_TRUE(names->contains(QStringLiteral("Customers")));
}

TEST_F(AccessReaderTest, CustomersEqualMdbExport)
{
    QString error;
    // The table is requested in lower case and still loads; SQLite then finds it as customers or
    // Customers, since its names ignore ASCII case.
    ASSERT_TRUE(reader.load(nwind, {{QStringLiteral("customers"), {}}}, mem, &error))
        << error.toStdString();
    QProcess p;
    p.start(QStringLiteral("mdb-export"), {nwind, QStringLiteral("Customers")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const std::vector<QStringList> csv = parseCsv(QString::fromUtf8(p.readAllStandardOutput()));
    ASSERT_EQ(csv.size(), 92u);  // header and 91 rows
    const QStringList header = csv[0];
    // Column names and their order follow the Access table, as in mdb-export's header line.
    EXPECT_EQ(mem.columns(QStringLiteral("customers")), header);

    kape::db::Query q = mem.query(QStringLiteral("SELECT * FROM customers ORDER BY rowid"));
    std::size_t row = 1;
    while (q.next()) {
        ASSERT_LT(row, csv.size());
        QStringList mine;
        for (int c = 0; c < q.columnCount(); ++c)
            mine << (q.value(c).isNull() ? QString() : q.value(c).toString());
        EXPECT_EQ(mine, csv[row]) << "row " << row;
        ++row;
    }
    EXPECT_EQ(row, 92u);
    // Non-ASCII text must arrive intact: a lookup by the exact string finds the row.
    EXPECT_EQ(mem.scalar(QStringLiteral("SELECT count(*) FROM Customers WHERE CompanyName = ?"),
                         {QStringLiteral("K\u00f6niglich Essen")}).toInt(), 1);
    EXPECT_EQ(mem.scalar(QStringLiteral("SELECT CustomerID FROM Customers WHERE City = ?"),
                         {QStringLiteral("Lule\u00e5")}).toString(), QStringLiteral("BERGS"));
}

TEST_F(AccessReaderTest, OrdersWithChosenColumnsAndDates)
{
    QString error;
    // The requested names differ in case from the file's, and the target keeps them as requested
    // (orderid, OrderDate), as checked below.
    ASSERT_TRUE(reader.load(nwind,
                            {{QStringLiteral("ORDERS"), {QStringLiteral("orderid"),
                                                         QStringLiteral("OrderDate")}},
                             {QStringLiteral("order details"), {}}},
                            mem, &error))
        << error.toStdString();
    EXPECT_EQ(count(QStringLiteral("Orders")), 830);
    EXPECT_EQ(mem.columns(QStringLiteral("ORDERS")),
              (QStringList{QStringLiteral("orderid"), QStringLiteral("OrderDate")}));
    // Dates arrive as ISO text with a time part, and IDs as SQLite integers, not text.
    EXPECT_EQ(mem.scalar(QStringLiteral("SELECT OrderDate FROM Orders WHERE OrderID = ?"), {10330})
                  .toString(),
              QStringLiteral("1994-11-16 00:00:00"));
    EXPECT_EQ(mem.scalar(QStringLiteral("SELECT typeof(OrderID) FROM Orders LIMIT 1")).toString(),
              QStringLiteral("integer"));
    EXPECT_EQ(count(QStringLiteral("Order Details")), 2155);
}

TEST_F(AccessReaderTest, FileNameMatchedWithoutRegardToCaseAndNotHeldOpen)
{
    // Only an upper-case copy exists; the load asks for nwind.mdb and must find it whatever the
    // case of the name.
    const QString upper = tmp.filePath(QStringLiteral("NWIND.MDB"));
    ASSERT_TRUE(QFile::copy(nwind, upper));
    QString error;
    ASSERT_TRUE(reader.load(tmp.filePath(QStringLiteral("nwind.mdb")),
                            {{QStringLiteral("Shippers"), {}}}, mem, &error))
        << error.toStdString();
    EXPECT_EQ(count(QStringLiteral("Shippers")), 3);
    // Linux only: after the load, no open descriptor of this process may point at the copy.
    const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System);
    for (const QFileInfo &fd : fds)
        EXPECT_NE(fd.symLinkTarget(), upper);
}

struct BadCase {
    const char *name;
    std::vector<TableRequest> tables;
    const char *errorPart;  // the error names what went wrong
};

TEST_F(AccessReaderTest, ErrorsLeaveTheTargetUnchanged)
{
    const QString text = tmp.filePath(QStringLiteral("notes.mdb"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("This is a text file, not an Access database.\n");
    }
    struct FileCase {
        QString file;
        std::vector<TableRequest> tables;
        QString errorPart;
    };
    // Each case fails for its own reason: a missing table after a good one, a missing column, a
    // text file, or a missing file. The good first table must not stay behind.
    const std::vector<FileCase> cases = {
        {nwind, {{QStringLiteral("Customers"), {}}, {QStringLiteral("NoSuchTable"), {}}},
         QStringLiteral("\"NoSuchTable\" not found")},
        {nwind, {{QStringLiteral("Orders"), {QStringLiteral("OrderID"), QStringLiteral("Nope")}}},
         QStringLiteral("column \"Nope\" not found")},
        {text, {{QStringLiteral("Customers"), {}}}, QStringLiteral("not an Access database")},
        {tmp.filePath(QStringLiteral("missing.mdb")), {{QStringLiteral("Customers"), {}}},
         QStringLiteral("does not exist")},
    };
    for (const FileCase &c : cases) {
        QString error;
        EXPECT_FALSE(reader.load(c.file, c.tables, mem, &error)) << c.errorPart.toStdString();
        EXPECT_TRUE(error.contains(c.errorPart)) << error.toStdString();
        // The target has no table at all, so each load commits all requested tables or none.
        EXPECT_TRUE(mem.tables().isEmpty()) << c.errorPart.toStdString();
    }
    QString error;
    // tableNames reports the same error through an empty optional.
    EXPECT_FALSE(reader.tableNames(text, &error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("not an Access database"))) << error.toStdString();
}

TEST_F(AccessReaderTest, CutFilesGiveAnErrorNeverFewerRows)
{
    // The first option is left empty here; MissingHelperIsAnError puts a path there to make the
    // helper missing.
    MdbReader limited(MdbReader::Options{{}, 5000});
    const std::vector<std::pair<QString, qint64>> full = {
        {QStringLiteral("Customers"), 91}, {QStringLiteral("Orders"), 830},
        {QStringLiteral("Order Details"), 2155}};
    // Two cut points, each truncating the sample partway through.
    for (const int pages : {489, 736}) {
        const QString cut = cutCopy(pages);
        // Reopening :memory: gives an empty database, so the previous round's tables are gone.
        ASSERT_TRUE(mem.open(QStringLiteral(":memory:")));  // a fresh, empty one
        // All three together: the damage shows.
        QString error;
        std::vector<TableRequest> all;
        for (const auto &[table, rows] : full)
            all.push_back({table, {}});
        EXPECT_FALSE(limited.load(cut, all, mem, &error)) << pages;
        // The error text begins with the path of the cut file.
        EXPECT_TRUE(error.startsWith(cut)) << error.toStdString();
        EXPECT_TRUE(mem.tables().isEmpty());
        // One by one: each table comes whole or not at all.
        for (const auto &[table, rows] : full) {
            QString e;
            // A table lying wholly before the cut may load; if it loads, its row count must equal
            // the full count, never fewer.
            if (limited.load(cut, {{table, {}}}, mem, &e))
                EXPECT_EQ(count(table), rows) << pages << " " << table.toStdString();
            else
                EXPECT_FALSE(e.isEmpty());
        }
    }
}

TEST_F(AccessReaderTest, MissingHelperIsAnError)
{
    // The helper path names a file that does not exist in the temporary folder.
    MdbReader broken(MdbReader::Options{tmp.filePath(QStringLiteral("none")), 5000});
    QString error;
    EXPECT_FALSE(broken.load(nwind, {{QStringLiteral("Customers"), {}}}, mem, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
}

// This is a plain TEST that needs no nwind.mdb, so it runs even when the sample is absent.
TEST(SqliteFixtureReader, ReadsFixtureLikeAnAccessFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    {
        Database fx;
        kape::db::OpenOptions create;
        create.createIfMissing = true;
        // The file is created as KEKONF.MDB but opened below as kekonf.mdb, so this reader also
        // matches file names whatever their case.
        ASSERT_TRUE(fx.open(tmp.filePath(QStringLiteral("KEKONF.MDB")), create));
        ASSERT_TRUE(fx.exec(QStringLiteral("CREATE TABLE QXCodes (ProjNr INTEGER, Code TEXT, Text TEXT)")));
        ASSERT_TRUE(fx.exec(QStringLiteral("INSERT INTO QXCodes VALUES (?, ?, ?)"),
                            {7, QStringLiteral("0123"), QStringLiteral("M\u00fcller's")}));
    }
    Database mem;
    ASSERT_TRUE(mem.open(QStringLiteral(":memory:")));
    SqliteFixtureReader reader;
    const QString file = tmp.filePath(QStringLiteral("kekonf.mdb"));
    QString error;
    ASSERT_EQ(reader.tableNames(file, &error), QStringList{QStringLiteral("QXCodes")});
    // Table and column names are accepted in any case, and an unknown column fails with the same
    // wording as MdbReader.
    EXPECT_FALSE(reader.load(file, {{QStringLiteral("qxcodes"), {QStringLiteral("cardzk")}}}, mem,
                             &error));
    EXPECT_TRUE(error.contains(QStringLiteral("column \"cardzk\" not found"))) << error.toStdString();
    ASSERT_TRUE(reader.load(file, {{QStringLiteral("qxcodes"),
                                    {QStringLiteral("projnr"), QStringLiteral("CODE"),
                                     QStringLiteral("text")}}},
                            mem, &error))
        << error.toStdString();
    EXPECT_EQ(mem.scalar(QStringLiteral("SELECT Text FROM QXCodes WHERE ProjNr = ? AND Code = ?"),
                         {7, QStringLiteral("0123")}).toString(),
              QStringLiteral("M\u00fcller's"));
    // A second load of the same table is refused, the first copy stays.
    EXPECT_FALSE(reader.load(file, {{QStringLiteral("QXCodes"), {}}}, mem, &error));
    EXPECT_EQ(mem.scalar(QStringLiteral("SELECT count(*) FROM QXCodes")).toInt(), 1);
}

} // namespace

// The sample's absence: a skip with the message on a developer's machine, a
// failure under CI. The test program runs itself with the variable naming a
// file that does not exist.
TEST(AccessSampleMissing, SkipsOutsideCiAndFailsUnderCi)
{
    // The child is started with this variable set; should it run this test, it skips instead of
    // starting further children.
    if (qEnvironmentVariableIsSet("KAPE_ACCESS_CHILD"))
        GTEST_SKIP() << "inner run";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    struct Case {
        const char *ci;
        bool fails;
    };
    // In the first case CI is removed and the child must skip with exit code 0; in the second,
    // CI=true and the child must fail.
    for (const Case &c : {Case{"", false}, Case{"true", true}}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This path lies in the empty temporary folder, so nwindPath returns empty for it.
        env.insert(QString::fromLatin1(kNwindVariable), tmp.filePath(QStringLiteral("nwind.mdb")));
        env.insert(QStringLiteral("KAPE_ACCESS_CHILD"), QStringLiteral("1"));
        if (*c.ci)
            env.insert(QStringLiteral("CI"), QString::fromLatin1(c.ci));
        else
            env.remove(QStringLiteral("CI"));
        QProcess p;
        p.setProcessEnvironment(env);
        // With merged channels, the skip or failure text is read whichever stream it comes on.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AccessReaderTest.TableListEqualsMdbTables")});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAll());
        // The gtest program exits non-zero only when a test failed; a skip leaves exit code 0.
        EXPECT_EQ(p.exitCode() != 0, c.fails) << "CI=" << c.ci << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("nwind.mdb was not found"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromLatin1(kNwindVariable))) << out.toStdString();
        if (!c.fails) {
            EXPECT_TRUE(out.contains(QStringLiteral("SKIPPED"))) << out.toStdString();
        }
    }
}
