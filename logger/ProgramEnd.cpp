/*
 * Installs the program's end routes. The tray form's uEndLogging becomes the before-end routine. A
 * Qt message handler runs that routine on a fatal UI-thread message, then passes the message on.
 * The signal bridge's end request becomes a program-end request. The destructor restores the
 * previous message handler and clears the before-end routine.
 */
#include "logger/ProgramEnd.h"

#include "logger/frmProto.h"
#include "logger/modProto.h"
#include "shared/Paths.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

namespace {

QtMessageHandler g_previousHandler = nullptr;

void endLogging()
{
    // Nothing happens when the tray form does not exist yet.
    if (frmProto *f = frmProto::instance())
        f->uEndLogging();
}

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The tray form lives on the UI thread; a fatal message of another
    // thread aborts without it.
    if (type == QtFatalMsg && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        uRunBeforeEndProgram();
    }
    // The previous handler keeps its output; with none, the message is formatted and flushed to
    // stderr here.
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
        std::fflush(stderr);
    }
}

} // namespace

ProgramEndRoutes::ProgramEndRoutes()
{
    uSetBeforeEndProgram(endLogging);
    g_previousHandler = qInstallMessageHandler(onQtMessage);
    QObject::connect(&m_bridge, &SignalBridge::endRequested, [](int) { uRequestProgramEnd(); });
}

ProgramEndRoutes::~ProgramEndRoutes()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    uSetBeforeEndProgram({});
}
