// Fixtures of the settings, move, backup and restore tests: the shell's
// private settings and data folder, a recording message presenter, a file
// chooser that answers from a queue, a clock that moves on by itself, the
// main window with plain views, and a stand-in logging program
// (kape-fakelogger) that claims the logging program's endpoint, records its
// command line and the commands it gets, and ends on command 6.
#pragma once

#include "tests/ausw_shell/AuswTestEnv.h"
#include "tests/support/WaitFor.h"

#include "Ausw/shell/DataFolderMove.h"
#include "Ausw/shell/FileChooser.h"
#include "Ausw/shell/ShellRules.h"
#include "Ausw/shell/mdiAusw.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Messaging.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <deque>
#include <map>
#include <memory>

namespace ausw_data {

using kape::ui::RecordingMessagePresenter;
using kape::ui::ScopedMessagePresenter;

constexpr kape::test::Waiter waitFor{20000, 20};

// A clock that moves on by `step` ms each time it is read: a wait of
// seconds passes in a few rounds of at most 50 ms.
class SteppingClock : public kape::serial::Clock {
public:
    explicit SteppingClock(std::int64_t step) : m_step(step) {}
    std::int64_t nowMs() const override { return m_now += m_step; }
    void sleepUntil(std::int64_t deadlineMs) override { m_now = std::max(m_now, deadlineMs); }
    mutable std::int64_t m_now = 0;
    std::int64_t m_step;
};

// Answers the dialogs from queues and records what was asked.
class QueueChooser : public FileChooser {
public:
    std::deque<QString> answers;
    QStringList asked;  // "folder|title", "save|title|start|filter", "open|title|start|filter"
    QString next()
    {
        if (answers.empty())
            return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
    QString chooseFolder(QWidget *, const QString &title, const QString &) override
    {
        asked << QStringLiteral("folder|") + title;
        return next();
    }
    QString chooseSaveFile(QWidget *, const QString &title, const QString &start, const QString &filter,
                           const QString &) override
    {
        asked << QStringLiteral("save|%1|%2|%3").arg(title, start, filter);
        return next();
    }
    QString chooseOpenFile(QWidget *, const QString &title, const QString &start, const QString &filter) override
    {
        asked << QStringLiteral("open|%1|%2|%3").arg(title, start, filter);
        return next();
    }
};

// A view that takes the selected node's key as its Tag.
class PlainView : public AuswView {
public:
    PlainView(ViewKind kind, QWidget *parent) : AuswView(fViewFormName(kind), parent) {}

protected:
    void Form_Load() override { Tag = fMainWindow()->treeView()->fSelectedKey(); }
};

// Every file below a folder with its bytes, by relative name; the
// databases' -wal and -shm files are left out.
inline std::map<QString, QByteArray> folderBytes(const QString &root)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(QLatin1String("-wal")) || p.endsWith(QLatin1String("-shm")))
            continue;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << p.toStdString();
        out[QDir(root).relativeFilePath(p)] = f.readAll();
    }
    return out;
}

// Records besides each box whether the main window was enabled and the
// data folder busy while it showed.
struct WatchingPresenter : RecordingMessagePresenter {
    std::vector<bool> mainEnabled;
    std::vector<bool> busy;
    int present(const kape::ui::MessageRequest &r) override
    {
        mainEnabled.push_back(fMainWindow() && fMainWindow()->form()->isEnabled());
        busy.push_back(gbDataFolderBusy);
        return RecordingMessagePresenter::present(r);
    }
};

// The stand-in logging program.
struct FakeLogger {
    QString log;
    QProcess proc;

    explicit FakeLogger(const QString &dir) : log(dir + QStringLiteral("/fakelogger.log"))
    {
        qputenv("KAPE_FAKELOGGER_LOG", log.toUtf8());
    }
    ~FakeLogger() { stopAll(); }

    static QString program() { return QStringLiteral(KAPE_TOOL_KAPE_FAKELOGGER); }

    // Starts it as this test's child; ignore6: it does not end on command 6.
    void start(bool ignore6 = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAPE_FAKELOGGER_IGNORE6"), ignore6 ? QStringLiteral("1") : QStringLiteral("0"));
        proc.setProcessEnvironment(env);
        proc.start(program(), {});
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(waitFor([] { return fIsProgramRunning(kTitleProtokollierung); }));
        ASSERT_TRUE(waitFor([this] { return lines().contains(QStringLiteral("start ")); }));
    }
    QStringList lines() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Ends whatever runs under the logging program's name.
    void stopAll()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
        for (int k = 0; k < 3 && fIsProgramRunning(kTitleProtokollierung); ++k) {
            fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0);
            kape::test::waitUntil([] { return !fIsProgramRunning(kTitleProtokollierung); }, 5000, 20);
        }
    }
};

// The shell with a project holding events, the main window over plain
// views, the stand-in logging program configured as the logging program.
class DataEnv : public ausw::AuswEnv {
public:
    WatchingPresenter presenter;
    ScopedMessagePresenter scoped{&presenter};
    QueueChooser chooser;
    SteppingClock clock{250};
    FakeLogger logger{root};
    std::unique_ptr<mdiAusw> main;
    qint32 project = 0;

    DataEnv()
    {
        uSetFileChooser(&chooser);
        project = addProject(QStringLiteral("P-1"), QStringLiteral("Lager"));
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(execIn(project, QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, Date_Time, Status) "
                                                       "VALUES (1, 2, ?, '2026-12-01 08:00:00', 1)"),
                               {QStringLiteral("0000000000000000%1").arg(k, 4, 10, QLatin1Char('0'))}));
        }
        QDir().mkpath(data + QStringLiteral("/Notizen"));
        QFile note(data + QStringLiteral("/Notizen/liesmich.txt"));
        EXPECT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("Schluessel im Safe\n");
        note.close();
        const QFileInfo exe(FakeLogger::program());
        set(kProductKey, QStringLiteral("Protokollierpfad"), exe.absolutePath());
        set(kLoggingKey, QStringLiteral("Executable"), exe.fileName());
        gDataPath = data;
    }
    ~DataEnv()
    {
        main.reset();
        logger.stopAll();
        uSetFileChooser(nullptr);
        fDataFolderMoveOps() = DataFolderMoveOps();
        gbDataFolderBusy = false;
    }

    // Opens the projects database and the main window (the projects view).
    void openMain()
    {
        ASSERT_TRUE(fOpenProjekteDB());
        main = std::make_unique<mdiAusw>([](ViewKind kind, QWidget *parent) -> AuswView * {
            return new PlainView(kind, parent);
        });
        main->uSetClock(&clock);
        main->MDIForm_Load();
    }

    void setLogging(int iface, int started, int startAuto)
    {
        set(interfaceKey(iface), QStringLiteral("Started"), started);
        set(interfaceKey(iface), QStringLiteral("StartAuto"), startAuto);
    }

    // The boxes shown so far as "<text>|<title>|<style>" (German texts).
    QStringList boxes() const
    {
        QStringList out;
        for (const auto &r : presenter.requests)
            out << r.text + QLatin1Char('|') + r.title + QLatin1Char('|') + QString::number(r.style);
        return out;
    }
    // The first lines of the boxes' texts.
    QStringList boxHeads() const
    {
        QStringList out;
        for (const auto &r : presenter.requests)
            out << r.text.section(QStringLiteral("\r\n"), 0, 0);
        return out;
    }
    QString datenpfad() const { return get(kProductKey, QStringLiteral("Datenpfad")); }
    int projectCount(const QString &folder) const
    {
        kape::db::Database db;
        if (!db.open(folder + QStringLiteral("/KAPE_Projekte.mdb")))
            return -1;
        kape::db::RecordSet rs = db.openRecordset(QStringLiteral("SELECT * FROM Projekte"));
        int n = 0;
        for (; rs.isValid() && !rs.eof(); rs.moveNext())
            ++n;
        return n;
    }
};

inline std::string s(const QString &q) { return q.toStdString(); }

}  // namespace ausw_data
