// The bus dialogue of the controller read-out, driven through the control's
// synchronous members alone (no watch thread): wake-up, presence test, probe
// and bank choice, block reads of 16 bytes up to the end block or the bank's
// last block, finish telegrams. Tests run it against FakeController on the
// fake line and against kape-bussim's controller on a pseudo-terminal.
#pragma once

#include "buscontrol/KeBus32.h"

#include <QByteArray>

namespace kape::test {

struct ReadOutResult {
    bool ok = false;   // every block read and the port closed
    QByteArray image;  // byte at offset a = controller memory at address a
    int blocks = 0;    // block reads answered (the probe not counted)
};

ReadOutResult readOutDialogue(KeBus32 &vbu, qint16 port);

} // namespace kape::test
