// Fixtures of the evaluation program's shell tests: a private settings file
// and runtime folder, a data folder with a projects database and project
// event databases, the built language database, and the program-wide state
// reset around each test.
#pragma once

#include "tests/support/PrivateSettingsEnv.h"

#include "Ausw/AuswViews.h"
#include "Ausw/shell/AuswShell.h"
#include "Ausw/shell/modAusw.h"
#include "platform/db/Database.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ausw {

using kape::test::stageFile;

// Every instance writes its own settings and folders and resets the program-wide globals both on
// construction and on destruction.
class AuswEnv : public kape::test::PrivateSettingsEnv {
public:
    // Settings with every section the program reads, no start-up password,
    // the data folder with an empty projects database; German unless told.
    explicit AuswEnv(int language = 1, bool withProjectsDb = true)
    {
        // The settings text is written before the password value is set, so the XPwd written in
        // the text is replaced by the no-password value.
        writeSettings(language);
        set(kProductKey, QStringLiteral("XPwd"), makeNoPasswordValue());
        // With false, the data folder has no projects database.
        if (withProjectsDb) {
            QString err;
            EXPECT_TRUE(kape::db::createFromSchema(data + QStringLiteral("/KAPE_Projekte.mdb"), QStringLiteral("projects"),
                                                   &err))
                << err.toStdString();
        }
        // The language database is closed first so that it opens again from the file and language
        // number just written.
        kape::lang::closeLangDB();
        EXPECT_EQ(kape::lang::initLangDB(kAuswTitle), kape::lang::InitResult::Ok);
        // Globals left over from an earlier test are cleared before the data path is set.
        resetState();
        gDataPath = data;
        kape::paths::setEndProgramThrows(true);
        // The program's views in the main window's table, as main() enters them.
        uRegisterAuswViews();
    }

    // Databases are closed before the state is reset, and the language database is closed last.
    ~AuswEnv()
    {
        uCloseDatabases();
        resetState();
        uSetMainWindow(nullptr);
        kape::lang::closeLangDB();
    }

    // This is static and shared by the constructor and the destructor. It clears the open
    // databases, the project selection, the interface states and the current error.
    static void resetState()
    {
        gdbEval.close();
        grsProjekte = kape::db::RecordSet();
        gdbProjekte.close();
        gProjektID = 0;
        gaProjektID = {};
        gbProjekteChangedBusy = false;
        gsCodeCardDoorVal.clear();
        uResetInterfaceStates();
        uClearCurrentError();
    }

    void writeSettings(int language)
    {
        // The pointer to quoted keeps the many quoted values short.
        const auto q = &quoted;
        QString t;
        t += QStringLiteral("[") + kProductKey + QStringLiteral("]\n");
        t += QStringLiteral("Datenpfad=") + q(data + QStringLiteral("/")) + QStringLiteral("\n");
        t += QStringLiteral("LangdatFile=") + q(stageFile(QStringLiteral("share/KAPE_Lng.mdb"))) + QStringLiteral("\n");
        t += QStringLiteral("LangdatNumber=dword:%1\n").arg(language);
        t += QStringLiteral("Hilfepfad=\"\"\nAuswertepfad=\"\"\nXPwd=\"x\"\n");
        t += QStringLiteral("[") + kEvalKey + QStringLiteral("]\nExecutable=\"\"\n");
        t += QStringLiteral("[") + kEvalWindowKey + QStringLiteral("]\n");
        t += QStringLiteral("[") + kGridLayoutKey + QStringLiteral("]\n");
        // These are the grid layout values read for each column, plus the cell height.
        t += QStringLiteral("CellHeight=dword:285\nInterfaceNr=dword:1100\nAccessMode=dword:1800\n"
                            "CodeCardID=dword:1800\nUser=dword:2500\nVon=dword:2500\nDate_Time=dword:2600\n"
                            "Status=dword:1800\n");
        t += QStringLiteral("[") + kMainWindowKey + QStringLiteral("]\n");
        t += QStringLiteral("Height=dword:0\nWidth=dword:0\nTop=dword:0\nLeft=dword:0\nWinState=dword:0\n");
        t += QStringLiteral("[") + kLoggingKey + QStringLiteral("]\nExecutable=\"\"\n");
        // There are four interface sections, each with project 0 and nothing started.
        for (int n = 1; n <= 4; ++n) {
            t += QStringLiteral("[") + interfaceKey(n) + QStringLiteral("]\n");
            t += QStringLiteral("Projekt_ID=dword:0\nInterfaceAtCom=dword:0\nStartAuto=dword:0\nStarted=dword:0\n");
        }
        writeSettingsText(t);
    }

    // A project row and (unless told otherwise) its event database; answers
    // its ProjektID.
    qint32 addProject(const QString &nr, const QString &name, bool withEventDb = true)
    {
        kape::db::Database db;
        EXPECT_TRUE(db.open(data + QStringLiteral("/KAPE_Projekte.mdb")));
        EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO Projekte (ProjektNr, ProjektName, \"Straße\", PLZ, Ort, "
                                           "Ansprechpartner, Telefon) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                            {nr, name, QStringLiteral("Hauptstraße 1"), QStringLiteral("88161"),
                             QStringLiteral("Lindenberg"), QStringLiteral("Frau Berger"), QStringLiteral("08381 1234")}));
        // The new row's generated id is the project's ProjektID.
        const qint32 id = db.lastInsertId().toInt();
        if (withEventDb) {
            // This uses the same fHex(id, 8) form that eventDb uses, so the folder made here is
            // the one eventDb points into.
            const QString hex = fHex(id, 8);
            QDir().mkpath(data + QStringLiteral("/KAPE_") + hex);
            QString err;
            EXPECT_TRUE(kape::db::createFromSchema(eventDb(id), QStringLiteral("eval_template"), &err))
                << err.toStdString();
        }
        return id;
    }
    QString eventDb(qint32 id) const
    {
        const QString hex = fHex(id, 8);
        return data + QStringLiteral("/KAPE_") + hex + QStringLiteral("/KAPE_E_") + hex + QStringLiteral(".MDB");
    }
    // Each call opens its own connection and fails if either the open or the statement fails.
    bool execIn(qint32 id, const QString &sql, const QVariantList &values = {})
    {
        kape::db::Database db;
        return db.open(eventDb(id)) && db.exec(sql, values);
    }
    // Basiswerte's one row: per interface ProtoOverInt (-1/0/NULL as "null"),
    // ZUKProjIDInt, LastZUKUpdateInt and LastQXUpdateInt (null when empty).
    struct Base {
        // This is bound as given, so a null QVariant is stored as NULL.
        QVariant proto;
        qint32 zuk = 0;
        QString zukDate;
        QString qxDate;
    };
    bool setBasiswerte(qint32 id, const std::array<Base, 4> &b)
    {
        // The old rows are deleted first, so the table ends up with exactly one row.
        if (!execIn(id, QStringLiteral("DELETE FROM Basiswerte")))
            return false;
        QVariantList v;
        // Four values are added per interface in column order, with empty dates becoming null.
        // That makes 16 values for the 16 placeholders.
        for (const Base &x : b) {
            v << x.proto << x.zuk << (x.zukDate.isEmpty() ? QVariant() : QVariant(x.zukDate))
              << (x.qxDate.isEmpty() ? QVariant() : QVariant(x.qxDate));
        }
        return execIn(id,
                      QStringLiteral("INSERT INTO Basiswerte (ProtoOverInt1, ZUKProjIDInt1, LastZUKUpdateInt1, LastQXUpdateInt1, "
                                     "ProtoOverInt2, ZUKProjIDInt2, LastZUKUpdateInt2, LastQXUpdateInt2, "
                                     "ProtoOverInt3, ZUKProjIDInt3, LastZUKUpdateInt3, LastQXUpdateInt3, "
                                     "ProtoOverInt4, ZUKProjIDInt4, LastZUKUpdateInt4, LastQXUpdateInt4) "
                                     "VALUES (?,?,?,?, ?,?,?,?, ?,?,?,?, ?,?,?,?)"),
                      v);
    }
    // This adds one user-defined evaluation row with the given number and name.
    bool addUserEval(qint32 id, qint32 nr, const QVariant &name)
    {
        return execIn(id, QStringLiteral("INSERT INTO UserDefEvals (LowLevelNumber, UserDefEvalName) VALUES (?, ?)"),
                      {nr, name});
    }
};

}  // namespace ausw
