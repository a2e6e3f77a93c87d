#include "logger/ProgramEnd.h"
#include "logger/modProto.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramTitle);

    // Every end (a failure that ends the program, a fatal error, logout or
    // service stop) stops every logging interface in order first.
    ProgramEndRoutes endRoutes;

    return Main(app.arguments());
}
