#include "Ausw/Reports/CompoundFile.h"
#include "Ausw/Reports/ExportFile.h"
#include "Ausw/Reports/ExportWriters.h"
#include "shared/DateText.h"
#include "shared/Language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>


#include <cerrno>
#include <cmath>
#include <cstring>

namespace kape::reports {

namespace {

// Cell formats: 0-14 the style formats a workbook must have, 15 the default
// cell format, 16 date and time.
constexpr quint16 kXfGeneral = 15;
constexpr quint16 kXfDateTime = 16;
constexpr quint16 kFormatDateTime = 164;
// Texts up to this length are label cells; longer ones go through the
// shared string table, which holds a cell's whole text.
constexpr int kMaxLabel = 255;
constexpr int kMaxCellText = 32767;
// Column widths in characters: at least the head and the longest value
// (plus a little room), at most this.
constexpr int kMaxColumnChars = 80;
constexpr int kMaxRecordData = 8224;

void put8(QByteArray &b, quint8 v) { b.append(char(v)); }
void put16(QByteArray &b, quint16 v) { char s[2]; qToLittleEndian(v, s); b.append(s, 2); }
void put32(QByteArray &b, quint32 v) { char s[4]; qToLittleEndian(v, s); b.append(s, 4); }
void putDouble(QByteArray &b, double v) { char s[8]; qToLittleEndian(v, s); b.append(s, 8); }

void record(QByteArray &b, quint16 id, const QByteArray &data)
{
    put16(b, id);
    put16(b, quint16(data.size()));
    b += data;
}

// Unicode string, uncompressed UTF-16; `shortLength`: 8-bit character count.
QByteArray xlString(QString text, bool shortLength, int maxChars)
{
    if (text.size() > maxChars) {
        text.truncate(maxChars);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    QByteArray b;
    if (shortLength)
        put8(b, quint8(text.size()));
    else
        put16(b, quint16(text.size()));
    put8(b, 0x01);
    for (QChar c : text)
        put16(b, c.unicode());
    return b;
}

QByteArray bof(quint16 kind)
{
    QByteArray d;
    put16(d, 0x0600);  // BIFF8
    put16(d, kind);    // 0x0005 workbook globals, 0x0010 worksheet
    put16(d, 0x0DBB);  // build
    put16(d, 0x07CC);  // year
    put32(d, 0);
    put32(d, 0x00000006);
    QByteArray b;
    record(b, 0x0809, d);
    return b;
}

QByteArray xf(quint16 format, bool style)
{
    QByteArray d;
    put16(d, 0);  // font
    put16(d, format);
    put16(d, style ? 0xFFF5 : 0x0001);  // style: locked, parent none; cell: locked, parent 0
    put8(d, 0x20);                      // general, bottom aligned
    put8(d, 0);
    put8(d, 0);
    put8(d, style ? 0x00 : 0xF8);
    put32(d, 0);  // borders
    put32(d, 0);
    put16(d, 0x20C0);  // pattern colours: automatic
    return d;
}

// The shared string table: the count of references, then the texts, split
// into CONTINUE records where one record's data would grow past its limit (a
// text split there goes on with its option byte again).
void sharedStrings(QByteArray &b, const QStringList &texts, quint32 references)
{
    QByteArray d;
    put32(d, references);
    put32(d, quint32(texts.size()));
    quint16 id = 0x00FC;
    auto flush = [&] {
        record(b, id, d);
        d.clear();
        id = 0x003C;  // CONTINUE
    };
    for (const QString &t : texts) {
        // The length and option byte stay together with at least one character.
        if (d.size() + 5 > kMaxRecordData)
            flush();
        put16(d, quint16(t.size()));
        put8(d, 0x01);
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (d.size() + 2 > kMaxRecordData) {
                flush();
                put8(d, 0x01);
            }
            put16(d, t.at(i).unicode());
        }
    }
    if (!d.isEmpty() || id == 0x00FC)
        flush();
}

// A FONT record of `size` bytes (20 to 275) that no cell uses: fills the
// workbook globals up to whole sectors.
// The fixed part of a 10-pt regular FONT record, before its name.
QByteArray fontHead()
{
    QByteArray d;
    put16(d, 200);  // 10 pt
    put16(d, 0);
    put16(d, 0x7FFF);
    put16(d, 400);
    put16(d, 0);
    put8(d, 0);
    put8(d, 0);
    put8(d, 0);
    put8(d, 0);
    return d;
}

void fillerFont(QByteArray &b, int size)
{
    QByteArray d = fontHead();
    const int chars = size - 20;
    put8(d, quint8(chars));
    put8(d, 0x00);  // 8-bit characters
    QByteArray name = QByteArrayLiteral("Arial").left(chars);
    name.append(chars - name.size(), ' ');
    d += name;
    record(b, 0x0031, d);
}

// The workbook globals; `padding` bytes of unused fonts (0, or 20 to 531)
// make them a whole number of sectors. The sheets follow right after them.
QByteArray globals(const QStringList &sheetNames, const QList<quint32> &sheetOffsets, const QString &dateFormat,
                   const QStringList &longTexts, quint32 longTextCells, int padding)
{
    QByteArray b = bof(0x0005);
    QByteArray d;
    put16(d, 1200);  // code page: UTF-16
    record(b, 0x0042, d);
    d.clear();
    put16(d, 0);
    put16(d, 0);
    put16(d, 0x4000);
    put16(d, 0x2000);
    put16(d, 0x0038);
    put16(d, 0);  // active sheet
    put16(d, 0);  // first visible tab
    put16(d, 1);  // selected tabs
    put16(d, 0x0258);
    record(b, 0x003D, d);  // WINDOW1
    d.clear();
    put16(d, 0);
    record(b, 0x0022, d);  // DATEMODE: 1900 system
    for (int i = 0; i < 4; ++i) {
        d = fontHead();
        d += xlString(QStringLiteral("Arial"), true, 255);
        record(b, 0x0031, d);  // FONT
    }
    while (padding > 0) {
        const int size = padding <= 275 ? padding : std::min(275, padding - 20);
        fillerFont(b, size);
        padding -= size;
    }
    d.clear();
    put16(d, kFormatDateTime);
    d += xlString(dateFormat, false, 255);
    record(b, 0x041E, d);  // FORMAT
    for (int i = 0; i < 15; ++i)
        record(b, 0x00E0, xf(0, true));
    record(b, 0x00E0, xf(0, false));                // 15
    record(b, 0x00E0, xf(kFormatDateTime, false));  // 16
    d.clear();
    put16(d, 0x8000);
    put8(d, 0);
    put8(d, 0xFF);
    record(b, 0x0293, d);  // STYLE: Normal
    QByteArray sst;
    if (!longTexts.isEmpty())
        sharedStrings(sst, longTexts, longTextCells);
    const quint32 boundSheetsSize = [&] {
        quint32 n = 0;
        for (const QString &name : sheetNames)
            n += 4 + 4 + 2 + 2 * quint32(name.size()) + 2;
        return n;
    }();
    const quint32 globalsSize = quint32(b.size()) + boundSheetsSize + quint32(sst.size()) + 4;
    for (qsizetype i = 0; i < sheetNames.size(); ++i) {
        d.clear();
        put32(d, globalsSize + sheetOffsets.at(i));
        put16(d, 0);  // visible worksheet
        d += xlString(sheetNames.at(i), true, 31);
        record(b, 0x0085, d);  // BOUNDSHEET
    }
    b += sst;
    record(b, 0x000A, {});  // EOF
    Q_ASSERT(quint32(b.size()) == globalsSize);
    return b;
}

// The serial of a stored date 'yyyy-MM-dd HH:mm:ss' in the 1900 date system
// as spreadsheets count it: 1900-01-01 is 1, and the system holds a 29
// February 1900 that never was, so from 1 March 1900 on every day counts one
// more (1900-02-28 is 59, 1900-03-01 is 61). False before 1900-01-01.
bool serialDate(const char *s, qsizetype size, double *serial)
{
    if (size != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    const auto num = [s](int from, int len) {
        int n = 0;
        for (int i = from; i < from + len; ++i)
            n = n * 10 + (s[i] - '0');
        return n;
    };
    const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    static const QDate first(1900, 1, 1), march(1900, 3, 1), dayZero(1899, 12, 31);
    if (!d.isValid() || d < first || hour > 23 || minute > 59 || second > 59)
        return false;
    qint64 days = dayZero.daysTo(d);
    if (d >= march)
        ++days;
    *serial = double(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
    return true;
}

// The date cells' number format: the time, a blank, then the date in the
// language's order and separators (the separators as literals, so no
// spreadsheet reads them as its own).
QString dateCellFormat(int language)
{
    const QString date = fProgramDateFormat(fProgramLocale(language));
    QString out = QStringLiteral("hh:mm:ss ");
    for (QChar c : date) {
        if (c == u'd' || c == u'y')
            out += c;
        else if (c == u'M')
            out += u'm';
        else {
            out += u'\\';
            out += c;
        }
    }
    return out;
}

// A head on one line: a break after a hyphen joins the word again
// ("Schnitt-|stelle" is "Schnittstelle"), any other break is a blank.
QString oneLineHead(const QString &head)
{
    QString out;
    const QStringList lines = QString(head).replace(QStringLiteral("\r\n"), QStringLiteral("\r"))
                                  .replace(u'\n', u'\r')
                                  .split(u'\r');
    for (const QString &line : lines) {
        if (out.endsWith(u'-'))
            out.chop(1);
        else if (!out.isEmpty())
            out += u' ';
        out += line;
    }
    return out;
}

class SheetWriter {
public:
    SheetWriter(ExportFile &out, const QList<ExportColumn> &columns, int dateChars, int language)
        : out_(out), columns_(columns), dateChars_(dateChars), language_(language)
    {
        for (const ExportColumn &c : columns_)
            heads_.append(oneLineHead(c.head));
    }

    bool begin()
    {
        offsets_.append(quint32(at()));
        names_.append(offsets_.size() == 1 ? QStringLiteral("Eval")
                                           : QStringLiteral("Eval %1").arg(offsets_.size()));
        QByteArray b = bof(0x0010);
        // The column widths and the used range are written again at the end
        // of the sheet, when its values are known.
        widths_.fill(0, columns_.size());
        columnsAt_ = filePos() + b.size();
        b += columnInfo();
        dimensionsAt_ = filePos() + b.size();
        record(b, 0x0200, dimensions(0));
        rows_ = 0;
        for (qsizetype c = 0; c < columns_.size(); ++c)
            label(b, 0, quint16(c), heads_.at(c));
        rows_ = 1;
        return put(b);
    }

    bool row(const ExportCells &cells)
    {
        QByteArray &b = rowBytes_;
        b.clear();
        const quint16 r = quint16(rows_);
        const qsizetype n = std::min<qsizetype>(columns_.size(), qsizetype(cells.cells.size()));
        for (qsizetype c = 0; c < n; ++c) {
            const ExportCell &cell = cells.cells[size_t(c)];
            const ExportKind kind = columns_.at(c).kind;
            text_.clear();
            switch (cell.type) {
            case ExportCell::Type::Null:
                continue;
            case ExportCell::Type::Integer:
            case ExportCell::Type::Real: {
                if (cell.type == ExportCell::Type::Integer)
                    text_ += QByteArray::number(cell.integer);
                else
                    appendExportReal(text_, cell.real);
                const double d = cell.type == ExportCell::Type::Integer ? double(cell.integer) : cell.real;
                if (kind == ExportKind::Number && std::isfinite(d)) {
                    number(b, r, quint16(c), kXfGeneral, d);
                    fit(c, int(text_.size()));
                    continue;
                }
                break;
            }
            case ExportCell::Type::Text:
                if (kind == ExportKind::Number) {
                    bool ok = false;
                    const double d = QString::fromUtf8(cell.text, cell.size).toDouble(&ok);
                    if (ok && std::isfinite(d)) {
                        number(b, r, quint16(c), kXfGeneral, d);
                        fit(c, int(QString::fromUtf8(cell.text, cell.size).size()));
                        continue;
                    }
                } else if (kind == ExportKind::DateTime) {
                    double serial = 0;
                    if (serialDate(cell.text, cell.size, &serial)) {
                        number(b, r, quint16(c), kXfDateTime, serial);
                        fit(c, dateChars_);
                        continue;
                    }
                    // Before 1900: no date cell holds it; its text in the
                    // language's form.
                    if (fAppendStoredTimeDateUtf8(text_, cell.text, cell.size, language_))
                        break;
                }
                text_.append(cell.text, cell.size);
                break;
            }
            label(b, r, quint16(c), text_.constData(), text_.size());
        }
        ++rows_;
        return put(b);
    }

    bool end()
    {
        QByteArray b;
        QByteArray w;
        put16(w, offsets_.size() == 1 ? 0x06B6 : 0x04B6);  // the first sheet is selected
        put16(w, 0);
        put16(w, 0);
        put16(w, 0x40);
        put16(w, 0);
        put16(w, 0);
        put16(w, 0);
        put32(w, 0);
        record(b, 0x023E, w);  // WINDOW2
        record(b, 0x000A, {});
        if (!put(b))
            return false;
        // The sheet's column widths and used range, now that its rows are
        // known: written over their places in the target.
        if (!flush())
            return false;
        const qint64 endPos = out_.pos();
        QByteArray dim;
        record(dim, 0x0200, dimensions(rows_));
        return out_.seek(columnsAt_) && out_.write(columnInfo()) && out_.seek(dimensionsAt_) && out_.write(dim)
               && out_.seek(endPos);
    }

    // Bytes of sheets written so far.
    qint64 at() const { return filePos() - CompoundStreamFile::tailStart; }
    int rows() const { return rows_; }
    const QStringList &names() const { return names_; }
    const QList<quint32> &offsets() const { return offsets_; }
    const QStringList &longTexts() const { return longTexts_; }

private:
    QByteArray dimensions(int rows) const
    {
        QByteArray d;
        put32(d, 0);
        put32(d, quint32(rows));
        put16(d, 0);
        put16(d, quint16(columns_.size()));
        put16(d, 0);
        return d;
    }
    // One COLINFO record a column: its width in 1/256 of a character.
    QByteArray columnInfo() const
    {
        QByteArray b;
        for (qsizetype c = 0; c < columns_.size(); ++c) {
            const int chars = std::min(std::max(widths_.value(c), 1), kMaxColumnChars) + 2;
            QByteArray d;
            put16(d, quint16(c));
            put16(d, quint16(c));
            put16(d, quint16(chars * 256));
            put16(d, kXfGeneral);
            put16(d, 0);
            put16(d, 0);
            record(b, 0x007D, d);
        }
        return b;
    }
    void fit(qsizetype c, int chars)
    {
        if (chars > widths_[c])
            widths_[c] = chars;
    }
    static void number(QByteArray &b, quint16 r, quint16 c, quint16 xfIndex, double v)
    {
        put16(b, 0x0203);  // NUMBER
        put16(b, 14);
        put16(b, r);
        put16(b, c);
        put16(b, xfIndex);
        putDouble(b, v);
    }
    void label(QByteArray &b, quint16 r, quint16 c, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        label(b, r, quint16(c), utf8.constData(), utf8.size());
    }
    // A text cell from UTF-8: line breaks inside a cell are LF alone.
    void label(QByteArray &b, quint16 r, quint16 c, const char *text, qsizetype size)
    {
        if (size == 0)
            return;
        units_.clear();
        int longest = 0, line = 0;
        for (qsizetype i = 0; i < size;) {
            const unsigned char u = static_cast<unsigned char>(text[i]);
            char32_t cp;
            int len = 1;
            if (u < 0x80) {
                cp = u;
            } else if ((u & 0xE0) == 0xC0 && i + 1 < size) {
                cp = ((u & 0x1F) << 6) | (text[i + 1] & 0x3F);
                len = 2;
            } else if ((u & 0xF0) == 0xE0 && i + 2 < size) {
                cp = ((u & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
                len = 3;
            } else if ((u & 0xF8) == 0xF0 && i + 3 < size) {
                cp = ((u & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6)
                     | (text[i + 3] & 0x3F);
                len = 4;
            } else {
                cp = 0xFFFD;
            }
            i += len;
            if (cp == u'\r') {
                if (i < size && text[i] == '\n')
                    ++i;
                cp = u'\n';
            }
            if (cp == u'\n') {
                longest = std::max(longest, line);
                line = 0;
                units_.push_back(u'\n');
            } else if (cp >= 0x10000) {
                units_.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
                units_.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                line += 2;
            } else {
                units_.push_back(char16_t(cp));
                ++line;
            }
        }
        fit(c, std::max(longest, line));
        qsizetype count = qsizetype(units_.size());
        if (count <= kMaxLabel) {
            // LABEL: row, column, format, 16-bit length, uncompressed UTF-16.
            put16(b, 0x0204);
            put16(b, quint16(6 + 3 + 2 * count));
            put16(b, r);
            put16(b, c);
            put16(b, kXfGeneral);
            put16(b, quint16(count));
            put8(b, 0x01);
            appendUtf16(b, units_.data(), count);
            return;
        }
        // Longer than a label holds: the whole text in the shared string table.
        if (count > kMaxCellText) {
            count = kMaxCellText;
            if (QChar::isHighSurrogate(units_[size_t(count - 1)]))
                --count;
        }
        QByteArray d;
        put16(d, r);
        put16(d, c);
        put16(d, kXfGeneral);
        put32(d, quint32(longTexts_.size()));
        longTexts_.append(QString(reinterpret_cast<const QChar *>(units_.data()), count));
        record(b, 0x00FD, d);  // LABELSST
    }
    static void appendUtf16(QByteArray &b, const char16_t *units, qsizetype count)
    {
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            b.append(reinterpret_cast<const char *>(units), 2 * count);
        } else {
            for (qsizetype i = 0; i < count; ++i)
                put16(b, units[i]);
        }
    }
    // Rows go to the target in chunks; a sheet's end writes what is left.
    bool put(const QByteArray &b)
    {
        pending_ += b;
        return pending_.size() < kChunk || flush();
    }
    bool flush()
    {
        const bool ok = pending_.isEmpty() || out_.write(pending_);
        pending_.clear();
        return ok;
    }
    qint64 filePos() const { return out_.pos() + pending_.size(); }
    static constexpr qsizetype kChunk = 256 * 1024;

    ExportFile &out_;
    const QList<ExportColumn> &columns_;
    const int dateChars_;
    const int language_;
    QStringList heads_;
    QList<int> widths_;
    QStringList names_;
    QList<quint32> offsets_;
    QStringList longTexts_;
    QByteArray rowBytes_;
    QByteArray pending_;
    QByteArray text_;
    std::vector<char16_t> units_;
    qint64 columnsAt_ = 0;
    qint64 dimensionsAt_ = 0;
    int rows_ = 0;
};

}  // namespace

ExportResult writeXls(const QString &path, ExportRowSource &source, const ExportTextFormat &format)
{
    ExportFile file(path);
    if (QString err = file.open(); !err.isEmpty())
        return {err};
    const QList<ExportColumn> columns = source.columns();
    if (columns.size() > 256)
        return {file.cancel(QStringLiteral("A sheet holds at most 256 columns."))};
    // The sheets go straight into the target, after the place of the file's
    // header; the workbook globals, which name the sheets' places, follow
    // them (see CompoundFile.h).
    CompoundStreamFile compound(file);
    if (QString err = compound.begin(); !err.isEmpty())
        return {err};
    const int language = format.language > 0 ? format.language : kape::lang::currentLanguage();
    const QString dateFormat = dateCellFormat(language);
    SheetWriter sheet(file, columns, int(dateFormat.size()) - int(dateFormat.count(u'\\')), language);
    if (!sheet.begin())
        return {file.commit()};
    ExportCells row;
    while (source.nextCells(row)) {
        if (sheet.rows() == kXlsRowsPerSheet && (!sheet.end() || !sheet.begin()))
            return {file.commit()};
        if (!sheet.row(row))
            return {file.commit()};
    }
    if (!source.error().isEmpty())
        return {file.cancel(source.error())};
    if (!sheet.end())
        return {file.commit()};
    const qint64 sheetsSize = sheet.at();
    if (sheetsSize > 0xF0000000LL)
        return {file.cancel(QStringLiteral("The workbook is too large (%1 bytes).").arg(sheetsSize))};

    const quint32 longTextCells = quint32(sheet.longTexts().size());
    const qint64 unpadded =
        globals(sheet.names(), sheet.offsets(), dateFormat, sheet.longTexts(), longTextCells, 0).size();
    int padding = int((kCompoundSector - unpadded % kCompoundSector) % kCompoundSector);
    if (padding > 0 && padding < 20)
        padding += kCompoundSector;
    const QByteArray head =
        globals(sheet.names(), sheet.offsets(), dateFormat, sheet.longTexts(), longTextCells, padding);
    if (QString err = compound.finish(QStringLiteral("Workbook"), head, sheetsSize); !err.isEmpty())
        return {err};
    return {file.commit()};
}

}  // namespace kape::reports
