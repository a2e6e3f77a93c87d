// Without a notification area the tray form shows itself as a small status
// window: its title is not cut, and a second instance brings it to the front
// instead of pointing to a tray icon that is not there.
#include "tests/loggerapp/AppTestEnv.h"
#include "tests/support/WaitFor.h"

#include "logger/frmProto.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Messaging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>

using namespace loggerapp;

namespace {

constexpr kape::test::Waiter waitFor{10000, 20};

// The program as on a desktop without a notification area (the offscreen
// platform has none), instead of headless.
class OnDesktop {
public:
    explicit OnDesktop(bool desktop) : m_old(qgetenv("KAPE_HEADLESS"))
    {
        qputenv("KAPE_HEADLESS", desktop ? "0" : "1");
    }
    ~OnDesktop() { qputenv("KAPE_HEADLESS", m_old); }

private:
    QByteArray m_old;
};

} // namespace

// The window's width leaves room for the whole title beside the title bar's
// icon and buttons, in every language.
TEST(LoggerStatusWindow, TitleIsNotCut)
{
    for (int lang = 1; lang <= 6; ++lang) {
        SCOPED_TRACE(lang);
        AppEnv env(lang);
        OnDesktop desktop(true);
        kape::ui::RecordingMessagePresenter presenter;
        kape::ui::ScopedMessagePresenter scoped(&presenter);
        ASSERT_FALSE(fHasNotificationArea());
        FakeBuses buses;
        frmProto form(buses.factory());
        form.Form_Load();
        ASSERT_EQ(form.statusWindow(), &form);
        ASSERT_TRUE(waitFor([&] { return form.isVisible(); }));
        EXPECT_EQ(form.windowTitle(), fGetText(1000));
        QFont bold = form.font();
        bold.setBold(true);
        // An icon and three buttons take at least 120 pixels of a title bar.
        const int needed = QFontMetrics(bold).horizontalAdvance(form.windowTitle()) + 120;
        EXPECT_GE(form.width(), needed);
        EXPECT_GE(form.minimumWidth(), needed);
        // The window cannot be made narrower than that.
        form.resize(100, form.height());
        EXPECT_GE(form.width(), needed);
    }
}

// What a second instance does, by desktop and by whether the running
// instance can be reached.
TEST(LoggerStatusWindow, SecondInstanceTable)
{
    struct Case {
        const char *name;
        bool desktop;       // not headless (no notification area either way)
        bool running;       // the first instance holds the program's endpoint
        bool raised;        // its status window comes to the front
        QString message;    // "" no message
    };
    AppEnv lang(2);
    const std::vector<Case> cases = {
        {"desktop, first instance running", true, true, true, QString()},
        {"headless, first instance running", false, true, false, fGetText(50200)},
        {"desktop, first instance unreachable", true, false, false, fGetText(50200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppEnv env(2);
        kape::ui::RecordingMessagePresenter presenter;
        kape::ui::ScopedMessagePresenter scoped(&presenter);
        OnDesktop desktop(c.desktop);
        // This process plays the running instance.
        if (c.running) {
            ASSERT_FALSE(fPrevInstance(kProgramTitle));
        }
        FakeBuses buses;
        auto form = std::make_unique<frmProto>(buses.factory());
        form->Form_Load();
        ASSERT_EQ(form->statusWindow() != nullptr, c.desktop);
        if (c.desktop) {
            form->showMinimized();
            ASSERT_TRUE(waitFor([&] { return form->isMinimized(); }));
        }

        uAnswerSecondInstance();
        if (c.raised) {
            EXPECT_TRUE(waitFor([&] { return !form->isMinimized() && form->isVisible(); }));
            EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == form.get(); }));
        } else if (c.desktop) {
            QCoreApplication::processEvents();
            EXPECT_TRUE(form->isMinimized());
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(presenter.requests.empty());
        } else {
            ASSERT_EQ(presenter.requests.size(), 1u);
            EXPECT_EQ(presenter.requests[0].text, c.message);
            EXPECT_EQ(presenter.requests[0].title, fGetText(50202));
            EXPECT_EQ(presenter.requests[0].style, 64u);
        }
        form.reset();
        uReleaseProgramEndpoint();
    }
}
