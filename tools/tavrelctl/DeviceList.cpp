/*
 * Walks the table of device ids in its order and lists what is connected as lines of text. Port
 * type 1 is looked up through hidapi and may give several lines for one id; any other type is
 * looked up as a serial port and gives at most one.
 */
#include "DeviceList.h"

#include "Robot/RobotController.h"
#include "Robot/SerialPort.h"

#include <hidapi.h>

namespace {

QString usbId(const DEVIDTYPE& dev)
{
    // Padded to four hex digits: 0x483 becomes "0483".
    return QStringLiteral("%1:%2")
        .arg(dev.nVID, 4, 16, QLatin1Char('0'))
        .arg(dev.nPID, 4, 16, QLatin1Char('0'));
}

QStringList hidDevices(const DEVIDTYPE& dev)
{
    QStringList lines;
    hid_device_info* pList = hid_enumerate(static_cast<unsigned short>(dev.nVID), static_cast<unsigned short>(dev.nPID));
    for (hid_device_info* p = pList; p; p = p->next)
        lines << QStringLiteral("hid %1 %2").arg(usbId(dev), QString::fromLocal8Bit(p->path));
    // The list is ours to free, and only now: lines holds its own copies of the paths.
    hid_free_enumeration(pList);
    return lines;
}

QStringList serialDevices(const DEVIDTYPE& dev)
{
    CSerialPort port(nullptr);
    QString strPortName;
    const unsigned long nVid = static_cast<unsigned long>(dev.nVID);
    const unsigned long nPid = static_cast<unsigned long>(dev.nPID);
    // FindMyDevice() is tried only when FindMyDeviceNew() finds nothing.
    if (port.FindMyDeviceNew(nVid, nPid, strPortName) || port.FindMyDevice(nVid, nPid, strPortName))
        return {QStringLiteral("serial %1 %2").arg(usbId(dev), strPortName)};
    return {};
}

} // namespace

QStringList DeviceList::present()
{
    QStringList lines;
    for (const DEVIDTYPE& dev : g_devidarr)
        lines << (dev.nPortType == 1 ? hidDevices(dev) : serialDevices(dev));
    return lines;
}
