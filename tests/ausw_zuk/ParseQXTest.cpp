// What the parse of a read image leaves in Zuordnungen: new rows read from the
// controller, bit 2 on rows already there, other interfaces untouched, a
// refused row, and the image deleted every time.
#include "tests/ausw_zuk/ReadOutRig.h"

#include <QFileInfo>
#include <QSqlDriver>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace zuktest;

namespace {

// Bank 0 with these records from address 0, then zeros up to the next
// block and the end block.
void loadRecords(FakeController &c, const std::vector<Bytes> &records)
{
    // Only bank 0 is cleared. The records are laid end to end from address 0, and their end is
    // rounded up to a multiple of 16 before 16 bytes of 0xFF are written. Three 9-byte records end
    // at 27, which rounds to 32, so 0xFF fills 32 to 47. With no records, the 0xFF block starts at
    // 0.
    std::fill(c.memory.begin(), c.memory.begin() + FakeController::kBank, 0x00);
    std::size_t a = 0;
    for (const Bytes &r : records) {
        std::copy(r.begin(), r.end(), c.memory.begin() + long(a));
        a += r.size();
    }
    a = (a + 15) / 16 * 16;
    std::fill(c.memory.begin() + long(a), c.memory.begin() + long(a) + 16, 0xFF);
}

const Bytes kCard{0xA8, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};    // byte 4 0x00: card
const Bytes kFinger{0xA9, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x39, 0x30};  // byte 4 0x20: fingerprint 12345
// A record of 0x28 type, which yields no row in the first case while the records around it still
// do.
const Bytes kSkipped{0x28, 1, 2, 3, 4, 5, 6, 7, 8};

} // namespace

TEST(ParseQX, AssignmentsFromTheImage)
{
    // None runs one plain read-out. The others add a second read-out, a refusing trigger, or a
    // hook that deletes the image or closes gdbEval before the parse.
    enum Extra { None, ReadTwice, RefusedRow, ImageGone, AssignmentsClosed };
    struct Case {
        const char *name;
        std::vector<std::string> before;   // rows as SQL values "ident, nr, 'code', herkunft, 'text'"
        std::vector<Bytes> records;
        Extra extra;
        std::vector<std::string> after;
        std::vector<std::string> messages;
    };
    // New rows read from the controller get herkunft 2 and an empty text. Existing rows of the
    // same interface become 3 and keep their text.
    const std::vector<Case> cases = {
        {"new rows of every kind, a skipped record between",
         {},
         {codeRecord(1234), kSkipped, kCard, kFinger},
         None,
         {"1/1/1234/2/", "2/1/01020304050607080910/2/", "4/1/12345/2/"},
         {}},
        {"a row taken over from the programming software keeps its text and becomes 3",
         {"1, 1, '1234', 1, 'Hans'"},
         {codeRecord(1234)},
         None,
         {"1/1/1234/3/Hans"},
         {}},
        {"the same code on another interface stays; a row of its own is added",
         {"1, 2, '1234', 0, 'Other'"},
         {codeRecord(1234)},
         None,
         {"1/1/1234/2/", "1/2/1234/0/Other"},
         {}},
        {"read twice: no second row",
         {},
         {codeRecord(1234), codeRecord(1234)},
         ReadTwice,
         {"1/1/1234/2/"},
         {}},
        {"a refused row ends the parse; the rows before it stay",
         {},
         {codeRecord(1000), codeRecord(1001), codeRecord(1002)},
         RefusedRow,
         {"1/1/1000/2/"},
         {"50290 / 50291"}},
        // The message names the file and the reason.
        {"image gone before the parse",
         {},
         {codeRecord(1000)},
         ImageGone,
         {},
         {"5603, 6200, ?3004, <image>: No such file / 50300"}},
        {"assignments cannot be opened",
         {},
         {codeRecord(1000)},
         AssignmentsClosed,
         {},
         {"50230, 6200, ?3001, The database is not open / 50231", "50301, 50305 / 50300"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReadOutRig rig;
        for (const std::string &values : c.before)
            ASSERT_TRUE(gdbEval.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, "
                                                    "CodeCardDoor, DatenHerkunft, Beschreibung) VALUES (%1)")
                                         .arg(QString::fromStdString(values))));
        if (c.extra == RefusedRow) {
            // Refuses code 1001, the second of three records, so 1000 stays and 1002 is never
            // reached.
            ASSERT_TRUE(gdbEval.exec(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE INSERT ON Zuordnungen WHEN NEW.CodeCardDoor = '1001' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        }
        loadRecords(rig.controller, c.records);
        rig.attachController();
        // The post lambdas capture this pointer. The rig outlives every form it holds within the
        // iteration.
        ReadOutRig *r = &rig;
        const QString eventDb = rig.env.eventDb(rig.project);
        if (c.extra == ImageGone || c.extra == AssignmentsClosed) {
            // Replaced observer: acts between the dialogue and the parse.
            rig.form.reset();
            // A new form needs a fresh fake line, and rig.line is repointed so that
            // attachController wires the controller to it.
            auto fake = std::make_unique<FakeSerialLine>(rig.clock, PeerProfile::PassiveConverter);
            rig.line = fake.get();
            frmProgressReadQX::Options o;
            o.bus.line = std::move(fake);
            o.bus.clock = &rig.clock;
            o.bus.deviceResolver = [](int n) { return "/dev/fakeCOM" + std::to_string(n); };
            o.post = [r](int cmd, int arg) { return r->logging.post(cmd, arg); };
            const Extra extra = c.extra;
            // Runs after the image has been read and before it is parsed: ImageGone deletes the
            // image file, and AssignmentsClosed closes gdbEval.
            o.imageRead = [extra](const QByteArray &) {
                if (extra == ImageGone)
                    QFile::remove(frmProgressReadQX::fImagePath());
                else
                    gdbEval.close();
            };
            rig.form = std::make_unique<frmProgressReadQX>(std::move(o));
            rig.attachController();
        }

        EXPECT_TRUE(rig.run());
        if (c.extra == ReadTwice) {
            // A second read-out through a new form and a fresh fake line, with no imageRead hook.
            // The expected rows show that the same code is not added twice.
            rig.form = std::make_unique<frmProgressReadQX>(frmProgressReadQX::Options{
                [&] {
                    KeBus32Options b;
                    auto fake = std::make_unique<FakeSerialLine>(rig.clock, PeerProfile::PassiveConverter);
                    rig.line = fake.get();
                    b.line = std::move(fake);
                    b.clock = &rig.clock;
                    b.deviceResolver = [](int n) { return "/dev/fakeCOM" + std::to_string(n); };
                    return b;
                }(),
                [r](int cmd, int arg) { return r->logging.post(cmd, arg); },
                {}});
            rig.attachController();
            EXPECT_TRUE(rig.run());
        }
        // AssignmentsClosed leaves gdbEval closed, so it is reopened on the project's event
        // database before assignments() reads from it.
        if (!gdbEval.isOpen()) {
            ASSERT_TRUE(gWS.OpenDatabase(gdbEval, eventDb, true));
        }
        EXPECT_EQ(rig.assignments(), c.after);
        std::vector<std::string> messages = c.messages;
        for (std::string &m : messages) {
            const auto at = m.find("<image>");
            if (at != std::string::npos)
                m.replace(at, 7, frmProgressReadQX::fImagePath().toStdString());
        }
        EXPECT_EQ(rig.messages(), messages);
        // The read-out counts as done; the image is gone in every case.
        EXPECT_TRUE(aInterface[1].bQXUpdated);
        EXPECT_FALSE(QFileInfo::exists(frmProgressReadQX::fImagePath()));
    }
}

// The assignments of an image go in with one commit, however many rows it
// holds; the rows and their order are those of the image.
TEST(ParseQX, TheWholeImageGoesInWithOneCommit)
{
    ReadOutRig rig;
    std::vector<Bytes> records;
    // 300 consecutive codes, 1000 to 1299, so both the number of commits and the row order can be
    // checked.
    for (int k = 0; k < 300; ++k)
        records.push_back(codeRecord(1000 + k));
    loadRecords(rig.controller, records);
    rig.attachController();
    const QVariant h = gdbEval.connection().driver()->handle();
    sqlite3 *handle = *static_cast<sqlite3 *const *>(h.data());
    ASSERT_NE(handle, nullptr);
    int commits = 0;
    // Counts every commit on the connection during run(). The hook is removed right after, so the
    // count covers only the read-out and its parse.
    sqlite3_commit_hook(
        handle,
        [](void *counter) {
            ++*static_cast<int *>(counter);
            // Returning 0 lets SQLite go on with the commit; a non-zero value would turn it into a
            // rollback.
            return 0;
        },
        &commits);
    EXPECT_TRUE(rig.run());
    sqlite3_commit_hook(handle, nullptr, nullptr);
    EXPECT_EQ(commits, 1);
    const auto rows = rig.assignments();
    ASSERT_EQ(rows.size(), 300u);
    EXPECT_EQ(rows.front(), "1/1/1000/2/");
    EXPECT_EQ(rows.back(), "1/1/1299/2/");
    // Row order: the rows were added in the image's order.
    kape::db::Query q = gdbEval.query(QStringLiteral("SELECT CodeCardDoor FROM Zuordnungen WHERE Identification = 1 "
                                                     "ORDER BY rowid"));
    int expected = 1000;
    bool inOrder = true;
    while (q.next())
        inOrder = inOrder && q.value(0).toInt() == expected++;
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(rig.messages().empty());
}
