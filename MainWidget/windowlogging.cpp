/*
 * Defines the window's log category, with info as its default threshold.
 */
#include "windowlogging.h"

Q_LOGGING_CATEGORY(lcTavrelWindow, "tavrel.window", QtInfoMsg)
