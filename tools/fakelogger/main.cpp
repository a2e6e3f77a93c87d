// kape-fakelogger: a stand-in for the logging program in tests of the
// evaluation program. It claims the logging program's endpoint, writes its
// command line and every command it receives to the file named by
// KAPE_FAKELOGGER_LOG (one line each: "start <arguments>", "cmd <n> <arg>",
// "end"), and ends on command 6 -- unless KAPE_FAKELOGGER_IGNORE6 is "1".
// Exit status 3 when the endpoint is taken.
#include "shared/Messaging.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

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
    if (!fHookMainWindow(kTitleProtokollierung, [ignore6](int command, int argument) {
            logLine(QStringLiteral("cmd %1 %2").arg(command).arg(argument));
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
