// The logging program's receiver of the evaluation program's WM_KAPE
// commands (installed with fHookMainWindow at start-up):
//   1 cmdOpenProjVerwaltung    administration mode, the configuration dialog
//                              on project administration, cursor in txtDefPNr
//   3 cmdStopProtokollierung   stop logging on interface index argument
//   4 cmdStartProtokollierung  start logging on interface index argument
//   5 cmdRequeryDG             re-read the assignments of logging interfaces
//   6 cmdCloseProtokollierung  end the program (every interface stopped)
// Every other command is ignored. A command that arrives while a start or
// stop is under way is carried out after it.
#pragma once

#include <utility>
#include <vector>

void fWindowProc(int command, int argument);

// Commands that arrived before the tray form was loaded, in order (taken
// once by the tray form when its load is done).
std::vector<std::pair<int, int>> fTakeEarlyCommands();
