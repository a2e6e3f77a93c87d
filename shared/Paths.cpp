/*
 * Finds the data folder from the registry and a project's database file inside it, matching folder
 * and file names without regard to case. uEndProgram ends the program in a fixed order: it runs
 * the work set with uSetBeforeEndProgram once, closes the top-level windows, unhooks messaging,
 * releases the endpoint and exits. When setEndProgramThrows is on, it throws ProgramEnded instead
 * of releasing and exiting. The file also holds helpers for hex numbers, trailing separators and
 * centring a form.
 */
#include "shared/Paths.h"

#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kape::paths {

namespace {
// When true, uEndProgram throws ProgramEnded instead of ending the process.
bool g_endThrows = false;
std::function<void()> g_beforeEnd;
}

QString findEntryNoCase(const QString &dir, const QString &name)
{
    // An empty name, "." or ".." finds nothing; an empty dir means the current folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString folder = dir.isEmpty() ? QStringLiteral(".") : dir;
    const QString exact = QDir(folder).filePath(name);
    if (QFileInfo::exists(exact))
        return exact;
    // The exact spelling failed, so entries are compared case-insensitively in name order, and the
    // first match wins.
    const QDir d(folder);
    if (!d.exists())
        return {};
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    for (const QString &e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return d.filePath(e);
    }
    return {};
}

void setEndProgramThrows(bool on)
{
    g_endThrows = on;
}

}  // namespace kape::paths

QString gDataPath;

QString fGetDatenpfad()
{
    const QString path = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Datenpfad"));
    // A missing Datenpfad is fatal: texts 50070 and 50071 under title 50072 with style 16
    // (critical icon), then exit status 1.
    if (path.isEmpty()) {
        fMsgBox(QStringLiteral("50070,50071"), 16, QStringLiteral("50072"));
        uEndProgram(1);
    }
    return path;
}

QString fGetProjDBFile(qint32 projektId)
{
    const QString data = fStripBackslash(fGetDatenpfad());
    // For example, project 255 gives "000000FF", so the folder KAPE_000000FF and the file
    // KAPE_E_000000FF.MDB are looked for.
    const QString hex = fHex(projektId, 8);
    const QString folder = kape::paths::findEntryNoCase(data, QStringLiteral("KAPE_") + hex);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    const QString file = kape::paths::findEntryNoCase(folder, QStringLiteral("KAPE_E_") + hex + QStringLiteral(".MDB"));
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    return file;
}

void uSetBeforeEndProgram(std::function<void()> work)
{
    kape::paths::g_beforeEnd = std::move(work);
}

void uRunBeforeEndProgram()
{
    // Taken out before it runs: a second end, or one from inside the work,
    // does not run it again.
    std::function<void()> work = std::exchange(kape::paths::g_beforeEnd, {});
    if (work)
        work();
}

void uEndProgram(int exitStatus)
{
    uRunBeforeEndProgram();
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Close every top-level window once, first to last, letting pending
        // events run before each; one that refuses to close is not asked
        // again, so this ends even then.
        std::vector<QPointer<QWidget>> tried;
        auto wasTried = [&](QWidget *w) {
            for (const auto &p : tried) {
                if (p == w)
                    return true;
            }
            return false;
        };
        // The guard caps the loop at 10000 windows, even if windows keep appearing.
        for (int guard = 0; guard < 10000; ++guard) {
            QCoreApplication::processEvents();
            QWidget *next = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!wasTried(w)) {
                    next = w;
                    break;
                }
            }
            if (!next)
                break;
            tried.emplace_back(next);
            next->close();
        }
        QCoreApplication::processEvents();
    }
    uUnhookMainWindow();
    // In throwing mode the hook is already removed, but the endpoint stays claimed.
    if (kape::paths::g_endThrows)
        throw kape::paths::ProgramEnded(exitStatus);
    uReleaseProgramEndpoint();
    // std::_Exit runs no atexit handlers or static destructors, so the buffered output is flushed
    // by hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitStatus);
}

QString fHex(qint32 number)
{
    // The value is read as unsigned, so -1 gives "FFFFFFFF".
    return QString::number(quint32(number), 16).toUpper();
}

QString fHex(qint32 number, int digits)
{
    if (digits <= 0)
        return {};
    // The number is zero-padded and then cut from the left, so fHex(0x1234, 2) gives "34".
    const QString text = QString(digits, u'0') + fHex(number);
    return text.right(digits);
}

QString fStripBackslash(const QString &path)
{
    // Only one trailing slash or backslash is removed.
    if (path.endsWith(u'/') || path.endsWith(u'\\'))
        return path.left(path.size() - 1);
    return path;
}

void uCenterForm(QWidget *form, const QWidget *over)
{
    if (!form || !over)
        return;
    const QRect o = over->frameGeometry();
    const QRect f = form->frameGeometry();
    // For example, over at left 100 with width 400 and a form 200 wide gives left 100 + 200 - 100
    // = 200.
    const float left = float(o.left()) + float(o.width()) / 2.0f - float(f.width()) / 2.0f;
    const float top = float(o.top()) + float(o.height()) / 2.0f - float(f.height()) / 2.0f;
    form->move(qRound(left), qRound(top));
}
