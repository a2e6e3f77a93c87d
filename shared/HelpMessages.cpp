/*
 * Shows one help message as an OK-only box captioned kHelpClassCaption, with the information icon
 * for Information and the stop icon otherwise.
 */
#include "shared/HelpMessages.h"

#include "platform/ui/MessagePresenter.h"

namespace kape::helpmsg {

void showClassMessage(const QString &text, Kind kind)
{
    kape::ui::MessageRequest request;
    request.text = text;
    request.title = kHelpClassCaption;
    request.style = kape::ui::MB_OK |
                    (kind == Kind::Information ? kape::ui::MB_ICONINFORMATION : kape::ui::MB_ICONSTOP);
    kape::ui::showMessage(request);
}

} // namespace kape::helpmsg
