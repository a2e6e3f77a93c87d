// The two database schemas: objects, columns, the door view and the two
// rewrite views of a project event database.
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kape::db;

namespace {

struct TempDb {
    QTemporaryDir dir;
    QString path;
    Database db;
    explicit TempDb(const QString &schema, const QString &name = QStringLiteral("test.db"))
    {
        path = dir.filePath(name);
        QString err;
        EXPECT_TRUE(createFromSchema(path, schema, &err)) << err.toStdString();
        EXPECT_TRUE(db.open(path)) << db.lastError().toStdString();
    }
};

QStringList sorted(QStringList l)
{
    l.sort(Qt::CaseInsensitive);
    return l;
}

} // namespace

TEST(DbSchema, EventTemplateHasTablesViewsColumnsAndIndexes)
{
    TempDb t(QStringLiteral("eval_template"), QStringLiteral("KAPE_E_Clean.cdb"));
    EXPECT_EQ(sorted(t.db.tables()), sorted({"StdEval", "Zuordnungen", "Basiswerte", "UserDefEvals", "SpoolsWritten"}));
    EXPECT_EQ(sorted(t.db.views()), sorted({"DG_Door", "DG_AKT_EVAL_TN", "DG_AKT_EVAL_USER"}));

    struct Case {
        const char *object;
        QStringList columns;
    };
    const std::vector<Case> cases = {
        {"StdEval",
         {"InterfaceNr", "AccessMode", "CodeCardID", "User", "TransAdr", "Von", "Date_Time", "Status", "Nr"}},
        {"Zuordnungen", {"Identification", "InterfaceNr", "CodeCardDoor", "Beschreibung", "DatenHerkunft"}},
        {"Basiswerte",
         {"ProtoOverInt1", "ProtoOverInt2", "ProtoOverInt3", "ProtoOverInt4", "ZUKProjIDInt1",
          "ZUKProjIDInt2", "ZUKProjIDInt3", "ZUKProjIDInt4", "LastZUKUpdateInt1", "LastZUKUpdateInt2",
          "LastZUKUpdateInt3", "LastZUKUpdateInt4", "LastQXUpdateInt1", "LastQXUpdateInt2",
          "LastQXUpdateInt3", "LastQXUpdateInt4"}},
        {"UserDefEvals", {"LowLevelNumber", "UserDefEvalName", "Filter", "Sort", "Fields"}},
        {"SpoolsWritten", {"SpoolID", "InterfaceNr", "Rows", "Date_Time"}},
        {"DG_Door", {"Identification", "InterfaceNr", "CodeCardDoor", "Beschreibung", "Datenherkunft"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(t.db.columns(QString::fromLatin1(c.object)), c.columns) << c.object;

    // The rewrite views carry the columns their UPDATE statements use.
    for (const char *col : {"User", "Beschreibung"})
        EXPECT_TRUE(t.db.columns("DG_AKT_EVAL_USER").contains(QString::fromLatin1(col))) << col;
    for (const char *col : {"Von", "Name", "Beschreibung"})
        EXPECT_TRUE(t.db.columns("DG_AKT_EVAL_TN").contains(QString::fromLatin1(col))) << col;

    // Indexes for the evaluations, and the assignment key.
    Query q = t.db.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'StdEval'");
    QStringList idx;
    while (q.next())
        idx << q.value(1).toString().simplified();
    EXPECT_TRUE(idx.contains("CREATE INDEX StdEval_Date_Time ON StdEval (Date_Time)")) << idx.join("|").toStdString();
    EXPECT_TRUE(idx.contains("CREATE INDEX StdEval_InterfaceNr ON StdEval (InterfaceNr)")) << idx.join("|").toStdString();

    // No rows in the template.
    for (const char *tbl : {"StdEval", "Zuordnungen", "Basiswerte", "UserDefEvals", "SpoolsWritten"})
        EXPECT_EQ(t.db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(tbl)).toInt(), 0) << tbl;
    EXPECT_EQ(t.db.journalMode(), "wal");
}

TEST(DbSchema, ProjectsDatabaseHasProjekte)
{
    TempDb t(QStringLiteral("projects"), QStringLiteral("KAPE_Projekte.mdb"));
    EXPECT_TRUE(t.db.hasTable("projekte"));
    EXPECT_EQ(t.db.columns("Projekte"),
              QStringList({"ProjektID", "ProjektNr", "ProjektName", QString::fromUtf8("Straße"), "PLZ", "Ort",
                           "Ansprechpartner", "Telefon"}));
}

TEST(DbSchema, CreateFromSchemaRefusesAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    QString err;
    const QString path = dir.filePath("x.db");
    EXPECT_FALSE(createFromSchema(path, "nonsense", &err));
    EXPECT_TRUE(err.contains("nonsense")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(createFromSchema(path, "projects", &err)) << err.toStdString();
    // Never overwritten, also not under a name differing only in case.
    EXPECT_FALSE(createFromSchema(path, "eval_template", &err));
    EXPECT_FALSE(createFromSchema(dir.filePath("X.DB"), "eval_template", &err));
    EXPECT_FALSE(createFromSchema(dir.filePath("nofolder/y.db"), "projects", &err));

    // Only the finished file remains (no temporary or journal files).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"x.db"}));
    EXPECT_TRUE(schemaSql("projects").contains("AUTOINCREMENT"));
    EXPECT_TRUE(schemaSql("eval_template").contains("CREATE VIEW DG_Door"));
    EXPECT_TRUE(schemaSql("other").isEmpty());
}

// Seeding and resetting the door rows as a new project database is made:
// writing through DG_Door touches door rows and nothing else.
TEST(DbSchema, DoorViewWritesDoorRowsOnly)
{
    TempDb t(QStringLiteral("eval_template"));
    Database &db = t.db;
    // Codes, cards and fingerprints whose identifiers look like door digits.
    for (int kind : {1, 2, 4})
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(db.exec("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                "Beschreibung, DatenHerkunft) VALUES (?, ?, ?, ?, 1)",
                                {kind, i, QString::number(i), QStringLiteral("user %1/%2").arg(kind).arg(i)}))
                << db.lastError().toStdString();
    const QString others = "SELECT group_concat(Identification || ':' || InterfaceNr || ':' || CodeCardDoor || ':' "
                           "|| Beschreibung, ',') FROM (SELECT * FROM Zuordnungen WHERE Identification <> 3 "
                           "ORDER BY 1, 2, 3)";
    const QString before = db.scalar(others).toString();

    // The seed: 32 rows, column spelled as the seed statement spells it.
    for (int i = 1; i <= 4; ++i)
        for (int k = 1; k <= 8; ++k)
            ASSERT_TRUE(db.exec("INSERT INTO DG_Door (Identification, InterfaceNr, CodeCardDoor, Beschreibung, "
                                "Datenherkunft) VALUES (3, ?, ?, ?, 0)",
                                {i, QString::number(k), QStringLiteral("Tür %1").arg(k)}))
                << db.lastError().toStdString();
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Zuordnungen WHERE Identification = 3 AND DatenHerkunft = 0").toInt(), 32);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM DG_Door").toInt(), 32);
    EXPECT_EQ(db.scalar("SELECT group_concat(CodeCardDoor, '') FROM (SELECT CodeCardDoor FROM DG_Door "
                        "WHERE InterfaceNr = 3 ORDER BY CodeCardDoor)").toString(), "12345678");
    EXPECT_EQ(db.scalar(others).toString(), before);

    // An insert of another kind through the view is refused, nothing stored.
    EXPECT_FALSE(db.exec("INSERT INTO DG_Door (Identification, InterfaceNr, CodeCardDoor) VALUES (1, 1, '9')"));
    EXPECT_TRUE(db.lastError().contains("door rows only")) << db.lastError().toStdString();
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Zuordnungen WHERE CodeCardDoor = '9'").toInt(), 0);
    // The same door twice violates the assignment key.
    EXPECT_FALSE(db.exec("INSERT INTO DG_Door (Identification, InterfaceNr, CodeCardDoor) VALUES (3, 1, '1')"));
    EXPECT_EQ(db.lastErrorKind(), ErrorKind::Constraint);

    // An update through the view changes the one door row.
    ASSERT_TRUE(db.exec("UPDATE DG_Door SET Beschreibung = ? WHERE InterfaceNr = 2 AND CodeCardDoor = '1'",
                        {QStringLiteral("Haupteingang")}));
    EXPECT_EQ(db.scalar("SELECT Beschreibung FROM Zuordnungen WHERE Identification = 3 AND InterfaceNr = 2 "
                        "AND CodeCardDoor = '1'").toString(), "Haupteingang");
    EXPECT_EQ(db.scalar("SELECT Beschreibung FROM Zuordnungen WHERE Identification = 1 AND InterfaceNr = 1").toString(),
              "user 1/1");
    EXPECT_EQ(db.scalar(others).toString(), before);

    // The reset: every door row goes, nothing else.
    ASSERT_TRUE(db.exec("DELETE FROM DG_Door")) << db.lastError().toStdString();
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Zuordnungen WHERE Identification = 3").toInt(), 0);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Zuordnungen").toInt(), 12);
    EXPECT_EQ(db.scalar(others).toString(), before);
}

// The two rewrite views join events to their current assignments; updating
// through them rewrites the stored events' texts.
TEST(DbSchema, RewriteViewsReachTheRightEvents)
{
    TempDb t(QStringLiteral("eval_template"));
    Database &db = t.db;
    struct Z {
        int ident, intf;
        const char *ccd, *beschr;
    };
    for (const Z &z : std::vector<Z>{{1, 2, "4711", "Neuer Name"},
                                     {3, 2, "2", "Lager"},
                                     {3, 1, "3", "Büro"},
                                     {2, 2, "12345678901234567890", "Karte A"}})
        ASSERT_TRUE(db.exec("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung) "
                            "VALUES (?, ?, ?, ?)",
                            {z.ident, z.intf, QString::fromUtf8(z.ccd), QString::fromUtf8(z.beschr)}));
    struct E {
        int intf, mode;
        const char *id;
        QVariant transAdr;
        const char *user, *von;
        const char *wantUser, *wantVon;
    };
    const std::vector<E> events = {
        // code 4711 on interface 2 at code module 2 (door 2)
        {2, 1, "4711", 2, "alt", "PAD 2 Tür 2", "Neuer Name", "PAD 2 Lager"},
        // the same code on interface 1: no code assignment there; door 3 of interface 1
        {1, 1, "4711", 3, "alt", "PAD 3 Tür 3", "alt", "PAD 3 Büro"},
        // a fingerprint with the number 4711 on interface 2, module 0xC2 (door 2)
        {2, 4, "4711", 0xC2, "alt", "TWZ 2 x", "alt", "TWZ 2 Lager"},
        // a card at card module 18 (0x12): door 2
        {2, 2, "12345678901234567890", 18, "alt", "KRV 2 x", "Karte A", "KRV 2 Lager"},
        // a door without an assignment keeps its text
        {2, 1, "4711", 5, "alt", "PAD 5 Tür 5", "Neuer Name", "PAD 5 Tür 5"},
        // start and stop rows keep theirs
        {2, 0, "Protokollierung gestartet", QVariant(), "", "", "", ""},
    };
    for (const E &e : events)
        ASSERT_TRUE(db.exec("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, User, TransAdr, Von, "
                            "Date_Time, Status) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                            {e.intf, e.mode, QString::fromUtf8(e.id), QString::fromUtf8(e.user), e.transAdr,
                             QString::fromUtf8(e.von), QDateTime(QDate(2024, 3, 1), QTime(8, 0)),
                             e.mode == 0 ? QVariant() : QVariant(1)}))
            << db.lastError().toStdString();

    // The statements of the text rewrite, in this engine's dialect.
    ASSERT_TRUE(db.exec("UPDATE DG_AKT_EVAL_TN SET Von = Name || ' ' || Beschreibung")) << db.lastError().toStdString();
    ASSERT_TRUE(db.exec("UPDATE DG_AKT_EVAL_USER SET User = Beschreibung")) << db.lastError().toStdString();

    Query q = db.query("SELECT User, Von, Date_Time, Status FROM StdEval ORDER BY Nr");
    for (size_t i = 0; i < events.size(); ++i) {
        ASSERT_TRUE(q.next()) << i;
        EXPECT_EQ(q.value(0).toString(), QString::fromUtf8(events[i].wantUser)) << i;
        EXPECT_EQ(q.value(1).toString(), QString::fromUtf8(events[i].wantVon)) << i;
        EXPECT_EQ(q.value(2).toString(), "2024-03-01 08:00:00") << i;
        EXPECT_EQ(q.value(3).isNull(), events[i].mode == 0) << i;
    }
    EXPECT_FALSE(q.next());
}
