/*
 * Turns the help object's settings into requests for the shared help viewer and wires help into
 * message boxes and the F1 key. Every display method runs one frame that checks the file's ending,
 * resolves the file through a lookup that ignores case, fills a request and refreshes the viewer's
 * labels before its own show call. The program's help file is built at start-up from the Hilfepfad
 * setting and text 100. F1 is caught by a filter on the application object, which walks from the
 * focused widget to the nearest parent that carries a context number.
 */
#include "shared/HTMLHelp.h"

#include "platform/help/HelpViewer.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/HelpMessages.h"
#include "shared/Language.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QDir>
#include <QFileInfo>

namespace {

// Drops at most one trailing separator and leaves a one-character path alone, so "/" stays the
// root and "/help//" becomes "/help/".
QString stripOneSeparator(const QString &path)
{
    if (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        return path.left(path.size() - 1);
    return path;
}

// The entry of folder whose name equals name, exact match first, then without
// regard to case; "" when there is none.
QString findEntry(const QString &folder, const QString &name, QDir::Filters kind)
{
    const QDir dir(folder);
    if (name.isEmpty() || !dir.exists())
        return {};
    // The exact name is tried first, so the usual case needs no folder listing; kind decides
    // whether a folder or a file counts as a match.
    const QFileInfo exact(dir.filePath(name));
    if (exact.exists() && ((kind & QDir::Dirs) ? exact.isDir() : exact.isFile()))
        return exact.filePath();
    // Hidden and system entries are listed too, so a dot-named entry can still be found; the first
    // case-insensitive match in listing order wins.
    const QFileInfoList entries = dir.entryInfoList(kind | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return entry.filePath();
    }
    return {};
}

// The help window's labels in the program's language (texts 3560 to 3567 of
// both programs' tables); the built-in German labels stand in for missing ones.
void setViewerTexts()
{
    kape::help::HelpWindowTexts texts;
    auto take = [](const QString &text, QString &into) {
        if (!text.isEmpty())
            into = text;
    };
    take(fGetText(3560), texts.title);
    take(fGetText(3561), texts.contents);
    take(fGetText(3562), texts.index);
    take(fGetText(3563), texts.search);
    take(fGetText(3564), texts.lookFor);
    take(fGetText(3565), texts.back);
    take(fGetText(3566), texts.forward);
    take(fGetText(3567), texts.home);
    kape::help::helpViewer().setTexts(texts);
}

} // namespace

bool HTMLHelp::fIsValidHelpFileName(const QString &file)
{
    return file.endsWith(QLatin1String(".qch"), Qt::CaseInsensitive);
}

bool HTMLHelp::EnsureFileExists(QString &file)
{
    // A bare name lives in the program's folder.
    if (!file.contains(QLatin1Char('/')))
        file = QCoreApplication::applicationDirPath() + QLatin1Char('/') + file;
    // The path is split so that only the name is matched without regard to case: for example
    // "/opt/kape/HELP.QCH" resolves to "/opt/kape/help.qch" when only that file exists, and file
    // receives the resolved path.
    const QFileInfo info(file);
    const QString found = findEntry(info.path(), info.fileName(), QDir::Files);
    if (!found.isEmpty()) {
        file = found;
        return true;
    }
    kape::helpmsg::showClassMessage(QStringLiteral("The file ") + file + QStringLiteral(" does not exist.") +
                                        QLatin1Char('\n') +
                                        QStringLiteral("Please make sure the correct path and file name have been specified."),
                                    kape::helpmsg::Kind::Warning);
    return false;
}

namespace {

// The frame every display method runs: validity test, file check, the
// request with window type and owner, then the viewer.
template <typename Show>
void displayFrame(HTMLHelp &help, QWidget *caller, Show show)
{
    try {
        // The ending is tested before the disk is looked at, so a name with the wrong ending gets
        // only this one warning.
        if (!HTMLHelp::fIsValidHelpFileName(help.CHMFile)) {
            kape::helpmsg::showClassMessage(help.CHMFile + QStringLiteral(" is not a valid HTML Help file."),
                                            kape::helpmsg::Kind::Warning);
            return;
        }
        if (!help.EnsureFileExists(help.CHMFile))
            return;
        kape::help::HelpRequest request;
        request.helpFile = help.CHMFile;
        // A window name made only of blanks counts as none; a name with other characters is passed
        // on untrimmed.
        const QString window = help.HHWindow.trimmed();
        if (!window.isEmpty())
            request.window = help.HHWindow;
        // With HHShowOnTop false the help window has no owner, even when a caller is given.
        request.owner = help.HHShowOnTop ? caller : nullptr;
        setViewerTexts();
        show(kape::help::helpViewer(), request);
    } catch (...) {
        // Help never takes the program down.
    }
}

} // namespace

void HTMLHelp::HHDisplayTopicURL(QWidget *hWnd)
{
    displayFrame(*this, hWnd, [this](kape::help::HelpViewer &v, const kape::help::HelpRequest &r) {
        v.showPage(r, HHTopicURL);
    });
}

void HTMLHelp::HHDisplayTopicID(QWidget *hWnd)
{
    displayFrame(*this, hWnd, [this](kape::help::HelpViewer &v, const kape::help::HelpRequest &r) {
        v.showContext(r, HHTopicID);
    });
}

void HTMLHelp::HHDisplaySearch(QWidget *hWnd)
{
    displayFrame(*this, hWnd, [](kape::help::HelpViewer &v, const kape::help::HelpRequest &r) {
        v.showPane(r, kape::help::HelpPane::Search);
    });
}

void HTMLHelp::HHDisplayIndex(QWidget *hWnd)
{
    displayFrame(*this, hWnd, [](kape::help::HelpViewer &v, const kape::help::HelpRequest &r) {
        v.showPane(r, kape::help::HelpPane::Index);
    });
}

void HTMLHelp::HHDisplayContents(QWidget *hWnd)
{
    displayFrame(*this, hWnd, [](kape::help::HelpViewer &v, const kape::help::HelpRequest &r) {
        v.showPane(r, kape::help::HelpPane::Contents);
    });
}

void HTMLHelp::HHClose()
{
    try {
        kape::help::helpViewer().closeAll();
    } catch (...) {
    }
}

bool fHelpAvailableIn(const QString &hilfepfad)
{
    const QString h = stripOneSeparator(hilfepfad);
    if (h.isEmpty())
        return false;
    QString folder;
    const QFileInfo info(h);
    // QFileInfo gives "/" an empty last name, so the root is taken as it is and counts only if it
    // exists.
    if (info.fileName().isEmpty())
        folder = QDir(h).exists() ? h : QString(); // the root folder
    else
        folder = findEntry(info.path(), info.fileName(), QDir::Dirs);
    if (folder.isEmpty())
        return false;
    // The marker must lie directly in that folder; subfolders are not searched.
    return !findEntry(folder, kHelpContentsMarker, QDir::Files).isEmpty();
}

bool fHelpAvailable()
{
    return fHelpAvailableIn(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Hilfepfad")));
}

void uInitHelpFile()
{
    // Both handlers are installed even without a help path; while the help file is empty, the F1
    // filter passes the key on.
    uInstallMessageBoxHelp();
    uInstallF1Help();
    const QString path = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Hilfepfad"));
    if (path.isEmpty()) {
        uSetAppHelpFile(QString());
        return;
    }
    // For example, a Hilfepfad of "/opt/hilfe/" and a text 100 of "kape.qch" give
    // "/opt/hilfe/kape.qch".
    uSetAppHelpFile(stripOneSeparator(path) + QLatin1Char('/') + fGetText(100));
}

void uShowHelpTopic(HTMLHelp &help, qint32 topic, const QString &helpFile)
{
    help.CHMFile = helpFile.isEmpty() ? fAppHelpFile() : helpFile;
    help.HHTopicID = topic;
    help.HHWindow = QStringLiteral("Main");
    help.HHDisplayTopicID();
}

void uShowHelpTopic(qint32 topic, const QString &helpFile)
{
    HTMLHelp help;
    uShowHelpTopic(help, topic, helpFile);
}

void uInstallMessageBoxHelp()
{
    // F1 and the Help button of a message box open its help file at its
    // context, as a Help button of a form does.
    kape::ui::setMessageHelpHandler([](const QString &helpFile, qint32 context) {
        uShowHelpTopic(context, helpFile);
    });
}

namespace {

const char *const kHelpContextProperty = "HelpContextID";

class F1HelpFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only F1 without modifiers is handled; Shift+F1 and similar keys go on unchanged.
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        // Focus is asked first because the filter sees events for every object; the watched object
        // is the fallback only when it is a widget.
        QWidget *from = QApplication::focusWidget();
        if (!from)
            from = qobject_cast<QWidget *>(watched);
        const qint32 context = fGetHelpContextID(from);
        const QString file = fAppHelpFile();
        // Returning false lets the key reach its normal receiver when there is nothing to show,
        // while true below consumes it.
        if (context == 0 || file.isEmpty())
            return false;
        uShowHelpTopic(context, file);
        return true;
    }
};

} // namespace

void uSetHelpContextID(QWidget *widget, qint32 contextId)
{
    if (widget)
        widget->setProperty(kHelpContextProperty, contextId);
}

qint32 fGetHelpContextID(const QWidget *widget)
{
    // The walk stops at the first window, so a dialog never takes over the context number of the
    // form behind it.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        bool ok = false;
        const qint32 id = w->property(kHelpContextProperty).toInt(&ok);
        // A property that is missing, not a number or 0 counts as unset, and the search goes on to
        // the parent.
        if (ok && id != 0)
            return id;
        if (w->isWindow())
            break;
    }
    return 0;
}

void uInstallF1Help()
{
    // The QPointer clears itself when the application deletes the filter, so a later call installs
    // a new one; while the filter lives, further calls do nothing.
    static QPointer<F1HelpFilter> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new F1HelpFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
