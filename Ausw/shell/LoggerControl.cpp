#include "Ausw/shell/LoggerControl.h"

#include "Ausw/shell/modAusw.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

void uWaitWithEvents(kape::serial::Clock &clock, std::int64_t ms)
{
    uSplashWait(clock, clock.nowMs() + ms);
}

bool fReadStartSwitch(bool *startSwitch, QString *error)
{
    *startSwitch = false;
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
            if (v == 1)
                *startSwitch = true;
        }
    }
    return true;
}

LoggerStop fStopLogging(kape::serial::Clock &clock)
{
    LoggerStop out;
    std::int64_t deadline = clock.nowMs() + kLoggerStopPatienceMs;
    auto askGoOn = [&]() {
        if (fMsgBox(QStringLiteral("50130, 50131"), vbOKCancel | vbInformation, QStringLiteral("50132")) != vbOK)
            return false;
        deadline = clock.nowMs() + kLoggerStopPatienceMs;
        return true;
    };
    while (fIsProgramRunning(kTitleProtokollierung)) {
        if (!fReadStartSwitch(&out.startSwitch, &out.error)) {
            out.outcome = LoggerStop::Failed;
            return out;
        }
        out.wasRunning = true;
        const short posted = fPostToProgram(kTitleProtokollierung, WM_KAPE, cmdCloseProtokollierung, 0);
        if (posted == kPostOk) {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            uWaitWithEvents(clock, 3000);
            if (clock.nowMs() >= deadline && fIsProgramRunning(kTitleProtokollierung) && !askGoOn()) {
                out.outcome = LoggerStop::Cancelled;
                return out;
            }
        } else if (posted == kPostFailed) {
            if (!askGoOn()) {
                out.outcome = LoggerStop::Cancelled;
                return out;
            }
        }
    }
    return out;
}

bool fRestartLogging(const LoggerStop &stop, kape::serial::Clock &clock, std::int64_t waitMs, QString *error)
{
    if (!stop.wasRunning)
        return true;
    uWaitWithEvents(clock, waitMs);
    QStringList args;
    if (stop.startSwitch) {
        fMsgBox(QStringLiteral("50550, 50551"), vbInformation, QStringLiteral("50552"));
        args << QStringLiteral("/PROJ_TEST");
    }
    const QString folder = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("Protokollierpfad"));
    const QString exe = fGetRegValue(HKEY_LOCAL_MACHINE, kLoggingKey, QStringLiteral("Executable"));
    const QFileInfo fi(fStripBackslash(folder) + QLatin1Char('/') + exe);
    bool ok = !folder.isEmpty() && !exe.isEmpty() && fi.isFile() && fi.isExecutable();
    ok = ok && QProcess::startDetached(fi.absoluteFilePath(), args, fi.absolutePath());
    if (!ok && error)
        *error = QStringLiteral("the logging program %1 cannot be started").arg(fi.filePath());
    QCoreApplication::processEvents();
    return ok;
}
