/*
 * Writes a version-3 compound file holding one stream, in the order begin(), then the caller's
 * tail bytes, then finish(). begin() reserves the first 512 bytes for the header as zeros.
 * finish() works out the sector layout: the tail's sectors from sector 0, then the head's, one
 * directory sector, the FAT sectors and the DIFAT sectors. It then writes the padding, the head,
 * the directory and the tables at the end of the file, and seeks back to overwrite the placeholder
 * with the header. Every write failure is turned into a reason by the ExportFile's commit() or
 * cancel(), which drops the temporary file.
 */
#include "Ausw/Reports/CompoundFile.h"

#include "Ausw/Reports/ExportFile.h"

#include <QtEndian>

namespace kape::reports {

namespace {

constexpr quint32 kFreeSect = 0xFFFFFFFFu;
constexpr quint32 kEndOfChain = 0xFFFFFFFEu;
constexpr quint32 kFatSect = 0xFFFFFFFDu;
constexpr quint32 kDifSect = 0xFFFFFFFCu;
constexpr quint32 kNoStream = 0xFFFFFFFFu;
constexpr int kSector = kCompoundSector;
// A sector holds 128 sector ids of 4 bytes each.
constexpr int kIdsPerSector = kSector / 4;
// The header itself lists this many FAT sectors; further ones are listed in DIFAT sectors.
constexpr int kHeaderDifat = 109;
constexpr qint64 kMiniCutoff = 4096;

void put16(QByteArray &b, quint16 v) { char s[2]; qToLittleEndian(v, s); b.append(s, 2); }
void put32(QByteArray &b, quint32 v) { char s[4]; qToLittleEndian(v, s); b.append(s, 4); }

// Builds one 128-byte directory entry: 64 bytes of UTF-16 name, then the name's byte count
// including its terminating zero, then type, colour, links, times, start sector and size. For
// example, "Root Entry" gives 22 name bytes. An empty name gives a count of 0, as in an unused
// entry.
QByteArray dirEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e;
    int nameBytes = 0;
    if (!name.isEmpty()) {
        for (QChar c : name.left(31))
            put16(e, c.unicode());
        put16(e, 0);
        nameBytes = int(e.size());
    }
    e.append(64 - e.size(), '\0');
    put16(e, quint16(nameBytes));
    e.append(char(type));
    e.append(char(type == 0 ? 0 : 1));  // colour: black
    put32(e, kNoStream);                 // left sibling
    put32(e, kNoStream);                 // right sibling
    put32(e, child);
    e.append(16 + 4 + 8 + 8, '\0');  // class id, state bits, creation and change times
    put32(e, start);
    put32(e, size);
    put32(e, 0);  // size, high half
    return e;
}

}  // namespace

QString CompoundStreamFile::begin()
{
    // commit() sees the recorded write error, cancels and returns the reason.
    if (!out_.write(QByteArray(kSector, '\0')))
        return out_.commit();
    return {};
}

QString CompoundStreamFile::finish(const QString &streamName, const QByteArray &head, qint64 tailSize)
{
    // The head's sectors are chained one after another, so it cannot end in a partial sector.
    if (head.size() % kSector != 0)
        return out_.cancel(QStringLiteral("The workbook's head is not whole sectors."));
    // The tail, padded with zeros to whole sectors (and the stream to its minimum).
    const qint64 tailRoom = std::max<qint64>(tailSize, kMiniCutoff - head.size());
    const qint64 size = head.size() + tailRoom;
    if (size > 0xFFFFFE00LL)
        return out_.cancel(QStringLiteral("The workbook is too large (%1 bytes).").arg(size));
    // Rounded up: 3072 bytes of room make 6 tail sectors.
    const quint32 tailSectors = quint32((tailRoom + kSector - 1) / kSector);
    const quint32 headSectors = quint32(head.size() / kSector);
    const quint32 streamSectors = tailSectors + headSectors;
    quint32 fatSectors = 0, difatSectors = 0;
    // The FAT must also describe the FAT and DIFAT sectors themselves, so the counts are repeated
    // until they stop changing. For example, 14 stream sectors plus the directory make 15, which
    // needs 1 FAT sector; then 16 still need 1, and the loop ends.
    for (;;) {
        const quint32 total = streamSectors + 1 + fatSectors + difatSectors;
        const quint32 fat = (total + kIdsPerSector - 1) / kIdsPerSector;
        const quint32 difat =
            fat > kHeaderDifat ? (fat - kHeaderDifat + kIdsPerSector - 2) / (kIdsPerSector - 1) : 0;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    // The head lies after the tail in the file but comes first in the stream's chain.
    const quint32 firstHead = tailSectors;
    const quint32 dirSector = streamSectors;
    const quint32 firstFat = dirSector + 1;
    const quint32 firstDifat = firstFat + fatSectors;
    const quint32 totalSectors = firstDifat + difatSectors;

    // Pads the tail up to its whole sectors. With a tail of 100 bytes and 6 sectors, this writes
    // 2972 zero bytes.
    const qint64 pad = qint64(tailSectors) * kSector - tailSize;
    if (pad > 0 && !out_.write(QByteArray(pad, '\0')))
        return out_.commit();
    if (!out_.write(head))
        return out_.commit();

    QByteArray dir;
    // The root has no mini stream (start is end of chain, size 0), and its child is entry 1, the
    // stream.
    dir += dirEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    // Without a head, the stream starts at sector 0, the tail's first.
    dir += dirEntry(streamName, 2, kNoStream, headSectors ? firstHead : 0, quint32(size));
    // Two unused entries fill the directory sector: 4 entries of 128 bytes make 512.
    dir += dirEntry({}, 0, kNoStream, 0, 0);
    dir += dirEntry({}, 0, kNoStream, 0, 0);
    if (!out_.write(dir))
        return out_.commit();

    // The stream's chain: the head's sectors, then the tail's.
    auto nextOf = [&](quint32 i) -> quint32 {
        if (i >= firstHead && i < firstHead + headSectors) {
            if (i + 1 < firstHead + headSectors)
                return i + 1;
            // The head's last sector leads on to sector 0, where the tail starts, or ends the
            // chain when there is no tail.
            return tailSectors ? 0 : kEndOfChain;
        }
        if (i < tailSectors)
            return i + 1 < tailSectors ? i + 1 : kEndOfChain;
        if (i == dirSector)
            return kEndOfChain;
        if (i >= firstFat && i < firstDifat)
            return kFatSect;
        if (i >= firstDifat && i < totalSectors)
            return kDifSect;
        // Slots past the last sector in the final FAT sector stay free.
        return kFreeSect;
    };
    QByteArray tables;
    // The FAT sectors together hold fatSectors × 128 entries, one for each sector from 0 on.
    for (quint32 s = 0; s < fatSectors; ++s) {
        for (quint32 i = s * kIdsPerSector; i < (s + 1) * kIdsPerSector; ++i)
            put32(tables, nextOf(i));
    }
    for (quint32 d = 0; d < difatSectors; ++d) {
        for (quint32 m = 0; m < kIdsPerSector - 1; ++m) {
            // The d-th DIFAT sector lists FAT sectors from number 109 + d × 127 on, and marks the
            // slots past the last one as free.
            const quint32 idx = kHeaderDifat + d * (kIdsPerSector - 1) + m;
            put32(tables, idx < fatSectors ? firstFat + idx : kFreeSect);
        }
        put32(tables, d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    }
    // The FAT sectors come before the DIFAT sectors, matching firstFat and firstDifat.
    if (!out_.write(tables))
        return out_.commit();

    QByteArray h;
    h.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.append(16, '\0');  // class id
    put16(h, 0x003E);    // minor version
    put16(h, 0x0003);    // major version: 512-byte sectors
    put16(h, 0xFFFE);    // byte order: little endian
    put16(h, 9);         // sector shift
    put16(h, 6);         // mini sector shift
    h.append(6, '\0');
    put32(h, 0);  // directory sectors (always 0 in version 3)
    // The header holds the FAT sectors' count, the directory's first sector, the mini stream
    // cutoff, and the DIFAT's start and count.
    put32(h, fatSectors);
    put32(h, dirSector);
    put32(h, 0);  // transaction signature
    put32(h, quint32(kMiniCutoff));
    put32(h, kEndOfChain);  // first mini FAT sector: none
    put32(h, 0);
    put32(h, difatSectors ? firstDifat : kEndOfChain);
    put32(h, difatSectors);
    // The header's 109 DIFAT slots name the first FAT sectors in order; the rest are free.
    for (int i = 0; i < kHeaderDifat; ++i)
        put32(h, quint32(i) < fatSectors ? firstFat + quint32(i) : kFreeSect);
    // Overwrites the zero placeholder written by begin().
    if (!out_.seek(0) || !out_.write(h))
        return out_.commit();
    return {};
}

}  // namespace kape::reports
