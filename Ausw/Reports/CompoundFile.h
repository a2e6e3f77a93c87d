// A compound (OLE2, "structured storage") file of version 3 with 512-byte
// sectors that holds a single stream below its root: what an Excel 97
// workbook file is. The stream is written from a head held in memory and a
// tail copied from a device, so a large workbook need not sit in memory.
// Streams shorter than 4096 bytes are padded with zeros to that size, so the
// stream always lives in regular sectors (no mini stream). Files of any size
// up to 4 GiB get as many FAT and DIFAT sectors as they need.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace kape::reports {

class ExportFile;

// Writes the whole compound file to `out`; empty on success, else the reason.
QString writeCompoundFile(ExportFile &out, const QString &streamName, const QByteArray &head,
                          QIODevice *tail, qint64 tailSize);

}  // namespace kape::reports
