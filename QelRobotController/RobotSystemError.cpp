/*
 * Turns a system error number into a RobotSystemError: a kind for code to branch on, the number
 * itself and the system's words for the user. Both entry points end in fromCode.
 */
#include "RobotSystemError.h"

#include "TavrelWin32.h"

namespace {

// Both platforms speak Windows error numbers here: the Linux layer maps
// errno to them in one place (platform/posix/Win32Error.cpp).
RobotSystemError::Kind kindOf(unsigned long nCode)
{
    switch (nCode) {
    case ERROR_SUCCESS:
        return RobotSystemError::Kind::NoError;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return RobotSystemError::Kind::NotFound;
    case ERROR_ACCESS_DENIED:
        return RobotSystemError::Kind::PermissionDenied;
    case ERROR_SHARING_VIOLATION:
        return RobotSystemError::Kind::Busy;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
        return RobotSystemError::Kind::DeviceGone;
    case ERROR_SEM_TIMEOUT:
        return RobotSystemError::Kind::TimedOut;
    default:
        return RobotSystemError::Kind::Other;
    }
}

QString systemText(unsigned long nCode)
{
    WCHAR szText[512] = {};
    // No arguments are passed for placeholders, so IGNORE_INSERTS leaves them in the text. On
    // failure the length is 0 and the number stands in, as in "system error 1234".
    const DWORD nLen = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(nCode), 0, szText, 511, nullptr);
    QString strText = nLen ? QString::fromUtf16(reinterpret_cast<const char16_t*>(szText), static_cast<int>(nLen)).trimmed()
                           : QStringLiteral("system error %1").arg(nCode);
    // Callers put the text inside their own messages, so "Access is denied." loses its full stop.
    if (strText.endsWith(QLatin1Char('.')))
        strText.chop(1);
    return strText;
}

} // namespace

RobotSystemError RobotSystemError::fromCode(unsigned long nCode)
{
    RobotSystemError error;
    error.kind = kindOf(nCode);
    error.nCode = nCode;
    // For ERROR_SUCCESS the text stays empty.
    if (error.isError())
        error.strText = systemText(nCode);
    return error;
}

RobotSystemError RobotSystemError::fromLastError()
{
    // Call it straight after the failure; another system call may overwrite the thread's last
    // error.
    return fromCode(GetLastError());
}
