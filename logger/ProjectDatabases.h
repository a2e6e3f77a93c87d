// The data folder of the logging program: the projects database, the
// template of a project event database, and one folder per project with its
// event database:
//
//   <data>/KAPE_Projekte.mdb                      projects (table Projekte)
//   <data>/KAPE_E_Clean.cdb                       template of an event database
//   <data>/KAPE_<H>/KAPE_E_<H>.MDB                event database of project H
//
// H is the project's ProjektID as eight upper-case hex digits (26 gives
// 0000001A). Names are matched without regard to letter case, the exact
// name first.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kape::db {
class Database;
}

inline const QString kProjectsDbName = QStringLiteral("KAPE_Projekte.mdb");
inline const QString kTemplateDbName = QStringLiteral("KAPE_E_Clean.cdb");

// Eight upper-case hex digits of a project id; "" for ids outside 0..0xFFFFFFFF.
QString fProjectHex(qint64 projektId);
// True for exactly eight hex digits.
bool fIsProjectHex(const QString &hex);
// "KAPE_<H>" and "KAPE_E_<H>.MDB".
QString fProjectFolderName(const QString &hex);
QString fProjectDbFileName(const QString &hex);
// The data folder as stored, without one trailing separator.
QString fStripDataDir(const QString &stored);
// The project's event database in the data folder: the existing file when
// there is one (names compared without regard to case), else the path under
// which it would be created.
QString fProjectDbPathIn(const QString &dataDir, const QString &hex);

// One row of Projekte.
struct Projekt {
    qint64 projektId = 0;
    QString projektNr;
    QString projektName;
    QString strasse;
    QString plz;
    QString ort;
    QString ansprechpartner;
    QString telefon;
};

// Opens <dataDir>/KAPE_Projekte.mdb.
bool fOpenProjectsDb(kape::db::Database &db, const QString &dataDir, QString *error = nullptr);
// Every project in list order (ProjektNr, then ProjektName). nullopt on error.
std::optional<std::vector<Projekt>> fReadProjects(kape::db::Database &db, QString *error = nullptr);
// The project with this id; nullopt when there is none (or on error, with *error set).
std::optional<Projekt> fFindProject(kape::db::Database &db, qint64 projektId, QString *error = nullptr);

// What a call of fCreateEvalDBIn did.
struct CreateEvalDbOutcome {
    bool ok = false;
    bool createdFolder = false; // this call made the project folder
    bool createdFile = false;   // this call copied the template
    QString dbPath;             // the event database
    QString error;
};

// Creates the project's folder and event database from the template, or
// resets the door rows of an existing one: the 32 default door rows are
// written through DG_Door in one transaction (doorWord is text 2400). The
// template is copied under a temporary name and put in place only when
// complete. On failure only what this call created is removed again; an
// existing database keeps everything.
CreateEvalDbOutcome fCreateEvalDBIn(const QString &dataDir, const QString &hex, const QString &doorWord);

// Marks in `Basiswerte` of the event database at dbPath that logging has run
// on interface n (1-4), through a connection of its own (uSetProtoOverInt).
bool uSetProtoOverInt(const QString &dbPath, int n, QString *error = nullptr);

// The program's routine: data folder from the settings, text 2400, and on
// failure the message 50120, 50121 with title 50122 (critical). True on success.
bool fCreateEvalDB(const QString &sHex);
