// The help viewer: shows topics, contents, index and full-text search of a
// compressed help file (.qch). The programs reach it through HTMLHelp; tests
// replace it with a recording double through setHelpViewer().
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace kape::help {

// The identifier under which the help set files the topic of a context number.
QString contextIdentifier(qint32 contextId);

enum class HelpPane { Contents, Index, Search };

// One request: the help file, the window type ("" for the default window) and
// the window that asked (nullptr: the help window belongs to the desktop).
struct HelpRequest {
    QString helpFile;
    QString window;
    QWidget *owner = nullptr;
};

// Labels of the help window, in the program's language.
struct HelpWindowTexts {
    QString contents = QStringLiteral("Inhalt");
    QString index = QStringLiteral("Index");
    QString search = QStringLiteral("Suchen");
    QString lookFor = QStringLiteral("Suchbegriff:");
    QString back = QStringLiteral("Zurück");
    QString forward = QStringLiteral("Vorwärts");
    QString home = QStringLiteral("Startseite");
    QString title = QStringLiteral("Hilfe");
};

class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    // Shows the topic filed under the context number; a number the help file
    // does not know shows its start page. False when the file cannot be shown.
    virtual bool showContext(const HelpRequest &request, qint32 contextId) = 0;
    // Shows a page given by its path inside the help file ("" = start page).
    virtual bool showPage(const HelpRequest &request, const QString &page) = 0;
    // Opens the contents, index or search pane.
    virtual bool showPane(const HelpRequest &request, HelpPane pane) = 0;
    // Closes every help window of the process.
    virtual void closeAll() = 0;
    virtual void setTexts(const HelpWindowTexts &texts) { (void)texts; }
};

// The viewer in use; the built-in help window unless a test set another.
HelpViewer &helpViewer();
// Replaces the viewer; nullptr puts the built-in help window back.
void setHelpViewer(std::unique_ptr<HelpViewer> viewer);
// The built-in viewer over QHelpEngine (a viewer that shows nothing and
// answers false when Qt Help is not available).
std::unique_ptr<HelpViewer> createHelpWindowViewer();

} // namespace kape::help
