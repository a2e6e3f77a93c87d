#include "logger/SignalBridge.h"
#include "logger/modProto.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramTitle);

    // A request to end (logout, service stop) stops every interface in order.
    SignalBridge bridge;
    QObject::connect(&bridge, &SignalBridge::endRequested, &app, [](int) { uRequestProgramEnd(); });

    return Main(app.arguments());
}
