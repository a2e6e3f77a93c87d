// The real KAPE_Auswertung as a process, headless over a fixture data folder:
// what its main window shows after the start, a second copy, and a projects
// database that will not open.
#include "tests/ausw_shell/AuswTestEnv.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/WaitFor.h"

#include <QProcess>

using namespace ausw;

namespace {

// Starts the evaluation program as a child process with a headless environment, and checks the
// text dump it writes once its main window is up: the tree nodes, the status text, the toolbar and
// the active view. Program::start passes the dump path, and an optional end mode, through
// environment variables before startProgram launches the tool. readFile returns the dump's text,
// or an empty string if the file cannot be opened. The first test keeps its first process running
// while a second one starts, so that the second finds a copy already running. The other tests
// cover a missing projects database and the two clean ways to end.
constexpr kape::test::Waiter waitFor{60000, 50};

struct Program : kape::test::ProgramProcess {
    // dumpFile is where the program is to write its dump. When end is not empty it is passed as
    // KAPE_AUSW_END; the last test passes "menu" or "closebox" and expects the process to finish
    // on its own.
    void start(const QString &dumpFile, const QString &end = {})
    {
        QProcessEnvironment e = kape::test::headlessEnvironment();
        e.insert(QStringLiteral("KAPE_AUSW_DUMP"), dumpFile);
        // An empty end leaves the variable unset rather than setting it to an empty value. The
        // first test relies on this to keep its process running while the second copy starts.
        if (!end.isEmpty())
            e.insert(QStringLiteral("KAPE_AUSW_END"), end);
        startProgram(QStringLiteral(KAPE_TOOL_KAPE_AUSWERTUNG), QStringList(), e);
    }
};

QString readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be read gives an empty string, so a comparison fails and shows an empty
    // actual value instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(Program, StartsWithTheStartProjectAndItsNodesAndASecondCopyEnds)
{
    AuswEnv env;
    env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
    const qint32 id = env.addProject(QStringLiteral("200"), QStringLiteral("Schule"));
    // There is one Base per interface, 1 to 4. Only the second entry has -1 in its first field,
    // and the expected dump lists only DG_INT2 under Datengrundlage.
    ASSERT_TRUE(env.setBasiswerte(id, {{AuswEnv::Base{0, 0, {}, {}}, AuswEnv::Base{-1, 0, {}, {}},
                                        AuswEnv::Base{QVariant(), 0, {}, {}}, AuswEnv::Base{0, 0, {}, {}}}}));
    ASSERT_TRUE(env.addUserEval(id, 3, QStringLiteral("Frühschicht")));
    ASSERT_TRUE(env.addUserEval(id, 8, QStringLiteral("Spätschicht")));
    // Projekt_ID under interface 4's key makes project 200 the one opened at start, as the status
    // line "Projekt: 200, Schule" in the dump shows.
    env.set(interfaceKey(4), QStringLiteral("Projekt_ID"), id);
    env.set(interfaceKey(2), QStringLiteral("InterfaceAtCom"), 2);
    const QString dump = env.root + QStringLiteral("/dump.txt");

    Program first;
    first.start(dump);
    // If the dump never appears before the wait gives up, the program's stderr is printed to show
    // why.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(dump); })) << first.stderrText().toStdString();
    // Each node line holds, tab-separated: key, parent key, text, the three images joined by
    // commas, and tag. The standard evaluations carry their own key as tag, and the user-defined
    // ones carry their number (3 and 8).
    const QString expected = QStringLiteral(
        // Selecting PROJ_DEF expanded its parents: selected image 2.
        "node\tROOT\t\tKAPE 417\t1,2,2\t\n"
        "node\tPROJ\tROOT\tProjekte\t1,2,2\t\n"
        "node\tPROJ_DEF\tPROJ\tProjektauswahl\t3,3,3\t\n"
        "node\tDG\tROOT\tDatengrundlage\t1,2,1\t\n"
        "node\tDG_INT2\tDG\tSchnittstelle 2\t3,3,3\t\n"
        "node\tZUORD\tROOT\tZuordnungen\t1,2,1\t\n"
        "node\tZUORD_CODE\tZUORD\tCodes\t3,3,3\t\n"
        "node\tZUORD_CARD\tZUORD\tKarten\t3,3,3\t\n"
        "node\tZUORD_FINGER\tZUORD\tFingerabdrücke\t3,3,3\t\n"
        "node\tZUORD_DOOR\tZUORD\tTüren\t3,3,3\t\n"
        "node\tEVAL\tROOT\tAuswertungen\t1,2,1\t\n"
        "node\tEVAL_STD\tEVAL\tStandardauswertungen\t1,2,1\t\n"
        "node\tEVAL_STD_ALL\tEVAL_STD\tAlle Ereignisse\t3,3,3\tEVAL_STD_ALL\n"
        "node\tEVAL_STD_LASTMONTH\tEVAL_STD\tLetzter Monat\t3,3,3\tEVAL_STD_LASTMONTH\n"
        "node\tEVAL_STD_AKTMONTH\tEVAL_STD\tAktueller Monat\t3,3,3\tEVAL_STD_AKTMONTH\n"
        "node\tEVAL_STD_CODES\tEVAL_STD\tCodes\t3,3,3\tEVAL_STD_CODES\n"
        "node\tEVAL_STD_CARDS\tEVAL_STD\tKarten\t3,3,3\tEVAL_STD_CARDS\n"
        "node\tEVAL_STD_FINGERS\tEVAL_STD\tFingerabdrücke\t3,3,3\tEVAL_STD_FINGERS\n"
        "node\tEVAL_STD_FALSE\tEVAL_STD\tAbgewiesene Zutritte\t3,3,3\tEVAL_STD_FALSE\n"
        "node\tEVAL_USR\tEVAL\tBenutzerdefinierte Auswertungen\t1,2,1\t\n"
        "node\tEVAL_USR_3\tEVAL_USR\tFrühschicht\t3,3,3\t3\n"
        "node\tEVAL_USR_8\tEVAL_USR\tSpätschicht\t3,3,3\t8\n"
        "status1\tProjekt: 200, Schule\n"
        "toolbar\tPROJ_DEF\n"
        "view\tfrmProjDef\n");
    EXPECT_EQ(readFile(dump).toStdString(), expected.toStdString());

    // A second copy says so and ends; the first runs on.
    const QString dump2 = env.root + QStringLiteral("/dump2.txt");
    Program second;
    second.start(dump2);
    ASSERT_TRUE(second.proc.waitForFinished(60000));
    // Exit code 0 tells the second copy's orderly end apart from the projects-database failure
    // below, which exits non-zero.
    EXPECT_EQ(second.proc.exitCode(), 0);
    const QString err2 = second.stderrText();
    EXPECT_EQ(err2.count(QStringLiteral("[KAPE message]")), 1) << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("Programm läuft bereits: KAPE 417 Auswertung läuft bereits. | Bitte "
                                             "verwenden Sie das bereits geöffnete Programmfenster. (style 64")))
        << err2.toStdString();
    // No dump from the second copy means it ended before its main window came up.
    EXPECT_FALSE(QFile::exists(dump2));
    EXPECT_EQ(first.proc.state(), QProcess::Running);
    EXPECT_FALSE(first.stderrText().contains(QStringLiteral("[KAPE message]"))) << first.err.toStdString();
}

TEST(Program, ProjectsDatabaseMissingEndsWithOneMessageAndNoWindow)
{
    // The 2 gives the English message text checked below. The false leaves the data folder without
    // its projects database.
    AuswEnv env(2, false);
    const QString dump = env.root + QStringLiteral("/dump.txt");
    Program p;
    p.start(dump);
    ASSERT_TRUE(p.proc.waitForFinished(60000));
    EXPECT_NE(p.proc.exitCode(), 0);
    const QString err = p.stderrText();
    EXPECT_EQ(err.count(QStringLiteral("[KAPE message]")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Data Folder: The data folder or the projects database in it is not "
                                            "available. | The program will end. Please run the KAPE 417 setup again. "
                                            "(style 16")))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(dump));
}

TEST(Program, EndsCleanlyThroughFileExitAndTheCloseBox)
{
    // Each run gets its own AuswEnv, so the two end modes do not share a data folder or settings.
    for (const char *how : {"menu", "closebox"}) {
        SCOPED_TRACE(how);
        AuswEnv env;
        const qint32 id = env.addProject(QStringLiteral("100"), QStringLiteral("Rathaus"));
        env.set(interfaceKey(1), QStringLiteral("Projekt_ID"), id);
        const QString dump = env.root + QStringLiteral("/dump.txt");
        Program p;
        p.start(dump, QLatin1String(how));
        ASSERT_TRUE(p.proc.waitForFinished(60000)) << p.stderrText().toStdString();
        // The dump exists only if the main window was up, so the end really went through that
        // window.
        EXPECT_TRUE(QFile::exists(dump));   // the main window was up
        EXPECT_EQ(p.proc.exitStatus(), QProcess::NormalExit) << p.stderrText().toStdString();
        EXPECT_EQ(p.proc.exitCode(), 0) << p.stderrText().toStdString();
        EXPECT_FALSE(p.stderrText().contains(QStringLiteral("[KAPE message]"))) << p.err.toStdString();
    }
}
