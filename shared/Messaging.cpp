#include "shared/Messaging.h"

#include "platform/messaging/LocalEndpoint.h"

#include <QCoreApplication>
#include <QPointer>

using kape::messaging::LocalEndpoint;
using kape::messaging::MessagingEvents;

namespace {

struct HookState {
    QPointer<LocalEndpoint> endpoint;
    KapeCommandHandler handler;
    ShowWindowHandler showWindow;
    bool hooked = false;
    QString claimError;   // why the endpoint could not be made ("" when it could)
};

HookState &hookState()
{
    static HookState s;
    return s;
}

void deliver(qint32 message, qint32 command, qint32 argument)
{
    HookState &s = hookState();
    MessagingEvents *events = MessagingEvents::instance();
    if (message == WM_KAPE_SHOWWINDOW && command == 0 && argument == 0 && s.showWindow) {
        const ShowWindowHandler show = s.showWindow;
        show();
        return;
    }
    if (message != WM_KAPE || !s.hooked || !s.endpoint || !fIsKnownCommand(s.endpoint->title(), command, argument)) {
        emit events->frameIgnored(message, command, argument);
        return;
    }
    emit events->commandDelivered(command, argument);
    // A copy: the handler may unhook (and so drop the stored one) while it runs.
    const KapeCommandHandler handler = s.handler;
    if (handler)
        handler(command, argument);
}

// Claims the title for this process unless it already has it. Sets
// *heldByOther when another live process owns the title.
bool ensureEndpoint(const QString &title, bool *heldByOther)
{
    HookState &s = hookState();
    if (heldByOther)
        *heldByOther = false;
    if (s.endpoint)
        return s.endpoint->title() == title;
    if (!QCoreApplication::instance())
        return false;
    LocalEndpoint::ClaimResult result = LocalEndpoint::ClaimResult::Failed;
    QString error;
    LocalEndpoint *endpoint = LocalEndpoint::claim(title, &result, &error, QCoreApplication::instance());
    if (!endpoint) {
        if (heldByOther)
            *heldByOther = result == LocalEndpoint::ClaimResult::HeldByOther;
        if (result == LocalEndpoint::ClaimResult::Failed)
            s.claimError = error.isEmpty() ? QStringLiteral("the endpoint of %1 cannot be made").arg(title) : error;
        return false;
    }
    s.claimError.clear();
    QObject::connect(endpoint, &LocalEndpoint::frameReceived, endpoint, &deliver);
    QObject::connect(endpoint, &LocalEndpoint::malformedInput, MessagingEvents::instance(),
                     &MessagingEvents::malformedInput);
    s.endpoint = endpoint;
    return true;
}

}  // namespace

namespace kape::messaging {

MessagingEvents *MessagingEvents::instance()
{
    // Lives as long as the process; never tied to the application object.
    static MessagingEvents *events = new MessagingEvents;
    return events;
}

}  // namespace kape::messaging

bool fIsKnownCommand(const QString &receiverTitle, int command, int argument)
{
    const bool interfaceArg = argument >= 0 && argument <= 3;
    const bool noArg = argument == 0;
    if (receiverTitle == kTitleProtokollierung) {
        switch (command) {
        case cmdOpenProjVerwaltung:
        case cmdRequeryDG:
        case cmdCloseProtokollierung:
            return noArg;
        case cmdStopProtokollierung:
        case cmdStartProtokollierung:
            return interfaceArg;
        default:
            return false;
        }
    }
    if (receiverTitle == kTitleAuswertung) {
        switch (command) {
        case cmdProjVerwaltungClosed:
        case cmdActivateAuswertung:
        case cmdProjekteChanged:
            return true;   // the command alone decides; its argument means nothing
        default:
            return false;
        }
    }
    return false;
}

bool fIsProgramRunning(const QString &title)
{
    return kape::messaging::endpointReachable(title);
}

short fPostToProgram(const QString &title, qint32 message, qint32 wParam, qint32 lParam)
{
    using kape::messaging::PostResult;
    switch (kape::messaging::postFrame(title, {message, wParam, lParam})) {
    case PostResult::Posted:
        return kPostOk;
    case PostResult::Failed:
        return kPostFailed;
    case PostResult::NotRunning:
        break;
    }
    return kPostNotRunning;
}

bool fPrevInstance(const QString &ownTitle)
{
    bool heldByOther = false;
    if (ensureEndpoint(ownTitle, &heldByOther))
        return false;
    if (heldByOther)
        return true;
    // No endpoint of our own could be made (no private folder, or this
    // process already owns another title): fall back to asking whether the
    // title answers.
    return fIsProgramRunning(ownTitle);
}

bool fHookMainWindow(const QString &ownTitle, KapeCommandHandler handler)
{
    HookState &s = hookState();
    if (s.hooked)
        return false;
    if (!ensureEndpoint(ownTitle, nullptr))
        return false;
    s.handler = std::move(handler);
    s.hooked = true;
    return true;
}

void uHookMainWindow(const QString &ownTitle, KapeCommandHandler handler)
{
    fHookMainWindow(ownTitle, std::move(handler));
}

QString fProgramEndpointError()
{
    return hookState().claimError;
}

void uUnhookMainWindow()
{
    HookState &s = hookState();
    s.hooked = false;
    s.handler = nullptr;
}

void uSetShowWindowHandler(ShowWindowHandler handler)
{
    hookState().showWindow = std::move(handler);
}

void uReleaseProgramEndpoint()
{
    uUnhookMainWindow();
    HookState &s = hookState();
    if (LocalEndpoint *endpoint = s.endpoint.data()) {
        endpoint->shutdown();
        endpoint->deleteLater();  // may be called from inside its own signal
    }
    s.endpoint = nullptr;
}
