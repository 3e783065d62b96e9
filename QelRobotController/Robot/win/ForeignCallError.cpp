#include "private/ForeignCallError.h"

#include "TavrelWin32.h"

RobotSystemError LastForeignCallError()
{
    // hidapi and the probe call the Win32 API here, which set the last error.
    RobotSystemError error = RobotSystemError::fromLastError();
    return error.isError() ? error : RobotSystemError::fromCode(ERROR_GEN_FAILURE);
}
