/*
 * Builds a top-level help window with back, forward and home buttons, a tab widget holding the
 * contents, index and search panes taken from the QHelpEngine, and a HelpBrowser that shows the
 * pages. HelpBrowser loads qthelp pages and their relative resources through the window's
 * HelpCollection. openFile() must succeed before showContext, showPage, showPane or search are
 * used, because it opens the collection and builds the panes. A window keeps one help file for its
 * whole life. A search asked for while the full-text index is still being built is kept, and only
 * the latest one is run when indexing finishes.
 */
#include "platform/help/HelpWindow.h"

#ifdef KAPE_HAVE_QTHELP

#include "platform/help/HelpCollection.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpContentItem>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kape::help {

HelpBrowser::HelpBrowser(HelpCollection *collection, QWidget *parent)
    : QTextBrowser(parent), m_collection(collection)
{
    // Links the browser cannot load itself are handed to the desktop's default handler, while
    // qthelp pages load in place.
    setOpenExternalLinks(true);
}

QVariant HelpBrowser::loadResource(int type, const QUrl &name)
{
    QUrl url = name;
    if (url.isRelative() && source().scheme() == QLatin1String("qthelp"))
        url = source().resolved(name);
    if (url.scheme() == QLatin1String("qthelp"))
        return m_collection ? QVariant(m_collection->fileData(url)) : QVariant();
    return QTextBrowser::loadResource(type, name);
}

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_collection(new HelpCollection(this))
{
    setObjectName(QStringLiteral("kapeHelpWindow"));
    resize(900, 620);

    m_browser = new HelpBrowser(m_collection, this);
    m_tabs = new QTabWidget(this);
    m_back = new QToolButton(this);
    m_forward = new QToolButton(this);
    m_home = new QToolButton(this);
    // Both buttons stay disabled until the browser reports history through backwardAvailable and
    // forwardAvailable.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addWidget(m_home);
    bar->addStretch(1);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_tabs);
    split->addWidget(m_browser);
    // The browser gets three times the pane side's share of any extra width, starting from 260 and
    // 640 pixels.
    split->setStretchFactor(1, 3);
    split->setSizes({260, 640});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    // When the help set has no usable start page, startUrl() is empty and showUrl ignores it.
    connect(m_home, &QToolButton::clicked, this, [this] { showUrl(m_collection->startUrl()); });
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString page = m_browser->documentTitle();
        // A page titled "Drucken" gives the window title "Hilfe – Drucken" with the default texts.
        setWindowTitle(page.isEmpty() ? m_texts.title : m_texts.title + QStringLiteral(" – ") + page);
    });
    // Runs before any tab exists, so only the buttons and the title get their labels here.
    // buildPanes names the tabs later from m_texts.
    setTexts(m_texts);
}

HelpWindow::~HelpWindow()
{
    // The engine goes first: the panes it handed out are then only widgets.
    delete m_collection;
    m_collection = nullptr;
}

QString HelpWindow::helpFile() const
{
    return m_collection->helpFile();
}

bool HelpWindow::openFile(const QString &helpFile, QString *error)
{
    // Paths are compared in absolute form, so "help.qch" and "./help.qch" count as the same file.
    const QString wanted = QFileInfo(helpFile).absoluteFilePath();
    if (m_collection->isOpen()) {
        if (m_collection->helpFile() == wanted)
            return true;
        // The panes belong to the engine of the first file: a window shows
        // one help file for its whole life.
        if (error)
            *error = QStringLiteral("the help window already shows %1").arg(m_collection->helpFile());
        return false;
    }
    if (!m_collection->open(helpFile, error))
        return false;
    // The panes need the open engine, so they are built only after open() succeeds.
    buildPanes();
    return true;
}

void HelpWindow::buildPanes()
{
    QHelpEngine *engine = m_collection->engine();

    QHelpContentWidget *contents = engine->contentWidget();
    // The engine's widget is detached from any parent so the tab widget can adopt it in addTab.
    contents->setParent(nullptr);
    m_contentsPane = contents;
    connect(contents, &QHelpContentWidget::linkActivated, this, &HelpWindow::showUrl);
    // One click on an entry shows its page (activation alone needs a double
    // click or Enter with many styles).
    connect(contents, &QAbstractItemView::clicked, this, [this, engine](const QModelIndex &index) {
        if (QHelpContentItem *item = engine->contentModel()->contentItemAt(index))
            showUrl(item->url());
    });
    // The contents open on the programs' chapters and follow the page shown.
    connect(engine->contentModel(), &QHelpContentModel::contentsCreated, contents, [this, contents] {
        // Only the top-level chapters are expanded. The model is filled asynchronously, so a page
        // shown before that is selected here once the entries exist.
        contents->expandToDepth(0);
        const QModelIndex at = contents->indexOf(m_browser->source());
        if (at.isValid())
            contents->setCurrentIndex(at);
    });
    // The selection follows every page change, including back, forward and links inside pages.
    connect(m_browser, &QTextBrowser::sourceChanged, contents, [contents](const QUrl &url) {
        const QModelIndex at = contents->indexOf(url);
        if (at.isValid())
            contents->setCurrentIndex(at);
    });

    m_indexPane = new QWidget;
    auto *indexLayout = new QVBoxLayout(m_indexPane);
    m_indexFilter = new QLineEdit(m_indexPane);
    QHelpIndexWidget *index = engine->indexWidget();
    indexLayout->addWidget(m_indexFilter);
    indexLayout->addWidget(index, 1);
    connect(m_indexFilter, &QLineEdit::textChanged, index, [index](const QString &text) {
        index->filterIndices(text);
    });
    // Enter in the filter opens the entry currently selected in the index.
    connect(m_indexFilter, &QLineEdit::returnPressed, index, &QHelpIndexWidget::activateCurrentItem);
    connect(index, &QHelpIndexWidget::documentActivated, this,
            [this](const QHelpLink &link, const QString &) { showUrl(link.url); });
    // A keyword filed under several pages opens the first one.
    connect(index, &QHelpIndexWidget::documentsActivated, this,
            [this](const QList<QHelpLink> &links, const QString &) {
                if (!links.isEmpty())
                    showUrl(links.first().url);
            });

    QHelpSearchEngine *searchEngine = engine->searchEngine();
    connect(searchEngine, &QHelpSearchEngine::indexingStarted, this, [this] { m_indexing = true; });
    connect(searchEngine, &QHelpSearchEngine::indexingFinished, this, [this, searchEngine] {
        m_indexing = false;
        m_indexReady = true;
        // A search queued during indexing runs now, and only the most recent text is kept.
        if (m_searchPending) {
            m_searchPending = false;
            searchEngine->search(m_pendingSearch);
        }
    });
    // The engine schedules the index itself when the file is registered;
    // should that not have happened after a while, ask for it.
    QTimer::singleShot(10000, this, [this, searchEngine] {
        // Fires once after 10 seconds and only when indexing has neither started nor finished.
        if (!m_indexReady && !m_indexing)
            searchEngine->reindexDocumentation();
    });
    m_searchPane = new QWidget;
    auto *searchLayout = new QVBoxLayout(m_searchPane);
    m_query = searchEngine->queryWidget();
    searchLayout->addWidget(m_query);
    searchLayout->addWidget(searchEngine->resultWidget(), 1);
    // The query goes through search() so that it waits for the index when the index is not ready.
    connect(m_query, &QHelpSearchQueryWidget::search, this, [this] { search(m_query->searchInput()); });
    connect(searchEngine->resultWidget(), &QHelpSearchResultWidget::requestShowLink, this, &HelpWindow::showUrl);

    // The order Contents, Index, Search fixes the tab positions 0, 1 and 2 that setTexts renames.
    m_tabs->addTab(m_contentsPane, m_texts.contents);
    m_tabs->addTab(m_indexPane, m_texts.index);
    m_tabs->addTab(m_searchPane, m_texts.search);
}

void HelpWindow::setTexts(const HelpWindowTexts &texts)
{
    m_texts = texts;
    m_back->setText(texts.back);
    m_forward->setText(texts.forward);
    m_home->setText(texts.home);
    // There are three tabs only after buildPanes, so before that the tab texts are left alone.
    if (m_tabs->count() == 3) {
        m_tabs->setTabText(0, texts.contents);
        m_tabs->setTabText(1, texts.index);
        m_tabs->setTabText(2, texts.search);
    }
    if (m_indexFilter)
        m_indexFilter->setPlaceholderText(texts.lookFor);
    // Resets the title to the bare label, and the next page change adds the page title again.
    setWindowTitle(texts.title);
}

void HelpWindow::showUrl(const QUrl &url)
{
    // The page shown already stays as it is (a click that also activates
    // the entry asks twice).
    if (url.isValid() && !url.isEmpty() && url != m_browser->source())
        m_browser->setSource(url);
}

void HelpWindow::bringToFront()
{
    show();
    // A minimized window is restored first, because raising it alone would leave it minimized.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void HelpWindow::showContext(qint32 contextId)
{
    // A context number the help set does not know falls back to the start page.
    QUrl url = m_collection->contextUrl(contextId);
    if (url.isEmpty())
        url = m_collection->startUrl();
    showUrl(url);
    bringToFront();
}

void HelpWindow::showPage(const QString &page)
{
    // An empty path goes straight to the start page without a lookup.
    QUrl url = page.isEmpty() ? QUrl() : m_collection->pageUrl(page);
    if (url.isEmpty())
        url = m_collection->startUrl();
    showUrl(url);
    bringToFront();
}

void HelpWindow::showPane(HelpPane pane)
{
    // With nothing shown yet, the start page is loaded so the browser is not blank beside the
    // pane.
    if (m_browser->source().isEmpty())
        showUrl(m_collection->startUrl());
    switch (pane) {
    case HelpPane::Contents:
        m_tabs->setCurrentWidget(m_contentsPane);
        break;
    case HelpPane::Index:
        m_tabs->setCurrentWidget(m_indexPane);
        // The focus goes into the filter so the user can start typing a keyword at once.
        m_indexFilter->setFocus();
        break;
    case HelpPane::Search:
        m_tabs->setCurrentWidget(m_searchPane);
        m_query->setFocus();
        break;
    }
    bringToFront();
}

void HelpWindow::search(const QString &text)
{
    // The full-text index is built in the background once the help file is
    // open; a search asked for before it is ready runs when it is.
    if (m_indexReady && !m_indexing) {
        m_collection->engine()->searchEngine()->search(text);
        return;
    }
    // A second request before the index is ready replaces the first one.
    m_pendingSearch = text;
    m_searchPending = true;
}

QUrl HelpWindow::currentUrl() const
{
    return m_browser->source();
}

HelpPane HelpWindow::currentPane() const
{
    QWidget *w = m_tabs->currentWidget();
    // Anything else, including no tab at all before the panes exist, is reported as Contents.
    if (w && w == m_indexPane)
        return HelpPane::Index;
    if (w && w == m_searchPane)
        return HelpPane::Search;
    return HelpPane::Contents;
}

} // namespace kape::help

#endif
