#pragma once

#include <QLoggingCategory>

// The window's own log lines ("tavrel.window"): debug lines such as how a
// title-bar drag moves the window are off unless the logging rules or
// --verbose turn them on.
Q_DECLARE_LOGGING_CATEGORY(lcTavrelWindow)
