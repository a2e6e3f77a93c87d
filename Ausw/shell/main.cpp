/*
 * Sets up Qt, names the application, registers the views, then runs Main.
 */
#include "Ausw/AuswViews.h"
#include "Ausw/shell/modAusw.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAuswTitle);
    uRegisterAuswViews();
    return Main();
}
