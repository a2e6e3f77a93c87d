// Screenshots of the configuration dialog's pages, the project selection
// dialog and the tray menu, for the documentation. Runs only when
// KAPE_SCREENSHOT_DIR names the folder to write them to, best under a real
// X server:
//   KAPE_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=xcb
//     xvfb-run -a -s "-screen 0 1280x1024x24" test_loggerdlg --gtest_filter=Screenshots.*
// (one command line)
#include "tests/loggerapp/AppTestEnv.h"

#include "logger/ConfigDialogHook.h"
#include "logger/frmProto.h"
#include "logger/frmProtoKonf.h"
#include "logger/frmSelectProj.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Paths.h"

#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {

void settle()
{
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
}

bool save(QWidget *w, const QString &dir, const QString &name)
{
    settle();
    const QPixmap pm = w->grab();
    return !pm.isNull() && pm.save(dir + QLatin1Char('/') + name);
}

qint32 project(const loggerapp::AppEnv &env, const QStringList &f)
{
    kape::db::Database db;
    EXPECT_TRUE(db.open(env.data + QStringLiteral("/KAPE_Projekte.mdb")));
    EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO Projekte (ProjektNr, ProjektName, \"Straße\", PLZ, Ort, Ansprechpartner, Telefon) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                        {f[0], f[1], f[2], f[3], f[4], f[5], f[6]}));
    const qint32 id = db.lastInsertId().toInt();
    EXPECT_TRUE(fCreateEvalDBIn(env.data, fProjectHex(id), QStringLiteral("Door")).ok);
    return id;
}

}  // namespace

TEST(Screenshots, ConfigDialogAndTrayMenu)
{
    const QString dir = qEnvironmentVariable("KAPE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KAPE_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    // English unless KAPE_SCREENSHOT_LANG names another language (1 to 6).
    const int lang = qEnvironmentVariableIsSet("KAPE_SCREENSHOT_LANG") ? qEnvironmentVariableIntValue("KAPE_SCREENSHOT_LANG") : 2;
    loggerapp::AppEnv env(lang);
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    kape::paths::setEndProgramThrows(true);

    const qint32 p1 = project(env, {"2024-017", "Town Hall Lindenberg", "Market Square 1", "88161", "Lindenberg",
                                    "Mrs. Berger", "+49 8381 803-0"});
    const qint32 p2 = project(env, {"2024-031", "Grammar School", "School Lane 12", "88131", "Lindau",
                                    "Mr. Huber", "+49 8382 2770"});
    const qint32 p3 = project(env, {"2025-002", "Logistics Centre North", "Harbour Road 7", "20457", "Hamburg",
                                    "Ms. Jensen", "+49 40 3009 114"});
    env.setInterface(1, p1, 3, true, false);
    env.setInterface(2, p2, 0, false, false);
    env.setInterface(3, 0, 0, false, false);
    env.setInterface(4, p3, 4, false, false);

    loggerapp::FakeBuses buses;
    frmProto form(buses.factory());
    uLoadInterfaceSettings();
    aComPorts = {};
    aComPorts[0] = 1;
    aComPorts[1] = 3;
    aComPorts[2] = 4;
    bNoComFound = false;
    form.Form_Load();

    uShowConfigDialog();
    frmProtoKonf *dlg = fConfigDialog();
    ASSERT_NE(dlg, nullptr);
    dlg->move(40, 40);
    const char *names[6] = {"interface1", "interface2", "interface3", "interface4", "startstop", "projects"};
    for (int page = 0; page < 6; ++page) {
        dlg->setPage(page);
        if (page == 5)
            dlg->selectGridRow(1);
        EXPECT_TRUE(save(dlg, dir, QStringLiteral("frmProtoKonf-%1-%2.png").arg(page).arg(QLatin1String(names[page]))));
    }

    // The project selection dialog over interface 3.
    dlg->setPage(2);
    bool shot = false;
    QTimer::singleShot(0, [&] {
        if (auto *sel = qobject_cast<frmSelectProj *>(QApplication::activeModalWidget())) {
            sel->grd()->setCurrentIndex(sel->grd()->model()->index(1, 1));
            shot = save(sel, dir, QStringLiteral("frmSelectProj.png"));
            sel->cmd_Click(1);
        }
    });
    dlg->cmdP_Click(2);
    EXPECT_TRUE(shot);

    // The tray menu with its status submenu.
    QMenu *menu = form.trayMenu();
    ASSERT_NE(menu, nullptr);
    menu->popup(QPoint(60, 60));
    EXPECT_TRUE(save(menu, dir, QStringLiteral("tray-menu.png")));
    if (QMenu *status = menu->actions().value(0) ? menu->actions().value(0)->menu() : nullptr) {
        status->popup(QPoint(60 + menu->width(), 60));
        EXPECT_TRUE(save(status, dir, QStringLiteral("tray-menu-status.png")));
        status->hide();
    }
    menu->hide();

    uCloseConfigDialog();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form.uEndLogging();
    kape::paths::setEndProgramThrows(false);
}
