/*
 * Widget-free helpers of the configuration dialog. They choose the opening page from three flags
 * and place the dialog from its stored Top and Left, read and written as whole numbers under the
 * logging-window settings key. They post project notices to the evaluation program, gated by the
 * project-administration flag. They ask before a delete and remove a project's folder, checking
 * name, kind and each file before removing the folder itself.
 */
#include "logger/ProjectAdmin.h"

#include "logger/modProto.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QDir>
#include <QFileInfo>

namespace kape::konf {

OpeningPage fChooseOpeningPage(bool projectsEmpty, bool noComFound, bool anyInterfaceHasProject)
{
    OpeningPage r;
    // An empty project list takes precedence over a missing bus interface; both open on the
    // projects page.
    if (projectsEmpty) {
        r.page = kPageProjects;
        r.messageList = QStringLiteral("50115, 50117");
        r.messageTitle = QStringLiteral("50118");
        r.emptyProjects = true;
    } else if (noComFound) {
        r.page = kPageProjects;
        r.messageList = QStringLiteral("50116, 50117");
        r.messageTitle = QStringLiteral("50118");
    } else {
        r.page = anyInterfaceHasProject ? kPageStartStop : kPageInterface1;
    }
    return r;
}

QPoint fProtoKonfPosition(int storedLeft, int storedTop, QRect screenTwips, QSize dialogTwips, bool *centred)
{
    if (centred)
        *centred = false;
    // Both zero means no usable position, since a missing or unreadable value is also read as 0; a
    // screen 19200 wide at x 0 with a dialog 9000 wide gives left 9600 - 4500 = 5100.
    if (storedLeft == 0 && storedTop == 0) {
        if (centred)
            *centred = true;
        return {screenTwips.x() + screenTwips.width() / 2 - dialogTwips.width() / 2,
                screenTwips.y() + screenTwips.height() / 2 - dialogTwips.height() / 2};
    }
    // In 64 bits: a stored value may be anything a settings file holds.
    auto pull = [](qint64 stored, qint64 origin, qint64 room, qint64 size) {
        // With origin 0, room 19200 and size 9000, last is 10200: a stored 15000 becomes 10200 and
        // a stored -300 becomes 0. When size exceeds room, last falls below origin and the second
        // clamp puts the dialog at origin.
        const qint64 last = origin + room - size;  // the far edge meets the screen's
        if (stored > last)
            stored = last;
        if (stored < origin)
            stored = origin;
        return int(stored);
    };
    return {pull(storedLeft, screenTwips.x(), screenTwips.width(), dialogTwips.width()),
            pull(storedTop, screenTwips.y(), screenTwips.height(), dialogTwips.height())};
}

namespace {
int storedWhole(const QString &name)
{
    bool ok = false;
    // Text that does not parse, or lies outside int, counts as 0 like a missing value.
    const qint64 v = fGetRegValue(HKEY_LOCAL_MACHINE, kLoggingWindowKey, name).trimmed().toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        return 0;
    return int(v);
}
}  // namespace

int fStoredProtoKonfTop() { return storedWhole(QStringLiteral("Top")); }
int fStoredProtoKonfLeft() { return storedWhole(QStringLiteral("Left")); }

void uStoreProtoKonfPos(int left, int top)
{
    // Stored as 32-bit values, the same range storedWhole accepts when reading back.
    fSetRegValue(HKEY_LOCAL_MACHINE, kLoggingWindowKey, QStringLiteral("Top"), qint32(top));
    fSetRegValue(HKEY_LOCAL_MACHINE, kLoggingWindowKey, QStringLiteral("Left"), qint32(left));
}

void uNotifyProjekteChanged()
{
    // No change notice is posted while project-administration mode is on.
    if (bProjVerwaltung)
        return;
    if (fIsProgramRunning(kTitleAuswertung))
        fPostToProgram(kTitleAuswertung, WM_KAPE, cmdProjekteChanged, 0);
}

bool uEndProjVerwaltung()
{
    if (!bProjVerwaltung)
        return false;
    // Cleared before posting, so a second call returns false and posts nothing.
    bProjVerwaltung = false;
    fPostToProgram(kTitleAuswertung, WM_KAPE, cmdProjVerwaltungClosed, 0);
    return true;
}

int fAskDeleteProject(const QString &projektNr, const QString &projektName)
{
    // The project's own texts are added as they stand (a comma in a name
    // would split a message list).
    const kape::msgbox::Composed c = kape::msgbox::compose(
        QStringLiteral("50130"), vbYesNoCancel + vbQuestion + vbDefaultButton2, QStringLiteral("50131"));
    kape::ui::MessageRequest r;
    r.text = c.text + QStringLiteral("\r\n\r\n") + fGetText(2212) + QLatin1Char(' ') + projektNr + QStringLiteral("\r\n")
             + fGetText(2213) + QLatin1Char(' ') + projektName;
    r.title = c.title;
    r.style = c.style;
    r.helpFile = c.helpFile;
    r.helpContext = c.helpContext;
    return kape::ui::showMessage(r);
}

bool fDeleteProjectFolder(const QString &dataDir, const QString &hex, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A name of the wrong length or an empty data folder is refused before anything is looked up.
    if (hex.size() != 8 || dataDir.isEmpty())
        return fail(QStringLiteral("no project folder name"));
    const QString folder = kape::paths::findEntryNoCase(fStripBackslash(dataDir), QStringLiteral("KAPE_") + hex);
    if (folder.isEmpty())
        return fail(QStringLiteral("the folder KAPE_%1 does not exist").arg(hex));
    const QFileInfo fi(folder);
    // A link carrying the folder's name is refused, so its target is not emptied.
    if (fi.isSymLink() || !fi.isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(folder));
    QDir dir(folder);
    bool allGone = true;
    // Only files, hidden and system ones included, are listed; a subfolder stays, and the final
    // rmdir then fails on the non-empty folder.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        // A link is removed as a link; its target is never touched.
        if (!QFile::remove(e.absoluteFilePath()))
            allGone = false;
    }
    // Every file is tried before this check, so one undeletable file does not keep the others.
    if (!allGone)
        return fail(QStringLiteral("a file in %1 could not be deleted").arg(folder));
    // The name found by the case-blind lookup is used, relative to the data folder.
    if (!QDir(fStripBackslash(dataDir)).rmdir(fi.fileName()))
        return fail(QStringLiteral("the folder %1 could not be removed").arg(folder));
    return true;
}

}  // namespace kape::konf
