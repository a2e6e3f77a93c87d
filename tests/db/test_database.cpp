// The database layer: opening, bound values, locking, transactions,
// concurrency, counters and file lookup.
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kape::db;

namespace {

// Creates the database file dir/name from the named schema and returns its path. A failed creation
// is only an EXPECT, so the path is still returned and the test's later open fails on top of the
// error already reported.
QString makeDb(const QTemporaryDir &dir, const QString &schema, const QString &name = QStringLiteral("t.db"))
{
    const QString path = dir.filePath(name);
    QString err;
    EXPECT_TRUE(createFromSchema(path, schema, &err)) << err.toStdString();
    return path;
}

} // namespace

TEST(DbOpen, PragmasAndFailures)
{
    QTemporaryDir dir;
    const QString path = makeDb(dir, "projects");
    {
        Database db;
        OpenOptions o;
        // Full sync shows as synchronous 2 (FULL); a plain open gives 1 (NORMAL), as the second
        // block checks. The busy timeout is read back unchanged in milliseconds.
        o.fullSync = true;
        o.busyTimeoutMs = 1234;
        ASSERT_TRUE(db.open(path, o)) << db.lastError().toStdString();
        EXPECT_EQ(db.journalMode(), "wal");
        EXPECT_EQ(db.pragma("foreign_keys"), "1");
        EXPECT_EQ(db.pragma("synchronous"), "2");   // FULL
        EXPECT_EQ(db.pragma("busy_timeout"), "1234");
        EXPECT_FALSE(db.connectionName().isEmpty());
        EXPECT_EQ(db.pragma("x; DROP TABLE Projekte"), QString());
        EXPECT_TRUE(db.hasTable("Projekte"));
    }
    {
        Database db;
        ASSERT_TRUE(db.open(path));
        EXPECT_EQ(db.pragma("synchronous"), "1");   // NORMAL
        // Two connections on one file get distinct names.
        Database db2;
        ASSERT_TRUE(db2.open(path));
        EXPECT_NE(db.connectionName(), db2.connectionName());
    }

    // One failing open: the path tried, whether creation is asked for, and the ErrorKind that
    // lastErrorKind must then report.
    struct Case {
        const char *what;
        QString path;
        bool create;
        ErrorKind kind;
    };
    // 4096 bytes of 'x' carry no database header, so opening this file must fail as NotADatabase,
    // not NotFound.
    QFile junk(dir.filePath("junk.mdb"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const std::vector<Case> cases = {
        {"missing file", dir.filePath("missing.mdb"), false, ErrorKind::NotFound},
        {"empty path", QString(), false, ErrorKind::NotFound},
        {"not a database", dir.filePath("junk.mdb"), false, ErrorKind::NotADatabase},
        {"a folder", dir.path(), false, ErrorKind::NotADatabase},
    };
    // After each failed open the connection stays closed, and a later exec replaces the open's
    // error kind with NotOpen while still failing.
    for (const Case &c : cases) {
        Database db;
        EXPECT_FALSE(db.open(c.path)) << c.what;
        EXPECT_EQ(db.lastErrorKind(), c.kind) << c.what << ": " << db.lastError().toStdString();
        EXPECT_FALSE(db.lastError().isEmpty()) << c.what;
        EXPECT_FALSE(db.isOpen()) << c.what;
        EXPECT_FALSE(db.exec("SELECT 1")) << c.what;
        EXPECT_EQ(db.lastErrorKind(), ErrorKind::NotOpen) << c.what;
    }
    // Opening a missing file did not create it.
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.mdb")));

    // Historical names are found without regard to case.
    Database db;
    // Only t.db exists, created by makeDb; the upper-case name resolves to it and path() reports
    // the name as it is on disk.
    ASSERT_TRUE(db.open(dir.filePath("T.DB"))) << db.lastError().toStdString();
    EXPECT_EQ(db.path(), path);
}

// The write-ahead log of a database opened with a limit is cut back after a
// checkpoint and emptied by a truncating one, so a freed disk is not filled
// again by it.
TEST(DbOpen, WriteAheadLogIsBounded)
{
    QTemporaryDir dir;
    const QString path = makeDb(dir, "eval_template");
    Database db;
    OpenOptions o;
    o.walSizeLimitBytes = 65536;
    ASSERT_TRUE(db.open(path, o)) << db.lastError().toStdString();
    EXPECT_EQ(db.pragma("journal_size_limit"), "65536");
    // 200 rows of 500 characters each, about 100,000 characters, are more than the 65536-byte
    // limit, so the log is known to be non-empty before the truncating checkpoint empties it to
    // size 0.
    for (int k = 0; k < 200; ++k)
        ASSERT_TRUE(db.exec("INSERT INTO StdEval (InterfaceNr, CodeCardID) VALUES (1, ?)", {QString(500, QLatin1Char('x'))}));
    EXPECT_GT(QFileInfo(path + "-wal").size(), 0);
    ASSERT_TRUE(db.checkpointTruncate()) << db.lastError().toStdString();
    EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
    // The truncation moved the rows into the main file; none are lost.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM StdEval").toInt(), 200);
}

// A connection that reads through a memory map sees what another
// connection commits while it is open, also when the file has grown past
// what it had mapped and after the log was copied back into the file; its
// own writes go through as before.
TEST(DbOpen, MemoryMappedReadsBesideAWriter)
{
    QTemporaryDir dir;
    const QString path = makeDb(dir, "eval_template");
    Database writer;
    OpenOptions wo;
    wo.fullSync = true;
    ASSERT_TRUE(writer.open(path, wo)) << writer.lastError().toStdString();
    Database reader;
    OpenOptions ro;
    ro.fullSync = true;
    ro.mmapSizeBytes = kReadMapBytes;
    ASSERT_TRUE(reader.open(path, ro)) << reader.lastError().toStdString();
    EXPECT_EQ(reader.pragma("mmap_size"), QString::number(kReadMapBytes));
    EXPECT_EQ(writer.pragma("mmap_size"), "0");
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM StdEval").toInt(), 0);

    // Status holds the running row number, so after n rows the sum is n(n+1)/2: 1,125,750 after
    // round one, 4,501,500 after two and 10,127,250 after three.
    qint64 expectedSum = 0;
    int rows = 0;
    for (int round = 0; round < 3; ++round) {
        {
            // Each round's 1500 inserts are committed at once, so the reader sees either none or
            // all of them.
            Transaction tx(writer);
            for (int k = 0; k < 1500; ++k) {
                ++rows;
                expectedSum += rows;
                // Each round fills CodeCardID with 200 copies of its own letter, 'a', 'b' or 'c',
                // which the per-round count below relies on.
                ASSERT_TRUE(writer.exec("INSERT INTO StdEval (InterfaceNr, CodeCardID, Status) VALUES (1, ?, ?)",
                                        {QString(200, QLatin1Char('a' + round)), rows}));
            }
            ASSERT_TRUE(tx.commit());
        }
        // After the second round the log is copied back into the file, so the reader must then
        // read rows the main file holds beyond its earlier size.
        if (round == 1) {
            ASSERT_TRUE(writer.checkpointTruncate()) << writer.lastError().toStdString();
        }
        EXPECT_EQ(reader.scalar("SELECT count(*) FROM StdEval").toInt(), rows);
        EXPECT_EQ(reader.scalar("SELECT sum(Status) FROM StdEval").toLongLong(), expectedSum);
        EXPECT_EQ(reader.scalar("SELECT count(*) FROM StdEval WHERE CodeCardID = ?",
                                {QString(200, QLatin1Char('a' + round))})
                      .toInt(),
                  1500);
    }
    // The mapped connection writes too; the other one reads what it wrote.
    ASSERT_TRUE(reader.exec("UPDATE StdEval SET \"User\" = 'Meier' WHERE Status <= 10"));
    // The UPDATE touched rows 1 to 10; this DELETE removes rows 4001 to 4500, leaving 4000, which
    // the writer then counts.
    ASSERT_TRUE(reader.exec("DELETE FROM StdEval WHERE Status > 4000"));
    EXPECT_EQ(writer.scalar("SELECT count(*) FROM StdEval WHERE \"User\" = 'Meier'").toInt(), 10);
    EXPECT_EQ(writer.scalar("SELECT count(*) FROM StdEval").toInt(), 4000);
    // A last truncating checkpoint, after which the mapped reader must still count 4000 rows and
    // the file must pass the integrity check.
    ASSERT_TRUE(writer.checkpointTruncate()) << writer.lastError().toStdString();
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM StdEval").toInt(), 4000);
    EXPECT_EQ(reader.scalar("PRAGMA integrity_check").toString(), "ok");
}

TEST(DbValues, BoundValuesRoundTrip)
{
    QTemporaryDir dir;
    Database db;
    ASSERT_TRUE(db.open(makeDb(dir, "eval_template")));
    // Quotes, SQL text, non-ASCII letters, control characters, LIKE and glob wildcards and the
    // empty string; each is bound as a value, so it must come back byte for byte.
    const std::vector<QString> texts = {
        "O'Brien",
        "''",
        "'; DROP TABLE UserDefEvals; --",
        "a \"quoted\" name",
        QString::fromUtf8("Straße Ärger ß €"),
        "tab\there\nnew line",
        "percent % and underscore _ and * ?",
        "",
    };
    for (const QString &s : texts) {
        ASSERT_TRUE(db.exec("INSERT INTO UserDefEvals (UserDefEvalName, Filter, Sort, Fields) VALUES (?, ?, ?, ?)",
                            {s, s, QString("DATE_TIME ASC"), QString("Nr")}))
            << db.lastError().toStdString();
        // The new row's LowLevelNumber, used as the key for lookup and for the queries below.
        const qint64 id = db.lastInsertId().toLongLong();
        EXPECT_GT(id, 0);
        auto rec = db.lookup("UserDefEvals", "LowLevelNumber", id);
        ASSERT_TRUE(rec.has_value()) << s.toStdString();
        EXPECT_EQ(rec->value("UserDefEvalName").toString(), s);
        // The record from lookup matches field names without regard to case: "filter" finds
        // Filter.
        EXPECT_EQ(rec->value("filter").toString(), s);   // field names without regard to case
        // Found again by the name, named binding, with and without the colon.
        EXPECT_EQ(db.scalar("SELECT count(*) FROM UserDefEvals WHERE UserDefEvalName = ?", {s}).toInt(), 1)
            << s.toStdString();
        // Named placeholders are bound from map keys given both as "n" and as ":f"; either form
        // must reach its placeholder.
        Query q = db.query("SELECT LowLevelNumber FROM UserDefEvals WHERE UserDefEvalName = :n AND Filter = :f",
                           QVariantMap{{"n", s}, {":f", s}});
        ASSERT_TRUE(q.isValid()) << q.lastError().toStdString();
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toLongLong(), id);
        // Opened again on each pass so the record set includes the row just inserted.
        RecordSet rs = db.openRecordset("SELECT * FROM UserDefEvals ORDER BY LowLevelNumber");
        // Only ASCII letters are flipped, e.g. "O'Brien" becomes "o'bRIEN"; characters such as ß,
        // Ä or € keep their form, so findFirst is tested for ASCII case only.
        QString flipped = s;   // ASCII letters in the other case
        for (QChar &c : flipped)
            if (c.unicode() < 128 && c.isLetter())
                c = c.isUpper() ? c.toLower() : c.toUpper();
        EXPECT_TRUE(rs.findFirst("UserDefEvalName", flipped)) << s.toStdString();
        EXPECT_FALSE(rs.noMatch());
        EXPECT_EQ(rs.value("LowLevelNumber").toLongLong(), id);
    }
    EXPECT_TRUE(db.hasTable("UserDefEvals"));
    // One row per text, eight in all.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM UserDefEvals").toInt(), static_cast<int>(texts.size()));
    // Names compare without regard to case in SQL too.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM UserDefEvals WHERE UserDefEvalName = ?", {QString("o'brien")}).toInt(), 1);

    // Stored forms: dates as ISO text, yes/no as -1/0, NULL stays NULL.
    ASSERT_TRUE(db.exec("INSERT INTO Basiswerte (ProtoOverInt1, ProtoOverInt2, LastZUKUpdateInt1, LastQXUpdateInt1) "
                        "VALUES (?, ?, ?, ?)",
                        {true, false, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)), QVariant()}));
    // ProtoOverInt3 was not given in the insert; its column is selected but its value is not
    // checked.
    Query q = db.query("SELECT ProtoOverInt1, ProtoOverInt2, ProtoOverInt3, LastZUKUpdateInt1, LastQXUpdateInt1 "
                       "FROM Basiswerte");
    ASSERT_TRUE(q.next());
    // Bound true is stored as -1 and false as 0, the yes/no forms fromYesNo also produces.
    EXPECT_EQ(q.value(0).toLongLong(), -1);
    EXPECT_EQ(q.value(1).toLongLong(), 0);
    // The date is stored as text with a space between date and time; fromDbDateTime turns it back
    // into the same QDateTime and turns NULL into an invalid one.
    EXPECT_EQ(q.value(3).toString(), "2025-12-31 23:59:58");
    EXPECT_TRUE(q.value(4).isNull());
    EXPECT_EQ(fromDbDateTime(q.value(3)), QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)));
    EXPECT_FALSE(fromDbDateTime(q.value(4)).isValid());

    struct YN {
        QVariant v;
        bool yes;
    };
    // Null, 0, "0", "", "False" and false read as no; -1, 1, "-1", "True" and true read as yes.
    for (const YN &c : std::vector<YN>{{QVariant(), false}, {qint64(0), false}, {qint64(-1), true},
                                      {1, true}, {QString("0"), false}, {QString("-1"), true},
                                      {QString(""), false}, {QString("False"), false}, {QString("True"), true},
                                      {true, true}, {false, false}})
        EXPECT_EQ(toYesNo(c.v), c.yes) << c.v.toString().toStdString();
    EXPECT_EQ(fromYesNo(true).toLongLong(), -1);
    EXPECT_EQ(fromYesNo(false).toLongLong(), 0);

    // One statement per call: a second one is refused, not silently dropped.
    const int before = db.scalar("SELECT count(*) FROM UserDefEvals").toInt();
    // Two statements in one call are refused with "multiple statements" in the error, and the
    // unchanged count shows neither DELETE ran.
    EXPECT_FALSE(db.exec("DELETE FROM UserDefEvals WHERE LowLevelNumber = 1; DELETE FROM UserDefEvals"));
    EXPECT_TRUE(db.lastError().contains("multiple statements")) << db.lastError().toStdString();
    EXPECT_EQ(db.scalar("SELECT count(*) FROM UserDefEvals").toInt(), before);
    // Too few values for the placeholders.
    EXPECT_FALSE(db.exec("INSERT INTO UserDefEvals (UserDefEvalName, Filter) VALUES (?, ?)", {QString("x")}));
    EXPECT_FALSE(db.lastError().isEmpty());

    // A failing statement reports, nothing is thrown.
    EXPECT_FALSE(db.exec("INSERT INTO NoSuchTable VALUES (1)"));
    // A statement on an unknown table fails as ErrorKind::Other with the table's name in the
    // message, without throwing.
    EXPECT_EQ(db.lastErrorKind(), ErrorKind::Other);
    EXPECT_TRUE(db.lastError().contains("NoSuchTable")) << db.lastError().toStdString();
    // A lookup that finds no row returns an empty optional and sets NotFound.
    EXPECT_FALSE(db.lookup("UserDefEvals", "LowLevelNumber", 99999).has_value());
    EXPECT_EQ(db.lastErrorKind(), ErrorKind::NotFound);
}

TEST(DbValues, JetValOrdersNumerically)
{
    QTemporaryDir dir;
    Database db;
    ASSERT_TRUE(db.open(makeDb(dir, "eval_template")));
    // The numbers go in as text; plain text ordering would give "10,100,9".
    for (const char *f : {"100", "9", "10"})
        ASSERT_TRUE(db.exec("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor) VALUES (4, 1, ?)",
                            {QString(f)}));
    // jetVal wraps the column so that ORDER BY compares the values as numbers, giving 9, 10, 100.
    EXPECT_EQ(db.scalar("SELECT group_concat(CodeCardDoor, ',') FROM (SELECT CodeCardDoor FROM Zuordnungen "
                        "ORDER BY " + jetVal("CodeCardDoor") + ")").toString(),
              "9,10,100");
}

TEST(DbCounter, DeletedProjectNumbersAreNeverReused)
{
    QTemporaryDir dir;
    Database db;
    ASSERT_TRUE(db.open(makeDb(dir, "projects")));
    auto add = [&](const QString &nr) {
        auto id = db.insertRow("Projekte", {{"ProjektNr", nr}, {"ProjektName", "P " + nr}});
        EXPECT_TRUE(id.has_value()) << db.lastError().toStdString();
        return id.value_or(-1);
    };
    EXPECT_EQ(add("1"), 1);
    EXPECT_EQ(add("2"), 2);
    EXPECT_EQ(add("3"), 3);
    // Removes project 3; the next insert must get 4, so a deleted number is never handed out
    // again.
    EXPECT_EQ(db.deleteRows("Projekte", {{"ProjektID", 3}}), 1);
    EXPECT_EQ(add("4"), 4);   // not 3 again

    // A new project's number is readable before it is saved; abandoning it
    // deletes the row and the number stays used.
    {
        // The row is inserted at once, so id() is 5 before save; save stores the values set
        // afterwards.
        PendingRow row(db, "Projekte");
        ASSERT_TRUE(row.isValid()) << row.lastError().toStdString();
        EXPECT_EQ(row.id(), 5);
        row.setValue("ProjektName", "kept");
        EXPECT_TRUE(row.save()) << row.lastError().toStdString();
    }
    {
        // Left unsaved at scope end, the row is deleted but its number 6 stays used.
        PendingRow row(db, "Projekte", {{"ProjektNr", "x"}});
        EXPECT_EQ(row.id(), 6);
        // goes out of scope unsaved
    }
    {
        // abandon deletes the pending row at once; a save after it fails.
        PendingRow row(db, "Projekte");
        EXPECT_EQ(row.id(), 7);
        EXPECT_TRUE(row.abandon());
        EXPECT_FALSE(row.save());
    }
    // 3 was deleted, 6 dropped unsaved and 7 abandoned; only 1, 2, 4 and 5 remain.
    EXPECT_EQ(db.scalar("SELECT group_concat(ProjektID, ',') FROM (SELECT ProjektID FROM Projekte ORDER BY 1)").toString(),
              "1,2,4,5");
    EXPECT_EQ(db.scalar("SELECT ProjektName FROM Projekte WHERE ProjektID = 5").toString(), "kept");

    // The same through a record set: the counter is there right after addNewAtOnce().
    RecordSet rs = db.openRecordset("SELECT * from Projekte ORDER BY ProjektNr, ProjektName");
    ASSERT_TRUE(rs.isValid()) << rs.lastError().toStdString();
    // addNewAtOnce inserts at once, so the counter value 8 is readable before update.
    ASSERT_TRUE(rs.addNewAtOnce()) << rs.lastError().toStdString();
    EXPECT_EQ(rs.value("ProjektID").toLongLong(), 8);
    // Cancelling removes the pending row; the next one gets 9, not 8 again.
    rs.cancelUpdate();
    ASSERT_TRUE(rs.addNewAtOnce());
    EXPECT_EQ(rs.value("ProjektID").toLongLong(), 9);
    rs.setValue("ProjektNr", "9");
    ASSERT_TRUE(rs.update()) << rs.lastError().toStdString();
    EXPECT_EQ(rs.value("ProjektID").toLongLong(), 9);
    // Row 10 is pending when the record set is replaced by an empty one, which drops the pending
    // row, so only 9 is added to the list.
    ASSERT_TRUE(rs.addNewAtOnce());
    EXPECT_EQ(rs.value("ProjektID").toLongLong(), 10);
    rs = RecordSet();   // dropped while the new row is pending: the row goes
    EXPECT_EQ(db.scalar("SELECT group_concat(ProjektID, ',') FROM (SELECT ProjektID FROM Projekte ORDER BY 1)").toString(),
              "1,2,4,5,9");
    // 10 was used by the dropped row, so the next number is 11.
    EXPECT_EQ(add("11"), 11);
}

TEST(DbTransaction, CommitRollbackAndNesting)
{
    QTemporaryDir dir;
    Database db;
    ASSERT_TRUE(db.open(makeDb(dir, "projects")));
    auto count = [&] { return db.scalar("SELECT count(*) FROM Projekte").toInt(); };
    {
        // The guard opens a transaction; with no commit its destructor rolls back, leaving 0 rows
        // and depth 0.
        Transaction tx(db);
        ASSERT_TRUE(tx.isActive()) << db.lastError().toStdString();
        ASSERT_TRUE(db.insertRow("Projekte", {{"ProjektNr", "a"}}));
        EXPECT_EQ(count(), 1);
        // no commit: rolled back when the guard goes
    }
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(db.transactionDepth(), 0);
    {
        Transaction tx(db);
        ASSERT_TRUE(db.insertRow("Projekte", {{"ProjektNr", "b"}}));
        {
            // A nested guard raises the depth to 2; its rollback drops only "c", and "b" stays
            // with the outer transaction.
            Transaction inner(db);
            ASSERT_TRUE(inner.isActive()) << db.lastError().toStdString();
            EXPECT_EQ(db.transactionDepth(), 2);
            ASSERT_TRUE(db.insertRow("Projekte", {{"ProjektNr", "c"}}));
            EXPECT_TRUE(inner.rollback());
        }
        {
            // Committing the inner level keeps "d", but only the outer commit makes "b" and "d"
            // lasting.
            Transaction inner(db);
            ASSERT_TRUE(db.insertRow("Projekte", {{"ProjektNr", "d"}}));
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_TRUE(tx.commit()) << db.lastError().toStdString();
        // A guard commits once; a second commit on it fails.
        EXPECT_FALSE(tx.commit());
    }
    EXPECT_EQ(db.scalar("SELECT group_concat(ProjektNr, '') FROM (SELECT ProjektNr FROM Projekte ORDER BY 1)").toString(),
              "bd");
    // With depth 0 there is nothing to commit or roll back, so both calls fail.
    EXPECT_FALSE(db.commit());
    EXPECT_FALSE(db.rollback());
}

TEST(DbConcurrency, LockedDatabaseGivesClearErrorNotHang)
{
    QTemporaryDir dir;
    const QString path = makeDb(dir, "projects");
    Database writer;
    ASSERT_TRUE(writer.open(path));
    Database other;
    OpenOptions o;
    // 50 ms of waiting lets the blocked write below fail quickly with Busy instead of hanging.
    o.busyTimeoutMs = 50;
    ASSERT_TRUE(other.open(path, o));

    // The writer's open transaction with an uncommitted row holds the write lock for the checks
    // below.
    Transaction tx(writer);
    ASSERT_TRUE(tx.isActive());
    ASSERT_TRUE(writer.insertRow("Projekte", {{"ProjektNr", "w"}}));

    // Readers still read (the committed state) while the write lock is held.
    EXPECT_EQ(other.scalar("SELECT count(*) FROM Projekte").toInt(), 0);
    // Reading beside the lock sets no error; the count 0 is the committed state without the
    // writer's row.
    EXPECT_EQ(other.lastErrorKind(), ErrorKind::None);

    // The second writer fails as Busy, and the message names both the lock and the file's path.
    EXPECT_FALSE(other.insertRow("Projekte", {{"ProjektNr", "o"}}).has_value());
    EXPECT_EQ(other.lastErrorKind(), ErrorKind::Busy);
    EXPECT_TRUE(other.lastError().contains("locked")) << other.lastError().toStdString();
    EXPECT_TRUE(other.lastError().contains(path)) << other.lastError().toStdString();
    // Starting a transaction is refused as Busy as well, and the failed begin leaves the depth at
    // 0.
    EXPECT_FALSE(other.begin());
    EXPECT_EQ(other.lastErrorKind(), ErrorKind::Busy);
    EXPECT_EQ(other.transactionDepth(), 0);

    // Once the lock is released the same insert goes through, giving 2 rows.
    ASSERT_TRUE(tx.commit());
    EXPECT_TRUE(other.insertRow("Projekte", {{"ProjektNr", "o"}}).has_value()) << other.lastError().toStdString();
    EXPECT_EQ(writer.scalar("SELECT count(*) FROM Projekte").toInt(), 2);
}

// A reader holds a statement open while another connection (on another
// thread) appends 1,000 events: none is lost and the reader is not blocked.
TEST(DbConcurrency, ReaderWithOpenQueryAndWriterOfThousandRows)
{
    QTemporaryDir dir;
    const QString path = makeDb(dir, "eval_template");
    Database reader;
    OpenOptions ro;
    ro.fullSync = true;
    ASSERT_TRUE(reader.open(path, ro));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(reader.exec("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 1, ?)",
                                {QString::number(i)}));
    EXPECT_EQ(reader.journalMode(), "wal");

    Query q = reader.query("SELECT Nr, CodeCardID FROM StdEval ORDER BY Nr");
    ASSERT_TRUE(q.isValid());
    // The first next starts the statement, which from here reads a snapshot of the 10 rows.
    ASSERT_TRUE(q.next());   // the statement now holds its read snapshot

    // An in-memory record set is open too.
    RecordSet rs = reader.openRecordset("SELECT * FROM StdEval");
    // The record set counts the 10 rows when it is opened; it only sees later rows after requery.
    EXPECT_EQ(rs.recordCount(), 10);

    // Counted on the writer thread and read after join; writerError and writerJournal are likewise
    // read only after join.
    std::atomic<int> written{0};
    QString writerError;
    QString writerJournal;
    std::thread t([&] {
        Database w;
        OpenOptions o;
        o.fullSync = true;
        if (!w.open(path, o)) {
            writerError = w.lastError();
            return;
        }
        writerJournal = w.journalMode();
        for (int i = 0; i < 1000; ++i) {
            // CodeCardID is the loop index zero-padded to 20 digits, e.g. 7 becomes
            // "00000000000000000007", so all 1000 values are distinct.
            if (!w.exec("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, User, Date_Time, Status) "
                        "VALUES (?, ?, ?, ?, ?, ?)",
                        {2, 2, QStringLiteral("%1").arg(i, 20, 10, QLatin1Char('0')), QString("O'Neill"),
                         QDateTime::currentDateTime(), 1})) {
                writerError = w.lastError();
                return;
            }
            ++written;
        }
    });
    // The writer finishes all 1000 commits while the reader's statement is still open, which shows
    // the reader does not block it.
    t.join();
    EXPECT_TRUE(writerError.isEmpty()) << writerError.toStdString();
    EXPECT_EQ(written.load(), 1000);
    EXPECT_EQ(writerJournal, "wal");

    // The open statement goes on over its snapshot.
    int seen = 1;
    // seen starts at 1 for the row read before the writer ran; the snapshot still yields exactly
    // 10 rows despite the 1000 new ones.
    while (q.next())
        ++seen;
    EXPECT_TRUE(q.lastError().isEmpty()) << q.lastError().toStdString();
    EXPECT_EQ(seen, 10);
    // Finishing the statement ends its snapshot, so the queries below see all 1010 rows.
    q.finish();

    EXPECT_EQ(reader.scalar("SELECT count(*) FROM StdEval").toInt(), 1010);
    EXPECT_EQ(reader.scalar("SELECT count(DISTINCT CodeCardID) FROM StdEval WHERE InterfaceNr = 2").toInt(), 1000);
    EXPECT_EQ(reader.scalar("SELECT max(Nr) FROM StdEval").toInt(), 1010);
    // requery reloads the record set, which then counts 1010.
    EXPECT_TRUE(rs.requery());
    EXPECT_EQ(rs.recordCount(), 1010);
    EXPECT_EQ(reader.journalMode(), "wal");
}

TEST(DbFiles, LookupWithoutRegardToCase)
{
    QTemporaryDir dir;
    // The folder's name mixes cases so that lookups in either case must find it.
    ASSERT_TRUE(QDir(dir.path()).mkpath("KAPE_0000001a"));
    auto touch = [&](const QString &rel) {
        QFile f(dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch("KAPE_0000001a/kape_e_0000001a.mdb");
    touch("a.mdb");
    touch("A.MDB");
    // a.mdb and A.MDB both exist; an exact match wins, otherwise the first in sorted order, and
    // "A.MDB" sorts before "a.mdb" because upper-case letters come first.
    touch("b.MDB");
    struct Case {
        const char *asked;
        const char *found;   // relative to dir, "" = none
    };
    // found is relative to dir; an empty string means the lookup must return an empty string.
    const std::vector<Case> cases = {
        {"KAPE_0000001A/KAPE_E_0000001A.MDB", "KAPE_0000001a/kape_e_0000001a.mdb"},
        {"kape_0000001a/kape_e_0000001a.mdb", "KAPE_0000001a/kape_e_0000001a.mdb"},
        {"KAPE_0000001A", "KAPE_0000001a"},
        {"a.mdb", "a.mdb"},   // exact match first
        {"A.MDB", "A.MDB"},
        {"A.mdb", "A.MDB"},   // then the first in sorted order
        {"B.mdb", "b.MDB"},
        {"c.mdb", ""},
        {"KAPE_00000002/KAPE_E_00000002.MDB", ""},
    };
    for (const Case &c : cases) {
        const QString got = findFileNoCase(dir.filePath(QString::fromLatin1(c.asked)));
        const QString want = *c.found ? dir.filePath(QString::fromLatin1(c.found)) : QString();
        EXPECT_EQ(got, want) << c.asked;
    }
    // Existing parts of the path are resolved without regard to case and the missing file name is
    // kept as asked; where no part exists the path comes back unchanged.
    EXPECT_EQ(resolvePathNoCase(dir.filePath("kape_0000001A/new.mdb")), dir.filePath("KAPE_0000001a/new.mdb"));
    EXPECT_EQ(resolvePathNoCase(dir.filePath("nothere/new.mdb")), dir.filePath("nothere/new.mdb"));
    // An empty path finds nothing.
    EXPECT_EQ(findFileNoCase(QString()), QString());
}

TEST(DbSql, SplitStatements)
{
    struct Case {
        const char *sql;
        QStringList want;
    };
    // Each statement keeps its own semicolon and leading comments are dropped. Semicolons inside
    // quotes, comments or a trigger's BEGIN...END body do not split, 'END;' inside a string does
    // not end a trigger, empty statements yield nothing and a last statement without a semicolon
    // is kept.
    const std::vector<Case> cases = {
        {"CREATE TABLE a (x); CREATE TABLE b (y);", {"CREATE TABLE a (x);", "CREATE TABLE b (y);"}},
        {"-- comment; with semicolon\nSELECT 1;", {"SELECT 1;"}},
        {"/* block ; */ SELECT 'a;b'; SELECT \"c;\"", {"SELECT 'a;b';", "SELECT \"c;\""}},
        {"SELECT 'it''s; fine';", {"SELECT 'it''s; fine';"}},
        {"CREATE TRIGGER t INSTEAD OF DELETE ON v BEGIN DELETE FROM a; DELETE FROM b; END; SELECT 2;",
         {"CREATE TRIGGER t INSTEAD OF DELETE ON v BEGIN DELETE FROM a; DELETE FROM b; END;", "SELECT 2;"}},
        {"CREATE TEMP TRIGGER t AFTER INSERT ON a BEGIN SELECT 'END;'; END;",
         {"CREATE TEMP TRIGGER t AFTER INSERT ON a BEGIN SELECT 'END;'; END;"}},
        {";;  ;", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitSqlStatements(QString::fromLatin1(c.sql)), c.want) << c.sql;
}

TEST(DbFiles, CopyIsConsistentWhileOthersWork)
{
    QTemporaryDir dir;
    const QString path = makeDb(dir, "eval_template", "KAPE_E_Clean.cdb");
    Database w;
    ASSERT_TRUE(w.open(path));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(w.exec("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 1, ?)", {i}));
    // An uncommitted write of another connection does not reach the copy.
    Transaction tx(w);
    // This DELETE is not committed, so the copy taken through the other connection must still hold
    // all 50 rows.
    ASSERT_TRUE(w.exec("DELETE FROM StdEval"));
    Database r;
    ASSERT_TRUE(r.open(path));
    const QString copy = dir.filePath("copy.MDB");
    ASSERT_TRUE(r.copyTo(copy)) << r.lastError().toStdString();
    // copyTo refuses to write over an existing file.
    EXPECT_FALSE(r.copyTo(copy));   // never over an existing file
    // Rolled back only after the copy, so the deletion is pending for the whole copy.
    ASSERT_TRUE(tx.rollback());
    Database c;
    ASSERT_TRUE(c.open(copy));
    // The copy holds the committed rows and the three views and opens in WAL mode.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM StdEval").toInt(), 50);
    EXPECT_EQ(c.views().size(), 3);
    EXPECT_EQ(c.journalMode(), "wal");
}

// The template as the sqlite3 shell sees it (when the shell is installed).
TEST(DbFiles, TemplateReadableBySqliteShell)
{
    const QString shell = QStandardPaths::findExecutable("sqlite3");
    if (shell.isEmpty())
        GTEST_SKIP() << "sqlite3 shell not installed";
    QTemporaryDir dir;
    const QString path = makeDb(dir, "eval_template", "KAPE_E_Clean.cdb");
    QProcess p;
    // ".schema" makes the shell print the CREATE statements, which must include each table, view,
    // trigger and index listed below.
    p.start(shell, {path, ".schema"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const char *obj : {"CREATE TABLE StdEval", "CREATE TABLE Zuordnungen", "CREATE TABLE Basiswerte",
                            "CREATE TABLE UserDefEvals", "CREATE VIEW DG_Door", "CREATE VIEW DG_AKT_EVAL_USER",
                            "CREATE VIEW DG_AKT_EVAL_TN", "CREATE TRIGGER DG_Door_Insert",
                            "CREATE TRIGGER DG_Door_Delete", "CREATE INDEX StdEval_Date_Time"})
        EXPECT_TRUE(out.contains(QString::fromLatin1(obj))) << obj;
}
