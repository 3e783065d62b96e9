/*
 * Keeps a separate last-error number for each thread, set directly or translated from an errno
 * value, so one thread's failure never overwrites another's.
 */
#include "Win32Error.h"

#include <cerrno>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;

DWORD windowsErrorForErrno(int nErrno)
{
    switch (nErrno) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    // On Linux EAGAIN has the same value as EWOULDBLOCK, so it lands here too, and a separate case
    // for it would not compile.
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENODEV:
    case ENXIO:
    case EIO: return ERROR_DEVICE_NOT_CONNECTED;
    case ENOTTY:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}

void SetLastErrorFromErrno(int nErrno)
{
    t_lastError = windowsErrorForErrno(nErrno);
}
