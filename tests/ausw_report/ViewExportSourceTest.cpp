// The rows an export reads straight from the database give what the
// report's own rows give: the same values, and the same bytes in every
// export format, also for values a well-kept database never holds (a text in
// a number column, a real number, an unknown code, a date before 1900, a
// date text that is no date); only the view's rows, as its run bounds them.
#include "ReportTestEnv.h"

#include "Ausw/Reports/ExportJob.h"
#include "Ausw/Reports/ExportWriters.h"
#include "Ausw/Reports/ReportPrep.h"
#include "Ausw/Reports/ReportRows.h"
#include "Ausw/Reports/ViewExportSource.h"
#include "shared/Language.h"

using namespace reporttest;
using namespace kape::reports;

namespace {

QList<Ev> edgeEvents()
{
    const QVariant null;
    return {
        {"12", 1, "K1", QStringLiteral("Müller, \"Jürgen\"\r\nZeile 2"), QStringLiteral("Tür"),
         "2024-03-01 07:00:00", 1},
        {2.5, 99, "K2", "Zahnrad", "", "1899-12-31 06:05:04", -1},
        {null, null, null, QStringLiteral("Ärger 😀"), null, "2024-02-30 10:00:00", null},
        {"abc", 2.0, "00A1", "muller", "Von,Komma", "", 3},
        {1, 1, 42, "Mueller", "x", null, 2},
        {4, 4, "K5", "Ohne", "y", "2025-01-02 09:10:11", 8},
        {3, 2, "K6", QString(300, u'r'), "z", "2025-01-02 09:10:12", 4},
    };
}

ReportLayout layoutOf(const QString &fields)
{
    ReportLayout l = evalReportLayout();
    uSetReportTexts(l, [](qint32 n) { return fGetText(n); });
    setReportColumns(l, fields);
    return l;
}

QList<QVariantList> allRows(ExportRowSource &src)
{
    QList<QVariantList> out;
    QVariantList row;
    while (src.next(row))
        out.append(row);
    return out;
}

}  // namespace

TEST(ViewExportSource, SameRowsAndBytesAsTheReportsRows)
{
    ReportEnv r(1, edgeEvents());
    // A condition through jet_like, the order through kape_de.
    ASSERT_TRUE(r.rs->open("User LIKE '*r*'", "User DESC")) << r.rs->lastError().toStdString();
    ASSERT_EQ(r.rs->recordCount(), 6);
    const kape::ausw::EvalCursor run = r.rs->clone();
    // Rows logged after the run are none of its rows.
    addEvents(gdbEval, {{1, 1, "K9", "Später r", "z", "2025-02-01 00:00:00", 1}});
    const QString dbPath = gdbEval.path();

    const QStringList fieldLists = {kAllFields, "Status, AccessMode", "Date_Time, User, InterfaceNr"};
    RtfLayout rtf;
    for (int i = 0; i < 7; ++i)
        rtf.columns.append({1200 + i * 2000, 1975});
    for (const QString &fields : fieldLists) {
        SCOPED_TRACE(fields.toStdString());
        const ReportLayout layout = layoutOf(fields);
        auto viewSource = [&] {
            auto s = std::make_unique<ViewExportSource>(layout, run.run(), dbPath);
            EXPECT_TRUE(s->open()) << s->error().toStdString();
            return s;
        };
        {
            EvalReportRows rows(run);
            ReportExportSource report(layout, rows);
            const auto view = viewSource();
            EXPECT_EQ(view->columns().size(), report.columns().size());
            const QList<QVariantList> expected = allRows(report);
            EXPECT_EQ(expected.size(), 6);
            EXPECT_EQ(allRows(*view), expected);
            EXPECT_TRUE(view->error().isEmpty()) << view->error().toStdString();
        }
        struct Format {
            const char *name;
            std::function<ExportResult(const QString &, ExportRowSource &)> write;
        };
        const Format formats[] = {
            {"csv", [](const QString &p, ExportRowSource &s) { return writeCsv(p, s); }},
            {"xls", [](const QString &p, ExportRowSource &s) { return writeXls(p, s); }},
            {"doc", [&](const QString &p, ExportRowSource &s) {
                 RtfLayout l = rtf;
                 l.columns = l.columns.mid(0, s.columns().size());
                 return writeRtf(p, s, l);
             }},
        };
        for (const Format &f : formats) {
            SCOPED_TRACE(f.name);
            EvalReportRows rows(run);
            ReportExportSource report(layout, rows);
            const QString fromReport = r.path(QStringLiteral("report.") + f.name);
            ASSERT_TRUE(f.write(fromReport, report).ok());
            const auto view = viewSource();
            const QString fromView = r.path(QStringLiteral("view.") + f.name);
            const ExportResult written = f.write(fromView, *view);
            ASSERT_TRUE(written.ok()) << written.error.toStdString();
            EXPECT_EQ(readAll(fromView), readAll(fromReport));
        }
    }

    // The job writes the same through its own reader on its own thread.
    const ReportLayout layout = layoutOf(kAllFields);
    EvalReportRows rows(run);
    ReportExportSource report(layout, rows);
    ASSERT_TRUE(writeCsv(r.path("report.csv"), report).ok());
    const QString target = r.path("job.csv");
    ExportJob job(dbPath, run, layout, [&](ExportRowSource &s) { return writeCsv(target, s); });
    job.start();
    job.wait();
    ASSERT_TRUE(job.result().ok()) << job.result().error.toStdString();
    EXPECT_EQ(job.rowsWritten(), 6);
    const QByteArray csv = readAll(target);
    EXPECT_EQ(csv, readAll(r.path("report.csv")));
    EXPECT_TRUE(csv.startsWith("2.5,,K2,Zahnrad,,06:05:04 31.12.1899,\r\n")) << csv.left(40).toStdString();
    EXPECT_FALSE(csv.contains("Später"));
}

// A database that cannot be read fails the source with its reason; the
// writer then keeps the old target.
TEST(ViewExportSource, AMissingDatabaseFailsWithItsReason)
{
    ReportEnv r(1, goldenEvents());
    const kape::ausw::EvalCursor run = r.rs->clone();
    ViewExportSource src(layoutOf(kAllFields), run.run(), r.path("gone.mdb"));
    EXPECT_FALSE(src.open());
    EXPECT_TRUE(src.error().contains("does not exist")) << src.error().toStdString();
    ViewExportSource none(layoutOf(kAllFields), nullptr, gdbEval.path());
    EXPECT_FALSE(none.open());
}
