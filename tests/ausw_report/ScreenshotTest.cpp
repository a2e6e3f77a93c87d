// Screenshots of the report preview in German and English for the
// documentation; written only when KAPE_SCREENSHOT_DIR names a folder (see
// docs/screenshots/README.md). Every run checks what the picture is made of:
// the first page painted, the page label.
#include "ReportTestEnv.h"

#include <QDir>
#include <QPixmap>

using namespace reporttest;

TEST(Screenshots, PrintPreviewGermanAndEnglish)
{
    // When the variable is empty, no file is written, but the checks on the preview still run.
    const QString dir = qEnvironmentVariable("KAPE_SCREENSHOT_DIR");
    struct Lang {
        int nr;
        const char *file;
        const char *caption;
    };
    const Lang langs[] = {{1, "frmPrintPreview-de.png", "Druckvorschau"}, {2, "frmPrintPreview-en.png", "Print Preview"}};
    for (const Lang &l : langs) {
        SCOPED_TRACE(l.file);
        QList<Ev> events = goldenEvents();
        const QList<Ev> more = numberedEvents(80);
        // Eighty extra rows are spaced 97 s apart from 4 January 2025 07:00. Their status cycles
        // through 1, 2, 4 and 8 and their mode through 1, 2 and 4.
        for (qsizetype i = 0; i < more.size(); ++i) {
            Ev e = more[i];
            e.when = QDateTime(QDate(2025, 1, 4), QTime(7, 0)).addSecs(i * 97).toString("yyyy-MM-dd HH:mm:ss");
            e.status = QList<int>{1, 1, 1, 2, 1, 4, 1, 8}[i % 8];
            e.mode = QList<int>{1, 2, 4}[i % 3];
            events << e;
        }
        ReportEnv r(l.nr, events, "2024-031", QStringLiteral("Gymnasium Lindau"));
        // The printer is shared between tests, so landscape is switched back to portrait after
        // each language.
        fPrinter().setPageOrientation(QPageLayout::Landscape);
        bool taken = false;
        r.dialogs.onModal = [&](QDialog &d) {
            auto *f = qobject_cast<frmPrintPreview *>(&d);
            ASSERT_NE(f, nullptr);
            f->resize(1200, 860);
            f->cmbZoom->setCurrentIndex(1);  // 75 %
            f->show();
            // Events are processed several times so the form can lay out and paint before it is
            // grabbed.
            for (int k = 0; k < 10; ++k)
                QCoreApplication::processEvents();
            EXPECT_EQ(f->windowTitle(), l.caption);
            // With the 87 rows in landscape, the preview is expected to show three pages and open
            // on the first.
            EXPECT_EQ(f->lblPage->text(), "1 / 3");
            const QPixmap pm = f->grab();
            f->crView->viewport()->repaint();
            // The view is repainted and must report page 0 as the first page it painted.
            EXPECT_EQ(f->crView->lastPainted().value(0), 0);
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                EXPECT_TRUE(pm.save(dir + QLatin1Char('/') + QString::fromLatin1(l.file)));
            }
            taken = true;
            // Closing the form ends the modal step, and fShowReport then returns.
            f->close();
        };
        EXPECT_TRUE(kape::ausw::fShowReport(*r.rs, "InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr"));
        EXPECT_TRUE(taken);
        fPrinter().setPageOrientation(QPageLayout::Portrait);
    }
}
