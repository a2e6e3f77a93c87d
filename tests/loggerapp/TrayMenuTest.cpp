// The tray menu's evaluation-program item and its exit item.
#include "tests/loggerapp/AppTestEnv.h"
#include "tests/support/WaitFor.h"

#include "logger/frmProto.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Messaging.h"

#include <QFileInfo>
#include <QMenu>

using namespace loggerapp;

namespace {
// Shared polling helper for every expectation below that waits on another process, a file or a
// signal rather than holding at once.
constexpr kape::test::Waiter waitFor{10000, 20};
} // namespace

// Each case writes a folder and an executable name into the settings and triggers menu item 4. A
// case then passes only one way: either the script ran, shown by the marker file holding its
// working directory, with no box, or exactly one error box appeared and the marker stayed absent.
TEST(LoggerTray, EvaluationProgramItem)
{
    AppEnv env;
    const QString bin = env.root + QStringLiteral("/ausw");
    QDir().mkpath(bin);
    const QString marker = env.root + QStringLiteral("/started");
    {
        QFile script(bin + QStringLiteral("/KAPE_Auswertung"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes its working directory into the marker, so one file proves both that it
        // started and in which folder.
        script.write(QStringLiteral("#!/bin/sh\necho \"$PWD\" > '%1'\n").arg(marker).toUtf8());
        script.close();
        // Only KAPE_Auswertung gets the owner-execute bit; NotExecutable stays an empty file
        // without it, for the "not executable" case.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        QFile plain(bin + QStringLiteral("/NotExecutable"));
        // The file is opened only to create it; leaving the block closes both files before the
        // form reads them.
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    FakeBuses buses;
    frmProto form(buses.factory());
    form.Form_Load();

    struct Case {
        const char *name;
        QString folder;
        QString exe;
        bool started;
    };
    const std::vector<Case> cases{
        {"program there", bin, QStringLiteral("KAPE_Auswertung"), true},
        {"folder with a trailing separator", bin + QStringLiteral("/"), QStringLiteral("KAPE_Auswertung"), true},
        {"missing file", bin, QStringLiteral("Gone"), false},
        {"not executable", bin, QStringLiteral("NotExecutable"), false},
        {"no executable named", bin, QString(), false},
        {"no folder", QString(), QStringLiteral("KAPE_Auswertung"), false},
        {"a shell command is no program", bin, QStringLiteral("KAPE_Auswertung; touch x"), false},
    };
    for (const Case &c : cases) {
        // Marker and recorded requests are cleared so each case is judged only by what its own
        // trigger produced.
        QFile::remove(marker);
        presenter.requests.clear();
        env.set(kProductKey, QStringLiteral("Auswertepfad"), c.folder);
        env.set(kEvalKey, QStringLiteral("Executable"), c.exe);
        form.menuItem(4)->trigger();
        if (c.started) {
            EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(marker); })) << c.name;
            EXPECT_TRUE(presenter.requests.empty()) << c.name;
            QFile f(marker);
            // The marker can exist before the script has written its line, so the wait is for a
            // non-empty read and not just for the file.
            ASSERT_TRUE(waitFor([&] { return f.open(QIODevice::ReadOnly) && f.size() > 0; })) << c.name;
            // Compared with bin even in the trailing-separator case, so the folder must be the one
            // without the separator.
            EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), bin) << c.name; // its own folder
        } else {
            ASSERT_EQ(presenter.requests.size(), 1u) << c.name;
            EXPECT_EQ(presenter.requests[0].text, fGetText(50050) + QStringLiteral("\r\n") + fGetText(50051)) << c.name;
            EXPECT_EQ(presenter.requests[0].title, fGetText(50052)) << c.name;
            EXPECT_EQ(presenter.requests[0].style, 16u) << c.name;
            EXPECT_FALSE(QFileInfo::exists(marker)) << c.name;
        }
    }

    // While the evaluation program runs it only gets command 4.
    std::vector<std::pair<int, int>> received;
    // With a main window titled kTitleAuswertung hooked, the evaluation program counts as running.
    // The next trigger must then send cmdActivateAuswertung with argument 0 instead of starting
    // the script, so the marker stays absent and no box appears.
    ASSERT_TRUE(fHookMainWindow(kTitleAuswertung, [&](int cmd, int arg) { received.emplace_back(cmd, arg); }));
    QFile::remove(marker);
    env.set(kProductKey, QStringLiteral("Auswertepfad"), bin);
    env.set(kEvalKey, QStringLiteral("Executable"), QStringLiteral("KAPE_Auswertung"));
    presenter.requests.clear();
    form.menuItem(4)->trigger();
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{cmdActivateAuswertung, 0}}));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(presenter.requests.empty());

    // Exit in project-administration mode tells the evaluation program first.
    std::vector<int> seen;
    auto *events = kape::messaging::MessagingEvents::instance();
    // Delivered and ignored frames are both recorded, so the command counts as sent even when no
    // receiver takes it.
    auto c1 = QObject::connect(events, &kape::messaging::MessagingEvents::commandDelivered,
                               [&](int cmd, int) { seen.push_back(cmd); });
    auto c2 = QObject::connect(events, &kape::messaging::MessagingEvents::frameIgnored,
                               [&](int, int cmd, int) { seen.push_back(cmd); });
    // Exit (menu item 8) in this mode must end the form, clear the global flag and send
    // cmdProjVerwaltungClosed.
    bProjVerwaltung = true;
    form.menuItem(8)->trigger();
    EXPECT_TRUE(form.isEnding());
    EXPECT_FALSE(bProjVerwaltung);
    EXPECT_TRUE(waitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<int>{cmdProjVerwaltungClosed});
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    // The hook and the program endpoint are released so later tests start without the fake
    // evaluation window and can claim the endpoint.
    uUnhookMainWindow();
    uReleaseProgramEndpoint();
}

TEST(LoggerTray, MenuCaptionsAndIcons)
{
    AppEnv env(1);
    FakeBuses buses;
    frmProto form(buses.factory());
    form.Form_Load();
    // Nine actions: captions at even indexes from texts 2010 to 2014, separators at odd indexes,
    // and item 6 checkable.
    const QList<QAction *> items = form.trayMenu()->actions();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0]->text(), fGetText(2010));
    EXPECT_EQ(items[2]->text(), fGetText(2011));
    EXPECT_EQ(items[4]->text(), fGetText(2012));
    EXPECT_EQ(items[6]->text(), fGetText(2013));
    EXPECT_EQ(items[8]->text(), fGetText(2014));
    for (int k : {1, 3, 5, 7})
        EXPECT_TRUE(items[k]->isSeparator()) << k;
    EXPECT_TRUE(items[6]->isCheckable());
    for (int i = 0; i < 4; ++i) {
        // i from 0 to 3 gives texts 2064, 2074, 2084 and 2094; each status line starts disabled.
        EXPECT_EQ(form.statusLine(i)->text(), fGetText(2064 + 10 * i)) << i;
        EXPECT_FALSE(form.statusLine(i)->isEnabled()) << i;
    }
    EXPECT_EQ(form.trayTip(), fGetText(1000));
    // Sixteen different icons.
    std::vector<QImage> images;
    // Each of the 16 masks, 0 to 15, is compared with all earlier images, so any two equal icons
    // fail.
    for (int mask = 0; mask < 16; ++mask) {
        const QImage img = fTrayIcon(mask).pixmap(32, 32).toImage();
        for (const QImage &other : images)
            EXPECT_NE(img, other) << mask;
        images.push_back(img);
    }
    // Status values outside 0..4 change nothing.
    form.uSetTrayMenuStatus(0, 2);
    // After 2 the first interface reads TRAYSTATUS_STOPPED with text 2062 and its line enabled; 5
    // and -1 must leave all three as they are.
    form.uSetTrayMenuStatus(0, 5);
    form.uSetTrayMenuStatus(0, -1);
    EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_STOPPED);
    EXPECT_EQ(form.statusLine(0)->text(), fGetText(2062));
    EXPECT_TRUE(form.statusLine(0)->isEnabled());
}
