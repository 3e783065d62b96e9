// The one include point for the Win32 names the system calls.
// The build puts either win32/ (the system's own headers) or posix/ (our
// Linux layer backed by the real OS) on the include path.
#pragma once

#include <TavrelWin32Impl.h>
