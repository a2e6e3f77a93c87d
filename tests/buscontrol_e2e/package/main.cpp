// Uses the installed control: creates one, reads its class information and
// dispatch table, sets a few properties and tries to open an unmapped port.
#include <KeBus32.h>

#include <QCoreApplication>
#include <QMetaClassInfo>
#include <QMetaObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KeBus32 control;
    const QMetaObject *mo = control.metaObject();
    const char *progId = mo->classInfo(mo->indexOfClassInfo("ProgID")).value();
    const char *version = mo->classInfo(mo->indexOfClassInfo("Version")).value();
    control.setCommPort(200);
    control.setTransmitTeleString(QStringLiteral("AB"));
    std::printf("%s %s members=%d port=%d len=%d open=%u\n", progId, version,
                int(KeBus32::dispatchMembers().size()), int(control.CommPort()),
                int(control.TransmitTeleLen()), unsigned(control.OpenPort()));
    return 0;
}
