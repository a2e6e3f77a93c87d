// Preview, printing and export through the view's three report actions, on
// an open project's events: the printed PDF read back by pdftotext, the
// exports by Python's csv module, xlrd, catdoc's xls2csv and unrtf.
#include "ReportTestEnv.h"

#include <QGuiApplication>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>

#include "Ausw/evaluations/EvalGridModel.h"

#include <cstring>

using namespace reporttest;
using namespace kape::ausw;

namespace {

// Prints through the print dialog into a PDF file (the dialog confirmed).
void printToPdf(ReportEnv &r, const QString &pdf)
{
    // The hook stands in for the print dialog. Pointing the printer at a PDF file and returning
    // true counts as the user confirming, so the report renders into that file.
    r.dialogs.onPrint = [pdf](QPrinter &printer, QWidget *) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
}

// Runs pdftotext with -layout so each page's columns stay on one line. The text is then cut into
// pages at form feeds.
QStringList pdfPages(const QString &pdf)
{
    QString text = QString::fromUtf8(runTool("pdftotext", {"-layout", pdf, "-"}));
    QStringList pages = text.split(u'\f');
    // pdftotext ends the last page with a form feed too, so a blank piece after it is dropped and
    // not counted as a page.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Expected bytes of the CSV export of goldenEvents with all fields: no head row, CRLF after every
// row including the last, UTF-8 text, and empty fields where a value is missing. A field holding a
// comma and quotes is quoted, with its inner quotes doubled.
const QByteArray kGoldenCsv =
    "1,Start/Stopp,Start,,,07:00:00 01.03.2024,\r\n"
    "1,Code,1234,J\xC3\xBCrgen M\xC3\xBCller-Stra\xC3\x9F" "e,T\xC3\xBCr S\xC3\xBC" "d,07:05:09 01.03.2024,Zutritt\r\n"
    "2,Karte,00A1,\"Meier, \"\"Kalle\"\"\",Haupteingang,23:59:58 31.12.2024,\r\n"
    "1,Fingerabdruck,C1,\xC3\x86r\xC3\xB8,B\xC3\xBCro,08:00:00 02.01.2025,Abgewiesen\r\n"
    "3,,77,Tor,Lager,09:10:11 02.01.2025,Abgebrochen\r\n"
    "4,Karte,00B2,Weiss,Lager,09:10:12 02.01.2025,Nicht quittiert\r\n"
    "1,Start/Stopp,Stop,,,18:30:00 03.01.2025,\r\n";

QList<QStringList> csvRows(const QString &path)
{
    // Python's csv reader opens the file with newline='' so that CRLF ends and quoted fields parse
    // the csv module's way. The rows come back as one JSON array of string arrays.
    const QByteArray json = runTool(kPython, {"-c",
                                              "import csv, json, sys\n"
                                              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                              "    print(json.dumps(list(csv.reader(f))))\n",
                                              path});
    QList<QStringList> out;
    // Each JSON row becomes a QStringList. Output that is not valid JSON gives an empty array, and
    // so no rows.
    for (const QJsonValue &r : QJsonDocument::fromJson(json).array()) {
        QStringList row;
        for (const QJsonValue &v : r.toArray())
            row << v.toString();
        out << row;
    }
    return out;
}

// Per sheet its rows; number cells "N:<v>", date cells "D:<time> <date>".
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
    out.append(rows)
print(json.dumps({"sheets": out, "log": log.getvalue()}))
)";

}  // namespace

// Prints 120 numbered events through the print action in both languages. The PDF is read back page
// by page to check which column heads appear and in what order, that every user row appears
// exactly once and in sequence, and that the report header appears on the first page only.
TEST(ReportPrint, PdfOf120RowsInGermanAndEnglish)
{
    // shownHeads must appear in this order on every page, and hiddenHeads must not appear at all.
    // The interface head wraps over two lines, so only its first line is searched for.
    struct Case {
        int language;
        QStringList shownHeads;  // in order
        QStringList hiddenHeads;
        QString status;
    };
    const Case cases[] = {
        {1, {"Schnitt-", "Zutrittsart", "Benutzer", "Datum/Uhrzeit", "Status"}, {"Code/Karte", "Von"}, "Zutritt"},
        {2, {"Inter-", "Access Mode", "User", "Date/Time", "Status"}, {"Code/Card", "From"}, "Access granted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        ReportEnv r(c.language, numberedEvents(120));
        // The shared printer is switched to landscape for this case and back to portrait at the
        // end of the loop body, so the next case and later tests start from portrait.
        fPrinter().setPageOrientation(QPageLayout::Landscape);
        // The view is placed on row 57 first, so the checks after printing can show that printing
        // reads its own rows and leaves the view's cursor alone.
        ASSERT_TRUE(r.rs->moveTo(57));
        const qint64 nr = r.rs->current()->nr();
        const QString pdf = r.path("eval.pdf");
        printToPdf(r, pdf);
        ReportError err;
        ASSERT_TRUE(fPrintReport(*r.rs, "InterfaceNr, AccessMode, User, Date_Time, Status, Nr", &err))
            << err.description.toStdString();
        EXPECT_EQ(r.dialogs.prints, 1);
        // The print dialog must be parented to the main window's form when a main window exists,
        // and otherwise to whatever fFindMainForm returns.
        EXPECT_EQ(r.dialogs.printParent, fMainWindow() ? fMainWindow()->form() : fFindMainForm());
        // The view's current row stays.
        EXPECT_EQ(r.rs->position(), 57);
        EXPECT_EQ(r.rs->current()->nr(), nr);

        const QStringList pages = pdfPages(pdf);
        ASSERT_EQ(pages.size(), 4);  // the page footer takes a line's room from each page
        int row = 1;
        for (const QString &page : pages) {
            qsizetype at = 0;
            for (const QString &head : c.shownHeads) {
                // Each head is searched for from the previous head's position onward. std::max
                // keeps a missing head (found is -1) from moving the search back to the page
                // start.
                const qsizetype found = page.indexOf(head, at);
                EXPECT_GE(found, 0) << head.toStdString() << "\n" << page.toStdString();
                at = std::max(at, found);
            }
            for (const QString &head : c.hiddenHeads)
                EXPECT_FALSE(page.contains(head)) << head.toStdString();
            // A code-card value is a "C" followed by digits and a blank. No such text may appear,
            // because the field list leaves that column out.
            EXPECT_FALSE(page.contains(QRegularExpression("C\\d+ ")));  // the code column is hidden
            // Each row once, in order.
            static const QRegularExpression user("Benutzer (\\d+)\\b");
            auto it = user.globalMatch(page);
            while (it.hasNext())
                EXPECT_EQ(it.next().captured(1).toInt(), row++);
            EXPECT_TRUE(page.contains(c.status));
        }
        // 120 rows counted from 1 leave row at 121.
        EXPECT_EQ(row, 121);
        // The project number and name appear only in the report header, so finding them on page 0
        // and not on page 1 shows the header is printed on the first page only.
        EXPECT_TRUE(pages[0].contains("4711"));
        EXPECT_TRUE(pages[0].contains("Schloss Süd"));
        EXPECT_FALSE(pages[1].contains("Schloss Süd"));  // the report header is on the first page only
        fPrinter().setPageOrientation(QPageLayout::Portrait);
    }
}

// When the dialog hook returns false, the user has cancelled. The action still succeeds, writes no
// file, and shows no message.
TEST(ReportPrint, CancelPrintsNothingAndReportsNothing)
{
    ReportEnv r(1, numberedEvents(5));
    // The hook sets up a file name before returning false, so a file at that path would show that
    // output was written despite the cancel.
    r.dialogs.onPrint = [&r](QPrinter &printer, QWidget *) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(r.path("never.pdf"));
        return false;
    };
    ReportError err;
    EXPECT_TRUE(fPrintReport(*r.rs, kAllFields, &err));
    EXPECT_EQ(r.dialogs.prints, 1);
    EXPECT_FALSE(QFile::exists(r.path("never.pdf")));
    EXPECT_TRUE(r.messages.requests.empty());
}

TEST(ReportPrint, NullProjectNumberAndNamePrintEmpty)
{
    // Passing two invalid QVariants gives the project a null number and a null name. The header
    // label must still print, with nothing after it.
    ReportEnv r(2, numberedEvents(3), QVariant(), QVariant());
    const QString pdf = r.path("null.pdf");
    printToPdf(r, pdf);
    ReportError err;
    ASSERT_TRUE(fPrintReport(*r.rs, kAllFields, &err)) << err.description.toStdString();
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains("Project no.:"));
    // The rows still print beneath the empty project fields.
    EXPECT_TRUE(pages[0].contains("Benutzer 3"));
}

TEST(ReportExport, CsvGoldenBytesAndPythonCsv)
{
    ReportEnv r(1, goldenEvents());
    // The cursor is moved off the first row so the check after the export proves that exporting
    // does not move the view.
    ASSERT_TRUE(r.rs->moveTo(3));
    const QString path = r.path("eval.csv");
    r.answerExport(EXPORT_CSV, path);
    ReportError err;
    ASSERT_TRUE(fExportReport(*r.rs, kAllFields, &err)) << err.description.toStdString();
    EXPECT_EQ(r.rs->position(), 3);
    // The file must match the expected bytes exactly; the csv module then checks that a standard
    // parser reads them the same way.
    EXPECT_EQ(readAll(path), kGoldenCsv);
    const QList<QStringList> rows = csvRows(path);
    ASSERT_EQ(rows.size(), 7);
    // The third row's user field comes back unquoted, with the comma kept and the doubled quotes
    // undone.
    EXPECT_EQ(rows[2], QStringList({"2", "Karte", "00A1", "Meier, \"Kalle\"", "Haupteingang", "23:59:58 31.12.2024", ""}));
    EXPECT_EQ(rows[3][3], "Ærø");
    // Only where the file went.
    ASSERT_EQ(r.messages.requests.size(), 1u);
    EXPECT_TRUE(r.messages.requests[0].text.contains(QDir::toNativeSeparators(path)));
}

TEST(ReportExport, ExcelReadByXlrdAndXls2csvEqualsTheCsv)
{
    ReportEnv r(1, goldenEvents());
    const QString csv = r.path("eval.csv");
    const QString xls = r.path("eval.xls");
    // Columns 0 (InterfaceNr) and 4 (Date_Time) are the ones Excel stores as a number and a date.
    // The loop below adds the "N:" and "D:" prefixes there before comparing with the CSV rows.
    const QString fields = "InterfaceNr, AccessMode, User, Von, Date_Time, Status";
    r.answerExport(EXPORT_CSV, csv);
    // The CSV export of the same fields serves as the reference for the Excel rows.
    ASSERT_TRUE(fExportReport(*r.rs, fields));
    r.answerExport(EXPORT_XLS, xls);
    ReportError err;
    ASSERT_TRUE(fExportReport(*r.rs, fields, &err)) << err.description.toStdString();

    // The xlrd script sends its warnings to a StringIO and returns them as "log". An empty log
    // means xlrd opened the workbook without complaint.
    const QJsonObject o = QJsonDocument::fromJson(runTool(kPython, {"-c", kXlrdDump, xls})).object();
    EXPECT_EQ(o["log"].toString(), "");
    const QJsonArray sheets = o["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 1);
    QList<QStringList> rows;
    for (const QJsonValue &row : sheets[0].toArray()) {
        QStringList cells;
        for (const QJsonValue &v : row.toArray())
            cells << v.toString();
        rows << cells;
    }
    // Eight rows means the head row plus the seven events; the CSV has no head row.
    ASSERT_EQ(rows.size(), 8);
    // takeFirst removes the head row, so the remaining rows line up index for index with the CSV
    // rows.
    EXPECT_EQ(rows.takeFirst(), QStringList({"Schnittstelle", "Zutrittsart", "Benutzer", "Von", "Datum/Uhrzeit", "Status"}));
    const QList<QStringList> expected = csvRows(csv);
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QStringList e = expected[i];
        e[0] = "N:" + e[0];
        e[4] = "D:" + e[4];
        EXPECT_EQ(rows[i], e) << i;
    }
    // catdoc's xls2csv quotes every text cell, so the quoted and non-ASCII users are checked
    // together with their neighbouring cells.
    const QString text = QString::fromUtf8(runTool("xls2csv", {"-d", "utf-8", xls}));
    EXPECT_TRUE(text.contains("\"Meier, \"\"Kalle\"\"\",\"Haupteingang\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Ærø\",\"Büro\"")) << text.toStdString();
}

// 70000 rows do not fit on one sheet. The first sheet holds the head plus rows 1 to 65535, 65536
// rows in all. The second repeats the head and holds rows 65536 to 70000, which is 4465 + 1 = 4466
// rows.
TEST(ReportExport, Excel70000RowsGoOnInASecondSheet)
{
    ReportEnv r(1, numberedEvents(70000));
    const QString xls = r.path("big.xls");
    r.answerExport(EXPORT_XLS, xls);
    ReportError err;
    ASSERT_TRUE(fExportReport(*r.rs, "User", &err)) << err.description.toStdString();
    const QByteArray json = runTool(kPython, {"-c",
                                              "import sys, json, xlrd\n"
                                              "b = xlrd.open_workbook(sys.argv[1])\n"
                                              "print(json.dumps([[s.nrows, s.cell_value(0, 0), s.cell_value(1, 0), "
                                              "s.cell_value(s.nrows - 1, 0)] for s in b.sheets()]))\n",
                                              xls});
    const QJsonArray sheets = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].toArray(), QJsonArray({65536, "Benutzer", "Benutzer 1", "Benutzer 65535"}));
    EXPECT_EQ(sheets[1].toArray(), QJsonArray({70000 - 65535 + 1, "Benutzer", "Benutzer 65536", "Benutzer 70000"}));
    const QString text = QString::fromUtf8(runTool("xls2csv", {xls}));
    // Exactly two head lines means each sheet starts with the head once.
    EXPECT_EQ(text.count("\"Benutzer\"\n"), 2);
    EXPECT_TRUE(text.contains("\"Benutzer 70000\""));
}

// Checks the Word (RTF) export's column edges, the repeated head row and the landscape flag, then
// checks the text in reading order through unrtf.
TEST(ReportExport, WordTableGeometryAndTextReadByUnrtf)
{
    struct Case {
        QString fields;
        QString cellx;
        QStringList heads;
    };
    const Case cases[] = {
        {kAllFields, "\\cellx1950\\cellx3825\\cellx6500\\cellx8775\\cellx10900\\cellx12925\\cellx15550",
         {"Schnitt-\nstelle", "Zutrittsart", "Code/Karte", "Benutzer", "Von", "Datum/Uhrzeit", "Status"}},
        {"InterfaceNr, AccessMode, CodeCardID, Von, Date_Time, Status",
         "\\cellx1950\\cellx3825\\cellx6500\\cellx8625\\cellx10650\\cellx13275",
         {"Schnitt-\nstelle", "Zutrittsart", "Code/Karte", "Von", "Datum/Uhrzeit", "Status"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields.toStdString());
        ReportEnv r(1, goldenEvents());
        const QString doc = r.path("EVAL.DOC");
        r.answerExport(EXPORT_DOC, doc);
        ReportError err;
        ASSERT_TRUE(fExportReport(*r.rs, c.fields, &err)) << err.description.toStdString();
        QString rtf = QString::fromLatin1(readAll(doc));
        // Cell border words are stripped, so each row definition shrinks to its indent and cell
        // edges followed by CRLF, and the counts below can match whole strings.
        rtf.remove(QRegularExpression(R"(\\clbrdr[tlbr]\\brdrs\\brdrw10)"));
        // Only the head row carries \trhdr, which makes Word repeat it on every page. The plain
        // count of 8 includes that head row, because its definition also ends with the same
        // string.
        EXPECT_EQ(rtf.count("\\trhdr\\trleft1200" + c.cellx + "\r\n"), 1);
        EXPECT_EQ(rtf.count("\\trleft1200" + c.cellx + "\r\n"), 8);  // heads and 7 rows
        EXPECT_TRUE(rtf.contains("\\landscape"));

        const QString text = QString::fromLatin1(runTool("unrtf", {"--text", "--nopict", doc}));
        // "Schloss S" stops short of the non-ASCII letter, so the search does not depend on how
        // unrtf writes that letter.
        QStringList expected = {"Projekt-Nr.: 4711", "Projekt: Schloss S"};
        expected += c.heads;
        expected += QStringList{"Start/Stopp", "07:00:00 01.03.2024", "Code", "1234"};
        if (c.fields == kAllFields)
            expected << "Meier, \"Kalle\"";
        expected += QStringList{"Haupteingang", "Abgewiesen", "Stop", "18:30:00 03.01.2025"};
        qsizetype at = 0;
        // Each piece is searched for after the end of the previous match, so a piece that is
        // missing or out of order stops the test.
        for (const QString &piece : expected) {
            const qsizetype found = text.indexOf(piece, at);
            ASSERT_GE(found, 0) << "missing or out of order: " << piece.toStdString() << "\n" << text.toStdString();
            at = found + piece.size();
        }
        if (c.fields != kAllFields) {
            EXPECT_FALSE(text.contains("Kalle"));
        }
    }
}

TEST(ReportExport, StoredTimesShowAsStoredAlsoInADaylightSavingGap)
{
    // 02:30 on 31 March 2024 does not exist in Central European local time;
    // the report shows the time the row holds all the same.
    const QByteArray oldTz = qgetenv("TZ");
    // TZ is set to Europe/Berlin so that times are interpreted by Berlin's daylight-saving rules.
    // 02:30 on 27 October 2024 occurs twice there, which is why it is tested next to the March
    // gap.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    {
        ReportEnv r(1, {{1, 1, "1", "U", "V", "2024-03-31 02:30:00", 1}, {1, 1, "2", "U", "V", "2024-10-27 02:30:00", 1}});
        const QString path = r.path("dst.csv");
        r.answerExport(EXPORT_CSV, path);
        // With only Date_Time exported, each CSV line is just the time and the date.
        ASSERT_TRUE(fExportReport(*r.rs, "Date_Time"));
        EXPECT_EQ(readAll(path), "02:30:00 31.03.2024\r\n02:30:00 27.10.2024\r\n");
    }
    // A null result from qgetenv means TZ was unset, so it is removed again; an empty but set
    // value is put back as it was.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

namespace {

quint16 le16(const QByteArray &b, qsizetype at)
{
    // Reads two bytes little-endian. The quint8 casts stop a negative char from sign-extending;
    // for example bytes 0x34, 0x12 give 0x1234.
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

quint32 le32(const QByteArray &b, qsizetype at)
{
    // Two little-endian halves: the low 16 bits come from `at` and the high 16 bits from `at + 2`.
    return quint32(le16(b, at)) | (quint32(le16(b, at + 2)) << 16);
}

// The stream `name` of a compound file with 512-byte sectors whose stream
// lies in regular sectors (as every workbook the program writes).
QByteArray compoundStream(const QByteArray &file, const QString &name)
{
    // Sector s starts at 512 + s × 512 because the header takes up the first 512 bytes of the
    // file. mid returns less or nothing past the end of the file.
    auto sector = [&](quint32 s) { return file.mid(512 + qsizetype(s) * 512, 512); };
    QList<quint32> fat;
    const quint32 fatSectors = le32(file, 0x2C);
    // The header's list of FAT sectors starts at 0x4C and holds at most 109 entries, so only that
    // many are read. Each 512-byte FAT sector adds 128 next-sector numbers.
    for (quint32 i = 0; i < fatSectors && i < 109; ++i) {
        const QByteArray f = sector(le32(file, 0x4C + qsizetype(i) * 4));
        for (int k = 0; k < 128; ++k)
            fat << le32(f, k * 4);
    }
    // Follows sector numbers through the FAT. The walk stops at any number that is not an index
    // into fat, which is where the large end markers land. It also stops once more bytes have been
    // gathered than the file holds, so a looping chain ends.
    auto chain = [&](quint32 start) {
        QByteArray out;
        for (quint32 s = start; s < quint32(fat.size()) && out.size() < file.size(); s = fat[s])
            out += sector(s);
        return out;
    };
    const QByteArray dir = chain(le32(file, 0x30));
    // Directory entries are 128 bytes each. The entry's name length is counted in bytes and
    // includes the terminating character, hence bytes / 2 - 1 characters; entries with fewer than
    // 2 bytes are unused and skipped.
    for (qsizetype e = 0; e + 128 <= dir.size(); e += 128) {
        const int bytes = le16(dir, e + 0x40);
        if (bytes < 2)
            continue;
        const QString entry = QString::fromUtf16(reinterpret_cast<const char16_t *>(dir.constData() + e), bytes / 2 - 1);
        if (entry == name)
            return chain(le32(dir, e + 0x74)).left(le32(dir, e + 0x78));
    }
    return {};
}

struct BiffSheet {
    // Keyed by row and column only, so a cell on a later sheet in the stream overwrites the same
    // cell on an earlier one.
    QMap<QPair<int, int>, double> numbers;   // (row, column) -> value of a NUMBER or RK cell
    QStringList formats;                     // the FORMAT records' texts
};

// Bit 1 set means a 30-bit signed integer in the top bits; otherwise those bits are the top of a
// double. Bit 0 divides by 100. For example, (59 << 2) | 2 = 238 gives 238 >> 2 = 59.
double rkValue(quint32 rk)
{
    double v;
    if (rk & 2) {
        v = double(qint32(rk) >> 2);
    } else {
        // The two flag bits are cleared, and the rest becomes the high 32 bits of an IEEE double
        // whose low 32 bits are zero.
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

// The numbers and number formats of a BIFF8 workbook stream.
BiffSheet readBiff(const QByteArray &w)
{
    BiffSheet out;
    // Each record is a 16-bit type, a 16-bit length, then that many data bytes. The walk jumps
    // from record to record by length and stops when fewer than 4 bytes remain.
    for (qsizetype at = 0; at + 4 <= w.size();) {
        const quint16 type = le16(w, at), len = le16(w, at + 2);
        const qsizetype d = at + 4;
        if (type == 0x0203) {            // NUMBER
            double v;
            // A NUMBER record holds row, column and a 2-byte format index before its 8-byte double
            // at offset 6. The double is copied as it lies in the file.
            std::memcpy(&v, w.constData() + d + 6, sizeof v);
            out.numbers[{le16(w, d), le16(w, d + 2)}] = v;
        } else if (type == 0x027E) {     // RK
            out.numbers[{le16(w, d), le16(w, d + 2)}] = rkValue(le32(w, d + 6));
        } else if (type == 0x00BD) {     // MULRK
            const int row = le16(w, d), first = le16(w, d + 2);
            // After the row and first column, each 6-byte entry holds a 2-byte format index and
            // then the RK value. The loop condition leaves room for the trailing 2-byte field that
            // ends the record.
            for (int k = 0; 6 * k + 6 + 2 <= len; ++k)
                out.numbers[{row, first + k}] = rkValue(le32(w, d + 4 + 6 * k + 2));
        } else if (type == 0x041E) {     // FORMAT
            const int chars = le16(w, d + 2);
            // The flag byte after the character count chooses between 16-bit characters and one
            // byte per character, and the text starts right after that flag.
            if (w[d + 4] & 1)
                out.formats << QString::fromUtf16(reinterpret_cast<const char16_t *>(w.constData() + d + 5), chars);
            else
                out.formats << QString::fromLatin1(w.constData() + d + 5, chars);
        } else if (type == 0 && len == 0) {
            break;                       // the stream's padding
        }
        at = d + len;
    }
    return out;
}

}  // namespace

// One stored time in every place the user reads it: the grid (date, then
// time), the preview page, the CSV, the Word file (time, a blank, the date)
// in the language's form, and the Excel cells as serials of the 1900 system.
// A time in the daylight-saving gap shows as stored.
TEST(ReportDates, OneFormInGridPreviewCsvWordAndExcel)
{
    // hadTz records whether TZ was set at all, so the variable can be restored exactly, including
    // when it was set but empty.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QList<Ev> events = {
        {1, 1, "1", "U", "V", "1900-01-01 00:00:00", 1},
        {1, 1, "2", "U", "V", "1900-02-28 00:00:00", 1},
        {1, 1, "3", "U", "V", "1900-03-01 00:00:00", 1},
        {1, 1, "4", "U", "V", "2024-02-29 06:00:00", 1},
        {1, 1, "5", "U", "V", "2024-03-31 02:30:00", 1},   // no such local time in Berlin
        {1, 1, "6", "U", "V", "2024-12-31 23:59:58", 1},
    };
    // Excel's day numbers: 1900-02-29 counts as a day, so 1 March is 61.
    const double serials[] = {1, 59, 61, 45351.25, 45382 + 150.0 / 1440, 45657 + 86398.0 / 86400};
    // The fractions in serials are parts of a day: 0.25 is 06:00, 150/1440 is 02:30 counted in
    // minutes, and 86398/86400 is 23:59:58 counted in seconds.
    const struct {
        int language;
        QStringList grid, report;
        QString excelFormat;
    } cases[] = {
        {1,
         {"01.01.1900 00:00:00", "28.02.1900 00:00:00", "01.03.1900 00:00:00", "29.02.2024 06:00:00",
          "31.03.2024 02:30:00", "31.12.2024 23:59:58"},
         {"00:00:00 01.01.1900", "00:00:00 28.02.1900", "00:00:00 01.03.1900", "06:00:00 29.02.2024",
          "02:30:00 31.03.2024", "23:59:58 31.12.2024"},
         "hh:mm:ss dd\\.mm\\.yyyy"},
        {2,
         {"01/01/1900 00:00:00", "28/02/1900 00:00:00", "01/03/1900 00:00:00", "29/02/2024 06:00:00",
          "31/03/2024 02:30:00", "31/12/2024 23:59:58"},
         {"00:00:00 01/01/1900", "00:00:00 28/02/1900", "00:00:00 01/03/1900", "06:00:00 29/02/2024",
          "02:30:00 31/03/2024", "23:59:58 31/12/2024"},
         "hh:mm:ss dd\\/mm\\/yyyy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        ReportEnv r(c.language, events);
        const QString fields = QStringLiteral("CodeCardID, Date_Time");

        // The grid.
        EvalGridModel grid(*r.rs);
        // Column 5 of the grid shows the event time as date, then time.
        QStringList shown;
        for (int row = 0; row < grid.rowCount(); ++row)
            shown << grid.data(grid.index(row, 5)).toString();
        EXPECT_EQ(shown, c.grid);

        // The preview's first page.
        const QString pdf = r.path("preview.pdf");
        bool previewed = false;
        // The preview is a modal dialog, so the hook renders its first page into an A4 landscape
        // PDF with no margins and then closes it. previewed shows that the hook actually ran.
        r.dialogs.onModal = [&](QDialog &d) {
            auto *f = qobject_cast<frmPrintPreview *>(&d);
            ASSERT_NE(f, nullptr);
            ASSERT_NE(f->crView->renderer(), nullptr);
            QPdfWriter writer(pdf);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
            ASSERT_TRUE(f->crView->renderer()->printPages(writer, 0, 0));
            previewed = true;
            f->close();
        };
        ReportError err;
        ASSERT_TRUE(fShowReport(*r.rs, fields, &err)) << err.description.toStdString();
        ASSERT_TRUE(previewed);
        const QStringList pages = pdfPages(pdf);
        ASSERT_EQ(pages.size(), 1);
        qsizetype at = 0;
        for (const QString &t : c.report) {
            const qsizetype found = pages[0].indexOf(t, at);
            EXPECT_GE(found, 0) << t.toStdString() << "\n" << pages[0].toStdString();
            at = std::max(at, found);
        }

        // CSV and Word.
        const QString csv = r.path("d.csv"), doc = r.path("d.doc"), xls = r.path("d.xls");
        r.answerExport(EXPORT_CSV, csv);
        ASSERT_TRUE(fExportReport(*r.rs, fields, &err)) << err.description.toStdString();
        QByteArray expectedCsv;
        for (int i = 0; i < c.report.size(); ++i)
            expectedCsv += QByteArray::number(i + 1) + ',' + c.report[i].toUtf8() + "\r\n";
        EXPECT_EQ(readAll(csv), expectedCsv);
        r.answerExport(EXPORT_DOC, doc);
        ASSERT_TRUE(fExportReport(*r.rs, fields, &err)) << err.description.toStdString();
        const QByteArray word = readAll(doc);
        at = 0;
        for (const QString &t : c.report) {
            // Each time must be followed directly by \cell, so it fills a table cell on its own.
            // The times are searched for in order, from the previous match onward.
            const qsizetype found = word.indexOf(t.toUtf8() + "\\cell", at);
            EXPECT_GE(found, 0) << t.toStdString();
            at = std::max(at, found);
        }

        // Excel: the serials as the file holds them, and the date cells'
        // format in the language's order.
        r.answerExport(EXPORT_XLS, xls);
        ASSERT_TRUE(fExportReport(*r.rs, fields, &err)) << err.description.toStdString();
        // The "Workbook" stream is taken out of the compound file, and its NUMBER, RK and MULRK
        // cells and FORMAT texts are read.
        const BiffSheet sheet = readBiff(compoundStream(readAll(xls), QStringLiteral("Workbook")));
        for (int i = 0; i < int(std::size(serials)); ++i) {
            // Row 0 is the head row, so event i is on row i + 1; column 1 is the time, next to the
            // code.
            ASSERT_TRUE(sheet.numbers.contains({i + 1, 1})) << "row " << i + 1;
            EXPECT_NEAR(sheet.numbers.value({i + 1, 1}), serials[i], 1e-9) << c.report[i].toStdString();
        }
        // The first three serials must match exactly, not just within the tolerance, which shows
        // the day count on both sides of the 29 February 1900 gap.
        EXPECT_EQ(sheet.numbers.value({1, 1}), 1.0);
        EXPECT_EQ(sheet.numbers.value({2, 1}), 59.0);
        EXPECT_EQ(sheet.numbers.value({3, 1}), 61.0);
        EXPECT_TRUE(sheet.formats.contains(c.excelFormat)) << sheet.formats.join(" | ").toStdString();
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(ReportRowsOverAClone, ReadsByPositionAndInRunsLeavingTheViewsRow)
{
    ReportEnv r(1, numberedEvents(2500));
    ASSERT_TRUE(r.rs->moveTo(1234));
    // The rows read from a clone of the view's record set, so jumping and reading through them
    // must not move the view, which stays on row 1234.
    kape::reports::EvalReportRows rows(r.rs->clone());
    EXPECT_EQ(rows.count(), 2500);
    struct Case {
        int position, limit;
        int firstUser, n;  // expected: users firstUser .. firstUser + n - 1
    };
    // A read past the last row returns the rows that remain, or none. Reads starting at 2500 or at
    // -1 still succeed, with no rows.
    const Case cases[] = {
        {0, 10, 1, 10},       {10, 5, 11, 5},     // a run goes on
        {2400, 3, 2401, 3},   {1200, 2, 1201, 2}, // jumps forward and back
        {999, 3, 1000, 3},    {2499, 10, 2500, 1}, {2500, 1, 0, 0}, {-1, 5, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        QList<kape::reports::ReportRow> out;
        ASSERT_TRUE(rows.read(c.position, c.limit, out)) << rows.error().toStdString();
        ASSERT_EQ(out.size(), c.n);
        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ(out[i].value(3).toString(), QStringLiteral("Benutzer %1").arg(c.firstUser + i));
        if (c.n) {
            EXPECT_EQ(out[0].value(5).typeId(), QMetaType::QDateTime);
        }
    }
    EXPECT_EQ(r.rs->position(), 1234);
}

namespace {

// One paragraph of a Word file's head, as this reader takes it apart: its
// space before and exact height, its tab stops, and the pieces between its
// tabs (a picture reads as "<picture WxH>", W and H its goal size).
struct HeadLine {
    int spaceBefore = 0;
    int height = 0;
    QList<int> stops;
    QStringList pieces;
};

QString rtfPlain(QString t)
{
    // A picture group is replaced by its goal width and height. The [^}]* parts assume the group
    // has no nested braces.
    static const QRegularExpression pict(R"(\{\\pict[^}]*\\picwgoal(\d+)\\pichgoal(\d+)[^}]*\})");
    t.replace(pict, "<picture \\1x\\2>");
    static const QRegularExpression uni(R"(\\u(-?\d+)\\'[0-9a-f]{2})");
    for (QRegularExpressionMatch m = uni.match(t); m.hasMatch(); m = uni.match(t))
        t.replace(m.capturedStart(), m.capturedLength(), QChar(char16_t(m.captured(1).toInt())));
    // Removes every control word, meaning letters with an optional signed number and one optional
    // trailing blank. Text, tabs already split off, and braces remain.
    static const QRegularExpression word(R"(\\[a-z]+-?\d* ?)");
    t.remove(word);
    return t.remove("\r\n");
}

QList<HeadLine> readHead(const QByteArray &rtf)
{
    // The head is the part before the first table row, starting at the first \pghsxn. Paragraphs
    // are split at \par followed by CRLF.
    QString head = QString::fromLatin1(rtf.left(rtf.indexOf("\\trowd")));
    head = head.mid(head.indexOf("\\pghsxn"));
    QList<HeadLine> out;
    for (const QString &par : head.split("\\par\r\n")) {
        if (!par.contains("\\pard"))
            continue;
        HeadLine l;
        // \sb gives the space before, and \sl with a negative value gives an exact line height;
        // only the first of each is taken. Every \tx adds a tab stop in order.
        static const QRegularExpression sb(R"(\\sb(\d+))"), sl(R"(\\sl-(\d+))"), tx(R"(\\tx(\d+))");
        if (const auto m = sb.match(par); m.hasMatch())
            l.spaceBefore = m.captured(1).toInt();
        if (const auto m = sl.match(par); m.hasMatch())
            l.height = m.captured(1).toInt();
        for (auto it = tx.globalMatch(par); it.hasNext();)
            l.stops << it.next().captured(1).toInt();
        // The pieces are the paragraph's text split at tabs. A leading tab therefore yields an
        // empty first piece, as the tests expect.
        for (const QString &piece : par.mid(par.indexOf("\\pard")).split("\\tab "))
            l.pieces << rtfPlain(piece).trimmed();
        if (l.pieces.join("").isEmpty())
            continue;  // the empty paragraph before the table
        out << l;
    }
    return out;
}

}  // namespace

TEST(ReportExport, WordHeadHoldsTheLayoutsLabelsFieldsInfoAndPictureAtTheirPlaces)
{
    // The program's icon is the head picture.
    const QIcon programIcon = QGuiApplication::windowIcon();
    QPixmap red(64, 64);
    red.fill(Qt::red);
    for (const bool withPicture : {true, false}) {
        SCOPED_TRACE(withPicture);
        QGuiApplication::setWindowIcon(withPicture ? QIcon(red) : QIcon());
        ReportEnv r(1, goldenEvents());
        const QString doc = r.path("EVAL.DOC");
        r.answerExport(EXPORT_DOC, doc);
        ReportError err;
        ASSERT_TRUE(fExportReport(*r.rs, kAllFields, &err)) << err.description.toStdString();
        const QByteArray rtf = readAll(doc);
        const QList<HeadLine> head = readHead(rtf);
        // PicHead at the first section's width (16838 - 2 x 567) less its
        // width 2400, the margin and 1000: 11737; 900 x 900 as the preview
        // draws it. The project pair 50 lower at 1200 and 3150 (label and
        // field together), the info pair 50 lower at the picture's left;
        // the second section starts 1000 below the head's top.
        qsizetype i = 0;
        if (withPicture) {
            ASSERT_GE(head.size(), 1);
            EXPECT_EQ(head[0].stops, QList<int>{11737});
            EXPECT_EQ(head[0].pieces, (QStringList{"", "<picture 900x900>"}));
            EXPECT_EQ(head[0].spaceBefore, 0);
            i = 1;
        }
        ASSERT_EQ(head.size(), i + 2) << rtf.left(rtf.indexOf("\\trowd")).toStdString();
        EXPECT_EQ(head[i].stops, (QList<int>{1200, 3150}));
        EXPECT_EQ(head[i].pieces, (QStringList{"", "Projekt-Nr.: 4711", "Projekt: Schloss Süd"}));
        // Both the project pair and the picture start at the head's top. With the picture present,
        // its 900 height already comes before the pair, so only 150 of the pair's 1050 offset
        // remains.
        EXPECT_EQ(head[i].spaceBefore, withPicture ? 1050 - 900 : 1050);
        EXPECT_EQ(head[i].height, 240);
        EXPECT_EQ(head[i + 1].stops, QList<int>{11737});
        ASSERT_EQ(head[i + 1].pieces.size(), 2);
        EXPECT_EQ(head[i + 1].pieces[0], "");
        EXPECT_TRUE(head[i + 1].pieces[1].contains(QRegularExpression("^Erstellt am: \\d")))
            << head[i + 1].pieces[1].toStdString();
        // The info pair comes after the project line, which takes up 1050 + 240 = 1290, so only 60
        // remains up to its 1350.
        EXPECT_EQ(head[i + 1].spaceBefore, 1350 - 1290);
        EXPECT_FALSE(rtf.contains("Ereignisse:"));  // the second info pair is suppressed
        // The column fields' height 200: every row at least that high.
        EXPECT_EQ(QString::fromLatin1(rtf).count("\\trrh200"), 8);  // heads and 7 rows
        // Word's own reader (unrtf) sees the head before the table.
        const QString text = QString::fromLatin1(runTool("unrtf", {"--text", "--nopict", doc}));
        qsizetype at = 0;
        for (const char *piece : {"Projekt-Nr.: 4711", "Projekt: Schloss S", "Erstellt am: ", "Zutrittsart"}) {
            const qsizetype found = text.indexOf(QString::fromLatin1(piece), at);
            ASSERT_GE(found, 0) << piece << "\n" << text.toStdString();
            at = found;
        }
    }
    QGuiApplication::setWindowIcon(programIcon);
}
