// The controller read-out form over the fake line, with a fake access
// controller behind it, a fake logging program that answers the stop and
// start commands through `Started`, recorded messages and a project event
// database as gdbEval.
#pragma once

#include "tests/ausw_shell/AuswTestEnv.h"
#include "tests/support/FakeController.h"
#include "tests/support/FakeSerialLine.h"

#include "Ausw/databasis/frmProgressReadQX.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"
#include "shared/Messaging.h"

#include <QTimer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zuktest {

using Bytes = std::vector<std::uint8_t>;
using kape::test::FakeClock;
using kape::test::FakeController;
using kape::test::FakeSerialLine;
using kape::test::PeerProfile;
using kape::test::StationReply;

// The logging program as the read-out meets it: it acts on the commands a
// moment later (when events are let through) by writing `Started`.
struct FakeLogging {
    int interfaceNr = 1;
    bool running = true;
    bool stops = true;    // a stop command sets Started 0
    bool starts = true;   // a start command sets Started 1
    std::vector<std::pair<int, int>> posts;

    short post(int command, int argument)
    {
        posts.emplace_back(command, argument);
        if (!running)
            return kPostNotRunning;
        const int n = interfaceNr;
        if (command == cmdStopProtokollierung && stops)
            QTimer::singleShot(0, [n] { fSetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("Started"), 0); });
        if (command == cmdStartProtokollierung && starts)
            QTimer::singleShot(0, [n] { fSetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("Started"), 1); });
        return kPostOk;
    }
};

struct ReadOutRig {
    ausw::AuswEnv env;
    qint32 project = 0;
    FakeClock clock;
    FakeController controller;
    FakeLogging logging;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    FakeSerialLine *line = nullptr;
    QByteArray image;   // as the bus dialogue left it
    bool imageSeen = false;
    std::unique_ptr<frmProgressReadQX> form;

    explicit ReadOutRig(PeerProfile profile = PeerProfile::PassiveConverter, int interfaceNr = 1)
    {
        project = env.addProject(QStringLiteral("1"), QStringLiteral("Project"));
        EXPECT_TRUE(gWS.OpenDatabase(gdbEval, env.eventDb(project), true)) << gWS.lastError().toStdString();
        logging.interfaceNr = interfaceNr;
        env.set(interfaceKey(interfaceNr), QStringLiteral("InterfaceAtCom"), 3);
        env.set(interfaceKey(interfaceNr), QStringLiteral("Started"), 0);

        auto fake = std::make_unique<FakeSerialLine>(clock, profile);
        line = fake.get();
        frmProgressReadQX::Options o;
        o.bus.line = std::move(fake);
        o.bus.clock = &clock;
        o.bus.deviceResolver = [](int n) { return "/dev/fakeCOM" + std::to_string(n); };
        o.bus.beeper = [](int, int) {};
        o.post = [this](int c, int a) { return logging.post(c, a); };
        o.imageRead = [this](const QByteArray &bytes) {
            image = bytes;
            imageSeen = true;
        };
        form = std::make_unique<frmProgressReadQX>(std::move(o));
    }
    ~ReadOutRig()
    {
        form.reset();
        gdbEval.close();
    }

    // The controller answers on the bus.
    void attachController()
    {
        line->addStation(0x40, StationReply::Ack, 2);
        line->setResponder([this](const Bytes &body) { return controller.reply(body); });
    }

    bool run(qint16 n = 1)
    {
        form->uStartReadQX(n);
        return form->fReadQXOK;
    }

    // Frames of the dialogue (to the controller or to all stations), in order.
    std::vector<Bytes> dialogue() const
    {
        std::vector<Bytes> out;
        for (const Bytes &f : line->framesWritten())
            if (!f.empty() && (f[0] == 0x40 || f[0] == 0xFF))
                out.push_back(f);
        return out;
    }

    // The messages shown, each as its text lines' numbers joined "a, b".
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto &r : presenter.requests)
            out.push_back(numbersOf(r.text) + " / " + numbersOf(r.title));
        return out;
    }

    // Texts back to the numbers that gave them (texts of this form's range).
    static std::string numbersOf(const QString &text)
    {
        static const int ranges[][2] = {{1200, 1213}, {2600, 2613}, {3100, 3136}, {5600, 5699}, {6200, 6200}, {50050, 50052},
                                        {50230, 50252}, {50290, 50345}, {50480, 50501}};
        QStringList parts;
        for (const QString &line : text.split(QStringLiteral("\r\n"))) {
            if (line.isEmpty())
                continue;
            QString found = QStringLiteral("?") + line;
            for (const auto &r : ranges)
                for (int nr = r[0]; nr <= r[1]; ++nr)
                    if (!fGetText(nr).isEmpty() && fGetText(nr) == line)
                        found = QString::number(nr);
            parts << found;
        }
        return parts.join(QStringLiteral(", ")).toStdString();
    }

    // Rows of Zuordnungen: "ident/interface/code/herkunft/beschreibung".
    static std::vector<std::string> assignments()
    {
        std::vector<std::string> out;
        kape::db::Query q = gdbEval.query(QStringLiteral(
            "SELECT Identification, InterfaceNr, CodeCardDoor, DatenHerkunft, Beschreibung FROM Zuordnungen "
            "WHERE Identification <> 3 ORDER BY Identification, InterfaceNr, CodeCardDoor"));
        while (q.next())
            out.push_back(QStringLiteral("%1/%2/%3/%4/%5")
                              .arg(q.value(0).toInt())
                              .arg(q.value(1).toInt())
                              .arg(q.value(2).toString(), q.value(3).toString(), q.value(4).toString())
                              .toStdString());
        return out;
    }
};

// BCD bytes of a four-digit number.
inline std::pair<std::uint8_t, std::uint8_t> bcd(int v)
{
    return {std::uint8_t(((v / 1000) % 10) << 4 | ((v / 100) % 10)), std::uint8_t(((v / 10) % 10) << 4 | (v % 10))};
}

// A code record (type 0xA0) of the four-digit code v.
inline Bytes codeRecord(int v)
{
    const auto [hi, lo] = bcd(v);
    return {0xA0, 0x00, 0x00, 0x00, hi, lo, 0xFF, 0xFF};
}

} // namespace zuktest
