/*
 * Supplies the host through which the configuration dialog reaches the rest of the program. An
 * installed host is used when set; otherwise a built-in one forwards to the tray form instance.
 * With no tray form, start and stop return false, the tray menu is left alone and the icon is
 * empty. Help goes through HTMLHelp unless a host overrides it.
 */
#include "logger/ConfigDialogHost.h"

#include "logger/frmProto.h"

#include "shared/HTMLHelp.h"
#include "shared/MsgBox.h"

namespace {

// The tray form's routines while it is loaded.
class BuiltInHost final : public ConfigDialogHost {
public:
    bool fProtoKonfChanged(int index, bool start) override
    {
        frmProto *f = frmProto::instance();
        return f ? f->fProtoKonfChanged(index, start) : false;
    }
    void uSetTrayMenuStatus(int index, int status) override
    {
        if (frmProto *f = frmProto::instance())
            f->uSetTrayMenuStatus(index, status);
    }
    QIcon trayIcon() const override
    {
        frmProto *f = frmProto::instance();
        return f ? fTrayIcon(f->fGetActiveIntMask()) : QIcon();
    }
};

ConfigDialogHost *g_host = nullptr;

}  // namespace

ConfigDialogHost::~ConfigDialogHost() = default;

void ConfigDialogHost::showHelpTopic(int topicId)
{
    uShowHelpTopic(topicId);
}

bool ConfigDialogHost::helpAvailable() const
{
    return fHelpAvailable();
}

ConfigDialogHost *setConfigDialogHost(ConfigDialogHost *host)
{
    // The previous host is returned so that a caller, such as a test, can put it back.
    ConfigDialogHost *previous = g_host;
    g_host = host;
    return previous;
}

ConfigDialogHost &configDialogHost()
{
    // The built-in host is a function-static, created on first use and never replaced.
    static BuiltInHost builtIn;
    return g_host ? *g_host : builtIn;
}
