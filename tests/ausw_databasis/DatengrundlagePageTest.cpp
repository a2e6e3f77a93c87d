// The data basis page of an interface in a small host of the main window,
// with fake read-out, selection and take-over services over an in-memory
// project database of the programming software, a recording message
// presenter and a stand-in logging program that records the commands posted
// to it. Basiswerte is read back with the sqlite3 shell.
#include "tests/ausw_shell/AuswTestEnv.h"
#include "tests/ausw_databasis/LoggingRecorder.h"
#include "tests/ausw_shell/TestMainWindow.h"

#include "Ausw/databasis/ZUKServices.h"
#include "Ausw/databasis/frmDatengrundlage.h"
#include "Ausw/shell/mdiAusw.h"
#include "platform/messaging/LocalEndpoint.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/DateText.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>

using namespace ausw;
using kape::ausw::ZUKDatabase;
using kape::ui::MessageRequest;

namespace {

// Converts to std::string so EXPECT_EQ can compare against plain string literals and print both
// sides readably when a check does not hold.
std::string s(const QString &q)
{
    return q.toStdString();
}

// The smallest main window the page lives in: the tree, and the toolbar
// with the page's three buttons.
class PageHost : public TestMainWindow {
public:
    // Hands the three button keys to the test main window so its toolbar carries exactly the
    // buttons the page switches.
    PageHost() : TestMainWindow({.buttons = kButtons}) {}

    // Enabled state of SET_ZUK, AKT_ZUK, AKT_QX as "1" and "0".
    std::string buttons() const { return enabledFlags(kButtons); }

private:
    // The order of this list fixes the character positions in buttons(), so "101" means SET_ZUK
    // on, AKT_ZUK off, AKT_QX on.
    inline static const QStringList kButtons = {QStringLiteral("SET_ZUK"), QStringLiteral("AKT_ZUK"),
                                                QStringLiteral("AKT_QX")};
};

// The read-out, selection and take-over as the page sees them, over an
// in-memory project database of the programming software.
class FakeZUK : public kape::ausw::ZUKServices {
public:
    // One row of the Kunden table; id becomes KndID, and nr is a QVariant so a customer number can
    // be stored as text ("K-700") or as a number (4711), while a null firma2 goes in as NULL.
    struct Customer {
        qint32 id;
        QVariant nr, firma1, firma2;
    };
    // One row of the Projekte table; kunr is a QVariant so a test can store a customer key that is
    // not a whole number, such as "x7".
    struct Project {
        qint32 id;
        QVariant kunr;
        QString nr, name;
    };
    // When false, fOpenZUKDB returns false before any database exists, so the page runs without
    // the programming software's data.
    bool openOk = true;
    std::vector<Customer> customers;
    std::vector<Project> projects;
    // Decides both what fReadQX returns and whether it writes readDate into the interface state.
    bool readOk = true;
    QDateTime readDate;
    QDateTime takeDate;
    // A value of 0 is an answer too: it sets the assignment to no project, unlike an empty
    // optional, which leaves it untouched.
    std::optional<qint32> choice;  // the selection's answer; none: cancelled
    // Each service call appends one entry; tests compare the entries joined by commas, such as
    // "open,close".
    QStringList log;

    // Registers this fake as the services the page calls, and the destructor clears that again, so
    // the fake must live at least as long as any page using it.
    FakeZUK() { kape::ausw::uSetZUKServices(this); }
    ~FakeZUK() override { kape::ausw::uSetZUKServices(nullptr); }

    // Builds a fresh in-memory database from customers and projects on every call, so changes to
    // those vectors made before load() are what the page sees.
    bool fOpenZUKDB(ZUKDatabase &z) override
    {
        log << QStringLiteral("open");
        if (!openOk)
            return false;
        z.dbZUK = std::make_unique<kape::db::Database>();
        kape::db::Database &db = *z.dbZUK;
        // EXPECT rather than ASSERT, because googletest's ASSERT macros can only be used in
        // functions returning void and this one returns bool.
        EXPECT_TRUE(db.open(QStringLiteral(":memory:")));
        EXPECT_TRUE(db.exec(QStringLiteral("CREATE TABLE Kunden (KundenNr TEXT, Firma1 TEXT, Firma2 TEXT, STREET TEXT, "
                                           "POSTCODEOFCITY TEXT, CITY TEXT, KndID INTEGER)")));
        // KUNR has no declared type, so SQLite keeps each value with the type it was bound as: an
        // integer such as 70000 or text such as "x7".
        EXPECT_TRUE(db.exec(QStringLiteral("CREATE TABLE Projekte (PROJNR TEXT, NAME TEXT, STREET TEXT, POSTCODEOFCITY TEXT, "
                                           "CITY TEXT, SPECIALIST TEXT, PHONENO TEXT, ProjID INTEGER, KUNR)")));
        for (const Customer &c : customers)
            EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO Kunden (KundenNr, Firma1, Firma2, KndID) VALUES (?, ?, ?, ?)"),
                                {c.nr, c.firma1, c.firma2, c.id}));
        for (const Project &p : projects)
            EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO Projekte (PROJNR, NAME, ProjID, KUNR) VALUES (?, ?, ?, ?)"),
                                {p.nr, p.name, p.id, p.kunr}));
        // The filter KndID > 1 hides customer 1, which is why its "never shown" company never
        // reaches a display; projects are filtered the same way on ProjID.
        z.rsZUKKunden = db.openRecordset(QStringLiteral(
            "SELECT KundenNr,Firma1,Firma2,STREET,POSTCODEOFCITY,CITY,KndID FROM Kunden WHERE KndID > 1"));
        z.rsZUKProjekte = db.openRecordset(QStringLiteral(
            "SELECT PROJNR,NAME,STREET,POSTCODEOFCITY,CITY,SPECIALIST,PHONENO,ProjID,KUNR FROM Projekte WHERE ProjID > 1"));
        // Both record sets start on their first row; the selection starts there when no project is
        // assigned, as the SET_ZUK tests show with customer 70000 and project 40000.
        z.rsZUKKunden.moveFirst();
        z.rsZUKProjekte.moveFirst();
        return true;
    }
    bool fCloseZUKDB(ZUKDatabase &z) override
    {
        log << QStringLiteral("close");
        // The record sets are released before the database they were opened on.
        z.rsZUKKunden = kape::db::RecordSet();
        z.rsZUKProjekte = kape::db::RecordSet();
        z.dbZUK.reset();
        return true;
    }
    // Logs the interface number; only on success does it mark the read-out as updated with
    // readDate.
    bool fReadQX(qint16 n) override
    {
        log << QStringLiteral("readqx %1").arg(n);
        if (readOk) {
            aInterface[std::size_t(n)].bQXUpdated = true;
            aInterface[std::size_t(n)].dLastQXUpdate = readDate;
        }
        return readOk;
    }
    // An id of 0 is logged but changes nothing, so choosing no project leaves the take-over date
    // as it was.
    void uAktZUKGrundlage(qint32 id, qint16 n) override
    {
        log << QStringLiteral("take %1 %2").arg(id).arg(n);
        if (id != 0) {
            aInterface[std::size_t(n)].bZUKUpdated = true;
            aInterface[std::size_t(n)].dLastZUKUpdate = takeDate;
        }
    }
    // Logs whether a database is open, the customer and project the selection starts on, and the
    // interface, e.g. "select db 70000 40000 2"; it writes the chosen project only when choice
    // holds a value.
    void uSetZUKDataSources(ZUKDatabase &z, qint32 knd, qint32 proj, qint16 n) override
    {
        log << QStringLiteral("select %1 %2 %3 %4").arg(z.dbZUK ? QStringLiteral("db") : QStringLiteral("nodb")).arg(knd).arg(proj).arg(n);
        if (choice)
            aInterface[std::size_t(n)].lZUKProjID = *choice;
    }
};

using dgtest::LoggingRecorder;
using dgtest::sqliteShell;

const QDateTime kZukDate(QDate(2025, 3, 14), QTime(9, 30, 5));
const QDateTime kQxDate(QDate(2024, 11, 2), QTime(17, 4, 59));

// The page under test with everything it talks to; members are built in declaration order and
// destroyed in reverse, so the presenter and the fake services exist before the page loads and
// outlive it when it is destroyed first.
struct Page {
    AuswEnv env;
    kape::ui::RecordingMessagePresenter presenter;
    // Routes every message box shown while this member lives to presenter, which records it rather
    // than showing it.
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    FakeZUK zuk;
    PageHost host;
    LoggingRecorder logging;
    qint32 projectId = 0;
    // Parented to the host's main window so the page sits inside the toolbar and tree it uses.
    frmDatengrundlage page{&host.window};

    // Language 1 writes dates as dd.MM.yyyy and shows the German texts that most expectations
    // below quote.
    explicit Page(int language = 1) : env(language)
    {
        projectId = env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
        // One Basiswerte entry per interface 1 to 4, in the column order basiswerte() reads;
        // interface 3's values ("NULL|7|2020-01-02 03:04:05|NULL") are what the edge-case test
        // checks stay untouched.
        EXPECT_TRUE(env.setBasiswerte(projectId, {AuswEnv::Base{-1, 0, {}, {}}, AuswEnv::Base{-1, 0, {}, {}},
                                                  AuswEnv::Base{QVariant(), 7, QStringLiteral("2020-01-02 03:04:05"), {}},
                                                  AuswEnv::Base{0, 0, {}, {}}}));
        // Opens the project's event database as gdbEval, which is where the page stores Basiswerte
        // when it closes.
        EXPECT_TRUE(gWS.OpenDatabase(gdbEval, env.eventDb(projectId), true));
        // Customer 70000 is above the 16-bit range, customer 5 has the numeric number 4711 and no
        // second company line, and customer 1 is filtered out when the database is opened.
        zuk.customers = {{70000, QStringLiteral("K-700"), QStringLiteral("Berger GmbH"), QStringLiteral("Schließanlagen")},
                         {5, 4711, QStringLiteral("Huber AG"), QVariant()},
                         {1, QStringLiteral("K-1"), QStringLiteral("never shown"), QVariant()}};
        // Project 40000 belongs to customer 70000 and project 70001 to customer 5; project 9
        // points at customer 3, which does not exist, so it serves as the case of a missing
        // customer.
        zuk.projects = {{40000, 70000, QStringLiteral("P-40000"), QStringLiteral("Rathaus")},
                        {70001, 5, QStringLiteral("P-70001"), QStringLiteral("Schule")},
                        {9, 3, QStringLiteral("P-9"), QStringLiteral("Ohne Kunde")}};
        // Dates the fake writes on a read-out and on a take-over; the action tests expect
        // "01.06.2025 12:00:00" and "02.06.2025 08:15:30".
        zuk.readDate = QDateTime(QDate(2025, 6, 1), QTime(12, 0, 0));
        zuk.takeDate = QDateTime(QDate(2025, 6, 2), QTime(8, 15, 30));
        host.window.resize(700, 500);
        page.resize(600, 480);
    }

    // Interface n of the open project: port, project, both dates (invalid: unknown).
    void setInterface(int n, qint16 port, qint32 project, const QDateTime &zukDate, const QDateTime &qxDate)
    {
        tInterfaceState &st = aInterface[std::size_t(n)];
        st.iComPort = port;
        st.lZUKProjID = project;
        st.bZUKUpdated = zukDate.isValid();
        st.dLastZUKUpdate = zukDate;
        st.bQXUpdated = qxDate.isValid();
        st.dLastQXUpdate = qxDate;
    }
    // The interface number must be set through the view setup before uLoad, since the load reads
    // that interface's state.
    void load(int n)
    {
        EXPECT_TRUE(fCallViewSetup(&page, QStringLiteral("uSetInterfaceNr"), QString::number(n)));
        page.uLoad();
    }
    // Calls the page operation named after the toolbar key, e.g. uTbarSymb_AKT_QX_Pressed, and
    // returns what that operation returns.
    bool act(const char *key)
    {
        return fCallViewOperation(&page, QStringLiteral("uTbarSymb_%1_Pressed").arg(QString::fromLatin1(key)));
    }

    // The boxes shown so far as "title | text", then forgotten.
    std::vector<std::string> messages()
    {
        // Clearing the requests afterwards lets the next call see only boxes shown since this one.
        std::vector<std::string> out;
        for (const MessageRequest &r : presenter.requests)
            out.push_back(s(r.title + QStringLiteral(" | ") + r.text));
        presenter.requests.clear();
        return out;
    }
    // What a box of these lists reads as "title | text".
    static std::string box(const char *list, const char *title)
    {
        // Composes the box from the same text lists with style 0, so the expected wording comes
        // from the language texts and not from a copy in the test.
        const auto c = kape::msgbox::compose(QString::fromLatin1(list), 0, QString::fromLatin1(title));
        return s(c.title + QStringLiteral(" | ") + c.text);
    }
    std::string upper() const
    {
        // The five display boxes joined with '/': customer number, both company lines, project
        // number and name; all empty reads "////".
        QStringList l;
        for (QLineEdit *t : page.txtZUK)
            l << t->text();
        return s(l.join(QLatin1Char('/')));
    }
    std::string fieldLabelsEnabled() const
    {
        std::string out;
        // Only the labels of fields 0 to 3 are checked, giving four characters such as "1111".
        for (int k = 0; k <= 3; ++k)
            out += page.lblZUK[k]->isEnabled() ? '1' : '0';
        return out;
    }
};

std::string basiswerte(const Page &pg, int n)
{
    // Reads interface n's four Basiswerte columns with the sqlite3 shell, outside the program's
    // own connection; callers close gdbEval first.
    return sqliteShell(pg.env.eventDb(pg.projectId),
                       QStringLiteral("SELECT ProtoOverInt%1, ZUKProjIDInt%1, LastZUKUpdateInt%1, LastQXUpdateInt%1 "
                                      "FROM Basiswerte")
                           .arg(n));
}

}  // namespace

// ---- dates ------------------------------------------------------------------

TEST(DateText, EveryProgramLanguageWritesItsDateWithAFourDigitYearAndTheTimeWithSeconds)
{
    // Index 0 is never looked up by the loop, which covers languages 1 to 6.
    const QDateTime dt(QDate(2025, 3, 4), QTime(7, 5, 9));
    const char *const expected[] = {"", "04.03.2025 07:05:09", "04/03/2025 07:05:09", "04/03/2025 07:05:09",
                                    "04/03/2025 07:05:09", "04-03-2025 07:05:09", "04.03.2025 07:05:09"};
    for (int lang = 1; lang <= 6; ++lang)
        EXPECT_EQ(s(fDateTimeText(dt, lang)), expected[lang]) << lang;
    EXPECT_EQ(s(fDateTimeText(dt, 0)), expected[1]);  // any other number: German
    // An invalid date gives an empty text in any language.
    EXPECT_EQ(s(fDateTimeText(QDateTime(), 2)), "");
}

// ---- load -------------------------------------------------------------------

TEST(DatengrundlagePage, LoadShowsProjectCustomerPortAndDatesAndEnablesTheButtons)
{
    Page pg;
    // Disabled before the load, so "111" below shows the load itself enables AKT_QX.
    pg.host.toolbar.uSetEnabled(QStringLiteral("AKT_QX"), false);
    pg.setInterface(2, 3, 40000, kZukDate, kQxDate);
    pg.load(2);
    // The tag names the interface the page was loaded for.
    EXPECT_EQ(s(pg.page.Tag), "DG_INT2");
    EXPECT_EQ(pg.upper(), "K-700/Berger GmbH/Schließanlagen/P-40000/Rathaus");
    EXPECT_EQ(pg.fieldLabelsEnabled(), "1111");
    EXPECT_EQ(s(pg.page.lblAktDatZUK->text()), "14.03.2025 09:30:05");
    EXPECT_EQ(s(pg.page.lblQXInfo[1]->text()), "Schnittstelle 2 an COM 3");
    EXPECT_EQ(s(pg.page.lblAktDatQX->text()), "02.11.2024 17:04:59");
    EXPECT_EQ(pg.host.buttons(), "111");
    // Captions from the tags.
    EXPECT_EQ(s(pg.page.lblZUK[10]->text()), s(fGetText(1400)));
    EXPECT_EQ(s(pg.page.lblZUK[3]->text()), s(fGetText(1404)));
    EXPECT_EQ(s(pg.page.lblQX[1]->text()), s(fGetText(1408)));
    // The programming software's database stays open while the page is loaded; the log shows
    // "open" and no "close" yet.
    EXPECT_TRUE(pg.page.fZUKDBOpen());
    EXPECT_TRUE(pg.messages().empty());
    EXPECT_EQ(s(pg.zuk.log.join(QLatin1Char(','))), "open");

    // A customer number stored as a number, an empty second company line.
    pg.page.uUnload();
    // Project 70001 leads to customer 5: the number 4711 shows as text, the null second company
    // line as an empty box, and both invalid dates as "Noch nie".
    pg.setInterface(1, 4, 70001, QDateTime(), QDateTime());
    pg.load(1);
    EXPECT_EQ(pg.upper(), "4711/Huber AG//P-70001/Schule");
    EXPECT_EQ(s(pg.page.lblAktDatZUK->text()), "Noch nie");
    EXPECT_EQ(s(pg.page.lblQXInfo[1]->text()), "Schnittstelle 1 an COM 4");
    EXPECT_EQ(s(pg.page.lblAktDatQX->text()), "Noch nie");
    EXPECT_EQ(s(pg.zuk.log.join(QLatin1Char(','))), "open,close,open");
}

TEST(DatengrundlagePage, TheProgramLanguageWritesTheDatesAndPort)
{
    // Language 2 writes dd/MM/yyyy and uses the English texts for the port and the missing
    // project.
    Page pg(2);
    pg.setInterface(4, 12, 0, kZukDate, kQxDate);
    pg.load(4);
    EXPECT_EQ(s(pg.page.lblAktDatZUK->text()), "14/03/2025 09:30:05");
    EXPECT_EQ(s(pg.page.lblAktDatQX->text()), "02/11/2024 17:04:59");
    EXPECT_EQ(s(pg.page.lblQXInfo[1]->text()), "Interface 4 at COM 12");
    EXPECT_EQ(pg.upper(), "No ZUK 417 project assigned////");
}

// The page's edge cases at load and close: what it shows, which buttons it
// leaves enabled, what it says, and what Basiswerte holds afterwards.
TEST(DatengrundlagePage, EdgeCasesOfLoadAndClose)
{
    // Each row is one interface-2 setup; the fields after openOk are what the page should show and
    // store.
    struct Row {
        const char *name;
        qint16 port;
        qint32 project;
        QDateTime zukDate;
        bool openOk;
        const char *upper;
        const char *labels;        // field labels 0-3 enabled
        const char *buttons;       // SET_ZUK, AKT_ZUK, AKT_QX
        const char *port1;         // lblQXInfo(1)
        const char *zukDateText;   // lblAktDatZUK
        // Whether exactly one box composed from 50370 and 50371 with title 50372 is shown at load.
        bool dropMessage;          // 50370/50371
        const char *services;      // calls to the services up to the close
        const char *stored;        // ProtoOverInt2|ZUKProjIDInt2|LastZUKUpdateInt2|LastQXUpdateInt2
    };
    // An invalid QDateTime, used as a take-over date that was never known.
    const QDateTime unknown;
    // In order: port 0 disables AKT_QX; an unopened database leaves the boxes empty and only
    // AKT_QX enabled, with no "close" logged; project 12345 is not in the database, so its
    // assignment is dropped to 0 while the stored take-over date is kept; the same without a known
    // date stores NULL; project 9's customer is missing and is dropped too; project 0 drops
    // nothing and says nothing.
    const Row rows[] = {
        {"no port", 0, 40000, kZukDate, true, "K-700/Berger GmbH/Schließanlagen/P-40000/Rathaus", "1111", "110",
         "Kein Anschluss", "14.03.2025 09:30:05", false, "open,close", "-1|40000|2025-03-14 09:30:05|NULL"},
        {"programming software's database not opened", 5, 40000, kZukDate, false, "////", "1111", "001",
         "Schnittstelle 2 an COM 5", "", false, "open", "-1|40000|2025-03-14 09:30:05|NULL"},
        {"project gone, take-over date known", 5, 12345, kZukDate, true, "Kein ZUK 417-Projekt zugeordnet////", "0000",
         "101", "Schnittstelle 2 an COM 5", "Noch nie", true, "open,close", "-1|0|2025-03-14 09:30:05|NULL"},
        // The dropped assignment's date was never known: it stays Null,
        // never the zero date.
        {"project gone, take-over date never known", 5, 12345, unknown, true, "Kein ZUK 417-Projekt zugeordnet////",
         "0000", "101", "Schnittstelle 2 an COM 5", "Noch nie", true, "open,close", "-1|0|NULL|NULL"},
        {"customer gone", 5, 9, unknown, true, "Kein ZUK 417-Projekt zugeordnet////", "0000", "101",
         "Schnittstelle 2 an COM 5", "Noch nie", true, "open,close", "-1|0|NULL|NULL"},
        {"no project assigned", 5, 0, unknown, true, "Kein ZUK 417-Projekt zugeordnet////", "0000", "101",
         "Schnittstelle 2 an COM 5", "Noch nie", false, "open,close", "-1|0|NULL|NULL"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh Page per row, so no row sees the interface state, services log or messages of
        // the one before.
        Page pg;
        pg.zuk.openOk = r.openOk;
        pg.setInterface(2, r.port, r.project, r.zukDate, QDateTime());
        pg.load(2);
        EXPECT_EQ(pg.upper(), r.upper);
        EXPECT_EQ(pg.fieldLabelsEnabled(), r.labels);
        EXPECT_EQ(pg.host.buttons(), r.buttons);
        EXPECT_EQ(s(pg.page.lblQXInfo[1]->text()), r.port1);
        EXPECT_EQ(s(pg.page.lblAktDatZUK->text()), r.zukDateText);
        const std::vector<std::string> shown = pg.messages();
        if (r.dropMessage) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], Page::box("50370, 50371", "50372"));
        } else {
            EXPECT_TRUE(shown.empty());
        }
        pg.page.uUnload();
        EXPECT_FALSE(pg.page.isLoaded());
        EXPECT_EQ(s(pg.zuk.log.join(QLatin1Char(','))), r.services);
        EXPECT_TRUE(pg.messages().empty());
        // The program's connection is closed before the sqlite3 shell reads the file.
        gdbEval.close();
        EXPECT_EQ(basiswerte(pg, 2), r.stored);
        // Another interface's values stay as they were.
        EXPECT_EQ(basiswerte(pg, 3), "NULL|7|2020-01-02 03:04:05|NULL");
    }
}

TEST(DatengrundlagePage, TheDropMessageIsAnInformationWithOK)
{
    Page pg;
    // Port 0 and project 12345 together show that the drop happens regardless of the port.
    pg.setInterface(1, 0, 12345, QDateTime(), QDateTime());
    pg.load(1);
    ASSERT_EQ(pg.presenter.requests.size(), 1u);
    // The drop box carries the information style, unlike the critical style of the failure boxes
    // further down.
    EXPECT_EQ(pg.presenter.requests[0].style, quint32(vbInformation));
    EXPECT_EQ(aInterface[1].lZUKProjID, 0);
    // The drop marks the take-over state as changed while leaving its date invalid, which is what
    // stores NULL rather than a zero date.
    EXPECT_TRUE(aInterface[1].bZUKUpdated);
    EXPECT_FALSE(aInterface[1].dLastZUKUpdate.isValid());
}

// ---- the three actions ----------------------------------------------------------

TEST(DatengrundlagePage, ActionsPostTheChangeNoticeAndMakeTheRenameOfferExactlyWhenTheyShould)
{
    struct Row {
        const char *name;
        const char *action;
        bool readOk;
        std::optional<qint32> choice;
        const char *services;   // calls after the load
        // Whether the change notice "5,0" reaches the logging program and the rename offer is
        // shown.
        bool noticeAndOffer;
        const char *upper;
        const char *zukDateText;
        const char *qxDateText;
        const char *buttons;
    };
    const char *rathaus = "K-700/Berger GmbH/Schließanlagen/P-40000/Rathaus";
    // A successful read-out and a take-over change their date; a failed read-out changes nothing;
    // choosing 70001 switches every box to customer 5's data; choosing project 0 logs "take 0 2"
    // yet keeps the date and disables AKT_ZUK ("101"); cancelling or choosing the same project
    // again calls no take-over and posts no notice.
    const Row rows[] = {
        {"read-out succeeds", "AKT_QX", true, {}, "readqx 2", true, rathaus, "14.03.2025 09:30:05",
         "01.06.2025 12:00:00", "111"},
        {"read-out fails or is refused", "AKT_QX", false, {}, "readqx 2", false, rathaus, "14.03.2025 09:30:05",
         "02.11.2024 17:04:59", "111"},
        {"take-over again", "AKT_ZUK", true, {}, "take 40000 2", true, rathaus, "02.06.2025 08:15:30",
         "02.11.2024 17:04:59", "111"},
        {"another project, id above 32767", "SET_ZUK", true, 70001, "select db 70000 40000 2,take 70001 2", true,
         "4711/Huber AG//P-70001/Schule", "02.06.2025 08:15:30", "02.11.2024 17:04:59", "111"},
        {"no project chosen", "SET_ZUK", true, 0, "select db 70000 40000 2,take 0 2", true,
         "Kein ZUK 417-Projekt zugeordnet////", "14.03.2025 09:30:05", "02.11.2024 17:04:59", "101"},
        {"selection cancelled", "SET_ZUK", true, {}, "select db 70000 40000 2", false, rathaus, "14.03.2025 09:30:05",
         "02.11.2024 17:04:59", "111"},
        {"the same project chosen again", "SET_ZUK", true, 40000, "select db 70000 40000 2", false, rathaus,
         "14.03.2025 09:30:05", "02.11.2024 17:04:59", "111"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Page pg;
        pg.setInterface(2, 3, 40000, kZukDate, kQxDate);
        pg.load(2);
        // Cleared after the load, so the services column lists only the action's calls.
        pg.zuk.log.clear();
        pg.zuk.readOk = r.readOk;
        pg.zuk.choice = r.choice;
        // Answers the rename offer with No, so no rewrite follows.
        pg.presenter.answers = {kape::ui::IDNO};
        EXPECT_TRUE(pg.act(r.action));
        EXPECT_EQ(s(pg.zuk.log.join(QLatin1Char(','))), r.services);
        EXPECT_EQ(pg.logging.commands(), r.noticeAndOffer ? "5,0" : "");
        if (r.noticeAndOffer) {
            ASSERT_EQ(pg.presenter.requests.size(), 1u);
            const MessageRequest &offer = pg.presenter.requests[0];
            // The offer is composed from 50260 and 50261 with title 50262, uses help context 1001
            // with a help button, and asks Yes/No with a question icon.
            EXPECT_EQ(s(offer.title + QStringLiteral(" | ") + offer.text), Page::box("50260, 50261", "50262"));
            EXPECT_EQ(offer.helpContext, 1001);
            EXPECT_TRUE(offer.hasHelpButton());
            EXPECT_EQ(offer.buttonKind(), quint32(vbYesNo));
            EXPECT_EQ(offer.icon(), kape::ui::MessageIcon::Question);
        } else {
            EXPECT_TRUE(pg.presenter.requests.empty());
        }
        EXPECT_EQ(pg.upper(), r.upper);
        EXPECT_EQ(s(pg.page.lblAktDatZUK->text()), r.zukDateText);
        EXPECT_EQ(s(pg.page.lblAktDatQX->text()), r.qxDateText);
        EXPECT_EQ(pg.host.buttons(), r.buttons);
    }
}

TEST(DatengrundlagePage, AFailedRewriteAfterYesIsTheActionsFailure)
{
    Page pg;
    pg.setInterface(2, 3, 40000, kZukDate, kQxDate);
    pg.load(2);
    int offers = 0;
    // Replaces the rename offer: it checks the notice was already posted, then reports a rewrite
    // that failed with a reason.
    pg.page.fnOfferRename = [&](QString *error) {
        ++offers;
        // The change notice went out before the offer.
        EXPECT_TRUE(pg.logging.waitFor(QStringLiteral("5,0")));
        EXPECT_EQ(pg.logging.commands(), "5,0");
        *error = QStringLiteral("database is locked");
        return false;
    };
    // Makes SET_ZUK a change (40000 to 70001), so it reaches the offer like the other two actions.
    pg.zuk.choice = 70001;
    for (const char *action : {"AKT_QX", "AKT_ZUK", "SET_ZUK"})
        EXPECT_FALSE(pg.act(action)) << action;
    EXPECT_EQ(offers, 3);
    // Each notice was already read inside the offer, so none is left here.
    EXPECT_EQ(pg.logging.commands(), "");
    // Without an offer nothing can fail.
    pg.zuk.readOk = false;
    EXPECT_TRUE(pg.act("AKT_QX"));
    EXPECT_EQ(offers, 3);
}

TEST(DatengrundlagePage, AProjectAboveTheSixteenBitRangeIsAssignedChangedAndStored)
{
    Page pg;
    // Starting with no project, the first selection begins on the first customer and project of
    // the record sets, 70000 and 40000.
    pg.setInterface(2, 3, 0, QDateTime(), QDateTime());
    pg.zuk.projects.push_back({99999, 70000, QStringLiteral("P-99999"), QStringLiteral("Halle")});
    pg.load(2);
    // One No for each of the two offers the two changes make.
    pg.presenter.answers = {kape::ui::IDNO, kape::ui::IDNO};
    pg.zuk.choice = 70001;
    EXPECT_TRUE(pg.act("SET_ZUK"));
    EXPECT_EQ(aInterface[2].lZUKProjID, 70001);
    // The selection starts on the current customer and project: after the
    // first choice those of project 70001.
    pg.zuk.choice = 99999;
    // This selection starts on customer 5 and project 70001, the values of the project chosen just
    // before.
    EXPECT_TRUE(pg.act("SET_ZUK"));
    EXPECT_EQ(aInterface[2].lZUKProjID, 99999);
    EXPECT_EQ(pg.upper(), "K-700/Berger GmbH/Schließanlagen/P-99999/Halle");
    EXPECT_EQ(s(pg.zuk.log.join(QLatin1Char(','))),
              "open,select db 70000 40000 2,take 70001 2,select db 5 70001 2,take 99999 2");
    pg.zuk.choice = 99999;
    // Choosing the project already assigned calls no take-over, so only two notices are recorded.
    EXPECT_TRUE(pg.act("SET_ZUK"));  // unchanged: nothing more
    EXPECT_EQ(pg.logging.commands(), "5,0 5,0");
    pg.page.uUnload();
    gdbEval.close();
    // 99999 and the take-over date are stored in full, although both project ids used here exceed
    // 32767.
    EXPECT_EQ(basiswerte(pg, 2), "-1|99999|2025-06-02 08:15:30|NULL");
}

TEST(DatengrundlagePage, SelectionWithoutAnyProjectStartsOnNone)
{
    Page pg;
    // With no project rows at all, the selection is asked to start on project 0.
    pg.zuk.projects.clear();
    pg.setInterface(1, 0, 0, QDateTime(), QDateTime());
    pg.load(1);
    pg.zuk.choice.reset();
    EXPECT_TRUE(pg.act("SET_ZUK"));
    EXPECT_EQ(s(pg.zuk.log.join(QLatin1Char(','))), "open,select db 70000 0 1");
}

TEST(DatengrundlagePage, TwoReadOutsStoreTheLaterDateInTheStoredForm)
{
    Page pg;
    // The read-out date starts invalid, so the first read-out is the first ever.
    pg.setInterface(2, 3, 40000, kZukDate, QDateTime());
    pg.load(2);
    pg.presenter.answers = {kape::ui::IDNO, kape::ui::IDNO};
    EXPECT_TRUE(pg.act("AKT_QX"));
    EXPECT_EQ(s(pg.page.lblAktDatQX->text()), "01.06.2025 12:00:00");
    pg.zuk.readDate = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59));
    EXPECT_TRUE(pg.act("AKT_QX"));
    EXPECT_EQ(s(pg.page.lblAktDatQX->text()), "31.12.2025 23:59:59");
    EXPECT_EQ(pg.logging.commands(), "5,0 5,0");
    pg.page.uUnload();
    gdbEval.close();
    // Only the later date is stored, written as yyyy-MM-dd HH:mm:ss.
    EXPECT_EQ(basiswerte(pg, 2), "-1|40000|2025-03-14 09:30:05|2025-12-31 23:59:59");
    // Storing updates the single Basiswerte row and adds none.
    EXPECT_EQ(sqliteShell(pg.env.eventDb(pg.projectId), QStringLiteral("SELECT count(*) FROM Basiswerte")), "1");
}

TEST(DatengrundlagePage, ABasiswerteTableWithoutARowGetsOne)
{
    Page pg;
    // Emptied through the program's own connection after the Page constructor filled it.
    ASSERT_TRUE(gdbEval.exec(QStringLiteral("DELETE FROM Basiswerte")));
    pg.setInterface(4, 0, 70001, QDateTime(), kQxDate);
    pg.load(4);
    pg.page.uUnload();
    gdbEval.close();
    // The close writes a new row; the never-known take-over date is stored as NULL.
    EXPECT_EQ(basiswerte(pg, 4), "0|70001|NULL|2024-11-02 17:04:59");
    EXPECT_EQ(sqliteShell(pg.env.eventDb(pg.projectId), QStringLiteral("SELECT count(*) FROM Basiswerte")), "1");
}

// ---- failures ---------------------------------------------------------------------

TEST(DatengrundlagePage, AFailedSaveShowsTheReasonAndThePageClosesAnyway)
{
    Page pg;
    pg.setInterface(2, 3, 40000, kZukDate, kQxDate);
    pg.load(2);
    // Removing the table makes the save at close fail while the page is still loaded.
    ASSERT_TRUE(gdbEval.exec(QStringLiteral("DROP TABLE Basiswerte")));
    pg.page.uUnload();
    EXPECT_FALSE(pg.page.isLoaded());
    EXPECT_EQ(s(pg.zuk.log.join(QLatin1Char(','))), "open,close");
    ASSERT_EQ(pg.presenter.requests.size(), 1u);
    const MessageRequest &r = pg.presenter.requests[0];
    EXPECT_EQ(r.style, quint32(vbCritical));
    EXPECT_EQ(s(r.title), s(fGetText(50351)));
    // The text is 50350, a blank line, 6200, then a line starting with the interface number, 2
    // here, followed by the database's reason.
    EXPECT_TRUE(r.text.startsWith(fGetText(50350) + QStringLiteral("\r\n\r\n") + fGetText(6200) + QStringLiteral("\r\n2, "))) << s(r.text);
    EXPECT_TRUE(r.text.contains(QStringLiteral("Basiswerte"))) << s(r.text);

    // Without an open project database the same.
    pg.presenter.requests.clear();
    // Loading and closing without gdbEval open gives the same failure title.
    gdbEval.close();
    pg.load(2);
    pg.page.uUnload();
    ASSERT_EQ(pg.presenter.requests.size(), 1u);
    EXPECT_EQ(s(pg.presenter.requests[0].title), s(fGetText(50351)));
}

TEST(DatengrundlagePage, PanelFailuresShowTheirOwnMessages)
{
    // A customer key that is no whole number: 50380 with the reason.
    {
        Page pg;
        // Project 555's customer key "x7" cannot be read as a whole number, which makes the panel
        // show its own failure.
        pg.zuk.projects.push_back({555, QStringLiteral("x7"), QStringLiteral("P-555"), QStringLiteral("Kaputt")});
        pg.setInterface(3, 2, 555, QDateTime(), QDateTime());
        pg.load(3);
        ASSERT_EQ(pg.presenter.requests.size(), 1u);
        const MessageRequest &r = pg.presenter.requests[0];
        EXPECT_EQ(r.style, quint32(vbCritical));
        EXPECT_EQ(s(r.title), s(fGetText(50381)));
        EXPECT_TRUE(r.text.startsWith(fGetText(50380) + QStringLiteral("\r\n\r\n") + fGetText(6200) + QStringLiteral("\r\n3, "))) << s(r.text);
        EXPECT_TRUE(r.text.contains(QStringLiteral("x7"))) << s(r.text);
        // This failure keeps the assignment, unlike a missing project or customer.
        EXPECT_EQ(aInterface[3].lZUKProjID, 555);  // not dropped
        EXPECT_EQ(s(pg.page.lblQXInfo[1]->text()), "Schnittstelle 3 an COM 2");
    }
    // No interface 1 to 4: each procedure says so, and the close too.
    {
        Page pg;
        // Interface 5 is outside 1 to 4: the load shows one failure box for the panel and one
        // composed from 50360 and 50361.
        pg.load(5);
        std::vector<std::string> shown = pg.messages();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_TRUE(QString::fromStdString(shown[0]).startsWith(fGetText(50381) + QStringLiteral(" | ") + fGetText(50380)));
        EXPECT_EQ(shown[1], Page::box("50360", "50361"));
        pg.page.uUnload();
        shown = pg.messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(QString::fromStdString(shown[0]).startsWith(fGetText(50351) + QStringLiteral(" | ") + fGetText(50350)));
        // The database is still opened and closed around such a page.
        EXPECT_EQ(s(pg.zuk.log.join(QLatin1Char(','))), "open,close");
    }
}

// ---- reload, layout, focus -----------------------------------------------------------

TEST(DatengrundlagePage, AReloadStartsWithEmptyDisplaysAndItsOwnInterface)
{
    Page pg;
    // Interface 1 has no project, so its field labels are disabled; interface 2 has one.
    pg.setInterface(1, 2, 0, QDateTime(), QDateTime());
    pg.setInterface(2, 0, 40000, kZukDate, kQxDate);
    pg.load(1);
    EXPECT_EQ(pg.fieldLabelsEnabled(), "0000");
    pg.page.uUnload();
    // The second load cannot open the programming software's database, so anything in the boxes
    // would be left from the first load.
    pg.zuk.openOk = false;
    pg.load(2);
    EXPECT_EQ(s(pg.page.Tag), "DG_INT2");
    EXPECT_EQ(pg.upper(), "////");
    EXPECT_EQ(pg.fieldLabelsEnabled(), "1111");
    EXPECT_EQ(s(pg.page.lblAktDatZUK->text()), "");
    EXPECT_EQ(s(pg.page.lblQXInfo[1]->text()), "Kein Anschluss");
    // The read-out date shows even without the database, while all three buttons are off: port 0
    // and the missing database.
    EXPECT_EQ(s(pg.page.lblAktDatQX->text()), "02.11.2024 17:04:59");
    EXPECT_EQ(pg.host.buttons(), "000");
    EXPECT_FALSE(pg.page.fZUKDBOpen());
}

TEST(DatengrundlagePage, TheLowerPanelTakesTheRestOfTheHeightNeverLessThanNothing)
{
    Page pg;
    pg.load(1);
    pg.host.window.show();
    pg.page.show();
    // The upper panel's height in twips divided by 15 gives pixels; the lower panel takes what is
    // left.
    const int upper = frmDatengrundlage::kUpperPanelTwips / 15;
    struct Row {
        int height;
        int lower;
    };
    // Example: at height 480 the lower panel gets 480 - upper; at upper, upper - 50 or 0 it gets 0
    // instead of a negative height.
    for (const Row r : {Row{480, 480 - upper}, Row{upper, 0}, Row{upper - 50, 0}, Row{0, 0}, Row{900, 900 - upper}}) {
        pg.page.resize(600, r.height);
        EXPECT_EQ(pg.page.pan[0]->geometry(), QRect(0, 0, 600, upper)) << r.height;
        EXPECT_EQ(pg.page.pan[1]->geometry(), QRect(0, upper, 600, r.lower)) << r.height;
    }
}

TEST(DatengrundlagePage, DisplayBoxesCanNeitherBeEditedNorEntered)
{
    Page pg;
    pg.setInterface(2, 3, 40000, kZukDate, kQxDate);
    pg.page.setGeometry(0, 0, 600, 480);
    pg.load(2);
    pg.page.show();
    pg.host.window.show();
    pg.host.window.activateWindow();
    // Focus changes are only seen reliably once the window is really active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pg.host.window));
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        QLineEdit *box = pg.page.txtZUK[k];
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
        // Focus moves to the tree first, so the next setFocus has to move it somewhere new.
        pg.host.tree.setFocus();
        box->setFocus();
        QCoreApplication::processEvents();
        // Asking the box for focus ends on pic instead.
        EXPECT_EQ(QApplication::focusWidget(), pg.page.pic);
        const QString before = box->text();
        // Typing and clicking must leave the text unchanged and focus off the box.
        QTest::keyClicks(box, QStringLiteral("abc"));
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(s(box->text()), s(before));
        EXPECT_NE(QApplication::focusWidget(), box);
    }
}

// ---- in the program's main window --------------------------------------------------

// The page as the program runs it: the tree node opens it with its interface,
// the toolbar reaches its actions by name, a failed rewrite becomes the main
// window's question, and leaving the node writes Basiswerte.
TEST(DatengrundlagePage, InTheMainWindow)
{
    AuswEnv env;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    FakeZUK zuk;
    zuk.customers = {{70000, QStringLiteral("K-700"), QStringLiteral("Berger GmbH"), QVariant()}};
    zuk.projects = {{40000, 70000, QStringLiteral("P-40000"), QStringLiteral("Rathaus")}};
    zuk.readDate = QDateTime(QDate(2025, 6, 1), QTime(12, 0, 0));
    LoggingRecorder logging;
    const qint32 id = env.addProject(QStringLiteral("1"), QStringLiteral("Rathaus"));
    // Interface 2 starts with project 40000 and a known take-over date; the other three have no
    // project.
    ASSERT_TRUE(env.setBasiswerte(id, {AuswEnv::Base{0, 0, {}, {}},
                                       AuswEnv::Base{-1, 40000, QStringLiteral("2025-03-14 09:30:05"), {}},
                                       AuswEnv::Base{0, 0, {}, {}}, AuswEnv::Base{0, 0, {}, {}}}));
    // Interface 2's port setting, which the page shows as COM 3.
    env.set(interfaceKey(2), QStringLiteral("InterfaceAtCom"), 3);
    gProjektID = fReadStartProjekt();
    ASSERT_TRUE(fOpenProjekteDB());
    mdiAusw w;
    // The main window's load opens gdbEval for the start project.
    w.MDIForm_Load();
    ASSERT_TRUE(gdbEval.isOpen());

    ASSERT_TRUE(w.treeView()->fSelectNode(QStringLiteral("DG_INT2")));
    // Clicking the DG_INT2 node opens the page for interface 2.
    w.uAktForTreeViewClick();
    auto *page = qobject_cast<frmDatengrundlage *>(w.fActiveView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->iInterfaceNr, 2);
    EXPECT_EQ(s(page->txtZUK[4]->text()), "Rathaus");
    EXPECT_EQ(s(page->lblQXInfo[1]->text()), "Schnittstelle 2 an COM 3");
    for (const char *key : {"SET_ZUK", "AKT_ZUK", "AKT_QX"})
        EXPECT_TRUE(w.tbarSymb()->fEnabled(QString::fromLatin1(key))) << key;

    // A read-out: notice and offer (No), no question.
    presenter.answers = {kape::ui::IDNO};
    w.tbarSymb_ButtonClick(QStringLiteral("AKT_QX"));
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].helpContext, 1001);
    EXPECT_EQ(logging.commands(), "5,0");

    // A rewrite that fails after Yes: the main window asks whether to go on.
    presenter.requests.clear();
    // Fails the rewrite without showing an offer, so the one request recorded next is the main
    // window's question.
    page->fnOfferRename = [](QString *error) {
        *error = QStringLiteral("disk full");
        return false;
    };
    presenter.answers = {kape::ui::IDYES};
    w.tbarSymb_ButtonClick(QStringLiteral("AKT_ZUK"));
    ASSERT_EQ(presenter.requests.size(), 1u);
    // The question is composed from 50150, 50151 and the page's name with style 35 and title
    // 50152; only its text is compared.
    const auto question = kape::msgbox::compose(QStringLiteral("50150, 50151, %frmDatengrundlage"), 35,
                                                QStringLiteral("50152"));
    EXPECT_EQ(s(presenter.requests[0].text), s(question.text));
    EXPECT_EQ(s(zuk.log.join(QLatin1Char(','))), "open,readqx 2,take 40000 2");

    // Leaving the node closes the page: Basiswerte holds the read-out.
    ASSERT_TRUE(w.treeView()->fSelectNode(QStringLiteral("PROJ_DEF")));
    // Selecting another node closes the page, which closes the database and writes Basiswerte.
    w.uAktForTreeViewClick();
    EXPECT_FALSE(page->isLoaded());
    EXPECT_EQ(s(zuk.log.join(QLatin1Char(','))), "open,readqx 2,take 40000 2,close");
    EXPECT_EQ(sqliteShell(env.eventDb(id), QStringLiteral("SELECT ProtoOverInt2, ZUKProjIDInt2, LastZUKUpdateInt2, "
                                                          "LastQXUpdateInt2 FROM Basiswerte")),
              "-1|40000|2025-03-14 09:30:05|2025-06-01 12:00:00");
}
