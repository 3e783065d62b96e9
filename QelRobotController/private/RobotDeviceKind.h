#pragma once

#include "RobotDevice.h"

#include <QString>

// The transport kind where it meets the int port type of the device table
// (DEVIDTYPE), of Req_OpenPort and of the transports (0 serial, 1 HID):
// converted here, and nowhere else compared with those numbers.
// False, with *pKind untouched, for a port type that is neither.
bool RobotKindOfPortType(int nPortType, RobotDevice::Kind* pKind);
int RobotPortTypeOf(RobotDevice::Kind kind);

// The kind as scripts and --device name it: "serial" or "hid", marked for
// translation in the context RobotDevice, so that a translated window can
// list robots in its own words.
const char* RobotKindWord(RobotDevice::Kind kind);
// The kind in the user's words: "USB-serial" (translated) or "HID" (the
// same in every language).
QString RobotKindWords(RobotDevice::Kind kind);
// "0403:6001": vendor and product id as every client shows them.
QString RobotUsbIdText(unsigned int nVid, unsigned int nPid);
