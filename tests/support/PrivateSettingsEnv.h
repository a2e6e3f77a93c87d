// The private surroundings a program test runs in: a temporary folder with
// the settings file, the runtime and config folders (the environment points
// the program at them) and an empty data folder.
#pragma once

#include "shared/Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kape::test {

// A file of the staged installation (the built language database and such).
inline QString stageFile(const QString &rel)
{
    return QStringLiteral(KAPE_STAGE_DIR) + QLatin1Char('/') + rel;
}

class PrivateSettingsEnv {
public:
    QTemporaryDir tmp;
    QString root;
    QString data;
    QString settings;

    PrivateSettingsEnv()
    {
        EXPECT_TRUE(tmp.isValid());
        root = tmp.path();
        data = root + QStringLiteral("/data");
        settings = root + QStringLiteral("/settings.ini");
        QDir().mkpath(data);
        QDir().mkpath(root + QStringLiteral("/run"));
        QDir().mkpath(root + QStringLiteral("/config"));
        qputenv("KAPE417_SETTINGS", settings.toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        qputenv("KAPE417_RUNTIME_DIR", (root + QStringLiteral("/run")).toUtf8());
    }

    // A value of the settings file in double quotes, backslashes doubled.
    static QString quoted(const QString &s)
    {
        return QStringLiteral("\"") + QString(s).replace(QStringLiteral("\\"), QStringLiteral("\\\\")) + QStringLiteral("\"");
    }
    void writeSettingsText(const QString &text)
    {
        QFile f(settings);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    void set(const QString &key, const QString &name, const QVariant &value)
    {
        EXPECT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, key, name, value), 0) << name.toStdString();
    }
    QString get(const QString &key, const QString &name) const
    {
        return fGetRegValue(HKEY_LOCAL_MACHINE, key, name);
    }
};

} // namespace kape::test
