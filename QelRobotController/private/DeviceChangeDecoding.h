#pragma once

#include "RobotDevice.h"

#include "TavrelWin32.h"

#include <QString>

// What a device-change record tells the controller about a robot: the
// record decoded, and whether it may concern the link that is open.
// Library-internal.
namespace DeviceChangeDecoding {

// "USB\VID_0403&PID_6001\A50285BI" from the record's device path
// ("\\?\USB#VID_0403&PID_6001#A50285BI#{...}"); empty for a record whose
// name is overlong or not terminated within its size.
QString deviceIdOf(const DEV_BROADCAST_DEVICEINTERFACE_W* pDevInf);
// The USB ids a device id names ("USB\VID_0403&PID_6001\..."), each read
// up to its first character that is not hexadecimal; 0 for what it does not
// name; false when the id has no "\VID_" and "&PID_" to read them from.
bool idsOf(const QString& strDevId, unsigned int* pVid, unsigned int* pPid);
// Whether these USB ids are a robot's (the device table's).
bool isRobotDevice(unsigned int nVid, unsigned int nPid);
// Whether the removal of strDevId may be of the opened device.
bool mayBeOpenedDevice(const QString& strDevId, unsigned int nVid, unsigned int nPid, const RobotDevice& opened);

}  // namespace DeviceChangeDecoding
