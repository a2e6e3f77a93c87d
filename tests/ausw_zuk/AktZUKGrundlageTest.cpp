// The take-over of a programming-software project into one interface's
// assignments, through the form, on fixtures of KEKONF.MDB.
#include "tests/ausw_zuk/ZUKWorld.h"

#include "Ausw/databasis/frmAktZUKGrundlage.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

using namespace zuktest;

namespace {
// The project number every fixture passes in. Rows of KEKONF.MDB whose ProjNr differs, such as the
// project 6 row in the first case, are never taken over.
constexpr qint32 P = 5;

QString q(const char *s) { return QString::fromUtf8(s); }
} // namespace

TEST(AktZUKGrundlage, TakeOverTable)
{
    // before holds the VALUES in the column order Identification, InterfaceNr, CodeCardDoor,
    // DatenHerkunft, Beschreibung. after holds rows() strings "ident/interface/key/herkunft/text",
    // listed by identification, then interface, then key.
    struct Case {
        const char *name;
        QStringList before;    // VALUES of Zuordnungen rows
        QStringList source;    // statements on KEKONF.MDB
        int interfaceNr;
        std::vector<std::string> after;
        std::vector<std::string> messages;
    };
    // In these cases codes become identification 1, cards 2, doors 3 and fingerprints 4.
    // DatenHerkunft is 1 for a take-over, 2 for a row read from the controller, 3 for both, and 0
    // for a default door row.
    const std::vector<Case> cases = {
        {"codes, cards, fingerprints and doors become rows of the interface",
         {},
         {q("INSERT INTO QXCodes VALUES (5, '1234', 'Hans'), (6, '9999', 'other project')"),
          q("INSERT INTO QXCards VALUES (5, '01020304050607080910', 'Karte')"),
          q("INSERT INTO QXFingers VALUES (5, 12345, 'Finger')"),
          q("INSERT INTO Geraete VALUES (5, 2, 'Eingang'), (5, 1, 'Lager')")},
         1,
         {"1/1/1234/1/Hans", "2/1/01020304050607080910/1/Karte", "3/1/1/1/Lager", "3/1/2/1/Eingang",
          "4/1/12345/1/Finger"},
         {}},
        {"a code read from the controller takes the text and becomes 3, not duplicated",
         {q("1, 1, '1234', 2, NULL")},
         {q("INSERT INTO QXCodes VALUES (5, '1234', 'Hans')")},
         1,
         {"1/1/1234/3/Hans"},
         {}},
        {"a 3 row no longer in the project stays; a 1 row goes",
         {q("1, 1, '4444', 3, 'alt'"), q("1, 1, '5555', 1, 'weg'")},
         {q("INSERT INTO QXCodes VALUES (5, '1234', 'Hans')")},
         1,
         {"1/1/1234/1/Hans", "1/1/4444/3/alt"},
         {}},
        {"a default door row takes the door's name and becomes 1",
         {q("3, 1, '3', 0, 'Tür 3'")},
         {q("INSERT INTO Geraete VALUES (5, 3, 'Haupteingang')")},
         1,
         {"3/1/3/1/Haupteingang"},
         {}},
        {"other interfaces stay",
         {q("1, 3, '1234', 1, 'drei'"), q("1, 2, '1234', 1, 'zwei alt'")},
         {q("INSERT INTO QXCodes VALUES (5, '1234', 'zwei')")},
         2,
         {"1/2/1234/1/zwei", "1/3/1234/1/drei"},
         {}},
        {"the same key twice: one row, the later text",
         {},
         {q("INSERT INTO QXCodes VALUES (5, '1234', 'first'), (5, '1234', 'second')")},
         1,
         {"1/1/1234/1/second"},
         {}},
        {"keys compare as text; a quote in a key",
         {q("1, 1, '123', 2, NULL")},
         {q("INSERT INTO QXCodes VALUES (5, '0123', 'null-eins'), (5, 'O''Neil', 'quote')")},
         1,
         {"1/1/0123/1/null-eins", "1/1/123/2/NULL", "1/1/O'Neil/1/quote"},
         {}},
        {"numbers give their plain digits; an empty text stays",
         {},
         {q("INSERT INTO Geraete VALUES (5, 3.0, ''), (5, 4, NULL)")},
         1,
         {"3/1/3/1/", "3/1/4/1/NULL"},
         {}},
        {"an empty project: earlier take-over rows go, message 50500",
         {q("1, 1, '5555', 1, 'weg'"), q("1, 1, '6666', 2, 'bleibt'")},
         {},
         1,
         {"1/1/6666/2/bleibt"},
         {"50500 / 50501"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh ZUKWorld, so rows, flags and messages from an earlier case
        // never carry over.
        ZUKWorld w;
        for (const QString &v : c.before)
            ASSERT_TRUE(gdbEval.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, "
                                                    "CodeCardDoor, DatenHerkunft, Beschreibung) VALUES (%1)")
                                         .arg(v)));
        w.configDb(c.source, QStringLiteral("kekonf.mdb"));   // found in any letter case
        frmAktZUKGrundlage form;
        // The interface number goes in as qint16. Only rows of that interface are replaced, as the
        // "other interfaces stay" case checks.
        form.uAktZUKGrundlage(P, qint16(c.interfaceNr));
        EXPECT_EQ(ZUKWorld::rows(), c.after);
        EXPECT_EQ(w.messages(), c.messages);
        // Every case in this table succeeds, so each must set the interface's updated flag and a
        // valid update time.
        EXPECT_TRUE(aInterface[std::size_t(c.interfaceNr)].bZUKUpdated);
        EXPECT_TRUE(aInterface[std::size_t(c.interfaceNr)].dLastZUKUpdate.isValid());
        // The label shows text number 1209 plus the interface, so interface 1 expects text 1210.
        EXPECT_EQ(form.lbl->text(), fGetText(1209 + c.interfaceNr));
        // The bar ends full and the form ends hidden, including for the empty project that only
        // reports a message.
        EXPECT_EQ(form.progBar->value(), form.progBar->maximum());
        EXPECT_FALSE(form.isVisible());
    }
}

// Failures change nothing: the assignments (dump compared), flag and date
// stay.
TEST(AktZUKGrundlage, FailuresChangeNothing)
{
    struct Case {
        const char *name;
        qint32 project;
        bool withFolder;
        bool withConfig;
        // A non-empty tables list replaces the schema created by configDb, which is how noGeraete
        // and noText are passed.
        QStringList tables;   // empty: the usual four
        QStringList source;
        std::string message;  // "" none
    };
    // The schema without the Geraete table. The message expected for it is the same as for a
    // missing field.
    const QStringList noGeraete = {
        q("CREATE TABLE QXCodes (ProjNr INTEGER, Code TEXT, Text TEXT)"),
        q("CREATE TABLE QXCards (ProjNr INTEGER, CardZK TEXT, Text TEXT)"),
        q("CREATE TABLE QXFingers (ProjNr INTEGER, FingerNr INTEGER, Text TEXT)")};
    // The schema in which QXCodes has no Text column, so the field lookup fails while all four
    // tables exist.
    const QStringList noText = {
        q("CREATE TABLE QXCodes (ProjNr INTEGER, Code TEXT)"),
        q("CREATE TABLE QXCards (ProjNr INTEGER, CardZK TEXT, Text TEXT)"),
        q("CREATE TABLE QXFingers (ProjNr INTEGER, FingerNr INTEGER, Text TEXT)"),
        q("CREATE TABLE Geraete (ProjNr INTEGER, TuerNr INTEGER, Tuername TEXT)")};
    const std::vector<Case> cases = {
        {"project id 0", 0, true, true, {}, {q("INSERT INTO QXCodes VALUES (0, '1', 'x')")}, ""},
        {"no data folder", P, false, true, {}, {q("INSERT INTO QXCodes VALUES (5, '1', 'x')")}, "50490 / 50491"},
        {"no KEKONF.MDB", P, true, false, {}, {}, "50490 / 50491"},
        {"a table missing", P, true, true, noGeraete, {q("INSERT INTO QXCodes VALUES (5, '1', 'x')")},
         "50230, 6200, ? / 50231"},
        {"a field missing", P, true, true, noText, {q("INSERT INTO QXCodes VALUES (5, '1')")},
         "50230, 6200, ? / 50231"},
        {"a row refused midway: the delete goes back too", P, true, true, {},
         {q("INSERT INTO QXCodes VALUES (5, '1', 'x'), (5, 'refused', 'y'), (5, '3', 'z')")},
         "50230, 6200, ? / 50231"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZUKWorld w;
        // Existing rows, a taken-over code and a default door row, so a take-over that deleted
        // first and then failed would show up in the dump.
        ASSERT_TRUE(gdbEval.exec(q("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                   "DatenHerkunft, Beschreibung) VALUES (1, 1, '7', 1, 'earlier'), "
                                   "(3, 1, '1', 0, 'Tür 1')")));
        // Aborts only the insert of the key 'refused', the second of three source rows. The dump
        // can then match only if the first row and the earlier delete are both rolled back.
        ASSERT_TRUE(gdbEval.exec(q("CREATE TRIGGER refuse BEFORE INSERT ON Zuordnungen WHEN NEW.CodeCardDoor = "
                                   "'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        // Three days back, so an unchanged time can be told apart from one written by this run.
        const QDateTime earlier = QDateTime::currentDateTime().addDays(-3);
        aInterface[1].bZUKUpdated = true;
        aInterface[1].dLastZUKUpdate = earlier;
        if (!c.withFolder)
            w.env.set(kProductKey, QStringLiteral("WinIni"), QString());
        if (c.withConfig) {
            // An empty tables list uses configDb's default file name and schema. Without
            // withConfig, no KEKONF.MDB is created at all.
            if (c.tables.isEmpty())
                w.configDb(c.source);
            else
                w.configDb(c.source, QStringLiteral("KEKONF.MDB"), c.tables);
        }
        // Taken after the setup and before the form runs, so only changes made by uAktZUKGrundlage
        // can differ.
        const auto before = ZUKWorld::dump();
        frmAktZUKGrundlage form;
        form.uAktZUKGrundlage(c.project, 1);
        EXPECT_EQ(ZUKWorld::dump(), before);
        EXPECT_EQ(w.messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_TRUE(aInterface[1].bZUKUpdated);
        EXPECT_EQ(aInterface[1].dLastZUKUpdate, earlier);
        EXPECT_FALSE(form.fChanged());
    }
}

// A project with only doors: the bar's maximum is the number of doors and it
// ends full; a second activation starts nothing.
TEST(AktZUKGrundlage, OnlyDoorsAndSecondActivation)
{
    ZUKWorld w;
    w.configDb({q("INSERT INTO Geraete VALUES (5, 1, 'a'), (5, 2, 'b'), (5, 3, 'c')")});
    frmAktZUKGrundlage form;
    // Interface 4 receives only door rows. The bar's maximum counts source rows, here the three
    // doors.
    form.uAktZUKGrundlage(P, 4);
    EXPECT_EQ(form.progBar->maximum(), 3);
    EXPECT_EQ(form.progBar->value(), 3);
    EXPECT_EQ(ZUKWorld::rows(), (std::vector<std::string>{"3/4/1/1/a", "3/4/2/1/b", "3/4/3/1/c"}));
    ASSERT_TRUE(gdbEval.exec(q("DELETE FROM Zuordnungen")));
    // The rows are deleted first so that a second take-over would show up as new rows. Empty rows
    // prove that the second Form_Activate started nothing.
    form.Form_Activate();
    EXPECT_TRUE(ZUKWorld::rows().empty());
}

// Rows whose key has no value (an empty text arrives as null) are passed
// over; the rest are taken over, and one message says how many rows of
// which table were passed over.
TEST(AktZUKGrundlage, RowsWithoutAKeyAreSkippedAndCounted)
{
    struct Case {
        const char *name;
        QStringList source;
        std::vector<std::string> after;
        // One message line per table with skipped rows, built from text 5600 with the count and
        // the table, in the order given here.
        std::vector<std::pair<int, const char *>> skipped;   // count, table; empty: no message
    };
    const std::vector<Case> cases = {
        {"one door without a number",
         {q("INSERT INTO QXCodes VALUES (5, '1', 'x')"), q("INSERT INTO Geraete VALUES (5, NULL, 'y'), (5, 2, 'z')")},
         {"1/1/1/1/x", "3/1/2/1/z"},
         {{1, "Geraete"}}},
        {"two codes and a card without a key",
         {q("INSERT INTO QXCodes VALUES (5, NULL, 'a'), (5, '', 'b'), (5, '7', 'c')"),
          q("INSERT INTO QXCards VALUES (5, NULL, 'd')")},
         {"1/1/7/1/c"},
         {{2, "QXCodes"}, {1, "QXCards"}}},
        {"every key has a value", {q("INSERT INTO QXCodes VALUES (5, '1', 'x')")}, {"1/1/1/1/x"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZUKWorld w;
        w.configDb(c.source);
        frmAktZUKGrundlage form;
        form.uAktZUKGrundlage(P, 1);
        EXPECT_EQ(ZUKWorld::rows(), c.after);
        // The form reports a change even when some rows were passed over.
        EXPECT_TRUE(form.fChanged());
        EXPECT_TRUE(aInterface[1].bZUKUpdated);
        if (c.skipped.empty()) {
            EXPECT_TRUE(w.presenter.requests.empty());
        } else {
            QStringList lines;
            for (const auto &[count, table] : c.skipped)
                lines << fGetText(5600).arg(count).arg(q(table));
            // The last line is text 5601. The lines are joined with "\r\n", and the box's title is
            // text 50501.
            lines << fGetText(5601);
            ASSERT_EQ(w.presenter.requests.size(), 1u);
            EXPECT_EQ(w.presenter.requests[0].text.toStdString(), lines.join(q("\r\n")).toStdString());
            EXPECT_EQ(w.presenter.requests[0].title, fGetText(50501));
        }
    }
}

// The copy lets window events run between its rows, and the bar's range is
// the number of rows.
TEST(AktZUKGrundlage, TheCopyLetsTheWindowBreathe)
{
    ZUKWorld w;
    QStringList values;
    // 200 codes, enough rows for the timer to fire many times during the copy.
    for (int k = 1; k <= 200; ++k)
        values << QStringLiteral("(5, '%1', 'c%1')").arg(k);
    w.configDb({q("INSERT INTO QXCodes VALUES ") + values.join(QLatin1Char(','))});
    frmAktZUKGrundlage form;
    std::vector<int> seen;   // the bar's value each time the timer ran
    // A zero-interval timer fires only when the event loop runs, so seen grows only if the copy
    // processes events between rows.
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { seen.push_back(form.progBar->value()); });
    tick.start();
    form.uAktZUKGrundlage(P, 1);
    tick.stop();
    EXPECT_EQ(form.progBar->maximum(), 200);
    EXPECT_EQ(form.progBar->value(), 200);
    // Ticks that saw the bar partway. At least 100 of 200 means events ran at least about every
    // other row. The failure message prints the total number of ticks.
    const auto midway = std::count_if(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 200; });
    EXPECT_GE(midway, 100) << seen.size();
    EXPECT_EQ(ZUKWorld::rows().size(), 200u);
}
