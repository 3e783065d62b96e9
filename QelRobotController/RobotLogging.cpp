#include "RobotLogging.h"

Q_LOGGING_CATEGORY(lcRobotSerial, "tavrel.serial")
Q_LOGGING_CATEGORY(lcRobotHid, "tavrel.hid")
Q_LOGGING_CATEGORY(lcRobotHotplug, "tavrel.hotplug")
Q_LOGGING_CATEGORY(lcRobotLink, "tavrel.link")
Q_LOGGING_CATEGORY(lcRobotProtocol, "tavrel.protocol")
