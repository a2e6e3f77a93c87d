// The export writers: CSV bytes, Excel and Word files read back by other
// programs' readers (python3-xlrd, catdoc's xls2csv, unrtf), and failures that
// must keep the old target.
#include "ExportTestData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <ctime>

using namespace kape::reports;
using namespace kape::reports::test;

namespace {

// The rows as CSV shows them (the reference for the other formats).
const QList<QStringList> kEvalText = {
    {"1", "Start/Stop", "", "", "", "07:00:00 01.03.2024", ""},
    {"1", "Code", "1234", "Jürgen Müller-Straße", "Tür Süd", "07:05:09 01.03.2024", "Zutritt"},
    {"2", "Karte", "00A1", "Meier, \"Kalle\"", "Haupteingang", "23:59:58 31.12.2024", ""},
    {"1", "Start/Stop", "", "", "", "18:30:00 02.03.2024", ""},
};

// Turns the JSON rows into string lists. QJsonValue::toString gives an empty string for a
// non-string value, so the scripts print every cell as text.
QList<QStringList> jsonRows(const QJsonArray &rows)
{
    QList<QStringList> out;
    for (const QJsonValue &r : rows) {
        QStringList row;
        for (const QJsonValue &v : r.toArray())
            row << v.toString();
        out << row;
    }
    return out;
}

// Reads a workbook with xlrd: per sheet its name and rows; number cells as
// "N:<value>", date cells as "D:<time> <date>", text as it stands.
const char *kXlrdDump = R"(
import sys, io, json, xlrd
log = io.StringIO()
b = xlrd.open_workbook(sys.argv[1], logfile=log)
out = []
for sh in b.sheets():
    rows = []
    for r in range(sh.nrows):
        row = []
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                d = xlrd.xldate.xldate_as_datetime(cell.value, b.datemode)
                row.append("D:" + d.strftime("%H:%M:%S %d.%m.%Y"))
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                v = cell.value
                row.append("N:" + (str(int(v)) if v == int(v) else repr(v)))
            else:
                row.append(cell.value)
        rows.append(row)
    out.append({"name": sh.name, "rows": rows})
print(json.dumps({"sheets": out, "log": log.getvalue()}))
)";

// The sheets; xlrd's warnings (inconsistent records or sectors) fail the test.
QJsonArray xlrdSheets(const QString &path)
{
    // If the script fails, runTool records the failure and returns nothing, which parses to an
    // empty object and so to no sheets. A non-empty log means xlrd warned about the file.
    const QJsonObject o =
        QJsonDocument::fromJson(runTool(kPython, {"-c", kXlrdDump, path})).object();
    EXPECT_EQ(o["log"].toString(), "");
    return o["sheets"].toArray();
}

}  // namespace

TEST(CsvExport, GoldenBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("eval.csv");
    ExportRowList src(evalColumns(), evalRows());
    const ExportResult r = writeCsv(path, src);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // The expected bytes have no head line, CRLF endings, UTF-8 without a byte order mark and
    // nulls as empty fields. The field with a comma and quotes is quoted, with its quotes doubled.
    // The literals are split after \x9F and \xBC so that the following e and d are not read as
    // more hex digits.
    const QByteArray expected =
        "1,Start/Stop,,,,07:00:00 01.03.2024,\r\n"
        "1,Code,1234,J\xC3\xBCrgen M\xC3\xBCller-Stra\xC3\x9F" "e,T\xC3\xBCr S\xC3\xBC" "d,"
        "07:05:09 01.03.2024,Zutritt\r\n"
        "2,Karte,00A1,\"Meier, \"\"Kalle\"\"\",Haupteingang,23:59:58 31.12.2024,\r\n"
        "1,Start/Stop,,,,18:30:00 02.03.2024,\r\n";
    EXPECT_EQ(readAll(path), expected);
}

TEST(CsvExport, PythonCsvReadsTheSameRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("eval.csv");
    ExportRowList src(evalColumns(), evalRows());
    ASSERT_TRUE(writeCsv(path, src).ok());
    // Python's csv module must parse the file back into exactly the reference rows, umlauts
    // included.
    const QByteArray json = runTool(
        kPython, {"-c",
                  "import csv, json, sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                  "    print(json.dumps(list(csv.reader(f))))\n",
                  path});
    EXPECT_EQ(jsonRows(QJsonDocument::fromJson(json).array()), kEvalText);
}

TEST(CsvExport, QuotesOnlyWhatNeedsIt)
{
    struct Case {
        QString value;
        QByteArray line;
    };
    // Only a comma, a double quote, LF or CR forces quotes. Spaces, semicolons and single quotes
    // stay bare, and an empty value leaves just the line end.
    const Case cases[] = {
        {"plain", "plain\r\n"},
        {"", "\r\n"},
        {"a,b", "\"a,b\"\r\n"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"\r\n"},
        {"two\nlines", "\"two\nlines\"\r\n"},
        {"cr\rhere", "\"cr\rhere\"\r\n"},
        {" semi;colon ", " semi;colon \r\n"},
        {"'single'", "'single'\r\n"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("one.csv");
        ExportRowList src({{"H", ExportKind::Text}}, {{c.value}});
        ASSERT_TRUE(writeCsv(path, src).ok());
        EXPECT_EQ(readAll(path), c.line) << c.value.toStdString();
    }
}

TEST(XlsExport, XlrdReadsHeadsRowsAndDates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("eval.xls");
    ExportRowList src(evalColumns(), evalRows());
    const ExportResult r = writeXls(path, src);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // The file must open with the compound file signature before xlrd reads it.
    EXPECT_TRUE(readAll(path).startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));

    const QJsonArray sheets = xlrdSheets(path);
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0].toObject()["name"].toString(), "Eval");
    QList<QStringList> rows = jsonRows(sheets[0].toObject()["rows"].toArray());
    ASSERT_EQ(rows.size(), 1 + kEvalText.size());
    // The head "Zutritts-\rart" comes back as "Zutrittsart": the hyphen and the break are dropped
    // in the workbook's heads.
    EXPECT_EQ(rows.takeFirst(), QStringList({"Schnittstelle", "Zutrittsart", "Code/Karte",
                                             "Benutzer", "Von", "Datum/Zeit", "Status"}));
    // Numbers are number cells, the time a date cell, the rest text: equal
    // to the CSV's text once the kind is taken off.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QStringList expected = kEvalText.at(i);
        // Columns 0 and 5 are the number and date columns of evalColumns.
        expected[0] = "N:" + expected[0];
        expected[5] = "D:" + expected[5];
        EXPECT_EQ(rows.at(i), expected) << "row " << i;
    }
}

TEST(XlsExport, RowsPastOneSheetGoOnInFurtherSheets)
{
    QList<QVariantList> rows;
    const int total = 70000;
    for (int i = 1; i <= total; ++i)
        rows.append({i, QStringLiteral("Benutzer %1").arg(i),
                     QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i)});
    ExportRowList src({{"Nr", ExportKind::Number}, {"User", ExportKind::Text},
                       {"Zeit", ExportKind::DateTime}},
                      rows);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.xls");
    const ExportResult r = writeXls(path, src);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();

    const QJsonArray sheets = xlrdSheets(path);
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[1].toObject()["name"].toString(), "Eval 2");
    // next counts data rows over all sheets. The checks therefore prove the rows continue across
    // the sheet break without a gap or a repeat, and end at total + 1.
    int next = 1;
    for (const QJsonValue &s : sheets) {
        const QJsonArray sheetRows = s.toObject()["rows"].toArray();
        // Each sheet repeats the head row.
        EXPECT_EQ(sheetRows[0].toArray(), QJsonArray({"Nr", "User", "Zeit"}));
        for (qsizetype i = 1; i < sheetRows.size(); ++i, ++next) {
            const QJsonArray row = sheetRows[i].toArray();
            ASSERT_EQ(row[0].toString(), QStringLiteral("N:%1").arg(next));
            ASSERT_EQ(row[1].toString(), QStringLiteral("Benutzer %1").arg(next));
            ASSERT_EQ(row[2].toString(),
                      "D:" + QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(next).toString(
                                 "HH:mm:ss dd.MM.yyyy"));
        }
    }
    EXPECT_EQ(next, total + 1);
    // The first sheet is full: its head plus kXlsRowsPerSheet - 1 data rows. The second holds the
    // remaining data rows plus its own head, hence total - (kXlsRowsPerSheet - 1) + 1.
    EXPECT_EQ(sheets[0].toObject()["rows"].toArray().size(), kXlsRowsPerSheet);
    EXPECT_EQ(sheets[1].toObject()["rows"].toArray().size(), total - (kXlsRowsPerSheet - 1) + 1);

    // catdoc's reader takes it too: every sheet, every row.
    const QString text = QString::fromUtf8(runTool("xls2csv", {"-d", "utf-8", path}));
    // xls2csv quotes every cell, and the head line appears once per sheet, so twice.
    EXPECT_EQ(text.count("\"Nr\",\"User\",\"Zeit\""), 2);
    EXPECT_TRUE(text.contains("\"Benutzer 1\""));
    EXPECT_TRUE(text.contains("\"Benutzer 65535\""));
    EXPECT_TRUE(text.contains("\"Benutzer 70000\""));
}

TEST(XlsExport, Xls2csvReadsTextNumbersAndUmlauts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("eval.xls");
    ExportRowList src(evalColumns(), evalRows());
    ASSERT_TRUE(writeXls(path, src).ok());
    const QString text = QString::fromUtf8(runTool("xls2csv", {"-d", "utf-8", path}));
    EXPECT_TRUE(text.contains("\"Schnittstelle\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Jürgen Müller-Straße\",\"Tür Süd\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Meier, \"\"Kalle\"\"\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"2\",\"Karte\",\"00A1\"")) << text.toStdString();
    // Date cells come as their serial day number (07:05:09 on 1 March 2024).
    EXPECT_TRUE(text.contains("\"Zutritt\"")) << text.toStdString();
    // 1 March 2024 is day 45352, and 7:05:09 is 25509 of 86400 seconds, which is 0.2952430556 of a
    // day.
    EXPECT_TRUE(text.contains("\"45352.2952430556\"")) << text.toStdString();
}

namespace {

// Column lefts and widths of the Word layout, all columns and without User.
RtfLayout wordLayout(const QList<int> &lefts, const QList<int> &widths)
{
    // Two header items whose texts hold an umlaut and braces, which the RTF checks expect escaped.
    // Then one column for each left and width pair, taken in order, so both lists must be the same
    // length.
    RtfLayout l;
    l.head = {{0, 0, 2000, 240, QStringLiteral("Projekt-Nr.: 17"), {}},
              {0, 300, 2000, 240, QStringLiteral("Projekt: Süd {West}"), {}}};
    for (qsizetype i = 0; i < lefts.size(); ++i)
        l.columns.append({lefts.at(i), widths.at(i)});
    return l;
}

// Takes the rows by value and removes column col from each, matching the head removed in the
// dropped-column case.
QList<QVariantList> dropColumn(QList<QVariantList> rows, int col)
{
    for (QVariantList &r : rows)
        r.removeAt(col);
    return rows;
}

}  // namespace

TEST(RtfExport, TableGeometryAndTextReadByUnrtf)
{
    struct Case {
        const char *name;
        int dropped;  // column left out, -1 none
        QList<int> lefts, widths;
        QByteArray cellx;
    };
    // Each \cellx is the column's left plus its width, not the previous edge plus the width: 1200
    // + 750 = 1950, 1975 + 1850 = 3825, and so on up to 12950 + 2600 = 15550. Without User the
    // last is 10675 + 2600 = 13275.
    const Case cases[] = {
        {"all columns", -1, {1200, 1975, 3850, 6525, 8800, 10925, 12950},
         {750, 1850, 2650, 2250, 2100, 2000, 2600},
         "\\cellx1950 \\cellx3825 \\cellx6500 \\cellx8775 \\cellx10900 \\cellx12925 \\cellx15550"},
        {"without User", 3, {1200, 1975, 3850, 6525, 8650, 10675},
         {750, 1850, 2650, 2100, 2000, 2600},
         "\\cellx1950 \\cellx3825 \\cellx6500 \\cellx8625 \\cellx10650 \\cellx13275"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<ExportColumn> cols = evalColumns();
        QList<QVariantList> rows = evalRows();
        if (c.dropped >= 0) {
            cols.removeAt(c.dropped);
            rows = dropColumn(rows, c.dropped);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("EVAL.DOC");
        ExportRowList src(cols, rows);
        const ExportResult r = writeRtf(path, src, wordLayout(c.lefts, c.widths));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();

        const QByteArray rtf = readAll(path);
        EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
        // The ü is written as a Unicode escape followed by its code-page fallback byte, the braces
        // are escaped and the line is closed by \par.
        EXPECT_TRUE(rtf.contains("Projekt: S\\u252\\'fcd \\{West\\}\\par"));
        // A4 landscape in twips, with margins of 567 twips, one centimetre.
        EXPECT_TRUE(rtf.contains("\\paperw16838\\paperh11906\\margl567\\margr567\\margt567\\margb567"
                                 "\\landscape"));
        // Every row: \trleft of the first column, one \cellx per column.
        static const QRegularExpression borders(
            R"(\\clbrdr[tlbr]\\brdrs\\brdrw10)");
        // Border controls are removed and a space is forced after every \cellx number, so a row
        // definition reads as one string whatever borders its cells carry.
        QString g = QString::fromLatin1(rtf).remove(borders);
        g.replace(QRegularExpression(R"(\\cellx(\d+))"), "\\cellx\\1 ");
        const QString rowDef = "\\trleft1200" + QString::fromLatin1(c.cellx) + " \r\n";
        // The head row carries \trhdr and must occur once. The pattern without \trhdr cannot match
        // it, so the second count covers the data rows only.
        EXPECT_EQ(g.count("\\trowd\\trgaph60\\trhdr" + rowDef), 1) << g.toStdString();
        EXPECT_EQ(g.count("\\trowd\\trgaph60" + rowDef), qsizetype(rows.size())) << g.toStdString();

        // unrtf reads the header, then heads and rows in order (its text
        // comes in the document's code page).
        const QString text = QString::fromLatin1(runTool("unrtf", {"--text", "--nopict", path}));
        // Expected order: the header texts, then the heads with CR as a line break, then each
        // non-empty cell row by row. Empty cells leave no text to find.
        QStringList expected = {"Projekt-Nr.: 17", "Projekt: Süd {West}"};
        for (const ExportColumn &col : cols)
            expected << QString(col.head).replace('\r', '\n');
        for (const QStringList &row : kEvalText) {
            QStringList shown = row;
            if (c.dropped >= 0)
                shown.removeAt(c.dropped);
            for (const QString &v : shown) {
                if (!v.isEmpty())
                    expected << v;
            }
        }
        // Each search starts after the previous match, so a piece that appears only earlier in the
        // text counts as missing.
        qsizetype at = 0;
        for (const QString &piece : expected) {
            const qsizetype found = text.indexOf(piece, at);
            ASSERT_GE(found, 0) << "missing or out of order: " << piece.toStdString() << "\n"
                                << text.toStdString();
            at = found + piece.size();
        }
        if (c.dropped >= 0) {
            // With User dropped, its head text must not appear anywhere.
            EXPECT_FALSE(text.contains("Benutzer"));
        }
    }
}

namespace {

// Reads a workbook with its formats: per sheet the column widths (in 1/256
// of a character), the cells as raw values ("N:" numbers, "D:" date cells
// with their serial) and the date cells' number format.
const char *kXlrdRaw = R"(
import sys, io, json, xlrd
log = io.StringIO()
b = xlrd.open_workbook(sys.argv[1], logfile=log, formatting_info=True)
out = []
for sh in b.sheets():
    widths = [sh.colinfo_map[c].width if c in sh.colinfo_map else -1 for c in range(sh.ncols)]
    rows = []
    formats = []
    for r in range(sh.nrows):
        row = []
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                row.append("D:" + repr(cell.value))
                formats.append(b.format_map[b.xf_list[cell.xf_index].format_key].format_str)
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                row.append("N:" + repr(cell.value))
            else:
                row.append(cell.value)
        rows.append(row)
    out.append({"widths": widths, "rows": rows, "formats": sorted(set(formats))})
print(json.dumps({"sheets": out, "log": log.getvalue()}))
)";

QJsonObject xlrdRaw(const QString &path)
{
    // Only the first sheet is returned; the log check works as in xlrdSheets.
    const QJsonObject o = QJsonDocument::fromJson(runTool(kPython, {"-c", kXlrdRaw, path})).object();
    EXPECT_EQ(o["log"].toString(), "");
    return o["sheets"].toArray().at(0).toObject();
}

}  // namespace

// Columns wide enough for their heads and values, heads on one line, long
// texts whole, date serials of the 1900 system as spreadsheets count them.
TEST(XlsExport, WidthsHeadsLongTextsAndSerials)
{
    // 990 x's plus "Ende Müll" make 999 characters, to check that a long text survives whole, its
    // end included.
    const QString longText = QString(990, u'x') + QStringLiteral("Ende Müll");
    const QList<ExportColumn> cols = {{QStringLiteral("Schnitt-\rstelle"), ExportKind::Number},
                                      {QStringLiteral("Benutzer"), ExportKind::Text},
                                      {QStringLiteral("Uhrzeit/\rDatum"), ExportKind::DateTime},
                                      {QStringLiteral("Von"), ExportKind::Text}};
    const QList<QVariantList> rows = {
        {1, QStringLiteral("Jürgen Müller-Lüdenscheidt"), QStringLiteral("1900-01-01 00:00:00"), longText},
        {12345678, QStringLiteral("A"), QStringLiteral("1900-02-28 12:00:00"), QStringLiteral("Tür")},
        {2, QStringLiteral("C"), QStringLiteral("1900-03-01 00:00:00"), longText},
        {3, QStringLiteral("B"), QDateTime(QDate(2024, 2, 29), QTime(6, 0)), QStringLiteral("Tür")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("eval.xls");
    ExportRowList src(cols, rows);
    ExportTextFormat german;
    // Language 1 gives the dotted date form and language 2 the slashed one, as checked at the end.
    german.language = 1;
    ASSERT_TRUE(writeXls(path, src, german).ok());
    const QJsonObject sheet = xlrdRaw(path);
    QList<QStringList> got;
    for (const QJsonValue &r : sheet["rows"].toArray()) {
        QStringList row;
        for (const QJsonValue &v : r.toArray())
            row << v.toString();
        got << row;
    }
    ASSERT_EQ(got.size(), 5);
    // "Schnitt-\rstelle" is joined without the hyphen, while the break after "Uhrzeit/" becomes a
    // space.
    EXPECT_EQ(got[0], QStringList({"Schnittstelle", "Benutzer", "Uhrzeit/ Datum", "Von"}));
    EXPECT_EQ(got[1][3], longText);
    EXPECT_EQ(got[3][3], longText);
    const QStringList serials = {got[1][2], got[2][2], got[3][2], got[4][2]};
    EXPECT_EQ(serials, QStringList({"D:1.0", "D:59.5", "D:61.0", "D:45351.25"}));
    EXPECT_EQ(sheet["formats"].toArray().at(0).toString(), "hh:mm:ss dd\\.mm\\.yyyy");

    // Each column fits its widest entry (a date shows 19 characters), up to
    // a bound for very long texts.
    const int fits[] = {13, 26, 19, 80};
    // Widths are in 1/256 of a character, so column 0 needs at least 13 * 256 = 3328. The 13 is
    // "Schnittstelle" and the 26 is "Jürgen Müller-Lüdenscheidt". The 999-character text is held
    // to 80. Each column may have up to 4 characters to spare.
    const QJsonArray widths = sheet["widths"].toArray();
    ASSERT_EQ(widths.size(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(widths[c].toInt(), fits[c] * 256) << c;
        EXPECT_LE(widths[c].toInt(), (fits[c] + 4) * 256) << c;
    }

    // In English the date cells show the English date.
    ExportRowList again(cols, rows);
    // The second write, into the same path, uses a new row list.
    ExportTextFormat english;
    english.language = 2;
    ASSERT_TRUE(writeXls(path, again, english).ok());
    EXPECT_EQ(xlrdRaw(path)["formats"].toArray().at(0).toString(), "hh:mm:ss dd\\/mm\\/yyyy");
}

// A Word table row stays lean however long the table: its definition in
// full, the cells without repeated borders and fonts.
TEST(RtfExport, RowsStayLean)
{
    const QList<int> lefts = {1200, 1975, 3850, 6525, 8800, 10925, 12950};
    const QList<int> widths = {750, 1850, 2650, 2250, 2100, 2000, 2600};
    // Writes n rows cycled from evalRows and returns the file's size. Each row must carry its own
    // \trowd and full cell definitions, so both counts are n + 1 with the head row.
    auto size = [&](int n) {
        QList<QVariantList> rows;
        const QList<QVariantList> base = evalRows();
        for (int i = 0; i < n; ++i)
            rows << base.at(i % base.size());
        QTemporaryDir dir;
        const QString path = dir.filePath("EVAL.DOC");
        ExportRowList src(evalColumns(), rows);
        EXPECT_TRUE(writeRtf(path, src, wordLayout(lefts, widths)).ok());
        const QByteArray rtf = readAll(path);
        if (n > 0) {
            EXPECT_EQ(rtf.count("\\trowd"), n + 1);
            EXPECT_EQ(rtf.count("\\cellx15550"), n + 1);
        }
        return rtf.size();
    };
    // Growth per row from 0 to 1000 rows, so the cost of the header and heads drops out of the
    // bound.
    const qsizetype perRow = (size(1000) - size(0)) / 1000;
    EXPECT_LE(perRow, 400);
}

// The date column in the language's form, time first as the report writes
// it, sliced from the stored text: a time in the daylight-saving gap stays
// as stored whatever the machine's time zone.
TEST(ExportDates, LanguageFormWithoutLocalTime)
{
    // TZ is saved here and restored after the cases, so later tests run in the process's original
    // zone.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    const struct {
        int language;
        const char *tz;  // nullptr: unset
        QByteArray csv;
    } cases[] = {
        {1, "Europe/Berlin", "02:30:00 31.03.2024\r\n23:59:58 31.12.2024\r\n07:05:09 01.03.2024\r\n"},
        {1, nullptr, "02:30:00 31.03.2024\r\n23:59:58 31.12.2024\r\n07:05:09 01.03.2024\r\n"},
        {2, "Europe/Berlin", "02:30:00 31/03/2024\r\n23:59:58 31/12/2024\r\n07:05:09 01/03/2024\r\n"},
        {2, "America/New_York", "02:30:00 31/03/2024\r\n23:59:58 31/12/2024\r\n07:05:09 01/03/2024\r\n"},
        {5, nullptr, "02:30:00 31-03-2024\r\n23:59:58 31-12-2024\r\n07:05:09 01-03-2024\r\n"},
    };
    // 02:30 on 31 March 2024 does not exist in Berlin local time. The same text must come out
    // under every zone and with TZ unset.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " " + (c.tz ? c.tz : "no TZ"));
        if (c.tz)
            qputenv("TZ", c.tz);
        else
            qunsetenv("TZ");
        // tzset makes the C library read the changed TZ before the write.
        tzset();
        // Two rows given as stored text and one as a QDateTime; all must come out in the same
        // time-first form.
        const QList<QVariantList> rows = {{QStringLiteral("2024-03-31 02:30:00")},
                                          {QStringLiteral("2024-12-31 23:59:58")},
                                          {QDateTime(QDate(2024, 3, 1), QTime(7, 5, 9))}};
        ExportTextFormat format;
        format.language = c.language;
        QTemporaryDir dir;
        ExportRowList csv({{QStringLiteral("Zeit"), ExportKind::DateTime}}, rows);
        ASSERT_TRUE(writeCsv(dir.filePath("d.csv"), csv, format).ok());
        EXPECT_EQ(readAll(dir.filePath("d.csv")), c.csv);
        ExportRowList rtf({{QStringLiteral("Zeit"), ExportKind::DateTime}}, rows);
        ASSERT_TRUE(writeRtf(dir.filePath("d.doc"), rtf, wordLayout({1200}, {2000}), format).ok());
        const QByteArray doc = readAll(dir.filePath("d.doc"));
        // Each CSV line, with its CR trimmed, must appear in the Word file directly before \cell,
        // so the Word date equals the CSV date.
        for (const QByteArray &line : c.csv.split('\n')) {
            if (!line.trimmed().isEmpty()) {
                EXPECT_TRUE(doc.contains(line.trimmed() + "\\cell")) << line.toStdString();
            }
        }
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

namespace {

// Bytes this process has handed to write() so far (the kernel's count).
qint64 bytesWrittenByProcess()
{
    // Reads the kernel's per-process I/O counters. The result is -1 when the file cannot be read
    // or has no wchar line, and mid(6) skips "wchar:" to leave the number.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

}  // namespace

// The workbook goes straight into the target, once: no copy of the sheets
// beside it, so a volume needs no more free room than the file takes (plus
// the header written twice and the few records filled in at a sheet's end).
TEST(XlsExport, WrittenOnceIntoTheTarget)
{
    if (bytesWrittenByProcess() < 0)
        GTEST_SKIP() << "no /proc/self/io here";
    // Two sheets, and a long text through the shared string table.
    QList<QVariantList> rows;
    const int total = 70000;
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 1; i <= total; ++i)
        rows.append({i, QStringLiteral("Jürgen Müller-Lüdenscheidt %1").arg(i), start.addSecs(i),
                     i == 3 ? QVariant(QString(600, u'y')) : QVariant(QStringLiteral("Tür %1").arg(i % 9))});
    ExportRowList src({{"Nr", ExportKind::Number}, {"User", ExportKind::Text}, {"Zeit", ExportKind::DateTime},
                       {"Von", ExportKind::Text}},
                      rows);
    QTemporaryDir dir;
    const QString path = dir.filePath("once.xls");
    // The counter is read just before and after the write, so other I/O of the test stays out of
    // the count.
    const qint64 before = bytesWrittenByProcess();
    const ExportResult r = writeXls(path, src);
    const qint64 written = bytesWrittenByProcess() - before;
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const qint64 size = QFileInfo(path).size();
    EXPECT_GT(size, 5'000'000);
    EXPECT_GE(written, size);
    // The bytes written must be at least the file size and at most 8 KiB more. Writing the sheets
    // elsewhere and copying them in would at least double the count.
    EXPECT_LE(written, size + 8 * 1024) << "file " << size << " bytes, written " << written;

    const QJsonArray sheets = xlrdSheets(path);
    ASSERT_EQ(sheets.size(), 2);
    const QJsonArray first = sheets[0].toObject()["rows"].toArray();
    const QJsonArray second = sheets[1].toObject()["rows"].toArray();
    ASSERT_EQ(first.size(), kXlsRowsPerSheet);
    ASSERT_EQ(second.size(), total - (kXlsRowsPerSheet - 1) + 1);
    // first[3] is the third data row, after the head at index 0.
    EXPECT_EQ(first[3].toArray()[3].toString(), QString(600, u'y'));
    // Row 70000: 70000 seconds after midnight is 19:26:40, and 70000 % 9 is 7.
    EXPECT_EQ(second.last().toArray(),
              QJsonArray({"N:70000", "Jürgen Müller-Lüdenscheidt 70000", "D:19:26:40 01.01.2024", "Tür 7"}));
}

// A date before 1900 has no date cell: it is written as text in the
// language's form, as CSV and Word write it.
TEST(XlsExport, DatesBefore1900AsTextInTheLanguagesForm)
{
    const QList<ExportColumn> cols = {{QStringLiteral("Datum"), ExportKind::DateTime}};
    // A QDateTime and a stored text before 1900, and the first day of 1900 as the boundary case.
    const QList<QVariantList> rows = {
        {QDateTime(QDate(1899, 12, 31), QTime(6, 5, 4))},
        {QStringLiteral("1850-07-14 23:00:01")},
        {QStringLiteral("1900-01-01 00:00:00")},
    };
    struct Case {
        int language;
        QStringList cells;
    };
    // The pre-1900 cells are text in the language's form. The 1900 cell is a date cell, which
    // kXlrdDump always prints in the dotted form, so it reads the same in both languages.
    const Case cases[] = {
        {1, {"06:05:04 31.12.1899", "23:00:01 14.07.1850", "D:00:00:00 01.01.1900"}},
        {2, {"06:05:04 31/12/1899", "23:00:01 14/07/1850", "D:00:00:00 01.01.1900"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        QTemporaryDir dir;
        const QString path = dir.filePath("old.xls");
        ExportRowList src(cols, rows);
        ExportTextFormat format;
        format.language = c.language;
        ASSERT_TRUE(writeXls(path, src, format).ok());
        const QJsonArray sheets = xlrdSheets(path);
        ASSERT_EQ(sheets.size(), 1);
        const QList<QStringList> got = jsonRows(sheets[0].toObject()["rows"].toArray());
        // The head row plus the three rows.
        ASSERT_EQ(got.size(), 4);
        EXPECT_EQ(QStringList({got[1][0], got[2][0], got[3][0]}), c.cells);
    }
}
