// The programming software's project database as the data basis page opens
// and closes it, and the project selection dialog over it.
#include "tests/ausw_zuk/ZUKWorld.h"

#include "Ausw/databasis/ZUKServices.h"
#include "Ausw/databasis/frmSelectZUK.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zuktest;
using kape::ausw::ZUKDatabase;

namespace {

// Builds each string from a UTF-8 literal, so names with umlauts such as "Müller GmbH" and "Büro"
// keep their characters in the statements and in the comparisons.
QString q(const char *s) { return QString::fromUtf8(s); }

// Rows for the standard tables. K0 and P0 carry ID 1, and the tests expect the record sets to skip
// them. Customers K1 (KndID 3) and K2 (KndID 4) own projects P1/P2 and P3 through KUNR. K3 (KndID
// 7) owns none, which the dialog's empty case relies on. With ID 1 left out, both tables open with
// three records.
const QStringList kRows = {
    q("INSERT INTO Kunden VALUES ('K0', 'Vorlage', '', '', '', '', 1)"),
    q("INSERT INTO Kunden VALUES ('K1', 'Müller GmbH', 'Werk 2', 'Hauptstraße 1', '88161', 'Lindenberg', 3)"),
    q("INSERT INTO Kunden VALUES ('K2', 'Berger AG', '', 'Ring 5', '87435', 'Kempten', 4)"),
    q("INSERT INTO Kunden VALUES ('K3', 'Ohne Projekt', '', '', '', '', 7)"),
    q("INSERT INTO Projekte VALUES ('P0', 'Vorlage', '', '', '', '', '', 1, 3)"),
    q("INSERT INTO Projekte VALUES ('P1', 'Halle', 'Weg 1', '88161', 'Lindenberg', 'Frau Huber', '0815', 11, 3)"),
    q("INSERT INTO Projekte VALUES ('P2', 'Büro', 'Weg 2', '88161', 'Lindenberg', 'Herr Maier', '0816', 12, 3)"),
    q("INSERT INTO Projekte VALUES ('P3', 'Lager', 'Ring 5', '87435', 'Kempten', 'Frau Wolf', '0817', 20, 4)"),
};

} // namespace

// Each case builds a fresh world and opens the project database through the program services. It
// checks the result and the recorded messages, inspects the first records when the open succeeds,
// and then closes. On every path the handle and both record sets must end up reset.
TEST(ZUKProjectDb, OpenAndClose)
{
    struct Case {
        const char *name;
        QStringList statements;   // "" keeps the standard tables with kRows
        // False blanks the WinIni setting, so the data-folder lookup fails before any database is
        // touched.
        bool folder;
        bool result;
        // Expected message boxes in the "<text ids> / <title ids>" form that ZUKWorld::messages
        // builds.
        std::vector<std::string> messages;
    };
    // In "only customers 0 and 1", both customers have KndID 0 or 1 and there are no projects, so
    // the open fails with no message box. A missing Projekte table fails with a box whose text has
    // three lines.
    const std::vector<Case> cases = {
        {"customers and projects", {}, true, true, {}},
        {"no data folder", {}, false, false, {}},
        {"only customers 0 and 1",
         {q("CREATE TABLE Kunden (KundenNr TEXT, Firma1 TEXT, Firma2 TEXT, STREET TEXT, POSTCODEOFCITY TEXT, "
            "CITY TEXT, KndID INTEGER)"),
          q("CREATE TABLE Projekte (PROJNR TEXT, NAME TEXT, STREET TEXT, POSTCODEOFCITY TEXT, CITY TEXT, "
            "SPECIALIST TEXT, PHONENO TEXT, ProjID INTEGER, KUNR INTEGER)"),
          q("INSERT INTO Kunden VALUES ('K0', 'a', '', '', '', '', 0), ('K1', 'b', '', '', '', '', 1)")},
         true, false, {}},
        {"no Projekte table",
         {q("CREATE TABLE Kunden (KundenNr TEXT, Firma1 TEXT, Firma2 TEXT, STREET TEXT, POSTCODEOFCITY TEXT, "
            "CITY TEXT, KndID INTEGER)"),
          q("INSERT INTO Kunden VALUES ('K1', 'b', '', '', '', '', 3)")},
         true, false, {"50230, 6200, ? / 50231"}},
    };
    // One services object is made for all cases, and each case opens and closes through it.
    const auto services = kape::ausw::fMakeProgramZUKServices();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh Wine prefix, message recorder and fixture reader, which the
        // world's destructor unhooks again.
        ZUKWorld w;
        // The world's constructor has already written a standard kebrolan.mdb. fixture deletes
        // that file first, so custom statements replace it rather than adding to it.
        if (c.statements.isEmpty())
            w.projectDb(kRows);
        else
            ZUKWorld::fixture(w.dataDir + QStringLiteral("/kebrolan.mdb"), c.statements);
        if (!c.folder)
            w.env.set(kProductKey, QStringLiteral("WinIni"), QString());
        // A fresh ZUKDatabase per case, so the final checks see only what this open and close left
        // behind.
        ZUKDatabase z;
        EXPECT_EQ(services->fOpenZUKDB(z), c.result);
        EXPECT_EQ(w.messages(), c.messages);
        if (c.result) {
            // ASSERT stops the case here, because the checks below dereference the handle and read
            // the record sets.
            ASSERT_TRUE(z.dbZUK && z.dbZUK->isOpen());
            // The record set is expected to sit on K1, "Müller GmbH", right after the open.
            EXPECT_EQ(z.rsZUKKunden.recordCount(), 3);   // KndID > 1
            EXPECT_EQ(z.rsZUKKunden.value(QStringLiteral("KundenNr")).toString(), q("K1"));
            EXPECT_EQ(z.rsZUKKunden.value(QStringLiteral("Firma1")).toString(), q("Müller GmbH"));
            EXPECT_EQ(z.rsZUKProjekte.recordCount(), 3);  // ProjID > 1
            // The first project record is expected to be P1, with ProjID 11.
            EXPECT_EQ(z.rsZUKProjekte.value(QStringLiteral("ProjID")).toInt(), 11);
            // Closing is only tried when the open succeeded. The checks after this block hold for
            // a failed open as well.
            EXPECT_TRUE(services->fCloseZUKDB(z));
        }
        // A failed open must leave nothing half-open: the handle is null and neither record set is
        // valid.
        EXPECT_FALSE(z.dbZUK);
        EXPECT_FALSE(z.rsZUKKunden.isValid());
        EXPECT_FALSE(z.rsZUKProjekte.isValid());
    }
}

namespace {

// The constructor opens the standard project database. The destructor body runs before the members
// are destroyed, so the database is closed while the world still has its reader installed.
struct SelectRig {
    ZUKWorld w;
    ZUKDatabase z;
    std::unique_ptr<kape::ausw::ZUKServices> services = kape::ausw::fMakeProgramZUKServices();
    SelectRig()
    {
        w.projectDb(kRows);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a constructor.
        EXPECT_TRUE(services->fOpenZUKDB(z));
    }
    ~SelectRig() { services->fCloseZUKDB(z); }

    // Runs the dialog modally; `act` runs once it shows.
    void run(frmSelectZUK &form, qint32 knd, qint32 proj, qint16 n, const std::function<void()> &act)
    {
        // The callback is queued before the call because uSetZUKDataSources only returns once the
        // dialog is gone. Every act must therefore close the dialog, or run never returns. The
        // tests read the choice back from aInterface[n].
        QTimer::singleShot(0, &form, act);
        form.uSetZUKDataSources(*z.dbZUK, knd, proj, n);
    }
};

// Collects the captions in the order the user sees them and leaves out hidden columns. The check
// thus covers both the column order and which columns are hidden.
QStringList shownHeaders(QTableView *grid)
{
    QStringList out;
    const QHeaderView *h = grid->horizontalHeader();
    for (int visual = 0; visual < h->count(); ++visual) {
        // Maps the visual position to the model column, so moved header sections are reported in
        // their moved order.
        const int logical = h->logicalIndex(visual);
        if (!grid->isColumnHidden(logical))
            out << grid->model()->headerData(logical, Qt::Horizontal).toString();
    }
    return out;
}

} // namespace

// Each case presets aInterface[2], shows the dialog for a customer and project, and performs one
// action. It then checks the stored project ID, the message boxes, and that the dialog has closed.
TEST(SelectZUK, ChoosingTable)
{
    enum Action { ChooseShown, ChooseSecondRow, OtherCustomer, NoProject, Cancel, Escape, CloseBox, Enter, Empty };
    struct Case {
        const char *name;
        // before is written into aInterface[2].lZUKProjID ahead of the dialog, and after is the
        // value expected once it closes.
        qint32 knd, proj, before;
        Action action;
        qint32 after;
        std::vector<std::string> messages;
    };
    // Customer 3 lists P1 (11) and P2 (12), so the second row yields 12. Switching to Berger AG
    // (KndID 4) lists only P3, so choosing yields 20. Customer 7 lists nothing, and its failed
    // choice must leave the preset 11.
    const std::vector<Case> cases = {
        {"the shown project", 3, 12, 0, ChooseShown, 12, {}},
        {"another project row", 3, 12, 0, ChooseSecondRow, 12, {}},
        {"another customer lists its own projects", 3, 11, 11, OtherCustomer, 20, {}},
        {"no project stores 0", 3, 11, 0, NoProject, 0, {}},
        {"cancel keeps the choice", 3, 11, 11, Cancel, 11, {}},
        {"Escape keeps the choice", 3, 11, 11, Escape, 11, {}},
        {"the close box keeps the choice", 3, 11, 11, CloseBox, 11, {}},
        {"Enter sets the project", 4, 20, 0, Enter, 20, {}},
        {"a customer without projects: 50480, the dialog stays", 7, 0, 11, Empty, 11, {"50480 / 50481"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case, so each dialog starts from a freshly written database and an empty
        // message recorder.
        SelectRig rig;
        aInterface[2].lZUKProjID = c.before;
        frmSelectZUK form;
        // Captured inside the callback, because by the time run returns the dialog has already
        // been closed.
        bool stayedOpen = false;
        QStringList projects;
        rig.run(form, c.knd, c.proj, 2, [&] {
            // Shown first: the customer and project passed in.
            EXPECT_EQ(form.rsKnd.value(QStringLiteral("KndID")).toInt(), c.knd);
            // A project of 0 means none was passed, so there is no current project row to check.
            if (c.proj) {
                EXPECT_EQ(form.rsProj.value(QStringLiteral("ProjID")).toInt(), c.proj);
            }
            switch (c.action) {
            case ChooseShown:
                // Calls the handler directly. The second-row case goes through the button's click
                // instead, so both paths are exercised.
                form.cmd_Click(0);
                break;
            case ChooseSecondRow:
                // Row 0 is selected first, so the 12 that is stored comes from moving to row 1 and
                // not from the preselection.
                form.uSelectProjectRow(0);
                form.uSelectProjectRow(1);
                form.cmd[0]->click();
                break;
            case OtherCustomer:
                form.uSelectCustomerRow(1);   // Berger AG (KndID 4)
                // Reads column 0 (PROJNR) of every row once the customer has changed, to show that
                // the project grid was refilled for that customer.
                for (int r = 0; r < form.grdProj->model()->rowCount(); ++r)
                    projects << form.grdProj->model()->index(r, 0).data().toString();
                form.cmd_Click(0);
                break;
            case NoProject:
                // cmd[1] is the button the case names "no project"; the table expects it to leave
                // 0 stored.
                form.cmd[1]->click();
                break;
            case Cancel:
                form.cmd[2]->click();
                break;
            case Escape: {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&form, &esc);
                break;
            }
            case CloseBox:
                // close() goes through the same path as the window's close box.
                form.close();
                break;
            case Enter: {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(&form, &enter);
                break;
            }
            case Empty:
                // With no project rows, choosing raises the message and the dialog stays visible.
                // Cancel then closes it, so run can return.
                EXPECT_EQ(form.grdProj->model()->rowCount(), 0);
                form.cmd_Click(0);
                stayedOpen = form.isVisible();
                form.cmd_Click(2);
                break;
            }
        });
        EXPECT_EQ(aInterface[2].lZUKProjID, c.after);
        EXPECT_EQ(rig.w.messages(), c.messages);
        // Every action, the empty case included, must end with the dialog hidden.
        EXPECT_FALSE(form.isVisible());
        if (c.action == Empty) {
            EXPECT_TRUE(stayedOpen);
        }
        if (c.action == OtherCustomer) {
            // Berger AG's grid holds exactly one row, P3.
            EXPECT_EQ(projects, QStringList{q("P3")});
        }
    }
}

// Shows the dialog for interface 1 and compares the visible column captions, the title and the
// first button text with the texts fetched by these IDs. The customer grid must show six columns
// and the project grid seven.
TEST(SelectZUK, CaptionsColumnsAndHelp)
{
    SelectRig rig;
    frmSelectZUK form;
    QStringList knd, proj;
    // The headers are read while the dialog is up; cmd 2 then closes it so run returns.
    rig.run(form, 3, 11, 1, [&] {
        knd = shownHeaders(form.grdKnd);
        proj = shownHeaders(form.grdProj);
        form.cmd_Click(2);
    });
    QStringList wantKnd, wantProj;
    for (int t : {3120, 3121, 3122, 3123, 3124, 3125})
        wantKnd << fGetText(t);
    for (int t : {3130, 3131, 3132, 3133, 3134, 3135, 3136})
        wantProj << fGetText(t);
    EXPECT_EQ(knd, wantKnd);
    EXPECT_EQ(proj, wantProj);
    EXPECT_EQ(form.windowTitle(), fGetText(3100));
    EXPECT_EQ(form.cmd[0]->text(), fGetText(3103));
    // No help installed in the test: the help button is off, the others work.
    EXPECT_FALSE(form.cmd[3]->isEnabled());
    EXPECT_TRUE(form.cmd[0]->isEnabled() && form.cmd[1]->isEnabled() && form.cmd[2]->isEnabled());
}

// Record sets that cannot be opened: 50230/50231, the dialog does not show
// and the choice stays.
TEST(SelectZUK, UnreadableDatabaseChangesNothing)
{
    // The world supplies the message recorder and the evaluation database, even though the form
    // reads the in-memory database below.
    ZUKWorld w;
    // Kunden has only two columns and there is no Projekte table, so the form cannot open its
    // record sets.
    kape::db::Database dba;
    ASSERT_TRUE(dba.open(QStringLiteral(":memory:")));
    ASSERT_TRUE(dba.exec(q("CREATE TABLE Kunden (KundenNr TEXT, KndID INTEGER)")));
    // Preset on interface 1, the interface that n = 1 below refers to.
    aInterface[1].lZUKProjID = 11;
    frmSelectZUK form;
    bool shown = false;
    // If the dialog ever showed, this would close it. shown staying false proves that
    // uSetZUKDataSources returned before the queued callback ran.
    QTimer::singleShot(0, &form, [&] {
        shown = form.isVisible();
        form.cmd_Click(2);
    });
    form.uSetZUKDataSources(dba, 3, 11, 1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(aInterface[1].lZUKProjID, 11);
    EXPECT_EQ(w.messages(), std::vector<std::string>{"50230, 6200, ? / 50231"});
    // Runs the queued callback now, while form and shown still exist, instead of leaving it
    // pending.
    QCoreApplication::processEvents();
}
