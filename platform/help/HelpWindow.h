// The help window: contents, index and full-text search of one compressed
// help file on the left, the topic on the right.
#pragma once

#ifdef KAPE_HAVE_QTHELP

#include "platform/help/HelpViewer.h"

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

class QHelpSearchQueryWidget;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace kape::help {

class HelpCollection;

// Topic pane: loads pages, style sheets and pictures out of the help file.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(HelpCollection *collection, QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QPointer<HelpCollection> m_collection;
};

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
    ~HelpWindow() override;

    // Opens the help file (again when it is another file than before).
    bool openFile(const QString &helpFile, QString *error = nullptr);
    QString helpFile() const;

    void showContext(qint32 contextId);
    void showPage(const QString &page);
    void showPane(HelpPane pane);
    void setTexts(const HelpWindowTexts &texts);

    // For tests: what the window shows.
    QUrl currentUrl() const;
    HelpPane currentPane() const;
    HelpBrowser *browser() const { return m_browser; }
    HelpCollection *collection() const { return m_collection; }
    // Runs a full-text search as the search pane would.
    void search(const QString &text);

private:
    void buildPanes();
    void showUrl(const QUrl &url);
    void bringToFront();

    HelpCollection *m_collection;
    HelpBrowser *m_browser;
    QTabWidget *m_tabs;
    QWidget *m_contentsPane = nullptr;
    QWidget *m_indexPane = nullptr;
    QWidget *m_searchPane = nullptr;
    QLineEdit *m_indexFilter = nullptr;
    QHelpSearchQueryWidget *m_query = nullptr;
    QToolButton *m_back;
    QToolButton *m_forward;
    QToolButton *m_home;
    HelpWindowTexts m_texts;
    bool m_indexReady = false;
    bool m_indexing = false;
    bool m_searchPending = false;
    QString m_pendingSearch;
};

} // namespace kape::help

#endif
