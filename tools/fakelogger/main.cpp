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
//
// With KAPE_FAKELOGGER_STARTED "1" it keeps the interfaces' Started values
// as the logging program does: at start every interface with StartAuto 1
// gets Started 1; command 4 with index i sets Started of interface i + 1 to
// 1, command 3 to 0; command 6 sets every Started to 0 at once. Interfaces
// named in KAPE_FAKELOGGER_DEAD (numbers 1..4, e.g. "2 4") never start.
// KAPE_FAKELOGGER_END_MS: how long it takes to end after command 6 (its
// endpoint stays meanwhile); 0 when not given.
#include "shared/Messaging.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>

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

struct Behaviour {
    bool ignore6 = qEnvironmentVariable("KAPE_FAKELOGGER_IGNORE6") == QLatin1String("1");
    bool keepStarted = qEnvironmentVariable("KAPE_FAKELOGGER_STARTED") == QLatin1String("1");
    int endMs = qEnvironmentVariableIntValue("KAPE_FAKELOGGER_END_MS");
    bool actsOnStarted = false;
    int stopDelayMs = qEnvironmentVariable("KAPE_FAKELOGGER_STOP_DELAY_MS").toInt(&actsOnStarted);
    QString dead = qEnvironmentVariable("KAPE_FAKELOGGER_DEAD");
    bool ending = false;

    bool isDead(int n) const { return dead.contains(QString::number(n)); }
    void setStarted(int n, bool on) const
    {
        if ((keepStarted || actsOnStarted) && n >= 1 && n <= 4 && (!on || !isDead(n)))
            fSetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("Started"), on ? 1 : 0);
    }
    void startAutomatically() const
    {
        for (int n = 1; n <= 4; ++n)
            if (fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("StartAuto")).trimmed()
                == QLatin1String("1"))
                setStarted(n, true);
    }
    void command(int command, int argument)
    {
        if (ending)
            return;
        if (command == cmdStartProtokollierung)
            setStarted(argument + 1, true);
        else if (command == cmdStopProtokollierung) {
            const int n = argument + 1;
            if (actsOnStarted && stopDelayMs > 0 && n >= 1 && n <= 4
                && fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("Started")).trimmed().toInt()
                       != 0)
                QThread::msleep(static_cast<unsigned long>(stopDelayMs));
            setStarted(n, false);
        }
        else if (command == cmdCloseProtokollierung && !ignore6) {
            ending = true;
            if (keepStarted)
                for (int n = 1; n <= 4; ++n)
                    setStarted(n, false);
            QTimer::singleShot(std::max(0, endMs), qApp, &QCoreApplication::quit);
        }
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Behaviour behaviour;
    if (!fHookMainWindow(kTitleProtokollierung, [&behaviour](int command, int argument) {
            logLine(QStringLiteral("cmd %1 %2").arg(command).arg(argument));
            behaviour.command(command, argument);
        })) {
        return 3;
    }
    logLine(QStringLiteral("start ") + app.arguments().mid(1).join(QLatin1Char(' ')));
    if (behaviour.keepStarted)
        behaviour.startAutomatically();
    const int rc = app.exec();
    // Written before the endpoint goes, so it comes before a successor's lines.
    logLine(QStringLiteral("end"));
    uUnhookMainWindow();
    uReleaseProgramEndpoint();
    return rc;
}
