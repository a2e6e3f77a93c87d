// A compound (OLE2, "structured storage") file of version 3 with 512-byte
// sectors that holds a single stream below its root: what an Excel 97
// workbook file is.
//
// The stream is written once, straight into the target, in two parts: its
// tail first (the caller writes it at tailStart, and may go back and change
// bytes of it), then its head, whose size is known only at the end and must
// be whole sectors, then the directory and the sector tables, and at last
// the file header at the start. The chain of the stream's sectors runs from
// the head's sectors to the tail's. So a workbook needs no more room than
// the file's own size, and the bytes written are the file's size plus the
// header written twice and the tail's changed bytes.
//
// Streams shorter than 4096 bytes are padded with zeros to that size, so the
// stream always lives in regular sectors (no mini stream). Files of any size
// up to 4 GiB get as many FAT and DIFAT sectors as they need.
#pragma once

#include <QByteArray>
#include <QString>

namespace kape::reports {

class ExportFile;

inline constexpr int kCompoundSector = 512;

class CompoundStreamFile {
public:
    explicit CompoundStreamFile(ExportFile &out) : out_(out) {}
    // Where the tail starts in the file.
    static constexpr qint64 tailStart = kCompoundSector;
    // Writes the header's place; empty on success, else the reason (the
    // target is then dropped).
    QString begin();
    // Ends the tail (which is `tailSize` bytes from tailStart on; the file
    // is positioned at its end), writes `head` (whole sectors), the
    // directory, the sector tables and the header.
    QString finish(const QString &streamName, const QByteArray &head, qint64 tailSize);

private:
    ExportFile &out_;
};

}  // namespace kape::reports
