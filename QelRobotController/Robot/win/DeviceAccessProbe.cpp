#include "Robot/DeviceAccessProbe.h"

#include "TavrelWin32.h"

namespace {

QString systemText(DWORD dwError)
{
    wchar_t szText[512] = {};
    const DWORD nLen = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0,
                                      szText, 511, nullptr);
    return QString::fromWCharArray(szText, static_cast<int>(nLen)).trimmed();
}

} // namespace

void ProbeDeviceAccess(RobotLinkStatus& status)
{
    const QString strPort = status.device.strPort;
    const QString strPath = strPort.startsWith(QLatin1String("\\\\")) ? strPort : QStringLiteral("\\\\.\\") + strPort;
    const HANDLE hPort = CreateFileW(reinterpret_cast<LPCWSTR>(strPath.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    if (hPort != INVALID_HANDLE_VALUE) {
        CloseHandle(hPort);
        status.problem = RobotLinkStatus::OpenFailed;
        status.strSystemReason = QStringLiteral("it opens now; it was busy or not ready a moment ago");
        return;
    }
    const DWORD dwError = GetLastError();
    status.strSystemReason = systemText(dwError);
    if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
        status.problem = RobotLinkStatus::NodeMissing;
    else if (dwError == ERROR_ACCESS_DENIED || dwError == ERROR_SHARING_VIOLATION)
        status.problem = RobotLinkStatus::Busy;  // a COM port another program has open
    else
        status.problem = RobotLinkStatus::OpenFailed;
}
