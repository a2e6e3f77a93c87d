// Fixtures of the logging program's tests: a private settings file, runtime
// folder and autostart folder, a data folder with a projects database and
// project event databases, the built language database, and a bus control
// double that records what the program does with it.
#pragma once

#include "tests/support/PrivateSettingsEnv.h"

#include "logger/BusControl.h"
#include "logger/EventWriter.h"
#include "logger/ProjectDatabases.h"
#include "logger/modProto.h"
#include "platform/db/Database.h"
#include "shared/Language.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace loggerapp {

using kape::test::stageFile;

class AppEnv : public kape::test::PrivateSettingsEnv {
public:
    // Settings with every section, the data folder with an empty projects
    // database and the template; language English (2) unless told.
    explicit AppEnv(int language = 2)
    {
        writeSettings(language);
        QString err;
        EXPECT_TRUE(kape::db::createFromSchema(data + QStringLiteral("/KAPE_Projekte.mdb"), QStringLiteral("projects"), &err))
            << err.toStdString();
        EXPECT_TRUE(kape::db::createFromSchema(data + QStringLiteral("/KAPE_E_Clean.cdb"), QStringLiteral("eval_template"), &err))
            << err.toStdString();
        kape::lang::closeLangDB();
        EXPECT_EQ(kape::lang::initLangDB(kProgramTitle), kape::lang::InitResult::Ok);
        uResetProtoState();
        gDataPath = data;
    }

    ~AppEnv() { kape::lang::closeLangDB(); }

    void writeSettings(int language)
    {
        const auto q = &quoted;
        QString t;
        t += QStringLiteral("[") + kProductKey + QStringLiteral("]\n");
        t += QStringLiteral("Datenpfad=") + q(data + QStringLiteral("/")) + QStringLiteral("\n");
        t += QStringLiteral("LangdatFile=") + q(stageFile(QStringLiteral("share/KAPE_Lng.mdb"))) + QStringLiteral("\n");
        t += QStringLiteral("LangdatNumber=dword:%1\n").arg(language);
        t += QStringLiteral("Hilfepfad=\"\"\nAuswertepfad=\"\"\n");
        t += QStringLiteral("[") + kEvalKey + QStringLiteral("]\nExecutable=\"\"\n");
        t += QStringLiteral("[") + kLoggingKey + QStringLiteral("]\nFalseCodeCheck=\"0\"\n");
        t += QStringLiteral("[") + kLoggingWindowKey + QStringLiteral("]\n");
        for (int n = 1; n <= 4; ++n) {
            t += QStringLiteral("[") + interfaceKey(n) + QStringLiteral("]\n");
            t += QStringLiteral("Projekt_ID=dword:0\nInterfaceAtCom=dword:0\nStartAuto=dword:0\nStarted=dword:0\n");
        }
        t += QStringLiteral("[") + kPortsKey + QStringLiteral("]\n");
        writeSettingsText(t);
    }

    void setInterface(int n, qint32 projekt, qint32 port, bool startAuto, bool started)
    {
        set(interfaceKey(n), QStringLiteral("Projekt_ID"), projekt);
        set(interfaceKey(n), QStringLiteral("InterfaceAtCom"), port);
        set(interfaceKey(n), QStringLiteral("StartAuto"), startAuto ? 1 : 0);
        set(interfaceKey(n), QStringLiteral("Started"), started ? 1 : 0);
    }
    QString started(int n) const { return get(interfaceKey(n), QStringLiteral("Started")); }
    void mapPort(int n, const QString &device) { set(kPortsKey, QStringLiteral("COM%1").arg(n), device); }

    // A new project row and its event database; answers its ProjektID.
    qint32 addProject(const QString &nr)
    {
        kape::db::Database db;
        EXPECT_TRUE(db.open(data + QStringLiteral("/KAPE_Projekte.mdb")));
        EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO Projekte (ProjektNr, ProjektName) VALUES (?, ?)"),
                            {nr, QStringLiteral("Project ") + nr}));
        const qint32 id = db.lastInsertId().toInt();
        const CreateEvalDbOutcome r = fCreateEvalDBIn(data, fProjectHex(id), QStringLiteral("Door"));
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        return id;
    }
    QString eventDb(qint32 id) const { return fProjectDbPathIn(data, fProjectHex(id)); }

    // Rows of StdEval in order: "mode|id|user|adr|von|status" (NULL as "-").
    // A stop does not wait for its writer: the stops so far end first.
    std::vector<std::string> rows(qint32 id, const QString &where = QString()) const
    {
        EventWriter::waitForClosing();
        std::vector<std::string> out;
        kape::db::Database db;
        if (!db.open(eventDb(id)))
            return out;
        kape::db::Query q = db.query(QStringLiteral("SELECT InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, Status FROM StdEval ")
                               + where + QStringLiteral(" ORDER BY Nr"));
        while (q.next()) {
            QStringList f;
            for (int k = 0; k < 7; ++k)
                f << (q.value(k).isNull() ? QStringLiteral("-") : q.value(k).toString());
            out.push_back(f.join(QLatin1Char('|')).toStdString());
        }
        return out;
    }
    QVariant scalar(qint32 id, const QString &sql) const
    {
        kape::db::Database db;
        if (!db.open(eventDb(id)))
            return {};
        kape::db::Query q = db.query(sql);
        return q.next() ? q.value(0) : QVariant();
    }
    bool execIn(qint32 id, const QString &sql, const QVariantList &values = {})
    {
        kape::db::Database db;
        return db.open(eventDb(id)) && db.exec(sql, values);
    }
};

// A bus control double: records the calls, opens or refuses as told, and
// hands telegrams to the program.
class FakeBus final : public BusControl {
public:
    std::vector<std::string> calls;
    quint16 openResult = 0;
    bool connected = false;
    bool eventNotification = false;
    qint16 port = 0;
    ReceivedTelegram next;
    QString lineReason;  // what lineFailure() tells

    void ChangeFilters(qint16 t, qint16 v) override { calls.push_back("F" + std::to_string(t) + "=" + std::to_string(v)); }
    void setShowTargets(qint16 a, bool s) override { calls.push_back("T" + std::to_string(a) + (s ? "" : "-")); }
    void setShowTransmitters(qint16 a, bool s) override { calls.push_back("S" + std::to_string(a) + (s ? "" : "-")); }
    void setShowFunctions(qint16 a, bool s) override { calls.push_back("U" + std::to_string(a) + (s ? "" : "-")); }
    void setPCAnswerMode(bool on) override { calls.push_back(on ? "PCAnswer1" : "PCAnswer0"); }
    void setCommPort(qint16 p) override
    {
        port = p;
        calls.push_back("Port" + std::to_string(p));
    }
    void setUseEventNotification(bool on) override
    {
        eventNotification = on;
        calls.push_back(on ? "Events1" : "Events0");
    }
    quint16 OpenPort() override
    {
        calls.push_back("Open");
        connected = openResult == 0;
        return openResult;
    }
    quint16 ClosePort() override
    {
        calls.push_back("Close");
        const bool was = connected;
        connected = false;
        return was ? 0 : 0xF001;
    }
    bool Connected() const override { return connected; }
    ReceivedTelegram takeTelegram() override { return next; }
    QString lineFailure() const override { return lineReason; }
    // Telegrams still in the input queue and the bytes of a telegram cut
    // off, for the drain before a stop (delivered only while event
    // notification is on, as the real control does).
    std::vector<ReceivedTelegram> inQueue;
    int partialBytes = 0;
    int drainReceived(int) override
    {
        if (!connected || !eventNotification)
            return 0;
        auto queued = std::move(inQueue);
        inQueue.clear();
        for (const auto &t : queued)
            deliver(t);
        return std::exchange(partialBytes, 0);
    }

    void deliver(const ReceivedTelegram &t)
    {
        next = t;
        if (onTeleReceived)
            onTeleReceived();
    }
    void failLine()
    {
        if (onLineFailed)
            onLineFailed();
    }
};

struct FakeBuses {
    std::array<FakeBus *, 4> bus{};
    BusControlFactory factory()
    {
        return [this](int i) {
            auto b = std::make_unique<FakeBus>();
            bus[std::size_t(i)] = b.get();
            return b;
        };
    }
};

inline ReceivedTelegram telegram(std::vector<std::uint8_t> body, std::uint16_t status = 6)
{
    ReceivedTelegram t;
    t.bytes = std::move(body);
    t.status = status;
    t.timeDate = QDateTime::currentDateTime();
    return t;
}

} // namespace loggerapp
