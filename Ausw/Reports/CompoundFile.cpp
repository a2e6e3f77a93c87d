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
constexpr int kSector = 512;
constexpr int kIdsPerSector = kSector / 4;
constexpr int kHeaderDifat = 109;
constexpr qint64 kMiniCutoff = 4096;

void put16(QByteArray &b, quint16 v) { char s[2]; qToLittleEndian(v, s); b.append(s, 2); }
void put32(QByteArray &b, quint32 v) { char s[4]; qToLittleEndian(v, s); b.append(s, 4); }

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

QString writeCompoundFile(ExportFile &out, const QString &streamName, const QByteArray &head,
                          QIODevice *tail, qint64 tailSize)
{
    const qint64 size = std::max<qint64>(head.size() + tailSize, kMiniCutoff);
    if (size > 0xFFFFFE00LL)
        return out.cancel(QStringLiteral("The workbook is too large (%1 bytes).").arg(size));
    const quint32 streamSectors = quint32((size + kSector - 1) / kSector);
    quint32 fatSectors = 0, difatSectors = 0;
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
    const quint32 dirSector = streamSectors;
    const quint32 firstFat = dirSector + 1;
    const quint32 firstDifat = firstFat + fatSectors;
    const quint32 totalSectors = firstDifat + difatSectors;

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
    put32(h, fatSectors);
    put32(h, dirSector);
    put32(h, 0);  // transaction signature
    put32(h, quint32(kMiniCutoff));
    put32(h, kEndOfChain);  // first mini FAT sector: none
    put32(h, 0);
    put32(h, difatSectors ? firstDifat : kEndOfChain);
    put32(h, difatSectors);
    for (int i = 0; i < kHeaderDifat; ++i)
        put32(h, quint32(i) < fatSectors ? firstFat + quint32(i) : kFreeSect);
    if (!out.write(h))
        return out.commit();

    // The stream: head, tail, zeros up to the sector boundary.
    if (!out.write(head))
        return out.commit();
    qint64 left = tailSize;
    while (left > 0) {
        const QByteArray chunk = tail->read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty())
            return out.cancel(QStringLiteral("Cannot read the temporary sheet data: %1")
                                  .arg(tail->errorString()));
        if (!out.write(chunk))
            return out.commit();
        left -= chunk.size();
    }
    const qint64 written = head.size() + tailSize;
    if (!out.write(QByteArray(qint64(streamSectors) * kSector - written, '\0')))
        return out.commit();

    QByteArray dir;
    dir += dirEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    dir += dirEntry(streamName, 2, kNoStream, 0, quint32(size));
    dir += dirEntry({}, 0, kNoStream, 0, 0);
    dir += dirEntry({}, 0, kNoStream, 0, 0);
    if (!out.write(dir))
        return out.commit();

    for (quint32 s = 0; s < fatSectors; ++s) {
        QByteArray fat;
        for (quint32 i = s * kIdsPerSector; i < (s + 1) * kIdsPerSector; ++i) {
            quint32 v = kFreeSect;
            if (i + 1 < streamSectors)
                v = i + 1;
            else if (i + 1 == streamSectors || i == dirSector)
                v = kEndOfChain;
            else if (i >= firstFat && i < firstDifat)
                v = kFatSect;
            else if (i >= firstDifat && i < totalSectors)
                v = kDifSect;
            put32(fat, v);
        }
        if (!out.write(fat))
            return out.commit();
    }
    for (quint32 d = 0; d < difatSectors; ++d) {
        QByteArray difat;
        for (quint32 m = 0; m < kIdsPerSector - 1; ++m) {
            const quint32 idx = kHeaderDifat + d * (kIdsPerSector - 1) + m;
            put32(difat, idx < fatSectors ? firstFat + idx : kFreeSect);
        }
        put32(difat, d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
        if (!out.write(difat))
            return out.commit();
    }
    return {};
}

}  // namespace kape::reports
