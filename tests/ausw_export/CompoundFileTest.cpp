// The compound file container read back by xlrd's own container reader, which
// warns about every inconsistency in the sector tables: small streams (padded
// to the regular-sector minimum), a stream ending on a sector boundary, and
// one large enough to need DIFAT sectors beyond the header's 109 FAT entries.
// The stream's tail is written before its head, as the Excel writer does.
#include "Ausw/Reports/CompoundFile.h"
#include "Ausw/Reports/ExportFile.h"
#include "ExportTestData.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kape::reports;
using namespace kape::reports::test;

TEST(CompoundFile, XlrdReadsTheStreamBack)
{
    struct Case {
        const char *name;
        qint64 headSize, tailSize;
        qint64 fileSize;  // literal: header, stream sectors, directory, FAT, DIFAT
    };
    const Case cases[] = {
        {"tiny, padded to 4096", 512, 10, 512 + 8 * 512 + 512 + 512},
        {"no tail", 1024, 0, 512 + 8 * 512 + 512 + 512},
        {"sector boundary", 1024, 4096, 512 + 10 * 512 + 512 + 512},
        // 17,000 stream sectors: 134 FAT sectors, 109 in the header, 25 in one DIFAT sector.
        {"needs DIFAT", 512, 17000 * 512 - 512, 512 + 17000 * 512 + 512 + 134 * 512 + 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray head(c.headSize, 'h');
        for (qsizetype i = 0; i < head.size(); ++i)
            head[i] = char(i * 7);
        QByteArray tailBytes(c.tailSize, '\0');
        for (qsizetype i = 0; i < tailBytes.size(); ++i)
            tailBytes[i] = char((i * 31) >> 3);

        QTemporaryDir dir;
        const QString path = dir.filePath("c.xls");
        ExportFile out(path);
        ASSERT_TRUE(out.open().isEmpty());
        CompoundStreamFile compound(out);
        ASSERT_TRUE(compound.begin().isEmpty());
        // The tail is written first, in pieces, and one of its bytes again.
        const qint64 half = tailBytes.size() / 2;
        ASSERT_TRUE(out.write(tailBytes.left(half)));
        QByteArray rest = tailBytes.mid(half);
        if (!rest.isEmpty()) {
            rest[0] = char(~rest[0]);
            ASSERT_TRUE(out.write(rest));
            ASSERT_TRUE(out.seek(CompoundStreamFile::tailStart + half));
            ASSERT_TRUE(out.write(tailBytes.mid(half, 1)));
            ASSERT_TRUE(out.seek(CompoundStreamFile::tailStart + tailBytes.size()));
        }
        ASSERT_TRUE(compound.finish("Workbook", head, c.tailSize).isEmpty());
        ASSERT_TRUE(out.commit().isEmpty());
        EXPECT_EQ(QFileInfo(path).size(), c.fileSize);

        QByteArray stream = head + tailBytes;
        stream.append(std::max<qint64>(0, 4096 - stream.size()), '\0');
        const QByteArray json = runTool(
            kPython, {"-c",
                      "import sys, io, json, hashlib, xlrd.compdoc\n"
                      "log = io.StringIO()\n"
                      "cd = xlrd.compdoc.CompDoc(open(sys.argv[1], 'rb').read(), logfile=log)\n"
                      "s = cd.get_named_stream('Workbook')\n"
                      "print(json.dumps({'len': len(s), 'sha': hashlib.sha256(s).hexdigest(),"
                      " 'log': log.getvalue()}))\n",
                      path});
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(o["log"].toString(), "");
        EXPECT_EQ(o["len"].toInteger(), stream.size());
        EXPECT_EQ(o["sha"].toString(),
                  QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex()));
    }
}
