// Screenshots of the evaluation program's main window with a project open,
// in German and English, for the documentation. Runs only when
// KAPE_SCREENSHOT_DIR names the folder to write them to, best under a real
// X server:
//   KAPE_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=xcb
//     xvfb-run -a -s "-screen 0 1280x1024x24" test_ausw_shell --gtest_filter=Screenshots.*
// (one command line)
#include "tests/ausw_shell/AuswTestEnv.h"

#include "Ausw/shell/mdiAusw.h"
#include "platform/ui/MessagePresenter.h"

#include <QCoreApplication>
#include <QPixmap>

using namespace ausw;

namespace {

// Writes one screenshot of the main window per language, German as 1 and English as 2, into the
// folder named by KAPE_SCREENSHOT_DIR, and skips when it is unset. For each language it builds a
// fresh data folder with three projects. The second project is the start project, with two
// interfaces logged, two user evaluations in that language, and a stored window geometry. Then it
// reads the start project, opens the projects database, loads the window, selects the projects
// node and grabs it. settle pumps events so the layout and painting are done before the grab.
// project inserts a project row and creates its event database.
void settle()
{
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
}

// The seven fields must come in the column order of the INSERT. The KAPE_ folder named by the id
// in eight hex digits is created first, so the event database can be made inside it.
qint32 project(AuswEnv &env, const QStringList &f)
{
    kape::db::Database db;
    EXPECT_TRUE(db.open(env.data + QStringLiteral("/KAPE_Projekte.mdb")));
    EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO Projekte (ProjektNr, ProjektName, \"Straße\", PLZ, Ort, "
                                       "Ansprechpartner, Telefon) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                        {f[0], f[1], f[2], f[3], f[4], f[5], f[6]}));
    const qint32 id = db.lastInsertId().toInt();
    const QString hex = fHex(id, 8);
    QDir().mkpath(env.data + QStringLiteral("/KAPE_") + hex);
    EXPECT_TRUE(kape::db::createFromSchema(env.eventDb(id), QStringLiteral("eval_template")));
    return id;
}

}  // namespace

TEST(Screenshots, MainWindowWithAProjectOpen)
{
    const QString dir = qEnvironmentVariable("KAPE_SCREENSHOT_DIR");
    // Without the variable the test is skipped, so ordinary runs write no files.
    if (dir.isEmpty())
        GTEST_SKIP() << "KAPE_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    struct Lang {
        int nr;
        const char *file;
        QStringList evals;
    };
    const Lang langs[] = {
        {1, "mdiAusw-de.png", {QStringLiteral("Nachtschicht"), QStringLiteral("Haupteingang abgewiesen")}},
        {2, "mdiAusw-en.png", {QStringLiteral("Night shift"), QStringLiteral("Main entrance refused")}},
    };
    for (const Lang &l : langs) {
        AuswEnv env(l.nr);
        kape::ui::RecordingMessagePresenter presenter;
        kape::ui::ScopedMessagePresenter scoped(&presenter);
        project(env, {"2024-017", "Rathaus Lindenberg", "Marktplatz 1", "88161", "Lindenberg", "Frau Berger",
                      "08381 803-0"});
        const qint32 p2 = project(env, {"2024-031", "Gymnasium Lindau", "Schulweg 12", "88131", "Lindau",
                                        "Herr Huber", "08382 2770"});
        project(env, {"2025-002", "Logistikzentrum Nord", "Hafenstraße 7", "20457", "Hamburg", "Frau Jensen",
                      "040 3009 114"});
        EXPECT_TRUE(env.setBasiswerte(p2, {{AuswEnv::Base{-1, 0, {}, {}}, AuswEnv::Base{-1, 0, {}, {}},
                                            AuswEnv::Base{0, 0, {}, {}}, AuswEnv::Base{0, 0, {}, {}}}}));
        EXPECT_TRUE(env.addUserEval(p2, 1, l.evals[0]));
        EXPECT_TRUE(env.addUserEval(p2, 2, l.evals[1]));
        env.set(interfaceKey(1), QStringLiteral("Projekt_ID"), p2);
        env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), 1);
        env.set(interfaceKey(2), QStringLiteral("InterfaceAtCom"), 2);
        env.set(kMainWindowKey, QStringLiteral("Width"), 15000);
        env.set(kMainWindowKey, QStringLiteral("Height"), 10500);
        env.set(kMainWindowKey, QStringLiteral("Left"), 300);
        env.set(kMainWindowKey, QStringLiteral("Top"), 300);

        gProjektID = fReadStartProjekt();
        ASSERT_TRUE(fOpenProjekteDB());
        mdiAusw w;
        w.MDIForm_Load();
        w.tbarTree_ButtonClick(QStringLiteral("OPEN"));
        w.treeView()->fSelectNode(QStringLiteral("PROJ_DEF"));
        settle();
        const QPixmap pm = w.grab();
        ASSERT_FALSE(pm.isNull());
        EXPECT_TRUE(pm.save(dir + QLatin1Char('/') + QString::fromLatin1(l.file)));
        EXPECT_TRUE(presenter.requests.empty());
        // The window is hidden and the program-wide databases closed, so the next language's data
        // folder opens without the previous one's connections.
        w.hide();
        uCloseDatabases();
    }
}
