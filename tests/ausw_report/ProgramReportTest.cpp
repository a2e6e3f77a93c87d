// Preview, print and export through the real main window and evaluation
// view: the toolbar's items reach the report forms with the view's rows and
// field list, and the view's current row stays where it was.
#include "tests/ausw_view/ViewTestEnv.h"

#include "ReportTestEnv.h"

using namespace viewtest;

namespace {

// Opens the shell's event database for its project and adds n numbered events. A failed ASSERT
// here only returns from fill, so the calling test carries on.
void fill(ViewShell &sh, int n)
{
    kape::db::Database db;
    ASSERT_TRUE(db.open(sh.env.eventDb(sh.project)));
    QList<reporttest::Ev> events = reporttest::numberedEvents(n);
    reporttest::addEvents(db, events);
}

}  // namespace

TEST(ProgramReport, EmptyFieldListGivesItsMessageAndNoWaitForm)
{
    ViewShell sh;
    fill(sh, 5);
    // The field list is a single space, which all three toolbar items treat as no columns.
    ASSERT_TRUE(sh.addEval(1, QStringLiteral("Leer"), QVariant(), QVariant(), QStringLiteral(" ")));
    reporttest::TestDialogs dialogs;
    // Print and modal dialogs go to the TestDialogs for as long as this guard lives.
    kape::reports::ScopedReportDialogPresenter scoped(&dialogs);
    sh.start();
    sh.click(QStringLiteral("EVAL_USR_1"));
    ASSERT_NE(sh.view(), nullptr);
    reporttest::WaitFormWatch wait;
    // Requests are cleared so the check counts only the messages from the three clicks.
    sh.presenter.requests.clear();
    sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("PRINT_PREVIEW"));
    sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("PRINT"));
    sh.w->tbarSymb_ButtonClick(QStringLiteral("EXPORT"));
    const std::vector<std::string> m = sh.messages();
    // One message per toolbar item, in click order, with no wait form and no dialog.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], "Die Auswertung zeigt keine Spalte: Es gibt nichts anzuzeigen.");
    EXPECT_EQ(m[1], "Die Auswertung zeigt keine Spalte: Es gibt nichts zu drucken.");
    EXPECT_EQ(m[2], "Die Auswertung zeigt keine Spalte: Es gibt nichts zu exportieren.");
    EXPECT_EQ(wait.shown, 0);
    EXPECT_EQ(dialogs.prints + dialogs.modals, 0);
}

TEST(ProgramReport, PrintConfirmedToPdfCancelPrintsNothingRowStays)
{
    // The argument picks the language, as it does in HeadingCarriesTheEvaluationsNameAndItsFilter.
    ViewShell sh(2);
    fill(sh, 60);
    reporttest::TestDialogs dialogs;
    kape::reports::ScopedReportDialogPresenter scoped(&dialogs);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    frmAuswertung *v = sh.view();
    ASSERT_NE(v, nullptr);
    // Position 41 of the 60 rows is made current, so the print, which covers every row, has to
    // leave it there afterwards.
    ASSERT_TRUE(v->rs.moveTo(41));
    const qint64 nr = v->rs.current()->nr();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("eval.pdf");
    // The print hook plays a confirmed print dialog: it points the printer at a PDF file and
    // returns true.
    dialogs.onPrint = [&](QPrinter &printer, QWidget *parent) {
        EXPECT_EQ(parent, sh.w.get());  // the print dialog belongs to the main window
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    sh.presenter.requests.clear();
    sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("PRINT"));
    EXPECT_TRUE(sh.presenter.requests.empty());
    ASSERT_TRUE(QFile::exists(pdf));
    const QString text = QString::fromUtf8(reporttest::runTool("pdftotext", {pdf, "-"}));
    // "Benutzer 1" must be followed by a line break or a space, so "Benutzer 10" to "Benutzer 19"
    // don't count as the first row.
    EXPECT_TRUE(text.contains("Benutzer 1\n") || text.contains("Benutzer 1 "));
    EXPECT_TRUE(text.contains("Benutzer 60"));
    EXPECT_TRUE(text.contains("Access granted"));
    EXPECT_TRUE(text.contains("Rathaus"));
    EXPECT_EQ(v->rs.position(), 41);
    EXPECT_EQ(v->rs.current()->nr(), nr);

    const QString never = dir.filePath("never.pdf");
    // Returning false plays a cancelled print dialog. No file is written although a name was set,
    // and no message is shown.
    dialogs.onPrint = [&](QPrinter &printer, QWidget *) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(never);
        return false;
    };
    sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("PRINT"));
    EXPECT_FALSE(QFile::exists(never));
    EXPECT_TRUE(sh.presenter.requests.empty());

    // The preview too leaves the row alone.
    bool shown = false;
    dialogs.onModal = [&](QDialog &d) {
        shown = qobject_cast<frmPrintPreview *>(&d) != nullptr;
    };
    sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("PRINT_PREVIEW"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(v->rs.position(), 41);
}

TEST(ProgramReport, ExportFailureShowsTheViewsMessageWithItsReason)
{
    ViewShell sh;
    fill(sh, 5);
    reporttest::TestDialogs dialogs;
    kape::reports::ScopedReportDialogPresenter scoped(&dialogs);
    sh.start();
    sh.click(QStringLiteral("EVAL_STD_ALL"));
    QTemporaryDir dir;
    const QString target = dir.filePath("gone/eval.csv");
    dialogs.onModal = [&](QDialog &d) {
        auto *x = qobject_cast<frmSelectExport *>(&d);
        ASSERT_NE(x, nullptr);
        x->txtZieldatei->setText(target);
        x->cmd_Click(0);
    };
    sh.presenter.requests.clear();
    sh.w->tbarSymb_ButtonClick(QStringLiteral("EXPORT"));
    const std::vector<std::string> m = sh.messages();
    ASSERT_EQ(m.size(), 1u);
    // The failure message joins the view's own text, an empty part and the system's reason (number
    // and text) with " / ".
    EXPECT_EQ(m[0], "Der Export ist fehlgeschlagen. /  / Vom System gemeldeter Grund: / 75, The folder " + dir.filePath("gone").toStdString()
                        + " does not exist.");
    EXPECT_FALSE(QFile::exists(target));

    // A target that works: the file is there, and the user is told where.
    const QString ok = dir.filePath("eval.csv");
    dialogs.onModal = [&](QDialog &d) {
        auto *x = qobject_cast<frmSelectExport *>(&d);
        x->txtZieldatei->setText(ok);
        x->cmd_Click(0);
    };
    sh.presenter.requests.clear();
    sh.w->tbarSymb_ButtonClick(QStringLiteral("EXPORT"));
    ASSERT_EQ(sh.presenter.requests.size(), 1u);
    EXPECT_TRUE(sh.presenter.requests[0].text.contains(QDir::toNativeSeparators(ok)));
    // Five events give five CRLF line breaks in the file.
    EXPECT_EQ(reporttest::readAll(ok).count("\r\n"), 5);
}

TEST(ProgramReport, HeadingCarriesTheEvaluationsNameAndItsFilter)
{
    struct Lang {
        int nr;
        const char *filter;  // the description as the report prints it
    };
    const Lang langs[] = {{1, "Schnittstelle ist gleich 3"}, {2, "Interface equals 3"}};
    for (const Lang &l : langs) {
        SCOPED_TRACE(l.nr);
        ViewShell sh(l.nr);
        fill(sh, 12);
        // The evaluation carries a name and a filter. The heading must show both, with the filter
        // described in the language picked by l.nr.
        ASSERT_TRUE(sh.addEval(1, QStringLiteral("Nordtor Spätschicht"), QStringLiteral("(InterfaceNr = 3)"),
                               QVariant(), QStringLiteral("InterfaceNr, User, Date_Time")));
        reporttest::TestDialogs dialogs;
        kape::reports::ScopedReportDialogPresenter scoped(&dialogs);
        sh.start();
        sh.click(QStringLiteral("EVAL_USR_1"));
        ASSERT_NE(sh.view(), nullptr);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("eval.pdf");
        dialogs.onPrint = [&](QPrinter &printer, QWidget *) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        };
        sh.presenter.requests.clear();
        sh.w->tbarSymb_ButtonMenuClick(QStringLiteral("PRINT"));
        // The streamed part is only evaluated when the check fails.
        EXPECT_TRUE(sh.presenter.requests.empty()) << sh.messages().front();
        ASSERT_TRUE(QFile::exists(pdf));
        // -layout keeps the text's physical layout, so each heading phrase stays on one line.
        const QString text = QString::fromUtf8(reporttest::runTool("pdftotext", {"-layout", pdf, "-"}));
        EXPECT_TRUE(text.contains(QStringLiteral("Nordtor Spätschicht"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(l.filter))) << text.toStdString();
    }
}
