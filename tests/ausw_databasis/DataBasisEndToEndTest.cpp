// The data basis page of interface 2 in the main window with the program's
// own services: the programming software's installation under a Wine prefix
// (SQLite fixtures read in place of its Access files), the project
// selection driven while it is shown, the take-over, the controller read-out
// over kape-bussim's pseudo-terminal and the rewrite of the stored event
// texts. A stand-in logging program records the commands posted to it and
// answers the stop and start of logging through `Started`. Basiswerte is
// read back with the sqlite3 shell.
#include "tests/ausw_databasis/LoggingRecorder.h"
#include "tests/ausw_zuk/ZUKWorld.h"
#include "tests/support/BusSimProcess.h"

#include "Ausw/databasis/frmDatengrundlage.h"
#include "Ausw/databasis/frmSelectZUK.h"
#include "Ausw/shell/mdiAusw.h"

#include <QAction>
#include "platform/db/Database.h"
#include "shared/MsgBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

using namespace ausw;
using kape::ui::MessageRequest;

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The boxes' texts as the numbers of their lines, "a, b".
std::vector<std::string> texts(const std::vector<MessageRequest> &requests)
{
    std::vector<std::string> out;
    for (const MessageRequest &r : requests) {
        QStringList parts;
        for (const QString &line : r.text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            QString found = QStringLiteral("?") + line;
            for (int nr = 50230; nr <= 50345; ++nr)
                if (fGetText(nr) == line)
                    found = QString::number(nr);
            parts << found;
        }
        out.push_back(s(parts.join(QStringLiteral(", "))));
    }
    return out;
}

// Records every box and runs `before` first, while the box would be shown.
class HookPresenter : public kape::ui::RecordingMessagePresenter {
public:
    std::function<void(const MessageRequest &)> before;
    int present(const MessageRequest &request) override
    {
        if (before)
            before(request);
        return RecordingMessagePresenter::present(request);
    }
};

// Interface 2 of project "1" with the programming software's customer 70000
// and project 40000 (code 1234 "Hans", door 1 "Eingang"), two stored code
// events, and the main window.
struct World {
    zuktest::ZUKWorld zw;
    HookPresenter presenter;
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    dgtest::LoggingRecorder logging;
    std::unique_ptr<mdiAusw> w;
    frmDatengrundlage *page = nullptr;

    explicit World(qint32 assigned = 0)
    {
        zw.projectDb({QStringLiteral("INSERT INTO Kunden VALUES ('K-700', 'Berger GmbH', NULL, NULL, NULL, NULL, 70000)"),
                      QStringLiteral("INSERT INTO Projekte VALUES ('P-40000', 'Rathaus', NULL, NULL, NULL, NULL, NULL, "
                                     "40000, 70000)")});
        zw.configDb({QStringLiteral("INSERT INTO QXCodes VALUES (40000, '1234', 'Hans')"),
                     QStringLiteral("INSERT INTO Geraete VALUES (40000, 1, 'Eingang')")});
        gdbEval.close();
        EXPECT_TRUE(zw.env.setBasiswerte(zw.project, {AuswEnv::Base{0, 0, {}, {}}, AuswEnv::Base{-1, assigned, {}, {}},
                                                      AuswEnv::Base{0, 0, {}, {}}, AuswEnv::Base{0, 0, {}, {}}}));
        for (int n : {2, 1})
            EXPECT_TRUE(zw.env.execIn(zw.project,
                                      QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", "
                                                     "TransAdr, Von) VALUES (?, 1, '1234', 'alt', 1, 'x')"),
                                      {n}));
        zw.env.set(interfaceKey(2), QStringLiteral("InterfaceAtCom"), 2);
        zw.env.set(interfaceKey(2), QStringLiteral("Started"), 0);
        // The logging program stops and starts as asked.
        logging.onCommand = [](qint32 command, qint32 argument) {
            if (command == cmdStopProtokollierung || command == cmdStartProtokollierung)
                fSetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(argument + 1), QStringLiteral("Started"),
                             command == cmdStartProtokollierung ? 1 : 0);
        };
    }
    ~World()
    {
        w.reset();
    }

    // Opens the project in the main window and the page of interface 2.
    void openPage()
    {
        gProjektID = fReadStartProjekt();
        ASSERT_TRUE(fOpenProjekteDB());
        w = std::make_unique<mdiAusw>();
        w->MDIForm_Load();
        ASSERT_TRUE(gdbEval.isOpen());
        ASSERT_TRUE(w->treeView()->fSelectNode(QStringLiteral("DG_INT2")));
        w->uAktForTreeViewClick();
        page = qobject_cast<frmDatengrundlage *>(w->fActiveView());
        ASSERT_NE(page, nullptr);
    }
    void closePage()
    {
        ASSERT_TRUE(w->treeView()->fSelectNode(QStringLiteral("PROJ_DEF")));
        w->uAktForTreeViewClick();
        EXPECT_FALSE(page->isLoaded());
    }
    std::string buttons() const
    {
        std::string out;
        for (const char *key : {"SET_ZUK", "AKT_ZUK", "AKT_QX"})
            out += w->tbarSymb()->fEnabled(QString::fromLatin1(key)) ? '1' : '0';
        return out;
    }
    // COM2 is the device.
    void mapCom2(const std::string &device)
    {
        QFile settings(zw.env.settings);
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write(QStringLiteral("\n[%1]\n").arg(kPortsKey).toUtf8());
        settings.close();
        zw.env.set(kPortsKey, QStringLiteral("COM2"), QString::fromStdString(device));
    }
    std::string shell(const QString &sql) const { return dgtest::sqliteShell(zw.env.eventDb(zw.project), sql); }
    // Interface 2's base values: project, take-over date, read-out date.
    std::string basiswerte() const
    {
        return shell(QStringLiteral("SELECT ZUKProjIDInt2, LastZUKUpdateInt2, LastQXUpdateInt2 FROM Basiswerte"));
    }
    // The stored code events' users, interface 2 first.
    std::string users() const
    {
        return shell(QStringLiteral("SELECT InterfaceNr, \"User\" FROM StdEval WHERE AccessMode = 1 ORDER BY InterfaceNr DESC"));
    }
    // Interface 2's assignments of the given origin.
    std::string assignments(int herkunft) const
    {
        return shell(QStringLiteral("SELECT Identification, CodeCardDoor, Beschreibung FROM Zuordnungen "
                                    "WHERE InterfaceNr = 2 AND DatenHerkunft = %1 ORDER BY Identification, CodeCardDoor")
                         .arg(herkunft));
    }
    // The help contexts of the boxes shown, then forgotten.
    std::vector<int> boxes()
    {
        std::vector<int> out;
        for (const MessageRequest &r : presenter.requests)
            out.push_back(r.helpContext);
        presenter.requests.clear();
        return out;
    }
};

// Chooses the selection's current project as soon as the selection is shown.
class SelectionDriver {
public:
    bool shown = false;
    SelectionDriver()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *form = qobject_cast<frmSelectZUK *>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            m_timer.stop();
            shown = true;
            EXPECT_EQ(form->rsProj.value(QStringLiteral("ProjID")).toInt(), 40000);
            form->cmd[0]->click();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

// A project chosen above 32767: its assignments come over, the logging
// program hears of it, the stored events are renamed on Yes, and Basiswerte
// keeps the project and the take-over date.
TEST(DataBasisEndToEnd, ChoosingAProjectTakesItOverNotifiesAndRenames)
{
    World world;
    world.openPage();
    ASSERT_NE(world.page, nullptr);
    EXPECT_EQ(world.buttons(), "101");   // no project to take over yet
    EXPECT_EQ(world.boxes(), std::vector<int>{});

    const QString before = now();
    SelectionDriver driver;
    world.presenter.answers = {kape::ui::IDYES};
    world.w->tbarSymb_ButtonClick(QStringLiteral("SET_ZUK"));
    EXPECT_TRUE(driver.shown);
    EXPECT_EQ(aInterface[2].lZUKProjID, 40000);
    EXPECT_EQ(world.assignments(1), "1|1234|Hans\n3|1|Eingang");
    EXPECT_EQ(world.boxes(), std::vector<int>{1001});   // the rename offer only
    EXPECT_EQ(world.logging.commands(), "5,0");
    EXPECT_EQ(world.users(), "2|Hans\n1|alt");
    EXPECT_EQ(s(world.page->txtZUK[4]->text()), "Rathaus");
    EXPECT_EQ(world.buttons(), "111");

    world.closePage();
    const QString after = now();
    const std::string base = world.basiswerte();
    EXPECT_EQ(base.substr(0, 6), "40000|") << base;
    const QString date = QString::fromStdString(base.substr(6, 19));
    EXPECT_TRUE(date >= before && date <= after) << base;
    EXPECT_EQ(base.substr(25), "|NULL") << base;
}

// A take-over of the project assigned already: notice and offer (No leaves
// the events alone), and the take-over date after close.
TEST(DataBasisEndToEnd, TakingOverTheAssignedProjectNotifiesAndOffers)
{
    World world(40000);
    world.openPage();
    ASSERT_NE(world.page, nullptr);
    const QString before = now();
    world.presenter.answers = {kape::ui::IDNO};
    world.w->tbarSymb_ButtonClick(QStringLiteral("AKT_ZUK"));
    EXPECT_EQ(world.assignments(1), "1|1234|Hans\n3|1|Eingang");
    EXPECT_EQ(world.boxes(), std::vector<int>{1001});
    EXPECT_EQ(world.logging.commands(), "5,0");
    EXPECT_EQ(world.users(), "2|alt\n1|alt");

    world.closePage();
    const QString after = now();
    const std::string base = world.basiswerte();
    const QString date = QString::fromStdString(base.substr(6, 19));
    EXPECT_EQ(base.substr(0, 6), "40000|") << base;
    EXPECT_TRUE(date >= before && date <= after) << base;
}

// Without WIN.INI there is no programming software: its two buttons are
// disabled without a word, and closing still writes the base values held.
TEST(DataBasisEndToEnd, WithoutWinIniTheSoftwaresButtonsAreOffAndCloseStillWrites)
{
    World world(40000);
    ASSERT_TRUE(QFile::remove(world.zw.winIni));
    world.openPage();
    ASSERT_NE(world.page, nullptr);
    EXPECT_EQ(world.buttons(), "001");
    EXPECT_EQ(world.boxes(), std::vector<int>{});
    // Another program clears the project meanwhile; the page writes its own.
    EXPECT_EQ(world.shell(QStringLiteral("UPDATE Basiswerte SET ZUKProjIDInt2 = 0")), "");
    world.closePage();
    EXPECT_EQ(world.boxes(), std::vector<int>{});
    EXPECT_EQ(world.basiswerte(), "40000|NULL|NULL");
    EXPECT_EQ(world.logging.commands(), "");
}

// The programming software's buttons, switched off by the settings, say why
// in their tips, naming the settings value; with the software reachable
// they carry their own tips.
TEST(DataBasisEndToEnd, TheSoftwaresButtonsSayWhyTheyAreOff)
{
    struct Case {
        const char *name;
        bool clear;           // WinIni set to ""
        bool removeFile;      // the file WinIni names removed
        std::string buttons;
        bool mentionsWinIni;
    };
    const Case cases[] = {
        {"WinIni not set", true, false, "001", true},
        {"WinIni names no file", false, true, "001", true},
        {"the software is there", false, false, "111", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World world(40000);
        const QString winIni = world.zw.winIni;
        if (c.clear)
            world.zw.env.set(kProductKey, QStringLiteral("WinIni"), QString());
        if (c.removeFile) {
            ASSERT_TRUE(QFile::remove(winIni));
        }
        world.openPage();
        ASSERT_NE(world.page, nullptr);
        EXPECT_EQ(world.buttons(), c.buttons);
        for (const char *key : {"SET_ZUK", "AKT_ZUK"}) {
            const QAction *a = world.w->tbarSymb()->fButton(QString::fromLatin1(key));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->toolTip().contains(QStringLiteral("WinIni")), c.mentionsWinIni) << a->toolTip().toStdString();
            if (c.removeFile) {
                EXPECT_TRUE(a->toolTip().contains(winIni)) << a->toolTip().toStdString();
            }
        }
        world.closePage();
    }
}

// Yes to the offer while another connection holds the write lock past the
// busy timeout: the rewrite fails as a whole and the main window asks
// whether to go on.
TEST(DataBasisEndToEnd, ARewriteThatCannotWriteGivesTheMainWindowsQuestion)
{
    World world(40000);
    world.openPage();
    ASSERT_NE(world.page, nullptr);
    kape::db::Database other;
    world.presenter.before = [&](const MessageRequest &r) {
        if (r.helpContext == 1001 && !other.isOpen()) {
            ASSERT_TRUE(other.open(world.zw.env.eventDb(world.zw.project)));
            ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        }
    };
    world.presenter.answers = {kape::ui::IDYES, kape::ui::IDYES};
    world.w->tbarSymb_ButtonClick(QStringLiteral("AKT_ZUK"));
    ASSERT_EQ(world.presenter.requests.size(), 2u);
    EXPECT_EQ(world.presenter.requests[0].helpContext, 1001);
    const auto question = kape::msgbox::compose(QStringLiteral("50150, 50151, %frmDatengrundlage"), 35,
                                                QStringLiteral("50152"));
    EXPECT_EQ(s(world.presenter.requests[1].text), s(question.text));
    EXPECT_EQ(world.logging.commands(), "5,0");
    ASSERT_TRUE(other.exec(QStringLiteral("ROLLBACK")));
    other.close();
    EXPECT_EQ(world.users(), "2|alt\n1|alt");
    world.closePage();
    EXPECT_EQ(world.basiswerte().substr(0, 6), "40000|");
}

#if defined(KAPE_TOOL_KAPE_BUSSIM)

// A read-out over the pseudo-terminal of kape-bussim's controller: the
// logging program lends its interface, the controller's code becomes an
// assignment, then notice, offer and the read-out date after close.
TEST(DataBasisEndToEnd, AReadOutNotifiesOffersAndDatesTheInterface)
{
    World world;
    const QString memoryFile = world.zw.env.root + QStringLiteral("/memory.bin");
    zuktest::ZUKWorld::write(memoryFile, QByteArray::fromHex("A000000012345FFF" "9A"));
    kape::test::BusSimProcess sim({QStringLiteral("--mode"), QStringLiteral("active"), QStringLiteral("--persist"),
                                   QStringLiteral("--controller-memory"), memoryFile});
    ASSERT_FALSE(sim.devicePath().empty());
    world.mapCom2(sim.devicePath());
    world.zw.env.set(interfaceKey(2), QStringLiteral("Started"), 1);
    world.openPage();
    ASSERT_NE(world.page, nullptr);

    const QString before = now();
    world.presenter.answers = {kape::ui::IDYES, kape::ui::IDYES};   // stop logging; rename
    world.w->tbarSymb_ButtonClick(QStringLiteral("AKT_QX"));
    EXPECT_EQ(texts(world.presenter.requests), (std::vector<std::string>{"50310, 50311", "50260, 50261"})) << sim.log();
    EXPECT_EQ(world.boxes(), (std::vector<int>{0, 1001}));
    EXPECT_EQ(world.assignments(2), "1|12345|NULL");
    EXPECT_EQ(world.logging.commands(), "3,1 4,1 5,0");
    EXPECT_EQ(world.zw.env.get(interfaceKey(2), QStringLiteral("Started")), QStringLiteral("1"));

    world.closePage();
    const QString after = now();
    const std::string base = world.basiswerte();
    ASSERT_EQ(base.substr(0, 7), "0|NULL|") << base;
    const QString date = QString::fromStdString(base.substr(7));
    EXPECT_TRUE(date >= before && date <= after) << base;
}

// A read-out that does not happen: refused by the user (logging is not to
// stop), or a controller that never answers. No notice, no offer, no
// read-out date.
TEST(DataBasisEndToEnd, AReadOutThatDoesNotHappenChangesNothing)
{
    struct Case {
        const char *name;
        int started;
        std::vector<std::string> boxes;
        const char *commands;
    };
    const Case cases[] = {
        {"refused", 1, {"50310, 50311", "50320, 50321"}, ""},
        {"silent controller", 0, {"50301, 50303"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        // The bus simulator without a controller memory: nobody at 0x40.
        kape::test::BusSimProcess sim({QStringLiteral("--mode"), QStringLiteral("active"), QStringLiteral("--persist")});
        ASSERT_FALSE(sim.devicePath().empty());
        world.mapCom2(sim.devicePath());
        world.zw.env.set(interfaceKey(2), QStringLiteral("Started"), c.started);
        world.openPage();
        ASSERT_NE(world.page, nullptr);
        world.presenter.answers = {kape::ui::IDNO};
        world.w->tbarSymb_ButtonClick(QStringLiteral("AKT_QX"));
        EXPECT_EQ(texts(world.presenter.requests), c.boxes);
        EXPECT_EQ(world.logging.commands(), c.commands);
        EXPECT_EQ(world.assignments(2), "");
        world.closePage();
        EXPECT_EQ(world.basiswerte(), "0|NULL|NULL");
    }
}

#endif
