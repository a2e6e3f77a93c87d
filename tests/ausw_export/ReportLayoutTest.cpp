// Column removal on the report layout, in exact twips, and the structured
// formulas' texts.
#include "Ausw/Reports/ReportLayout.h"

#include <gtest/gtest.h>

using namespace kape::reports;

namespace {

// "TS <left>[s] ... / LV <x>[h] ... / R <right>": the heads' places (s:
// suppressed), the vertical lines' places (h: hidden), the horizontal lines'
// right end. Fields, detail lines and header lines must agree with them.
std::string summary(ReportLayout &l)
{
    // Builds one line per layout for the expected strings to compare against, and on the way
    // checks that each head's field, the detail lines and the horizontal lines agree with it; a
    // mismatch fails inside and the string is still returned.
    QString out = "TS";
    for (int k = 1; k <= 7; ++k) {
        const ReportObject *ts = l.find(QStringLiteral("TS%1").arg(k));
        // F<k> must exist whenever TS<k> does, since it is read without a check; no case removes
        // an F object.
        const ReportObject *f = l.find(QStringLiteral("F%1").arg(k));
        if (!ts) {
            out += " -";
            continue;
        }
        EXPECT_EQ(f->left, ts->left) << k;
        EXPECT_EQ(f->suppress, ts->suppress) << k;
        out += QStringLiteral(" %1%2").arg(ts->left).arg(ts->suppress ? "s" : "");
    }
    out += " / LV";
    for (int k = 1; k <= 6; ++k) {
        const QString s = QStringLiteral("LVS%1").arg(k), d = QStringLiteral("LVD%1").arg(k);
        const ReportObject *ls = l.find(s);
        const ReportObject *ld = l.find(d);
        if (!ls) {
            out += " -";
            continue;
        }
        // A vertical line counts as hidden when its colour equals its section's back colour, so
        // hiding is read from the colour and not from a suppress flag.
        const bool hidden = ls->lineColor == l.sectionOf(s)->backColor;
        // Vertical lines have zero width, and the detail line LVD<k> stands at the same x as
        // LVS<k>.
        EXPECT_EQ(ls->left, ls->right) << k;
        EXPECT_EQ(ld->left, ls->left) << k;
        EXPECT_EQ(ld->lineColor == l.sectionOf(d)->backColor, hidden) << k;
        if (hidden) {
            // Hidden lines are expected with top 100 and bottom 200 in both sections; shown ones
            // only have to be black.
            EXPECT_EQ(ls->top, 100);
            EXPECT_EQ(ls->bottom, 200);
            EXPECT_EQ(ld->top, 100);
            EXPECT_EQ(ld->bottom, 200);
        } else {
            EXPECT_EQ(ls->lineColor, QColor(Qt::black));
        }
        out += QStringLiteral(" %1%2").arg(ls->left).arg(hidden ? "h" : "");
    }
    // LHS1, LHS2 and LHD1 share one right end, which becomes R; LHS1 is read without a check, and
    // no case removes it.
    const int r = l.find("LHS1")->right;
    EXPECT_EQ(l.find("LHS2")->right, r);
    EXPECT_EQ(l.find("LHD1")->right, r);
    out += QStringLiteral(" / R %1").arg(r);
    return out.toStdString();
}

}  // namespace

TEST(ReportColumns, RemovalInExactTwips)
{
    struct Case {
        const char *fields;
        const char *missing;  // object left out of the design, or ""
        const char *expected;
    };
    // Removing InterfaceNr, whose width is the gap TS2 minus TS1 (775), moves every later head,
    // line and R left by 775: TS2 goes from 775 to 0, LV2 from 2637 to 1862 and R from 14350 to
    // 13575, while TS1 stays suppressed at 0 and LV1 stays hidden at 762.
    const Case cases[] = {
        {"InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr", "",
         "TS 0 775 2650 5325 7600 9725 11750 / LV 762 2637 5312 7587 9712 11737 / R 14350"},
        {"AccessMode,CodeCardID,User,Von,Date_Time,Status", "",
         "TS 0s 0 1875 4550 6825 8950 10975 / LV 762h 1862 4537 6812 8937 10962 / R 13575"},
        {"InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time", "",
         "TS 0 775 2650 5325 7600 9725 11750s / LV 762 2637 5312 7587 9712 11737h / R 11725"},
        {"InterfaceNr, AccessMode, User, Date_Time, Status", "",
         "TS 0 775 2650s 2650 4925s 4925 6950 / LV 762 2637 5312h 4912 7037h 6937 / R 9550"},
        {"User", "",
         "TS 0s 0s 0s 0 2275s 2275s 2275s / LV 762h 1862h 2662h 2262h 4387h 4287h / R 2250"},
        {"User, Von", "",
         "TS 0s 0s 0s 0 2275 4400s 4400s / LV 762h 1862h 2662h 2262 4387 6412h / R 4375"},
        {"*", "",
         "TS 0s 0s 0s 0s 0s 0s 0s / LV 762h 1862h 2662h 2262h 2112h 2012h / R 0"},
        {"", "",
         "TS 0s 0s 0s 0s 0s 0s 0s / LV 762h 1862h 2662h 2262h 2112h 2012h / R 0"},
        {"Nr, user, VON", "",  // same case only: none of the seven
         "TS 0s 0s 0s 0s 0s 0s 0s / LV 762h 1862h 2662h 2262h 2112h 2012h / R 0"},
        // A missing object skips its own steps only.
        {"AccessMode,CodeCardID,User,Von,Date_Time,Status", "LVS1",
         "TS 0s 0 1875 4550 6825 8950 10975 / LV - 1862 4537 6812 8937 10962 / R 13575"},
        {"AccessMode,CodeCardID,User,Von,Date_Time,Status", "TS1",
         "TS - 775 2650 5325 7600 9725 11750 / LV 762h 2637 5312 7587 9712 11737 / R 14350"},
        {"InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time", "TS6",
         "TS 0 775 2650 5325 7600 - 11750s / LV 762 2637 5312 7587 9712 11737h / R 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " without " + c.missing);
        ReportLayout l = evalReportLayout();
        if (*c.missing) {
            ReportSection *s = l.sectionOf(c.missing);
            // Only the named object goes, before setReportColumns runs: in the TS1 case
            // InterfaceNr is still dropped, yet no other head moves and R stays 14350, while LV1
            // is still hidden at 762.
            s->objects.removeIf([&](const ReportObject &o) { return o.name == c.missing; });
            // summary skips LVD<k> when LVS<k> is absent but reads it otherwise, so the pair
            // leaves together; LVS1 is the only line removed in the cases.
            if (QString(c.missing).startsWith("LVS"))  // its detail twin goes too
                l.sectionOf("LVD1")->objects.removeIf([](const ReportObject &o) { return o.name == "LVD1"; });
        }
        // Removals add up: without CodeCardID (5325-2650=2675) and Von (9725-7600=2125), User
        // moves by 2675 to 2650, and Date_Time, Status and R move by 4800; hidden LV5 still moves
        // by the earlier 2675, to 7037.
        setReportColumns(l, c.fields);
        EXPECT_EQ(summary(l), c.expected);
        if (*c.missing == 0) {
            // F1 keeps the InterfaceNr field formula whether or not its column was removed.
            EXPECT_EQ(l.find("F1")->formula, ReportFormula::fieldValue("InterfaceNr"));
        }
    }
}

TEST(ReportFormula, Texts)
{
    const ReportFormula status = ReportFormula::codeMap(
        "Status", {{1, "Zutritt"}, {2, "Kein Zutritt: 'gesperrt'"}, {4, "Zeit"}, {8, "Unbekannt"}});
    const ReportFormula head = ReportFormula::literal({"Zutritts-", "art"});
    // The text is the time, a blank, then the date as dd.MM.yyyy; a null value gives an empty
    // text.
    const ReportFormula when = ReportFormula::timeBlankDate("Date_Time");
    struct Case {
        const ReportFormula *f;
        QVariant value;
        QString expected;
    };
    // 3 is not a key of the map and gives an empty text, like a null or a non-number, so the map
    // only answers exact codes.
    const Case cases[] = {
        {&status, 1, "Zutritt"},
        {&status, 2, "Kein Zutritt: 'gesperrt'"},
        {&status, 8, "Unbekannt"},
        {&status, 3, ""},
        {&status, QVariant(), ""},
        {&status, "x", ""},
        {&head, QVariant(), "Zutritts-\rart"},
        {&when, QDateTime(QDate(2024, 3, 1), QTime(7, 5, 9)), "07:05:09 01.03.2024"},
        {&when, QVariant(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.f->text(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(ReportWordLayout, TableColumnsAndMovedObjects)
{
    struct Case {
        const char *fields;
        QList<int> cellx;  // right edge of each shown column
    };
    const Case cases[] = {
        {"InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status, Nr",
         {1950, 3825, 6500, 8775, 10900, 12925, 15550}},
        {"InterfaceNr, AccessMode, CodeCardID, Von, Date_Time, Status, Nr",
         {1950, 3825, 6500, 8625, 10650, 13275}},
        {"Status", {3800}},
        {"*", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        ReportLayout l = evalReportLayout();
        setReportColumns(l, c.fields);
        // applyWordLayout runs after setReportColumns, so the Word table only gets the columns
        // still shown.
        applyWordLayout(l, 15704, 567);
        const QList<RtfColumn> cols = wordTableColumns(l);
        QList<int> cellx;
        for (const RtfColumn &col : cols)
            cellx << col.left + col.width;
        EXPECT_EQ(cellx, c.cellx);
        if (!cols.isEmpty()) {
            // With no column shown the list is empty, so the 1200 start is only checked when a
            // column exists.
            EXPECT_EQ(cols.first().left, 1200);
        }
    }

    ReportLayout l = evalReportLayout();
    applyWordLayout(l, 15704, 567);
    EXPECT_EQ(l.section("PageHeader")->height, 720);
    EXPECT_EQ(l.find("F6")->formula, ReportFormula::timeBlankDate("Date_Time"));
    EXPECT_EQ(l.find("PicHead")->left, 11737);  // 15704 - 2400 - 567 - 1000
    EXPECT_EQ(l.find("F3")->height, 200);
    EXPECT_EQ(l.find("TS3")->width, 2650);
    // TS3 keeps its 2650 width but moves from 2650 to 3850, the 1200 by which the table starts, as
    // TProjNr's left shows.
    EXPECT_EQ(l.find("TS3")->left, 3850);
    EXPECT_EQ(l.find("TProjNr")->left, 1200);
    EXPECT_EQ(l.find("TProjNr")->top, 50);
    EXPECT_EQ(l.find("FProjName")->left, 3150);
    EXPECT_EQ(l.find("FInfo1")->left, 11737);
    EXPECT_EQ(l.find("FInfo1")->top, 350);
    EXPECT_TRUE(l.find("TInfo2")->suppress);
    EXPECT_TRUE(l.find("FInfo2")->suppress);
    EXPECT_EQ(l.find("LVS1")->left, 762);  // lines stay where the column removal left them
}
