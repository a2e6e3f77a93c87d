// The programming software's installation under a Wine prefix, for the
// data-folder lookup, the project database and the take-over: WIN.INI, the
// software's INI file, its data folder with "kebrolan.mdb" and "KEKONF.MDB"
// (SQLite fixtures read through the fixture reader in place of libmdb).
#pragma once

#include "tests/ausw_shell/AuswTestEnv.h"

#include "Ausw/databasis/ZUKTakeOver.h"
#include "platform/access/AccessReader.h"
#include "platform/ui/MessagePresenter.h"

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

namespace zuktest {

// A Wine prefix under env.root with drive_c, a dosdevices/c: link, a WIN.INI that points at the
// program's INI file, and an INI whose ZUK417DATEN names the data folder. Message boxes are
// recorded for the world's lifetime, and gdbEval is opened on a new project's event database.
struct ZUKWorld {
    ausw::AuswEnv env;
    QString wine;       // the prefix
    // WIN.INI inside the prefix, which the WinIni setting points at.
    QString winIni;
    QString dataDir;    // real path of C:\Programme\ZUK417\Daten
    // Installed as the access reader in the constructor and removed in the destructor, so database
    // opens read the SQLite fixtures.
    kape::access::SqliteFixtureReader reader;
    kape::ui::RecordingMessagePresenter presenter;
    // Declared after presenter, so presenter is already constructed when it is handed over.
    // Message boxes go to presenter until the world is destroyed.
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    qint32 project = 0;

    // False leaves the data folder without kebrolan.mdb.
    explicit ZUKWorld(bool withProjectDb = true)
    {
        wine = env.root + QStringLiteral("/wine");
        winIni = wine + QStringLiteral("/drive_c/windows/win.ini");
        dataDir = wine + QStringLiteral("/drive_c/Programme/ZUK417/Daten");
        QDir().mkpath(dataDir);
        QDir().mkpath(wine + QStringLiteral("/drive_c/windows"));
        QDir().mkpath(wine + QStringLiteral("/dosdevices"));
        // The relative target keeps dosdevices/c: resolving to drive_c inside this prefix,
        // wherever env.root lies.
        QFile::link(QStringLiteral("../drive_c"), wine + QStringLiteral("/dosdevices/c:"));
        // Mixed letter case in the INI path and CRLF line ends, with another section before the
        // program's own.
        write(winIni, "[Fonts]\r\n[BROLAN ZUK417-01]\r\nZUK417INI=c:\\PROGRAMME\\zuk417\\Zuk417.ini\r\n");
        write(wine + QStringLiteral("/drive_c/Programme/ZUK417/ZUK417.INI"),
              "[PATH]\r\nZUK417DATEN=C:\\Programme\\ZUK417\\Daten\\\r\n");
        // Tests blank this setting to make the folder lookup fail.
        env.set(kProductKey, QStringLiteral("WinIni"), winIni);
        kape::ausw::uSetZUKAccessReader(&reader);
        project = env.addProject(QStringLiteral("1"), QStringLiteral("Project"));
        // gdbEval is what dump() and rows() read; the destructor closes it.
        EXPECT_TRUE(gWS.OpenDatabase(gdbEval, env.eventDb(project), true));
        if (withProjectDb)
            projectDb();
    }
    ~ZUKWorld()
    {
        // The destructor body runs before the reader member is destroyed, so no dangling reader
        // stays installed.
        kape::ausw::uSetZUKAccessReader(nullptr);
        gdbEval.close();
    }

    // Creates the parent folders first and truncates any existing file.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // A SQLite fixture file built from statements.
    static void fixture(const QString &path, const QStringList &statements)
    {
        // Starts from an empty file. A reused file would already have its tables, and the CREATE
        // TABLE statements would fail.
        QFile::remove(path);
        kape::db::Database db;
        kape::db::OpenOptions o;
        o.createIfMissing = true;
        // An ASSERT failure returns only from this helper, not from the calling test.
        ASSERT_TRUE(db.open(path, o)) << db.lastError().toStdString();
        for (const QString &s : statements)
            ASSERT_TRUE(db.exec(s)) << s.toStdString() << ": " << db.lastError().toStdString();
        db.close();
        // Removes any -wal/-shm side files the SQLite connection left, so the data folder holds
        // just the database file.
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    }

    // With no rows, both standard tables exist but are empty.
    void projectDb(const QStringList &rows = {}, const QString &name = QStringLiteral("kebrolan.mdb"))
    {
        QStringList s = {
            QStringLiteral("CREATE TABLE Kunden (KundenNr TEXT, Firma1 TEXT, Firma2 TEXT, STREET TEXT, "
                           "POSTCODEOFCITY TEXT, CITY TEXT, KndID INTEGER)"),
            QStringLiteral("CREATE TABLE Projekte (PROJNR TEXT, NAME TEXT, STREET TEXT, POSTCODEOFCITY TEXT, "
                           "CITY TEXT, SPECIALIST TEXT, PHONENO TEXT, ProjID INTEGER, KUNR INTEGER)"),
        };
        s << rows;
        fixture(dataDir + QLatin1Char('/') + name, s);
    }

    // KEKONF.MDB with the four tables and these rows.
    void configDb(const QStringList &rows, const QString &name = QStringLiteral("KEKONF.MDB"),
                  const QStringList &tables = {
                      QStringLiteral("CREATE TABLE QXCodes (ProjNr INTEGER, Code TEXT, Text TEXT)"),
                      QStringLiteral("CREATE TABLE QXCards (ProjNr INTEGER, CardZK TEXT, Text TEXT)"),
                      QStringLiteral("CREATE TABLE QXFingers (ProjNr INTEGER, FingerNr INTEGER, Text TEXT)"),
                      QStringLiteral("CREATE TABLE Geraete (ProjNr INTEGER, TuerNr INTEGER, Tuername TEXT)")})
    {
        // The table statements run before the rows.
        fixture(dataDir + QLatin1Char('/') + name, tables + rows);
    }

    // Each recorded box becomes "<text ids> / <title ids>". For example, a three-line text
    // matching 50230, 6200 and no known text, with title 50231, gives "50230, 6200, ? / 50231".
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto &r : presenter.requests)
            out.push_back(numbers(r.text) + " / " + numbers(r.title));
        return out;
    }
    static std::string numbers(const QString &text)
    {
        // Only these ID ranges are searched. When several IDs share the same text, the last one
        // scanned wins.
        static const int ranges[][2] = {{6200, 6200}, {50050, 50052}, {50230, 50252}, {50480, 50501}};
        QStringList parts;
        // Texts are split on CRLF, and empty lines are dropped.
        for (const QString &line : text.split(QStringLiteral("\r\n"))) {
            if (line.isEmpty())
                continue;
            // Stays "?" when the line equals none of the texts in the ranges.
            QString found = QStringLiteral("?");
            for (const auto &r : ranges)
                for (int nr = r[0]; nr <= r[1]; ++nr)
                    if (!fGetText(nr).isEmpty() && fGetText(nr) == line)
                        found = QString::number(nr);
            parts << found;
        }
        return parts.join(QStringLiteral(", ")).toStdString();
    }

    // Every row of Zuordnungen in row order.
    static std::vector<std::string> dump()
    {
        std::vector<std::string> out;
        kape::db::Query q = gdbEval.query(QStringLiteral(
            "SELECT Identification, InterfaceNr, CodeCardDoor, DatenHerkunft, Beschreibung FROM Zuordnungen "
            "ORDER BY rowid"));
        while (q.next())
            out.push_back(QStringLiteral("%1/%2/%3/%4/%5")
                              .arg(q.value(0).toInt())
                              .arg(q.value(1).toInt())
                              .arg(q.value(2).toString(), q.value(3).toString(),
                                   q.value(4).isNull() ? QStringLiteral("NULL") : q.value(4).toString())
                              .toStdString());
        return out;
    }
    // The rows other than the 32 default doors, sorted.
    static std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        // Sorted by Identification, InterfaceNr and CodeCardDoor, so the result does not depend on
        // insertion order.
        kape::db::Query q = gdbEval.query(QStringLiteral(
            "SELECT Identification, InterfaceNr, CodeCardDoor, DatenHerkunft, Beschreibung FROM Zuordnungen "
            "ORDER BY Identification, InterfaceNr, CodeCardDoor"));
        while (q.next())
            out.push_back(QStringLiteral("%1/%2/%3/%4/%5")
                              .arg(q.value(0).toInt())
                              .arg(q.value(1).toInt())
                              .arg(q.value(2).toString(), q.value(3).toString(),
                                   q.value(4).isNull() ? QStringLiteral("NULL") : q.value(4).toString())
                              .toStdString());
        return out;
    }
};

} // namespace zuktest
