// Screenshots of the evaluation view in the main window, German and English:
// a user-defined evaluation sorted by user, the grid with value texts and
// dates in the program language. Without KAPE_SCREENSHOT_DIR the pictures go
// to a temporary folder and only their content is checked; with it, best
// under a real X server:
//   KAPE_SCREENSHOT_DIR=$PWD/../docs/screenshots QT_QPA_PLATFORM=xcb
//     xvfb-run -a -s "-screen 0 1280x1024x24" stage/bin/test_ausw_view --gtest_filter='Screenshots.*'
// (one command line)
#include "tests/ausw_view/ViewTestEnv.h"

#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>

using namespace viewtest;

TEST(Screenshots, EvaluationViewInGermanAndEnglish)
{
    QTemporaryDir tmp;
    QString dir = qEnvironmentVariable("KAPE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = tmp.path();
    QDir().mkpath(dir);
    struct Lang {
        int nr;
        const char *file;
        const char *evalName;
        const char *firstUser;
    };
    const Lang langs[] = {{1, "frmAuswertung-de.png", "Haupteingang nach Benutzer", "Ärmel, Ute"},
                          {2, "frmAuswertung-en.png", "Main entrance by user", "Ärmel, Ute"}};
    for (const Lang &l : langs) {
        ViewShell sh(l.nr);
        const char *users[] = {"Müller, Jürgen", "Özdemir, Ayşe", "Weiß, Hans", "Becker, Tom", "Ärmel, Ute",
                               "Meier, Anna", "O'Neill, Sean", "Schäfer, Björn"};
        const char *doors[] = {"PAD 1 Haupteingang", "KRV 2 Büro", "TWZ 3 Lager", "PAD 4 Tür 4"};
        const int modes[] = {1, 2, 4, 1};
        const int statuses[] = {1, 1, 2, 1, 4, 1, 8, 1};
        sh.add({1, 0, "Start", nullptr, "", "2025-01-06 06:58:12", QVariant()});
        for (int i = 0; i < 40; ++i) {
            const QString when = QDateTime(QDate(2025, 1, 6), QTime(7, 2, 5)).addSecs(qint64(i) * 1931).toString(
                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            const QByteArray w = when.toLatin1();
            const QByteArray code = QByteArray::number(1000 + (i * 37) % 900);
            sh.add({1 + (i / 3) % 2, modes[i % 4], code.constData(), users[(i * 3) % 8], doors[i % 4], w.constData(),
                    statuses[i % 8]});
        }
        ASSERT_TRUE(sh.addEval(1, QString::fromUtf8(l.evalName), QStringLiteral("(InterfaceNr = 1)"),
                               QStringLiteral("User ASC, Date_Time ASC, Nr ASC"),
                               QStringLiteral("InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status")));
        sh.env.set(kMainWindowKey, QStringLiteral("Width"), 18300);
        sh.env.set(kGridLayoutKey, QStringLiteral("Date_Time"), 2600);
        sh.env.set(kMainWindowKey, QStringLiteral("Height"), 10500);
        sh.env.set(kMainWindowKey, QStringLiteral("Left"), 300);
        sh.env.set(kMainWindowKey, QStringLiteral("Top"), 300);
        sh.start();
        sh.click(QStringLiteral("EVAL_STD_ALL"));
        sh.click(QStringLiteral("EVAL_USR_1"));
        frmAuswertung *v = sh.view();
        ASSERT_EQ(v->rs.recordCount(), 22);
        EXPECT_EQ(s(v->rs.row(1)->v[size_t(kape::ausw::EvalField::User)].toString()), l.firstUser);  // row 0: the start row, no user
        v->grd->setCurrentIndex(v->grd->model()->index(2, 3));
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
        const QPixmap pm = sh.w->grab();
        ASSERT_FALSE(pm.isNull());
        EXPECT_TRUE(pm.save(dir + QLatin1Char('/') + QString::fromLatin1(l.file)));
        EXPECT_TRUE(sh.presenter.requests.empty());
    }
}
