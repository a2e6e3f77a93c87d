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
