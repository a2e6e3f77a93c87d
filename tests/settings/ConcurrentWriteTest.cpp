// Two (and more) processes writing the same settings file at once: no value
// is lost and a reader never sees a torn file.
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace kape::ini;

namespace {

constexpr int kValuesPerWriter = 100;
const std::string kSection = "Software\\Brolan\\KAPE 417\\Zugangsprotokollierung";

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// Runs only as a child of the test below (the environment names the file and
// the writer); each writer stores its own DWORD and string values and also
// overwrites one shared value again and again.
TEST(SettingsConcurrency, DISABLED_WriterChild)
{
    const QByteArray file = qgetenv("KAPE_TEST_CONCURRENT_FILE");
    const QByteArray id = qgetenv("KAPE_TEST_CONCURRENT_ID");
    if (file.isEmpty() || id.isEmpty())
        GTEST_SKIP() << "only run by SettingsConcurrency.TwoProcessesLoseNothing";
    const std::string path = file.toStdString();
    for (int i = 0; i < kValuesPerWriter; ++i) {
        const std::string n = "W" + id.toStdString() + "_" + std::to_string(i);
        ASSERT_EQ(writeDword(path, kSection, n + "_d", i * 1000 + id.toInt()), Ok);
        ASSERT_EQ(writeString(path, kSection, n + "_s", "text \x01\n" + n), Ok);
        if (i % 10 == 9) {
            ASSERT_EQ(writeString(path, kSection, "Shared", n), Ok);
        }
    }
}

TEST(SettingsConcurrency, TwoProcessesLoseNothing)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string path = tmp.filePath("settings.ini").toStdString();
    ASSERT_EQ(ensureSection(path, kSection), Ok);
    ASSERT_EQ(writeString(path, kSection, "Before", "kept"), Ok);

    const QStringList ids = {"1", "2", "3"};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString &id : ids) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAPE_TEST_CONCURRENT_FILE", QString::fromStdString(path));
        env.insert("KAPE_TEST_CONCURRENT_ID", id);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=SettingsConcurrency.DISABLED_WriterChild"});
        ASSERT_TRUE(p->waitForStarted());
        children.push_back(std::move(p));
    }

    // While they write: every snapshot of the file is complete and well formed,
    // and no value that was once there disappears.
    size_t seenMax = 0;
    int snapshots = 0;
    auto running = [&] {
        for (auto &c : children)
            if (c->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    while (running()) {
        const std::string text = slurp(path);
        ++snapshots;
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n');
        Document doc = Document::parse(text);
        ASSERT_EQ(doc.sections().size(), 1u);
        size_t values = 0;
        for (const auto &l : doc.sections()[0].lines) {
            ASSERT_TRUE(l.isValue) << "torn line: " << l.raw;
            ++values;
        }
        ASSERT_EQ(doc.get(kSection, "Before"), Value::ofString("kept"));
        ASSERT_GE(values, seenMax);
        seenMax = values;
        for (auto &c : children)
            c->waitForFinished(1);
    }
    for (auto &c : children) {
        if (c->state() != QProcess::NotRunning) {
            ASSERT_TRUE(c->waitForFinished(120000));
        }
        EXPECT_EQ(c->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(c->exitCode(), 0);
    }
    EXPECT_GT(snapshots, 0);

    Document doc = Document::parse(slurp(path));
    for (const QString &id : ids) {
        for (int i = 0; i < kValuesPerWriter; ++i) {
            const std::string n = "W" + id.toStdString() + "_" + std::to_string(i);
            EXPECT_EQ(doc.get(kSection, n + "_d"), Value::ofDword(i * 1000 + id.toInt())) << n;
            EXPECT_EQ(doc.get(kSection, n + "_s"), Value::ofString("text \x01\n" + n)) << n;
        }
    }
    // The shared value holds the last value of one of the writers.
    auto shared = doc.get(kSection, "Shared");
    ASSERT_TRUE(shared.has_value());
    std::set<std::string> lasts;
    for (const QString &id : ids)
        lasts.insert("W" + id.toStdString() + "_" + std::to_string(kValuesPerWriter - 1));
    EXPECT_TRUE(lasts.count(shared->text)) << shared->text;
    EXPECT_EQ(doc.sections()[0].lines.size(), size_t(1 + 1 + ids.size() * kValuesPerWriter * 2));
    // No temp files left behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Runs only as a child of the test below: a writer that dies in the middle of
// writing its temporary file. The file-size limit makes the kernel end it
// with SIGXFSZ once the temporary file outgrows 4 KiB, while it holds the
// lock and before the rename.
TEST(SettingsConcurrency, DISABLED_WriterKilledMidWrite)
{
    const QByteArray file = qgetenv("KAPE_TEST_KILLED_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "only run by SettingsConcurrency.WritersKilledMidWriteLeaveNoTemporaries";
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit small{4096, 4096};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    writeString(file.toStdString(), kSection, "Huge", std::string(64 * 1024, 'x'));
    ADD_FAILURE() << "the writer outlived its file-size limit";
}

TEST(SettingsConcurrency, WritersKilledMidWriteLeaveNoTemporaries)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string folder = tmp.path().toStdString();
    const std::string path = folder + "/settings.ini";
    ASSERT_EQ(ensureSection(path, kSection), Ok);
    ASSERT_EQ(writeString(path, kSection, "Before", "kept"), Ok);
    const std::string before = slurp(path);

    auto temporaries = [&] {
        std::set<std::string> names;
        for (const QString &n : QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden))
            if (n.startsWith("settings.ini.tmp."))
                names.insert(n.toStdString());
        return names;
    };

    // 30 writers, killed one after the other while they write; each leaves
    // its temporary file (and removes those of the writers killed before it).
    for (int i = 0; i < 30; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAPE_TEST_KILLED_FILE", QString::fromStdString(path));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=SettingsConcurrency.DISABLED_WriterKilledMidWrite"});
        ASSERT_TRUE(p.waitForStarted());
        const std::string own = "settings.ini.tmp." + std::to_string(p.processId()) + ".0";
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "writer " << i;
        ASSERT_EQ(temporaries(), std::set<std::string>{own}) << "writer " << i;
    }
    EXPECT_EQ(slurp(path), before);   // the file itself is untouched

    // Files that are not a dead writer's temporary file stay: another file's
    // temporaries, names outside the pattern, and the temporary file of a
    // writer that still runs (this process).
    const std::string live = "settings.ini.tmp." + std::to_string(::getpid()) + ".99999";
    const std::vector<std::string> others = {"other.ini.tmp.999999999.0", "settings.ini.tmp.notes",
                                             "settings.ini.tmp.12x.0", "settings.ini.bak", live};
    for (const std::string &n : others)
        std::ofstream(folder + "/" + n) << "mine\n";

    ASSERT_EQ(writeDword(path, kSection, "After", 1), Ok);
    EXPECT_EQ(temporaries(), (std::set<std::string>{"settings.ini.tmp.notes", "settings.ini.tmp.12x.0", live}))
        << "only the dead writers' temporary files go";
    for (const std::string &n : others)
        EXPECT_EQ(slurp(folder + "/" + n), "mine\n") << n;
    EXPECT_EQ(readString(path, kSection, "Before"), "kept");
    EXPECT_EQ(readValue(path, kSection, "After"), Value::ofDword(1));
    EXPECT_FALSE(readValue(path, kSection, "Huge"));
}
