#include "logger/SignalBridge.h"
#include "logger/frmProto.h"
#include "logger/modProto.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramTitle);

    // A request to end (logout, service stop) stops every interface in order.
    SignalBridge bridge;
    bool endedEarly = false;
    QObject::connect(&bridge, &SignalBridge::endRequested, &app, [&endedEarly](int) {
        if (frmProto *f = frmProto::instance())
            f->requestEnd();
        else
            endedEarly = true;
    });

    const int rc = Main(app.arguments());
    return endedEarly ? 0 : rc;
}
