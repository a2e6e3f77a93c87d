// Screenshots of the configuration dialog's pages, the project selection
// dialog and the tray menu, and what each picture must show: the status
// pictures of each interface (running, stopped, not ready, automatic start
// on and off), the interface picture only in a ready row, the in-use note
// on the project page. Written to KAPE_SCREENSHOT_DIR when it is set (for
// the documentation; best under a real X server:
//   KAPE_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=xcb
//     xvfb-run -a -s "-screen 0 1280x1024x24" test_loggerdlg --gtest_filter=Screenshots.*
// as one command line), else to a temporary folder.
#include "tests/loggerapp/AppTestEnv.h"

#include "logger/ConfigDialogHook.h"
#include "logger/frmProto.h"
#include "logger/frmProtoKonf.h"
#include "logger/frmSelectProj.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Paths.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <set>

namespace {

void settle()
{
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
}

// Grabs the widget into dir/name and reads the file back.
QImage save(QWidget *w, const QString &dir, const QString &name)
{
    settle();
    const QPixmap pm = w->grab();
    const QString path = dir + QLatin1Char('/') + name;
    if (pm.isNull() || !pm.save(path))
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The colour the picture shows at point p of a status picture label (its
// 20 x 20 picture sits at the left, vertically centred).
QColor statusPixel(const QImage &shot, frmProtoKonf *dlg, const QString &label, QPoint p)
{
    auto *l = dlg->findChild<QLabel *>(label);
    if (!l || !l->isVisible())
        return {};
    const QRect c = l->contentsRect();
    const QPoint at = l->mapTo(dlg, c.topLeft() + QPoint(0, (c.height() - 20) / 2) + p) * shot.devicePixelRatio();
    return shot.pixelColor(at);
}

// How many colours the picture holds inside a widget's rectangle.
int coloursIn(const QImage &shot, QWidget *top, QWidget *w)
{
    std::set<QRgb> colours;
    const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (shot.valid(x, y))
                colours.insert(shot.pixel(x, y));
    return int(colours.size());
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
    QTemporaryDir temporary;
    QString dir = qEnvironmentVariable("KAPE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = temporary.path();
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
    // The status pictures: a disc (green running, red stopped) and a square
    // (blue automatic start on, dark grey off), sampled left of their white
    // marks; an interface that is not ready shows both greyed.
    const QColor running(0x2e, 0xa0, 0x43), stopped(0xc6, 0x28, 0x28);
    const QColor autoOn(0x1e, 0x6f, 0xd9), autoOff(0x70, 0x70, 0x70);
    const QColor grey;  // invalid: any grey
    const std::vector<std::pair<QColor, QColor>> pictures = {
        {running, autoOn},  // interface 1 logs, automatic start on
        {grey, grey},       // interface 2: project without a port
        {grey, grey},       // interface 3: neither
        {stopped, autoOff}, // interface 4: ready, stopped
    };
    auto showsColour = [](const QColor &seen, const QColor &want) {
        if (want.isValid())
            return seen == want;
        return seen.isValid() && seen.red() == seen.green() && seen.green() == seen.blue() && seen.red() > 60
               && seen.red() < 235;
    };
    std::array<QImage, 6> shots;
    for (int page = 0; page < 6; ++page) {
        dlg->setPage(page);
        if (page == 5)
            dlg->selectGridRow(1);
        const QImage shot = save(dlg, dir, QStringLiteral("frmProtoKonf-%1-%2.png").arg(page).arg(QLatin1String(names[page])));
        shots[std::size_t(page)] = shot;
        ASSERT_FALSE(shot.isNull()) << names[page];
        EXPECT_EQ(shot.size(), dlg->size() * dlg->devicePixelRatio()) << names[page];
        if (page < 4) {
            const QColor status = statusPixel(shot, dlg, QStringLiteral("imgStStart%1").arg(page), {3, 10});
            const QColor automatic = statusPixel(shot, dlg, QStringLiteral("imgStAuto%1").arg(page), {3, 10});
            EXPECT_TRUE(showsColour(status, pictures[std::size_t(page)].first)) << names[page] << " " << qPrintable(status.name());
            EXPECT_TRUE(showsColour(automatic, pictures[std::size_t(page)].second)) << names[page] << " " << qPrintable(automatic.name());
        }
    }

    // The start and stop page: the interface picture in the ready rows 1
    // and 4 only, an empty place in rows 2 and 3.
    dlg->setPage(4);
    for (int row = 0; row < 4; ++row) {
        auto *picture = dlg->findChild<QLabel *>(QStringLiteral("imgSSInter%1").arg(row));
        ASSERT_NE(picture, nullptr);
        const bool ready = row == 0 || row == 3;
        if (ready)
            EXPECT_GT(coloursIn(shots[4], dlg, picture), 8) << row;
        else
            EXPECT_EQ(coloursIn(shots[4], dlg, picture), 1) << row;
    }
    // The project page shows the in-use note of the selected project in
    // its dark red.
    dlg->setPage(5);
    {
        auto *note = dlg->findChild<QLabel *>(QStringLiteral("lblSelectedProjInUse"));
        ASSERT_NE(note, nullptr);
        ASSERT_TRUE(note->isVisible());
        const QRect r(note->mapTo(dlg, QPoint(0, 0)), note->size());
        int red = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shots[5].pixelColor(x, y);
                red += c.red() > 120 && c.green() < 80 && c.blue() < 80;
            }
        EXPECT_GT(red, 20);
    }

    // The project selection dialog over interface 3, its second row current.
    dlg->setPage(2);
    QImage selection;
    QSize selectionSize;
    QTimer::singleShot(0, [&] {
        if (auto *sel = qobject_cast<frmSelectProj *>(QApplication::activeModalWidget())) {
            sel->grd()->setCurrentIndex(sel->grd()->model()->index(1, 1));
            selectionSize = sel->size();
            selection = save(sel, dir, QStringLiteral("frmSelectProj.png"));
            sel->cmd_Click(1);
        }
    });
    dlg->cmdP_Click(2);
    ASSERT_FALSE(selection.isNull());
    EXPECT_EQ(selection.size(), selectionSize);

    // The tray menu with its status submenu.
    QMenu *menu = form.trayMenu();
    ASSERT_NE(menu, nullptr);
    menu->popup(QPoint(60, 60));
    const QImage menuShot = save(menu, dir, QStringLiteral("tray-menu.png"));
    ASSERT_FALSE(menuShot.isNull());
    EXPECT_EQ(menuShot.size(), menu->size());
    EXPECT_GT(coloursIn(menuShot, menu, menu), 2);
    if (QMenu *status = menu->actions().value(0) ? menu->actions().value(0)->menu() : nullptr) {
        status->popup(QPoint(60 + menu->width(), 60));
        const QImage statusShot = save(status, dir, QStringLiteral("tray-menu-status.png"));
        EXPECT_EQ(statusShot.size(), status->size());
        status->hide();
    }
    menu->hide();

    uCloseConfigDialog();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form.uEndLogging();
    kape::paths::setEndProgramThrows(false);
}
