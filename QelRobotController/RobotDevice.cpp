#include "RobotDevice.h"

#include "Robot/RobotController.h"
#include "Robot/SerialPort.h"

#include <QStringList>

#include <hidapi.h>

namespace {

QString usbIdOf(unsigned int nVid, unsigned int nPid)
{
    return QStringLiteral("%1:%2").arg(nVid, 4, 16, QLatin1Char('0')).arg(nPid, 4, 16, QLatin1Char('0'));
}

RobotDevice deviceOf(const DEVIDTYPE& dev)
{
    RobotDevice device;
    device.nKind = dev.nPortType;
    device.nVid = static_cast<unsigned int>(dev.nVID);
    device.nPid = static_cast<unsigned int>(dev.nPID);
    return device;
}

// hid_open opens the first device the enumeration lists; so does the link.
QList<RobotDevice> hidDevices(const DEVIDTYPE& dev)
{
    QList<RobotDevice> devices;
    hid_device_info* pList = hid_enumerate(static_cast<unsigned short>(dev.nVID), static_cast<unsigned short>(dev.nPID));
    for (hid_device_info* p = pList; p; p = p->next) {
        RobotDevice device = deviceOf(dev);
        device.strPort = QString::fromLocal8Bit(p->path);
        if (p->serial_number)
            device.strSerialNumber = QString::fromWCharArray(p->serial_number);
        devices << device;
    }
    hid_free_enumeration(pList);
    return devices;
}

// The same lookup the serial transport opens its port with.
QList<RobotDevice> serialDevices(const DEVIDTYPE& dev)
{
    RobotDevice device = deviceOf(dev);
    if (CSerialPort::FindMyDeviceNew(device.nVid, device.nPid, device.strPort)
        || CSerialPort::FindMyDevice(device.nVid, device.nPid, device.strPort))
        return {device};
    return {};
}

// The kind in the user's words; "HID" is the same in every language.
QString userKindText(int nKind)
{
    return nKind == RobotDevice::Hid ? QStringLiteral("HID") : RobotDevice::tr("USB-serial");
}

} // namespace

QString RobotDevice::kindText() const
{
    return nKind == Hid ? QStringLiteral("hid") : QStringLiteral("serial");
}

QString RobotDevice::usbId() const
{
    return usbIdOf(nVid, nPid);
}

QString RobotDevice::describe() const
{
    return QStringLiteral("%1 %2 %3").arg(kindText(), usbId(), strPort);
}

QString RobotDevice::text() const
{
    QString strText = QStringLiteral("%1 %2 %3").arg(userKindText(nKind), usbId(), strPort).trimmed();
    if (!strSerialNumber.isEmpty())
        strText += RobotDevice::tr(" (serial number %1)").arg(strSerialNumber);
    return strText;
}

QList<RobotDevice> RobotDevice::present()
{
    QList<RobotDevice> devices;
    for (const DEVIDTYPE& dev : g_devidarr)
        devices << (dev.nPortType == Hid ? hidDevices(dev) : serialDevices(dev));
    return devices;
}

bool RobotDevice::firstOfKind(int nKind, RobotDevice& device)
{
    for (const DEVIDTYPE& dev : g_devidarr) {
        if (dev.nPortType != nKind)
            continue;
        const QList<RobotDevice> devices = nKind == Hid ? hidDevices(dev) : serialDevices(dev);
        if (!devices.isEmpty()) {
            device = devices.first();
            return true;
        }
    }
    return false;
}

QString RobotDevice::lookedForText()
{
    QStringList ids;
    for (const RobotDevice& device : lookedFor())
        ids << QStringLiteral("%1 %2").arg(userKindText(device.nKind), device.usbId());
    // The list's separator is the language's own.
    return ids.join(RobotDevice::tr(" and "));
}

QList<RobotDevice> RobotDevice::lookedFor()
{
    QList<RobotDevice> devices;
    for (const DEVIDTYPE& dev : g_devidarr)
        devices << deviceOf(dev);
    return devices;
}
