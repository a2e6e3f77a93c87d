// The evaluation view in the real main window over a fixture project: its
// events, a fixed clock, a recording message presenter and a modal-dialog
// driver, and a statement trace on the view's connection.
#pragma once

#include "tests/ausw_eval/EvalTestDb.h"
#include "tests/ausw_shell/AuswTestEnv.h"

#include "Ausw/evaluations/EvalModal.h"
#include "Ausw/evaluations/frmAuswertung.h"
#include "Ausw/shell/mdiAusw.h"
#include "platform/ui/MessagePresenter.h"

#include <QCoreApplication>
#include <QDialog>
#include <QSqlDriver>

#include <memory>

namespace viewtest {

// Converts a QString for gtest output and for std::string comparisons; click uses it in its
// failure message and messages() in each entry.
inline std::string s(const QString &q)
{
    return q.toStdString();
}

// One StdEval row as add writes it: a null user becomes SQL NULL, and code, user and von are read
// as UTF-8 while when is read as Latin-1. status goes in unchanged, so a null QVariant writes
// NULL.
struct Event {
    int iface;
    int mode;
    const char *code;
    const char *user;
    const char *von;
    const char *when;
    QVariant status;
};

// Per test: construct, add events or evaluations, call start(), then click() tree nodes and read
// rows(), messages() or evals(). Members are built in declaration order, so scoped takes the
// presenter after it exists, and scoped is destroyed before the presenter.
struct ViewShell {
    ausw::AuswEnv env;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    std::unique_ptr<mdiAusw> w;
    // Set in the constructor by addProject. add, addEval and evals all open this project's event
    // database through it.
    qint32 project = 0;
    // The dialogs the view showed, by object name, and what the driver did.
    QStringList dialogs;
    // Optional and called after the dialog's name has been recorded, so dialogs lists every dialog
    // whether or not drive is set.
    std::function<void(QDialog &)> drive;

    explicit ViewShell(int language = 1) : env(language)
    {
        // Every frmAuswertung then reads the same fixed moment, so output that depends on the time
        // is repeatable. The destructor clears it.
        frmAuswertung::uSetClock([] { return QDateTime(QDate(2025, 1, 15), QTime(10, 0)); });
        // The lambda captures this, so the destructor must clear the driver before the shell goes
        // away.
        kape::ausw::setModalDriver([this](QDialog &d) {
            dialogs << d.objectName();
            if (drive)
                drive(d);
        });
        project = env.addProject(QStringLiteral("1"), QStringLiteral("Rathaus"));
        // EXPECT rather than ASSERT keeps the constructor running to the end even when the base
        // values are refused.
        EXPECT_TRUE(env.setBasiswerte(project, {{{-1, 0, {}, {}}, {0, 0, {}, {}}, {0, 0, {}, {}}, {0, 0, {}, {}}}}));
        env.set(interfaceKey(1), QStringLiteral("Projekt_ID"), project);
    }
    ~ViewShell()
    {
        // The window is hidden and destroyed before the driver and clock are cleared, so anything
        // it does while closing still goes through them.
        if (w)
            w->hide();
        w.reset();
        kape::ausw::setModalDriver({});
        frmAuswertung::uSetClock({});
    }

    qint64 add(const Event &e)
    {
        // Opens a separate connection to the project's event database rather than the view's
        // gdbEval. TransAdr is always 17.
        kape::db::Database db;
        EXPECT_TRUE(db.open(env.eventDb(project)));
        EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", "
                                           "TransAdr, Von, Date_Time, Status) VALUES (?, ?, ?, ?, 17, ?, ?, ?)"),
                            {e.iface, e.mode, QString::fromUtf8(e.code), e.user ? QVariant(QString::fromUtf8(e.user)) : QVariant(),
                             QString::fromUtf8(e.von), QString::fromLatin1(e.when), e.status}))
            << db.lastError().toStdString();
        // The new row's id, so a test can match it against the Nr values that rows() returns. If
        // the insert failed, the EXPECT above has already recorded lastError.
        return db.lastInsertId().toLongLong();
    }
    bool addEval(qint32 nr, const QString &name, const QVariant &filter, const QVariant &sort, const QVariant &fields)
    {
        // Filter, Sort and Fields are QVariants, so a test can store NULL in any of them. Returns
        // whether execIn succeeded.
        return env.execIn(project,
                          QStringLiteral("INSERT INTO UserDefEvals (LowLevelNumber, UserDefEvalName, \"Filter\", "
                                         "\"Sort\", \"Fields\") VALUES (?, ?, ?, ?, ?)"),
                          {nr, name, filter, sort, fields});
    }
    // The rows of UserDefEvals as "nr|name|filter|sort|fields" lines.
    QString evals()
    {
        kape::db::Database db;
        EXPECT_TRUE(db.open(env.eventDb(project)));
        kape::db::Query q = db.query(QStringLiteral(
            "SELECT LowLevelNumber, UserDefEvalName, \"Filter\", \"Sort\", \"Fields\" FROM UserDefEvals ORDER BY 1"));
        QStringList out;
        while (q.next()) {
            QStringList f;
            for (int c = 0; c < 5; ++c)
                f << (q.value(c).isNull() ? QStringLiteral("NULL") : q.value(c).toString());
            out << f.join(QLatin1Char('|'));
        }
        return out.join(QLatin1Char('\n'));
    }

    void start()
    {
        // The order matters: the start project is read and the projects database opened before the
        // window exists, and MDIForm_Load must leave gdbEval open before OPEN is pressed. A failed
        // ASSERT returns early, which can leave w null.
        gProjektID = fReadStartProjekt();
        ASSERT_TRUE(fOpenProjekteDB());
        w = std::make_unique<mdiAusw>();
        w->MDIForm_Load();
        ASSERT_TRUE(gdbEval.isOpen());
        w->tbarTree_ButtonClick(QStringLiteral("OPEN"));
    }
    void click(const QString &key)
    {
        // The failure message names the key. uAktForTreeViewClick then runs what a click on the
        // selected node would run.
        ASSERT_TRUE(w->treeView()->fSelectNode(key)) << s(key);
        w->uAktForTreeViewClick();
    }
    // Null when the window holds no view of that kind or the view is not a frmAuswertung.
    frmAuswertung *view() const { return qobject_cast<frmAuswertung *>(w->fView(ViewKind::Auswertung)); }
    // Nr of every row of rs, in order.
    std::vector<qint64> rows() const
    {
        std::vector<qint64> out;
        frmAuswertung *v = view();
        for (int i = 0; i < v->rs.recordCount(); ++i)
            out.push_back(v->rs.row(i) ? v->rs.row(i)->nr() : -1);
        return out;
    }
    // Message texts shown, joined by " / " per box.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto &r : presenter.requests)
            out.push_back(s(QString(r.text).replace(QStringLiteral("\r\n"), QStringLiteral(" / "))));
        return out;
    }
    sqlite3 *handle() const
    {
        // The QSQLITE driver returns its sqlite3* wrapped in a QVariant. data() points at that
        // pointer, so it is dereferenced once. This is only valid while gdbEval is a SQLite
        // connection.
        const QVariant h = gdbEval.connection().driver()->handle();
        return *static_cast<sqlite3 *const *>(h.data());
    }
};

} // namespace viewtest
