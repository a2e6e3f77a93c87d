// The one way the logging program opens its configuration dialog
// (frmProtoKonf): from the command line, the tray menu, the tray icon and
// the evaluation program's command 1.
#pragma once

// Pages of the dialog's tab control the callers ask for.
inline constexpr int CONFIG_PAGE_DEFAULT = 0;    // the dialog chooses its page itself
inline constexpr int CONFIG_PAGE_STARTSTOP = 4;  // start and stop
inline constexpr int CONFIG_PAGE_PROJECTS = 5;   // project administration

// Shows the dialog modeless (loading it when it is not loaded), or brings the
// loaded dialog to the front when it is enabled. A page other than
// CONFIG_PAGE_DEFAULT switches the dialog to that page; focusProjectNumber
// puts the cursor into the project number field (txtDefPNr).
void uShowConfigDialog(int page = CONFIG_PAGE_DEFAULT, bool focusProjectNumber = false);

// True while the dialog is loaded (bProtoKonfOpen).
bool fIsConfigDialogOpen();

// Unloads the dialog when it is loaded (program exit).
void uCloseConfigDialog();

// The loaded dialog shows interface index i's (0..3) logging state anew:
// after a command of the evaluation program or a line failure started or
// stopped it. Nothing when the dialog is not loaded.
void uConfigDialogFollowInterface(int i);

// The loaded dialog (nullptr when it is not loaded).
class frmProtoKonf;
frmProtoKonf *fConfigDialog();
