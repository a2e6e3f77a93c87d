// The control's properties and methods as a container sees them: setter
// rules, the transmit telegram in its three forms, filters, the synchronous
// calls, persistence and the about box.
#include "tests/buscontrol/ControlRig.h"

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace kape::test;
using Bytes = std::vector<std::uint8_t>;

// Defaults of a control that was never opened. ReceivedTeleLen reads 0 here, but -1 once the port
// is open and nothing has arrived, as the later tests show.
TEST(ControlSurface, FreshControl)
{
    ControlRig rig(PeerProfile::PassiveConverter);
    KeBus32 &c = *rig.control;
    EXPECT_EQ(c.PCAdr(), 240);
    EXPECT_TRUE(c.PCAnswerMode());
    EXPECT_EQ(c.CommPort(), 2);
    EXPECT_EQ(c.Baudrate(), 9600);
    EXPECT_EQ(c.QuittTO(), 90);
    EXPECT_EQ(c.QuittTOLong(), 120);
    EXPECT_TRUE(c.TestForInterface());
    EXPECT_FALSE(c.UseEventNotification());
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(c.TeleAllBytes());
    EXPECT_EQ(c.ReceivedTeleLen(), 0);
    EXPECT_TRUE(c.ReadyForReceive());
    EXPECT_FALSE(c.LineFailed());
    EXPECT_FALSE(c.isModified());
    // All 256 addresses of each of the three filters start open, so every telegram passes until an
    // entry is cleared.
    for (int a = 0; a < 256; ++a) {
        EXPECT_TRUE(c.ShowFunctions(qint16(a)));
        EXPECT_TRUE(c.ShowTargets(qint16(a)));
        EXPECT_TRUE(c.ShowTransmitters(qint16(a)));
    }
}

TEST(ControlSurface, SetterRules)
{
    // Each case names an action, the checks on its result and whether the action must leave the
    // control marked as modified.
    struct Case {
        const char *name;
        std::function<void(ControlRig &)> act;
        std::function<void(ControlRig &)> check;
        // Expected true even for setters whose value is rejected, such as CommPort 0; in these
        // cases only ChangeFilters leaves the flag clear.
        bool marksModified;
    };
    const std::vector<Case> cases = {
        {"CommPort 0 and 257 ignored",
         [](ControlRig &r) { r.control->setCommPort(0); r.control->setCommPort(257); },
         [](ControlRig &r) { EXPECT_EQ(r.control->CommPort(), 2); }, true},
        {"CommPort 256 stored", [](ControlRig &r) { r.control->setCommPort(256); },
         [](ControlRig &r) { EXPECT_EQ(r.control->CommPort(), 256); }, true},
        {"CommPort while open ignored",
         [](ControlRig &r) { ASSERT_EQ(r.control->OpenPort(), 0); r.control->setCommPort(3); },
         [](ControlRig &r) { EXPECT_EQ(r.control->CommPort(), 2); }, true},
        {"TransmitTeleLen 1024 and 0 ignored",
         [](ControlRig &r) {
             // 7 is stored first so the rejected values have something to leave unchanged. The
             // length setter takes neither 1024 nor 0, yet a 1024-character string does reach
             // length 1024.
             r.control->setTransmitTeleLen(7);
             r.control->setTransmitTeleLen(1024);
             r.control->setTransmitTeleLen(0);
         },
         [](ControlRig &r) { EXPECT_EQ(r.control->TransmitTeleLen(), 7); }, true},
        {"1024-character string gives length 1024",
         [](ControlRig &r) { r.control->setTransmitTeleString(QString(1024, QChar('A'))); },
         [](ControlRig &r) {
             // Index 1023 is the last slot and holds 'A', which is 0x41.
             EXPECT_EQ(r.control->TransmitTeleLen(), 1024);
             EXPECT_EQ(r.control->TransmitTeleBytes(1023), 0x41);
         },
         true},
        {"1025-character string cut to 1024",
         [](ControlRig &r) { r.control->setTransmitTeleString(QString(1025, QChar('B'))); },
         [](ControlRig &r) {
             // The 1025th character is dropped, so both the length and the string read back stop
             // at 1024.
             EXPECT_EQ(r.control->TransmitTeleLen(), 1024);
             EXPECT_EQ(r.control->TransmitTeleString().size(), 1024);
         },
         true},
        {"empty string gives length 0", [](ControlRig &r) { r.control->setTransmitTeleString(QString()); },
         [](ControlRig &r) { EXPECT_EQ(r.control->TransmitTeleLen(), 0); }, true},
        {"string in Latin-1: a-umlaut is 228, beyond Latin-1 is '?'",
         [](ControlRig &r) { r.control->setTransmitTeleString(QStringLiteral("\u00E4x\u20AC")); },
         [](ControlRig &r) { EXPECT_EQ(txBody(*r.control), (Bytes{228, 'x', '?'})); }, true},
        {"TransmitTeleBytes keeps the low 8 bits and rebuilds the string",
         [](ControlRig &r) {
             // Seven bytes, a to g, make index 5 valid, so the write there lands and the rebuilt
             // string can be compared whole.
             r.control->setTransmitTeleString(QStringLiteral("abcdefg"));
             // 0x1FF keeps its low 8 bits and stores 0xFF, read back as 255. Indexes 1024 and -1
             // are out of range and change nothing.
             r.control->setTransmitTeleBytes(5, 0x1FF);
             r.control->setTransmitTeleBytes(1024, 7);
             r.control->setTransmitTeleBytes(-1, 7);
         },
         [](ControlRig &r) {
             EXPECT_EQ(r.control->TransmitTeleBytes(5), 255);
             // Out-of-range reads give -1 rather than failing.
             EXPECT_EQ(r.control->TransmitTeleBytes(1024), -1);
             EXPECT_EQ(r.control->TransmitTeleBytes(-1), -1);
             EXPECT_EQ(r.control->TransmitTeleString(), QString::fromLatin1("abcde\xFFg"));
         },
         true},
        {"TransmitTeleArray of I2 taken unchanged",
         [](ControlRig &r) { r.control->setTransmitTeleArray(QVariant::fromValue(QList<qint16>{0x40, 0x102, -1})); },
         [](ControlRig &r) {
             // The array path keeps each 16-bit element as given, so slot 1 reads 0x102 and slot 2
             // reads -1. The string form shows only each low byte: 0x02 and 0xFF.
             EXPECT_EQ(r.control->TransmitTeleLen(), 3);
             EXPECT_EQ(r.control->TransmitTeleBytes(1), 0x102);
             EXPECT_EQ(r.control->TransmitTeleBytes(2), -1);
             EXPECT_EQ(r.control->TransmitTeleString(), QString::fromLatin1("\x40\x02\xFF"));
         },
         true},
        {"TransmitTeleArray of 1024 elements taken",
         [](ControlRig &r) { r.control->setTransmitTeleArray(QVariant::fromValue(QList<qint16>(1024, 9))); },
         [](ControlRig &r) { EXPECT_EQ(r.control->TransmitTeleLen(), 1024); }, true},
        {"TransmitTeleArray of other shapes ignored",
         [](ControlRig &r) {
             // "xy" is what every rejected shape must leave in place: too long (1025 elements),
             // 32-bit elements, a generic variant list, a nested list and a scalar.
             r.control->setTransmitTeleString(QStringLiteral("xy"));
             r.control->setTransmitTeleArray(QVariant::fromValue(QList<qint16>(1025, 1)));
             r.control->setTransmitTeleArray(QVariant::fromValue(QList<qint32>{1, 2, 3}));
             r.control->setTransmitTeleArray(QVariant(QVariantList{1, 2, 3}));
             r.control->setTransmitTeleArray(QVariant::fromValue(QList<QList<qint16>>{{1, 2}, {3, 4}}));
             r.control->setTransmitTeleArray(QVariant(5));
         },
         [](ControlRig &r) { EXPECT_EQ(txBody(*r.control), (Bytes{'x', 'y'})); }, true},
        {"ShowTargets(300) reads FALSE and ignores a set",
         [](ControlRig &r) { r.control->setShowTargets(300, false); r.control->setShowTargets(-1, false); },
         [](ControlRig &r) {
             // Addresses outside 0 to 255 read as false, and a set on them, at 300 or -1, touches
             // no real entry.
             EXPECT_FALSE(r.control->ShowTargets(300));
             for (int a = 0; a < 256; ++a)
                 EXPECT_TRUE(r.control->ShowTargets(qint16(a)));
         },
         true},
        {"ChangeFilters(6, 0) blocks functions and transmitters, not targets",
         [](ControlRig &r) { r.control->ChangeFilters(6, 0); },
         [](ControlRig &r) {
             // 6 is bits 2 and 4. It clears functions and transmitters while targets stay open;
             // value 8 in the next case matches neither.
             for (int a = 0; a < 256; ++a) {
                 EXPECT_FALSE(r.control->ShowFunctions(qint16(a)));
                 EXPECT_FALSE(r.control->ShowTransmitters(qint16(a)));
                 EXPECT_TRUE(r.control->ShowTargets(qint16(a)));
             }
         },
         false},
        {"ChangeFilters with other bits does nothing",
         [](ControlRig &r) { r.control->ChangeFilters(8, 0); },
         [](ControlRig &r) { EXPECT_TRUE(r.control->ShowFunctions(7)); }, false},
        {"PCAnswerMode TRUE after FALSE",
         [](ControlRig &r) { r.control->setPCAnswerMode(false); r.control->setPCAnswerMode(true); },
         [](ControlRig &r) { EXPECT_TRUE(r.control->PCAnswerMode()); }, true},
        {"PCAdr on a closed port only stored",
         [](ControlRig &r) { r.control->setPCAdr(17); },
         [](ControlRig &r) {
             // Nothing is written to the line while it is closed; the address is only kept.
             EXPECT_EQ(r.control->PCAdr(), 17);
             EXPECT_TRUE(r.line->writtenBytes().empty());
         },
         true},
        {"QuittTO and QuittTOLong stored",
         [](ControlRig &r) { r.control->setQuittTO(30); r.control->setQuittTOLong(200); },
         [](ControlRig &r) {
             EXPECT_EQ(r.control->QuittTO(), 30);
             EXPECT_EQ(r.control->QuittTOLong(), 200);
         },
         true},
        {"Baudrate while open sets the line up again",
         [](ControlRig &r) { ASSERT_EQ(r.control->OpenPort(), 0); r.control->setBaudrate(19200); },
         [](ControlRig &r) {
             // Both the property and the fake line report the new rate, so the change reaches the
             // open line at once.
             EXPECT_EQ(r.control->Baudrate(), 19200);
             EXPECT_EQ(r.line->baudrate(), 19200);
         },
         true},
    };
    // Each case gets its own rig, so no case sees another's port or settings.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControlRig rig(PeerProfile::PassiveConverter);
        c.act(rig);
        c.check(rig);
        // Checked after every action, so that rejected writes are tested for the modified flag
        // too.
        EXPECT_EQ(rig.control->isModified(), c.marksModified);
    }
}

TEST(ControlSurface, ReceivedTelegramThroughTheProperties)
{
    ControlRig rig(PeerProfile::PassiveConverter);
    KeBus32 &c = *rig.control;
    ASSERT_EQ(c.OpenPort(), 0);
    // With the port open and no telegram yet, the length and every byte read -1 and the string is
    // empty.
    EXPECT_EQ(c.ReceivedTeleLen(), -1);
    EXPECT_EQ(c.ReceivedTeleBytes(0), -1);
    EXPECT_EQ(c.ReceivedTeleString(), QString());
    // 40 13 11 10: the checksum 7C sits at slot Len.
    const std::int64_t at = rig.clock.peek();
    // The frame carries 0x10 twice while the body holds it once, so the length comes out 4, not 5.
    rig.line->injectInput({0x02, 0x40, 0x13, 0x11, 0x10, 0x10, 0x7C, 0x03});
    // The 0x06 byte, five virtual ms later, is what gives the received status 6.
    rig.line->scheduleInput(at + 5, {0x06});
    c.WaitForReceive(1000);
    EXPECT_EQ(c.ReceivedTeleLen(), 4);
    EXPECT_EQ(c.ReceivedTeleStatus(), 6);
    EXPECT_EQ(rig.rxBody(), (Bytes{0x40, 0x13, 0x11, 0x10}));
    // Slot Len, here 4, still reads the checksum; one past it, slot 5, reads -1.
    EXPECT_EQ(c.ReceivedTeleBytes(4), 0x7C);
    EXPECT_EQ(c.ReceivedTeleBytes(5), -1);
    EXPECT_EQ(c.ReceivedTeleBytes(-1), -1);
    EXPECT_EQ(c.ReceivedTeleString(), QString::fromLatin1("\x40\x13\x11\x10"));
    // The ticks equal the clock value read before injecting, since the fake clock had not moved
    // when the telegram arrived.
    EXPECT_EQ(c.ReceivedTeleTimerTicks(), qint32(at));
    // Storing a telegram clears ReadyForReceive.
    EXPECT_FALSE(c.ReadyForReceive());

    // Nothing within the wait: status 0xF001, at once when the wait is short.
    const std::int64_t before = rig.clock.peek();
    c.WaitForReceive(40);
    EXPECT_EQ(c.ReceivedTeleStatus(), KeBus32Status::TELE_STATUS_NOTHING);
    // An unchanged peek() is how "at once" shows on the virtual clock: the 40 ms wait consumed no
    // time.
    EXPECT_EQ(rig.clock.peek(), before);
    // ... and none of the earlier telegram's bytes are handed out.
    EXPECT_EQ(c.ReceivedTeleLen(), -1);
    EXPECT_EQ(c.ReceivedTeleBytes(0), -1);
    EXPECT_EQ(c.ReceivedTeleString(), QString());
    // The same after a wait that ran its whole window.
    rig.line->injectInput({0x02, 0xFF, 0x13, 0x11, 0xDD, 0x03});
    c.WaitForReceive(1000);
    ASSERT_EQ(c.ReceivedTeleLen(), 3);
    // A second wait with no new input reports nothing, even though the previous wait stored a
    // telegram.
    c.WaitForReceive(1000);
    EXPECT_EQ(c.ReceivedTeleStatus(), KeBus32Status::TELE_STATUS_NOTHING);
    EXPECT_EQ(c.ReceivedTeleLen(), -1);
    EXPECT_EQ(c.ReceivedTeleBytes(0), -1);
    // Only a telegram that does not pass the filters: 0xF001 and length -1.
    c.setShowFunctions(0x13, false);
    rig.line->injectInput({0x02, 0xFF, 0x13, 0x11, 0xDD, 0x03});
    c.WaitForReceive(1000);
    EXPECT_EQ(c.ReceivedTeleStatus(), KeBus32Status::TELE_STATUS_NOTHING);
    EXPECT_EQ(c.ReceivedTeleLen(), -1);
}

TEST(ControlSurface, TransmitAndReceiveOnANak)
{
    ControlRig rig(PeerProfile::PassiveConverter);
    KeBus32 &c = *rig.control;
    ASSERT_EQ(c.OpenPort(), 0);
    rig.line->addStation(0x40, StationReply::Nak, 3);
    // The telegram ends in 0xF0, which is the default PCAdr of 240, and the scheduled answer
    // begins with the same byte.
    c.setTransmitTeleArray(QList<qint16>{0x40, 0x02, 0xF0});
    rig.line->scheduleInput(rig.clock.peek() + 50, FakeSerialLine::frame({0xF0, 0x10, 0x40}));
    c.TransmitAndReceive(2000);
    // The NAK from station 0x40 gives transmit status 21, and no answer is handed out afterwards.
    EXPECT_EQ(c.TransmitTeleStatus(), 21);
    EXPECT_EQ(c.ReceivedTeleStatus(), KeBus32Status::TELE_STATUS_NOTHING);
    // The same with an ACK receives the answer.
    rig.line->addStation(0x40, StationReply::Ack, 3);
    c.TransmitAndReceive(2000);
    EXPECT_EQ(c.TransmitTeleStatus(), 6);
    EXPECT_EQ(c.ReceivedTeleStatus(), 6);
    EXPECT_EQ(rig.rxBody(), (Bytes{0xF0, 0x10, 0x40}));
}

TEST(ControlSurface, OpenCloseResultsAndBeeps)
{
    ControlRig rig(PeerProfile::PassiveConverter);
    KeBus32 &c = *rig.control;
    EXPECT_EQ(c.OpenPort(), KeBus32Status::OPEN_OK);
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(c.interfaceKind(), KeBus32Status::IF_KIND_PASSIVE);
    EXPECT_EQ(c.OpenPort(), KeBus32Status::OPEN_ALREADY_OPEN);
    EXPECT_EQ(c.ClosePort(), KeBus32Status::CLOSE_OK);
    EXPECT_EQ(c.ClosePort(), KeBus32Status::CLOSE_NOT_OPEN);
    // Four calls leave only two beeps, each 1200 Hz for 500 ms, so the repeated open and close do
    // not beep.
    EXPECT_EQ(rig.beeps, (std::vector<std::pair<int, int>>{{1200, 500}, {1200, 500}}));
    // Each peer profile gives its own open result. Nothing attached gives no interface and kind
    // none; a busy line gives a plain failure.
    ControlRig none(PeerProfile::NothingAttached);
    EXPECT_EQ(none.control->OpenPort(), KeBus32Status::OPEN_NO_INTERFACE);
    EXPECT_EQ(none.control->interfaceKind(), KeBus32Status::IF_KIND_NONE);
    ControlRig busy(PeerProfile::Busy);
    EXPECT_EQ(busy.control->OpenPort(), KeBus32Status::OPEN_FAILED);
}

TEST(ControlSurface, PersistedProperties)
{
    ControlRig a(PeerProfile::PassiveConverter);
    a.control->setUseEventNotification(true);
    a.control->setTestForInterface(false);
    a.control->setCommPort(5);
    const QVariantMap saved = a.control->saveProperties();
    // Only these two keys are saved. CommPort, set just above, is left out, which is why the
    // second control still reads 2.
    EXPECT_EQ(saved.keys(), (QStringList{"TestForInterface", "UseEventNotification"}));

    ControlRig b(PeerProfile::PassiveConverter);
    b.control->loadProperties(saved);
    EXPECT_TRUE(b.control->UseEventNotification());
    EXPECT_FALSE(b.control->TestForInterface());
    EXPECT_EQ(b.control->CommPort(), 2);
    // The watch thread sees the loaded value.
    b.line->setIdleWaitsBlock(true);
    // Re-enabled after loading false, so this open starts the watch thread.
    b.control->setTestForInterface(true);
    ASSERT_EQ(b.control->OpenPort(), 0);
    EXPECT_TRUE(b.control->watchThreadRunning());
    EXPECT_EQ(b.control->ClosePort(), 0);

    ControlRig c(PeerProfile::PassiveConverter);
    // An empty map leaves both persisted properties at their defaults.
    c.control->loadProperties({});
    EXPECT_FALSE(c.control->UseEventNotification());
    EXPECT_TRUE(c.control->TestForInterface());
}

TEST(ControlSurface, AboutBox)
{
    ControlRig rig(PeerProfile::PassiveConverter);
    // The caller owns the dialog, and the unique_ptr deletes it at the end of the test.
    std::unique_ptr<QWidget> dialog(rig.control->createAboutDialog());
    ASSERT_TRUE(qobject_cast<QDialog *>(dialog.get()));
    EXPECT_TRUE(dialog->isModal());
    QStringList texts;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("KeBus32 Control")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Version 2.20")));
    // Headless: returns without waiting for a click.
    rig.control->AboutBox();
}

TEST(ControlSurface, AutomationDates)
{
    struct Case {
        double date;
        QDateTime time;
    };
    // Day 0 is the base date and day 2 falls two days later. The fraction is the time of day: .5
    // is noon and .25 is 6:00.
    const std::vector<Case> cases = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {2.0, QDateTime(QDate(1900, 1, 1), QTime(0, 0))},
        {45000.5, QDateTime(QDate(2023, 3, 15), QTime(12, 0))},
        {46000.25, QDateTime(QDate(2025, 12, 9), QTime(6, 0))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KeBus32::dateTimeFromAutomation(c.date), c.time) << c.date;
        // Both directions are checked, so each case is a round trip; EXPECT_DOUBLE_EQ allows for
        // rounding in the conversion.
        EXPECT_DOUBLE_EQ(KeBus32::automationFromDateTime(c.time), c.date) << c.date;
    }
    // NaN has no date, so the result is an invalid QDateTime.
    EXPECT_FALSE(KeBus32::dateTimeFromAutomation(std::nan("")).isValid());
}
