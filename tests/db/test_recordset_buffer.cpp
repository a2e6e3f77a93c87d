// A grid model in buffered mode: edits and deletions wait in memory, shown
// as if stored, until one short transaction writes them all; a failed write
// keeps them; nothing is locked meanwhile.
#include "platform/db/Database.h"
#include "platform/db/RecordSetModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kape::db;

namespace {

// Each test gets one evaluation file with four Zuordnungen rows, codes 1..4. The row with code 3
// has a NULL Beschreibung. DatenHerkunft is k % 4, which gives 1, 2, 3, 0. The model shows three
// columns, lists three key columns, makes the first column read-only and starts in buffered mode.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    Database db;
    RecordSet rs;
    RecordSetModel m;
    Fixture()
    {
        path = dir.path() + QStringLiteral("/e.MDB");
        QString err;
        EXPECT_TRUE(createFromSchema(path, QStringLiteral("eval_template"), &err)) << err.toStdString();
        OpenOptions o;
        // A short busy wait makes a write that another connection's transaction blocks fail
        // quickly.
        o.busyTimeoutMs = 100;
        EXPECT_TRUE(db.open(path, o));
        for (int k = 1; k <= 4; ++k)
            EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                               "Beschreibung, DatenHerkunft) VALUES (1, 2, ?, ?, ?)"),
                                {QString::number(k), k == 3 ? QVariant() : QVariant(QStringLiteral("Text %1").arg(k)),
                                 k % 4}));
        rs = db.openRecordset(QStringLiteral("SELECT * from Zuordnungen ORDER BY CodeCardDoor"));
        EXPECT_TRUE(rs.isValid());
        m.setColumnFields({QStringLiteral("CodeCardDoor"), QStringLiteral("Beschreibung"),
                           QStringLiteral("DatenHerkunft")});
        m.setKeyColumns({QStringLiteral("Identification"), QStringLiteral("InterfaceNr"), QStringLiteral("CodeCardDoor")});
        m.setColumnReadOnly(0, true);
        m.setRecordSet(rs);
        m.setBuffered(true);
    }
    // Reads through the model, so pending edits and deletions show. NULL shows as empty text after
    // the bar.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> r;
        for (int row = 0; row < m.rowCount(); ++row)
            r.push_back((m.data(m.index(row, 0)).toString() + QLatin1Char('|') + m.data(m.index(row, 1)).toString())
                            .toStdString());
        return r;
    }
    // Reads through a separate connection, so only committed data shows. The format and order are
    // the same as shown().
    std::vector<std::string> stored()
    {
        Database other;
        EXPECT_TRUE(other.open(path));
        std::vector<std::string> r;
        Query q = other.query(QStringLiteral("SELECT CodeCardDoor, Beschreibung FROM Zuordnungen ORDER BY CodeCardDoor"));
        while (q.next())
            r.push_back((q.value(0).toString() + QLatin1Char('|') + q.value(1).toString()).toStdString());
        return r;
    }
};

using Rows = std::vector<std::string>;

} // namespace

TEST(DbRecordSetBuffer, EditsAndDeletionsWaitUntilOneWrite)
{
    Fixture f;
    int changed = 0;
    // Counts cellChanged signals. Writes that change nothing must not emit one.
    QObject::connect(&f.m, &RecordSetModel::cellChanged, [&](int, int) { ++changed; });
    EXPECT_EQ(f.m.columnCount(), 3);
    EXPECT_EQ(f.m.headerData(1, Qt::Horizontal).toString(), "Beschreibung");

    // Setting the value a cell shows is no change; an empty text on a NULL
    // cell neither.
    EXPECT_TRUE(f.m.setData(f.m.index(0, 1), QStringLiteral("Text 1")));
    EXPECT_TRUE(f.m.setData(f.m.index(2, 1), QString()));
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(f.m.hasPendingChanges());

    EXPECT_TRUE(f.m.setData(f.m.index(0, 1), QStringLiteral("Neu 1")));
    EXPECT_TRUE(f.m.setData(f.m.index(2, 1), QStringLiteral("Neu 3")));
    EXPECT_FALSE(f.m.setData(f.m.index(1, 0), QStringLiteral("9")));   // read-only column
    EXPECT_EQ(changed, 2);
    // Rows 1 and 3 (codes 2 and 4) are hidden from the model. The file still holds all four rows,
    // and no transaction is open.
    const auto b4 = f.m.bookmarkAt(3);
    ASSERT_TRUE(f.m.deleteRows({f.m.bookmarkAt(1), b4}));
    EXPECT_EQ(f.m.rowOfBookmark(b4), -1);
    EXPECT_EQ(f.shown(), (Rows{"1|Neu 1", "3|Neu 3"}));
    EXPECT_EQ(f.m.pendingEditCount(), 2);
    EXPECT_EQ(f.m.pendingDeleteCount(), 2);
    EXPECT_EQ(f.stored(), (Rows{"1|Text 1", "2|Text 2", "3|", "4|Text 4"}));
    EXPECT_EQ(f.db.transactionDepth(), 0);

    // Another connection writes meanwhile without waiting.
    Database other;
    // A zero busy wait means any lock held by the model's connection would make this insert fail
    // at once.
    OpenOptions o;
    o.busyTimeoutMs = 0;
    ASSERT_TRUE(other.open(f.path, o));
    EXPECT_TRUE(other.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr) VALUES (1)")));

    // Two edits and two deletes are written. The buffer is cleared, and the caller's record set is
    // read again, giving 2 rows.
    ASSERT_TRUE(f.m.writeChanges(f.db)) << f.m.lastError().toStdString();
    EXPECT_FALSE(f.m.hasPendingChanges());
    EXPECT_EQ(f.stored(), (Rows{"1|Neu 1", "3|Neu 3"}));
    EXPECT_EQ(f.shown(), (Rows{"1|Neu 1", "3|Neu 3"}));
    EXPECT_EQ(f.rs.recordCount(), 2);   // the caller's record set reads the rows again too
}

TEST(DbRecordSetBuffer, DiscardShowsTheStoredValuesAgain)
{
    Fixture f;
    EXPECT_TRUE(f.m.setData(f.m.index(0, 1), QStringLiteral("Neu")));
    ASSERT_TRUE(f.m.deleteRows({f.m.bookmarkAt(1)}));
    // After discard all four rows show their stored text again. Writing with nothing pending
    // succeeds.
    f.m.discardChanges();
    EXPECT_EQ(f.shown(), (Rows{"1|Text 1", "2|Text 2", "3|", "4|Text 4"}));
    EXPECT_TRUE(f.m.writeChanges(f.db));   // nothing to write
    EXPECT_EQ(f.stored(), (Rows{"1|Text 1", "2|Text 2", "3|", "4|Text 4"}));
    // Changing back to the stored value leaves nothing pending.
    EXPECT_TRUE(f.m.setData(f.m.index(0, 1), QStringLiteral("x")));
    // An edit set back to the stored value no longer counts as pending.
    EXPECT_TRUE(f.m.setData(f.m.index(0, 1), QStringLiteral("Text 1")));
    EXPECT_FALSE(f.m.hasPendingChanges());
}

TEST(DbRecordSetBuffer, AFailedWriteKeepsTheBufferWhole)
{
    Fixture f;
    EXPECT_TRUE(f.m.setData(f.m.index(0, 1), QStringLiteral("Neu 1")));
    ASSERT_TRUE(f.m.deleteRows({f.m.bookmarkAt(3)}));
    // While another connection holds an open transaction, the write fails as Busy. The pending
    // edit and the hidden row 4 both remain.
    Database locker;
    ASSERT_TRUE(locker.open(f.path));
    ASSERT_TRUE(locker.begin());
    EXPECT_FALSE(f.m.writeChanges(f.db));
    EXPECT_EQ(f.m.lastErrorKind(), ErrorKind::Busy);
    EXPECT_FALSE(f.m.lastError().isEmpty());
    EXPECT_EQ(f.shown(), (Rows{"1|Neu 1", "2|Text 2", "3|"}));
    ASSERT_TRUE(locker.rollback());

    // A statement failing half-way rolls the earlier ones back.
    ASSERT_TRUE(f.db.exec(QStringLiteral("CREATE TEMP TRIGGER no_delete BEFORE DELETE ON main.Zuordnungen "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // The temp trigger aborts every delete with 'refused'. The pending delete of code 4 therefore
    // fails and its error text is reported.
    EXPECT_FALSE(f.m.writeChanges(f.db));
    EXPECT_NE(f.m.lastError().indexOf(QStringLiteral("refused")), -1);
    EXPECT_EQ(f.stored(), (Rows{"1|Text 1", "2|Text 2", "3|", "4|Text 4"}));
    // After the rollback, the buffer still holds the edit.
    EXPECT_EQ(f.m.pendingEditCount(), 1);
    ASSERT_TRUE(f.db.exec(QStringLiteral("DROP TRIGGER temp.no_delete")));

    // With the trigger dropped, the same buffer writes both changes.
    ASSERT_TRUE(f.m.writeChanges(f.db)) << f.m.lastError().toStdString();
    EXPECT_EQ(f.stored(), (Rows{"1|Neu 1", "2|Text 2", "3|"}));
}

// A row another connection removed meanwhile is passed over; the rows are
// found again by their key, not by their place.
TEST(DbRecordSetBuffer, ARowRemovedMeanwhileIsPassedOver)
{
    Fixture f;
    EXPECT_TRUE(f.m.setData(f.m.index(1, 1), QStringLiteral("Neu 2")));
    EXPECT_TRUE(f.m.setData(f.m.index(3, 1), QStringLiteral("Neu 4")));
    // The new code '0' sorts first and shifts every row's place. The write finds rows by their
    // three key columns instead, so "Neu 4" lands on code 4 and the edit for the deleted code 2 is
    // skipped.
    ASSERT_TRUE(f.db.exec(QStringLiteral("DELETE FROM Zuordnungen WHERE CodeCardDoor = '2'")));
    ASSERT_TRUE(f.db.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor) "
                                         "VALUES (1, 2, '0')")));
    ASSERT_TRUE(f.m.writeChanges(f.db)) << f.m.lastError().toStdString();
    EXPECT_EQ(f.stored(), (Rows{"0|", "1|Text 1", "3|", "4|Neu 4"}));
}

TEST(DbRecordSetBuffer, ValueTextsAndTheModeSwitch)
{
    Fixture f;
    // Column 2 shows the text paired with the stored value. Row 3 stores 0, so it shows "none".
    // Row 1 stores 2, which has no pair, so it shows "2".
    f.m.setValueTexts(2, {{0, QStringLiteral("none")}, {1, QStringLiteral("one")}, {3, QStringLiteral("both")}});
    EXPECT_EQ(f.m.data(f.m.index(0, 2)).toString(), "one");
    EXPECT_EQ(f.m.data(f.m.index(1, 2)).toString(), "2");      // no pair: as stored
    EXPECT_EQ(f.m.data(f.m.index(3, 2)).toString(), "none");
    // EditRole returns the stored value, not its text.
    EXPECT_EQ(f.m.data(f.m.index(0, 2), Qt::EditRole).toInt(), 1);
    // Leaving buffered mode drops the buffer; edits are then written at once.
    EXPECT_TRUE(f.m.setData(f.m.index(0, 1), QStringLiteral("Neu")));
    // Leaving buffered mode drops the pending "Neu". Deleting rows through the model then fails,
    // and setData writes straight to the table.
    f.m.setBuffered(false);
    EXPECT_EQ(f.shown()[0], "1|Text 1");
    EXPECT_FALSE(f.m.deleteRows({f.m.bookmarkAt(0)}));
    EXPECT_TRUE(f.m.setData(f.m.index(0, 1), QStringLiteral("Sofort")));
    EXPECT_EQ(f.stored()[0], "1|Sofort");
}
