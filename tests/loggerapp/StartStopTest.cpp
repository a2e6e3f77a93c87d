// Starting and stopping logging on an interface, the tray form's load, the
// commands of the evaluation program and a failing line, against temporary
// event databases and bus control doubles.
#include "tests/loggerapp/AppTestEnv.h"

#include "logger/CommandReceiver.h"
#include "logger/EventWriter.h"
#include "logger/frmProto.h"
#include "platform/ui/MessagePresenter.h"
#include "platform/messaging/LocalEndpoint.h"
#include "shared/Messaging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace loggerapp;

namespace {

const std::vector<std::uint8_t> kCard{0x12, 0x34, 0xAB, 0x00, 0xFF};
// Card id text that each card row from cardAt is expected to carry; the tests also insert it as
// CodeCardDoor in Zuordnungen to give that card a description (Alice or Bob).
const std::string kCardId = "01020304101100001515";

// cardAt and codeAt put the module number in the third byte and grantTo in the first; the other
// bytes are fixed. Each test's expected rows show which module and door a telegram ends up as.
ReceivedTelegram cardAt(int module) { return telegram({64, 36, std::uint8_t(module), 0x12, 0x34, 0xAB, 0x00, 0xFF}); }
ReceivedTelegram grantTo(int module) { return telegram({std::uint8_t(module), 38, 64, 2, 20, 30}); }
ReceivedTelegram codeAt(int module) { return telegram({64, 36, std::uint8_t(module), 0x12, 0xFF, 0xFF, 0xFF}); }

// The bus set-up for logging, in its order, for port n.
std::vector<std::string> loggingSetUp(int port)
{
    // Compared with EXPECT_EQ, so both order and count matter: 6 leading calls, 48 from the loop,
    // 5 more, then Port, Events1 and Open, 62 in all.
    std::vector<std::string> v{"F1=0", "F2=0", "F4=0", "T255", "T64", "S64"};
    // Each k from 1 to 8 adds six calls in this fixed order; k = 1 gives T1, T17, S1, S17, S193,
    // T193.
    for (int k = 1; k <= 8; ++k) {
        for (const std::string &s : {"T" + std::to_string(k), "T" + std::to_string(k + 16), "S" + std::to_string(k),
                                     "S" + std::to_string(k + 16), "S" + std::to_string(k + 192),
                                     "T" + std::to_string(k + 192)})
            v.push_back(s);
    }
    for (const char *s : {"U36", "U38", "U21", "U19", "PCAnswer0"})
        v.push_back(s);
    // The port comes last but two, so loggingSetUp(3) ends with "Port3", "Events1", "Open".
    v.push_back("Port" + std::to_string(port));
    v.push_back("Events1");
    v.push_back("Open");
    return v;
}

// Rows as rig.env.rows joins them with '|'. The second column is 0 for start and stop rows, which
// is the AccessMode the trigger in FailedStopRowStillStops tests for. The third column holds text
// 2102 for a start and 2101 for a stop; the spooled stop row's codeCardId matches the latter.
std::string startRow(int n) { return std::to_string(n) + "|0|" + fGetText(2102).toStdString() + "|-|-|-|-"; }
std::string stopRow(int n) { return std::to_string(n) + "|0|" + fGetText(2101).toStdString() + "|-|-|-|-"; }

// What the program writes to its standard error stream (its notices
// without a notification area) while this object lives.
class StderrCapture {
public:
    // Flushing before the redirect keeps output already buffered out of the capture. dup keeps the
    // real descriptor 2 so that restore can put it back.
    StderrCapture()
    {
        std::fflush(stderr);
        m_file.open();
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    // Restores even when text() was never called, so later tests write to the real stderr again.
    ~StderrCapture() { restore(); }
    // Restores first, which flushes anything still buffered into the file. The seek is needed
    // because descriptor 2 shared the file's offset, which now sits at the end of what was
    // written.
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    // m_saved = -1 marks the stream as already restored, so text() and the destructor can both
    // call this, and text() can be called twice.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Three passes, so that events posted while earlier queued events are handled also run before the
// test checks their effects.
void flushEvents()
{
    for (int k = 0; k < 3; ++k)
        QCoreApplication::processEvents();
}

// Interface n with project, port and found port; settings read as at start-up.
struct Rig {
    // Member order matters: scoped is built after presenter and points to it, and it is destroyed
    // before presenter, so no box ever reaches a presenter that is gone.
    AppEnv env;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    FakeBuses buses;
    qint32 id = 0;

    Rig() { id = env.addProject(QStringLiteral("P1")); }
    // Interface settings must already be in env, through setInterface, before this runs. The port
    // list defaults to {3}; an empty list sets bNoComFound. Form_Load comes last because it reads
    // the settings and ports set up here.
    void load(frmProto &form, std::vector<int> portsFound = {3})
    {
        uLoadInterfaceSettings();
        aComPorts = {};
        for (std::size_t k = 0; k < portsFound.size(); ++k)
            aComPorts[k] = qint16(portsFound[k]);
        bNoComFound = portsFound.empty();
        form.Form_Load();
    }
};

} // namespace

// Index 0 of fProtoKonfChanged and trayStatus stands for interface 1: its started flag,
// aProtoInterface[1] and bus[0].
TEST(LoggerStartStop, RowsFlagsFiltersAndIcon)
{
    Rig rig;
    ASSERT_TRUE(rig.env.execIn(rig.id, QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung) VALUES (2, 1, ?, 'Alice')"),
                               {QString::fromStdString(kCardId)}));
    rig.env.setInterface(1, rig.id, 3, false, false);
    frmProto form(rig.buses.factory());
    rig.load(form);
    FakeBus &bus = *rig.buses.bus[0];
    EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_STOPPED);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
    // Loading does not start an interface whose settings say neither start automatically nor
    // started last time, so the bus stays untouched.
    EXPECT_TRUE(bus.calls.empty());

    ASSERT_TRUE(form.fProtoKonfChanged(0, true));
    EXPECT_EQ(bus.calls, loggingSetUp(3));
    EXPECT_TRUE(bus.connected);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("1"));
    EXPECT_TRUE(aProtoInterface[1].bStarted);
    EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_RUNNING);
    // The icon resource is 1000 plus the mask of running interfaces: interface 1 alone gives 1001,
    // and the next test shows 1 and 3 giving 1005.
    EXPECT_EQ(form.trayIconResource(), 1001);
    // Only the Basiswerte flag of the started interface is set; interface 2's flag stays 0.
    EXPECT_NE(rig.env.scalar(rig.id, QStringLiteral("SELECT ProtoOverInt1 FROM Basiswerte")).toInt(), 0);
    EXPECT_EQ(rig.env.scalar(rig.id, QStringLiteral("SELECT ProtoOverInt2 FROM Basiswerte")).toInt(), 0);

    bus.deliver(cardAt(17));
    bus.deliver(grantTo(17));
    bus.deliver(codeAt(3)); // waits for an answer until the stop

    bus.calls.clear();
    ASSERT_TRUE(form.fProtoKonfChanged(0, false));
    // Stopping turns event notification off, closes the port and turns notification back on for
    // the next start.
    EXPECT_EQ(bus.calls, (std::vector<std::string>{"Events0", "Close", "Events1"}));
    EXPECT_FALSE(bus.connected);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
    EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_STOPPED);
    EXPECT_EQ(form.trayIconResource(), 1000);

    const std::string user = fGetText(2100).toStdString();
    // The card row takes Alice from Zuordnungen. The pending code from codeAt(3) is written only
    // at the stop, with the default user text 2100, and lands just before the stop row.
    EXPECT_EQ(rig.env.rows(rig.id), (std::vector<std::string>{
                                        startRow(1),
                                        "1|2|" + kCardId + "|Alice|17|KRV 1 Door 1|1",
                                        "1|1|12|" + user + "|3|PAD 3 Door 3|8",
                                        stopRow(1),
                                    }));
    // Telegrams after the stop are dropped.
    bus.deliver(cardAt(18));
    // The bus stays the same object after the stop, but nothing is listening to it any more.
    EXPECT_EQ(rig.env.rows(rig.id).size(), 4u);
    // A stop of a stopped interface changes nothing.
    bus.calls.clear();
    // Stopping an interface that is already stopped still returns true, with no bus calls and no
    // box.
    EXPECT_TRUE(form.fProtoKonfChanged(0, false));
    EXPECT_TRUE(bus.calls.empty());
    EXPECT_TRUE(rig.presenter.requests.empty());
}

TEST(LoggerStartStop, TwoInterfacesShowTheirIcon)
{
    Rig rig;
    rig.env.setInterface(1, rig.id, 3, false, false);
    rig.env.setInterface(3, rig.id, 4, false, false);
    frmProto form(rig.buses.factory());
    rig.load(form, {3, 4});
    ASSERT_TRUE(form.fProtoKonfChanged(0, true));
    ASSERT_TRUE(form.fProtoKonfChanged(2, true));
    // Interfaces 1 and 3 are bits 0 and 2: 1 + 4 = 5. The icon is 1000 + 5 = 1005, and 1004 once
    // interface 1 has stopped.
    EXPECT_EQ(form.fGetActiveIntMask(), 5);
    EXPECT_EQ(form.trayIconResource(), 1005);
    ASSERT_TRUE(form.fProtoKonfChanged(0, false));
    EXPECT_EQ(form.trayIconResource(), 1004);
    // Interface 3's Basiswerte flag is still set while it runs.
    EXPECT_NE(rig.env.scalar(rig.id, QStringLiteral("SELECT ProtoOverInt3 FROM Basiswerte")).toInt(), 0);
    ASSERT_TRUE(form.fProtoKonfChanged(2, false));
}

TEST(LoggerStartStop, PortThatDoesNotOpen)
{
    Rig rig;
    rig.env.setInterface(2, rig.id, 3, false, false);
    frmProto form(rig.buses.factory());
    rig.load(form);
    // Interface 2 is index 1 and uses bus[1].
    FakeBus &bus = *rig.buses.bus[1];
    // A nonzero open result makes the start fail; the box shows this code in hex.
    bus.openResult = 0xF005;
    EXPECT_FALSE(form.fProtoKonfChanged(1, true));
    ASSERT_EQ(rig.presenter.requests.size(), 1u);
    const auto &box = rig.presenter.requests[0];
    // The box text begins with text 50031, then CRLF, then text 50025, followed by the failure
    // code.
    EXPECT_TRUE(box.text.startsWith(fGetText(50031) + QStringLiteral("\r\n") + fGetText(50025))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("0xF005"))) << box.text.toStdString();
    EXPECT_EQ(box.title, fGetText(50036));
    EXPECT_EQ(box.style, 16u);
    EXPECT_FALSE(bus.connected);
    EXPECT_EQ(rig.env.started(2), QStringLiteral("0"));
    EXPECT_FALSE(aProtoInterface[2].bStarted);
    // Interface 2 never ran, so the icon stays at its base value.
    EXPECT_EQ(form.trayIconResource(), 1000);
    // The start row stays without a stop row.
    EXPECT_EQ(rig.env.rows(rig.id), (std::vector<std::string>{startRow(2)}));
}

TEST(LoggerStartStop, InterfaceWithoutPortDoesNotStart)
{
    Rig rig;
    frmProto form(rig.buses.factory());
    rig.load(form);
    // Set straight into the table after loading, with port 0, so there is no port to open.
    aProtoInterface[1] = {rig.id, 0, false, false, rig.env.eventDb(rig.id)};
    // It fails before any bus call, without a box, and before a start row is written. This differs
    // from the failed open above, which leaves a start row.
    EXPECT_FALSE(form.fStartInterface(0));
    EXPECT_TRUE(rig.buses.bus[0]->calls.empty());
    EXPECT_TRUE(rig.presenter.requests.empty());
    EXPECT_FALSE(form.fProtoKonfChanged(0, true));
    EXPECT_TRUE(rig.env.rows(rig.id).empty());
}

TEST(LoggerStartStop, FailedStopRowStillStops)
{
    Rig rig;
    // The trigger lets the first AccessMode 0 row (the start row) through and aborts every later
    // one while it exists.
    rig.env.setInterface(1, rig.id, 3, false, false);
    // The second start or stop row (the stop row) is refused.
    ASSERT_TRUE(rig.env.execIn(rig.id, QStringLiteral(
        "CREATE TRIGGER refuse_stop BEFORE INSERT ON StdEval WHEN NEW.AccessMode = 0 AND "
        "(SELECT COUNT(*) FROM StdEval WHERE AccessMode = 0) >= 1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    frmProto form(rig.buses.factory());
    rig.load(form);
    FakeBus &bus = *rig.buses.bus[0];
    ASSERT_TRUE(form.fProtoKonfChanged(0, true));
    // Created after the start, so only what the stop and the writer report is captured.
    StderrCapture err;
    // The stop does not wait for the database: the refused stop row is told
    // by the writer's notice afterwards, not by the stop.
    EXPECT_TRUE(form.fProtoKonfChanged(0, false));
    // waitForClosing returns false here because the writer could not store its stop row. After the
    // trigger is dropped it returns true.
    EXPECT_FALSE(EventWriter::waitForClosing());
    const QString spoolPath = EventWriter::spoolPathFor(rig.env.eventDb(rig.id), 1);
    const QString told = err.text();
    // Text 2502 is filled with interface 1 (in both arguments) and the spool file path.
    EXPECT_TRUE(told.contains(fGetText(2502).arg(1).arg(1).arg(spoolPath))) << told.toStdString();
    EXPECT_FALSE(bus.connected);
    // The port closed with event notification off, then switched back on
    // for the next start.
    ASSERT_GE(bus.calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(bus.calls.end() - 3, bus.calls.end()),
              (std::vector<std::string>{"Events0", "Close", "Events1"}));
    EXPECT_TRUE(bus.eventNotification);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
    EXPECT_FALSE(aProtoInterface[1].bStarted);
    EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_STOPPED);
    EXPECT_EQ(form.trayIconResource(), 1000);
    EXPECT_FALSE(form.logging(0).isOpen());
    EXPECT_TRUE(rig.presenter.requests.empty());
    // The stop row is kept for the next start on this database.
    const auto spooled = EventWriter::readSpoolFile(spoolPath);
    ASSERT_EQ(spooled.size(), 1u);
    // The spooled row is the stop row, because it carries the stop text 2101 as its codeCardId.
    EXPECT_EQ(spooled[0].codeCardId, fGetText(2101));
    // A new start works again.
    ASSERT_TRUE(rig.env.execIn(rig.id, QStringLiteral("DROP TRIGGER refuse_stop")));
    // The next start on this database writes the spooled stop row first, so the rows read start,
    // stop, start, stop and not two starts in a row.
    EXPECT_TRUE(form.fProtoKonfChanged(0, true));
    EXPECT_TRUE(form.fProtoKonfChanged(0, false));
    EXPECT_TRUE(EventWriter::waitForClosing());
    EXPECT_EQ(rig.env.rows(rig.id),
              (std::vector<std::string>{startRow(1), stopRow(1), startRow(1), stopRow(1)}));
}

TEST(LoggerStartStop, RestartQuestion)
{
    Rig rig;
    rig.env.setInterface(1, rig.id, 3, false, false);
    frmProto form(rig.buses.factory());
    rig.load(form);
    ASSERT_TRUE(form.fProtoKonfChanged(0, true));
    // Answers are used in order: the first restart question gets No, the second gets Yes.
    rig.presenter.answers = {kape::ui::IDNO, kape::ui::IDYES};
    // Starting an interface that is already running asks whether to restart; style 35 is what the
    // form shows for this question.
    EXPECT_TRUE(form.fProtoKonfChanged(0, true)); // No: keeps logging, no new rows
    EXPECT_EQ(rig.presenter.requests.back().style, 35u);
    EXPECT_TRUE(rig.buses.bus[0]->connected);
    EXPECT_TRUE(form.fProtoKonfChanged(0, true)); // Yes: stop row, then a new start row
    EXPECT_TRUE(rig.buses.bus[0]->connected);
    // The evaluation program's start of a logging interface asks nothing.
    const std::size_t asked = rig.presenter.requests.size();
    // The evaluation program's start of a running interface neither asks nor restarts: the final
    // rows show no extra start or stop.
    EXPECT_TRUE(form.fProtoKonfChangedByAuswertung(0, true));
    EXPECT_EQ(rig.presenter.requests.size(), asked);
    ASSERT_TRUE(form.fProtoKonfChanged(0, false));
    EXPECT_EQ(rig.env.rows(rig.id), (std::vector<std::string>{startRow(1), stopRow(1), startRow(1), stopRow(1)}));
}

TEST(LoggerStartStop, TrayLoad)
{
    enum Db { Good, Broken };
    struct Case {
        const char *name;
        // Port -1 means interface 2 with project 0 on port 2. Any other value is the port of
        // project P1.
        qint32 port;       // -1: no project, port 2
        bool startAuto;
        bool started;
        Db db;
        quint16 openResult;
        int answer;        // to the resume question
        // expected
        int status;
        const char *startedAfter;
        std::vector<int> messages; // first text number of each box
        // -1 skips the row count, for a broken database file that cannot be read.
        int rows;                  // rows in StdEval
    };
    // The Broken cases overwrite the event database with plain text before loading, so opening it
    // fails and box 50021 is shown.
    const std::vector<Case> cases{
        {"automatic start", 3, true, false, Good, 0, 0, TRAYSTATUS_RUNNING, "1", {}, 1},
        {"automatic start, database fails", 3, true, false, Broken, 0, 0, TRAYSTATUS_STOPPED, "0", {50021}, -1},
        {"automatic start, port fails", 3, true, true, Good, 0xF001, 0, TRAYSTATUS_STOPPED, "0", {50031}, 2},
        {"logged last time, resume", 3, false, true, Good, 0, kape::ui::IDYES, TRAYSTATUS_RUNNING, "1", {50011}, 1},
        {"logged last time, no resume", 3, false, true, Good, 0, kape::ui::IDNO, TRAYSTATUS_STOPPED, "0", {50011}, 0},
        {"resume, database fails", 3, false, true, Broken, 0, kape::ui::IDYES, TRAYSTATUS_STOPPED, "0", {50011, 50021}, -1},
        {"stopped last time", 3, false, false, Good, 0, 0, TRAYSTATUS_STOPPED, "0", {}, 0},
        {"project without port", 0, true, true, Good, 0, 0, TRAYSTATUS_NO_PORT, "0", {}, 0},
        {"no project, port", -1, false, false, Good, 0, 0, TRAYSTATUS_NO_PROJECT, "0", {}, 0},
    };
    for (const Case &c : cases) {
        Rig rig;
        if (c.port < 0)
            rig.env.setInterface(2, 0, 2, false, false);
        else
            rig.env.setInterface(2, rig.id, c.port, c.startAuto, c.started);
        // Truncating the file and writing text over its start leaves a file that is not a
        // database.
        if (c.db == Broken) {
            QFile f(rig.env.eventDb(rig.id));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("this is not a database, just some text that fills the first page");
        }
        // Only cases that ask the resume question queue an answer; otherwise the presenter's list
        // stays empty.
        if (c.answer)
            rig.presenter.answers.push_back(c.answer);
        BusControlFactory base = rig.buses.factory();
        // Wraps the factory so that each bus gets its open result the moment it is built.
        // Form_Load may already open the port before the test could reach the bus.
        frmProto form([&](int i) {
            auto b = base(i);
            static_cast<FakeBus &>(*b).openResult = c.openResult;
            return b;
        });
        rig.load(form, {3});
        EXPECT_EQ(form.trayStatus(1), c.status) << c.name;
        // The status line's text is text 2070 plus the status. It is enabled only for statuses 1
        // and 2.
        EXPECT_EQ(form.statusLine(1)->text(), fGetText(2070 + c.status)) << c.name;
        EXPECT_EQ(form.statusLine(1)->isEnabled(), c.status == 1 || c.status == 2) << c.name;
        EXPECT_EQ(rig.env.started(2), QString::fromLatin1(c.startedAfter)) << c.name;
        EXPECT_EQ(aProtoInterface[2].bStarted, c.startedAfter[0] == '1') << c.name;
        // Interface 2 alone is bit 1, so a running interface gives icon 1000 + 2 = 1002.
        EXPECT_EQ(form.trayIconResource(), c.startedAfter[0] == '1' ? 1002 : 1000) << c.name;
        std::vector<int> shown;
        for (const auto &r : rig.presenter.requests) {
            // Records, for each box, the lowest text number from 50000 to 50299 whose non-empty
            // text starts the box's text.
            for (int nr = 50000; nr < 50300; ++nr) {
                if (!fGetText(nr).isEmpty() && r.text.startsWith(fGetText(nr))) {
                    shown.push_back(nr);
                    break;
                }
            }
        }
        EXPECT_EQ(shown, c.messages) << c.name;
        // The flush makes the count below include the start row the writer may still hold.
        form.logging(1).writer().flush(); // the start row of a running interface is on its way
        if (c.rows >= 0) {
            EXPECT_EQ(int(rig.env.rows(rig.id).size()), c.rows) << c.name;
        }
        // Only interface 2 is set up, so indices 0, 2 and 3 have no tray status.
        for (int i : {0, 2, 3})
            EXPECT_EQ(form.trayStatus(i), TRAYSTATUS_NONE) << c.name;
    }
}

TEST(LoggerStartStop, CommandsAndRequery)
{
    Rig rig;
    rig.env.setInterface(1, rig.id, 3, false, false);
    frmProto form(rig.buses.factory());
    rig.load(form);
    FakeBus &bus = *rig.buses.bus[0];

    // The second argument 0 makes the command act on interface 1 here.
    fWindowProc(cmdStartProtokollierung, 0);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("1"));
    EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_RUNNING);
    bus.calls.clear();
    fWindowProc(cmdStartProtokollierung, 0); // already logging: nothing
    EXPECT_TRUE(bus.calls.empty());
    // Commands 7 and 2, and a stop with argument 9, are expected to change nothing: no bus calls,
    // and the interface keeps running.
    fWindowProc(7, 0);
    fWindowProc(2, 0);
    fWindowProc(cmdStopProtokollierung, 9);
    EXPECT_TRUE(bus.calls.empty());
    EXPECT_EQ(rig.env.started(1), QStringLiteral("1"));

    // The assignments change in the database; events after the requery carry them.
    bus.deliver(cardAt(17));
    bus.deliver(grantTo(17));
    // Bob is inserted while logging runs. The first card row still shows the default user text
    // 2100 and only the row after cmdRequeryDG shows Bob.
    ASSERT_TRUE(rig.env.execIn(rig.id, QStringLiteral("INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung) VALUES (2, 1, ?, 'Bob')"),
                               {QString::fromStdString(kCardId)}));
    fWindowProc(cmdRequeryDG, 0);
    bus.deliver(cardAt(17));
    bus.deliver(grantTo(17));

    fWindowProc(cmdStopProtokollierung, 0);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
    EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_STOPPED);
    // A stop while not logging is ignored, so there is still one stop row.
    fWindowProc(cmdStopProtokollierung, 0); // not logging: nothing
    const std::string user = fGetText(2100).toStdString();
    EXPECT_EQ(rig.env.rows(rig.id), (std::vector<std::string>{
                                        startRow(1),
                                        "1|2|" + kCardId + "|" + user + "|17|KRV 1 Door 1|1",
                                        "1|2|" + kCardId + "|Bob|17|KRV 1 Door 1|1",
                                        stopRow(1),
                                    }));

    fWindowProc(cmdStartProtokollierung, 0);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("1"));
    // Closing ends the form and stops the running interface, without a box.
    fWindowProc(cmdCloseProtokollierung, 0);
    EXPECT_TRUE(form.isEnding());
    EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
    EXPECT_FALSE(bus.connected);
    EXPECT_TRUE(rig.presenter.requests.empty());
}

namespace {
// Answers every box with its default button, and sends a command to the
// form while the first box is open (a command arriving during a start).
class CommandDuringBox : public kape::ui::MessagePresenter {
public:
    frmProto *form = nullptr;
    FakeBus *bus = nullptr;
    int boxes = 0;
    bool ranInside = false;
    // The start command is posted from inside the first box. ranInside tells whether it ran at
    // once, which is judged by any new bus call.
    int present(const kape::ui::MessageRequest &r) override
    {
        if (boxes++ == 0) {
            const auto before = bus->calls.size();
            fWindowProc(cmdStartProtokollierung, 0);
            flushEvents();
            ranInside = bus->calls.size() != before;
        }
        return r.defaultResult();
    }
};
} // namespace

TEST(LoggerStartStop, CommandDuringAStartWaits)
{
    Rig rig;
    rig.env.setInterface(1, rig.id, 3, false, false);
    frmProto form(rig.buses.factory());
    // The interface is not started by loading; the start is left to fProtoKonfChanged below.
    rig.load(form);
    FakeBus &bus = *rig.buses.bus[0];
    CommandDuringBox presenter;
    presenter.form = &form;
    presenter.bus = &bus;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    bus.openResult = 0xF001;
    // The failed open brings up a box, and the command sent from that box is held back until the
    // start returns.
    EXPECT_FALSE(form.fProtoKonfChanged(0, true)); // its failure box is open while the command comes
    EXPECT_FALSE(presenter.ranInside);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
    // Cleared before the held command runs, so that command's start succeeds.
    bus.openResult = 0;
    flushEvents(); // now the command runs
    EXPECT_TRUE(bus.connected);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("1"));
    form.uEndLogging();
}

TEST(LoggerStartStop, LineFailureStopsTheInterface)
{
    Rig rig;
    // Starts automatically at load, so it is already logging before the line fails.
    rig.env.setInterface(1, rig.id, 3, true, false);
    frmProto form(rig.buses.factory());
    rig.load(form);
    FakeBus &bus = *rig.buses.bus[0];
    ASSERT_EQ(rig.env.started(1), QStringLiteral("1"));
    // The code telegram waits for an answer; the failure writes it out before the stop row.
    bus.deliver(codeAt(2));
    bus.lineReason = QStringLiteral("/dev/ttyUSB0: the device hung up");
    StderrCapture notice;
    bus.failLine();
    // The notice names the interface, the device and the reason.
    EXPECT_TRUE(notice.text().contains(fGetText(2520).arg(QStringLiteral("1"), bus.lineReason)))
        << notice.text().toStdString();
    EXPECT_FALSE(bus.connected);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
    EXPECT_EQ(form.trayStatus(0), TRAYSTATUS_STOPPED);
    EXPECT_EQ(form.trayIconResource(), 1000);
    const std::string user = fGetText(2100).toStdString();
    EXPECT_EQ(rig.env.rows(rig.id),
              (std::vector<std::string>{startRow(1), "1|1|12|" + user + "|2|PAD 2 Door 2|8", stopRow(1)}));
}

// Telegrams that reached the machine before a stop are logged, at every
// end: the input queue is read before the stop switches event notification
// off (which purges it), and a telegram cut off is told in bytes.
TEST(LoggerStartStop, EveryEndLogsWhatReachedTheMachine)
{
    struct Case {
        const char *name;
        std::function<void(frmProto &)> end;
    };
    const std::vector<Case> cases{
        {"the interface's stop", [](frmProto &f) { f.uStopInterface(0); }},
        {"command 4", [](frmProto &) { fWindowProc(cmdStopProtokollierung, 0); }},
        {"the program's end", [](frmProto &f) { f.uEndLogging(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Each case starts afresh with its own Rig and an automatic start.
        rig.env.setInterface(1, rig.id, 3, true, false);
        frmProto form(rig.buses.factory());
        rig.load(form);
        FakeBus &bus = *rig.buses.bus[0];
        ASSERT_EQ(rig.env.started(1), QStringLiteral("1"));
        // These telegrams sit unread in the bus input queue. They must be read before the stop
        // switches notification off, or they are lost.
        bus.inQueue = {cardAt(17), grantTo(17), codeAt(3)};
        // A five-byte fragment is left over; notice 5401 reports interface 1 and those 5 bytes.
        bus.partialBytes = 5;
        StderrCapture notice;
        c.end(form);
        flushEvents();
        // Waits until the writer has written the rows before they are read.
        EventWriter::waitForClosing();
        EXPECT_TRUE(notice.text().contains(fGetText(5401).arg(1).arg(5))) << notice.text().toStdString();
        EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
        const std::string user = fGetText(2100).toStdString();
        EXPECT_EQ(rig.env.rows(rig.id), (std::vector<std::string>{startRow(1), "1|2|" + kCardId + "|" + user + "|17|KRV 1 Door 1|1",
                                                                  "1|1|12|" + user + "|3|PAD 3 Door 3|8", stopRow(1)}));
    }
}

TEST(LoggerStartStop, PendingCodeTimer)
{
    Rig rig;
    rig.env.setInterface(1, rig.id, 3, true, false);
    // A setting of "1" gives gFalseCodeCheckMs 1000, which is also the interval of the pending
    // timer.
    rig.env.set(kLoggingKey, QStringLiteral("FalseCodeCheck"), QStringLiteral("1"));
    frmProto form(rig.buses.factory());
    rig.load(form);
    EXPECT_EQ(gFalseCodeCheckMs, 1000);
    // The automatic start at load starts the timer; uEndLogging stops it.
    EXPECT_TRUE(form.pendingTimer().isActive());
    EXPECT_EQ(form.pendingTimer().intervalMs(), 1000);
    form.uEndLogging();
    EXPECT_FALSE(form.pendingTimer().isActive());
}

namespace {
// Answers every box with its default button after a nested event loop, as
// a real message box has; the first box runs `duringFirst` before its loop.
class BoxWithLoop : public kape::ui::MessagePresenter {
public:
    std::function<void()> duringFirst;
    int boxes = 0;
    int present(const kape::ui::MessageRequest &r) override
    {
        // boxes counts every box, whether or not duringFirst is set.
        if (boxes++ == 0 && duringFirst)
            duringFirst();
        // The nested loop runs for 300 ms, so queued input such as the rest of a frame or the
        // socket closing is handled while the box is "open".
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        return r.defaultResult();
    }
};
} // namespace

// Two commands from the evaluation program on one connection; the first
// one's start fails and shows a box while its frame is still being
// delivered, and meanwhile the sender closes the connection. Both commands
// are carried out, in order, nothing counts as malformed, and the program
// goes on.
TEST(LoggerStartStop, CommandOverTheEndpointWithABox)
{
    Rig rig;
    rig.env.setInterface(1, rig.id, 3, false, false);
    frmProto form(rig.buses.factory());
    rig.load(form);
    FakeBus &bus = *rig.buses.bus[0];
    BoxWithLoop presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);
    // Hooking routes commands from the endpoint to fWindowProc, as though they were window
    // messages.
    ASSERT_TRUE(fHookMainWindow(kTitleProtokollierung, fWindowProc));

    QLocalSocket sender;
    // Inside the first box the bus is made to open, so the second command's start succeeds, and
    // the sender drops the connection while the frames are still being handled.
    presenter.duringFirst = [&] {
        bus.openResult = 0;
        sender.disconnectFromServer();
    };
    int malformed = 0;
    auto spy = QObject::connect(kape::messaging::MessagingEvents::instance(),
                                &kape::messaging::MessagingEvents::malformedInput, [&] { ++malformed; });
    bus.openResult = 0xF001;
    // Both frames are sent in one write to test that two commands on one connection are each
    // carried out.
    sender.connectToServer(kape::messaging::endpointPath(kTitleProtokollierung), QIODevice::WriteOnly);
    ASSERT_TRUE(sender.waitForConnected(5000));
    sender.write(kape::messaging::encodeFrame({WM_KAPE, cmdStartProtokollierung, 0})
                 + kape::messaging::encodeFrame({WM_KAPE, cmdStartProtokollierung, 0}));
    sender.flush();

    QDeadlineTimer deadline(10000);
    // Polls for at most 10 s, with each processEvents call limited to 20 ms, until the second
    // command's start has set the flag.
    while (rig.env.started(1) != QStringLiteral("1") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Only the first, failing start shows a box; the second start succeeds.
    EXPECT_EQ(presenter.boxes, 1);
    EXPECT_TRUE(bus.connected);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("1"));
    EXPECT_EQ(malformed, 0);
    // Disconnected here, before the spy's lambda captures go out of scope.
    QObject::disconnect(spy);

    // The endpoint still takes commands.
    EXPECT_EQ(fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdStopProtokollierung, 0), kPostOk);
    QDeadlineTimer second(10000);
    while (rig.env.started(1) != QStringLiteral("0") && !second.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(rig.env.started(1), QStringLiteral("0"));
    // The hook and the endpoint are released before logging ends, so no command reaches a form
    // that is shutting down.
    uUnhookMainWindow();
    uReleaseProgramEndpoint();
    form.uEndLogging();
}
