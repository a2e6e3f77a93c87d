/*
 * Opens one compressed help file through a QHelpEngine whose collection file lives in a private
 * temporary folder, then turns context numbers and page paths into qthelp URLs and reads page
 * bytes from the engine. open() has to succeed before the other methods give anything. Until then,
 * and after a failed open, they return empty URLs or empty data. The namespace and component read
 * from the file's metadata form the host and first path segment of every page URL built here.
 */
#include "platform/help/HelpCollection.h"

#ifdef KAPE_HAVE_QTHELP

#include "platform/help/HelpViewer.h"

#include <QCompressedHelpInfo>
#include <QFileInfo>
#include <QHelpEngine>
#include <QHelpLink>

namespace kape::help {

HelpCollection::HelpCollection(QObject *parent) : QObject(parent) {}

HelpCollection::~HelpCollection() = default;

bool HelpCollection::open(const QString &helpFile, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Reopening drops the previous engine first, so a failed open leaves the object closed instead
    // of still on the old file.
    delete m_engine;
    m_engine = nullptr;
    m_helpFile.clear();

    const QFileInfo info(helpFile);
    if (!info.isFile() || !info.isReadable())
        return fail(QStringLiteral("cannot read %1").arg(helpFile));
    const QCompressedHelpInfo meta = QCompressedHelpInfo::fromCompressedHelpFile(info.absoluteFilePath());
    if (meta.isNull() || meta.namespaceName().isEmpty())
        return fail(QStringLiteral("%1 is not a compressed help file").arg(helpFile));

    // Replacing the pointer destroys the previous temporary folder together with the collection
    // file the deleted engine used.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return fail(QStringLiteral("no temporary folder for the help collection"));
    auto *engine = new QHelpEngine(m_dir->filePath(QStringLiteral("kape_help.qhc")), this);
    // The engine must be writable, or it cannot create the collection file and register the help
    // file in it.
    engine->setReadOnly(false);
    engine->setUsesFilterEngine(true);
    if (!engine->setupData()) {
        const QString why = engine->error();
        delete engine;
        return fail(why);
    }
    if (!engine->registerDocumentation(info.absoluteFilePath())) {
        const QString why = engine->error();
        delete engine;
        return fail(why);
    }
    m_engine = engine;
    m_helpFile = info.absoluteFilePath();
    m_namespace = meta.namespaceName();
    m_folder = meta.component();
    return true;
}

QUrl HelpCollection::contextUrl(qint32 contextId) const
{
    if (!m_engine)
        return {};
    // The identifier has the form kape.context.<number>, for example kape.context.42. When several
    // pages are filed under it, the first one wins.
    const QList<QHelpLink> links = m_engine->documentsForIdentifier(contextIdentifier(contextId));
    return links.isEmpty() ? QUrl() : links.first().url;
}

QUrl HelpCollection::startUrl() const
{
    return pageUrl(QStringLiteral("index.html"));
}

QUrl HelpCollection::pageUrl(const QString &page) const
{
    if (!m_engine)
        return {};
    QString path = page;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    QUrl url;
    url.setScheme(QStringLiteral("qthelp"));
    url.setHost(m_namespace);
    url.setPath(QLatin1Char('/') + m_folder + QLatin1Char('/') + path);
    const QUrl found = m_engine->findFile(url);
    // A page the engine finds but whose data is empty counts as missing, so callers can fall back
    // to the start page.
    if (found.isEmpty() || m_engine->fileData(found).isEmpty())
        return {};
    return found;
}

QByteArray HelpCollection::fileData(const QUrl &url) const
{
    return m_engine ? m_engine->fileData(url) : QByteArray();
}

} // namespace kape::help

#endif
