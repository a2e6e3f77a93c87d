// Every way the logging program ends closes its events first. While a
// ProgramEndRoutes object lives:
//   - uEndProgram (a start-up or dialog failure that ends the program, for
//     instance a projects database missing when the configuration dialog
//     loads) runs the tray form's end before any window closes;
//   - a fatal Qt message on the UI thread runs it before the process aborts;
//   - SIGTERM, SIGINT and SIGHUP ask the tray form to end (at once when it is
//     loaded, else as soon as it is);
// and command 6 and the tray menu's Exit end through the tray form anyway.
// The tray form's end stops every logging interface: the identifications
// still waiting are written with status 8 and the access mode of their own
// module, then the stop row, and Started becomes 0.
//
// One object per process (main() holds it); destroying it removes the
// routes again.
#pragma once

#include "logger/SignalBridge.h"

class ProgramEndRoutes {
public:
    ProgramEndRoutes();
    ~ProgramEndRoutes();
    ProgramEndRoutes(const ProgramEndRoutes &) = delete;
    ProgramEndRoutes &operator=(const ProgramEndRoutes &) = delete;

    // False when the signal handlers could not be installed.
    bool signalsInstalled() const { return m_bridge.isInstalled(); }

private:
    SignalBridge m_bridge;
};
