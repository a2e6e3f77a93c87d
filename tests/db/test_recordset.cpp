// Record sets: moving, finding, bookmarks, clones and writing rows back.
#include "platform/db/Database.h"
#include "platform/db/RecordSetModel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kape::db;

namespace {

// Each test builds its own Fixture, so every test starts from two new database files in a
// temporary directory. The projects file gets five rows. The evaluation file is opened with
// OpenOptions{true} and gets six door rows and three code rows. The checks use EXPECT, so a failed
// setup step is reported and construction still goes on.
struct Fixture {
    QTemporaryDir dir;
    QString projPath, evalPath;
    Database proj, eval;
    Fixture()
    {
        projPath = dir.filePath("KAPE_Projekte.mdb");
        evalPath = dir.filePath("KAPE_E_00000001.MDB");
        QString err;
        EXPECT_TRUE(createFromSchema(projPath, "projects", &err)) << err.toStdString();
        EXPECT_TRUE(createFromSchema(evalPath, "eval_template", &err)) << err.toStdString();
        EXPECT_TRUE(proj.open(projPath));
        EXPECT_TRUE(eval.open(evalPath, OpenOptions{true}));
        // Added in another order than the list shows them.
        for (const char *nr : {"3", "1", "5", "2", "4"})
            EXPECT_TRUE(proj.insertRow("Projekte", {{"ProjektNr", QString(nr)},
                                                    {"ProjektName", QStringLiteral("Projekt %1").arg(nr)}}));
        // Two interfaces times three door codes give six DG_Door rows, all with Identification 3.
        // The next test reads nine rows from Zuordnungen: these six plus the three code rows added
        // below.
        for (int i = 1; i <= 2; ++i)
            for (int k = 1; k <= 3; ++k)
                EXPECT_TRUE(eval.exec("INSERT INTO DG_Door (Identification, InterfaceNr, CodeCardDoor, "
                                      "Beschreibung, Datenherkunft) VALUES (3, ?, ?, ?, 0)",
                                      {i, QString::number(k), QStringLiteral("Tür %1").arg(k)}));
        // The code rows all have Identification 1 and InterfaceNr 1. Code "1" is also a door code,
        // so a search for "1" later finds three rows.
        for (const char *code : {"1", "4711", "12"})
            EXPECT_TRUE(eval.exec("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                  "Beschreibung, DatenHerkunft) VALUES (1, 1, ?, ?, 2)",
                                  {QString(code), QStringLiteral("Code %1").arg(code)}));
    }
    // The condition is pasted into the SQL text as it is. The default "1" is true for every row,
    // so the call then counts the whole table.
    int zCount(const QString &where = "1")
    {
        return eval.scalar("SELECT count(*) FROM Zuordnungen WHERE " + where).toInt();
    }
};

// The checks run in this order on purpose. An empty set is both BOF and EOF, and it must report
// "empty" rather than "BOF".
QString cur(const RecordSet &rs)
{
    if (rs.recordCount() == 0)
        return "empty";
    if (rs.bof())
        return "BOF";
    if (rs.eof())
        return "EOF";
    if (!rs.hasCurrent())
        return "none";
    return rs.value("ProjektNr").toString();
}

} // namespace

TEST(DbRecordSet, MovingThroughRows)
{
    Fixture f;
    // The rows were inserted as 3,1,5,2,4, but ORDER BY puts them as 1..5. So each row's position
    // is its ProjektNr minus one.
    RecordSet rs = f.proj.openRecordset("SELECT * from Projekte ORDER BY ProjektNr, ProjektName");
    ASSERT_TRUE(rs.isValid()) << rs.lastError().toStdString();
    EXPECT_TRUE(rs.isUpdatable());
    EXPECT_EQ(rs.updateTarget(), "Projekte");
    EXPECT_EQ(rs.recordCount(), 5);
    // fieldIndex ignores case: "projektname" finds column 2. An unknown name gives -1.
    EXPECT_EQ(rs.fieldCount(), 8);   // no hidden columns show
    EXPECT_EQ(rs.fieldName(0), "ProjektID");
    EXPECT_EQ(rs.fieldIndex("projektname"), 2);
    EXPECT_EQ(rs.fieldIndex("nothing"), -1);

    // The steps run in order on one record set, so each step starts where the previous one left
    // off. After each step the test checks the return value, the cur() label and
    // absolutePosition(). The position is -1 at BOF or EOF.
    struct Step {
        const char *what;
        std::function<bool(RecordSet &)> op;
        bool result;
        const char *after;
        int position;
    };
    // Worked steps: move(3) from BOF counts from -1 and lands on index 2, which is ProjektNr 3.
    // move(10) from index 1 overshoots to EOF. setAbsolutePosition is zero-based: 3 reaches "4".
    // With five rows, 5 is out of range, so the call fails and the cursor stays on "4".
    const std::vector<Step> steps = {
        {"opened", [](RecordSet &) { return true; }, true, "1", 0},
        {"moveLast", [](RecordSet &r) { return r.moveLast(); }, true, "5", 4},
        {"moveNext past the end", [](RecordSet &r) { return r.moveNext(); }, false, "EOF", -1},
        {"moveNext at EOF", [](RecordSet &r) { return r.moveNext(); }, false, "EOF", -1},
        {"movePrevious from EOF", [](RecordSet &r) { return r.movePrevious(); }, true, "5", 4},
        {"moveFirst", [](RecordSet &r) { return r.moveFirst(); }, true, "1", 0},
        {"movePrevious before the start", [](RecordSet &r) { return r.movePrevious(); }, false, "BOF", -1},
        {"move(3) from BOF", [](RecordSet &r) { return r.move(3); }, true, "3", 2},
        {"move(-1)", [](RecordSet &r) { return r.move(-1); }, true, "2", 1},
        {"move(10)", [](RecordSet &r) { return r.move(10); }, false, "EOF", -1},
        {"setAbsolutePosition(3)", [](RecordSet &r) { return r.setAbsolutePosition(3); }, true, "4", 3},
        {"setAbsolutePosition(5)", [](RecordSet &r) { return r.setAbsolutePosition(5); }, false, "4", 3},
        {"moveNext", [](RecordSet &r) { return r.moveNext(); }, true, "5", 4},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(s.op(rs), s.result) << s.what;
        EXPECT_EQ(cur(rs), QString(s.after)) << s.what;
        EXPECT_EQ(rs.absolutePosition(), s.position) << s.what;
    }

    // Reading a field with no current row: no value and a clear error.
    rs.moveLast();
    rs.moveNext();
    EXPECT_FALSE(rs.value("ProjektNr").isValid());
    EXPECT_TRUE(rs.lastError().contains("No current record"));
    // Leaving EOF by moveNext is what makes value() fail here. The error text and the NotFound
    // kind are both set on the record set.
    EXPECT_EQ(rs.lastErrorKind(), ErrorKind::NotFound);

    // The bound value matches no ProjektNr, so the set is valid but empty. Every move fails, yet
    // the eight columns of the query are still known.
    RecordSet empty = f.proj.openRecordset("SELECT * FROM Projekte WHERE ProjektNr = ?", {QString("none")});
    ASSERT_TRUE(empty.isValid());
    EXPECT_TRUE(empty.bof());
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.recordCount(), 0);
    EXPECT_FALSE(empty.moveFirst());
    EXPECT_FALSE(empty.moveNext());
    EXPECT_EQ(empty.fieldCount(), 8);

    // An unknown table makes the record set invalid. The error is reported by both the record set
    // and its Database.
    RecordSet bad = f.proj.openRecordset("SELECT * FROM Nothing");
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.lastError().isEmpty());
    EXPECT_FALSE(f.proj.lastError().isEmpty());
}

TEST(DbRecordSet, FindBookmarkAndClone)
{
    Fixture f;
    // Nine rows: the six door rows with Identification 3 and the three code rows with
    // Identification 1.
    RecordSet rs = f.eval.openRecordset("SELECT * FROM Zuordnungen");
    ASSERT_TRUE(rs.isValid());
    EXPECT_EQ(rs.recordCount(), 9);

    // Finding by the three key values; only the first match counts.
    struct Find {
        int ident, intf;
        QVariant ccd;
        bool found;
        const char *beschr;
    };
    // Each case differs from a real row in one key. (1,2,"4711") has the wrong interface,
    // (4,1,"4711") the wrong Identification, and (3,1,"4") a door code that does not exist.
    for (const Find &c : std::vector<Find>{{3, 2, QString("2"), true, "Tür 2"},
                                           {1, 1, QString("4711"), true, "Code 4711"},
                                           {1, 2, QString("4711"), false, ""},
                                           {4, 1, QString("4711"), false, ""},
                                           {3, 1, QString("4"), false, ""}}) {
        rs.moveFirst();
        // The bookmark is taken after moveFirst, so a miss can be checked against the starting
        // row.
        const RecordSet::Bookmark before = rs.bookmark();
        const bool r = rs.findFirst(QVariantMap{{"Identification", c.ident}, {"InterfaceNr", c.intf},
                                                {"CodeCardDoor", c.ccd}});
        EXPECT_EQ(r, c.found) << c.ident << "/" << c.intf;
        EXPECT_EQ(rs.noMatch(), !c.found);
        if (c.found)
            EXPECT_EQ(rs.value("Beschreibung").toString(), QString::fromUtf8(c.beschr));
        else
            EXPECT_EQ(rs.bookmark(), before);   // a miss leaves the current row
    }

    // findNext walks the matches; a predicate works as well.
    ASSERT_TRUE(rs.findFirst("CodeCardDoor", QString("1")));
    // In record order the three "1" rows are door 1 of interface 1, door 1 of interface 2, then
    // the code row. The last findNext fails and sets noMatch.
    QStringList hits;
    do
        hits << rs.value("Identification").toString() + ":" + rs.value("InterfaceNr").toString();
    while (rs.findNext("CodeCardDoor", QString("1")));
    EXPECT_EQ(hits, QStringList({"3:1", "3:2", "1:1"}));
    EXPECT_TRUE(rs.noMatch());
    // The predicate matches the three code rows. findLast reaches the last one, "12", and
    // findPrevious steps back to "4711".
    auto isCode = [](const RecordSet &r) { return r.value("Identification").toInt() == 1; };
    ASSERT_TRUE(rs.findLast(isCode));
    EXPECT_EQ(rs.value("CodeCardDoor").toString(), "12");
    ASSERT_TRUE(rs.findPrevious(isCode));
    EXPECT_EQ(rs.value("CodeCardDoor").toString(), "4711");
    // An unknown field name is treated as a miss. The call returns false and sets noMatch.
    EXPECT_FALSE(rs.findFirst("NoSuchField", 1));
    EXPECT_TRUE(rs.noMatch());
    // Numbers compare by value, texts without regard to case unless asked.
    EXPECT_TRUE(rs.findFirst("Beschreibung", QString::fromUtf8("TÜR 3")));
    // "TÜR 3" matches "Tür 3" only while case is ignored. Qt::CaseSensitive makes it miss.
    EXPECT_FALSE(rs.findFirst("Beschreibung", QString::fromUtf8("TÜR 3"), Qt::CaseSensitive));
    // The text "2" finds InterfaceNr 2, and the double 1.0 finds Identification 1.
    EXPECT_TRUE(rs.findFirst("InterfaceNr", QString("2")));
    EXPECT_TRUE(rs.findFirst("Identification", 1.0));

    // Bookmarks come back to a row.
    ASSERT_TRUE(rs.findFirst("CodeCardDoor", QString("4711")));
    // The same bookmark is used again later: to compare with the clone's lastModified, and to show
    // that it fails once the row is deleted.
    const auto mark = rs.bookmark();
    rs.moveFirst();
    ASSERT_TRUE(rs.setBookmark(mark));
    EXPECT_EQ(rs.value("CodeCardDoor").toString(), "4711");
    // 987654 names none of the nine rows, so setBookmark fails.
    EXPECT_FALSE(rs.setBookmark(987654));

    // A clone has its own current row over the same rows.
    RecordSet c = rs.clone();
    EXPECT_EQ(c.recordCount(), 9);
    // Moving the clone leaves the original on the 4711 row.
    c.moveLast();
    EXPECT_EQ(rs.value("CodeCardDoor").toString(), "4711");
    ASSERT_TRUE(c.findFirst("CodeCardDoor", QString("4711")));
    ASSERT_TRUE(c.edit());
    c.setValue("Beschreibung", QString("Via clone"));
    ASSERT_TRUE(c.update()) << c.lastError().toStdString();
    // The original's current row shows the text written through the clone, without a requery.
    EXPECT_EQ(rs.value("Beschreibung").toString(), "Via clone");
    // A bookmark taken on the original equals the clone's lastModified, so both share bookmarks.
    EXPECT_EQ(c.lastModified(), mark);
    // Deleted through the clone: the original's row is gone.
    ASSERT_TRUE(c.deleteCurrent());
    // After the delete the original has no current row, its bookmark no longer resolves, and its
    // count drops from 9 to 8.
    EXPECT_FALSE(rs.hasCurrent());
    EXPECT_FALSE(rs.setBookmark(mark));
    EXPECT_EQ(rs.recordCount(), 8);
    EXPECT_EQ(f.zCount("CodeCardDoor = '4711'"), 0);
}

TEST(DbRecordSet, EditAddDeleteWriteThrough)
{
    Fixture f;
    RecordSet rs = f.proj.openRecordset("SELECT * from Projekte ORDER BY ProjektNr, ProjektName");
    ASSERT_TRUE(rs.isValid());

    // setValue only works during edit() or addNew().
    EXPECT_FALSE(rs.setValue("ProjektName", "x"));   // not editing
    // Edit: changes stay in the buffer until update().
    ASSERT_TRUE(rs.findFirst("ProjektNr", QString("2")));
    const qint64 id2 = rs.value("ProjektID").toLongLong();
    ASSERT_TRUE(rs.edit());
    EXPECT_TRUE(rs.isEditing());
    // Calling edit() while already editing fails.
    EXPECT_FALSE(rs.edit());
    ASSERT_TRUE(rs.setValue("ProjektName", QString("D'Artagnan & Söhne")));
    // value() reads the edit buffer, while the table still holds "Projekt 2" until update(). The
    // apostrophe, ampersand and non-ASCII letter must come through unchanged.
    EXPECT_EQ(rs.value("ProjektName").toString(), "D'Artagnan & Söhne");
    EXPECT_EQ(f.proj.scalar("SELECT ProjektName FROM Projekte WHERE ProjektID = ?", {id2}).toString(), "Projekt 2");
    ASSERT_TRUE(rs.update()) << rs.lastError().toStdString();
    EXPECT_FALSE(rs.isEditing());
    EXPECT_EQ(f.proj.scalar("SELECT ProjektName FROM Projekte WHERE ProjektID = ?", {id2}).toString(),
              "D'Artagnan & Söhne");
    // After update() the edited row stays current and is also the last one modified.
    EXPECT_EQ(rs.lastModified(), rs.bookmark());

    // Cancel leaves everything as it was.
    ASSERT_TRUE(rs.edit());
    rs.setValue("Ort", QString("Berlin"));
    // cancelUpdate drops the buffered Ort. Both the buffer and the table still show NULL.
    rs.cancelUpdate();
    EXPECT_TRUE(rs.value("Ort").isNull());
    EXPECT_TRUE(f.proj.scalar("SELECT Ort FROM Projekte WHERE ProjektID = ?", {id2}).isNull());

    // addNew: stored on update(), the counter filled in, the new row current.
    ASSERT_TRUE(rs.addNew());
    EXPECT_TRUE(rs.isAdding());
    // The counter column stays NULL in the buffer until update() stores the row.
    EXPECT_TRUE(rs.value("ProjektID").isNull());
    rs.setValue("ProjektNr", QString("6"));
    // Index 3 is the Straße column, which the check below reads by name.
    rs.setValue(3, QString::fromUtf8("Hauptstraße 1"));
    ASSERT_TRUE(rs.update()) << rs.lastError().toStdString();
    // The five fixture rows took counters 1..5, so the new row gets 6 and becomes current.
    EXPECT_EQ(rs.value("ProjektID").toLongLong(), 6);
    EXPECT_EQ(rs.recordCount(), 6);
    EXPECT_EQ(rs.lastModified(), rs.bookmark());
    EXPECT_EQ(f.proj.scalar("SELECT \"Straße\" FROM Projekte WHERE ProjektID = 6").toString(),
              QString::fromUtf8("Hauptstraße 1"));

    // Delete: no current row; moving on reaches the neighbours.
    ASSERT_TRUE(rs.findFirst("ProjektNr", QString("3")));
    // A deleted row leaves no current row, and a second delete fails. moveNext then reaches "4",
    // the row after the deleted "3".
    ASSERT_TRUE(rs.deleteCurrent());
    EXPECT_FALSE(rs.hasCurrent());
    EXPECT_FALSE(rs.value("ProjektNr").isValid());
    EXPECT_FALSE(rs.deleteCurrent());
    ASSERT_TRUE(rs.moveNext());
    EXPECT_EQ(rs.value("ProjektNr").toString(), "4");
    ASSERT_TRUE(rs.deleteCurrent());
    // After "4" is deleted too, movePrevious passes over both deleted rows to "2". The rows left
    // are 1, 2, 5 and 6.
    ASSERT_TRUE(rs.movePrevious());
    EXPECT_EQ(rs.value("ProjektNr").toString(), "2");
    EXPECT_EQ(f.proj.scalar("SELECT group_concat(ProjektNr, '') FROM (SELECT ProjektNr FROM Projekte ORDER BY 1)")
                  .toString(),
              "1256");

    // requery re-reads and goes to the first row; bookmarks of rows still there stay good.
    const auto mark = rs.bookmark();
    ASSERT_TRUE(f.proj.insertRow("Projekte", {{"ProjektNr", "0"}}));
    ASSERT_TRUE(rs.requery());
    EXPECT_EQ(rs.recordCount(), 5);
    EXPECT_EQ(rs.value("ProjektNr").toString(), "0");
    ASSERT_TRUE(rs.setBookmark(mark));
    EXPECT_EQ(rs.value("ProjektNr").toString(), "2");

    // A row deleted by another connection: the update fails clearly and the edit stays open.
    Database other;
    ASSERT_TRUE(other.open(f.projPath));
    ASSERT_TRUE(rs.edit());
    rs.setValue("Telefon", QString("030 1234"));
    // The other connection deletes the edited row first. So update() fails with NotFound and
    // leaves the edit open for cancelUpdate.
    ASSERT_EQ(other.deleteRows("Projekte", {{"ProjektID", id2}}), 1);
    EXPECT_FALSE(rs.update());
    EXPECT_EQ(rs.lastErrorKind(), ErrorKind::NotFound);
    EXPECT_TRUE(rs.isEditing());
    rs.cancelUpdate();
    EXPECT_EQ(f.proj.scalar("SELECT count(*) FROM Projekte WHERE ProjektID = ?", {id2}).toInt(), 0);

    // A closed database: errors, no crash.
    f.proj.close();
    // Once its Database is closed, the record set reports NotOpen and refuses edits.
    EXPECT_FALSE(rs.requery());
    EXPECT_EQ(rs.lastErrorKind(), ErrorKind::NotOpen);
    EXPECT_FALSE(rs.edit());
}

TEST(DbRecordSet, WritingThroughTheDoorViewAndKeyedTargets)
{
    Fixture f;
    // The six door rows come back, sorted by interface and door code.
    RecordSet doors = f.eval.openRecordset("SELECT * FROM DG_Door ORDER BY InterfaceNr, CodeCardDoor");
    ASSERT_TRUE(doors.isValid());
    EXPECT_TRUE(doors.isUpdatable());
    EXPECT_EQ(doors.recordCount(), 6);
    EXPECT_FALSE(doors.addNewAtOnce());   // a view has no counter to read early

    // The edit writes to the Zuordnungen row with Identification 3, interface 2 and code '3'. The
    // view's Datenherkunft arrives there as DatenHerkunft. Only one row ends up with 'Hof'.
    ASSERT_TRUE(doors.findFirst(QVariantMap{{"InterfaceNr", 2}, {"CodeCardDoor", QString("3")}}));
    ASSERT_TRUE(doors.edit());
    doors.setValue("Beschreibung", QString("Hof"));
    doors.setValue("Datenherkunft", 1);
    ASSERT_TRUE(doors.update()) << doors.lastError().toStdString();
    EXPECT_EQ(f.zCount("Identification = 3 AND InterfaceNr = 2 AND CodeCardDoor = '3' AND Beschreibung = 'Hof' "
                       "AND DatenHerkunft = 1"), 1);
    EXPECT_EQ(f.zCount("Beschreibung = 'Hof'"), 1);

    // Deleting through the view removes one Zuordnungen row. The three code rows with
    // Identification 1 stay.
    ASSERT_TRUE(doors.findFirst(QVariantMap{{"InterfaceNr", 1}, {"CodeCardDoor", QString("1")}}));
    ASSERT_TRUE(doors.deleteCurrent());
    EXPECT_EQ(f.zCount("CodeCardDoor = '1'"), 2);   // the code "1" and interface 2's door 1 stay
    EXPECT_EQ(f.zCount("Identification = 1"), 3);

    // The test does not set Identification 3 or DatenHerkunft 0, yet the new row gets both. The
    // count goes 9, minus one deleted, plus one added, back to 9.
    ASSERT_TRUE(doors.addNew());
    doors.setValue("InterfaceNr", 4);
    doors.setValue("CodeCardDoor", QString("8"));
    doors.setValue("Beschreibung", QString("Neu"));
    ASSERT_TRUE(doors.update()) << doors.lastError().toStdString();
    EXPECT_EQ(f.zCount("Identification = 3 AND InterfaceNr = 4 AND CodeCardDoor = '8' AND DatenHerkunft = 0"), 1);
    EXPECT_EQ(f.zCount(), 9);

    // A join is read-only unless told where to write and by which key.
    RecordSet join = f.eval.openRecordset(
        "SELECT z.* FROM Zuordnungen z JOIN DG_Door d ON d.InterfaceNr = z.InterfaceNr "
        "WHERE z.Identification = 1 AND d.CodeCardDoor = '2'");
    // Interface 1 has a door with code '2', so all three code rows (interface 1) pass the join.
    ASSERT_TRUE(join.isValid()) << join.lastError().toStdString();
    EXPECT_FALSE(join.isUpdatable());
    EXPECT_FALSE(join.edit());
    EXPECT_FALSE(join.lastError().isEmpty());
    // setUpdateTarget names the table and the columns that pick out one row. After that, edit()
    // works and the update changes only the '12' row.
    join.setUpdateTarget("Zuordnungen", {"Identification", "InterfaceNr", "CodeCardDoor"});
    ASSERT_TRUE(join.findFirst("CodeCardDoor", QString("12")));
    ASSERT_TRUE(join.edit());
    join.setValue("DatenHerkunft", 3);
    ASSERT_TRUE(join.update()) << join.lastError().toStdString();
    EXPECT_EQ(f.zCount("DatenHerkunft = 3"), 1);
    EXPECT_EQ(f.zCount("DatenHerkunft = 3 AND CodeCardDoor = '12'"), 1);
}

// The base values: the first writer adds the row, later writers edit the
// first row and set only their own fields.
TEST(DbRecordSet, BaseValuesWriteRule)
{
    Fixture f;
    // Each call opens a new record set. An empty table gets addNew, otherwise the first row is
    // edited. Only that interface's ProtoOverInt flag is set.
    auto setProto = [&](int intf) {
        RecordSet rs = f.eval.openRecordset("SELECT * from Basiswerte");
        ASSERT_TRUE(rs.isValid());
        ASSERT_TRUE(rs.recordCount() == 0 ? rs.addNew() : (rs.moveFirst() && rs.edit()));
        ASSERT_TRUE(rs.setValue(QStringLiteral("ProtoOverInt%1").arg(intf), true));
        ASSERT_TRUE(rs.update()) << rs.lastError().toStdString();
    };
    setProto(2);
    // The exec writes fields directly between the calls. The later calls must leave them
    // unchanged, as checked below.
    ASSERT_TRUE(f.eval.exec("UPDATE Basiswerte SET ZUKProjIDInt1 = 77, LastQXUpdateInt4 = ?, ProtoOverInt4 = NULL",
                            {QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))}));
    setProto(3);
    // Setting interface 2 again still leaves a single row and keeps ProtoOverInt4 NULL.
    setProto(2);
    EXPECT_EQ(f.eval.scalar("SELECT count(*) FROM Basiswerte").toInt(), 1);
    auto rec = f.eval.lookup("Basiswerte", QVariantMap{});
    ASSERT_TRUE(rec.has_value());
    EXPECT_FALSE(toYesNo(rec->value("ProtoOverInt1")));
    EXPECT_TRUE(toYesNo(rec->value("ProtoOverInt2")));
    EXPECT_TRUE(toYesNo(rec->value("ProtoOverInt3")));
    EXPECT_FALSE(toYesNo(rec->value("ProtoOverInt4")));   // NULL counts as no
    // A flag set to true is stored as -1.
    EXPECT_EQ(rec->value("ProtoOverInt3").toLongLong(), -1);
    EXPECT_EQ(rec->value("ZUKProjIDInt1").toLongLong(), 77);
    // The date-time bound in the exec reads back as text, with a space between date and time.
    EXPECT_EQ(rec->value("LastQXUpdateInt4").toString(), "2024-01-02 03:04:05");
    EXPECT_TRUE(rec->value("LastZUKUpdateInt1").isNull());
}

// An open record set holds no lock: another connection writes meanwhile.
TEST(DbRecordSet, OpenRecordSetDoesNotBlockWriters)
{
    Fixture f;
    RecordSet rs = f.eval.openRecordset("SELECT * FROM Zuordnungen");
    ASSERT_TRUE(rs.isValid());
    Database other;
    // A short busy wait makes a lock held by the record set show up as a failed write, rather than
    // a long wait.
    OpenOptions o;
    o.busyTimeoutMs = 10;
    ASSERT_TRUE(other.open(f.evalPath, o));
    EXPECT_TRUE(other.exec("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 1, '1')"))
        << other.lastError().toStdString();
    EXPECT_TRUE(other.exec("UPDATE Zuordnungen SET Beschreibung = 'x' WHERE CodeCardDoor = '12'"))
        << other.lastError().toStdString();
    EXPECT_TRUE(rs.findFirst("CodeCardDoor", QString("12")));
    EXPECT_EQ(rs.value("Beschreibung").toString(), "Code 12");   // as read
    // rs still showed the old text; requery reads the other connection's change.
    ASSERT_TRUE(rs.requery());
    EXPECT_TRUE(rs.findFirst("CodeCardDoor", QString("12")));
    EXPECT_EQ(rs.value("Beschreibung").toString(), "x");
}

// A grid bound to a record set: shows its rows, writes cell edits at once.
TEST(DbRecordSet, ModelShowsAndWritesRows)
{
    Fixture f;
    RecordSet rs = f.proj.openRecordset("SELECT * from Projekte ORDER BY ProjektNr, ProjektName");
    ASSERT_TRUE(rs.isValid());
    // The cursor is moved to the last row so the model can be seen to leave it there.
    rs.moveLast();
    RecordSetModel m;
    m.setRecordSet(rs);
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.columnCount(), 8);
    // The header defaults to the field name, and setHeaderText replaces it.
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "ProjektNr");
    m.setHeaderText(1, "Nr.");
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Nr.");
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "1");
    EXPECT_EQ(m.data(m.index(4, 2)).toString(), "Projekt 5");
    // Column 4 is never set by the fixture.
    EXPECT_FALSE(m.data(m.index(0, 4)).isValid());   // NULL shows empty
    EXPECT_EQ(rs.value("ProjektNr").toString(), "5");   // the caller's row did not move

    // A read-only column is not editable, and setData on it fails.
    m.setColumnReadOnly(0, true);
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.index(0, 6)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.setData(m.index(0, 0), 99));

    // Outside buffered mode setData writes straight to the table. Model row 1 is ProjektNr 2.
    ASSERT_TRUE(m.setData(m.index(1, 6), QString("O'Hara"))) << m.lastError().toStdString();
    const qint64 id = m.data(m.index(1, 0)).toLongLong();
    EXPECT_EQ(f.proj.scalar("SELECT Ansprechpartner FROM Projekte WHERE ProjektID = ?", {id}).toString(), "O'Hara");
    // The caller's record set sees the new text on its second row.
    rs.moveFirst();
    rs.moveNext();
    EXPECT_EQ(rs.value("Ansprechpartner").toString(), "O'Hara");   // same rows

    // Bookmarks map to model rows and back. After a delete through rs and a refresh, the row count
    // is 4 and the bookmark maps to -1.
    const auto mark = m.bookmarkAt(3);
    EXPECT_EQ(m.rowOfBookmark(mark), 3);
    ASSERT_TRUE(rs.setBookmark(mark));
    ASSERT_TRUE(rs.deleteCurrent());
    m.refresh();
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.rowOfBookmark(mark), -1);

    // A failed write is reported and the cell keeps its stored value.
    QString reported;
    // writeFailed carries the error text.
    QObject::connect(&m, &RecordSetModel::writeFailed, [&](const QString &e) { reported = e; });
    Database other;
    ASSERT_TRUE(other.open(f.projPath));
    ASSERT_EQ(other.deleteRows("Projekte", {{"ProjektID", id}}), 1);
    // The row was deleted on another connection, so the write fails and the cell still shows its
    // stored text.
    EXPECT_FALSE(m.setData(m.index(1, 6), QString("x")));
    EXPECT_FALSE(reported.isEmpty());
    EXPECT_EQ(m.data(m.index(1, 6)).toString(), "O'Hara");
}
