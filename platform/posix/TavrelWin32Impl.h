// Linux: the Win32 names with Windows' sizes and values, implemented on the
// real OS by the sources of this folder.
#pragma once

#include "Win32Types.h"
#include "Win32Error.h"
#include "Win32Timing.h"
#include "Win32Sync.h"
#include "Win32Comm.h"
#include "Win32SetupApi.h"
#include "Win32Message.h"
#include "Win32Device.h"
