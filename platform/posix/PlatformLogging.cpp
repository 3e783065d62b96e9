/*
 * Defines the platform layer's logging category, with info as its default threshold.
 */
#include "PlatformLogging.h"

Q_LOGGING_CATEGORY(lcTavrelPlatform, "tavrel.platform", QtInfoMsg)
