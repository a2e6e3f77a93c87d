// One compressed help file (.qch) opened for reading through QHelpEngine: the
// engine's collection lives in a private temporary folder, so nothing is
// written beside the help file or into the user's home.
#pragma once

#ifdef KAPE_HAVE_QTHELP

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QHelpEngine;

namespace kape::help {

class HelpCollection : public QObject {
    Q_OBJECT
public:
    explicit HelpCollection(QObject *parent = nullptr);
    ~HelpCollection() override;

    // Opens the help file; false (and the reason in *error) when it is not a
    // readable compressed help file.
    bool open(const QString &helpFile, QString *error = nullptr);
    bool isOpen() const { return m_engine != nullptr; }
    QString helpFile() const { return m_helpFile; }

    QHelpEngine *engine() const { return m_engine; }
    // The page filed under the context number; empty when there is none.
    QUrl contextUrl(qint32 contextId) const;
    // The start page (index.html of the help set).
    QUrl startUrl() const;
    // A page given by its path inside the help set; empty when missing.
    QUrl pageUrl(const QString &page) const;
    QByteArray fileData(const QUrl &url) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QHelpEngine *m_engine = nullptr;
    QString m_helpFile;
    QString m_namespace;
    QString m_folder;
};

} // namespace kape::help

#endif
