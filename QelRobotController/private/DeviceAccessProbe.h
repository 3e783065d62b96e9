#pragma once

#include "RobotLinkStatus.h"

#include <QList>

// Why a present robot device cannot be opened: tries its node the way the
// transports open it and reads the system's answer. Fills problem,
// systemError and strHolder of status; status.device names the device.
// For a busy device, the holders' process ids, where the system tells them,
// are added to *pHolderPids when given. One implementation per platform
// (posix/, win/).
void ProbeDeviceAccess(RobotLinkStatus& status, QList<qint64>* pHolderPids = nullptr);
// The other programs that have the device's node open without holding it
// ("cat (pid 4242)", joined by ", "): they take bytes meant for the link.
// The far end of a pseudo-terminal is not one of them. Empty for none.
QString OtherOpenersOf(const RobotDevice& device);
