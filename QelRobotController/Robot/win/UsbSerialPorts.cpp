#include "private/UsbSerialPorts.h"

#include "Robot/SerialPort.h"

#include "TavrelWin32.h"

#include <algorithm>
#include <cstring>

namespace {
const DWORD kPropertyChars = 260;
// Instance ids are at most this long (MAX_DEVICE_ID_LEN).
const DWORD kInstanceIdChars = 200;

QString textOf(const WCHAR* psz)
{
    return QString::fromUtf16(reinterpret_cast<const ushort*>(psz));
}

// "USB\VID_0403&PID_6001\A50285BI": the last part is the device's serial
// number. Windows makes one up ("5&2A3B1C&0&1", with '&') for a device that
// has none: that one is no serial number.
QString serialNumberOf(const QString& strInstanceId)
{
    const QString strLast = strInstanceId.section(QLatin1Char('\\'), -1);
    return strLast.contains(QLatin1Char('&')) ? QString() : strLast;
}

// The "(COM3)" of a friendly name "USB Serial Port (COM3)".
QString portOf(const QString& strFriendlyName)
{
    const int nOpen = strFriendlyName.lastIndexOf(QLatin1Char('('));
    const int nClose = strFriendlyName.indexOf(QLatin1Char(')'), nOpen + 1);
    if (nOpen < 0 || nClose < 0)
        return QString();
    return strFriendlyName.mid(nOpen + 1, nClose - nOpen - 1).trimmed();
}

bool hasIds(const QString& strHardwareId, unsigned long nVid, unsigned long nPid)
{
    const QString strIds = QStringLiteral("USB\\VID_%1&PID_%2")
                               .arg(nVid, 4, 16, QLatin1Char('0'))
                               .arg(nPid, 4, 16, QLatin1Char('0'));
    return strHardwareId.startsWith(strIds, Qt::CaseInsensitive);
}
} // namespace

QList<UsbSerialPort> UsbSerialPortsOf(unsigned long nVid, unsigned long nPid)
{
    QList<UsbSerialPort> ports;
    HDEVINFO hDevices = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (hDevices == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(SP_DEVINFO_DATA);
    // One spare character keeps a property that fills the buffer terminated.
    WCHAR szProperty[kPropertyChars + 1];
    WCHAR szInstanceId[kInstanceIdChars + 1];
    for (DWORD i = 0; SetupDiEnumDeviceInfo(hDevices, i, &device); ++i) {
        std::memset(szProperty, 0, sizeof szProperty);
        if (!SetupDiGetDeviceRegistryPropertyW(hDevices, &device, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<BYTE*>(szProperty), kPropertyChars * sizeof(WCHAR),
                                               nullptr)
            || !hasIds(textOf(szProperty), nVid, nPid))
            continue;
        std::memset(szProperty, 0, sizeof szProperty);
        if (!SetupDiGetDeviceRegistryPropertyW(hDevices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE*>(szProperty), kPropertyChars * sizeof(WCHAR),
                                               nullptr))
            continue;
        UsbSerialPort port;
        port.strPort = portOf(textOf(szProperty));
        if (port.strPort.isEmpty())
            continue;
        std::memset(szInstanceId, 0, sizeof szInstanceId);
        // Without its instance id the port is still the robot's, only not
        // to be told apart by a serial number.
        if (SetupDiGetDeviceInstanceIdW(hDevices, &device, szInstanceId, kInstanceIdChars, nullptr))
            port.strSerialNumber = serialNumberOf(textOf(szInstanceId));
        ports << port;
    }
    SetupDiDestroyDeviceInfoList(hDevices);
    std::sort(ports.begin(), ports.end(), UsbSerialPortBefore);
    return ports;
}
