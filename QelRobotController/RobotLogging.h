#pragma once

#include "QelRobotControllerGlobal.h"

#include <QLoggingCategory>

// The link library's log lines by area, so that a client can choose what it
// sees (QT_LOGGING_RULES="tavrel.serial.debug=false", tavrelctl --verbose).
// Warnings are on; debug lines (every frame sent, every device looked at)
// are off unless the rules or a client's --verbose turn them on.
QELROBOTCONTROLLER_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcRobotSerial)    // "tavrel.serial"
QELROBOTCONTROLLER_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcRobotHid)       // "tavrel.hid"
QELROBOTCONTROLLER_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcRobotHotplug)   // "tavrel.hotplug"
QELROBOTCONTROLLER_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcRobotLink)      // "tavrel.link"
QELROBOTCONTROLLER_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcRobotProtocol)  // "tavrel.protocol"
QELROBOTCONTROLLER_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcRobotOwner)  // "tavrel.owner"
