/*
 * Defines the library's logging categories, each with info as its lowest enabled level, so debug
 * lines start off.
 */
#include "RobotLogging.h"

Q_LOGGING_CATEGORY(lcRobotSerial, "tavrel.serial", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRobotHid, "tavrel.hid", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRobotHotplug, "tavrel.hotplug", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRobotLink, "tavrel.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRobotProtocol, "tavrel.protocol", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRobotOwner, "tavrel.owner", QtInfoMsg)
