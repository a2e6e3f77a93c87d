// What the configuration dialog needs of the rest of the logging program:
// starting and stopping logging on an interface, the tray menu's interface
// lines, the tray icon's current picture and help topics.
//
// The tray form installs its host at start-up (setConfigDialogHost); tests
// install a scripted one. Without a host, starts and stops fail, the tray is
// left alone and help goes through HTMLHelp.
#pragma once

#include <QIcon>

// Tray status codes of an interface line in the tray menu.
namespace kape::konf {
inline constexpr int kTrayNoPort = 0;     // project, no port
inline constexpr int kTrayRunning = 1;    // logging
inline constexpr int kTrayStopped = 2;    // project and port, not logging
inline constexpr int kTrayNoProject = 3;  // port, no project
inline constexpr int kTrayNone = 4;       // neither
}  // namespace kape::konf

class ConfigDialogHost {
public:
    virtual ~ConfigDialogHost();
    // Starts (start true) or stops logging on interface index 0..3 as the
    // tray form does for the dialog. True when the interface logs afterwards
    // (start) or the stop succeeded; on false the routine has shown its own
    // message.
    virtual bool fProtoKonfChanged(int index, bool start) = 0;
    // Sets the tray menu line of interface index 0..3 to a status code.
    virtual void uSetTrayMenuStatus(int index, int status) = 0;
    // The picture the tray icon shows now.
    virtual QIcon trayIcon() const = 0;
    // Shows a help topic by context id; help availability.
    virtual void showHelpTopic(int topicId);
    virtual bool helpAvailable() const;
};

// The host in use (not owned); nullptr returns to the built-in one.
ConfigDialogHost *setConfigDialogHost(ConfigDialogHost *host);
ConfigDialogHost &configDialogHost();
