// The installed library: an outside CMake project finds it with
// find_package(KeBus32), builds against its header and runs.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProcessRun {
    bool ok = false;
    QString output;
};

ProcessRun run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ProcessRun r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("did not finish: ") + program;
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

// A value of the build's CMake cache.
QString cacheValue(const QString &name)
{
    QFile cache(QStringLiteral(KAPE_BINARY_DIR "/CMakeCache.txt"));
    if (!cache.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression re(QStringLiteral("^%1:[A-Z]+=(.*)$").arg(QRegularExpression::escape(name)));
    for (const QByteArray &line : cache.readAll().split('\n')) {
        const auto m = re.match(QString::fromUtf8(line).trimmed());
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

} // namespace

TEST(Package, OutsideProjectLinksTheInstalledLibrary)
{
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    if (cmake.isEmpty())
        GTEST_SKIP() << "cmake is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const QString build = dir.filePath(QStringLiteral("build"));

    const ProcessRun install = run(cmake, {"--install", QStringLiteral(KAPE_BINARY_DIR), "--component", "KeBus32",
                                    "--prefix", prefix});
    ASSERT_TRUE(install.ok) << install.output.toStdString();
    // Only the library, its headers and the package.
    EXPECT_TRUE(QFile::exists(prefix + "/include/KeBus32/KeBus32.h"));
    EXPECT_TRUE(QFile::exists(prefix + "/include/KeBus32/platform/serial/SerialLine.h"));
    EXPECT_TRUE(QFile::exists(prefix + "/lib/cmake/KeBus32/KeBus32Config.cmake"));
    EXPECT_TRUE(QFile::exists(prefix + "/lib/cmake/KeBus32/KeBus32ConfigVersion.cmake"));
    EXPECT_TRUE(QFileInfo(prefix + "/lib/libKeBus32.so.2.20").isFile());
    EXPECT_TRUE(QFileInfo(prefix + "/lib/libKeBus32.so").isSymLink());

    QStringList configure = {"-S", QStringLiteral(KAPE_SOURCE_DIR "/tests/buscontrol_e2e/package"), "-B", build,
                             "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_BUILD_TYPE=Release"};
    for (const char *name : {"Qt6_DIR", "CMAKE_CXX_COMPILER", "CMAKE_MAKE_PROGRAM"}) {
        const QString v = cacheValue(QString::fromLatin1(name));
        if (!v.isEmpty() && !v.endsWith(QLatin1String("-NOTFOUND")))
            configure << QStringLiteral("-D%1=%2").arg(QString::fromLatin1(name), v);
    }
    const QString generator = cacheValue(QStringLiteral("CMAKE_GENERATOR"));
    if (!generator.isEmpty())
        configure << "-G" << generator;
    // A library built with a sanitizer needs its run-time in the program too.
    const QString sanitize = cacheValue(QStringLiteral("KAPE_SANITIZE"));
    if (sanitize.contains(QLatin1String("address")) || sanitize.contains(QLatin1String("thread"))) {
        configure << "-DCMAKE_CXX_FLAGS=-fsanitize=" + sanitize
                  << "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=" + sanitize;
    }
    const ProcessRun conf = run(cmake, configure);
    ASSERT_TRUE(conf.ok) << conf.output.toStdString();
    const ProcessRun built = run(cmake, {"--build", build});
    ASSERT_TRUE(built.ok) << built.output.toStdString();

    // The program runs against the installed library (its build path is in
    // the program's run path) with settings of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAPE417_SETTINGS"), dir.filePath(QStringLiteral("settings.ini")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProcessRun program = run(build + "/kebus32_consumer", {}, env);
    ASSERT_TRUE(program.ok) << program.output.toStdString();
    EXPECT_TRUE(program.output.contains(QStringLiteral("KEBUS32.KeBus32Ctrl.1 2.20 members=34 port=200 len=2 open=61441")))
        << program.output.toStdString();
    // The program's own line: opened by COM number through its resolver,
    // detected as a passive converter, the broadcast written onto it and the
    // bus's broadcast read from it.
    EXPECT_TRUE(program.output.contains(QStringLiteral(
        "own line loop:3 open=0 kind=2 sent=[02 FF 13 F0 FE 03] status=0 received=[FF 13 11] len=3 status=0 close=0")))
        << program.output.toStdString();
    const ProcessRun ldd = run(QStringLiteral("ldd"), {build + "/kebus32_consumer"});
    if (ldd.ok) {
        EXPECT_TRUE(ldd.output.contains(prefix + "/lib/libKeBus32.so.2")) << ldd.output.toStdString();
    }
}
