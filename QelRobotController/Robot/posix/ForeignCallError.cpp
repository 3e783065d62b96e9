#include "private/ForeignCallError.h"

#include "TavrelWin32.h"

#include <cerrno>
#include <cstring>

RobotSystemError LastForeignCallError()
{
    // A call that failed without setting errno still failed.
    const int nErrno = errno != 0 ? errno : EIO;
    SetLastErrorFromErrno(nErrno);
    RobotSystemError error = RobotSystemError::fromLastError();
    // errno is finer than the Windows number it maps to: keep its words.
    error.strText = QString::fromLocal8Bit(std::strerror(nErrno));
    return error;
}
