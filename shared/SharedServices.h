// Every shared service of the two programs through one include: texts and
// form captions, message boxes, settings, data paths and program end,
// messaging between the programs, file operations, help, splash and about
// box, and the wait form.
//
//   fGetText, uSetFormTexts, fGetLangCount, fGetLangName ... Language.h
//   fMsgBox, fAppHelpFile ...................................... MsgBox.h
//   fGetRegValue, fSetRegValue, fDeleteRegValue ............... Registry.h
//   key paths (kProductKey, interfaceKey(n), ...) ........ RegistryKeys.h
//   fGetDatenpfad, fGetProjDBFile, uEndProgram, fHex,
//   fStripBackslash, uCenterForm ................................ Paths.h
//   WM_KAPE, the commands, fIsProgramRunning, fPostToProgram .. Messaging.h
//   fCopyFiles, fMoveFiles, fDeleteFiles ..................... FileCopyIO.h
//   HTMLHelp, fHelpAvailable, uInitHelpFile ................... HTMLHelp.h
//   frmSplash, fVersionText ................................... frmSplash.h
//   frmAbout .................................................. frmAbout.h
//   uShowWait, frmWait, fFindMainForm ........................... frmWait.h
#pragma once

#include "shared/FileCopyIO.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"
#include "shared/frmAbout.h"
#include "shared/frmSplash.h"
#include "shared/frmWait.h"
