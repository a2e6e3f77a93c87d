#include "Ausw/Reports/ExportFile.h"
#include "Ausw/Reports/ExportWriters.h"

namespace kape::reports {

namespace {

void appendField(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r')
                       || utf8.contains('\n');
    if (!quote) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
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
    QByteArray chunk;
    QVariantList row;
    while (source.next(row)) {
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (c > 0)
                chunk += ',';
            appendField(chunk, exportCellText(row.value(c), columns.at(c).kind, format));
        }
        chunk += "\r\n";
        if (chunk.size() >= 64 * 1024) {
            if (!file.write(chunk))
                return {file.commit()};
            chunk.clear();
        }
    }
    if (!source.error().isEmpty())
        return {file.cancel(source.error())};
    if (!chunk.isEmpty())
        file.write(chunk);
    return {file.commit()};
}

}  // namespace kape::reports
