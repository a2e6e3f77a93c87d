// Test environment for the language, message-box and path services: a
// private settings file with the product key, and copies of the built
// language database under chosen names.
#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace kape::testenv {

inline QString builtLangDb()
{
    return QStringLiteral(KAPE_STAGE_DIR "/share/KAPE_Lng.mdb");
}

class LangTestEnv {
public:
    LangTestEnv()
    {
        EXPECT_TRUE(m_dir.isValid());
        m_settings = m_dir.filePath(QStringLiteral("settings.ini"));
        qputenv("KAPE417_SETTINGS", m_settings.toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("xdg")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("run")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString settingsFile() const { return m_settings; }

    // Writes the settings file: the product key with the given values.
    // A value "dword:<n>" is stored as a DWORD, anything else as a string.
    void writeProductKey(const QMap<QString, QString> &values)
    {
        QFile f(m_settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&f);
        out << "[Software\\Brolan\\KAPE 417]\n";
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.value().startsWith(QLatin1String("dword:")))
                out << it.key() << '=' << it.value() << '\n';
            else {
                QString v = it.value();
                v.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
                out << it.key() << "=\"" << v << "\"\n";
            }
        }
    }

    // Copies the built language database into the test folder as `name`.
    QString copyLangDb(const QString &name)
    {
        const QString target = m_dir.filePath(name);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(builtLangDb(), target)) << qPrintable(builtLangDb());
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }

private:
    QTemporaryDir m_dir;
    QString m_settings;
};

}  // namespace kape::testenv
