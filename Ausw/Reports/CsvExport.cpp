/*
 * Streams a source's rows as CSV through an ExportFile. Cells are turned into text in a chunk
 * buffer that is written out each time it reaches 64 KiB, so memory stays bounded whatever the row
 * count. Integers and reals are written unquoted; texts and formatted dates go through
 * appendField's quoting. A source failure or cancel drops the temporary file, and commit() reports
 * any failed write.
 */
#include "Ausw/Reports/ExportFile.h"
#include "Ausw/Reports/ExportWriters.h"
#include "shared/DateText.h"
#include "shared/Language.h"

#include <charconv>
#include <cstring>

namespace kape::reports {

namespace {

// Quotes only when a comma, quote, CR or LF occurs, doubling the inner quotes. For example, a"b
// becomes "a""b".
void appendField(QByteArray &out, const char *text, qsizetype size)
{
    bool quote = false;
    // Stops scanning at the first character that forces quotes.
    for (qsizetype i = 0; i < size && !quote; ++i) {
        const char c = text[i];
        quote = c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    if (!quote) {
        out.append(text, size);
        return;
    }
    out += '"';
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] == '"')
            out += '"';
        out += text[i];
    }
    out += '"';
}

}  // namespace

ExportResult writeCsv(const QString &path, ExportRowSource &source, const ExportTextFormat &format)
{
    ExportFile file(path);
    if (QString err = file.open(); !err.isEmpty())
        return {err};
    const QList<ExportColumn> columns = source.columns();
    // A language of 0 means the program's current language.
    const int language = format.language > 0 ? format.language : kape::lang::currentLanguage();
    QByteArray chunk;
    chunk.reserve(96 * 1024);
    ExportCells row;
    while (source.nextCells(row)) {
        for (qsizetype c = 0; c < columns.size(); ++c) {
            // The separator is written before every column after the first, even for empty or
            // missing cells. So each row has columns − 1 commas.
            if (c > 0)
                chunk += ',';
            // A row with fewer cells than columns leaves the rest empty.
            if (size_t(c) >= row.cells.size())
                continue;
            const ExportCell &cell = row.cells[size_t(c)];
            switch (cell.type) {
            case ExportCell::Type::Null:
                break;
            case ExportCell::Type::Integer:
            {
                char digits[24];
                // 24 characters hold any 64-bit integer with its sign.
                const auto end = std::to_chars(digits, digits + sizeof digits, cell.integer).ptr;
                chunk.append(digits, end - digits);
                break;
            }
            case ExportCell::Type::Real:
                appendExportReal(chunk, cell.real);
                break;
            case ExportCell::Type::Text:
                // A stored date in the language's form (quoted, as any
                // text, should the form hold a comma).
                if (columns.at(c).kind == ExportKind::DateTime) {
                    const qsizetype at = chunk.size();
                    // The date is appended unquoted first. Only if it holds a comma is it cut out
                    // again and appended through appendField.
                    if (fAppendStoredTimeDateUtf8(chunk, cell.text, cell.size, language)) {
                        if (std::memchr(chunk.constData() + at, ',', size_t(chunk.size() - at)) == nullptr)
                            break;
                        const QByteArray date = chunk.mid(at);
                        chunk.truncate(at);
                        appendField(chunk, date.constData(), date.size());
                        break;
                    }
                }
                appendField(chunk, cell.text, cell.size);
                break;
            }
        }
        chunk += "\r\n";
        // After a failed write, commit() returns its reason and removes the temporary file.
        if (chunk.size() >= 64 * 1024) {
            if (!file.write(chunk))
                return {file.commit()};
            chunk.clear();
        }
    }
    // This covers a cancel too, whose reason comes through the source's error().
    if (!source.error().isEmpty())
        return {file.cancel(source.error())};
    if (!chunk.isEmpty())
        file.write(chunk);
    return {file.commit()};
}

}  // namespace kape::reports
