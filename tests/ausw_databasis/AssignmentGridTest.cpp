// The assignment grid on a small host of the shell: which rows it lists and
// how, what each action writes into the database, which boxes it shows and
// which commands it posts to the logging program, and how it behaves beside
// the logging program writing into the same database.
#include "tests/ausw_shell/AuswTestEnv.h"
#include "tests/ausw_shell/TestMainWindow.h"

#include "Ausw/databasis/AssignmentGrid.h"
#include "Ausw/databasis/frmShowDatengrundlage.h"
#include "platform/db/RecordSetModel.h"
#include "platform/messaging/LocalEndpoint.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Assignments.h"
#include "shared/Messaging.h"
#include "tests/support/WaitFor.h"

#include <QHeaderView>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <deque>
#include <memory>

using namespace ausw;
using namespace kape::ausw;
using kape::ui::IDCANCEL;
using kape::ui::IDNO;
using kape::ui::IDYES;

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

// The smallest main window the grid lives in: a tree, the four toolbar
// buttons of the assignment views, a help object.
class Host : public TestMainWindow {
public:
    Host()
        : TestMainWindow({.buttons = {QStringLiteral("MOVE_FIRST"), QStringLiteral("MOVE_LAST"), QStringLiteral("SAVE"),
                                      QStringLiteral("DELETE")},
                          .firstTag = 1})
    {
    }

    // "DELETE SAVE MOVE_FIRST MOVE_LAST" as far as enabled.
    std::string enabled() const
    {
        QStringList on;
        for (const char *key : {"DELETE", "SAVE", "MOVE_FIRST", "MOVE_LAST"})
            if (toolbar.fEnabled(QString::fromLatin1(key)))
                on << QString::fromLatin1(key);
        return s(on.join(QLatin1Char(' ')));
    }
};

// The logging program's endpoint, recording the commands posted to it.
class PostedCommands {
public:
    PostedCommands()
    {
        QString err;
        m_ep = kape::messaging::LocalEndpoint::claim(kTitleProtokollierung, nullptr, &err);
        EXPECT_NE(m_ep, nullptr) << s(err);
        if (m_ep)
            QObject::connect(m_ep, &kape::messaging::LocalEndpoint::frameReceived,
                             [this](qint32 message, qint32 command, qint32 argument) {
                                 EXPECT_EQ(message, WM_KAPE);
                                 EXPECT_EQ(argument, 0);
                                 m_commands.push_back(command);
                             });
    }
    ~PostedCommands()
    {
        if (m_ep) {
            m_ep->shutdown();
            delete m_ep;
        }
    }
    // The commands posted so far, after the frames on their way arrived.
    std::vector<int> commands()
    {
        kape::test::waitUntil([] { return false; }, 150, 10);
        return m_commands;
    }

private:
    kape::messaging::LocalEndpoint *m_ep = nullptr;
    std::vector<int> m_commands;
};

const QVariant kYes = QVariant(-1);
const QString kCard = QStringLiteral("01020304101100001515");

// A project whose event database holds assignments of every kind on all
// four interfaces; logging has run on interfaces 2 and 4 unless told
// otherwise. gdbEval is open on it with a short busy timeout.
struct Grid {
    AuswEnv env;
    Host host;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    PostedCommands posted;
    qint32 id = 0;
    QString path;
    std::unique_ptr<frmShowDatengrundlage> f;

    explicit Grid(std::array<QVariant, 4> protos = {QVariant(), kYes, QVariant(), kYes}, bool basisRow = true)
    {
        id = env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
        path = env.eventDb(id);
        if (basisRow) {
            std::array<AuswEnv::Base, 4> b;
            for (int n = 0; n < 4; ++n)
                b[size_t(n)].proto = protos[size_t(n)];
            EXPECT_TRUE(env.setBasiswerte(id, b));
        }
        kape::db::OpenOptions o;
        o.fullSync = true;
        o.busyTimeoutMs = 300;
        EXPECT_TRUE(gdbEval.open(path, o));
        gsCodeCardDoorVal = kape::db::jetVal(QStringLiteral("CodeCardDoor"));
        QString err;
        EXPECT_TRUE(uResetDoorRows(gdbEval, QStringLiteral("Tür"), &err)) << s(err);
        struct A {
            int ident, iface;
            QString id;
            const char *text;
            int origin;
        };
        const A rows[] = {
            {1, 1, QStringLiteral("11"), "Eins", 1},          {1, 2, QStringLiteral("4711"), "Meier", 1},
            {1, 2, QStringLiteral("12"), "Zwölf", 0},         {1, 2, QStringLiteral("5"), "Fünf", 3},
            {1, 3, QStringLiteral("7"), "Drei", 1},           {1, 4, QStringLiteral("4711"), "Vier", 2},
            {4, 2, QStringLiteral("100"), "Hundert", 2},      {4, 2, QStringLiteral("20"), "Zwanzig", 2},
            {4, 2, QStringLiteral("3"), "Drei", 2},           {4, 4, QStringLiteral("9"), "Neun", 2},
            {4, 1, QStringLiteral("4711"), "Finger eins", 2}, {2, 2, kCard, "Karte", 1},
            {2, 3, kCard, "Karte drei", 1},
        };
        for (const A &a : rows)
            EXPECT_TRUE(gdbEval.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, "
                                                    "CodeCardDoor, Beschreibung, DatenHerkunft) VALUES (?,?,?,?,?)"),
                                     {a.ident, a.iface, a.id, QString::fromUtf8(a.text), a.origin}));
        // One stored event of code 4711 on interface 2.
        EXPECT_TRUE(gdbEval.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", "
                                                "TransAdr, Von, Date_Time, Status) VALUES (2, 1, '4711', 'Meier', 3, "
                                                "'PAD 3 Tür 3', '2025-03-01 10:00:00', 1)")));
    }
    ~Grid()
    {
        f.reset();
        presenter.answers.clear();
    }

    void open(const char *key)
    {
        f = std::make_unique<frmShowDatengrundlage>(&host.window);
        ASSERT_TRUE(fCallViewSetup(f.get(), QStringLiteral("uSetDGTyp"), QString::fromLatin1(key)));
        f->resize(600, 400);
        f->uLoad();
        f->show();
    }
    bool op(const char *name) { return fCallViewOperation(f.get(), QString::fromLatin1(name)); }
    void answer(std::initializer_list<int> a) { presenter.answers.assign(a.begin(), a.end()); }

    // The rows shown: interface|identifier|description|origin.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> r;
        const auto *m = f->dat;
        for (int row = 0; row < m->rowCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << m->data(m->index(row, c)).toString();
            r.push_back(s(cells.join(QLatin1Char('|'))));
        }
        return r;
    }
    int rowOf(const QString &iface, const QString &ident) const
    {
        for (int row = 0; row < f->dat->rowCount(); ++row)
            if (f->dat->data(f->dat->index(row, 0)).toString() == iface
                && f->dat->data(f->dat->index(row, 1)).toString() == ident)
                return row;
        return -1;
    }
    // Types a description into the grid, as the grid's editor hands it over.
    void edit(const QString &iface, const QString &ident, const QString &text)
    {
        const int row = rowOf(iface, ident);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(f->dat->setData(f->dat->index(row, 2), text));
    }
    // The stored description, read through a connection of its own.
    std::string stored(int ident, int iface, const QString &cc) const
    {
        kape::db::Database db;
        EXPECT_TRUE(db.open(path));
        bool ok = false;
        const QVariant v = db.scalar(QStringLiteral("SELECT Beschreibung FROM Zuordnungen WHERE Identification = ? AND "
                                                    "InterfaceNr = ? AND CodeCardDoor = ?"),
                                     {ident, iface, cc}, &ok);
        return v.isValid() ? s(v.toString()) : std::string("<gone>");
    }
    int storedCount(int ident) const
    {
        kape::db::Database db;
        EXPECT_TRUE(db.open(path));
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Zuordnungen WHERE Identification = ?"), {ident}).toInt();
    }
    std::string eventUser() const
    {
        kape::db::Database db;
        EXPECT_TRUE(db.open(path));
        return s(db.scalar(QStringLiteral("SELECT \"User\" FROM StdEval")).toString());
    }
    // The boxes shown, by their title's text number.
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> r;
        for (const auto &req : presenter.requests) {
            std::string t = "?" + s(req.title);
            for (const qint32 n : {50231, 50241, 50262, 50271, 50281})
                if (req.title == fGetText(n))
                    t = std::to_string(n);
            r.push_back(t);
        }
        return r;
    }
};

using Rows = std::vector<std::string>;

} // namespace

// Which rows each kind lists, in which order, and what the toolbar offers.
TEST(AssignmentGrid, RowsOfTheInterfacesThatLoggedInTheirOrder)
{
    struct Case {
        const char *name;
        const char *key;
        std::array<QVariant, 4> protos;
        bool basisRow;
        Rows rows;
        std::string buttons;
        std::string filter;
    };
    const QVariant no(0), null;
    const std::string all = "DELETE SAVE MOVE_FIRST MOVE_LAST";
    const std::vector<Case> cases{
        {"codes of interfaces 2 and 4",
         "ZUORD_CODE",
         {null, kYes, null, kYes},
         true,
         {"2|12|Zwölf|Standard", "2|4711|Meier|ZUK 417", "2|5|Fünf|ZUK 417 und Zentrale", "4|4711|Vier|Zentrale"},
         all,
         " AND (InterfaceNr = 2 OR InterfaceNr = 4)"},
        {"fingerprints by number",
         "ZUORD_FINGER",
         {null, kYes, null, kYes},
         true,
         {"2|3|Drei|Zentrale", "2|20|Zwanzig|Zentrale", "2|100|Hundert|Zentrale", "4|9|Neun|Zentrale"},
         all,
         " AND (InterfaceNr = 2 OR InterfaceNr = 4)"},
        {"cards of interfaces 1 and 3",
         "ZUORD_CARD",
         {kYes, no, kYes, null},
         true,
         {"3|01020304101100001515|Karte drei|ZUK 417"},
         all,
         " AND (InterfaceNr = 1 OR InterfaceNr = 3)"},
        {"no interface has logged", "ZUORD_CODE", {no, no, null, no}, true, {}, "", " AND InterfaceNr = 0"},
        {"Basiswerte without a row", "ZUORD_CODE", {}, false, {}, "", " AND InterfaceNr = 0"},
        {"doors of interface 4",
         "ZUORD_DOOR",
         {null, null, null, kYes},
         true,
         {"4|1|Tür 1|Standard", "4|2|Tür 2|Standard", "4|3|Tür 3|Standard", "4|4|Tür 4|Standard",
          "4|5|Tür 5|Standard", "4|6|Tür 6|Standard", "4|7|Tür 7|Standard", "4|8|Tür 8|Standard"},
         "SAVE MOVE_FIRST MOVE_LAST",
         " AND (InterfaceNr = 4)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(c.protos, c.basisRow);
        g.open(c.key);
        EXPECT_EQ(g.shown(), c.rows);
        EXPECT_EQ(g.host.enabled(), c.buttons);
        EXPECT_EQ(s(g.f->sInterfaceFilter), c.filter);
        EXPECT_TRUE(g.boxes().empty());
        EXPECT_TRUE(g.f->bTransActive);
        if (std::string(c.key) == "ZUORD_DOOR") {
            // Called anyway, DELETE leaves door rows alone.
            EXPECT_TRUE(g.op("uTbarSymb_DELETE_Pressed"));
            EXPECT_TRUE(g.boxes().empty());
            EXPECT_EQ(g.storedCount(3), 32);
        }
    }
}

TEST(AssignmentGrid, HeadingColumnsWidthsAndHelpOfEachKind)
{
    struct Case {
        const char *key;
        std::string heading, idCaption, descCaption;
        int help;
        int limit;
    };
    const Case cases[] = {
        {"ZUORD_CODE", "Codes", "Code", "Benutzer", 29, 25},
        {"ZUORD_CARD", "Karten", "Karte", "Benutzer", 30, 25},
        {"ZUORD_DOOR", "Türen", "Tür", "Bezeichnung", 31, 16},
        {"ZUORD_FINGER", "Fingerabdrücke", "Fingerabdruck", "Benutzer", 53, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Grid g({kYes, kYes, kYes, kYes});
        g.open(c.key);
        EXPECT_EQ(s(g.f->Tag), c.key);
        EXPECT_EQ(s(g.f->lbl->text()), c.heading);
        EXPECT_EQ(fGetHelpContextID(g.f.get()), c.help);
        const auto *m = g.f->dat;
        EXPECT_EQ(s(m->headerData(0, Qt::Horizontal).toString()), "Schnittstelle");
        EXPECT_EQ(s(m->headerData(1, Qt::Horizontal).toString()), c.idCaption);
        EXPECT_EQ(s(m->headerData(2, Qt::Horizontal).toString()), c.descCaption);
        EXPECT_EQ(s(m->headerData(3, Qt::Horizontal).toString()), "Datenherkunft");
        // 1000, 2100, 2650, 1700 twips at 15 twips a pixel.
        const int widths[] = {66, 140, 176, 113};
        for (int col = 0; col < 4; ++col) {
            EXPECT_EQ(g.f->grd->columnWidth(col), widths[col]) << col;
            EXPECT_EQ(bool(m->flags(m->index(0, col)) & Qt::ItemIsEditable), col == 2) << col;
        }
        // The description editor takes at most the kind's number of characters.
        g.f->grd->edit(m->index(0, 2));
        auto *editor = g.f->grd->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
        EXPECT_EQ(editor->text().size(), c.limit);
        EXPECT_TRUE(g.f->bDataChanged);
        // Alternating rows, one of them light grey.
        EXPECT_TRUE(g.f->grd->alternatingRowColors());
        EXPECT_EQ(g.f->grd->palette().color(QPalette::AlternateBase), QColor(233, 233, 233));
    }
}

// Every row of the transition table: the database, the boxes, the commands.
TEST(AssignmentGrid, TransitionsOfTheChangeBuffer)
{
    enum class Act { Save, HeadClick, Delete, Close };
    struct Case {
        const char *name;
        bool edit;
        Act act;
        std::vector<int> answers;
        std::string meier;       // stored description of code 4711 on interface 2
        int codes;               // stored code rows
        std::vector<std::string> boxes;
        std::vector<int> commands;
        std::string eventUser;
        Rows rows;               // shown afterwards (empty: not looked at)
    };
    const Rows sortedNew{"2|5|Fünf|ZUK 417 und Zentrale", "2|4711|Neu|ZUK 417", "4|4711|Vier|Zentrale",
                         "2|12|Zwölf|Standard"};
    const Rows sortedOld{"2|5|Fünf|ZUK 417 und Zentrale", "2|4711|Meier|ZUK 417", "4|4711|Vier|Zentrale",
                         "2|12|Zwölf|Standard"};
    const std::vector<Case> cases{
        {"SAVE without edits does nothing", false, Act::Save, {}, "Meier", 6, {}, {}, "Meier", {}},
        {"SAVE, rename No", true, Act::Save, {IDNO}, "Neu", 6, {"50262"}, {5}, "Meier", {}},
        {"SAVE, rename Yes", true, Act::Save, {IDYES}, "Neu", 6, {"50262"}, {5}, "Neu", {}},
        {"header click, Yes", true, Act::HeadClick, {IDYES, IDNO}, "Neu", 6, {"50281", "50262"}, {5}, "Meier",
         sortedNew},
        {"header click, No drops the edit", true, Act::HeadClick, {IDNO}, "Meier", 6, {"50281"}, {}, "Meier",
         sortedOld},
        {"header click without edits", false, Act::HeadClick, {}, "Meier", 6, {}, {}, "Meier", sortedOld},
        {"DELETE Yes", false, Act::Delete, {IDYES}, "Meier", 5, {"50271"}, {5}, "Meier",
         {"2|4711|Meier|ZUK 417", "2|5|Fünf|ZUK 417 und Zentrale", "4|4711|Vier|Zentrale"}},
        {"DELETE Yes with edits", true, Act::Delete, {IDYES, IDNO}, "Neu", 5, {"50271", "50262"}, {5}, "Meier",
         {"2|4711|Neu|ZUK 417", "2|5|Fünf|ZUK 417 und Zentrale", "4|4711|Vier|Zentrale"}},
        {"DELETE No", true, Act::Delete, {IDNO}, "Meier", 6, {"50271"}, {}, "Meier",
         {"2|12|Zwölf|Standard", "2|4711|Neu|ZUK 417", "2|5|Fünf|ZUK 417 und Zentrale", "4|4711|Vier|Zentrale"}},
        {"DELETE Cancel", true, Act::Delete, {IDCANCEL}, "Meier", 6, {"50271"}, {}, "Meier", {}},
        {"closing, Yes", true, Act::Close, {IDYES, IDNO}, "Neu", 6, {"50281", "50262"}, {5}, "Meier", {}},
        {"closing, No", true, Act::Close, {IDNO}, "Meier", 6, {"50281"}, {}, "Meier", {}},
        {"closing without edits", false, Act::Close, {}, "Meier", 6, {}, {}, "Meier", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Grid g;
        g.open("ZUORD_CODE");
        if (c.edit)
            g.edit(QStringLiteral("2"), QStringLiteral("4711"), QStringLiteral("Neu"));
        EXPECT_EQ(g.f->bDataChanged, c.edit);
        g.presenter.answers.assign(c.answers.begin(), c.answers.end());
        switch (c.act) {
        case Act::Save: EXPECT_TRUE(g.op("uTbarSymb_SAVE_Pressed")); break;
        case Act::HeadClick: emit g.f->grd->horizontalHeader()->sectionClicked(2); break;
        case Act::Delete: EXPECT_TRUE(g.op("uTbarSymb_DELETE_Pressed")); break;   // the current row: the first
        case Act::Close: g.f->uUnload(); break;
        }
        EXPECT_EQ(g.stored(1, 2, QStringLiteral("4711")), c.meier);
        EXPECT_EQ(g.storedCount(1), c.codes);
        EXPECT_EQ(g.boxes(), c.boxes);
        EXPECT_EQ(g.posted.commands(), c.commands);
        EXPECT_EQ(g.eventUser(), c.eventUser);
        if (!c.rows.empty()) {
            EXPECT_EQ(g.shown(), c.rows);
        }
        if (c.act == Act::Close) {
            EXPECT_FALSE(g.f->isLoaded());
        } else {
            EXPECT_TRUE(g.f->bTransActive);
            EXPECT_EQ(g.f->bDataChanged, c.act == Act::Delete && c.edit && c.answers[0] != IDYES);
        }
    }
}

// A save whose only change is one description rewrites the events of that
// assignment only, when every other event is known to be current (a rewrite
// of all events ran to its end before); an event of another assignment whose
// text is out of date then stays as it is. With more than one row changed,
// or when the others are not known to be current, every event is looked at,
// and afterwards they are known current. No leaves them not known.
TEST(AssignmentGrid, RenamingOneDescriptionRewritesOnlyItsEventsWhenTheOthersAreCurrent)
{
    struct Case {
        const char *name;
        bool knownCurrent;                                          // before the save
        std::vector<std::pair<const char *, const char *>> edits;   // code on interface 2, new text
        int answer;
        std::string user4711, user12;
        bool knownCurrentAfter;
    };
    const std::vector<Case> cases{
        {"one description, the others current", true, {{"4711", "Neu"}}, IDYES, "Neu", "veraltet", true},
        {"one description, the others not known", false, {{"4711", "Neu"}}, IDYES, "Neu", "Zwölf", true},
        {"two descriptions", true, {{"4711", "Neu"}, {"5", "Fünf neu"}}, IDYES, "Neu", "Zwölf", true},
        {"one description, No", true, {{"4711", "Neu"}}, IDNO, "Meier", "veraltet", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Grid g;
        ASSERT_TRUE(gdbEval.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", "
                                                "TransAdr, Von, Date_Time, Status) VALUES (2, 1, '12', 'veraltet', 3, "
                                                "'PAD 3 Tür 3', '2025-03-01 11:00:00', 1)")));
        ASSERT_TRUE(uSetEventTextsCurrent(gdbEval, c.knownCurrent));
        g.open("ZUORD_CODE");
        for (const auto &[code, text] : c.edits)
            g.edit(QStringLiteral("2"), QString::fromLatin1(code), QString::fromUtf8(text));
        g.answer({c.answer});
        EXPECT_TRUE(g.op("uTbarSymb_SAVE_Pressed"));
        kape::db::Database db;
        ASSERT_TRUE(db.open(g.path));
        const auto user = [&](const char *code) {
            return s(db.scalar(QStringLiteral("SELECT \"User\" FROM StdEval WHERE CodeCardID = ?"), {QString::fromLatin1(code)})
                         .toString());
        };
        EXPECT_EQ(user("4711"), c.user4711);
        EXPECT_EQ(user("12"), c.user12);
        EXPECT_EQ(fEventTextsCurrent(db), c.knownCurrentAfter);
    }
}

// A description longer than the typing limit (the take-over copies the
// programming software's texts as they are) opens whole in the editor; left
// as it is, the row is not changed: no save question at a header click or on
// closing, and the stored text keeps every character. Typing into it can
// shorten it, never lengthen it; a fresh text takes the kind's limit.
TEST(AssignmentGrid, ALongDescriptionIsNeverCutByOpeningTheEditor)
{
    const QString longText = QStringLiteral("Abteilung Forschung und Entwicklung Süd");   // 39 characters
    ASSERT_EQ(longText.size(), 39);
    struct Case {
        const char *key;
        int ident;
        QString id;
        int limit;
    };
    const Case cases[] = {
        {"ZUORD_CODE", 1, QStringLiteral("4711"), 25},
        {"ZUORD_DOOR", 3, QStringLiteral("2"), 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Grid g;
        ASSERT_TRUE(gdbEval.exec(QStringLiteral("UPDATE Zuordnungen SET Beschreibung = ? WHERE Identification = ? "
                                                "AND InterfaceNr = 2 AND CodeCardDoor = ?"),
                                 {longText, c.ident, c.id}));
        g.open(c.key);
        const int row = g.rowOf(QStringLiteral("2"), c.id);
        ASSERT_GE(row, 0);
        const auto *m = g.f->dat;

        // Opened and left: nothing changed, at a header click nor on closing.
        g.f->grd->edit(m->index(row, 2));
        auto *editor = g.f->grd->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(s(editor->text()), s(longText));
        emit g.f->grd->horizontalHeader()->sectionClicked(0);
        EXPECT_FALSE(g.f->bDataChanged);
        EXPECT_TRUE(g.op("uTbarSymb_SAVE_Pressed"));
        EXPECT_EQ(g.stored(c.ident, 2, c.id), s(longText));

        // Typing at its end adds nothing; taking a character away is a change.
        g.f->grd->edit(m->index(g.rowOf(QStringLiteral("2"), c.id), 2));
        editor = g.f->grd->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->end(false);
        QTest::keyClicks(editor, QStringLiteral("XY"));
        EXPECT_EQ(s(editor->text()), s(longText));
        QTest::keyClick(editor, Qt::Key_Backspace);
        EXPECT_EQ(editor->text().size(), 38);
        QTest::keyClicks(editor, QStringLiteral("d"));
        EXPECT_EQ(editor->text().size(), 38);
        // A new text is held to the limit.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
        EXPECT_EQ(editor->text().size(), c.limit);
        EXPECT_TRUE(g.f->bDataChanged);

        // Closing with the long text left untouched: no question, nothing cut.
        g.answer({IDNO});
        g.f->uUnload();
        EXPECT_EQ(g.boxes(), std::vector<std::string>{"50281"});
        EXPECT_EQ(g.stored(c.ident, 2, c.id), s(longText));
    }
    // Opened, left and closed: no question at all.
    Grid g;
    ASSERT_TRUE(gdbEval.exec(QStringLiteral("UPDATE Zuordnungen SET Beschreibung = ? WHERE Identification = 1 "
                                            "AND InterfaceNr = 2 AND CodeCardDoor = '4711'"),
                             {longText}));
    g.open("ZUORD_CODE");
    g.f->grd->edit(g.f->dat->index(g.rowOf(QStringLiteral("2"), QStringLiteral("4711")), 2));
    ASSERT_NE(g.f->grd->findChild<QLineEdit *>(), nullptr);
    g.f->uUnload();
    EXPECT_EQ(g.boxes(), std::vector<std::string>{});
    EXPECT_EQ(g.stored(1, 2, QStringLiteral("4711")), s(longText));
}

// Descriptions sort as the evaluation grid sorts texts: case and umlauts
// folded, not in byte order.
TEST(AssignmentGrid, DescriptionsSortByTheGermanDictionaryOrder)
{
    Grid g({kYes, kYes, kYes, kYes});
    ASSERT_TRUE(gdbEval.exec(QStringLiteral("DELETE FROM Zuordnungen WHERE Identification = 1")));
    const char *texts[] = {"zebra", "Zaun", "Äpfel", "apfel"};
    int n = 1;
    for (const char *t : texts)
        ASSERT_TRUE(gdbEval.exec(QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, "
                                                "Beschreibung, DatenHerkunft) VALUES (1, 1, ?, ?, 1)"),
                                 {QString::number(n++), QString::fromUtf8(t)}));
    g.open("ZUORD_CODE");
    emit g.f->grd->horizontalHeader()->sectionClicked(2);
    std::vector<std::string> order;
    for (int row = 0; row < g.f->dat->rowCount(); ++row)
        order.push_back(s(g.f->dat->data(g.f->dat->index(row, 2)).toString()));
    EXPECT_EQ(order, (std::vector<std::string>{"apfel", "Äpfel", "Zaun", "zebra"}));
}

// DELETE answered with No keeps the edits pending; a later SAVE commits them.
TEST(AssignmentGrid, EditsKeptByDeleteNoAreSavedLater)
{
    Grid g;
    g.open("ZUORD_CODE");
    g.edit(QStringLiteral("4"), QStringLiteral("4711"), QStringLiteral("Vier neu"));
    g.answer({IDNO});
    EXPECT_TRUE(g.op("uTbarSymb_DELETE_Pressed"));
    EXPECT_EQ(g.stored(1, 4, QStringLiteral("4711")), "Vier");
    g.answer({IDNO});
    EXPECT_TRUE(g.op("uTbarSymb_SAVE_Pressed"));
    EXPECT_EQ(g.stored(1, 4, QStringLiteral("4711")), "Vier neu");
    EXPECT_EQ(g.boxes(), (std::vector<std::string>{"50271", "50262"}));
    EXPECT_EQ(g.posted.commands(), std::vector<int>{5});
}

// The current row and the rows selected through the record selectors are
// deleted once each; the last row's deletion disables DELETE.
TEST(AssignmentGrid, SelectedRowsAreDeletedOnceEachAndTheLastDisablesDelete)
{
    Grid g;
    g.open("ZUORD_CODE");
    QTableView *grd = g.f->grd;
    auto *m = g.f->dat;
    grd->setCurrentIndex(m->index(1, 2));   // 2|4711
    for (const int row : {1, 2, 3})
        grd->selectionModel()->select(m->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    g.answer({IDYES});
    EXPECT_TRUE(g.op("uTbarSymb_DELETE_Pressed"));
    EXPECT_EQ(g.shown(), Rows{"2|12|Zwölf|Standard"});
    EXPECT_EQ(g.storedCount(1), 3);   // 1|11, 3|7 and 2|12 are left
    EXPECT_EQ(g.stored(1, 2, QStringLiteral("12")), "Zwölf");
    EXPECT_EQ(g.stored(1, 4, QStringLiteral("4711")), "<gone>");
    EXPECT_EQ(g.host.enabled(), "DELETE SAVE MOVE_FIRST MOVE_LAST");

    g.answer({IDYES});
    EXPECT_TRUE(g.op("uTbarSymb_DELETE_Pressed"));
    EXPECT_TRUE(g.shown().empty());
    EXPECT_EQ(g.storedCount(1), 2);
    EXPECT_FALSE(g.host.toolbar.fEnabled(QStringLiteral("DELETE")));
    EXPECT_EQ(g.posted.commands(), (std::vector<int>{5, 5}));
    EXPECT_EQ(g.boxes(), (std::vector<std::string>{"50271", "50271"}));
    // Moving on an empty list does nothing.
    EXPECT_TRUE(g.op("uTbarSymb_MOVE_LAST_Pressed"));
    EXPECT_TRUE(g.op("uTbarSymb_MOVE_FIRST_Pressed"));
}

TEST(AssignmentGrid, MoveFirstAndLastAndAnEditorStillOpenAtSave)
{
    Grid g;
    g.open("ZUORD_FINGER");
    EXPECT_TRUE(g.op("uTbarSymb_MOVE_LAST_Pressed"));
    EXPECT_EQ(g.f->grd->currentIndex().row(), 3);
    EXPECT_EQ(s(g.f->rsZuordnungen.value(QStringLiteral("CodeCardDoor")).toString()), "9");
    EXPECT_TRUE(g.op("uTbarSymb_MOVE_FIRST_Pressed"));
    EXPECT_EQ(g.f->grd->currentIndex().row(), 0);
    EXPECT_EQ(s(g.f->rsZuordnungen.value(QStringLiteral("CodeCardDoor")).toString()), "3");

    // An edit still in its editor goes in with SAVE.
    const auto *m = g.f->dat;
    g.f->grd->edit(m->index(2, 2));   // 2|100
    auto *editor = g.f->grd->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Offen"));
    g.answer({IDNO});
    EXPECT_TRUE(g.op("uTbarSymb_SAVE_Pressed"));
    EXPECT_EQ(g.stored(4, 2, QStringLiteral("100")), "Offen");
    EXPECT_EQ(g.posted.commands(), std::vector<int>{5});
}

// While edits wait in the grid, the logging program inserts events without
// waiting and reads the committed descriptions only; after SAVE it reads the
// new ones.
TEST(AssignmentGrid, TheLoggingProgramNeverWaitsAndSeesOnlyCommittedEdits)
{
    Grid g;
    g.open("ZUORD_CODE");
    g.edit(QStringLiteral("2"), QStringLiteral("4711"), QStringLiteral("Neu"));

    kape::db::Database logger;
    kape::db::OpenOptions o;
    o.busyTimeoutMs = 0;
    ASSERT_TRUE(logger.open(g.path, o));
    EXPECT_TRUE(logger.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", "
                                           "TransAdr, Von, Date_Time, Status) VALUES (2, 1, '12', 'Zwölf', 1, "
                                           "'PAD 1 Tür 1', '2025-03-01 10:00:05', 1)")))
        << s(logger.lastError());
    AssignmentLookup before;
    ASSERT_TRUE(before.load(logger));
    EXPECT_EQ(s(before.description(2, 1, QStringLiteral("4711")).value_or(QStringLiteral("?"))), "Meier");

    g.answer({IDNO});
    EXPECT_TRUE(g.op("uTbarSymb_SAVE_Pressed"));
    AssignmentLookup after;
    ASSERT_TRUE(after.load(logger));
    EXPECT_EQ(s(after.description(2, 1, QStringLiteral("4711")).value_or(QStringLiteral("?"))), "Neu");
    EXPECT_TRUE(logger.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) "
                                           "VALUES (2, 1, '5')")));
}

// A write that cannot get the database (another writer holds it past the
// busy timeout) is reported and loses nothing; a later SAVE writes it. At
// closing the failure is shown and the form closes.
TEST(AssignmentGrid, AFailedWriteKeepsTheBufferForALaterSave)
{
    Grid g;
    g.open("ZUORD_CODE");
    g.edit(QStringLiteral("2"), QStringLiteral("4711"), QStringLiteral("Neu"));

    kape::db::Database other;
    ASSERT_TRUE(other.open(g.path));
    ASSERT_TRUE(other.begin());
    uClearCurrentError();
    EXPECT_FALSE(g.op("uTbarSymb_SAVE_Pressed"));   // the dispatcher asks 50150
    EXPECT_EQ(fCurrentError().number, kErrDGWrite);
    EXPECT_FALSE(fCurrentError().description.isEmpty());
    EXPECT_TRUE(g.f->bDataChanged);
    EXPECT_EQ(g.rowOf(QStringLiteral("2"), QStringLiteral("4711")), 1);
    EXPECT_EQ(s(g.f->dat->data(g.f->dat->index(1, 2)).toString()), "Neu");   // still shown

    // A deletion then fails the same way; the row stays out of the list.
    g.f->grd->setCurrentIndex(g.f->dat->index(0, 0));   // 2|12
    g.answer({IDYES});
    EXPECT_FALSE(g.op("uTbarSymb_DELETE_Pressed"));
    EXPECT_EQ(g.shown(), (Rows{"2|4711|Neu|ZUK 417", "2|5|Fünf|ZUK 417 und Zentrale", "4|4711|Vier|Zentrale"}));
    EXPECT_TRUE(g.posted.commands().empty());
    ASSERT_TRUE(other.rollback());
    EXPECT_EQ(g.stored(1, 2, QStringLiteral("4711")), "Meier");
    EXPECT_EQ(g.stored(1, 2, QStringLiteral("12")), "Zwölf");

    g.answer({IDNO});
    EXPECT_TRUE(g.op("uTbarSymb_SAVE_Pressed"));
    EXPECT_EQ(g.stored(1, 2, QStringLiteral("4711")), "Neu");
    EXPECT_EQ(g.stored(1, 2, QStringLiteral("12")), "<gone>");
    EXPECT_EQ(g.posted.commands(), std::vector<int>{5});
    EXPECT_FALSE(g.f->bDataChanged);

    // Closing while the database is held: 50240 with the reason, and closed.
    g.edit(QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("Fünf neu"));
    ASSERT_TRUE(other.begin());
    g.answer({IDYES});
    g.f->uUnload();
    EXPECT_FALSE(g.f->isLoaded());
    ASSERT_TRUE(other.rollback());
    EXPECT_EQ(g.stored(1, 2, QStringLiteral("5")), "Fünf");
    EXPECT_EQ(g.boxes(), (std::vector<std::string>{"50271", "50262", "50281", "50241"}));
    ASSERT_FALSE(g.presenter.requests.empty());
    EXPECT_NE(g.presenter.requests.back().text.indexOf(QStringLiteral("\r\n\r\n") + fGetText(6200) + QStringLiteral("\r\n2, ")), -1)
        << s(g.presenter.requests.back().text);
}

// A header click whose save fails keeps the list and its edits.
TEST(AssignmentGrid, AHeaderClickWhoseSaveFailsKeepsTheListAndItsEdits)
{
    Grid g;
    g.open("ZUORD_CODE");
    g.edit(QStringLiteral("2"), QStringLiteral("4711"), QStringLiteral("Neu"));
    kape::db::Database other;
    ASSERT_TRUE(other.open(g.path));
    ASSERT_TRUE(other.begin());
    g.answer({IDYES});
    emit g.f->grd->horizontalHeader()->sectionClicked(2);
    ASSERT_TRUE(other.rollback());
    EXPECT_EQ(g.boxes(), (std::vector<std::string>{"50281", "50231"}));
    EXPECT_EQ(g.shown(), (Rows{"2|12|Zwölf|Standard", "2|4711|Neu|ZUK 417", "2|5|Fünf|ZUK 417 und Zentrale",
                               "4|4711|Vier|Zentrale"}));
    EXPECT_TRUE(g.f->bDataChanged);
    g.answer({IDNO});
    EXPECT_TRUE(g.op("uTbarSymb_SAVE_Pressed"));
    EXPECT_EQ(g.stored(1, 2, QStringLiteral("4711")), "Neu");
}

TEST(AssignmentGrid, TheRowQueryInEachOrder)
{
    Basiswerte b;
    b.rowPresent = true;
    b.protoOverInt = {true, false, true, false};
    EXPECT_EQ(s(fInterfaceFilter(b)), " AND (InterfaceNr = 1 OR InterfaceNr = 3)");
    b.protoOverInt = {false, false, false, false};
    EXPECT_EQ(s(fInterfaceFilter(b)), " AND InterfaceNr = 0");
    b.rowPresent = false;
    b.protoOverInt = {true, true, true, true};
    EXPECT_EQ(s(fInterfaceFilter(b)), " AND InterfaceNr = 0");

    const QString f = QStringLiteral(" AND (InterfaceNr = 2)");
    const QString v = QStringLiteral("CAST(CodeCardDoor AS NUMERIC)");
    struct Case {
        int column, kind;
        const char *sql;
    };
    const Case cases[] = {
        {0, 1, "SELECT * from Zuordnungen WHERE Identification = ? AND (InterfaceNr = 2) ORDER BY InterfaceNr, "
               "CodeCardDoor, Beschreibung COLLATE kape_de, DatenHerkunft"},
        {1, 3, "SELECT * from Zuordnungen WHERE Identification = ? AND (InterfaceNr = 2) ORDER BY CodeCardDoor, "
               "InterfaceNr, Beschreibung COLLATE kape_de, DatenHerkunft"},
        {2, 2, "SELECT * from Zuordnungen WHERE Identification = ? AND (InterfaceNr = 2) ORDER BY Beschreibung COLLATE kape_de, "
               "InterfaceNr, CodeCardDoor, DatenHerkunft"},
        {3, 1, "SELECT * from Zuordnungen WHERE Identification = ? AND (InterfaceNr = 2) ORDER BY DatenHerkunft, "
               "Beschreibung COLLATE kape_de, InterfaceNr, CodeCardDoor"},
        {0, 4, "SELECT * from Zuordnungen WHERE Identification = ? AND (InterfaceNr = 2) ORDER BY InterfaceNr, "
               "CAST(CodeCardDoor AS NUMERIC), Beschreibung COLLATE kape_de, DatenHerkunft"},
        {1, 4, "SELECT * from Zuordnungen WHERE Identification = ? AND (InterfaceNr = 2) ORDER BY "
               "CAST(CodeCardDoor AS NUMERIC), InterfaceNr, Beschreibung COLLATE kape_de, DatenHerkunft"},
        {3, 4, "SELECT * from Zuordnungen WHERE Identification = ? AND (InterfaceNr = 2) ORDER BY DatenHerkunft, "
               "Beschreibung COLLATE kape_de, InterfaceNr, CAST(CodeCardDoor AS NUMERIC)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s(fZuordnungenQuery(f, c.column, c.kind, v)), c.sql) << c.column << "/" << c.kind;
    EXPECT_EQ(fDGKind(QStringLiteral("ZUORD_XYZ")), nullptr);
}

// Rows that cannot be read: 50230 with the reason, and the program ends.
TEST(AssignmentGrid, RowsThatCannotBeReadEndTheProgram)
{
    Grid g;
    ASSERT_TRUE(gdbEval.exec(QStringLiteral("DROP TABLE Basiswerte")));
    g.f = std::make_unique<frmShowDatengrundlage>(&g.host.window);
    g.f->uSetDGTyp(QStringLiteral("ZUORD_CARD"));
    EXPECT_THROW(g.f->uLoad(), kape::paths::ProgramEnded);
    EXPECT_EQ(g.boxes(), std::vector<std::string>{"50231"});
    ASSERT_FALSE(g.presenter.requests.empty());
    EXPECT_NE(g.presenter.requests[0].text.indexOf(QStringLiteral("Basiswerte")), -1)
        << s(g.presenter.requests[0].text);
}
