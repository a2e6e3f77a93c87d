// Test environment of the help, splash and wait-form tests: a private
// settings file with the product key, private XDG folders, a recording help
// viewer and the language database of the build.
#pragma once

#include "platform/help/HelpViewer.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <vector>

namespace kape::helptest {

// Paths under the staging folder that the build configures as KAPE_STAGE_DIR; for example
// "share/help/Kape_DE.qch".
inline QString stageFile(const QString &relative)
{
    return QStringLiteral(KAPE_STAGE_DIR "/") + relative;
}

inline QString builtHelpFile() { return stageFile(QStringLiteral("share/help/Kape_DE.qch")); }
inline QString builtLangDb() { return stageFile(QStringLiteral("share/KAPE_Lng.mdb")); }

// Owns a temporary folder that is deleted with the object. The constructor points the settings
// variable and the XDG config and runtime variables into that folder, so the code under test works
// only on files the test controls.
class Env {
public:
    Env()
    {
        EXPECT_TRUE(m_dir.isValid());
        m_settings = m_dir.filePath(QStringLiteral("settings.ini"));
        qputenv("KAPE417_SETTINGS", m_settings.toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("xdg")).toUtf8());
        // The run folder is created with owner-only permissions before XDG_RUNTIME_DIR names it.
        // Qt warns about a runtime folder with wider permissions.
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("run")).toUtf8());
    }

    // With an empty name, this gives the temporary folder itself.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes the settings file: the product key with these values; a value
    // "dword:<n>" is a DWORD, anything else a string.
    void writeProductKey(const QMap<QString, QString> &values, const QString &extra = QString())
    {
        QFile f(m_settings);
        // Truncate: each call replaces the whole file, so keys written by an earlier call are
        // dropped.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&f);
        out << "[Software\\Brolan\\KAPE 417]\n";
        // QMap iterates in key order, so the lines come out sorted by key whatever order the
        // caller gave them in.
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.value().startsWith(QLatin1String("dword:"))) {
                // A DWORD value is written as it stands, for example LangdatNumber=dword:1.
                out << it.key() << '=' << it.value() << '\n';
            } else {
                QString v = it.value();
                // Backslashes are doubled first and quotes escaped after. The other order would
                // double the backslash added before each quote. Example: C:\x"y becomes
                // "C:\\x\"y".
                v.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
                out << it.key() << "=\"" << v << "\"\n";
            }
        }
        // Any extra text is appended as given, after the key's lines.
        out << extra;
    }

    // Creates any missing parent folders. Returns true only if the file opened and every byte was
    // written; the default content gives a one-byte file.
    bool makeFile(const QString &relative, const QByteArray &content = "x")
    {
        const QString p = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
    bool makeDir(const QString &relative) { return QDir().mkpath(m_dir.filePath(relative)); }

private:
    QTemporaryDir m_dir;
    QString m_settings;
};

// Records what the help object asks the viewer to show.
struct ViewerCall {
    // kind says which of the other fields carries data.
    enum Kind { Context, Page, Pane, CloseAll } kind;
    kape::help::HelpRequest request;
    // contextId is used only for Context, page only for Page, and pane only for Pane; the other
    // fields keep their defaults.
    qint32 contextId = 0;
    QString page;
    kape::help::HelpPane pane = kape::help::HelpPane::Contents;
};

class RecordingViewer : public kape::help::HelpViewer {
public:
    // The vector belongs to the caller and must outlive the viewer.
    explicit RecordingViewer(std::vector<ViewerCall> *calls) : m_calls(calls) {}
    // Each override records the call and reports success, so the help code sees every request as
    // handled.
    bool showContext(const kape::help::HelpRequest &r, qint32 id) override
    {
        m_calls->push_back({ViewerCall::Context, r, id, {}, {}});
        return true;
    }
    bool showPage(const kape::help::HelpRequest &r, const QString &page) override
    {
        m_calls->push_back({ViewerCall::Page, r, 0, page, {}});
        return true;
    }
    bool showPane(const kape::help::HelpRequest &r, kape::help::HelpPane pane) override
    {
        m_calls->push_back({ViewerCall::Pane, r, 0, {}, pane});
        return true;
    }
    void closeAll() override { m_calls->push_back({ViewerCall::CloseAll, {}, 0, {}, {}}); }

private:
    std::vector<ViewerCall> *m_calls;
};

// Installs a recording viewer for the lifetime of the object.
class ScopedRecordingViewer {
public:
    // The installed viewer writes into this object's own calls member, which is constructed before
    // the constructor body runs.
    ScopedRecordingViewer() { kape::help::setHelpViewer(std::make_unique<RecordingViewer>(&calls)); }
    // Uninstalls the viewer, so that nothing keeps writing into calls after this object is gone.
    ~ScopedRecordingViewer() { kape::help::setHelpViewer(nullptr); }
    std::vector<ViewerCall> calls;
};

} // namespace kape::helptest
