// Screenshots of the filter dialog (the User column with two rows, a time
// span, the summary filled) and of the search dialog, in German and English,
// for the documentation. Runs only when KAPE_SCREENSHOT_DIR names the folder
// to write them to (see docs/screenshots/filter-search.md).
#include "tests/ausw_filter/FilterTestRig.h"

#include "Ausw/evaluations/EvalRecordSet.h"
#include "Ausw/evaluations/frmDefFilter.h"
#include "Ausw/evaluations/frmSearch.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabWidget>

using namespace filtertest;

namespace {

// Gives queued show, layout and paint events a fixed twenty passes of the event loop so that
// grab() captures a painted dialog. It does not wait for any condition, so a dialog that needs
// more passes would be captured half drawn.
void settle()
{
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
}

} // namespace

TEST(Screenshots, FilterAndSearchDialogs)
{
    const QString dir = qEnvironmentVariable("KAPE_SCREENSHOT_DIR");
    // Without the variable the test skips before creating anything, so ordinary runs write no
    // files.
    if (dir.isEmpty())
        GTEST_SKIP() << "KAPE_SCREENSHOT_DIR not set";
    // The result of mkpath is not checked; a folder that cannot be made shows up as a failed save
    // below.
    QDir().mkpath(dir);
    // Language 1 writes the -de files and language 2 the -en files. Each pass builds its own Rig,
    // so the two languages share no database rows.
    for (int lang : {1, 2}) {
        const QString suffix = lang == 1 ? QStringLiteral("-de.png") : QStringLiteral("-en.png");
        Rig r(lang);
        // Four events dated in March. The first two names fit the filter's 'Mei*' and '*hof'
        // patterns, so the summary and the User tab have matching rows to show.
        r.ev(1, 1, "1234", "Meier, Anna", "PAD 1 Büro", "2025-03-01 08:00:00", 1);
        r.ev(2, 2, "5555", "Meierhof, Jan", "KRV 2 Lager", "2025-03-01 09:00:00", 2);
        r.ev(1, 4, "77", "Müller, Jürgen", "TWZ 3 Tor", "2025-03-02 10:00:00", 1);
        r.ev(1, 2, "8888", "O'Neill, Sean", "KRV 1 Büro", "2025-03-03 12:00:00", 4);
        {
            frmDefFilter d(r.db.db,
                           QStringLiteral("(User LIKE 'Mei*' OR User LIKE '*hof') AND (Date_Time >= "
                                          "DateValue('2025-03-01') AND Date_Time < DateValue('2025-04-01'))"),
                           QStringLiteral("InterfaceNr, User, Von, Date_Time, Status"), r.host.form());
            // The tab index is the FilterColumn value cast to int, so the tab order must follow
            // that enum.
            d.tabFilter->setCurrentIndex(int(kape::ausw::FilterColumn::User));
            d.show();
            settle();
            // This guards against a screenshot of an empty summary: the test stops here rather
            // than saving one.
            ASSERT_FALSE(d.fSummaryText().isEmpty());
            EXPECT_TRUE(d.grab().save(dir + QStringLiteral("/frmDefFilter") + suffix));
        }
        {
            kape::ausw::EvalRecordSet rs(r.db.db);
            ASSERT_TRUE(rs.open(QString(), QStringLiteral("Date_Time ASC, Nr ASC")));
            frmSearch d(rs, {}, r.host.form());
            d.txtSearch->setText(QStringLiteral("Meier"));
            // In the English lists checked in SearchTest, field 4 is User and compare 2 is "begins
            // with".
            d.cmbFields->setCurrentIndex(4);
            d.cmbCompare->setCurrentIndex(2);
            d.show();
            settle();
            EXPECT_TRUE(d.grab().save(dir + QStringLiteral("/frmSearch") + suffix));
        }
    }
}
