// The report's preparation on the layout model: texts and formulas from the
// language, the project's number and name, and the rows the exports read
// through the prepared columns.
#include "Ausw/Reports/ReportPrep.h"
#include "Ausw/Reports/ReportRows.h"

#include <gtest/gtest.h>

using namespace kape::reports;

namespace {

// Language texts of the tests: a head in two lines, an apostrophe in 4716.
QString testText(qint32 n)
{
    // Only the listed numbers have texts; any other number falls through to the default and comes
    // back as "T" plus the number, so an expectation shows which text number an object was given.
    // For example, TS7 expecting "T4706" means the layout asked for 4706, which has no case here.
    switch (n) {
    case 4700: return "Schnittstelle";
    case 4701: return "Zutritts-|art";
    case 4703: return "Benutzer";
    case 4707: return "Projekt-Nr.:";
    case 4715: return "Zutritt";
    case 4716: return "Kein Zutritt: 'gesperrt'";
    case 4717: return "Nicht quittiert";
    case 4718: return "Abge|brochen";
    case 4720: return "Start/Stopp";
    case 4721: return "Code";
    case 4722: return "Karte";
    case 4723: return "Finger";
    default: return QStringLiteral("T%1").arg(n);
    }
}

}  // namespace

TEST(ReportTexts, HeadsLabelsAndCodeFormulas)
{
    // Each test builds its own layout and sets the texts on that copy through testText, so there
    // is no language database behind these expectations.
    ReportLayout l = evalReportLayout();
    uSetReportTexts(l, testText);
    struct Case {
        const char *object;
        QVariant value;  // the row's value for a field object
        QString expected;
    };
    // F7's texts exist only for the single values 1, 2, 4 and 8. The values 3, 0 and null all give
    // an empty text, so a combined or missing status shows nothing. F2 works the same way: 0, 1, 2
    // and 4 have texts, while 3 and null are empty.
    const Case cases[] = {
        {"TS1", {}, "Schnittstelle"},
        {"TS2", {}, "Zutritts-\rart"},  // "|" breaks the head into two lines
        {"TS7", {}, "T4706"},
        {"TInfo1", {}, "T4709"},
        {"TInfo2", {}, "T4710"},
        {"TProjNr", {}, "Projekt-Nr.:"},
        {"TProjName", {}, "T4708"},
        {"F7", 1, "Zutritt"},
        {"F7", 2, "Kein Zutritt: 'gesperrt'"},
        {"F7", 4, "Nicht quittiert"},
        {"F7", 8, "Abge\rbrochen"},
        {"F7", 3, ""},
        {"F7", 0, ""},
        {"F7", QVariant(), ""},  // start and stop rows
        {"F2", 0, "Start/Stopp"},
        {"F2", 1, "Code"},
        {"F2", 2, "Karte"},
        {"F2", 4, "Finger"},
        {"F2", 3, ""},
        {"F2", QVariant(), ""},
        {"F6", QDateTime(QDate(2024, 3, 1), QTime(7, 5, 9)), "07:05:09 01.03.2024"},
    };
    for (const Case &c : cases) {
        const ReportObject *o = l.find(c.object);
        ASSERT_NE(o, nullptr) << c.object;
        // Text objects are compared by their stored text. Every other object evaluates its formula
        // with the case's value, so a field object's result depends only on c.value.
        const QString got = o->kind == ReportObject::Kind::Text ? o->text : o->formula.text(c.value);
        EXPECT_EQ(got, c.expected) << c.object << " " << c.value.toString().toStdString();
    }
    // Besides the texts, the two code formulas must stay bound to the row fields they decode.
    EXPECT_EQ(l.find("F7")->formula.field, "Status");
    EXPECT_EQ(l.find("F2")->formula.field, "AccessMode");
}

TEST(ReportTexts, PipesAndProjectFormulas)
{
    // Each "|" becomes a "\r" line break, and a text without a pipe is left unchanged.
    EXPECT_EQ(fPipeToLines("A|B|C"), "A\rB\rC");
    EXPECT_EQ(fPipeToLines("plain"), "plain");
    // The formula form splits at "|" into literal parts and keeps the apostrophe as it is. An
    // empty text still gives one empty part, not zero parts.
    EXPECT_EQ(fPipeToFormula("A|B"), ReportFormula::literal({"A", "B"}));
    EXPECT_EQ(fPipeToFormula("O'Neill"), ReportFormula::literal({"O'Neill"}));
    EXPECT_EQ(fPipeToFormula(""), ReportFormula::literal({""}));

    struct Case {
        QVariant nr, name;
        QString nrText, nameText;
    };
    // Project values pass through as plain text, with no pipe splitting or quoting. A null or
    // typed-null value gives an empty text instead of a failure, and a number such as 17 gives
    // "17".
    const Case cases[] = {
        {"4711", "Schloss Süd", "4711", "Schloss Süd"},
        {"P'1", "A|B \"x\"", "P'1", "A|B \"x\""},  // no markup in project values
        {QVariant(), QVariant(), "", ""},           // no value: empty, no failure
        {QVariant(QMetaType(QMetaType::QString)), "", "", ""},
        {17, "", "17", ""},
    };
    for (const Case &c : cases) {
        // The layout is rebuilt for every case, so no formula from the previous case can carry
        // over.
        ReportLayout l = evalReportLayout();
        uSetProjektFormulas(l, c.nr, c.name);
        EXPECT_EQ(objectText(*l.find("FProjNr")), c.nrText);
        EXPECT_EQ(objectText(*l.find("FProjName")), c.nameText);
    }
}

TEST(ReportRows, ExportSourceGivesTheShownColumnsAsTheReportShowsThem)
{
    const QDateTime t(QDate(2024, 3, 1), QTime(7, 0));
    QList<ReportRow> rows;
    // The 1203 rows are more than one read window. Row 1201 has interface 1 + 1201 % 2 = 2, mode
    // 1201 % 5 = 1 ("Code") and status 1201 % 3 = 1 ("Zutritt"). Row 1200 has mode 1200 % 5 = 0
    // ("Start/Stopp") and status 1200 % 3 = 0, which is null and so empty.
    for (int i = 0; i < 1203; ++i)  // more than one read window
        rows.append({1 + i % 2, i % 5, QStringLiteral("C%1").arg(i), "U", "V", t.addSecs(i), i % 3 ? QVariant(1) : QVariant()});
    ReportRowList list(rows);

    struct Case {
        const char *fields;
        QStringList heads;
        QList<ExportKind> kinds;
    };
    // Nr is listed but gets no column, which is why there are seven heads for eight fields.
    // "Status, AccessMode" comes out with AccessMode first, so the column order follows the
    // layout, not the list. "*" gives no columns at all.
    const Case cases[] = {
        {"InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr",
         {"Schnittstelle", "Zutritts-\rart", "T4702", "Benutzer", "T4704", "T4705", "T4706"},
         {ExportKind::Number, ExportKind::Text, ExportKind::Text, ExportKind::Text, ExportKind::Text,
          ExportKind::DateTime, ExportKind::Text}},
        {"Status, AccessMode", {"Zutritts-\rart", "T4706"}, {ExportKind::Text, ExportKind::Text}},
        {"*", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        ReportLayout l = evalReportLayout();
        uSetReportTexts(l, testText);
        setReportColumns(l, c.fields);
        ReportExportSource src(l, list);
        QStringList heads;
        QList<ExportKind> kinds;
        for (const ExportColumn &col : src.columns()) {
            heads << col.head;
            kinds << col.kind;
        }
        EXPECT_EQ(heads, c.heads);
        EXPECT_EQ(kinds, c.kinds);
        int n = 0;
        QVariantList row;
        while (src.next(row)) {
            // The head count tells the two cases apart, so each spot check runs only for the case
            // it describes.
            if (n == 1201 && heads.size() == 7) {
                EXPECT_EQ(row, QVariantList({2, "Code", "C1201", "U", "V", t.addSecs(1201), "Zutritt"}));
            }
            if (n == 1200 && heads.size() == 2) {
                EXPECT_EQ(row, QVariantList({"Start/Stopp", ""}));
            }
            ++n;
        }
        // Every case must still deliver all 1203 rows, including "*" with no columns.
        EXPECT_EQ(n, 1203);
    }
}
