// The built help set and the help window over it: every context number of
// the context table opens its page; contents, index and search work.
#include "tests/help/HelpTestEnv.h"

#include "platform/help/HelpCollection.h"
#include "platform/help/HelpWindow.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#ifdef KAPE_HAVE_QTHELP
#include <QHelpContentItem>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchResult>
#endif
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

using namespace kape::helptest;

#ifdef KAPE_HAVE_QTHELP

namespace {

struct ContextRow {
    qint32 id;
    QString page;
};

// Reads a context table from the help folder of the source tree, skipping empty lines and lines
// that start with '#'. Each other line must have exactly three tab-separated columns. A line with
// another count fails the test but is left out, so callers still get whole rows. Only the first
// two columns are kept. A first column that is not a number becomes 0, because QString::toInt
// returns 0 on failure. Example: "33<TAB>auswertung/standardauswertung.html<TAB>x" gives {33,
// "auswertung/standardauswertung.html"}.
std::vector<ContextRow> contextTable(const QString &table = QStringLiteral("contexts.tsv"))
{
    std::vector<ContextRow> rows;
    QFile f(QStringLiteral(KAPE_SOURCE_DIR "/help/") + table);
    // This is EXPECT and not ASSERT because gtest's ASSERT macros cannot be used in a function
    // that returns a value. If the open fails, the unopened device counts as at its end, and an
    // empty list comes back.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cols = line.split(QLatin1Char('\t'));
        // The line itself is printed with the failure so the bad row can be found in the table.
        EXPECT_EQ(cols.size(), 3) << qPrintable(line);
        if (cols.size() == 3)
            rows.push_back({cols[0].toInt(), cols[1]});
    }
    return rows;
}

} // namespace

// Works in two directions. Every number the programs ask for must be listed in the German table.
// Every row of that table must then resolve, in the built help file, to a URL ending in its page,
// and that page must contain a heading.
TEST(HelpSet, EveryContextNumberTheProgramsUseHasItsPage)
{
    // The context numbers the Help buttons, F1 keys and message boxes of both
    // programs ask for.
    const std::vector<qint32> used = {17, 18, 19, 20, 26, 29, 30, 31, 33, 34, 35, 36,
                                      37, 39, 40, 41, 42, 43, 52, 53, 1001, 1002, 1003, 1004};
    // Uses the default table, the German contexts.tsv.
    const auto rows = contextTable();
    for (qint32 id : used) {
        const bool listed = std::any_of(rows.begin(), rows.end(), [id](const ContextRow &r) { return r.id == id; });
        EXPECT_TRUE(listed) << "context " << id << " is not in help/contexts.tsv";
    }

    kape::help::HelpCollection help;
    QString error;
    // This is ASSERT because all later lookups need an opened collection.
    ASSERT_TRUE(help.open(builtHelpFile(), &error)) << qPrintable(error);
    for (const ContextRow &row : rows) {
        const QUrl url = help.contextUrl(row.id);
        // The '/' in front of the page keeps "filter.html" from matching a path such as
        // ".../datenfilter.html".
        EXPECT_TRUE(url.path().endsWith(QLatin1Char('/') + row.page)) << row.id << " -> " << qPrintable(url.toString());
        const QByteArray page = help.fileData(url);
        EXPECT_TRUE(page.contains("<h1>")) << row.id;
    }
    // A number missing from the table gives an empty URL here. It is the window, in
    // ShowsTopicsAndPanes, that falls back to the start page.
    EXPECT_TRUE(help.contextUrl(4711).isEmpty());
    EXPECT_TRUE(help.fileData(help.startUrl()).contains("KAPE 417"));
    // The staged help folder must also hold the .cnt file, and fHelpAvailableIn must report help
    // for that folder.
    EXPECT_TRUE(QFileInfo::exists(stageFile(QStringLiteral("share/help/Kape_DE.cnt"))));
    EXPECT_TRUE(fHelpAvailableIn(stageFile(QStringLiteral("share/help"))));
}

// First, for both program titles, text 100 is read in each of languages 1 to 6. Language 1 must
// name the German help file and languages 2 to 6 the English one. Second, the English table must
// list the same numbers in the same order as the German one. They must resolve to the same page
// paths, and each page must be English, have a heading and differ from its German counterpart.
TEST(HelpSet, EnglishHelpHasEveryTopicAndTheOtherLanguagesUseIt)
{
    // Text 100 names the help set of each language: German its own, the
    // others the English one until they have theirs.
    Env env;
    for (const char *title : {"KAPE_Auswertung", "KAPE_Protokollierung"}) {
        // The settings are written again in each round, so both titles start from the same stored
        // values.
        env.writeProductKey({{QStringLiteral("LangdatFile"), builtLangDb()},
                             {QStringLiteral("LangdatNumber"), QStringLiteral("dword:1")}});
        // Closes whatever language database an earlier round or test left open, before opening it
        // for this title.
        kape::lang::closeLangDB();
        ASSERT_EQ(kape::lang::initLangDB(QString::fromLatin1(title)), kape::lang::InitResult::Ok);
        // Passing a language explicitly reads that column whatever the current language is.
        for (int language = 1; language <= 6; ++language)
            EXPECT_EQ(fGetText(100, language).toStdString(), language == 1 ? "Kape_DE.qch" : "Kape_EN.qch")
                << title << " " << language;
    }
    // Closes the database so that later tests do not inherit it.
    kape::lang::closeLangDB();

    const auto german = contextTable();
    const auto english = contextTable(QStringLiteral("en/contexts.tsv"));
    // This is ASSERT because the loop below indexes english[i] with the German index.
    ASSERT_EQ(english.size(), german.size());
    kape::help::HelpCollection de, en;
    QString error;
    ASSERT_TRUE(de.open(builtHelpFile(), &error)) << qPrintable(error);
    ASSERT_TRUE(en.open(stageFile(QStringLiteral("share/help/Kape_EN.qch")), &error)) << qPrintable(error);
    for (std::size_t i = 0; i < german.size(); ++i) {
        const qint32 id = german[i].id;
        EXPECT_EQ(english[i].id, id);
        const QUrl url = en.contextUrl(id);
        // Compared with the German page: both help files use the same page paths.
        EXPECT_TRUE(url.path().endsWith(QLatin1Char('/') + german[i].page)) << id << " -> " << qPrintable(url.toString());
        const QByteArray page = en.fileData(url);
        EXPECT_TRUE(page.contains("<html lang=\"en\">")) << id;
        EXPECT_TRUE(page.contains("<h1>")) << id;
        // The bytes must also differ from the German page, so the English file cannot just repeat
        // the German pages.
        EXPECT_NE(page, de.fileData(de.contextUrl(id))) << id;
    }
    EXPECT_TRUE(en.fileData(en.startUrl()).contains("KAPE 417 – Help"));
}

// Two inputs must both make open() return false: a file whose content is not a help file, and a
// path that does not exist. Only the first case checks the error text.
TEST(HelpSet, NotAHelpFileIsRefused)
{
    Env env;
    ASSERT_TRUE(env.makeFile(QStringLiteral("fake.qch"), "not a help file"));
    kape::help::HelpCollection help;
    QString error;
    EXPECT_FALSE(help.open(env.path(QStringLiteral("fake.qch")), &error));
    // The error must be filled in, so callers have a reason to show.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(help.open(env.path(QStringLiteral("missing.qch")), &error));
}

// Drives the window the way the programs do. showContext must make the window visible, and the
// page's title must be both the document title and visible text. Pane switching and page paths
// relative to the help set are checked at the end.
TEST(HelpWindow, ShowsTopicsAndPanes)
{
    kape::help::HelpWindow w;
    QString error;
    ASSERT_TRUE(w.openFile(builtHelpFile(), &error)) << qPrintable(error);

    struct Case {
        qint32 context;
        const char *page;
        const char *title;
    };
    const std::vector<Case> cases = {
        {33, "auswertung/standardauswertung.html", "Standardauswertungen"},
        {17, "protokollierung/konfiguration.html", "Konfiguration der Protokollierung"},
        {43, "auswertung/datensicherung.html", "Datensicherung"},
        {4711, "index.html", "KAPE 417 – Hilfe"},  // unknown number: start page
    };
    // All cases run on the same window, one after another, so each must replace the page shown
    // before.
    for (const Case &c : cases) {
        w.showContext(c.context);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.currentUrl().path().endsWith(QLatin1Char('/') + QLatin1String(c.page)))
            << c.context << " " << qPrintable(w.currentUrl().toString());
        EXPECT_EQ(w.browser()->documentTitle(), QString::fromUtf8(c.title));
        EXPECT_TRUE(w.browser()->toPlainText().contains(QString::fromUtf8(c.title)));
    }

    // The panes are visited in the order Index, Search, Contents, so each call changes the pane
    // and currentPane must follow it.
    w.showPane(kape::help::HelpPane::Index);
    EXPECT_EQ(w.currentPane(), kape::help::HelpPane::Index);
    w.showPane(kape::help::HelpPane::Search);
    EXPECT_EQ(w.currentPane(), kape::help::HelpPane::Search);
    w.showPane(kape::help::HelpPane::Contents);
    EXPECT_EQ(w.currentPane(), kape::help::HelpPane::Contents);

    // Links inside a page resolve within the help set.
    w.showPage(QStringLiteral("auswertung/index.html"));
    // showPage takes a path relative to the root of the help set.
    EXPECT_TRUE(w.currentUrl().path().endsWith(QStringLiteral("/auswertung/index.html")));
    // Resolves the link the way a click would: "filter.html" relative to
    // ".../auswertung/index.html" becomes ".../auswertung/filter.html".
    w.browser()->setSource(w.currentUrl().resolved(QUrl(QStringLiteral("filter.html"))));
    EXPECT_EQ(w.browser()->documentTitle(), QStringLiteral("Filter definieren"));
    // A page that is not in the help set falls back to the start page.
    w.showPage(QStringLiteral("no/such/page.html"));
    EXPECT_TRUE(w.currentUrl().path().endsWith(QStringLiteral("/index.html")));
}

// Qt Help builds the index and contents models in the background. If a model is still being built,
// or is empty, the test waits up to 60 s for the signal that it is ready.
TEST(HelpWindow, ContentsAndIndexListTheTopics)
{
    kape::help::HelpWindow w;
    ASSERT_TRUE(w.openFile(builtHelpFile()));
    QHelpEngine *engine = w.collection()->engine();

    QHelpIndexModel *index = engine->indexModel();
    if (index->isCreatingIndex() || index->rowCount() == 0) {
        QSignalSpy created(index, &QHelpIndexModel::indexCreated);
        ASSERT_TRUE(created.wait(60000));
    }
    QStringList keywords;
    // Collects every keyword shown in the index.
    for (int r = 0; r < index->rowCount(); ++r)
        keywords << index->data(index->index(r, 0), Qt::DisplayRole).toString();
    // The keywords contain umlauts, so they are converted from UTF-8.
    for (const char *k : {"Datensicherung", "Zuordnungen: Türen", "Konfiguration der Protokollierung", "Systeminfo"})
        EXPECT_TRUE(keywords.contains(QString::fromUtf8(k))) << k;
    const QList<QHelpLink> links = engine->documentsForKeyword(QStringLiteral("Passwort"));
    // Exactly one page must carry the keyword "Passwort".
    ASSERT_EQ(links.size(), 1);
    EXPECT_TRUE(links.first().url.path().endsWith(QStringLiteral("/auswertung/passwort.html")));

    QHelpContentModel *contents = engine->contentModel();
    if (contents->isCreatingContents() || contents->rowCount() == 0) {
        QSignalSpy created(contents, &QHelpContentModel::contentsCreated);
        ASSERT_TRUE(created.wait(60000));
    }
    // The contents must have a single root entry, which holds one chapter per program.
    ASSERT_EQ(contents->rowCount(), 1);
    const QModelIndex root = contents->index(0, 0);
    EXPECT_EQ(contents->data(root, Qt::DisplayRole).toString(), QStringLiteral("KAPE 417 – Hilfe"));
    EXPECT_EQ(contents->rowCount(root), 2); // the two programs
}

// Search runs in the background. The spy is attached before search() starts, so the finished
// signal cannot be missed.
TEST(HelpWindow, FullTextSearchFindsThePage)
{
    kape::help::HelpWindow w;
    ASSERT_TRUE(w.openFile(builtHelpFile()));
    QHelpSearchEngine *engine = w.collection()->engine()->searchEngine();
    QSignalSpy finished(engine, &QHelpSearchEngine::searchingFinished);
    w.search(QStringLiteral("Sicherungsarchivs"));
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_GE(engine->searchResultCount(), 1);
    // Fetches every hit. At least one of them must be the restore page.
    const auto results = engine->searchResults(0, engine->searchResultCount());
    const bool found = std::any_of(results.begin(), results.end(), [](const QHelpSearchResult &r) {
        return r.url().path().endsWith(QStringLiteral("/auswertung/wiederherstellung.html"));
    });
    EXPECT_TRUE(found);
}

// One click on an entry of the contents shows its page.
TEST(HelpWindow, OneClickOnAContentsEntryShowsItsPage)
{
    // Clicks entries of the contents tree once each, and checks that both the page shown and the
    // selected entry follow the click.
    kape::help::HelpWindow w;
    ASSERT_TRUE(w.openFile(builtHelpFile()));
    w.showPane(kape::help::HelpPane::Contents);
    QHelpContentModel *model = w.collection()->engine()->contentModel();
    if (model->isCreatingContents() || model->rowCount() == 0) {
        QSignalSpy created(model, &QHelpContentModel::contentsCreated);
        ASSERT_TRUE(created.wait(60000));
    }
    // The contents view is found inside the window. It must be visible, or the simulated click
    // could not reach it.
    auto *view = w.findChild<QHelpContentWidget *>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    // Expanding everything and processing events first gives nested entries a laid-out, valid
    // rectangle.
    view->expandAll();
    QCoreApplication::processEvents();

    // Entries of both programs' chapters, each clicked once.
    const QModelIndex root = model->index(0, 0);
    ASSERT_EQ(model->rowCount(root), 2);
    std::vector<QModelIndex> entries;
    // From each chapter this picks the chapter entry, its first child, and that child's last child
    // when it has one. The root entry comes last.
    for (int chapter = 0; chapter < 2; ++chapter) {
        const QModelIndex c = model->index(chapter, 0, root);
        entries.push_back(c);
        ASSERT_GE(model->rowCount(c), 1);
        const QModelIndex first = model->index(0, 0, c);
        entries.push_back(first);
        if (model->rowCount(first) > 0)
            entries.push_back(model->index(model->rowCount(first) - 1, 0, first));
    }
    entries.push_back(root);
    for (const QModelIndex &entry : entries) {
        const QUrl url = model->contentItemAt(entry)->url();
        SCOPED_TRACE(url.toString().toStdString());
        // The click must change the page; otherwise the check after it would pass with no click
        // taking effect.
        ASSERT_NE(url, w.currentUrl());
        // Scrolling first keeps the entry's rectangle inside the viewport, where the click lands.
        view->scrollTo(entry);
        const QRect rect = view->visualRect(entry);
        ASSERT_TRUE(rect.isValid());
        // A single left click, in viewport coordinates, at the centre of the entry.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        EXPECT_EQ(w.currentUrl(), url);
        EXPECT_EQ(view->currentIndex(), entry);
    }
}

// The help viewer's own words (the search pane's label and button, the hit
// count) are Qt's and follow the program's language.
TEST(HelpWindow, SearchWordsFollowTheLanguage)
{
    // Qt's expected words for one language: the search label, the search button, and the hit-count
    // label for an empty search.
    struct Case {
        int langNr;
        const char *searchFor;
        const char *search;
        const char *hits;
    };
    const std::vector<Case> cases = {
        {1, "Suche nach:", "Suche", "0 - 0 von 0 Treffern"},
        {2, "Search for:", "Search", "0 - 0 of 0 Hits"},
        {3, "Rechercher :", "Recherche", "0 - 0 de 0 résultats"},
        {6, "Søg efter:", "Søg", "0 - 0 af 0 træf"},
    };
    // Qt's English texts again afterwards, however the test ends.
    struct Restore {
        // The destructor also runs when an ASSERT leaves the test body early.
        ~Restore() { uLoadQtTranslations(0); }
    } restore;
    // A new window is built in each round, after that round's translations are loaded.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.langNr);
        ASSERT_TRUE(uLoadQtTranslations(c.langNr));
        kape::help::HelpWindow w;
        ASSERT_TRUE(w.openFile(builtHelpFile()));
        w.showPane(kape::help::HelpPane::Search);
        QStringList labels;
        for (QLabel *l : w.findChildren<QLabel *>())
            labels << l->text();
        QStringList buttons;
        for (QPushButton *b : w.findChildren<QPushButton *>())
            buttons << b->text().remove(u'&');
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.searchFor))) << labels.join(u'|').toStdString();
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(c.search))) << buttons.join(u'|').toStdString();
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.hits))) << labels.join(u'|').toStdString();
    }
}

// Runs a help request the way the programs do, through the HTMLHelp object. Clearing any installed
// viewer sends the request to the built-in window. The presenter records message boxes, and none
// may appear.
TEST(HelpWindow, HelpButtonOpensTheTopicInTheBuiltInViewer)
{
    kape::help::setHelpViewer(nullptr);
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped(&presenter);

    HTMLHelp help;
    help.CHMFile = builtHelpFile();
    help.HHTopicID = 41;
    help.HHWindow = QStringLiteral("Main");
    help.HHDisplayTopicID();

    // Takes the visible help window among the top-level widgets. If there were several, the last
    // one listed would win.
    kape::help::HelpWindow *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *hw = qobject_cast<kape::help::HelpWindow *>(w); hw && hw->isVisible())
            window = hw;
    }
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->currentUrl().path().endsWith(QStringLiteral("/auswertung/einstellungen.html")));
    EXPECT_TRUE(presenter.requests.empty());

    // A second request reuses the window.
    help.HHTopicID = 42;
    // A second topic must be shown in the same window, so `window` is still valid and now shows
    // the new page.
    help.HHDisplayTopicID();
    EXPECT_TRUE(window->currentUrl().path().endsWith(QStringLiteral("/auswertung/passwort.html")));
    // Opening the search pane goes through the same window.
    help.HHDisplaySearch();
    EXPECT_EQ(window->currentPane(), kape::help::HelpPane::Search);

    // The guard becomes null only when the window is deleted, so HHClose must destroy the window,
    // not merely hide it.
    QPointer<kape::help::HelpWindow> guard(window);
    help.HHClose();
    EXPECT_TRUE(guard.isNull());
}

#endif

#ifdef KAPE_HAVE_QTHELP
// While an application-modal dialog is open, the help window must be created as a child of that
// dialog and still be its own window, so it can be used during the modal state. Once the dialog is
// hidden, the next request must open a window with no parent.
TEST(HelpWindow, UsableWhileAModalDialogRuns)
{
    kape::help::setHelpViewer(nullptr);
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // Precondition: the dialog really is the active modal widget.
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);

    HTMLHelp help;
    help.CHMFile = builtHelpFile();
    help.HHTopicID = 36;
    help.HHWindow = QStringLiteral("Main");
    help.HHDisplayTopicID();
    auto *window = dialog.findChild<kape::help::HelpWindow *>();
    ASSERT_NE(window, nullptr);
    // A child widget with window flags is a window of its own.
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->currentUrl().path().endsWith(QStringLiteral("/auswertung/filter.html")));

    // Once the dialog is gone the next request opens a window of the desktop.
    dialog.hide();
    help.HHTopicID = 37;
    help.HHDisplayTopicID();
    kape::help::HelpWindow *desktop = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *hw = qobject_cast<kape::help::HelpWindow *>(w); hw && hw->isVisible())
            desktop = hw;
    ASSERT_NE(desktop, nullptr);
    // No parent: this is a window of the desktop, not of the dialog.
    EXPECT_EQ(desktop->parentWidget(), nullptr);
    EXPECT_TRUE(desktop->currentUrl().path().endsWith(QStringLiteral("/auswertung/filter_speichern.html")));
    // Closes the help window so that it does not stay open for later tests.
    help.HHClose();
}
#endif
