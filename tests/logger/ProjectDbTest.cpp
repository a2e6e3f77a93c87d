// Project folders and event databases in the data folder, assignments,
// DG_Door and Basiswerte.
#include "LoggerTestSupport.h"

#include "logger/ProjectDatabases.h"
#include "shared/Assignments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

namespace {

// The door word handed to the database routines and to vonText; default door descriptions are
// built from it, as "Tür 1".
const QString kDoor = QStringLiteral("Tür");

// One row of Zuordnungen with Identification 3, the door rows that creation and reset write.
struct DoorRow {
    int iface;
    std::string digit;
    std::string desc;
    int herkunft;
    bool operator==(const DoorRow &) const = default;
};

// Reads the door rows in rowid order, so comparisons check insertion order too; each call opens
// its own connection.
std::vector<DoorRow> doorRows(const QString &path)
{
    kape::db::Database db;
    EXPECT_TRUE(db.open(path)) << db.lastError().toStdString();
    std::vector<DoorRow> rows;
    kape::db::Query q = db.query(QStringLiteral(
        "SELECT InterfaceNr, CodeCardDoor, Beschreibung, DatenHerkunft FROM Zuordnungen "
        "WHERE Identification = 3 ORDER BY rowid"));
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString().toStdString(), q.value(2).toString().toStdString(),
                        q.value(3).toInt()});
    return rows;
}

// The 32 rows expected after a creation or a reset: interfaces 1–4, each with digits 1–8, a
// description of kDoor plus the digit, and DatenHerkunft 0.
std::vector<DoorRow> defaultDoors()
{
    std::vector<DoorRow> rows;
    for (int i = 1; i <= 4; ++i)
        for (int k = 1; k <= 8; ++k)
            rows.push_back({i, std::to_string(k), "Tür " + std::to_string(k), 0});
    return rows;
}

qint64 count(const QString &path, const QString &sql)
{
    kape::db::Database db;
    EXPECT_TRUE(db.open(path));
    return db.scalar(sql).toLongLong();
}

// Lists hidden entries as well, sorted by name, so a leftover temporary copy would show up in a
// comparison.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(ProjectDb, NamesFromTheProjectId)
{
    struct C {
        qint64 id;
        const char *hex;
    };
    // Ids are written as eight upper-case hex digits with leading zeros (26 gives "0000001A");
    // values below 0 or above 0xFFFFFFFF give an empty text.
    for (const C &c : std::vector<C>{{26, "0000001A"}, {1, "00000001"}, {0, "00000000"}, {0xABCDEF12, "ABCDEF12"},
                                     {0xFFFFFFFFLL, "FFFFFFFF"}, {-1, ""}, {0x100000000LL, ""}}) {
        EXPECT_EQ(fProjectHex(c.id).toStdString(), c.hex) << c.id;
    }
    EXPECT_EQ(fProjectFolderName(QStringLiteral("0000001A")).toStdString(), "KAPE_0000001A");
    EXPECT_EQ(fProjectDbFileName(QStringLiteral("0000001A")).toStdString(), "KAPE_E_0000001A.MDB");
    EXPECT_EQ(fProjectDbPathIn(QStringLiteral("/d"), fProjectHex(26)).toStdString(),
              "/d/KAPE_0000001A/KAPE_E_0000001A.MDB");
    // Only exactly eight hex digits pass; wrong lengths, non-hex letters and path pieces fail.
    for (const char *bad : {"", "1A", "0000001G", "0000001A0", "../../xx"})
        EXPECT_FALSE(fIsProjectHex(QString::fromLatin1(bad))) << bad;
    // A trailing slash or backslash is removed, but a lone "/" stays as it is.
    EXPECT_EQ(fStripDataDir(QStringLiteral("/data/kape/")).toStdString(), "/data/kape");
    EXPECT_EQ(fStripDataDir(QStringLiteral("C:\\KAPE\\")).toStdString(), "C:\\KAPE");
    EXPECT_EQ(fStripDataDir(QStringLiteral("/")).toStdString(), "/");
}

TEST(ProjectDb, NewProjectGets32DoorRows)
{
    TempDataDir data;
    // For a new id, the KAPE_<hex> folder and the KAPE_E_<hex>.MDB file are made under the data
    // folder from the KAPE_E_Clean.cdb template, and the door rows are filled in.
    const CreateEvalDbOutcome r = fCreateEvalDBIn(data.dir, fProjectHex(26), kDoor);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.createdFolder);
    EXPECT_TRUE(r.createdFile);
    EXPECT_EQ(r.dbPath, data.dir + QStringLiteral("/KAPE_0000001A/KAPE_E_0000001A.MDB"));
    EXPECT_TRUE(QFileInfo(r.dbPath).isFile());
    EXPECT_EQ(doorRows(r.dbPath), defaultDoors());
    EXPECT_EQ(count(r.dbPath, QStringLiteral("SELECT count(*) FROM Zuordnungen")), 32);
    // The event table starts empty.
    EXPECT_EQ(count(r.dbPath, QStringLiteral("SELECT count(*) FROM StdEval")), 0);
    // No temporary copy is left in the folder.
    EXPECT_EQ(entries(data.dir + QStringLiteral("/KAPE_0000001A")), QStringList{QStringLiteral("KAPE_E_0000001A.MDB")});
}

TEST(ProjectDb, ExistingDatabaseKeepsItsEvents)
{
    TempDataDir data;
    const QString hex = fProjectHex(1);
    CreateEvalDbOutcome r = fCreateEvalDBIn(data.dir, hex, QStringLiteral("Door"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    {
        kape::db::Database db;
        ASSERT_TRUE(db.open(r.dbPath));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 1, '12')")));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung) "
                                           "VALUES (1, 1, '12', 'Meier')")));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE Zuordnungen SET Beschreibung = 'Lager' WHERE Identification = 3")));
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM Zuordnungen WHERE Identification = 3 AND InterfaceNr = 4")));
    }
    // On an existing file nothing is created. The 32 default door rows are restored with the new
    // door word, while events and other assignments stay.
    r = fCreateEvalDBIn(data.dir, hex, kDoor);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.createdFolder);
    EXPECT_FALSE(r.createdFile);
    EXPECT_EQ(doorRows(r.dbPath), defaultDoors());
    EXPECT_EQ(count(r.dbPath, QStringLiteral("SELECT count(*) FROM StdEval")), 1);
    EXPECT_EQ(count(r.dbPath, QStringLiteral("SELECT count(*) FROM Zuordnungen WHERE Identification = 1")), 1);
}

TEST(ProjectDb, FolderUnderAnotherLetterCaseCounts)
{
    TempDataDir data;
    // A folder differing from KAPE_0000001A only in letter case is taken as the project folder; no
    // second folder appears and the database goes inside the existing one.
    ASSERT_TRUE(QDir(data.dir).mkdir(QStringLiteral("kape_0000001a")));
    const CreateEvalDbOutcome r = fCreateEvalDBIn(data.dir, QStringLiteral("0000001A"), kDoor);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.createdFolder);
    EXPECT_EQ(entries(data.dir), (QStringList{QStringLiteral("KAPE_E_Clean.cdb"), QStringLiteral("kape_0000001a")}));
    EXPECT_EQ(QFileInfo(r.dbPath).dir().dirName(), QStringLiteral("kape_0000001a"));
}

TEST(ProjectDb, FailuresLeaveNothingBehind)
{
    {
        SCOPED_TRACE("missing template");
        // Without a template the call fails with an error text and leaves the data folder empty.
        TempDataDir data(false);
        const CreateEvalDbOutcome r = fCreateEvalDBIn(data.dir, fProjectHex(26), kDoor);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(entries(data.dir).isEmpty()) << entries(data.dir).join(QLatin1Char(',')).toStdString();
    }
    {
        SCOPED_TRACE("template without DG_Door: the copy and the folder go again");
        TempDataDir data(false);
        const QString tpl = data.dir + QStringLiteral("/KAPE_E_Clean.cdb");
        ASSERT_TRUE(kape::db::createFromSchema(tpl, QStringLiteral("eval_template")));
        {
            kape::db::Database db;
            ASSERT_TRUE(db.open(tpl));
            // With the DG_Door view gone, filling the doors fails after the copy is made; the copy
            // and the new folder are removed, leaving only the template.
            ASSERT_TRUE(db.exec(QStringLiteral("DROP VIEW DG_Door")));
        }
        const CreateEvalDbOutcome r = fCreateEvalDBIn(data.dir, fProjectHex(26), kDoor);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(entries(data.dir), QStringList{QStringLiteral("KAPE_E_Clean.cdb")});
    }
    {
        SCOPED_TRACE("existing database whose doors cannot be reset stays");
        TempDataDir data;
        CreateEvalDbOutcome r = fCreateEvalDBIn(data.dir, fProjectHex(7), kDoor);
        ASSERT_TRUE(r.ok);
        {
            kape::db::Database db;
            ASSERT_TRUE(db.open(r.dbPath));
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 1, '12')")));
            // Dropping this trigger makes the door reset fail on an existing database; the file
            // and its events must survive.
            ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER DG_Door_Insert")));
        }
        r = fCreateEvalDBIn(data.dir, fProjectHex(7), kDoor);
        EXPECT_FALSE(r.ok);
        ASSERT_TRUE(QFileInfo(r.dbPath).isFile());
        EXPECT_EQ(count(r.dbPath, QStringLiteral("SELECT count(*) FROM StdEval")), 1);
        // The reset is one transaction: the old door rows are all still there.
        EXPECT_EQ(doorRows(r.dbPath).size(), 32u);
    }
    {
        SCOPED_TRACE("bad project number");
        TempDataDir data;
        // A project text that is not eight hex digits is refused without creating anything.
        const CreateEvalDbOutcome r = fCreateEvalDBIn(data.dir, QStringLiteral("../x"), kDoor);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(entries(data.dir), QStringList{QStringLiteral("KAPE_E_Clean.cdb")});
    }
}

TEST(ProjectDb, ProjectsDatabase)
{
    TempDataDir data;
    // The projects database is created under the name fOpenProjectsDb opens from the data folder.
    ASSERT_TRUE(kape::db::createFromSchema(data.dir + QStringLiteral("/KAPE_Projekte.mdb"), QStringLiteral("projects")));
    kape::db::Database db;
    QString err;
    ASSERT_TRUE(fOpenProjectsDb(db, data.dir, &err)) << err.toStdString();
    for (const char *nr : {"B-2", "A-1", "a-0"})
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO Projekte (ProjektNr, ProjektName, \"Straße\") VALUES (?, ?, ?)"),
                            {QString::fromLatin1(nr), QStringLiteral("P ") + QLatin1String(nr), QStringLiteral("Weg 1")}));
    // The three projects, inserted as B-2, A-1, a-0, are expected back as a-0, A-1, B-2.
    const auto list = fReadProjects(db, &err);
    ASSERT_TRUE(list) << err.toStdString();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].projektNr, QStringLiteral("a-0"));
    EXPECT_EQ((*list)[1].projektNr, QStringLiteral("A-1"));
    EXPECT_EQ((*list)[2].projektNr, QStringLiteral("B-2"));
    // The number 2 finds A-1, the second project inserted; 99 finds none.
    const auto p = fFindProject(db, 2);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->projektNr, QStringLiteral("A-1"));
    EXPECT_EQ(p->strasse, QStringLiteral("Weg 1"));
    EXPECT_FALSE(fFindProject(db, 99));
}

TEST(Assignments, BasiswerteAddOrEdit)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    kape::db::Database db;
    ASSERT_TRUE(db.open(path));
    QString err;
    // A fresh event database has no Basiswerte row, so rowPresent is false and every flag is
    // false.
    auto b = fReadBasiswerte(db, &err);
    ASSERT_TRUE(b) << err.toStdString();
    EXPECT_FALSE(b->rowPresent);
    EXPECT_FALSE(b->protoOverInt[0]);

    // Interface 2 is 1-based: the missing row is inserted and ProtoOverInt2 is stored as -1 for
    // true, which reads back as protoOverInt[1].
    ASSERT_TRUE(fSetProtoOverInt(db, 2, &err)) << err.toStdString();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Basiswerte")).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT ProtoOverInt2 FROM Basiswerte")).toInt(), -1);

    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    // Columns are set by name; the suffix Int3 lands at index 2 of the read arrays.
    ASSERT_TRUE(fWriteBasiswerte(db, {{QStringLiteral("ZUKProjIDInt3"), 4711}, {QStringLiteral("LastQXUpdateInt3"), when}}, &err))
        << err.toStdString();
    // A further edit changes the same row, so there is still exactly one.
    ASSERT_TRUE(fSetProtoOverInt(db, 4, &err));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Basiswerte")).toInt(), 1);
    b = fReadBasiswerte(db, &err);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->rowPresent);
    EXPECT_EQ(b->protoOverInt, (std::array<bool, 4>{false, true, false, true}));
    EXPECT_EQ(b->zukProjId[2], 4711);
    EXPECT_EQ(b->lastQxUpdate[2], when);
    // A date column never written reads back as an invalid QDateTime.
    EXPECT_FALSE(b->lastZukUpdate[2].isValid());

    // Null counts as no; the first of several rows is the one read and edited.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE Basiswerte SET ProtoOverInt2 = NULL")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO Basiswerte (ProtoOverInt1) VALUES (-1)")));
    b = fReadBasiswerte(db);
    EXPECT_FALSE(b->protoOverInt[1]);
    EXPECT_FALSE(b->protoOverInt[0]);

    db.close();
    // uSetProtoOverInt opens the file by its path, so the test connection is closed first; a path
    // with no file makes it fail.
    ASSERT_TRUE(uSetProtoOverInt(path, 3, &err)) << err.toStdString();
    ASSERT_TRUE(db.open(path));
    EXPECT_TRUE(fReadBasiswerte(db)->protoOverInt[2]);
    EXPECT_FALSE(uSetProtoOverInt(data.dir + QStringLiteral("/none.MDB"), 1, &err));

    // Column names outside the known set are refused, whether an interface beyond 4 or a name with
    // SQL appended, and interface 0 is refused as well.
    EXPECT_FALSE(fWriteBasiswerte(db, {{QStringLiteral("ProtoOverInt5"), true}}, &err));
    EXPECT_FALSE(fWriteBasiswerte(db, {{QStringLiteral("ProtoOverInt1; DROP TABLE StdEval"), true}}, &err));
    EXPECT_FALSE(fSetProtoOverInt(db, 0, &err));
}

TEST(Assignments, LookupTakesTheFirstRowAndNullAsEmpty)
{
    TempDataDir data;
    const QString path = data.makeEventDb();
    kape::db::Database db;
    ASSERT_TRUE(db.open(path));
    // One row each for identifications 2, 3 and 4 at interface 1; the card row has a NULL
    // description.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung) "
                                       "VALUES (2, 1, '00', NULL), (3, 1, '1', 'Eingang'), (4, 1, '7', 'Finger')")));
    AssignmentLookup look;
    QString err;
    ASSERT_TRUE(look.load(db, &err)) << err.toStdString();
    EXPECT_EQ(look.rowCount(), 3);
    // A NULL description comes back as an empty text, unlike a missing row, which gives no value
    // at all.
    EXPECT_EQ(look.description(1, 2, QStringLiteral("00")), std::optional<QString>(QString()));
    EXPECT_EQ(look.description(1, 4, QStringLiteral("7")), std::optional<QString>(QStringLiteral("Finger")));
    EXPECT_FALSE(look.description(1, 1, QStringLiteral("7")));
    EXPECT_FALSE(look.description(2, 4, QStringLiteral("7")));
    struct V {
        int mode;
        int adr;
        const char *von;
    };
    // The text is a device prefix for the mode, the door digit of the address, and then the
    // Identification 3 description for that digit, or kDoor plus the digit when no such row exists
    // (197 gives "Tür 5"). Mode 0 gives an empty text.
    for (const V &v : std::vector<V>{{1, 1, "PAD 1 Eingang"}, {2, 17, "KRV 1 Eingang"}, {4, 193, "TWZ 1 Eingang"},
                                     {4, 197, "TWZ 5 Tür 5"}, {2, 24, "KRV 8 Tür 8"}, {0, 1, ""}}) {
        EXPECT_EQ(look.vonText(1, v.mode, std::uint8_t(v.adr), kDoor).toStdString(), v.von);
    }
    // The digit is the address's place in its group of eight: 197 gives 5 and 24 gives 8.
    EXPECT_EQ(fDoorDigit(197).toStdString(), "5");
    EXPECT_EQ(fDoorDigit(24).toStdString(), "8");
}

TEST(ProjectDb, ProgramRoutineUsesTheDataFolderOfTheSettings)
{
    TempDataDir data;
    QTemporaryDir cfg;
    ASSERT_TRUE(cfg.isValid());
    const QString settings = cfg.path() + QStringLiteral("/settings.ini");
    {
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The settings file holds the data path quoted and with a trailing slash; the database is
        // still expected directly under that folder.
        f.write("[Software\\Brolan\\KAPE 417]\nDatenpfad=\"" + data.dir.toUtf8() + "/\"\n");
    }
    // KAPE417_SETTINGS points the program at this file; the earlier value is saved so it can be
    // put back at the end.
    const QByteArray old = qgetenv("KAPE417_SETTINGS");
    qputenv("KAPE417_SETTINGS", QFile::encodeName(settings));

    EXPECT_TRUE(fCreateEvalDB(fProjectHex(26)));
    const QString db = data.dir + QStringLiteral("/KAPE_0000001A/KAPE_E_0000001A.MDB");
    EXPECT_TRUE(QFileInfo(db).isFile());
    EXPECT_EQ(doorRows(db).size(), 32u);

    // Without the template: reported, and nothing is left behind.
    ASSERT_TRUE(QFile::remove(data.dir + QStringLiteral("/KAPE_E_Clean.cdb")));
    // Without the template, the call reports failure and creates no folder for id 27 (0000001B).
    EXPECT_FALSE(fCreateEvalDB(fProjectHex(27)));
    EXPECT_FALSE(QFileInfo::exists(data.dir + QStringLiteral("/KAPE_0000001B")));

    if (old.isNull())
        qunsetenv("KAPE417_SETTINGS");
    else
        qputenv("KAPE417_SETTINGS", old);
}
