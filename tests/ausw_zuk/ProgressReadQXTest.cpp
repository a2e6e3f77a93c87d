// The controller read-out form: the image it reads against the fake
// controller, its fault table, the hand-over with the logging program, and
// what the parse leaves in Zuordnungen.
#include "tests/ausw_zuk/ReadOutRig.h"

#include "tests/support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace zuktest;

namespace {

// Size of one memory bank of the fake controller; bank n starts at address n * kBank, which is how
// `base` is worked out in the image test.
constexpr int kBank = FakeController::kBank;
const Bytes kWake{0xFF, 0x07, 0xF0};
const Bytes kPresence{0x40, 0x02, 0xF0};
// kProbe has the same bytes as blockRead(0), so for bank 0 the first block read in the dialogue
// repeats the probe's bytes exactly.
const Bytes kProbe{0x40, 0x03, 0xF0, 0x01, 0x00, 0x00};
const Bytes kFinish{0xFF, 0x08, 0xF0};

// Builds the expected read frame for one block: the address goes into the last two bytes, high
// byte first; for example 0x1A0 gives 0x01 then 0xA0, and 32 gives 0x00 then 0x20.
Bytes blockRead(int address)
{
    return {0x40, 0x03, 0xF0, 0x01, std::uint8_t(address / 256), std::uint8_t(address % 256)};
}

// n copies of the same frame, for the three-fold wake, finish and retry frames.
std::vector<Bytes> repeat(const Bytes &b, int n) { return std::vector<Bytes>(std::size_t(n), b); }

// Joins frame lists in the given order into one expected dialogue.
std::vector<Bytes> cat(std::initializer_list<std::vector<Bytes>> parts)
{
    std::vector<Bytes> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fills the controller from `from` up to `to` with code records 1000, 1001 ...
// and answers how many were written.
int fillCodes(FakeController &c, int from, int to)
{
    int n = 0;
    // Only whole 8-byte records that end at or before `to` are written: from 0 to 0x2F0 gives 94
    // codes (1000 to 1093), from 0 to 8 gives one, and from == to gives none.
    for (int a = from; a + 8 <= to; a += 8, ++n) {
        const Bytes r = codeRecord(1000 + n);
        std::copy(r.begin(), r.end(), c.memory.begin() + a);
    }
    return n;
}

// True when the read-out left its memory image file behind after the run.
bool imageLeft() { return QFileInfo::exists(frmProgressReadQX::fImagePath()); }

} // namespace

TEST(ProgressReadQX, ImageEqualsTheControllerMemory)
{
    struct Case {
        const char *name;
        PeerProfile profile;
        int bank;
        int end;   // address of the end block; -1 none (full bank)
    };
    const Case cases[] = {
        {"passive, bank 0", PeerProfile::PassiveConverter, 0, 0x2F0},
        {"active, bank 0", PeerProfile::ActiveInterface, 0, 0x2F0},
        {"passive, bank 1", PeerProfile::PassiveConverter, 1, kBank + 0x1A0},
        {"active, bank 1", PeerProfile::ActiveInterface, 1, kBank + 0x1A0},
        {"passive, empty memory", PeerProfile::PassiveConverter, 1, kBank},
        {"passive, full bank", PeerProfile::PassiveConverter, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReadOutRig rig(c.profile);
        // First address of the bank under test; the image below it must come back as zeros.
        const int base = c.bank * kBank;
        // Bank 0 is cleared so the bytes after the codes are zeros rather than whatever the fake
        // controller starts with.
        if (c.bank == 0)
            std::fill(rig.controller.memory.begin(), rig.controller.memory.begin() + kBank, 0x00);
        // The full-bank case writes codes only into the first 80 bytes, which is 10 records, and
        // has no end block anywhere.
        const int codes = fillCodes(rig.controller, base, c.end < 0 ? base + 80 : c.end);
        if (c.end >= 0)
            std::fill(rig.controller.memory.begin() + c.end, rig.controller.memory.begin() + c.end + 16, 0xFF);
        rig.attachController();

        EXPECT_TRUE(rig.run());
        ASSERT_TRUE(rig.imageSeen);
        // The image includes the end block; without one it runs to the bank's end. Example: bank 1
        // with end kBank + 0x1A0 gives kBank + 0x1B0 bytes.
        const int imageEnd = c.end < 0 ? base + kBank : c.end + 16;
        ASSERT_EQ(rig.image.size(), imageEnd);
        EXPECT_EQ(rig.image.left(base), QByteArray(base, '\0'));
        EXPECT_EQ(rig.image.mid(base),
                  QByteArray(reinterpret_cast<const char *>(rig.controller.memory.data()) + base, imageEnd - base));
        // The probe and one read per block, up to the end block or the bank's last.
        EXPECT_EQ(rig.controller.reads, 1 + (imageEnd - base) / 16);
        // Progress never goes above 50 during the read and stands at exactly 50 at the end.
        EXPECT_LE(rig.form->fProgressPeak(), 50.0);
        EXPECT_EQ(rig.form->fProgress(), 50.0);
        EXPECT_FALSE(rig.form->vbu->Connected());
        // The port comes from the resolver applied to InterfaceAtCom, which the rig sets to 3.
        EXPECT_EQ(rig.line->lastPath(), "/dev/fakeCOM3");

        // The parse: every code as a row read from the controller; the image
        // is gone. A bank without an end block ends the parse with 50301/50305.
        EXPECT_EQ(int(rig.assignments().size()), codes);
        if (codes > 0) {
            // Row format from assignments(): identification 1, interface 1, code 1000,
            // DatenHerkunft 2, empty Beschreibung.
            EXPECT_EQ(rig.assignments().front(), "1/1/1000/2/");
        }
        EXPECT_FALSE(imageLeft());
        if (c.end < 0)
            EXPECT_EQ(rig.messages(), std::vector<std::string>{"50301, 50305 / 50300"});
        else
            EXPECT_TRUE(rig.messages().empty());
        EXPECT_TRUE(aInterface[1].bQXUpdated);
        EXPECT_TRUE(aInterface[1].dLastQXUpdate.isValid());
        const auto d = rig.dialogue();
        // Nine frames at least: three wakes, presence, probe, one block read and three finish
        // frames.
        ASSERT_GE(d.size(), 9u);
        EXPECT_EQ(std::vector<Bytes>(d.begin(), d.begin() + 5),
                  cat({repeat(kWake, 3), {kPresence}, {kProbe}}));
        EXPECT_EQ(d[5], blockRead(base));
        EXPECT_EQ(std::vector<Bytes>(d.end() - 3, d.end()), repeat(kFinish, 3));
    }
}

TEST(ProgressReadQX, FaultTable)
{
    enum Fault { Silent, PresenceRefused, BlockUnanswered, ShortAnswer, BusyPort, PortEmpty, PortText, PortZero, Port300 };
    struct Case {
        const char *name;
        Fault fault;
        std::string message;
        std::vector<Bytes> dialogue;   // empty: not checked beyond "no port opened"
        // Only checked when false; then openCount must be zero.
        bool portOpened;
    };
    const std::vector<Case> cases = {
        {"silent controller", Silent, "50301, 50303 / 50300",
         cat({repeat(kWake, 3), repeat(kPresence, 3), repeat(kFinish, 3)}), true},
        {"presence refused", PresenceRefused, "50301, 50303 / 50300",
         cat({repeat(kWake, 3), repeat(kPresence, 3), repeat(kFinish, 3)}), true},
        {"block unanswered three times", BlockUnanswered, "50301, 50304 / 50300",
         cat({repeat(kWake, 3), {kPresence, kProbe, blockRead(0), blockRead(16)}, repeat(blockRead(32), 3),
              repeat(kFinish, 3)}),
         true},
        {"short answer", ShortAnswer, "50301, 50304 / 50300",
         cat({repeat(kWake, 3), {kPresence, kProbe, blockRead(0)}, repeat(blockRead(16), 3), repeat(kFinish, 3)}),
         true},
        {"busy port", BusyPort, "50301, 50302 / 50300", {}, true},
        {"InterfaceAtCom empty", PortEmpty, "50301, 50302 / 50300", {}, false},
        {"InterfaceAtCom not a number", PortText, "50301, 50302 / 50300", {}, false},
        {"InterfaceAtCom 0", PortZero, "50301, 50302 / 50300", {}, false},
        {"InterfaceAtCom 300", Port300, "50301, 50302 / 50300", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the busy-port case uses the Busy profile; every other fault runs over a passive
        // converter.
        ReadOutRig rig(c.fault == BusyPort ? PeerProfile::Busy : PeerProfile::PassiveConverter);
        // Logging runs on the interface and must get it back in every case.
        rig.env.set(interfaceKey(1), QStringLiteral("Started"), 1);
        // Bank 0 is zeroed so the partial images checked below hold known bytes.
        std::fill(rig.controller.memory.begin(), rig.controller.memory.begin() + kBank, 0x00);
        switch (c.fault) {
        // Silent and BusyPort attach no controller, so nothing on the line answers.
        case Silent:
        case BusyPort:
            break;
        case PresenceRefused:
            // A station at 0x40 that refuses, with no responder behind it, so the presence tries
            // fail.
            rig.line->addStation(0x40, StationReply::Nak, 2);
            break;
        case BlockUnanswered:
            // The read of block 32 gets no reply; the expected dialogue shows it tried three times
            // after blocks 0 and 16.
            rig.controller.unanswered = {32};
            rig.attachController();
            break;
        case ShortAnswer:
            // The answer to block 16 comes back short, after block 0 was read in full.
            rig.controller.shortAnswers = {{16, 15}};
            rig.attachController();
            break;
        case PortEmpty:
            // This value and the next three are InterfaceAtCom settings that fail before any port
            // is opened.
            rig.env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), QStringLiteral(""));
            break;
        case PortText:
            rig.env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), QStringLiteral("x"));
            break;
        case PortZero:
            rig.env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), 0);
            break;
        case Port300:
            rig.env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), 300);
            break;
        }
        // Fake-clock time before the run, used to bound how long the failing dialogue waited.
        const std::int64_t start = rig.clock.peek();

        EXPECT_FALSE(rig.run());
        EXPECT_FALSE(rig.imageSeen);   // no parse
        // The first message is the question about stopping logging, shown because Started is 1;
        // the second is the case's failure.
        EXPECT_EQ(rig.messages(), (std::vector<std::string>{"50310, 50311 / 50312", c.message}));
        // Exactly two posts in this order, and Started ends at 1 again, so logging is handed back
        // even though the read failed.
        EXPECT_EQ(rig.logging.posts, (std::vector<std::pair<int, int>>{{3, 0}, {4, 0}}));
        EXPECT_EQ(rig.env.get(interfaceKey(1), QStringLiteral("Started")), QStringLiteral("1"));
        EXPECT_FALSE(rig.form->vbu->Connected());
        EXPECT_FALSE(aInterface[1].bQXUpdated);
        EXPECT_TRUE(rig.assignments().empty());
        if (!c.portOpened) {
            EXPECT_EQ(rig.line->openCount(), 0);
        }
        if (!c.dialogue.empty())
            EXPECT_EQ(rig.dialogue(), c.dialogue);
        else
            EXPECT_TRUE(rig.dialogue().empty());
        // A partial image stays for the next read-out to delete; an empty
        // one goes.
        EXPECT_EQ(imageLeft(), c.fault == BlockUnanswered || c.fault == ShortAnswer);
        if (c.fault == BlockUnanswered) {
            QFile f(frmProgressReadQX::fImagePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // Blocks 0 and 16 were read from the zeroed bank before block 32 went unanswered, so
            // 32 zero bytes.
            EXPECT_EQ(f.readAll(), QByteArray(32, '\0'));
        }
        if (c.fault == ShortAnswer) {
            QFile f(frmProgressReadQX::fImagePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // Only block 0 was kept; the short answer for block 16 added nothing.
            EXPECT_EQ(f.size(), 16);
        }
        // Silent: after each presence try nothing was acknowledged, so no
        // waits of two seconds; refused: 100 ms after each.
        if (c.fault == Silent || c.fault == PresenceRefused) {
            // The bound on the fake clock is 12000 ms in all.
            EXPECT_LT(rig.clock.peek() - start, 6000 + 3 * 2000);
        }
    }
}

// A memory image file that cannot be written: a message naming the file and
// the reason, no port opened, logging given back.
TEST(ProgressReadQX, AnImageFileThatCannotBeWrittenIsNamed)
{
    enum Setup { FolderInTheWay, NoDataFolder };
    for (const Setup setup : {FolderInTheWay, NoDataFolder}) {
        SCOPED_TRACE(setup == FolderInTheWay ? "a folder of that name" : "no data folder");
        ReadOutRig rig;
        rig.attachController();
        rig.env.set(interfaceKey(1), QStringLiteral("Started"), 1);
        if (setup == FolderInTheWay)
            ASSERT_TRUE(QDir().mkpath(frmProgressReadQX::fImagePath() + QStringLiteral("/x")));
        else
            gDataPath = rig.env.root + QStringLiteral("/gone");
        const QString image = frmProgressReadQX::fImagePath();
        EXPECT_FALSE(rig.run());
        const auto shown = rig.messages();
        ASSERT_EQ(shown.size(), 2u);
        // rfind with position 0 is a prefix check; the "?" marks a text line outside numbersOf's
        // ranges, so it appears as written, with the file path and a colon before the reason.
        EXPECT_EQ(shown[1].rfind("5602, 6200, ?3004, " + image.toStdString() + ": ", 0), 0u) << shown[1];
        // The title's numbers close the string, taking its last eight characters.
        EXPECT_EQ(shown[1].substr(shown[1].size() - 8), " / 50300") << shown[1];
        EXPECT_EQ(rig.line->openCount(), 0);
        EXPECT_EQ(rig.logging.posts, (std::vector<std::pair<int, int>>{{3, 0}, {4, 0}}));
        EXPECT_FALSE(aInterface[1].bQXUpdated);
        // Neither case may leave a file at the image path.
        EXPECT_FALSE(QFileInfo(image).isFile());
    }
}

TEST(ProgressReadQX, HandOverWithTheLoggingProgram)
{
    enum Setup { StartedZero, StartedMissing, AnswerNo, AnswerCancel, NotRunning, StopLate, StopAndRestart, RestartRefused };
    struct Case {
        const char *name;
        Setup setup;
        // Expected return of run(2), and also the expected bQXUpdated for interface 2.
        bool result;
        std::vector<std::pair<int, int>> posts;
        std::vector<std::string> messages;
        bool portOpened;
    };
    const std::vector<Case> cases = {
        {"Started 0", StartedZero, true, {}, {}, true},
        {"Started missing", StartedMissing, true, {}, {}, true},
        {"answer No", AnswerNo, false, {}, {"50310, 50311 / 50312", "50320, 50321 / 50322"}, false},
        {"answer Cancel", AnswerCancel, false, {}, {"50310, 50311 / 50312", "50320, 50321 / 50322"}, false},
        {"Started 1, no logging program", NotRunning, false, {{3, 1}, {3, 1}, {3, 1}},
         {"50310, 50311 / 50312", "50330 / 50331"}, false},
        // The stop is not confirmed within the tries: the start follows it, so
        // a logging program that stops late starts again.
        {"stop confirmed late", StopLate, false, {{3, 1}, {3, 1}, {3, 1}, {4, 1}},
         {"50310, 50311 / 50312", "50330 / 50331"}, false},
        {"stop and restart", StopAndRestart, true, {{3, 1}, {4, 1}}, {"50310, 50311 / 50312"}, true},
        {"restart refused", RestartRefused, true, {{3, 1}, {4, 1}, {4, 1}, {4, 1}},
         {"50310, 50311 / 50312", "50340 / 50341"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReadOutRig rig(PeerProfile::PassiveConverter, 2);
        std::fill(rig.controller.memory.begin(), rig.controller.memory.begin() + kBank, 0x00);
        // One code at address 0 and the end block at 16, so a successful read gives the single row
        // "1/2/1000/2/".
        fillCodes(rig.controller, 0, 8);
        std::fill(rig.controller.memory.begin() + 16, rig.controller.memory.begin() + 32, 0xFF);
        rig.attachController();
        const QString key = interfaceKey(2);
        switch (c.setup) {
        case StartedZero:
            break;
        case StartedMissing:
            // Started is removed, not zeroed, and this case still reads as if logging were off.
            fDeleteRegValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Started"));
            break;
        case AnswerNo:
            rig.env.set(key, QStringLiteral("Started"), 1);
            rig.presenter.answers = {vbNo};
            break;
        case AnswerCancel:
            rig.env.set(key, QStringLiteral("Started"), 1);
            rig.presenter.answers = {vbCancel};
            break;
        case NotRunning:
            rig.env.set(key, QStringLiteral("Started"), 1);
            // Each post returns kPostNotRunning; the expected posts show three stop tries and then
            // a give-up.
            rig.logging.running = false;
            break;
        case StopLate:
            rig.env.set(key, QStringLiteral("Started"), 1);
            // Started never drops to 0, so the stop is tried three times and a start follows.
            rig.logging.stops = false;
            break;
        case StopAndRestart:
            rig.env.set(key, QStringLiteral("Started"), 1);
            break;
        case RestartRefused:
            rig.env.set(key, QStringLiteral("Started"), 1);
            // Started never returns to 1: the read still succeeds, start is posted three times,
            // and a message follows.
            rig.logging.starts = false;
            break;
        }
        const std::int64_t start = rig.clock.peek();
        EXPECT_EQ(rig.run(2), c.result);
        EXPECT_EQ(rig.logging.posts, c.posts);
        EXPECT_EQ(rig.messages(), c.messages);
        EXPECT_EQ(rig.line->openCount() > 0, c.portOpened);
        EXPECT_EQ(aInterface[2].bQXUpdated, c.result);
        if (c.result) {
            EXPECT_EQ(rig.assignments(), std::vector<std::string>{"1/2/1000/2/"});
        }
        if (c.setup == NotRunning) {   // three tries at once, without waits
            // Posts to a program that is not running cost no time on the fake clock.
            EXPECT_EQ(rig.clock.peek(), start);
        }

        // A second activation starts nothing.
        const auto posts = rig.logging.posts;
        const auto frames = rig.line->framesWritten().size();
        const auto shown = rig.presenter.requests.size();
        rig.form->Form_Activate();
        EXPECT_EQ(rig.logging.posts, posts);
        EXPECT_EQ(rig.line->framesWritten().size(), frames);
        EXPECT_EQ(rig.presenter.requests.size(), shown);
    }
}

// The pause after the dialogue lasts until the clock's second has advanced
// by two, across a minute too: from x.500 s it ends at (x + 2).000 s.
TEST(ProgressReadQX, PauseEndsTwoSecondsOnAtTheSecond)
{
    // Starts inside a second, at its last millisecond and exactly on a second; the expected ends
    // are 1 060 000, 1 061 000 and 1 062 000 ms.
    for (const std::int64_t startMs : {std::int64_t(1'058'500), std::int64_t(1'059'999), std::int64_t(1'060'000)}) {
        SCOPED_TRACE(startMs);
        ReadOutRig rig;
        // A bad port fails before any bus traffic, so the only time that passes is the pause.
        rig.env.set(interfaceKey(1), QStringLiteral("InterfaceAtCom"), QStringLiteral("x"));   // fails at once
        rig.clock.advanceTo(startMs);
        EXPECT_FALSE(rig.run());
        // Rounds down to the second, then adds two seconds.
        EXPECT_EQ(rig.clock.peek(), (startMs / 1000 + 2) * 1000);
    }
}

// The form cannot be closed while it works.
TEST(ProgressReadQX, RefusesToCloseWhileBusy)
{
    ReadOutRig rig;
    std::fill(rig.controller.memory.begin(), rig.controller.memory.begin() + kBank, 0x00);
    rig.attachController();
    int closeTries = 0;
    bool visibleAfterClose = false;
    rig.line->setResponder([&](const Bytes &body) {
        // Matches the six-byte read whose last byte is 0x10, the block at address 16, and only the
        // first time it is seen.
        if (body.size() == 6 && body[1] == 0x03 && body[5] == 0x10 && closeTries == 0) {
            ++closeTries;
            // Queued, so the close runs from the event loop while the read-out is still
            // mid-dialogue.
            QMetaObject::invokeMethod(rig.form.get(), [&] {
                rig.form->close();
                rig.form->reject();
                // Records whether the form stayed shown and busy right after both close attempts.
                visibleAfterClose = rig.form->isVisible() && rig.form->fBusy();
            }, Qt::QueuedConnection);
        }
        // The controller still answers every frame, so the read-out completes.
        return rig.controller.reply(body);
    });
    EXPECT_TRUE(rig.run());
    EXPECT_EQ(closeTries, 1);
    EXPECT_TRUE(visibleAfterClose);
    // Once the read-out is over, the form has closed.
    EXPECT_FALSE(rig.form->isVisible());
}

#if defined(KAPE_TOOL_KAPE_FAKELOGGER)
// A logging program that acts on the stop only after 4 s, later than the
// read-out's three tries: the read-out gives up with 50330, and every
// interface that logged logs again.
TEST(ProgressReadQX, ALoggingProgramThatStopsLateLogsAgain)
{
    ausw::AuswEnv env;
    const qint32 project = env.addProject(QStringLiteral("1"), QStringLiteral("Project"));
    ASSERT_TRUE(gWS.OpenDatabase(gdbEval, env.eventDb(project), true)) << gWS.lastError().toStdString();
    // Both interfaces log on port 3, so both must log again once the late stop is followed by a
    // start.
    for (const int n : {1, 2}) {
        env.set(interfaceKey(n), QStringLiteral("InterfaceAtCom"), 3);
        env.set(interfaceKey(n), QStringLiteral("Started"), 1);
    }
    kape::ui::RecordingMessagePresenter presenter;   // Yes: stop the logging
    kape::ui::ScopedMessagePresenter scoped(&presenter);

    QProcess logger;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    // The fake logger waits this many milliseconds before it acts on a stop.
    penv.insert(QStringLiteral("KAPE_FAKELOGGER_STOP_DELAY_MS"), QStringLiteral("4000"));
    logger.setProcessEnvironment(penv);
    logger.start(QStringLiteral(KAPE_TOOL_KAPE_FAKELOGGER), {});
    ASSERT_TRUE(logger.waitForStarted());
    // Polls every 20 ms, for up to 30 s, until the logging program can be found by its title.
    ASSERT_TRUE(kape::test::waitUntil([] { return fIsProgramRunning(kTitleProtokollierung); }, 30000, 20));

    auto started = [](int n) {
        return fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("Started")).trimmed();
    };
    QElapsedTimer since;
    since.start();
    {
        frmProgressReadQX form;
        form.uStartReadQX(1);
        EXPECT_FALSE(form.fReadQXOK);
    }
    const qint64 gaveUp = since.elapsed();
    ASSERT_EQ(presenter.requests.size(), 2u);
    // The second message, after the stop question, is the give-up.
    EXPECT_EQ(zuktest::ReadOutRig::numbersOf(presenter.requests[1].text), "50330");
    // The stop acts 4 s after it was first posted: look from 6 s on. Within
    // 10 s of the message both interfaces log again, and stay so.
    kape::test::waitUntil([&] { return since.elapsed() >= 6000; }, 10000, 50);
    // Remaining part of the 10 s allowed after giving up, never below zero; for example a give-up
    // at 3000 ms checked at 6000 ms leaves 7000 ms.
    const int left = int(std::max<qint64>(0, 10000 - (since.elapsed() - gaveUp)));
    EXPECT_TRUE(kape::test::waitUntil([&] { return started(1) == QLatin1String("1"); }, left, 50))
        << started(1).toStdString();
    // A plain 500 ms wait, since the condition never holds, to show Started stays at 1.
    kape::test::waitUntil([] { return false; }, 500, 50);
    EXPECT_EQ(started(1).toStdString(), "1");
    EXPECT_EQ(started(2).toStdString(), "1");

    // Closes the logging program, killing it if it has not finished within 10 s.
    fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0);
    if (!logger.waitForFinished(10000)) {
        logger.kill();
        logger.waitForFinished();
    }
    gdbEval.close();
}
#endif

// An interface number outside 1 to 4 reads nothing and touches no state.
TEST(ProgressReadQX, InterfaceOutsideOneToFour)
{
    // Just below the range, just above it, and a negative number.
    for (const qint16 n : {qint16(0), qint16(5), qint16(-1)}) {
        ReadOutRig rig;
        rig.attachController();
        rig.form->uStartReadQX(n);
        EXPECT_FALSE(rig.form->fReadQXOK);
        EXPECT_EQ(rig.line->openCount(), 0);
        EXPECT_TRUE(rig.logging.posts.empty());
        EXPECT_TRUE(rig.presenter.requests.empty());
    }
}
