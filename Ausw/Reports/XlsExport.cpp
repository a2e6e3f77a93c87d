#include "Ausw/Reports/CompoundFile.h"
#include "Ausw/Reports/ExportFile.h"
#include "Ausw/Reports/ExportWriters.h"
#include "shared/DateText.h"
#include "shared/Language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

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

QByteArray globals(const QStringList &sheetNames, const QList<quint32> &sheetOffsets, const QString &dateFormat,
                   const QStringList &longTexts, quint32 longTextCells)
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
        d.clear();
        put16(d, 200);  // 10 pt
        put16(d, 0);
        put16(d, 0x7FFF);
        put16(d, 400);
        put16(d, 0);
        put8(d, 0);
        put8(d, 0);
        put8(d, 0);
        put8(d, 0);
        d += xlString(QStringLiteral("Arial"), true, 255);
        record(b, 0x0031, d);  // FONT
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
bool serialDate(const QString &stored, double *serial)
{
    if (stored.isEmpty())
        return false;
    const auto num = [&stored](int from, int len) { return QStringView(stored).mid(from, len).toInt(); };
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    static const QDate first(1900, 1, 1), march(1900, 3, 1), dayZero(1899, 12, 31);
    if (!d.isValid() || d < first)
        return false;
    qint64 days = dayZero.daysTo(d);
    if (d >= march)
        ++days;
    *serial = double(days) + (num(11, 2) * 3600 + num(14, 2) * 60 + num(17, 2)) / 86400.0;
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

// An unnamed file beside the target for the sheets while they are written:
// it never shows in the folder and goes away when closed, whatever happens.
int openSpool(const QString &folder)
{
    const QByteArray dir = QFile::encodeName(folder);
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        QByteArray name = dir + "/.export-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    return fd;
}

class SheetWriter {
public:
    SheetWriter(QFile &spool, const QList<ExportColumn> &columns, int dateChars)
        : spool_(spool), columns_(columns), dateChars_(dateChars)
    {
        for (const ExportColumn &c : columns_)
            heads_.append(oneLineHead(c.head));
    }

    bool begin()
    {
        offsets_.append(quint32(spool_.pos()));
        names_.append(offsets_.size() == 1 ? QStringLiteral("Eval")
                                           : QStringLiteral("Eval %1").arg(offsets_.size()));
        QByteArray b = bof(0x0010);
        // The column widths and the used range are written again at the end
        // of the sheet, when its values are known.
        widths_.fill(0, columns_.size());
        columnsAt_ = spool_.pos() + b.size();
        b += columnInfo();
        dimensionsAt_ = spool_.pos() + b.size();
        record(b, 0x0200, dimensions(0));
        rows_ = 0;
        for (qsizetype c = 0; c < columns_.size(); ++c)
            label(b, 0, quint16(c), heads_.at(c));
        rows_ = 1;
        return put(b);
    }

    bool row(const QVariantList &values)
    {
        QByteArray b;
        const quint16 r = quint16(rows_);
        for (qsizetype c = 0; c < columns_.size(); ++c) {
            const QVariant v = values.value(c);
            if (!v.isValid() || v.isNull())
                continue;
            const ExportKind kind = columns_.at(c).kind;
            if (kind == ExportKind::Number) {
                bool ok = false;
                const double d = v.toDouble(&ok);
                if (ok && std::isfinite(d)) {
                    number(b, r, quint16(c), kXfGeneral, d);
                    fit(c, int(exportCellText(v, ExportKind::Number, {}).size()));
                    continue;
                }
            } else if (kind == ExportKind::DateTime) {
                double serial = 0;
                if (serialDate(exportStoredDate(v), &serial)) {
                    number(b, r, quint16(c), kXfDateTime, serial);
                    fit(c, dateChars_);
                    continue;
                }
            }
            label(b, r, quint16(c), exportCellText(v, ExportKind::Text, {}));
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
        // The sheet's column widths and used range, now that its rows are known.
        const qint64 endPos = spool_.pos();
        QByteArray dim;
        record(dim, 0x0200, dimensions(rows_));
        const QByteArray cols = columnInfo();
        errno = 0;
        if (!spool_.seek(columnsAt_) || spool_.write(cols) != cols.size() || !spool_.seek(dimensionsAt_)
            || spool_.write(dim) != dim.size() || !spool_.seek(endPos)) {
            error_ = ioErrorText(spool_, errno);
            return false;
        }
        return true;
    }

    int rows() const { return rows_; }
    QString error() const { return error_; }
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
        QByteArray d;
        put16(d, r);
        put16(d, c);
        put16(d, xfIndex);
        putDouble(d, v);
        record(b, 0x0203, d);
    }
    void label(QByteArray &b, quint16 r, quint16 c, const QString &text)
    {
        if (text.isEmpty())
            return;
        // Line breaks inside a cell are LF alone.
        QString cellText = text;
        cellText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        int longest = 0;
        for (QStringView line : QStringView(cellText).split(u'\n'))
            longest = std::max(longest, int(line.size()));
        fit(c, longest);
        QByteArray d;
        put16(d, r);
        put16(d, c);
        put16(d, kXfGeneral);
        if (cellText.size() <= kMaxLabel) {
            d += xlString(cellText, false, kMaxLabel);
            record(b, 0x0204, d);  // LABEL
            return;
        }
        // Longer than a label holds: the whole text in the shared string table.
        if (cellText.size() > kMaxCellText) {
            cellText.truncate(kMaxCellText);
            if (cellText.back().isHighSurrogate())
                cellText.chop(1);
        }
        put32(d, quint32(longTexts_.size()));
        longTexts_.append(cellText);
        record(b, 0x00FD, d);  // LABELSST
    }
    bool put(const QByteArray &b)
    {
        errno = 0;
        if (spool_.write(b) == b.size())
            return true;
        error_ = ioErrorText(spool_, errno);
        return false;
    }

    QFile &spool_;
    const QList<ExportColumn> &columns_;
    const int dateChars_;
    QStringList heads_;
    QList<int> widths_;
    QStringList names_;
    QList<quint32> offsets_;
    QStringList longTexts_;
    QString error_;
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
    const int fd = openSpool(QFileInfo(path).absolutePath());
    if (fd < 0)
        return {file.cancel(QStringLiteral("Cannot create a temporary file in %1: %2")
                                .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()),
                                     QString::fromLocal8Bit(strerror(errno))))};
    QFile spool;
    if (!spool.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {file.cancel(QStringLiteral("Cannot open the temporary file."))};
    }
    const QList<ExportColumn> columns = source.columns();
    if (columns.size() > 256)
        return {file.cancel(QStringLiteral("A sheet holds at most 256 columns."))};
    const QString dateFormat =
        dateCellFormat(format.language > 0 ? format.language : kape::lang::currentLanguage());
    SheetWriter sheet(spool, columns, int(dateFormat.size()) - int(dateFormat.count(u'\\')));
    auto spoolFailed = [&] {
        QString reason = sheet.error();
        if (reason.isEmpty())
            reason = ioErrorText(spool, errno);
        return ExportResult{file.cancel(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason))};
    };
    if (!sheet.begin())
        return spoolFailed();
    QVariantList row;
    while (source.next(row)) {
        if (sheet.rows() == kXlsRowsPerSheet && (!sheet.end() || !sheet.begin()))
            return spoolFailed();
        if (!sheet.row(row))
            return spoolFailed();
    }
    if (!source.error().isEmpty())
        return {file.cancel(source.error())};
    if (!sheet.end() || !spool.flush())
        return spoolFailed();
    const qint64 spoolSize = spool.pos();
    if (spoolSize > 0xF0000000LL)
        return {file.cancel(QStringLiteral("The workbook is too large (%1 bytes).").arg(spoolSize))};
    if (!spool.seek(0))
        return spoolFailed();

    const QByteArray head = globals(sheet.names(), sheet.offsets(), dateFormat, sheet.longTexts(),
                                    quint32(sheet.longTexts().size()));
    if (QString err = writeCompoundFile(file, QStringLiteral("Workbook"), head, &spool, spoolSize);
        !err.isEmpty())
        return {err};
    return {file.commit()};
}

}  // namespace kape::reports
