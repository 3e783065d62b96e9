#pragma once

#include "RobotLinkStatus.h"

// Why a present robot device cannot be opened: tries its node the way the
// transports open it and reads the system's answer. Fills problem,
// systemError and strHolder of status; status.device names the device.
// One implementation per platform (posix/, win/).
void ProbeDeviceAccess(RobotLinkStatus& status);
