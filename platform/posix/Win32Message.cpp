/*
 * Gives Windows error numbers a readable text by way of errno. FormatMessageW checks its flags and
 * buffer, has messageFor find the wording, adds a line end and copies the result into the caller's
 * buffer. A refused call returns 0 and leaves the reason in the last error.
 */
#include "Win32Message.h"
#include "Win32Error.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
struct ErrorText {
    DWORD nError;
    int nErrno;
};

// The errno whose text describes each Windows error number the layer sets.
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, 0},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_NOT_SUPPORTED, EOPNOTSUPP},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_SEM_TIMEOUT, ETIMEDOUT},
    {ERROR_INSUFFICIENT_BUFFER, ENOBUFS},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_NO_MORE_ITEMS, ENOENT},
    {ERROR_OPERATION_ABORTED, ECANCELED},
    {ERROR_IO_INCOMPLETE, EINPROGRESS},
    {ERROR_IO_PENDING, EINPROGRESS},
    {ERROR_DEVICE_NOT_CONNECTED, ENODEV},
};

QString messageFor(DWORD nError)
{
    if (nError == ERROR_SUCCESS)
        return QStringLiteral("The operation completed successfully.");
    // Tested before the table so that the text speaks of a device name instead of strerror's
    // general wording for EINVAL.
    if (nError == ERROR_INVALID_NAME)
        return QStringLiteral("Invalid device name.");
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.nError == nError)
            return QString::fromLocal8Bit(std::strerror(entry.nErrno)) + QLatin1Char('.');
    }
    return QStringLiteral("Unknown error %1.").arg(nError);
}
}

DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize, void*)
{
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || !lpBuffer
        || nSize == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QString strText = messageFor(dwMessageId) + QStringLiteral("\r\n");
    // nSize counts characters and must leave room for the terminator: a 20-character message plus
    // CR LF needs at least 23. A text that does not fit is refused whole, not cut off.
    if (static_cast<DWORD>(strText.size()) + 1 > nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(strText.utf16(), strText.utf16() + strText.size(), reinterpret_cast<ushort*>(lpBuffer));
    lpBuffer[strText.size()] = 0;
    return static_cast<DWORD>(strText.size());
}
