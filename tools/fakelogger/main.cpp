// kape-fakelogger: a stand-in for the logging program in tests of the
// evaluation program. It claims the logging program's endpoint, writes its
// command line and every command it receives to the file named by
// KAPE_FAKELOGGER_LOG (one line each: "start <arguments>", "cmd <n> <arg>",
// "end"), and ends on command 6 -- unless KAPE_FAKELOGGER_IGNORE6 is "1".
// With KAPE_FAKELOGGER_STOP_DELAY_MS set (0 or more) it also acts on the stop
// and start commands (3, 4) as the logging program does, by writing `Started`
// of the interface (argument + 1) in the settings, in the order they came;
// a stop of an interface that logs takes that many milliseconds, during which
// it takes no command.
// Exit status 3 when the endpoint is taken.
#include "shared/Messaging.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>

namespace {

void logLine(const QString &line)
{
    const QString path = qEnvironmentVariable("KAPE_FAKELOGGER_LOG");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::WriteOnly)) {
        f.write((line + QLatin1Char('\n')).toUtf8());
        f.flush();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool ignore6 = qEnvironmentVariable("KAPE_FAKELOGGER_IGNORE6") == QLatin1String("1");
    bool actsOnStarted = false;
    const int stopDelayMs = qEnvironmentVariable("KAPE_FAKELOGGER_STOP_DELAY_MS").toInt(&actsOnStarted);
    if (!fHookMainWindow(kTitleProtokollierung, [ignore6, actsOnStarted, stopDelayMs](int command, int argument) {
            logLine(QStringLiteral("cmd %1 %2").arg(command).arg(argument));
            const bool startStop = command == cmdStopProtokollierung || command == cmdStartProtokollierung;
            if (actsOnStarted && startStop && argument >= 0 && argument <= 3) {
                const QString key = interfaceKey(argument + 1);
                const bool logs =
                    fGetRegValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Started")).trimmed().toInt() != 0;
                if (command == cmdStopProtokollierung && logs && stopDelayMs > 0)
                    QThread::msleep(static_cast<unsigned long>(stopDelayMs));
                fSetRegValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Started"),
                             command == cmdStartProtokollierung ? 1 : 0);
            }
            if (command == cmdCloseProtokollierung && !ignore6)
                QCoreApplication::quit();
        })) {
        return 3;
    }
    logLine(QStringLiteral("start ") + app.arguments().mid(1).join(QLatin1Char(' ')));
    const int rc = app.exec();
    // Written before the endpoint goes, so it comes before a successor's lines.
    logLine(QStringLiteral("end"));
    uUnhookMainWindow();
    uReleaseProgramEndpoint();
    return rc;
}
