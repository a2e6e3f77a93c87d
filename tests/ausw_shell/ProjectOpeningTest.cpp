// Opening projects through the projects view over fixture databases: the
// interface states and data basis nodes from Basiswerte, the user-defined
// evaluations, and the failures, which leave no trace of any project. Also
// the projects database at start and the splash wait.
#include "tests/ausw_shell/AuswTestEnv.h"

#include "Ausw/shell/frmProjDef.h"
#include "Ausw/shell/mdiAusw.h"
#include "platform/db/RecordSetModel.h"
#include "platform/ui/MessagePresenter.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QTimer>

using namespace ausw;
using kape::ui::RecordingMessagePresenter;
using kape::ui::ScopedMessagePresenter;

namespace {

// Drives the evaluation shell in-process over fixture databases and checks what opening a project
// does. It checks the interface states read from Basiswerte, the data-basis and user-evaluation
// nodes, the event database, and the message and cleared state after a project that fails to open.
// Shell builds the fixture, installs a recording message presenter and, on start, reads the start
// project, opens the projects database and loads the main window, in that order. Projects are
// switched through frmProjDef::uMoveToRow or its data-control buttons. Further tests cover the
// project grid, the projects database at start-up, the splash wait against a stepped clock, and
// the two ways project-list setup can end the program.
std::string s(const QString &q)
{
    return q.toStdString();
}

// The members are built in declaration order and destroyed in reverse. So scoped installs the
// presenter only after it exists, and the window w is destroyed first, while the presenter is
// still installed and the fixture folder still exists.
struct Shell {
    AuswEnv env;
    RecordingMessagePresenter presenter;
    ScopedMessagePresenter scoped{&presenter};
    std::unique_ptr<mdiAusw> w;

    // Call start only after the fixture projects and settings are written. gProjektID must hold
    // the start project before the window loads, and ASSERT_TRUE inside a void helper only returns
    // from start, leaving w null.
    void start()
    {
        gProjektID = fReadStartProjekt();
        ASSERT_TRUE(fOpenProjekteDB());
        w = std::make_unique<mdiAusw>();
        w->MDIForm_Load();
    }
    // Returns null when the projects view is not the one the window holds, because of
    // qobject_cast.
    frmProjDef *projDef() const { return qobject_cast<frmProjDef *>(w->fView(ViewKind::ProjDef)); }
    // Child keys are joined with commas. A node without children gives "", which the tests compare
    // against.
    QString children(const QString &key) const { return w->treeView()->fChildKeys(key).join(QLatin1Char(',')); }
    // Selecting a node by program raises no nodeClick, so the click handler is called explicitly
    // after the selection.
    void click(const QString &key)
    {
        ASSERT_TRUE(w->treeView()->fSelectNode(key)) << s(key);
        w->uAktForTreeViewClick();
    }
    QString view() const { return w->fActiveView() ? w->fActiveView()->objectName() : QString(); }
};

using B = AuswEnv::Base;

}  // namespace

TEST(ProjectOpening, InterfacesThatHaveLoggedGetTheirStateAndNode)
{
    Shell sh;
    const qint32 id = sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    // Only a first field of -1 counts as "has logged". Interface 1 has 0 there, and its count 11
    // and timestamp come out as zero and unset. Interface 2 with -1 gets lZUKProjID 4711 from the
    // second field, and its two timestamps as the ZUK and QX update times.
    ASSERT_TRUE(sh.env.setBasiswerte(id, {{B{0, 11, QStringLiteral("2024-01-02 03:04:05"), {}},
                                           B{-1, 4711, QStringLiteral("2024-03-01 08:00:00"), QStringLiteral("2024-04-05 09:10:11")},
                                           B{QVariant(), 0, {}, {}}, B{0, 0, {}, {}}}}));
    sh.env.set(interfaceKey(2), QStringLiteral("InterfaceAtCom"), 3);
    // Interface 1 is given COM port 1, yet the loop below expects iComPort 0 for it, because it
    // has not logged.
    sh.env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), 1);
    sh.start();
    EXPECT_EQ(s(sh.children(QStringLiteral("DG"))), "DG_INT2");
    EXPECT_EQ(s(sh.w->treeView()->fText(QStringLiteral("DG_INT2"))), "Schnittstelle 2");
    EXPECT_EQ(sh.w->treeView()->fImage(QStringLiteral("DG_INT2"), 0), 3);
    EXPECT_EQ(sh.w->treeView()->fImage(QStringLiteral("DG_INT2"), 1), 3);
    EXPECT_EQ(sh.w->treeView()->fImage(QStringLiteral("DG_INT2"), 2), 3);
    const tInterfaceState &i2 = aInterface[2];
    EXPECT_EQ(i2.iComPort, 3);
    EXPECT_EQ(i2.lZUKProjID, 4711);
    EXPECT_TRUE(i2.bZUKUpdated);
    EXPECT_EQ(s(i2.dLastZUKUpdate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), "2024-03-01 08:00:00");
    EXPECT_TRUE(i2.bQXUpdated);
    EXPECT_EQ(s(i2.dLastQXUpdate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), "2024-04-05 09:10:11");
    for (int n : {1, 3, 4}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(aInterface[std::size_t(n)].iComPort, 0);
        EXPECT_EQ(aInterface[std::size_t(n)].lZUKProjID, 0);
        EXPECT_FALSE(aInterface[std::size_t(n)].bZUKUpdated);
        EXPECT_FALSE(aInterface[std::size_t(n)].bQXUpdated);
    }
    EXPECT_TRUE(sh.presenter.requests.empty());
    EXPECT_EQ(s(gdbEval.path()), s(sh.env.eventDb(id)));
    // The event database is opened with synchronous 2, which SQLite calls FULL.
    EXPECT_EQ(s(gdbEval.pragma(QStringLiteral("synchronous"))), "2");  // FULL
}

TEST(ProjectOpening, EmptyBasiswerteMeansNoInterfaceHasLogged)
{
    Shell sh;
    const qint32 a = sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    const qint32 b = sh.env.addProject(QStringLiteral("2"), QStringLiteral("Zwei"));
    ASSERT_TRUE(sh.env.setBasiswerte(a, {{B{-1, 5, QStringLiteral("2024-01-02 03:04:05"), {}}, B{-1, 0, {}, {}},
                                          B{0, 0, {}, {}}, B{0, 0, {}, {}}}}));
    // With all rows of project b's Basiswerte deleted, no interface counts as logged, even though
    // project a had two.
    ASSERT_TRUE(sh.env.execIn(b, QStringLiteral("DELETE FROM Basiswerte")));
    sh.start();
    // DG is expanded first, so the test can show that switching to a project without data-basis
    // nodes leaves it collapsed.
    sh.w->treeView()->uSetExpanded(QStringLiteral("DG"), true);
    EXPECT_EQ(s(sh.children(QStringLiteral("DG"))), "DG_INT1,DG_INT2");
    EXPECT_TRUE(aInterface[1].bZUKUpdated);
    sh.projDef()->uMoveToRow(1);
    EXPECT_EQ(gProjektID, b);
    EXPECT_EQ(s(sh.children(QStringLiteral("DG"))), "");
    EXPECT_FALSE(sh.w->treeView()->fIsExpanded(QStringLiteral("DG")));
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(aInterface[std::size_t(n)].lZUKProjID, 0) << n;
        EXPECT_FALSE(aInterface[std::size_t(n)].bZUKUpdated) << n;
    }
    EXPECT_TRUE(sh.presenter.requests.empty());
}

TEST(ProjectOpening, ATakeOverDateOfThePreviousProjectDoesNotStay)
{
    Shell sh;
    const qint32 a = sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    const qint32 b = sh.env.addProject(QStringLiteral("2"), QStringLiteral("Zwei"));
    ASSERT_TRUE(sh.env.setBasiswerte(a, {{B{-1, 5, QStringLiteral("2024-01-02 03:04:05"), QStringLiteral("2024-01-03 00:00:00")},
                                          B{}, B{}, B{}}}));
    // Project b has interface 1 logged again but without timestamps. A take-over time or project
    // number left over from project a would therefore show on interface 1.
    ASSERT_TRUE(sh.env.setBasiswerte(b, {{B{-1, 0, {}, {}}, B{}, B{}, B{}}}));
    sh.start();
    ASSERT_TRUE(aInterface[1].bZUKUpdated);
    sh.projDef()->uMoveToRow(1);
    EXPECT_EQ(s(sh.children(QStringLiteral("DG"))), "DG_INT1");
    EXPECT_FALSE(aInterface[1].bZUKUpdated);
    EXPECT_FALSE(aInterface[1].dLastZUKUpdate.isValid());
    EXPECT_FALSE(aInterface[1].bQXUpdated);
    EXPECT_EQ(aInterface[1].lZUKProjID, 0);
}

TEST(ProjectOpening, UserDefinedEvaluationsInNumberOrder)
{
    Shell sh;
    const qint32 a = sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    const qint32 b = sh.env.addProject(QStringLiteral("2"), QStringLiteral("Zwei"));
    // The evaluations are added as 12, 4, 9, but the tree lists them by number, not in insertion
    // order.
    ASSERT_TRUE(sh.env.addUserEval(a, 12, QStringLiteral("Zwölf")));
    ASSERT_TRUE(sh.env.addUserEval(a, 4, QStringLiteral("Vier")));
    ASSERT_TRUE(sh.env.addUserEval(a, 9, QStringLiteral("Neun")));
    ASSERT_TRUE(sh.env.addUserEval(b, 1, QStringLiteral("Eins")));
    sh.start();
    ShellTree *t = sh.w->treeView();
    EXPECT_EQ(s(sh.children(QStringLiteral("EVAL_USR"))), "EVAL_USR_4,EVAL_USR_9,EVAL_USR_12");
    EXPECT_EQ(s(t->fText(QStringLiteral("EVAL_USR_9"))), "Neun");
    for (int n : {4, 9, 12}) {
        const QVariant tag = t->fTag(QStringLiteral("EVAL_USR_%1").arg(n));
        // The tag is an int holding the evaluation number, not the key text.
        EXPECT_EQ(tag.typeId(), QMetaType::Int);
        EXPECT_EQ(tag.toInt(), n);
        EXPECT_EQ(t->fImage(QStringLiteral("EVAL_USR_%1").arg(n), 2), 3);
    }
    sh.projDef()->uMoveToRow(1);
    EXPECT_EQ(s(sh.children(QStringLiteral("EVAL_USR"))), "EVAL_USR_1");
}

TEST(ProjectOpening, FailuresLeaveNoTraceOfAnyProject)
{
    struct Row {
        const char *name;
        // The message body only has to start with the detail. For the "not a database" row only
        // the number and comma are fixed.
        const char *detail;  // start of the error line
    };
    const Row rows[] = {
        {"event database missing", "1, The event database KAPE_00000002/KAPE_E_00000002.MDB does not exist."},
        {"not a database", "2, "},
        {"InterfaceAtCom not a number", "4, InterfaceAtCom of interface 3 is not a port number: \"COM3\""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Shell sh;
        const qint32 good = sh.env.addProject(QStringLiteral("1"), QStringLiteral("Gut"));
        ASSERT_TRUE(sh.env.setBasiswerte(good, {{B{-1, 0, {}, {}}, B{}, B{}, B{}}}));
        ASSERT_TRUE(sh.env.addUserEval(good, 3, QStringLiteral("Drei")));
        // For the missing-database row, the bad project is added without its event database.
        const bool withDb = std::string(r.name) != "event database missing";
        const qint32 bad = sh.env.addProject(QStringLiteral("2"), QStringLiteral("Schlecht"), withDb);
        // The first detail names the folder and file built from the id in eight hex digits, so it
        // matches only when the bad project gets id 2.
        ASSERT_EQ(bad, 2);
        if (std::string(r.name) == "not a database") {
            QFile f(sh.env.eventDb(bad));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("this is not a database at all, just some text that fills the header");
        } else if (std::string(r.name) == "InterfaceAtCom not a number") {
            // Interface 3 is marked as logged so that its InterfaceAtCom is read, and that value
            // is the text "COM3", not a number.
            ASSERT_TRUE(sh.env.setBasiswerte(bad, {{B{}, B{}, B{-1, 0, {}, {}}, B{}}}));
            sh.env.set(interfaceKey(3), QStringLiteral("InterfaceAtCom"), QStringLiteral("COM3"));
        }
        sh.start();
        // The good project is open at start, so the failure has something to clear.
        ASSERT_EQ(s(sh.children(QStringLiteral("DG"))), "DG_INT1");
        ASSERT_TRUE(gdbEval.isOpen());

        sh.projDef()->uMoveToRow(1);
        ASSERT_EQ(sh.presenter.requests.size(), 1u);
        const auto &m = sh.presenter.requests[0];
        EXPECT_EQ(s(m.title), "Projekt öffnen");
        EXPECT_EQ(m.style, 16u);
        EXPECT_TRUE(m.text.startsWith(QStringLiteral("Das Projekt konnte nicht geöffnet werden.\r\n\r\nVom System gemeldeter Grund:\r\n")
                                      + QString::fromUtf8(r.detail)))
            << s(m.text);
        // gProjektID names the project that failed. Yet nothing of it, or of the good project
        // before it, stays: no event database, no nodes, no status text and no COM ports.
        EXPECT_EQ(gProjektID, bad);
        EXPECT_FALSE(gdbEval.isOpen());
        EXPECT_EQ(s(sh.children(QStringLiteral("DG"))), "");
        EXPECT_EQ(s(sh.children(QStringLiteral("EVAL_USR"))), "");
        EXPECT_EQ(s(sh.w->fStatusText(1)), "Projekt: kein Projekt");
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(aInterface[std::size_t(n)].iComPort, 0) << n;
        // The project's nodes show the empty view and no buttons.
        for (const char *key : {"ZUORD_CODE", "EVAL_STD_ALL"}) {
            sh.click(QString::fromLatin1(key));
            EXPECT_EQ(s(sh.view()), "frmNone") << key;
            EXPECT_EQ(s(sh.w->tbarSymb()->fShownKeys().join(QLatin1Char(','))), "") << key;
        }
        // The projects view still offers the good project, which opens again.
        sh.click(QStringLiteral("PROJ_DEF"));
        // Requests are cleared after the click on PROJ_DEF, so the check below sees only what
        // reopening the good project raises.
        sh.presenter.requests.clear();
        sh.projDef()->uMoveToRow(0);
        EXPECT_TRUE(sh.presenter.requests.empty());
        EXPECT_EQ(gProjektID, good);
        EXPECT_TRUE(gdbEval.isOpen());
        EXPECT_EQ(s(sh.children(QStringLiteral("DG"))), "DG_INT1");
        EXPECT_EQ(s(sh.children(QStringLiteral("EVAL_USR"))), "EVAL_USR_3");
        EXPECT_EQ(s(sh.w->fStatusText(1)), "Projekt: 1, Gut");
    }
}

TEST(ProjectsView, GridColumnsFieldsAndDataControl)
{
    Shell sh;
    const qint32 a = sh.env.addProject(QStringLiteral("10"), QStringLiteral("Zehn"));
    const qint32 b = sh.env.addProject(QStringLiteral("20"), QStringLiteral("Zwanzig"));
    sh.start();
    frmProjDef *p = sh.projDef();
    QHeaderView *h = p->grd->horizontalHeader();
    QStringList captions;
    // Captions are read in visual order through the header, so a moved column would show up here.
    // Seven columns are visible; ProjektID is hidden.
    for (int visual = 0; visual < 7; ++visual) {
        const int logical = h->logicalIndex(visual);
        captions << p->model->headerData(logical, Qt::Horizontal).toString() + QLatin1Char('/')
                        + QString::number(p->grd->columnWidth(logical));
    }
    EXPECT_EQ(s(captions.join(QLatin1Char(' '))),
              "Projekt-Nr./100 Projektname/133 Straße/133 PLZ/67 Ort/133 Ansprechpartner/133 Telefon/100");
    EXPECT_TRUE(p->grd->isColumnHidden(p->model->recordSet().fieldIndex(QStringLiteral("ProjektID"))));
    EXPECT_FALSE(p->model->flags(p->model->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(s(p->txtProj[1]->text()), "Zehn");
    EXPECT_TRUE(p->txtProj[1]->isReadOnly());
    EXPECT_EQ(s(p->lblP[4]->text()), "PLZ / Ort:");
    // The data control moves and opens.
    p->datMove[3]->click();
    EXPECT_EQ(gProjektID, b);
    EXPECT_EQ(p->fCurrentRow(), 1);
    EXPECT_EQ(s(p->txtProj[0]->text()), "20");
    p->datMove[2]->click();  // next at the last row stays
    EXPECT_EQ(gProjektID, b);
    p->datMove[0]->click();
    EXPECT_EQ(gProjektID, a);
    EXPECT_EQ(s(sh.w->fStatusText(1)), "Projekt: 10, Zehn");
    // The project administration button is offered and asks first; No
    // changes nothing.
    sh.presenter.answers.push_back(vbNo);
    sh.w->tbarSymb_ButtonClick(QStringLiteral("PROJ_DEF"));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    // The title comes from the program's text table, so it is compared through fGetText rather
    // than spelled out.
    EXPECT_EQ(s(sh.presenter.requests[0].title), s(fGetText(50162)));
    EXPECT_EQ(gProjektID, a);
    EXPECT_TRUE(gdbEval.isOpen());
}

TEST(StartUp, ProjectsDatabaseThatWillNotOpenIsReportedOnce)
{
    // An empty content never writes the file, so there is no projects database. The other content
    // gives a file that is not a database.
    for (const char *content : {"", "not a database, only text in a file that claims to be one"}) {
        SCOPED_TRACE(content);
        AuswEnv env(1, false);
        if (*content) {
            QFile f(env.data + QStringLiteral("/KAPE_Projekte.mdb"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        RecordingMessagePresenter presenter;
        ScopedMessagePresenter scoped(&presenter);
        EXPECT_FALSE(fOpenProjekteDB());
        ASSERT_EQ(presenter.requests.size(), 1u);
        EXPECT_EQ(s(presenter.requests[0].text),
                  "Das Datenverzeichnis oder die Projektdatenbank darin ist nicht verfügbar.\r\nDas Programm wird "
                  "beendet. Bitte führen Sie die Einrichtung von KAPE 417 erneut aus.");
        EXPECT_EQ(s(presenter.requests[0].title), "Datenverzeichnis");
        EXPECT_EQ(presenter.requests[0].style, 16u);
    }
}

TEST(StartUp, ProjectsDatabaseFoundWithoutRegardToCase)
{
    AuswEnv env(1, false);
    QString err;
    // The file is created as kape_projekte.MDB, while the other tests use KAPE_Projekte.mdb;
    // fOpenProjekteDB still finds it.
    ASSERT_TRUE(kape::db::createFromSchema(env.data + QStringLiteral("/kape_projekte.MDB"), QStringLiteral("projects"), &err));
    RecordingMessagePresenter presenter;
    ScopedMessagePresenter scoped(&presenter);
    EXPECT_TRUE(fOpenProjekteDB());
    EXPECT_TRUE(grsProjekte.isValid());
    EXPECT_TRUE(presenter.requests.empty());
}

namespace {

// A clock that moves on by `step` each time it is read.
class SteppingClock : public kape::serial::Clock {
public:
    // Every nowMs read adds step before returning, so the first read already returns step.
    // sleepUntil jumps the time forward without waiting.
    explicit SteppingClock(std::int64_t step) : m_step(step) {}
    std::int64_t nowMs() const override
    {
        ++reads;
        return m_now += m_step;
    }
    void sleepUntil(std::int64_t deadlineMs) override { m_now = std::max(m_now, deadlineMs); }
    mutable int reads = 0;
    mutable std::int64_t m_now = 0;

private:
    std::int64_t m_step;
};

}  // namespace

TEST(StartUp, SplashWaitLetsEventsThroughUntilTheDeadline)
{
    struct Row {
        std::int64_t step;
        std::int64_t deadline;
        int reads;
    };
    // Reads: one per round plus the last that finds the deadline passed.
    const Row rows[] = {{500, 2000, 4}, {700, 2000, 3}, {2500, 2000, 1}, {1, 0, 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.step);
        SteppingClock clock(r.step);
        int fired = 0;
        // The zero timer is queued before the wait and can fire only if the wait processes events.
        QTimer::singleShot(0, [&] { ++fired; });
        uSplashWait(clock, r.deadline);
        EXPECT_EQ(clock.reads, r.reads);
        EXPECT_GE(clock.m_now, r.deadline);
        // Events ran during the wait only when there was one to wait.
        EXPECT_EQ(fired, r.reads > 1 ? 1 : 0);
        // A timer that did not fire during a row fires here, so it cannot be counted in the next
        // row.
        QCoreApplication::processEvents();
    }
}

TEST(ProjectsView, AColumnWithoutItsFieldAsksAndNoEndsTheProgram)
{
    Shell sh;
    sh.env.addProject(QStringLiteral("1"), QStringLiteral("Eins"));
    sh.start();
    // A project list without Straße and Telefon.
    grsProjekte = gdbProjekte.openRecordset(
        QStringLiteral("SELECT ProjektID, ProjektNr, ProjektName, PLZ, Ort, Ansprechpartner FROM Projekte"));
    ASSERT_TRUE(grsProjekte.isValid());
    frmProjDef *p = sh.projDef();
    // Two questions come, both answered yes, and fInitProjektGrid still reports failure. With No,
    // the first question ends the program by throwing ProgramEnded, so only one is raised.
    sh.presenter.answers = {kape::ui::IDYES, kape::ui::IDYES};
    EXPECT_FALSE(p->fInitProjektGrid());
    ASSERT_EQ(sh.presenter.requests.size(), 2u);
    EXPECT_EQ(s(sh.presenter.requests[0].title), "Projektliste");
    EXPECT_EQ(s(sh.presenter.requests[0].text),
              "Die Projektliste konnte nicht eingerichtet werden.\r\nMöchten Sie fortfahren? (Bei „Nein“ wird das "
              "Programm beendet.)");
    EXPECT_EQ(sh.presenter.requests[0].style, 35u);
    sh.presenter.requests.clear();
    sh.presenter.answers = {kape::ui::IDNO};
    EXPECT_THROW(p->fInitProjektGrid(), kape::paths::ProgramEnded);
    EXPECT_EQ(sh.presenter.requests.size(), 1u);
}

TEST(ProjectsView, LoadingWithoutAProjectListEndsTheProgram)
{
    Shell sh;
    sh.start();  // no projects: the empty view
    sh.presenter.requests.clear();
    // An empty RecordSet means there is no project list when the projects view loads.
    grsProjekte = kape::db::RecordSet();
    ASSERT_TRUE(sh.w->treeView()->fSelectNode(QStringLiteral("PROJ_DEF")));
    EXPECT_THROW(sh.w->uAktForTreeViewClick(), kape::paths::ProgramEnded);
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_EQ(s(sh.presenter.requests[0].title), "Projektauswahl");
    EXPECT_EQ(sh.presenter.requests[0].style, 16u);
}
