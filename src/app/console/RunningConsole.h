#pragma once
// What a second start of the console says about the console that runs for this user.
#include "framework/ZenqLocks.h"

#include <QString>

// One sentence for standard error (without the program's name): the running console's installation and
// process, whether it was asked to come forward, and, when it works on another installation than this
// start's, how to run one console per installation. `otherInstallation` tells which case it was.
QString RunningConsoleMessage(const ZenqGuardHolder &holder, bool askedToComeForward, bool *otherInstallation);
