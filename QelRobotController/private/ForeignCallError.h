#pragma once

#include "RobotSystemError.h"

// The error of a call that just failed outside the Win32 names the link
// otherwise uses (hidapi; on Linux also a plain open()), in the link's
// vocabulary, with the system's own words. Call it right after the failed
// call, before anything else can change the thread's error.
// One implementation per platform (posix/, win/).
RobotSystemError LastForeignCallError();
