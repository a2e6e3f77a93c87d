/*
 * Stops the logging program before a data-folder operation and starts it again afterwards. Before
 * its first close command, fStopLogging records which interfaces logged (Started) and which start
 * by themselves (StartAuto). fRestartLogging uses those masks to launch the program, asks the
 * interfaces that do not start alone to log again, and lists those that stay off. uReportRestart
 * turns the result into a message. Every wait lets events through.
 */
#include "Ausw/shell/LoggerControl.h"

#include "Ausw/shell/modAusw.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

void uWaitWithEvents(kape::serial::Clock &clock, std::int64_t ms)
{
    uSplashWait(clock, clock.nowMs() + ms);
}

// Reads Started and StartAuto of interfaces 1 to 4. A value that is no whole number fails at once
// and leaves both masks unwritten; startSwitch may already be true by then.
bool fReadStartSwitch(bool *startSwitch, QString *error, int *loggedMask, int *startAutoMask)
{
    *startSwitch = false;
    int logged = 0, startAuto = 0;
    for (int n = 1; n <= 4; ++n) {
        for (const char *name : {"Started", "StartAuto"}) {
            const QString text = fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QString::fromLatin1(name));
            qint32 v = 0;
            if (!kape::lang::toWholeNumber(text, &v)) {
                if (error)
                    *error = QStringLiteral("%1 of interface %2 is not a whole number (\"%3\")")
                                 .arg(QString::fromLatin1(name)).arg(n).arg(text);
                return false;
            }
            if (v == 1) {
                *startSwitch = true;
                (name[5] == 'e' ? logged : startAuto) |= 1 << (n - 1);
            }
        }
    }
    if (loggedMask)
        *loggedMask = logged;
    if (startAutoMask)
        *startAutoMask = startAuto;
    return true;
}

LoggerStop fStopLogging(kape::serial::Clock &clock, const std::function<void(bool)> &aside)
{
    LoggerStop out;
    // Renewed each time the user agrees to wait longer, so every further wait again lasts
    // kLoggerStopPatienceMs.
    std::int64_t deadline = clock.nowMs() + kLoggerStopPatienceMs;
    auto askGoOn = [&]() {
        if (aside)
            aside(true);
        const int answer = fMsgBox(QStringLiteral("50130, 50131"), vbOKCancel | vbInformation, QStringLiteral("50132"));
        if (aside)
            aside(false);
        if (answer != vbOK)
            return false;
        deadline = clock.nowMs() + kLoggerStopPatienceMs;
        return true;
    };
    // Left only when the program is gone, or by Failed or Cancelled; a post that is neither ok nor
    // failed just looks again.
    while (fIsProgramRunning(kTitleProtokollierung)) {
        // Read once, before the first command 6: from then on the logging
        // program stops its interfaces and writes Started 0.
        if (!out.wasRunning
            && !fReadStartSwitch(&out.startSwitch, &out.error, &out.loggedMask, &out.startAutoMask)) {
            out.outcome = LoggerStop::Failed;
            return out;
        }
        out.wasRunning = true;
        const short posted = fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0);
        if (posted == kPostOk) {
            // Events are handled twice, then 3000 ms pass with events let through. The user is
            // asked only when the deadline has passed and the program still runs.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            uWaitWithEvents(clock, 3000);
            if (clock.nowMs() >= deadline && fIsProgramRunning(kTitleProtokollierung) && !askGoOn()) {
                out.outcome = LoggerStop::Cancelled;
                return out;
            }
        } else if (posted == kPostFailed) {
            // A refused post asks at once without waiting, since the program cannot be told to
            // end.
            if (!askGoOn()) {
                out.outcome = LoggerStop::Cancelled;
                return out;
            }
        }
    }
    return out;
}

QString fLoggingProgramFile(const QString &folder, const QString &executable, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    const QString dir = fStripBackslash(folder);
    if (dir.isEmpty())
        return refuse(QStringLiteral("the setting Protokollierpfad is empty"));
    // Both the folder and Executable must be set. An Executable holding '/' or equal to "." or
    // ".." is refused, so only a file of that folder can be named.
    if (executable.isEmpty())
        return refuse(QStringLiteral("the setting Executable is empty"));
    // Executable names a file of that folder, nothing elsewhere.
    if (executable.contains(QLatin1Char('/')) || executable == QLatin1String(".")
        || executable == QLatin1String(".."))
        return refuse(QStringLiteral("Executable \"%1\" is no plain file name in %2").arg(executable, dir));
    const QFileInfo fi(dir + QLatin1Char('/') + executable);
    // The entry must be a regular file with execute permission; the answer is its absolute path.
    if (!fi.isFile() || !fi.isExecutable())
        return refuse(QStringLiteral("%1 is no executable file").arg(fi.filePath()));
    return fi.absoluteFilePath();
}

LoggerComebackTiming &fLoggerComebackTiming()
{
    static LoggerComebackTiming timing;
    return timing;
}

namespace {

bool startedIsOne(int n)
{
    qint32 v = 0;
    return kape::lang::toWholeNumber(fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("Started")), &v)
           && v == 1;
}

// Lets events through until `done` holds or the timer passes `boundMs`.
bool waitUntil(const QElapsedTimer &since, std::int64_t boundMs, int pollMs, const std::function<bool()> &done)
{
    // The waits pause on the system clock, and the bound is the caller's elapsed timer, so a test
    // clock does not shorten them.
    kape::serial::Clock &real = kape::serial::systemClock();
    for (;;) {
        if (done())
            return true;
        if (since.elapsed() >= boundMs)
            return false;
        uWaitWithEvents(real, std::max(1, pollMs));
    }
}

}  // namespace

LoggerRestart fRestartLogging(const LoggerStop &stop, kape::serial::Clock &clock, std::int64_t waitMs)
{
    LoggerRestart out;
    // No restart when the program did not run before the stop; needed stays false, and
    // uReportRestart then shows nothing.
    if (!stop.wasRunning)
        return out;
    out.needed = true;
    uWaitWithEvents(clock, waitMs);
    const QString file = fLoggingProgramFile(
        fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Protokollierpfad")),
        fGetRegValue(HKEY_LOCAL_MACHINE, kLoggingKey, QStringLiteral("Executable")), &out.error);
    QStringList args;
    // /PROJ_TEST is passed only when some interface had Started or StartAuto 1.
    if (stop.startSwitch)
        args << QStringLiteral("/PROJ_TEST");
    if (!file.isEmpty()) {
        // The program's own folder is its working directory; when file is empty, error already
        // holds the reason from fLoggingProgramFile.
        out.started = QProcess::startDetached(file, args, QFileInfo(file).absolutePath());
        if (!out.started)
            out.error = QStringLiteral("%1 cannot be started").arg(file);
    }
    QCoreApplication::processEvents();
    if (!out.started)
        return out;

    // Logging as it was: the program is there, and every interface that
    // logged logs again. Those that do not start by themselves are asked to.
    const LoggerComebackTiming timing = fLoggerComebackTiming();
    QElapsedTimer since;
    since.start();
    // Both waits share one timer, so the appearance and the interfaces' return together take at
    // most boundMs.
    if (!waitUntil(since, timing.boundMs, timing.pollMs, [] { return fIsProgramRunning(kTitleProtokollierung); })) {
        out.started = false;
        out.error = QStringLiteral("%1 did not answer within %2 s").arg(file).arg(timing.boundMs / 1000);
    } else {
        for (int n = 1; n <= 4; ++n) {
            const int bit = 1 << (n - 1);
            // Only interfaces that logged, do not start by themselves and are not already Started
            // 1 get a start command; its argument is the zero-based interface number.
            if ((stop.loggedMask & bit) && !(stop.startAutoMask & bit) && !startedIsOne(n))
                fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdStartProtokollierung, n - 1);
        }
        auto allBack = [&stop]() {
            for (int n = 1; n <= 4; ++n)
                if ((stop.loggedMask & (1 << (n - 1))) && !startedIsOne(n))
                    return false;
            return true;
        };
        waitUntil(since, timing.boundMs, timing.pollMs, allBack);
    }
    // An interface counts as back only when the program still runs and its Started reads 1. For
    // example, loggedMask 0b0101 with interface 3 off gives notBack {3}.
    const bool running = out.started && fIsProgramRunning(kTitleProtokollierung);
    for (int n = 1; n <= 4; ++n)
        if ((stop.loggedMask & (1 << (n - 1))) && (!running || !startedIsOne(n)))
            out.notBack << n;
    return out;
}

void uReportRestart(const LoggerStop &stop, const LoggerRestart &restart, const QString &title, const QString &lead)
{
    if (!restart.needed)
        return;
    // The lead, when given, comes first in every message list.
    const QString head = lead.isEmpty() ? QString() : lead + QStringLiteral(", ");
    if (!restart.started) {
        QString list = head + QStringLiteral("5300, 5301");
        if (!restart.error.isEmpty())
            list += QStringLiteral(", ") + fReasonItems(restart.error);
        fMsgBox(list, vbExclamation, title);
        return;
    }
    if (!restart.notBack.isEmpty()) {
        QString list = head + QStringLiteral("5302");
        // Each interface not back is named by text 2719+n, e.g. 2721 for interface 2.
        for (int n : restart.notBack)
            list += QStringLiteral(", ") + QString::number(2719 + n);
        list += QStringLiteral(", 50551");
        fMsgBox(list, vbExclamation, title);
        return;
    }
    // With every interface back, a note follows only when the start switch was set.
    if (stop.startSwitch)
        fMsgBox(QStringLiteral("50550, 50551"), vbInformation, QStringLiteral("50552"));
}
