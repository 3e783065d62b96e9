#include "private/DeviceAccessProbe.h"

#include "TavrelWin32.h"

// A COM port is one program's: nobody else can have it open.
QString OtherOpenersOf(const RobotDevice&)
{
    return QString();
}

// Windows names no holder of a COM port: pHolderPids stays as it is.
void ProbeDeviceAccess(RobotLinkStatus& status, QList<qint64>*)
{
    const QString strPort = status.device.strPort;
    const QString strPath = strPort.startsWith(QLatin1String("\\\\")) ? strPort : QStringLiteral("\\\\.\\") + strPort;
    const HANDLE hPort = CreateFileW(reinterpret_cast<LPCWSTR>(strPath.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    if (hPort != INVALID_HANDLE_VALUE) {
        CloseHandle(hPort);
        status.problem = RobotLinkStatus::Problem::OpenFailed;
        return;
    }
    status.systemError = RobotSystemError::fromLastError();
    switch (status.systemError.kind) {
    case RobotSystemError::Kind::NotFound:
        status.problem = RobotLinkStatus::Problem::NodeMissing;
        break;
    case RobotSystemError::Kind::PermissionDenied:
    case RobotSystemError::Kind::Busy:
        status.problem = RobotLinkStatus::Problem::Busy;  // a COM port another program has open
        break;
    default:
        status.problem = RobotLinkStatus::Problem::OpenFailed;
    }
}
