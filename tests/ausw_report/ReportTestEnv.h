// Fixtures of the report tests: the shell's test environment (settings,
// data folder, the built language database) with an open project whose event
// database holds the rows given, the evaluation's record set over them, and a
// dialog presenter that answers the print dialog, the modal forms and the
// file dialog as each test says.
#pragma once

#include "tests/ausw_shell/AuswTestEnv.h"

#include "Ausw/Reports/ReportActions.h"
#include "Ausw/Reports/ReportDialogs.h"
#include "Ausw/Reports/frmPrintPreview.h"
#include "Ausw/Reports/frmSelectExport.h"
#include "Ausw/evaluations/EvalRecordSet.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/frmWait.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolButton>
#include <QTemporaryDir>

#include <functional>

namespace reporttest {

struct Ev {
    QVariant iface, mode, code, user, von, when, status;
};

// A start row, umlauts, a comma and quotes in User, status 3 and an access
// mode 3 (no texts), every listed mode and status, a stop row.
inline QList<Ev> goldenEvents()
{
    const QVariant null;
    return {
        {1, 0, "Start", null, null, "2024-03-01 07:00:00", null},
        {1, 1, "1234", QStringLiteral("Jürgen Müller-Straße"), QStringLiteral("Tür Süd"), "2024-03-01 07:05:09", 1},
        {2, 2, "00A1", QStringLiteral("Meier, \"Kalle\""), "Haupteingang", "2024-12-31 23:59:58", 3},
        {1, 4, "C1", QStringLiteral("Ærø"), QStringLiteral("Büro"), "2025-01-02 08:00:00", 2},
        {3, 3, "77", "Tor", "Lager", "2025-01-02 09:10:11", 8},
        {4, 2, "00B2", "Weiss", "Lager", "2025-01-02 09:10:12", 4},
        {1, 0, "Stop", null, null, "2025-01-03 18:30:00", null},
    };
}

// Writes events into an event database in one transaction.
inline void addEvents(kape::db::Database &db, const QList<Ev> &events)
{
    ASSERT_TRUE(db.exec("BEGIN"));
    QSqlQuery q(db.connection());
    q.prepare("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, Date_Time, "
              "Status) VALUES (?, ?, ?, ?, 17, ?, ?, ?)");
    for (const Ev &e : events) {
        for (const QVariant &v : {e.iface, e.mode, e.code, e.user, e.von, e.when, e.status})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    ASSERT_TRUE(db.exec("COMMIT"));
}

// n numbered events (User "Benutzer <i>", one second apart from 1 March 2024).
inline QList<Ev> numberedEvents(int n)
{
    QList<Ev> out;
    const QDateTime start(QDate(2024, 3, 1), QTime(6, 0));
    for (int i = 1; i <= n; ++i)
        out.append({1 + i % 4, 1 + (i % 2), QStringLiteral("C%1").arg(i), QStringLiteral("Benutzer %1").arg(i),
                    QStringLiteral("Tür %1").arg(i % 7), start.addSecs(i).toString("yyyy-MM-dd HH:mm:ss"), 1});
    return out;
}

// Answers the dialogs from functions; unset ones cancel.
struct TestDialogs : kape::reports::ReportDialogPresenter {
    std::function<bool(QPrinter &, QWidget *)> onPrint;
    std::function<void(QDialog &)> onModal;
    std::function<QString(const kape::reports::SaveFileRequest &)> onFile;
    int prints = 0, modals = 0, files = 0;
    QWidget *printParent = nullptr;
    bool askPrint(QPrinter &printer, QWidget *parent) override
    {
        ++prints;
        printParent = parent;
        return onPrint ? onPrint(printer, parent) : false;
    }
    void showModal(QDialog &form) override
    {
        ++modals;
        if (onModal)
            onModal(form);
    }
    QString chooseSaveFile(QWidget *, const kape::reports::SaveFileRequest &r) override
    {
        ++files;
        return onFile ? onFile(r) : QString();
    }
};

// Counts the wait form's appearances.
struct WaitFormWatch : QObject {
    int shown = 0;
    WaitFormWatch() { qApp->installEventFilter(this); }
    ~WaitFormWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o->inherits("frmWait"))
            ++shown;
        return false;
    }
};

// An open project (number and name as given) with its events, and the
// evaluation's record set over them in the standard order.
struct ReportEnv {
    ausw::AuswEnv env;
    kape::ui::RecordingMessagePresenter messages;
    kape::ui::ScopedMessagePresenter scopedMessages{&messages};
    TestDialogs dialogs;
    kape::reports::ScopedReportDialogPresenter scopedDialogs{&dialogs};
    QTemporaryDir out;
    std::unique_ptr<kape::ausw::EvalRecordSet> rs;

    explicit ReportEnv(int language, const QList<Ev> &events, const QVariant &nr = "4711",
                       const QVariant &name = QStringLiteral("Schloss Süd"))
        : env(language)
    {
        const qint32 id = env.addProject("tmp", "tmp");
        kape::db::Database pdb;
        EXPECT_TRUE(pdb.open(env.data + "/KAPE_Projekte.mdb"));
        EXPECT_TRUE(pdb.exec("UPDATE Projekte SET ProjektNr = ?, ProjektName = ? WHERE ProjektID = ?", {nr, name, id}));
        pdb.close();
        EXPECT_TRUE(fOpenProjekteDB());
        EXPECT_TRUE(grsProjekte.findFirst("ProjektID", id));
        EXPECT_TRUE(gWS.OpenDatabase(gdbEval, env.eventDb(id), true));
        addEvents(gdbEval, events);
        rs = std::make_unique<kape::ausw::EvalRecordSet>(gdbEval);
        EXPECT_TRUE(rs->open(QString(), "Date_Time ASC, Nr ASC")) << rs->lastError().toStdString();
    }
    ~ReportEnv() { rs.reset(); }

    QString path(const QString &name) const { return out.filePath(name); }

    // The export dialog answered with a format and target, confirmed.
    void answerExport(int format, const QString &target)
    {
        dialogs.onModal = [format, target](QDialog &d) {
            auto *x = qobject_cast<frmSelectExport *>(&d);
            ASSERT_NE(x, nullptr);
            x->cmbExportFormat->setCurrentIndex(format);
            x->txtZieldatei->setText(target);
            x->cmd_Click(0);
        };
    }
};

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

inline const QString kPython = QStringLiteral("/usr/bin/python3");
inline const QString kAllFields = QStringLiteral("InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr");

}  // namespace reporttest
