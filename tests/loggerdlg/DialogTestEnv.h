// Fixtures of the configuration dialog's tests: the logging program's test
// environment (settings, data folder, language), a scripted message
// presenter, a host that records what the dialog asks of the tray form, and
// helpers to open and close the dialog.
#pragma once

#include "tests/loggerapp/AppTestEnv.h"

#include "logger/ConfigDialogHook.h"
#include "logger/ConfigDialogHost.h"
#include "logger/frmProtoKonf.h"
#include "logger/frmSelectProj.h"
#include "logger/modProto.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "platform/messaging/LocalEndpoint.h"
#include "shared/Messaging.h"

#include <QDeadlineTimer>
#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace loggerdlg {

class FakeHost final : public ConfigDialogHost {
public:
    // Answers of fProtoKonfChanged in order (true when the queue is empty).
    std::deque<bool> answers;
    std::vector<std::pair<int, bool>> calls;
    std::map<int, int> tray;
    std::vector<int> topics;
    bool help = false;

    bool fProtoKonfChanged(int index, bool start) override
    {
        calls.emplace_back(index, start);
        bool ok = true;
        if (!answers.empty()) {
            ok = answers.front();
            answers.pop_front();
        }
        if (start && ok)
            aProtoInterface[std::size_t(index + 1)].bStarted = true;
        if (!start)
            aProtoInterface[std::size_t(index + 1)].bStarted = false;
        return ok;
    }
    void uSetTrayMenuStatus(int index, int status) override { tray[index] = status; }
    QIcon trayIcon() const override { return {}; }
    void showHelpTopic(int topicId) override { topics.push_back(topicId); }
    bool helpAvailable() const override { return help; }
};

class DialogEnv {
public:
    loggerapp::AppEnv app;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    FakeHost host;

    DialogEnv()
    {
        m_previousHost = setConfigDialogHost(&host);
        kape::paths::setEndProgramThrows(true);
        aComPorts.fill(0);
        aComPorts[0] = 1;
        aComPorts[1] = 3;
        aComPorts[2] = 4;
        aComPorts[3] = 7;
        bNoComFound = false;
    }
    ~DialogEnv()
    {
        closeDialog();
        setConfigDialogHost(m_previousHost);
        kape::paths::setEndProgramThrows(false);
    }

    // The interface record n (1..4) and its stored settings.
    void setInterface(int n, qint32 projekt, qint16 port, bool startAuto = false, bool started = false)
    {
        tProtoInterface &p = aProtoInterface[std::size_t(n)];
        p.lProjektID = projekt;
        p.iComPort = port;
        p.bStartAuto = startAuto;
        p.bStarted = started;
        p.sEvalDB = projekt ? fGetProjDBFile(projekt) : QString();
        app.setInterface(n, projekt, port, startAuto, started);
    }
    QString stored(int n, const QString &name) const { return app.get(interfaceKey(n), name); }

    frmProtoKonf *open(int page = CONFIG_PAGE_DEFAULT)
    {
        uShowConfigDialog(page);
        return fConfigDialog();
    }
    void closeDialog()
    {
        uCloseConfigDialog();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Texts of the boxes shown so far, as "<text>|<title>".
    static QString box(const QString &list, const QString &title)
    {
        const auto c = kape::msgbox::compose(list, QVariant(), title);
        return c.text + QLatin1Char('|') + c.title;
    }
    std::vector<QString> boxes() const
    {
        std::vector<QString> out;
        for (const auto &r : presenter.requests)
            out.push_back(r.text + QLatin1Char('|') + r.title);
        return out;
    }
    // A box with these texts was shown (details of a failure appended to
    // the text count as the same box).
    bool shown(const QString &list, const QString &title) const
    {
        const auto c = kape::msgbox::compose(list, QVariant(), title);
        for (const auto &r : presenter.requests)
            if (r.title == c.title && (r.text == c.text || r.text.startsWith(c.text + QStringLiteral("\r\n\r\n"))))
                return true;
        return false;
    }

    // Rows of Projekte: ProjektID in id order.
    std::vector<qint64> projectIds() const
    {
        kape::db::Database db;
        std::vector<qint64> ids;
        if (!db.open(app.data + QStringLiteral("/KAPE_Projekte.mdb")))
            return ids;
        kape::db::Query q = db.query(QStringLiteral("SELECT ProjektID FROM Projekte ORDER BY ProjektID"));
        while (q.next())
            ids.push_back(q.value(0).toLongLong());
        return ids;
    }
    QVariant projectField(qint64 id, const QString &field) const
    {
        kape::db::Database db;
        if (!db.open(app.data + QStringLiteral("/KAPE_Projekte.mdb")))
            return {};
        const auto rec = db.lookup(QStringLiteral("Projekte"), QStringLiteral("ProjektID"), id);
        return rec ? rec->value(field) : QVariant();
    }
    bool folderExists(qint64 id) const
    {
        return QDir(app.data + QStringLiteral("/KAPE_") + fHex(qint32(id), 8)).exists();
    }

    // Runs `act` on the project selection dialog as soon as it is shown
    // modally by what `trigger` does.
    static void withSelectDialog(const std::function<void(frmSelectProj &)> &act, const std::function<void()> &trigger)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            if (auto *dlg = qobject_cast<frmSelectProj *>(QApplication::activeModalWidget())) {
                ran = true;
                act(*dlg);
            }
        });
        trigger();
        EXPECT_TRUE(ran) << "the selection dialog was not shown";
    }

private:
    ConfigDialogHost *m_previousHost = nullptr;
};

// The evaluation program as the dialog sees it: its endpoint, recording the
// commands that arrive.
class FakeEvaluationProgram {
public:
    FakeEvaluationProgram()
    {
        m_endpoint = kape::messaging::LocalEndpoint::claim(kTitleAuswertung);
        EXPECT_NE(m_endpoint, nullptr);
        if (m_endpoint)
            QObject::connect(m_endpoint, &kape::messaging::LocalEndpoint::frameReceived,
                             [this](qint32 message, qint32 w, qint32) {
                                 if (message == WM_KAPE)
                                     m_commands.push_back(w);
                             });
    }
    ~FakeEvaluationProgram()
    {
        if (m_endpoint) {
            m_endpoint->shutdown();
            delete m_endpoint;
        }
    }
    // Every command posted so far, in arrival order: a marker is posted last
    // and everything up to it is collected.
    std::vector<int> commands()
    {
        constexpr int kMarker = 99;
        EXPECT_EQ(fPostToProgram(kTitleAuswertung, WM_KAPE, kMarker, 0), kPostOk);
        QDeadlineTimer deadline(20000);
        while (std::find(m_commands.begin(), m_commands.end(), kMarker) == m_commands.end() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
        std::vector<int> out;
        for (int c : m_commands)
            if (c != kMarker)
                out.push_back(c);
        m_commands.clear();
        return out;
    }

private:
    kape::messaging::LocalEndpoint *m_endpoint = nullptr;
    std::vector<int> m_commands;
};

}  // namespace loggerdlg
