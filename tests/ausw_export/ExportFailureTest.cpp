// Failed exports: the target's folder missing, the disk refusing more bytes
// (a file-size limit on this process), the rows failing half-way. Each writer
// reports the reason, leaves the old file as it was and no other file behind.
#include "ExportTestData.h"

#include <csignal>
#include <sys/resource.h>

using namespace kape::reports;
using namespace kape::reports::test;

namespace {

using Writer = std::function<ExportResult(const QString &, ExportRowSource &)>;

// One export format as these tests use it: a name for the trace, the target's file name and a call
// that writes the rows there.
struct WriterCase {
    const char *name;
    const char *file;
    Writer write;
};

// The Word writer needs a layout: three columns at lefts 1200, 2200 and 3200, each 1000 wide, one
// for each column of threeColumns.
const WriterCase kWriters[] = {
    {"csv", "eval.csv", [](const QString &p, ExportRowSource &s) { return writeCsv(p, s); }},
    {"xls", "eval.xls", [](const QString &p, ExportRowSource &s) { return writeXls(p, s); }},
    {"doc", "EVAL.DOC",
     [](const QString &p, ExportRowSource &s) {
         RtfLayout l;
         for (int i = 0; i < 3; ++i)
             l.columns.append({1200 + i * 1000, 1000});
         return writeRtf(p, s, l);
     }},
};

QList<ExportColumn> threeColumns()
{
    return {{"Nr", ExportKind::Number}, {"User", ExportKind::Text}, {"Zeit", ExportKind::DateTime}};
}

// The long user names make 20,000 rows exceed the 256 KiB limit used below; the unlimited run
// checks that the result is larger.
QList<QVariantList> manyRows(int n)
{
    QList<QVariantList> rows;
    for (int i = 0; i < n; ++i)
        rows.append({i, QStringLiteral("Benutzer mit einem längeren Namen %1").arg(i),
                     QDateTime(QDate(2024, 1, 1), QTime(8, 0))});
    return rows;
}

// Rows until `failAt`, then a failure of the source.
class FailingSource : public ExportRowSource {
public:
    explicit FailingSource(int failAt) : failAt_(failAt) {}
    QList<ExportColumn> columns() const override { return threeColumns(); }
    bool next(QVariantList &row) override
    {
        // n_ stops at failAt_, so after the first false every later call also returns false and
        // error() keeps giving the message. Before that point error() is empty.
        if (n_ == failAt_)
            return false;
        row = {n_, QStringLiteral("U%1").arg(n_), QDateTime(QDate(2024, 1, 1), QTime(8, 0))};
        ++n_;
        return true;
    }
    QString error() const override
    {
        return n_ == failAt_ ? QStringLiteral("database disk image is malformed") : QString();
    }

private:
    int failAt_;
    int n_ = 0;
};

// Limits the size of files this process writes, for the guard's lifetime;
// writes past it fail with "File too large" instead of a signal.
class FileSizeLimit {
public:
    // Keeps the old limits and ignores SIGXFSZ, so an oversized write fails with an error instead
    // of ending the process. Only the soft limit is lowered.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

const QByteArray kOld = "the previous export\r\n";

// Hidden and system entries are listed too, so a temporary file left beside the target would show
// up.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(ExportFailure, MissingFolderReportsAndCreatesNothing)
{
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.name);
        QTemporaryDir dir;
        // The folder "gone" does not exist. The error must name it, and the writer must not create
        // it.
        const QString path = dir.filePath(QStringLiteral("gone/") + w.file);
        ExportRowList src(threeColumns(), manyRows(3));
        const ExportResult r = w.write(path, src);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains("gone")) << r.error.toStdString();
        EXPECT_TRUE(entries(dir.path()).isEmpty());
    }
}

TEST(ExportFailure, WriteCutShortKeepsTheOldFile)
{
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(w.file);
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(kOld);
        }
        ExportRowList src(threeColumns(), manyRows(20000));
        ExportResult r;
        {
            // The limit holds only for this write; the retry below runs without it.
            FileSizeLimit limit(256 * 1024);
            r = w.write(path, src);
        }
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains("too large", Qt::CaseInsensitive)) << r.error.toStdString();
        // Only the target remains, with no partial or temporary file beside it.
        EXPECT_EQ(entries(dir.path()), QStringList({w.file}));
        EXPECT_EQ(readAll(path), kOld);

        // Without the limit the same export goes through and replaces it.
        ExportRowList again(threeColumns(), manyRows(20000));
        // The retry uses a new row list, not the one the failed write already read from.
        const ExportResult ok = w.write(path, again);
        EXPECT_TRUE(ok.ok()) << ok.error.toStdString();
        EXPECT_GT(QFileInfo(path).size(), 256 * 1024);
        EXPECT_EQ(entries(dir.path()), QStringList({w.file}));
    }
}

TEST(ExportFailure, SourceFailureKeepsTheOldFile)
{
    for (const WriterCase &w : kWriters) {
        // Failure after no rows, after a few, and at 70000, which for xls runs past the first
        // sheet as the sheet test shows.
        for (int failAt : {0, 5, 70000}) {
            SCOPED_TRACE(std::string(w.name) + " at " + std::to_string(failAt));
            QTemporaryDir dir;
            const QString path = dir.filePath(w.file);
            {
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write(kOld);
            }
            FailingSource src(failAt);
            const ExportResult r = w.write(path, src);
            // The source's own message must reach the result unchanged.
            EXPECT_EQ(r.error, "database disk image is malformed");
            EXPECT_EQ(entries(dir.path()), QStringList({w.file}));
            EXPECT_EQ(readAll(path), kOld);
        }
    }
}
