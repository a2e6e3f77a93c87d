// The report form's roads (empty field list, cancel, failures) and the
// export dialog's rules, the preview window painting only what is in view.
#include "ReportTestEnv.h"
#include "tests/ausw_shell/TestMainWindow.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QProgressBar>
#include <QTimer>

#include "Ausw/Reports/ExportJob.h"

#include <csignal>
#include <sys/resource.h>

using namespace reporttest;
using namespace kape::ausw;

namespace {

using Action = bool (*)(EvalRecordSet &, const QString &, ReportError *);

// One report entry point, with the message and title its blank-field-list case must show.
struct Method {
    const char *name;
    Action action;
    const char *message;
    const char *title;
};
// The three entry points, looped over by the tests that apply to all of them.
const Method kMethods[] = {
    {"preview", &fShowReport, "Die Auswertung zeigt keine Spalte: Es gibt nichts anzuzeigen.", "Druckvorschau"},
    {"print", &fPrintReport, "Die Auswertung zeigt keine Spalte: Es gibt nichts zu drucken.", "Drucken"},
    {"export", &fExportReport, "Die Auswertung zeigt keine Spalte: Es gibt nichts zu exportieren.", "Exportieren"},
};

// Every entry of the folder, hidden and system ones included, without "." and "..", so a leftover
// temporary file would show.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Limits the size of files this process writes for the guard's lifetime;
// writes past it fail with "File too large" instead of a signal.
class FileSizeLimit {
public:
    // Saves the old limit, ignores SIGXFSZ and lowers only the soft limit. The hard limit is kept
    // from old_, so the destructor may raise the soft limit back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    // Restores the limit before the signal handler, reversing the constructor's order.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    // The limits in force before the guard, put back on destruction.
    rlimit old_{};
    // The SIGXFSZ handler that SIG_IGN replaced, put back on destruction.
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace

TEST(ReportForm, BlankFieldListShowsItsMessageAndNothingElse)
{
    for (const Method &m : kMethods) {
        // An empty and an all-blank field list both count as no columns.
        for (const char *fields : {"", "   "}) {
            SCOPED_TRACE(std::string(m.name) + " '" + fields + "'");
            ReportEnv r(1, numberedEvents(3));
            WaitFormWatch wait;
            ReportError err;
            // The call reports success although nothing is shown. There is exactly one Information
            // message with the method's text and title, no wait form and no dialog.
            EXPECT_TRUE(m.action(*r.rs, fields, &err));
            ASSERT_EQ(r.messages.requests.size(), 1u);
            EXPECT_EQ(r.messages.requests[0].text, m.message);
            EXPECT_EQ(r.messages.requests[0].title, m.title);
            EXPECT_EQ(r.messages.requests[0].icon(), kape::ui::MessageIcon::Information);
            EXPECT_EQ(wait.shown, 0);
            EXPECT_EQ(r.dialogs.prints + r.dialogs.modals, 0);
        }
    }
}

TEST(ReportForm, WaitFormDuringPreparationClosedBeforeTheDialog)
{
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        ReportEnv r(1, numberedEvents(3));
        WaitFormWatch wait;
        bool waitOpenAtDialog = true;
        // Each hook records whether the wait form is still visible when the dialog opens. The
        // print hook returns false, so nothing is printed.
        r.dialogs.onModal = [&](QDialog &) { waitOpenAtDialog = fWaitForm() && fWaitForm()->isVisible(); };
        r.dialogs.onPrint = [&](QPrinter &, QWidget *) {
            waitOpenAtDialog = fWaitForm() && fWaitForm()->isVisible();
            return false;
        };
        EXPECT_TRUE(m.action(*r.rs, kAllFields, nullptr));
        // The wait form is shown exactly once per call and is hidden or gone by the end.
        EXPECT_EQ(wait.shown, 1);
        EXPECT_FALSE(waitOpenAtDialog);
        EXPECT_TRUE(fWaitForm() == nullptr || !fWaitForm()->isVisible());
    }
}

TEST(ReportForm, CancelledExportDialogWritesNothing)
{
    ReportEnv r(1, numberedEvents(3));
    bool shown = false;
    r.dialogs.onModal = [&](QDialog &d) {
        auto *x = qobject_cast<frmSelectExport *>(&d);
        ASSERT_NE(x, nullptr);
        x->txtZieldatei->setText(r.path("x.csv"));
        // cmd_Click(1) cancels the export dialog, so the output folder stays empty and no message
        // follows.
        x->cmd_Click(1);
        shown = true;
    };
    EXPECT_TRUE(fExportReport(*r.rs, kAllFields, nullptr));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(entries(r.out.path()).isEmpty());
    EXPECT_TRUE(r.messages.requests.empty());
}

TEST(ReportForm, ExportFailuresReportAndKeepTheOldFile)
{
    // 20000 events make the export long enough to pass the second case's limit of 128 KiB.
    ReportEnv r(1, numberedEvents(20000));
    const QByteArray old = "the previous export\r\n";
    struct Case {
        const char *name;
        QString target;
        rlim_t limit;  // 0: none
        QString reason;
    };
    // The first case fails on a folder that does not exist. The second fails when writing passes
    // 128 × 1024 = 131072 bytes. Each error description must contain its word, in any letter case.
    const Case cases[] = {
        {"missing folder", r.path("gone/eval.csv"), 0, "gone"},
        {"write cut short", r.path("eval.csv"), 128 * 1024, "too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old content is written anew before each case, so both cases start from the same
        // file.
        QFile f(r.path("eval.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        r.messages.answers = {kape::ui::IDYES};  // replace the existing file
        r.answerExport(EXPORT_CSV, c.target);
        ReportError err;
        bool ok;
        {
            // The limit lives only around the export call, so it is lifted before the checks and
            // the next case run.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.limit)
                limit = std::make_unique<FileSizeLimit>(c.limit);
            ok = fExportReport(*r.rs, kAllFields, &err);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(err.number, kReportErrFile);
        EXPECT_TRUE(err.description.contains(c.reason, Qt::CaseInsensitive)) << err.description.toStdString();
        // After a failure the folder holds only eval.csv, with its old content. No temporary file
        // stays, and the target is not cut short.
        EXPECT_EQ(entries(r.out.path()), QStringList({"eval.csv"}));
        EXPECT_EQ(readAll(r.path("eval.csv")), old);
        EXPECT_TRUE(fWaitForm() == nullptr || !fWaitForm()->isVisible());
    }
}

TEST(ReportForm, PreviewPaintsOnlyThePagesInViewAndFollowsThePrinter)
{
    ReportEnv r(1, numberedEvents(20000));
    struct Case {
        QPageLayout::Orientation orientation;
        bool portrait;
    };
    // Both orientations are tried; the renderer's paper must follow the printer's setting.
    for (const Case &c : {Case{QPageLayout::Portrait, true}, Case{QPageLayout::Landscape, false}}) {
        // fPrinter is shared, which is why the orientation is put back to portrait at the end.
        fPrinter().setPageOrientation(c.orientation);
        // The rowsRead count before this run, so the check after it counts only this preview's
        // reads.
        const qint64 readBefore = r.rs->stats().rowsRead;
        bool checked = false;
        r.dialogs.onModal = [&](QDialog &d) {
            auto *f = qobject_cast<frmPrintPreview *>(&d);
            ASSERT_NE(f, nullptr);
            // Showing the form and running events lays the view out; only then is its renderer
            // checked.
            f->show();
            QCoreApplication::processEvents();
            ReportView *v = f->crView;
            ASSERT_NE(v->renderer(), nullptr);
            const auto &paper = v->renderer()->paper();
            EXPECT_EQ(paper.width < paper.height, c.portrait);
            const int pages = v->pageCount();
            EXPECT_GT(pages, 200);
            // repaint() paints at once. lastPainted then lists the page indexes of that paint: at
            // most three at the start, beginning with page 0.
            v->viewport()->repaint();
            EXPECT_FALSE(v->lastPainted().isEmpty());
            EXPECT_LE(v->lastPainted().size(), 3);
            EXPECT_EQ(v->lastPainted().first(), 0);
            // cmdPage[3] goes to the last page and cmdPage[1] goes one page back. On the last page
            // the label reads "pages / pages".
            QTest::mouseClick(f->cmdPage[3], Qt::LeftButton);  // last page
            v->viewport()->repaint();
            EXPECT_EQ(v->currentPage(), pages - 1);
            EXPECT_TRUE(v->lastPainted().contains(pages - 1));
            EXPECT_EQ(f->lblPage->text(), QStringLiteral("%1 / %1").arg(pages));
            QTest::mouseClick(f->cmdPage[1], Qt::LeftButton);  // previous
            v->viewport()->repaint();
            EXPECT_EQ(v->currentPage(), pages - 2);
            // Zooming keeps the current page, and at 200 % at most two pages are painted.
            f->cmbZoom->setCurrentIndex(4);  // 200 %
            v->viewport()->repaint();
            EXPECT_EQ(v->currentPage(), pages - 2);
            EXPECT_LE(v->lastPainted().size(), 2);
            checked = true;
            f->close();
        };
        ReportError err;
        EXPECT_TRUE(fShowReport(*r.rs, kAllFields, &err)) << err.description.toStdString();
        EXPECT_TRUE(checked);
        // A few pages were read, never the 20,000 rows.
        EXPECT_LT(r.rs->stats().rowsRead - readBefore, 2000);
    }
    fPrinter().setPageOrientation(QPageLayout::Portrait);
}

// ---- the export dialog ------------------------------------------------------

namespace {

// Member order matters here. Each recorder is built before the scoped presenter that points at it
// and destroyed after it, since members are destroyed in reverse order.
struct DialogEnv {
    ausw::AuswEnv env{1};
    kape::ui::RecordingMessagePresenter messages;
    kape::ui::ScopedMessagePresenter scopedMessages{&messages};
    TestDialogs dialogs;
    kape::reports::ScopedReportDialogPresenter scopedDialogs{&dialogs};
};

QString documents()
{
    // The home folder when there is no documents folder.
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !d.isEmpty() && QFileInfo(d).isDir() ? d : QDir::homePath();
}

}  // namespace

TEST(SelectExport, FormatTargetAndOkRules)
{
    struct Case {
        const char *name;
        QString typed;
        int format;          // chosen after typing
        QString shownAfter;  // target after the format choice
        bool message;        // 50680
        int endValue;
        QString exportFile;
    };
    // Formats 0, 1 and 2 carry the csv, doc and xls filters, as the browse test shows. An ending
    // that doesn't fit the format brings a message, but OK still succeeds. A new format drops a
    // known ending in any letter case ("report.CSV" becomes "report", "a.b.doc" becomes "a.b") and
    // leaves an unknown one such as ".htm".
    const Case cases[] = {
        {"fitting ending", "export.csv", 0, "export.csv", false, END_OK, "export.csv"},
        {"other ending", "report.txt", 0, "report.txt", true, END_OK, "report.txt"},
        {"ending dropped by a new format", "report.CSV", 1, "report", true, END_OK, "report"},
        {"unknown ending stays", "report.htm", 2, "report.htm", true, END_OK, "report.htm"},
        {"Word", "a.b.doc", 1, "a.b", true, END_OK, "a.b"},
        {"Excel upper case", "X.XLS", 2, "X", true, END_OK, "X"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialogEnv e;
        frmSelectExport d;
        // A new dialog starts as cancel, offers three formats with the first one chosen, and keeps
        // OK disabled until a target is typed.
        EXPECT_EQ(d.iEndValue, END_CANCEL);
        EXPECT_EQ(d.windowTitle(), "Exportieren");
        EXPECT_EQ(d.cmbExportFormat->count(), 3);
        EXPECT_EQ(d.cmbExportFormat->currentIndex(), 0);
        EXPECT_FALSE(d.cmd[0]->isEnabled());
        d.txtZieldatei->setText(c.typed);
        EXPECT_TRUE(d.cmd[0]->isEnabled());
        if (c.format != 0)
            d.cmbExportFormat->setCurrentIndex(c.format);
        EXPECT_EQ(d.txtZieldatei->text(), c.shownAfter);
        d.cmd_Click(0);
        ASSERT_EQ(e.messages.requests.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(e.messages.requests[0].title, "Exportieren");
            EXPECT_EQ(e.messages.requests[0].icon(), kape::ui::MessageIcon::Information);
        }
        // These are the caller's results: the end value, the chosen format, and the target as
        // shown after the format choice.
        EXPECT_EQ(d.iEndValue, c.endValue);
        EXPECT_EQ(d.iExportFormat, c.format);
        EXPECT_EQ(d.sExportFile, c.exportFile);
    }
}

TEST(SelectExport, CancelEscCloseBoxAndEnterOnAnEmptyTarget)
{
    DialogEnv e;
    {
        frmSelectExport d;
        d.show();
        // Return with OK disabled does nothing: the dialog stays open and the end value stays
        // cancel.
        QTest::keyClick(&d, Qt::Key_Return);  // OK disabled: nothing
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.iEndValue, END_CANCEL);
        d.txtZieldatei->setText("x.csv");
        // Esc, the close box and cmd_Click(1) all end as cancel; only cmd_Click(1) is also checked
        // for a Rejected result.
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.iEndValue, END_CANCEL);
    }
    {
        frmSelectExport d;
        d.show();
        d.txtZieldatei->setText("x.csv");
        d.close();  // the close box
        EXPECT_EQ(d.iEndValue, END_CANCEL);
    }
    {
        frmSelectExport d;
        d.txtZieldatei->setText("x.csv");
        d.cmd_Click(1);
        EXPECT_EQ(d.iEndValue, END_CANCEL);
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    {
        frmSelectExport d;
        d.show();
        // The folder does not exist, yet Enter in the target field still gives OK. The dialog does
        // not check the folder; the export's own failure road does.
        d.txtZieldatei->setText("/nowhere/x.csv");
        QTest::keyClick(d.txtZieldatei, Qt::Key_Return);  // Enter: OK
        EXPECT_EQ(d.iEndValue, END_OK);
    }
    EXPECT_TRUE(e.messages.requests.empty());
}

TEST(SelectExport, ExistingTargetAsksAndNoKeepsFileAndDialog)
{
    DialogEnv e;
    QTemporaryDir dir;
    const QString path = dir.filePath("eval.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();

    frmSelectExport d;
    d.show();
    d.txtZieldatei->setText(path);
    // No keeps the dialog open and ends as cancel; the question's default answer is No.
    e.messages.answers = {kape::ui::IDNO};
    d.cmd_Click(0);
    ASSERT_EQ(e.messages.requests.size(), 1u);
    EXPECT_EQ(e.messages.requests[0].text, "Die Zieldatei gibt es schon. Soll sie ersetzt werden?");
    EXPECT_EQ(e.messages.requests[0].icon(), kape::ui::MessageIcon::Question);
    EXPECT_EQ(e.messages.requests[0].defaultResult(), kape::ui::IDNO);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.iEndValue, END_CANCEL);
    EXPECT_EQ(readAll(path), "old");

    e.messages.answers = {kape::ui::IDYES};
    // Yes closes the dialog with OK. The file still holds "old", since the dialog itself writes
    // nothing.
    d.cmd_Click(0);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.iEndValue, END_OK);
    EXPECT_EQ(d.sExportFile, path);
    EXPECT_EQ(readAll(path), "old");  // the dialog writes nothing
}

TEST(SelectExport, BrowseAsksTheChooserWithFilterTitleAndFolder)
{
    DialogEnv e;
    struct Case {
        const char *name;
        QString typed;
        int format;
        QString answer;  // "" cancels
        QString filter, suffix, directory, fileName, after;
    };
    // An empty target starts the chooser in the documents folder with no name. A typed absolute
    // target is passed as the file name with no folder, and a relative one is put under the
    // documents folder. Filter and suffix follow the format. An empty answer leaves the target as
    // typed; any other answer replaces it.
    const Case cases[] = {
        {"empty target: documents folder", "", 0, "", "CSV-Dateien (*.csv *.CSV);;Alle Dateien (*)", "csv",
         documents(), "", ""},
        {"typed target, cancelled", "/tmp/a/report.xls", 2, "", "Excel-Tabellen (*.xls *.XLS);;Alle Dateien (*)",
         "xls", "", "/tmp/a/report.xls", "/tmp/a/report.xls"},
        {"relative target in the documents folder", "sub/r", 1, "/tmp/b/r.doc",
         "Word-Dokumente (*.doc *.DOC);;Alle Dateien (*)", "doc", "", documents() + "/sub/r", "/tmp/b/r.doc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kape::reports::SaveFileRequest got;
        e.dialogs.onFile = [&](const kape::reports::SaveFileRequest &r) {
            got = r;
            return c.answer;
        };
        frmSelectExport d;
        d.cmbExportFormat->setCurrentIndex(c.format);
        d.txtZieldatei->setText(c.typed);
        d.cmdZielSuchen_Click();
        EXPECT_EQ(got.title, "Zieldatei wählen");
        EXPECT_EQ(got.filter, c.filter);
        EXPECT_EQ(got.defaultSuffix, c.suffix);
        EXPECT_EQ(got.directory, c.directory);
        EXPECT_EQ(got.fileName, c.fileName);
        EXPECT_EQ(d.txtZieldatei->text(), c.after);
    }
    // fExportTargetPath puts a relative path under documents() and leaves an absolute one as it
    // is.
    EXPECT_EQ(fExportTargetPath("x.csv"), documents() + "/x.csv");
    EXPECT_EQ(fExportTargetPath("/abs/x.csv"), "/abs/x.csv");
}

TEST(SelectExport, HelpDisabledWithoutHelpAndItsFailureRoad)
{
    DialogEnv e;
    frmSelectExport d;
    EXPECT_FALSE(d.cmd[2]->isEnabled());  // no help folder in the settings
    d.show();
    d.txtZieldatei->setText("x.csv");
    d.cmd_Click(2);  // no main window, no help object: the failure road
    ASSERT_EQ(e.messages.requests.size(), 1u);
    EXPECT_TRUE(e.messages.requests[0].text.startsWith("Im Exportdialog ist ein Fehler aufgetreten."));
    // The failure message carries an error number followed by ", ". Afterwards the dialog is
    // closed with the end value cancel.
    EXPECT_TRUE(e.messages.requests[0].text.contains("91, "));
    EXPECT_EQ(d.iEndValue, END_CANCEL);
    EXPECT_FALSE(d.isVisible());
}

namespace {

// The smallest main window the report forms can belong to.
class TestHost : public ausw::TestMainWindow {
public:
    // A TestMainWindow with only its object name set.
    TestHost() : TestMainWindow({.objectName = QStringLiteral("mdiAusw")}) {}
};

}  // namespace

TEST(ReportForm, FormsBelongToTheMainWindowAndThePreviewTakesItsSize)
{
    ReportEnv r(2, numberedEvents(3));
    TestHost host;
    // The host window's size, 900 × 650, is what the preview must take on.
    host.window.setGeometry(100, 80, 900, 650);
    QSize previewSize;
    QWidget *previewParent = nullptr, *exportParent = nullptr;
    QString caption;
    r.dialogs.onModal = [&](QDialog &d) {
        if (qobject_cast<frmPrintPreview *>(&d)) {
            previewSize = d.size();
            previewParent = d.parentWidget();
            caption = d.windowTitle();
        } else {
            exportParent = d.parentWidget();
        }
    };
    // Preview, print and export dialogs must all have the host's window as parent. With language 2
    // the preview's caption is English.
    EXPECT_TRUE(kape::ausw::fShowReport(*r.rs, kAllFields, nullptr));
    EXPECT_EQ(previewSize, QSize(900, 650));
    EXPECT_EQ(previewParent, &host.window);
    EXPECT_EQ(caption, "Print Preview");
    EXPECT_TRUE(kape::ausw::fPrintReport(*r.rs, kAllFields, nullptr));
    EXPECT_EQ(r.dialogs.printParent, &host.window);
    EXPECT_TRUE(kape::ausw::fExportReport(*r.rs, kAllFields, nullptr));
    EXPECT_EQ(exportParent, &host.window);
}

// A long export runs beside the UI thread behind its progress window: the
// UI thread's timer never waits longer than 250 ms, and Cancel half way
// stops the job, leaves no temporary file and keeps the old target.
TEST(ReportForm, ExportRunsBesideTheUiAndCancelKeepsTheOldFile)
{
    constexpr int kRows = 1000000;
    // The environment starts without events; the rows come from the single statement below.
    ReportEnv r(1, {});
    // The million rows in one statement: one a second from 1 March 2024.
    ASSERT_TRUE(gdbEval.exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, "
                       "Date_Time, Status) SELECT 1 + i % 4, 1 + i % 2, 'C' || i, 'Benutzer ' || i, 17, "
                       "'Tür ' || (i % 7), datetime('2024-03-01 06:00:00', '+' || i || ' seconds'), 1 FROM n")
            .arg(kRows)))
        << gdbEval.lastError().toStdString();
    // Opened again, ordered by time and number, so the count includes the inserted rows.
    ASSERT_TRUE(r.rs->open(QString(), "Date_Time ASC, Nr ASC")) << r.rs->lastError().toStdString();
    ASSERT_EQ(r.rs->recordCount(), kRows);
    const QByteArray old = "the previous export\r\n";
    QFile f(r.path("eval.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old);
    f.close();
    // The existing target gets replaced, and the export dialog is answered with CSV and eval.csv.
    r.messages.answers = {kape::ui::IDYES};  // replace the existing file
    r.answerExport(EXPORT_CSV, r.path("eval.csv"));

    // The UI thread's timer: the longest wait between two of its ticks.
    constexpr int kTick = 20;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    bool measuring = false;
    QTimer ui;
    // Records the gap since the last tick, but only while measuring.
    auto tick = [&] {
        if (measuring)
            longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
    };

    // A control first: the same timer with nothing else to do, for as long
    // as a machine under load needs to show its own delays.
    QObject::connect(&ui, &QTimer::timeout, tick);
    // Control phase: 1500 ms of the timer with only event processing, waiting at most 50 ms per
    // round. Its longest gap becomes controlGap.
    ui.start(kTick);
    sinceTick.start();
    measuring = true;
    QElapsedTimer control;
    control.start();
    while (control.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 controlGap = longestGap;
    ui.stop();
    // Disconnects tick, so the second handler alone runs on the timer.
    QObject::disconnect(&ui, nullptr, nullptr, nullptr);

    QWidget view;  // stands for the evaluation view
    int ticksWhileShown = 0;
    bool viewDisabled = false, cancelled = false;
    qint64 writtenAtCancel = 0;
    QString shownText;
    measuring = false;
    // On each tick, looks for the visible export progress window. The first sighting only starts
    // the measurement. Later sightings count ticks, note whether the view is disabled, and press
    // Cancel once 500000 rows are written.
    QObject::connect(&ui, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *p = qobject_cast<kape::reports::frmExportProgress *>(w);
            // Once cancelled, no window is handled again, so reject() runs only once.
            if (!p || !p->isVisible() || cancelled)
                continue;
            if (!measuring) {
                // The job runs: from here the gaps count.
                measuring = true;
                longestGap = 0;
                sinceTick.restart();
                return;
            }
            tick();
            ++ticksWhileShown;
            viewDisabled = !view.isEnabled();
            // Cancel once half the rows are written.
            if (p->barRows->value() >= kRows / 2) {
                shownText = p->lblRows->text();
                writtenAtCancel = p->barRows->value();
                cancelled = true;
                p->reject();
            }
        }
    });
    ui.start(kTick);
    ReportError err;
    // The view passed in is disabled while the job runs and enabled again after it. A cancelled
    // export still returns true.
    EXPECT_TRUE(fExportReport(*r.rs, kAllFields, &err, &view)) << err.description.toStdString();
    ui.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_GE(ticksWhileShown, 5);
    EXPECT_GE(writtenAtCancel, kRows / 2);
    EXPECT_LT(writtenAtCancel, kRows);
    // The UI thread is never held longer than 250 ms by the export; what the
    // control shows of the machine's own delays beyond a tick is allowed on
    // top.
    EXPECT_LE(longestGap, 250 + std::max<qint64>(0, controlGap - kTick))
        << "control " << controlGap << " ms";
    EXPECT_TRUE(viewDisabled);
    EXPECT_TRUE(view.isEnabled());
    // The total is written with dots between the thousands.
    EXPECT_TRUE(shownText.contains(QStringLiteral("von 1.000.000 Zeilen geschrieben"))) << shownText.toStdString();
    // Cancel leaves only eval.csv, with its old content, and no temporary file.
    EXPECT_EQ(entries(r.out.path()), QStringList({"eval.csv"}));
    EXPECT_EQ(readAll(r.path("eval.csv")), old);
    // Only the replace question: no message about where the file went.
    EXPECT_EQ(r.messages.requests.size(), 1u);
}

// After an export the user is told where the file went; a bare name lies in
// the documents folder, a folder as the target is refused.
TEST(ReportForm, ExportTargetsBareNameFolderAndTheFullPath)
{
    ReportEnv r(1, goldenEvents());
    const QString docs = fExportDocumentsFolder();
    ASSERT_TRUE(QFileInfo(docs).isDir()) << docs.toStdString();
    // The process id keeps the name unique, because the documents folder is not the test's own
    // temporary folder.
    const QString name = QStringLiteral("kape-export-test-%1.csv").arg(QCoreApplication::applicationPid());
    r.answerExport(EXPORT_CSV, name);
    ReportError err;
    ASSERT_TRUE(fExportReport(*r.rs, kAllFields, &err, nullptr)) << err.description.toStdString();
    // A bare name lands in the documents folder, and the last message names its full path with
    // native separators.
    const QString written = QDir(docs).filePath(name);
    EXPECT_TRUE(QFileInfo::exists(written));
    ASSERT_FALSE(r.messages.requests.empty());
    EXPECT_TRUE(r.messages.requests.back().text.contains(QDir::toNativeSeparators(written)))
        << r.messages.requests.back().text.toStdString();
    // Removed, since the file lies outside the test's temporary folder.
    QFile::remove(written);

    // A folder: refused as a folder, the dialog stays.
    r.messages.requests.clear();
    bool stayed = false;
    r.dialogs.onModal = [&](QDialog &d) {
        auto *x = qobject_cast<frmSelectExport *>(&d);
        ASSERT_NE(x, nullptr);
        // The target is the output folder itself. OK is refused with a message containing
        // "Ordner", and the end value stays other than END_OK.
        x->txtZieldatei->setText(r.out.path());
        x->cmd_Click(0);
        stayed = x->iEndValue != END_OK;
    };
    EXPECT_TRUE(fExportReport(*r.rs, kAllFields, &err, nullptr));
    EXPECT_TRUE(stayed);
    ASSERT_FALSE(r.messages.requests.empty());
    EXPECT_TRUE(r.messages.requests.back().text.contains(QStringLiteral("Ordner")))
        << r.messages.requests.back().text.toStdString();
}
