// Backup and restore of the data folder: archive format, snapshots of live
// databases, refusal of foreign and hostile archives, and that no failure
// leaves a torn archive or loses the old data.
#include "Ausw/shell/Backup.h"
#include "logger/EventWriter.h"
#include "platform/db/Database.h"
#include "shared/FileCopyIO.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kape::ausw;

namespace {

// Path of the event database relative to the data folder; progress reports also give this as the
// itemName for it.
const QString kEventDb = QStringLiteral("KAPE_0000001A/KAPE_E_0000001A.MDB");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates missing parent folders first, so callers can write nested paths such as
    // .dot/inner.mdb.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written; a short write counts as a failure.
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // An unreadable file yields a marker instead of empty bytes, so it never compares equal to an
    // empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Every entry below `root` (links not followed) with its size and checksum.
std::map<std::string, std::string> snapshotTree(const QString &root)
{
    std::map<std::string, std::string> out;
    // Hidden and system entries are included, so dot files and FIFOs count in comparisons; links
    // are recorded by their target and not descended into.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        // Keys are relative to root, so trees in different places compare equal when their content
        // matches.
        const std::string rel = QDir(root).relativeFilePath(p).toStdString();
        if (fi.isSymLink()) {
            out[rel] = "link to " + fi.symLinkTarget().toStdString();
        } else if (fi.isDir()) {
            out[rel] = "folder";
        } else {
            const QByteArray bytes = readFile(p);
            out[rel] = std::to_string(bytes.size()) + " bytes, md5 "
                       + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
        }
    }
    return out;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

struct Entry {
    std::string name;
    QByteArray data;
    unsigned unixMode = 0;   // 0: left as libzip sets it
    bool stored = false;     // no compression
};

// A ZIP written with libzip directly (any names, any comment).
bool makeZip(const QString &path, const QByteArray &comment, const std::vector<Entry> &entries)
{
    int err = 0;
    // ZIP_TRUNCATE replaces an older file of the same name, so loops can reuse one path.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const Entry &e : entries) {
        // With freep 0, libzip does not free the buffer; it stays owned by entries until zip_close
        // reads it.
        zip_source_t *s = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        // ZIP_FL_ENC_RAW stores the name bytes unchanged, so names such as ..\x reach the archive
        // exactly as written.
        const zip_int64_t idx = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_RAW);
        if (idx < 0) {
            // zip_file_add takes the source only on success, so it is freed here, and the whole
            // archive is discarded.
            zip_source_free(s);
            zip_discard(za);
            return false;
        }
        if (e.stored)
            zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
        if (e.unixMode)
            zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.unixMode) << 16);
    }
    if (!comment.isEmpty())
        zip_set_archive_comment(za, comment.constData(), zip_uint16_t(comment.size()));
    // The file is written only at zip_close, and its result is the only sign that the archive
    // exists.
    return zip_close(za) == 0;
}

QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A data folder as setup and the logging program make it, plus files a
// backup must leave out.
class BackupTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString data;     // tmp/Daten
    QString out;      // tmp/out (archives)

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        data = tmp.path() + QStringLiteral("/Daten");
        out = tmp.path() + QStringLiteral("/out");
        // The project folder KAPE_0000001A holds the event database that kEventDb names.
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/KAPE_0000001A")));
        ASSERT_TRUE(QDir().mkpath(out));
        QString err;
        ASSERT_TRUE(kape::db::createFromSchema(data + QStringLiteral("/KAPE_Projekte.mdb"), QStringLiteral("projects"), &err))
            << err.toStdString();
        ASSERT_TRUE(kape::db::createFromSchema(data + QStringLiteral("/KAPE_E_Clean.cdb"), QStringLiteral("eval_template"), &err))
            << err.toStdString();
        ASSERT_TRUE(kape::db::createFromSchema(data + QStringLiteral("/") + kEventDb, QStringLiteral("eval_template"), &err))
            << err.toStdString();
        kape::db::Database p;
        ASSERT_TRUE(p.open(data + QStringLiteral("/KAPE_Projekte.mdb")));
        // Project 26, named Haus, is the row RoundTrip checks after the restore.
        ASSERT_TRUE(p.exec(QStringLiteral("INSERT INTO Projekte (ProjektID, ProjektNr, ProjektName) VALUES (26, 'P1', 'Haus')")));
        p.close();
    }

    QString zipPath(const QString &name) const { return out + QLatin1Char('/') + name; }

    QStringList asideFolders() const
    {
        // Aside folders appear in tmp beside the data folder, with names beginning _KAPE_.
        return QDir(tmp.path()).entryList({QStringLiteral("_KAPE_*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }
};

// Inserts rows into the event database in transactions of ten rows until told
// to stop, on its own thread and connection.
class Writer {
public:
    explicit Writer(const QString &db) : m_db(db)
    {
        m_thread = std::thread([this] { loop(); });
        // Waits for five committed batches (or a failure), so the writer is already mid-stream
        // when the backup starts.
        while (m_batches.load() < 5 && !m_failed.load())
            std::this_thread::yield();
    }
    ~Writer() { stop(); }
    void stop()
    {
        // The flag is set before the join; loop checks it only between batches, so a batch in
        // progress still commits.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int batches() const { return m_batches.load(); }
    bool failed() const { return m_failed.load(); }

private:
    void loop()
    {
        kape::db::Database db;
        kape::db::OpenOptions o;
        o.fullSync = true;
        if (!db.open(m_db, o)) {
            m_failed = true;
            return;
        }
        while (!m_stop.load()) {
            // Ten inserts per transaction: a snapshot that sees only whole commits holds a row
            // count divisible by ten.
            kape::db::Transaction t(db);
            for (int i = 0; i < 10; ++i)
                db.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 2, ?)"),
                        {QStringLiteral("card %1").arg(i)});
            // A failed commit stops the writer and sets failed, which the test asserts against.
            if (!t.commit()) {
                m_failed = true;
                return;
            }
            ++m_batches;
        }
    }
    QString m_db;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_batches{0};
};

TEST_F(BackupTest, RoundTripWhileAnotherConnectionWrites)
{
    // Files the backup leaves out: other types, dot files, links.
    ASSERT_TRUE(writeFile(data + QStringLiteral("/readme.txt"), "text"));
    ASSERT_TRUE(writeFile(data + QStringLiteral("/.hidden.mdb"), "hidden"));
    ASSERT_TRUE(writeFile(data + QStringLiteral("/.dot/inner.mdb"), "inside a dot folder"));
    ASSERT_TRUE(QFile::link(data + QStringLiteral("/KAPE_Projekte.mdb"), data + QStringLiteral("/link.mdb")));
    // A matching file that is no database goes in as it stands.
    ASSERT_TRUE(writeFile(data + QStringLiteral("/Sub/Deep/Notes.Cdb"), "plain bytes"));

    const QString zip = zipPath(QStringLiteral("backup.ZIP"));
    std::vector<BackupProgress> seen;
    BackupResult r;
    int batchesAtStart = 0, batchesAtEnd = 0;
    {
        Writer w(data + QStringLiteral("/") + kEventDb);
        ASSERT_FALSE(w.failed());
        batchesAtStart = w.batches();
        // Runs while the writer thread commits on its own connection; each progress report is
        // collected.
        r = createBackup(data, zip, [&](const BackupProgress &p) { seen.push_back(p); });
        batchesAtEnd = w.batches();
        w.stop();
        ASSERT_FALSE(w.failed());
    }
    ASSERT_TRUE(r) << r.detail.toStdString();
    // Four entries: the three databases and Notes.Cdb. The readme, the dot files and the link stay
    // out.
    EXPECT_EQ(r.entries, 4);
    EXPECT_GT(batchesAtEnd, batchesAtStart);   // the writer ran during the backup
    ASSERT_FALSE(seen.empty());
    // Overall progress never goes back and ends at 100.
    EXPECT_EQ(seen.back().overall, 100);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].overall, seen[i - 1].overall);

    // The archive as the unzip tools see it.
    EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-z"), zip}),
              QStringLiteral("Archive:  %1\nKAPE Datensicherungsfile V1.0.0\n").arg(zip));
    // The entries come in this order, named relative to the data folder with forward slashes and
    // without separate folder entries.
    EXPECT_EQ(run(QStringLiteral("zipinfo"), {QStringLiteral("-1"), zip}),
              QStringLiteral("KAPE_0000001A/KAPE_E_0000001A.MDB\nKAPE_E_Clean.cdb\nKAPE_Projekte.mdb\n"
                             "Sub/Deep/Notes.Cdb\n"));
    int rc = -1;
    run(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}, &rc);
    // unzip -t checks every entry's CRC; exit code 0 means all of them pass.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(entriesOf(out), QStringList{QStringLiteral("backup.ZIP")});   // no temporary file left

    // Back into place.
    ASSERT_TRUE(writeFile(data + QStringLiteral("/KAPE_Projekte.mdb"), "overwritten"));
    // The overwritten projects file must come back from the archive, and nothing is kept aside
    // after a success.
    const RestoreResult rr = restoreBackup(zip, data);
    ASSERT_TRUE(rr) << rr.detail.toStdString();
    EXPECT_TRUE(rr.keptAside.isEmpty());
    EXPECT_TRUE(rr.leftOver.isEmpty());
    EXPECT_TRUE(asideFolders().isEmpty());
    // The data folder now holds exactly the archive's content; the readme, the dot files and the
    // link are gone.
    EXPECT_EQ(entriesOf(data), (QStringList{QStringLiteral("KAPE_0000001A"), QStringLiteral("KAPE_E_Clean.cdb"),
                                            QStringLiteral("KAPE_Projekte.mdb"), QStringLiteral("Sub")}));
    // Notes.Cdb came back byte for byte, as it stood.
    EXPECT_EQ(readFile(data + QStringLiteral("/Sub/Deep/Notes.Cdb")), QByteArray("plain bytes"));

    kape::db::Database ev;
    ASSERT_TRUE(ev.open(data + QStringLiteral("/") + kEventDb));
    EXPECT_EQ(ev.pragma(QStringLiteral("integrity_check")), QStringLiteral("ok"));
    const int rows = ev.scalar(QStringLiteral("SELECT count(*) FROM StdEval")).toInt();
    // At least every row committed before the backup began must be there; fewer would mean a
    // snapshot older than the start.
    EXPECT_GE(rows, 10 * batchesAtStart);
    EXPECT_EQ(rows % 10, 0) << "the snapshot cut a transaction";
    // Nr runs from 1 to rows, so no rows were lost in the middle.
    EXPECT_EQ(ev.scalar(QStringLiteral("SELECT min(Nr) FROM StdEval")).toInt(), 1);
    EXPECT_EQ(ev.scalar(QStringLiteral("SELECT max(Nr) FROM StdEval")).toInt(), rows);
    kape::db::Database pj;
    ASSERT_TRUE(pj.open(data + QStringLiteral("/KAPE_Projekte.mdb")));
    EXPECT_EQ(pj.scalar(QStringLiteral("SELECT ProjektName FROM Projekte WHERE ProjektID = 26")).toString(),
              QStringLiteral("Haus"));
}

TEST_F(BackupTest, OnlyAnArchiveWithTheExactCommentIsABackup)
{
    const QString good = zipPath(QStringLiteral("good.zip"));
    ASSERT_TRUE(createBackup(data, good));
    // On failure, checkBackupFile's text tells why.
    EXPECT_TRUE(fIsDatensicherungsfile(good)) << checkBackupFile(good).toStdString();

    struct Case {
        const char *what;
        QByteArray comment;   // for a ZIP; ignored for the others
        QByteArray raw;       // non-empty: the file's bytes instead of a ZIP
        bool missing = false;
    };
    // The comment must be exactly KAPE Datensicherungsfile V1.0.0; a different case, a trailing
    // blank, another version or a shorter text all fail. The last three cases need no ZIP at all.
    const Case cases[] = {
        {"no comment", {}, {}},
        {"case differs", "KAPE DATENSICHERUNGSFILE V1.0.0", {}},
        {"trailing blank", "KAPE Datensicherungsfile V1.0.0 ", {}},
        {"other version", "KAPE Datensicherungsfile V1.0.1", {}},
        {"cut short", "KAPE Datensicherungsfile V1.0.", {}},
        {"not a ZIP", {}, "PK\x03\x04 this is no archive at all"},
        {"text file", {}, "KAPE Datensicherungsfile V1.0.0"},
        {"no file", {}, {}, true},
    };
    const auto before = snapshotTree(data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = zipPath(QStringLiteral("foreign.zip"));
        // The file is removed each round, so the case without a file really finds none.
        QFile::remove(path);
        if (!c.raw.isEmpty()) {
            ASSERT_TRUE(writeFile(path, c.raw));
        } else if (!c.missing) {
            ASSERT_TRUE(makeZip(path, c.comment, {{"KAPE_Projekte.mdb", readFile(data + QStringLiteral("/KAPE_Projekte.mdb"))}}));
        }
        EXPECT_FALSE(fIsDatensicherungsfile(path));
        EXPECT_FALSE(checkBackupFile(path).isEmpty());
        const RestoreResult r = restoreBackup(path, data);
        EXPECT_EQ(r.failure, RestoreFailure::NotABackup);
        EXPECT_FALSE(r.detail.isEmpty());
        // A refused archive changes nothing in the data folder and sets nothing aside.
        EXPECT_EQ(snapshotTree(data), before);
        EXPECT_TRUE(asideFolders().isEmpty());
    }
}

TEST_F(BackupTest, HostileEntryNamesAreRefusedAndNothingIsWrittenOutside)
{
    const QString sentinel = tmp.path() + QStringLiteral("/sentinel");
    ASSERT_TRUE(QDir().mkpath(sentinel));
    const QByteArray projects = readFile(data + QStringLiteral("/KAPE_Projekte.mdb"));
    struct Case {
        std::string name;
        unsigned mode;
        QByteArray data;
    };
    const std::string outside = (sentinel + QStringLiteral("/x")).toStdString();
    // Each case adds one entry next to a good projects database, so the archive is refused for
    // that entry alone. The link entry carries the sentinel path as its data, and the FIFO entry
    // is a named pipe.
    const Case cases[] = {
        {"../x", 0, "evil"},
        {"../sentinel/x", 0, "evil"},
        {outside, 0, "evil"},
        {"/x", 0, "evil"},
        {"a/../../x", 0, "evil"},
        {"..\\x", 0, "evil"},
        {"C:/x", 0, "evil"},
        {"c:x", 0, "evil"},
        {"a//x", 0, "evil"},
        {"./x", 0, "evil"},
        {"link", S_IFLNK | 0777, sentinel.toUtf8()},
        {"fifo", S_IFIFO | 0644, ""},
    };
    const auto before = snapshotTree(data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = zipPath(QStringLiteral("hostile.zip"));
        ASSERT_TRUE(makeZip(zip, kBackupComment,
                            {{"KAPE_Projekte.mdb", projects}, {c.name, c.data, c.mode}}));
        // The archive has the right comment, yet fIsDatensicherungsfile already refuses it because
        // of the entry name or type.
        EXPECT_FALSE(fIsDatensicherungsfile(zip));
        const RestoreResult r = restoreBackup(zip, data);
        EXPECT_EQ(r.failure, RestoreFailure::NotABackup) << r.detail.toStdString();
        EXPECT_TRUE(entriesOf(sentinel).isEmpty());
        EXPECT_EQ(snapshotTree(data), before);
        EXPECT_TRUE(asideFolders().isEmpty());
        // A file named x would land in tmp for the ../x entry.
        EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/x")));
    }
}

// Runs `f` with writes beyond `limit` bytes per file failing (as on a full
// disk: EFBIG instead of the signal).
template <typename F>
void withFileSizeLimit(rlim_t limit, F &&f)
{
    rlimit old{};
    // Writes beyond RLIMIT_FSIZE raise SIGXFSZ, whose default action ends the process; ignoring it
    // lets the write fail instead.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    f();
    // Restored after f; an ASSERT failing inside f only leaves the lambda, so this still runs.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

TEST_F(BackupTest, AFailedBackupLeavesNoArchiveAndKeepsAnEarlierOne)
{
    // Incompressible, not a database: goes into the archive as it stands.
    ASSERT_TRUE(writeFile(data + QStringLiteral("/Big.mdb"), randomBytes(1 << 20)));
    const QString blocker = tmp.path() + QStringLiteral("/plainfile");
    ASSERT_TRUE(writeFile(blocker, "not a folder"));

    struct Case {
        const char *what;
        QString target;
        rlim_t sizeLimit;      // 0: none
        BackupError expected;
    };
    // Three unwritable targets and one full disk; 256 KiB per file is less than the 1 MiB of
    // random bytes in Big.mdb, so the archive cannot be finished.
    const Case cases[] = {
        {"folder missing", tmp.path() + QStringLiteral("/nowhere/b.zip"), 0, BackupError::TargetNotWritable},
        {"parent is a file", blocker + QStringLiteral("/b.zip"), 0, BackupError::TargetNotWritable},
        {"target is a folder", out, 0, BackupError::TargetNotWritable},
        {"disk full", zipPath(QStringLiteral("b.zip")), 256 * 1024, BackupError::DiskFull},
    };
    const QByteArray earlier = "an earlier archive";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier b.zip is written each round, and it must survive every failure unchanged,
        // including the disk-full one that writes to the same name.
        ASSERT_TRUE(writeFile(zipPath(QStringLiteral("b.zip")), earlier));
        const auto outBefore = snapshotTree(out);
        const auto dataBefore = snapshotTree(data);
        BackupResult r;
        // The size limit applies only around createBackup, so the test's own file writes stay
        // unlimited.
        if (c.sizeLimit)
            withFileSizeLimit(c.sizeLimit, [&] { r = createBackup(data, c.target); });
        else
            r = createBackup(data, c.target);
        EXPECT_EQ(r.error, c.expected) << r.detail.toStdString();
        EXPECT_FALSE(r.detail.isEmpty());
        EXPECT_EQ(snapshotTree(out), outBefore);
        EXPECT_EQ(snapshotTree(data), dataBefore);
        // A failed backup creates no folders on the way to its target.
        EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/nowhere")));
        EXPECT_EQ(readFile(blocker), QByteArray("not a folder"));
    }
    // And the same target written when nothing fails.
    const BackupResult ok = createBackup(data, zipPath(QStringLiteral("b.zip")));
    ASSERT_TRUE(ok) << ok.detail.toStdString();
    EXPECT_TRUE(fIsDatensicherungsfile(zipPath(QStringLiteral("b.zip"))));
}

TEST_F(BackupTest, ADataFolderWithoutDatabasesGivesNoArchive)
{
    const QString empty = tmp.path() + QStringLiteral("/Leer");
    ASSERT_TRUE(writeFile(empty + QStringLiteral("/readme.txt"), "x"));
    // A folder holding only a text file has nothing to archive; a missing folder and an empty path
    // are both DataFolderMissing.
    const struct {
        QString folder;
        BackupError expected;
    } cases[] = {{empty, BackupError::NothingToArchive},
                 {tmp.path() + QStringLiteral("/missing"), BackupError::DataFolderMissing},
                 {QString(), BackupError::DataFolderMissing}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const BackupResult r = createBackup(c.folder, zipPath(QStringLiteral("e.zip")));
        EXPECT_EQ(r.error, c.expected);
        // No archive appears in out in any of these cases.
        EXPECT_TRUE(entriesOf(out).isEmpty());
    }
}

// Flips one byte inside the stored data of `entry` (its CRC then fails).
bool corruptStoredEntry(const QString &zip, const QByteArray &entryData)
{
    QByteArray bytes = readFile(zip);
    // Finds the entry's bytes verbatim, which works only for an entry stored without compression,
    // as the CRC case stores it.
    const qsizetype at = bytes.indexOf(entryData);
    if (at < 0)
        return false;
    // XOR with 0x55 changes the middle byte whatever its value; for 4096 bytes, that is offset
    // 2048 within the entry.
    bytes[at + entryData.size() / 2] = char(bytes[at + entryData.size() / 2] ^ 0x55);
    return writeFile(zip, bytes);
}

TEST_F(BackupTest, AFailedRestoreRollsBackAndKeepsTheOldData)
{
    const QByteArray projects = readFile(data + QStringLiteral("/KAPE_Projekte.mdb"));
    const QByteArray bigEntry = randomBytes(1 << 20);
    ASSERT_TRUE(writeFile(data + QStringLiteral("/readme.txt"), "old data"));
    const auto before = snapshotTree(data);

    struct Case {
        const char *what;
        std::vector<Entry> entries;
        bool corrupt;            // flip a byte of the second entry's data
        rlim_t sizeLimit;        // 0: none
        bool failMoveBack;
        int code;
    };
    const QByteArray stored = randomBytes(4096);
    // All five cases end as ExtractFailed, and only the disk-full case carries a code,
    // kRestoreDiskFull.
    const Case cases[] = {
        {"entry fails its CRC",
         {{"KAPE_Projekte.mdb", projects}, {"KAPE_0000001A/KAPE_E_0000001A.MDB", stored, 0, true}}, true, 0, false, 0},
        {"projects database is no SQLite file", {{"KAPE_Projekte.mdb", "no database"}}, false, 0, false, 0},
        {"no projects database", {{"KAPE_E_Clean.cdb", projects}}, false, 0, false, 0},
        {"disk full", {{"KAPE_Projekte.mdb", projects}, {"Big.mdb", bigEntry}}, false, 256 * 1024, false,
         kRestoreDiskFull},
        {"move back fails", {{"KAPE_Projekte.mdb", "no database"}}, false, 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = zipPath(QStringLiteral("r.zip"));
        ASSERT_TRUE(makeZip(zip, kBackupComment, c.entries));
        if (c.corrupt) {
            ASSERT_TRUE(corruptStoredEntry(zip, stored));
        }
        // The comment check does not see the CRC damage; it shows only on extraction.
        ASSERT_TRUE(fIsDatensicherungsfile(zip)) << checkBackupFile(zip).toStdString();

        RestoreFileOps ops;
        int moves = 0;
        // move is replaced only for the last case; the others use the default ops.
        if (c.failMoveBack)
            ops.move = [&moves](const QString &s, const QString &t) -> long {
                ++moves;
                // the aside move works, the way back fails (the archive is
                // refused before the extracted folder would take its place)
                return moves <= 1 ? fMoveFiles(s, t) : 3;
            };
        RestoreResult r;
        if (c.sizeLimit)
            withFileSizeLimit(c.sizeLimit, [&] { r = restoreBackup(zip, data, {}, ops); });
        else
            r = restoreBackup(zip, data, {}, ops);
        EXPECT_EQ(r.failure, RestoreFailure::ExtractFailed) << r.detail.toStdString();
        EXPECT_EQ(r.code, c.code) << r.detail.toStdString();
        EXPECT_FALSE(r.detail.isEmpty());
        // Normally the rollback moves the old data back and leaves no aside folder. When the way
        // back fails, the old data stays whole in the folder named by keptAside, and the data
        // folder itself is gone.
        if (!c.failMoveBack) {
            EXPECT_TRUE(r.keptAside.isEmpty());
            EXPECT_EQ(snapshotTree(data), before);
            EXPECT_TRUE(asideFolders().isEmpty()) << asideFolders().join(' ').toStdString();
        } else {
            ASSERT_FALSE(r.keptAside.isEmpty());
            EXPECT_TRUE(r.keptAside.startsWith(tmp.path() + QStringLiteral("/_KAPE_")));
            EXPECT_EQ(snapshotTree(r.keptAside), before);   // the old data, whole
            EXPECT_FALSE(QFileInfo::exists(data));           // the failed restore is gone
            EXPECT_EQ(asideFolders(), QStringList{QFileInfo(r.keptAside).fileName()});
        }
    }
}

TEST_F(BackupTest, NoFreeAsideNameLeavesTheDataFolderAlone)
{
    const QString zip = zipPath(QStringLiteral("ok.zip"));
    ASSERT_TRUE(createBackup(data, zip));
    // Aside names are _KAPE_ plus four upper-case hex digits, starting at 0001.
    EXPECT_EQ(freeAsideName(tmp.path()), tmp.path() + QStringLiteral("/_KAPE_0001"));
    ASSERT_TRUE(writeFile(tmp.path() + QStringLiteral("/_KAPE_0001"), ""));
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/_KAPE_0002")));
    // A file, a folder and a dangling link each occupy a name, so the next free name is 0004.
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/nothing"), tmp.path() + QStringLiteral("/_KAPE_0003")));
    EXPECT_EQ(freeAsideName(tmp.path()), tmp.path() + QStringLiteral("/_KAPE_0004"));
    // A name given as the second argument is treated as taken too, which gives 0005.
    EXPECT_EQ(freeAsideName(tmp.path(), tmp.path() + QStringLiteral("/_KAPE_0004")),
              tmp.path() + QStringLiteral("/_KAPE_0005"));
    // Fills 0004 through 07CF, so no name is left in the range freeAsideName searches, and it
    // returns an empty string.
    for (int n = 4; n <= 0x7CF; ++n)
        ASSERT_TRUE(writeFile(tmp.path() + QStringLiteral("/_KAPE_") + QStringLiteral("%1").arg(n, 4, 16, QLatin1Char('0')).toUpper(), ""));
    EXPECT_EQ(freeAsideName(tmp.path()), QString());

    const auto before = snapshotTree(data);
    const RestoreResult r = restoreBackup(zip, data);
    // Without an aside name the restore refuses before touching the data; the 0x7CF aside entries
    // remain and none is added.
    EXPECT_EQ(r.failure, RestoreFailure::NoAside);
    EXPECT_EQ(snapshotTree(data), before);
    EXPECT_EQ(asideFolders().size(), 0x7CF);
}

TEST_F(BackupTest, RestoreNeedsARealDataFolderToSetAside)
{
    const QString zip = zipPath(QStringLiteral("ok.zip"));
    ASSERT_TRUE(createBackup(data, zip));
    const QString real = tmp.path() + QStringLiteral("/Echt");
    // The data folder is renamed to Echt, so data is missing in the first round and a link to Echt
    // in the second.
    ASSERT_TRUE(QDir().rename(data, real));
    const auto before = snapshotTree(real);

    // Missing: nothing to set aside. A link: setting the link aside would
    // leave the old data where it points and put the restored data beside it.
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "link" : "missing");
        if (asLink) {
            ASSERT_TRUE(QFile::link(real, data));
        }
        const RestoreResult r = restoreBackup(zip, data);
        EXPECT_EQ(r.failure, RestoreFailure::NoAside);
        EXPECT_FALSE(r.detail.isEmpty());
        EXPECT_EQ(snapshotTree(real), before);
        EXPECT_EQ(QFileInfo(data).isSymLink(), asLink);
        EXPECT_TRUE(asideFolders().isEmpty());
    }
}

TEST_F(BackupTest, RestoreReportsItsProgress)
{
    const QString zip = zipPath(QStringLiteral("ok.zip"));
    ASSERT_TRUE(createBackup(data, zip));
    std::vector<BackupProgress> seen;
    // Progress items name the three databases relative to the data folder, the event database with
    // its subfolder.
    ASSERT_TRUE(restoreBackup(zip, data, [&](const BackupProgress &p) { seen.push_back(p); }));
    ASSERT_FALSE(seen.empty());
    std::set<QString> items;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(seen[i].overall, seen[i - 1].overall);
        }
        // Reports with an empty itemName are skipped because they name no file.
        if (!seen[i].itemName.isEmpty())
            items.insert(seen[i].itemName);
    }
    EXPECT_EQ(items, (std::set<QString>{kEventDb, QStringLiteral("KAPE_E_Clean.cdb"), QStringLiteral("KAPE_Projekte.mdb")}));
    EXPECT_EQ(seen.back().overall, 100);
}

}  // namespace

namespace {

TEST(BackupNames, ZipEndingAppendedUnlessPresent)
{
    // A .zip ending in any case is kept; anything else, including .zi or a bare name zip, gets
    // .ZIP appended.
    const struct {
        const char *chosen, *expected;
    } cases[] = {
        {"/b/Sicherung", "/b/Sicherung.ZIP"},
        {"/b/Sicherung.zip", "/b/Sicherung.zip"},
        {"/b/Sicherung.Zip", "/b/Sicherung.Zip"},
        {"/b/Sicherung.ZIP", "/b/Sicherung.ZIP"},
        {"/b/Sicherung.zi", "/b/Sicherung.zi.ZIP"},
        {"/b/zip", "/b/zip.ZIP"},
        {"/b/x.tar", "/b/x.tar.ZIP"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(backupFileName(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.expected)) << c.chosen;
}

TEST(BackupNames, InsideTheDataFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString t = tmp.path();
    ASSERT_TRUE(QDir().mkpath(t + QStringLiteral("/Daten/KAPE_0000001A")));
    ASSERT_TRUE(QDir().mkpath(t + QStringLiteral("/Daten2")));
    ASSERT_TRUE(QFile::link(t + QStringLiteral("/Daten"), t + QStringLiteral("/Alias")));
    const struct {
        QString file;
        bool inside;
    } cases[] = {
        {t + QStringLiteral("/Daten/b.zip"), true},
        {t + QStringLiteral("/Daten/KAPE_0000001A/b.zip"), true},
        {t + QStringLiteral("/Daten/../Daten/b.zip"), true},
        {t + QStringLiteral("/Alias/b.zip"), true},
        {t + QStringLiteral("/Daten2/b.zip"), false},
        {t + QStringLiteral("/b.zip"), false},
        {t + QStringLiteral("/daten/b.zip"), false},
        {t + QStringLiteral("/Daten/../b.zip"), false},
    };
    // Paths are judged after resolving .. and links, and names are compared with case; a folder
    // given with a trailing slash still counts, as the last check shows.
    for (const auto &c : cases)
        EXPECT_EQ(isInsideDataFolder(c.file, t + QStringLiteral("/Daten")), c.inside) << c.file.toStdString();
    EXPECT_TRUE(isInsideDataFolder(t + QStringLiteral("/Daten/b.zip"), t + QStringLiteral("/Daten/")));
}

}  // namespace

// ---- modes, archive checks, waiting rows, left-overs -------------------------

namespace {

// Entries below `root` (and root itself) whose mode is not owner-only:
// folders 0700, files 0600.
QStringList notOwnerOnly(const QString &root)
{
    QStringList out;
    auto check = [&out, &root](const QString &p) {
        struct stat st {};
        // lstat judges a link by itself, and links are skipped rather than judged by their target.
        if (::lstat(QFile::encodeName(p).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return;
        const mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
        // Only the permission bits count, including setuid, setgid and sticky; a folder at 0755 is
        // reported as its relative path followed by 755, with the root shown as a dot.
        if ((st.st_mode & 07777) != want)
            out << QStringLiteral("%1 %2").arg(QDir(root).relativeFilePath(p)).arg(st.st_mode & 07777, 0, 8);
    };
    check(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return out;
}

struct Umask {
    mode_t old;
    // umask returns the old mask, which is kept to restore it when the guard ends.
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

// The temporary folder of this process pointed elsewhere for a while.
struct TempFolder {
    QByteArray old;
    bool had;
    explicit TempFolder(const QString &path) : old(qgetenv("TMPDIR")), had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        QDir().mkpath(path);
        // QDir::tempPath follows TMPDIR on Unix, which the kill test asserts.
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TempFolder()
    {
        if (had)
            qputenv("TMPDIR", old);
        else
            qunsetenv("TMPDIR");
    }
};

}  // namespace

TEST_F(BackupTest, BackupAndRestoreGiveOwnerOnlyModes)
{
    // With umask 022, new files would be 0644, so the backup must narrow the modes itself.
    const Umask open(022);
    const QString zip = zipPath(QStringLiteral("modes.zip"));
    ASSERT_TRUE(createBackup(data, zip));
    // The archive file itself is 0600 despite umask 022.
    EXPECT_EQ(notOwnerOnly(zip), QStringList());

    // A data folder readable by all, as an older restore left it.
    ASSERT_TRUE(QFile::setPermissions(data, QFileDevice::Permissions(0x7755)));
    // The folder was just set to 0x7755, the Qt permission flags for 0755, and the restore must
    // still leave owner-only modes.
    const RestoreResult r = restoreBackup(zip, data);
    ASSERT_TRUE(r) << r.detail.toStdString();
    // After the restore, the folder and everything in it are owner-only again.
    EXPECT_EQ(notOwnerOnly(data), QStringList());
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/") + kEventDb));
}

TEST_F(BackupTest, AnArchiveWithAnUnsoundDatabaseChangesNothing)
{
    const QByteArray projects = readFile(data + QStringLiteral("/KAPE_Projekte.mdb"));
    const QByteArray clean = readFile(data + QStringLiteral("/KAPE_E_Clean.cdb"));
    // An event database with rows enough for several pages, its last page
    // overwritten.
    {
        kape::db::Database ev;
        ASSERT_TRUE(ev.open(data + QStringLiteral("/") + kEventDb));
        kape::db::Transaction t(ev);
        // Each CodeCardID is its text repeated eight times, for example 56 characters for card 5,
        // so the file outgrows four 4096-byte pages, as the assert below checks.
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(ev.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID) VALUES (1, 2, ?)"),
                                {QStringLiteral("card %1 ").arg(i).repeated(8)}));
        ASSERT_TRUE(t.commit());
    }
    const QByteArray events = readFile(data + QStringLiteral("/") + kEventDb);
    ASSERT_GT(events.size(), 4 * 4096);
    QByteArray corrupt = events;
    // Overwrites the last 4096 bytes with one filler byte.
    for (qsizetype i = corrupt.size() - 4096; i < corrupt.size(); ++i)
        corrupt[i] = char(0xA5);
    // The event database without one of the tables the programs need.
    const QString noTable = tmp.path() + QStringLiteral("/notable.mdb");
    QByteArray withoutZuordnungen;
    {
        QString err;
        ASSERT_TRUE(kape::db::createFromSchema(noTable, QStringLiteral("eval_template"), &err)) << err.toStdString();
        kape::db::Database db;
        ASSERT_TRUE(db.open(noTable));
        ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE Zuordnungen")));
        db.close();
        withoutZuordnungen = readFile(noTable);
    }
    // A projects database without `Projekte`: the event template.
    const std::string eventName = kEventDb.toStdString();
    struct Case {
        const char *what;
        std::vector<Entry> entries;
    };
    // Every archive has the right comment but holds one unsound database or lacks one the projects
    // data names; the sound archive below is accepted.
    const Case cases[] = {
        {"projects database without Projekte", {{"KAPE_Projekte.mdb", clean}, {eventName, events}}},
        {"corrupt event database", {{"KAPE_Projekte.mdb", projects}, {eventName, corrupt}}},
        {"event database named by Projekte missing", {{"KAPE_Projekte.mdb", projects}, {"KAPE_E_Clean.cdb", clean}}},
        {"event database without Zuordnungen", {{"KAPE_Projekte.mdb", projects}, {eventName, withoutZuordnungen}}},
        {"corrupt template", {{"KAPE_Projekte.mdb", projects}, {eventName, events}, {"KAPE_E_Clean.cdb", corrupt}}},
    };
    const auto before = snapshotTree(data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = zipPath(QStringLiteral("unsound.zip"));
        ASSERT_TRUE(makeZip(zip, kBackupComment, c.entries));
        ASSERT_TRUE(fIsDatensicherungsfile(zip));
        const RestoreResult r = restoreBackup(zip, data);
        EXPECT_EQ(r.failure, RestoreFailure::ExtractFailed) << r.detail.toStdString();
        EXPECT_FALSE(r.detail.isEmpty());
        EXPECT_TRUE(r.keptAside.isEmpty());
        EXPECT_EQ(snapshotTree(data), before);
        EXPECT_TRUE(asideFolders().isEmpty()) << asideFolders().join(' ').toStdString();
    }
    // The sound archive of the same parts is taken.
    const QString zip = zipPath(QStringLiteral("sound.zip"));
    ASSERT_TRUE(makeZip(zip, kBackupComment,
                        {{"KAPE_Projekte.mdb", projects}, {eventName, events}, {"KAPE_E_Clean.cdb", clean}}));
    const RestoreResult r = restoreBackup(zip, data);
    EXPECT_TRUE(r) << r.detail.toStdString();
}

namespace {

// A spool file as the logging program leaves it: its id, then `rows` rows.
QByteArray spoolText(const QString &id, int rows)
{
    // The first line holds the spool id, and each further line holds one row as JSON; the seconds
    // run 00 to 59 by row number, so row 61 gets 08:00:01.
    QByteArray out = "{\"spool\":\"" + id.toUtf8() + "\"}\n";
    for (int i = 0; i < rows; ++i)
        out += QStringLiteral("{\"i\":1,\"m\":2,\"c\":\"waiting %1\",\"u\":null,\"t\":null,\"v\":null,"
                              "\"d\":\"2026-03-01 08:00:%2\",\"s\":null}\n")
                   .arg(i)
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .toUtf8();
    return out;
}

int waitingRowsIn(const QString &db)
{
    kape::db::Database ev;
    if (!ev.open(db))
        return -1;
    // Returns -1 when the database does not open, so the result never equals a real count.
    return ev.scalar(QStringLiteral("SELECT count(*) FROM StdEval WHERE CodeCardID LIKE 'waiting %'")).toInt();
}

}  // namespace

TEST_F(BackupTest, RowsWaitingInASpoolFileComeBackOnceAfterARestore)
{
    constexpr int kRows = 37;
    const QString eventDb = data + QStringLiteral("/") + kEventDb;
    // The spool file of interface 1 for this event database.
    const QString spool = EventWriter::spoolPathFor(eventDb, 1);
    // Written from the spool file between its copy and the database's
    // snapshot, as the logging program does when the database can be
    // written again: the rows and the file's id in one commit, the file
    // started afresh.
    for (const bool replayedMeanwhile : {false, true}) {
        SCOPED_TRACE(replayedMeanwhile ? "replayed during the backup" : "still waiting");
        // The spool id is id-0 in the round without a replay and id-1 in the replayed round.
        ASSERT_TRUE(writeFile(spool, spoolText(QStringLiteral("id-%1").arg(int(replayedMeanwhile)), kRows)));
        bool replayed = false;
        auto progress = [&](const BackupProgress &p) {
            // Replays once, at the first report for the event database with item 0.
            if (!replayedMeanwhile || replayed || p.itemName != kEventDb || p.item != 0)
                return;
            replayed = true;
            kape::db::Database ev;
            ASSERT_TRUE(ev.open(eventDb));
            kape::db::Transaction t(ev);
            for (const StdEvalRow &r : EventWriter::readSpoolFile(spool))
                ASSERT_TRUE(ev.exec(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, Date_Time) "
                                                   "VALUES (?, ?, ?, ?)"),
                                    {r.interfaceNr, r.accessMode, r.codeCardId, r.dateTime}));
            // The SpoolsWritten row records id-1 and its row count in the same commit as the rows.
            ASSERT_TRUE(ev.exec(QStringLiteral("INSERT INTO SpoolsWritten (SpoolID, InterfaceNr, Rows) VALUES (?, 1, ?)"),
                                {QStringLiteral("id-1"), kRows}));
            ASSERT_TRUE(t.commit());
            ASSERT_TRUE(writeFile(spool, spoolText(QStringLiteral("id-2"), 0)));
        };
        const QString zip = zipPath(QStringLiteral("spool.zip"));
        const BackupResult b = createBackup(data, zip, progress);
        ASSERT_TRUE(b) << b.detail.toStdString();
        EXPECT_EQ(replayed, replayedMeanwhile);
        // The live database holds the rows only when they were replayed during the backup.
        EXPECT_EQ(waitingRowsIn(eventDb), replayedMeanwhile ? kRows : 0);

        const RestoreResult r = restoreBackup(zip, data);
        ASSERT_TRUE(r) << r.detail.toStdString();
        // The logging program opens the restored database.
        {
            EventWriter w(1);
            QString err;
            // In both rounds the 37 rows must be there exactly once after open and flush, whether
            // or not the snapshot already held them.
            ASSERT_TRUE(w.open(eventDb, &err)) << err.toStdString();
            EXPECT_TRUE(w.flush());
            EXPECT_TRUE(w.close(&err)) << err.toStdString();
        }
        EXPECT_EQ(waitingRowsIn(eventDb), kRows);
        // Clean for the next round.
        kape::db::Database ev;
        ASSERT_TRUE(ev.open(eventDb));
        // Both tables are emptied, so the second round starts with no waiting rows and no spool id
        // recorded.
        ASSERT_TRUE(ev.exec(QStringLiteral("DELETE FROM StdEval")));
        ASSERT_TRUE(ev.exec(QStringLiteral("DELETE FROM SpoolsWritten")));
    }
}

TEST_F(BackupTest, AKilledOrFailedBackupLeavesNothingBehind)
{
    const TempFolder temp(tmp.path() + QStringLiteral("/temp"));
    // tempPath now points at the empty temp folder, whose entries are checked at the end of each
    // round.
    ASSERT_EQ(QDir::tempPath(), tmp.path() + QStringLiteral("/temp"));
    // Big enough that the archive is written in several steps.
    ASSERT_TRUE(writeFile(data + QStringLiteral("/Big.mdb"), randomBytes(4 << 20)));
    const QByteArray earlier = "an earlier archive";
    ASSERT_TRUE(writeFile(zipPath(QStringLiteral("b.zip")), earlier));

    enum class Stop { Snapshots, Archive, SizeLimit };
    const struct {
        const char *what;
        Stop stop;
    } cases[] = {{"killed while snapshots are taken", Stop::Snapshots},
                 {"killed while the archive is written", Stop::Archive},
                 {"failed on a full disk", Stop::SizeLimit}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stop == Stop::SizeLimit) {
            BackupResult r;
            withFileSizeLimit(256 * 1024, [&] { r = createBackup(data, zipPath(QStringLiteral("b.zip"))); });
            EXPECT_EQ(r.error, BackupError::DiskFull) << r.detail.toStdString();
        } else {
            // The kill happens in a forked child, so this process survives to check what the child
            // left.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                createBackup(data, zipPath(QStringLiteral("b.zip")), [&](const BackupProgress &p) {
                    // In the Snapshots case the child is killed when the event database reports
                    // item 100; in the Archive case, once a report without an item name reaches
                    // 30.
                    const bool now = c.stop == Stop::Snapshots ? p.itemName == kEventDb && p.item == 100
                                                               : p.itemName.isEmpty() && p.item >= 30;
                    if (now)
                        ::kill(::getpid(), SIGKILL);
                });
                ::_exit(3);   // the backup ended before the stop
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The child must have died by SIGKILL and not by any exit.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }
        // Whether killed or failed, the earlier b.zip keeps its bytes.
        EXPECT_EQ(readFile(zipPath(QStringLiteral("b.zip"))), earlier);

        // The next backup, to another name in the same folder.
        const BackupResult next = createBackup(data, zipPath(QStringLiteral("c.zip")));
        ASSERT_TRUE(next) << next.detail.toStdString();
        EXPECT_EQ(entriesOf(out), (QStringList{QStringLiteral("b.zip"), QStringLiteral("c.zip")}));
        EXPECT_EQ(readFile(zipPath(QStringLiteral("b.zip"))), earlier);
        // No temporary file is left in the temp folder by either the interrupted run or the next
        // one.
        EXPECT_EQ(entriesOf(QDir::tempPath()), QStringList());
        // c.zip is removed, so the next round lists out afresh.
        ASSERT_TRUE(QFile::remove(zipPath(QStringLiteral("c.zip"))));
    }
}
