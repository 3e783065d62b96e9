#include "RobotDevice.h"

#include "Robot/RobotController.h"
#include "private/RobotDeviceKind.h"
#include "private/UsbSerialPorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <hidapi.h>

namespace {

// The labels of robot-models.tsv, for the translations: lupdate reads
// sources only. A model added there without a line here shows its label as
// written.
[[maybe_unused]] const char* const kModelLabels[] = {
    QT_TRANSLATE_NOOP("RobotModel", "HID robot"),
    QT_TRANSLATE_NOOP("RobotModel", "USB-serial robot (FT232R adapter)"),
};

// dev's port type is one of the two kinds.
RobotDevice deviceOf(const DEVIDTYPE& dev, RobotDevice::Kind kind)
{
    RobotDevice device;
    device.kind = kind;
    device.nVid = static_cast<unsigned int>(dev.nVID);
    device.nPid = static_cast<unsigned int>(dev.nPID);
    if (const RobotModel* pModel = findRobotModel(dev.nPortType, device.nVid, device.nPid))
        device.strModel = QCoreApplication::translate("RobotModel", pModel->pszLabel);
    return device;
}

// hid_open opens the first device the enumeration lists; so does the link.
QList<RobotDevice> hidDevices(const DEVIDTYPE& dev)
{
    QList<RobotDevice> devices;
    hid_device_info* pList = hid_enumerate(static_cast<unsigned short>(dev.nVID), static_cast<unsigned short>(dev.nPID));
    for (hid_device_info* p = pList; p; p = p->next) {
        RobotDevice device = deviceOf(dev, RobotDevice::Kind::Hid);
        device.strPort = QString::fromLocal8Bit(p->path);
        if (p->serial_number)
            device.strSerialNumber = QString::fromWCharArray(p->serial_number);
        devices << device;
    }
    hid_free_enumeration(pList);
    return devices;
}

// Every port of the entry's USB-serial devices: several robots of one model
// share their ids and differ by port and serial number.
QList<RobotDevice> serialDevices(const DEVIDTYPE& dev)
{
    QList<RobotDevice> devices;
    for (const UsbSerialPort& port : UsbSerialPortsOf(static_cast<unsigned long>(dev.nVID), static_cast<unsigned long>(dev.nPID))) {
        RobotDevice device = deviceOf(dev, RobotDevice::Kind::Serial);
        device.strPort = port.strPort;
        device.strSerialNumber = port.strSerialNumber;
        devices << device;
    }
    return devices;
}

QString devRoot()
{
    return qEnvironmentVariableIsEmpty("TAVREL_DEV_ROOT") ? QStringLiteral("/dev") : qEnvironmentVariable("TAVREL_DEV_ROOT");
}

} // namespace

QString RobotDevice::kindText() const
{
    return QString::fromLatin1(RobotKindWord(kind));
}

QString RobotDevice::usbId() const
{
    return RobotUsbIdText(nVid, nPid);
}

QString RobotDevice::describe() const
{
    return QStringLiteral("%1 %2 %3").arg(kindText(), usbId(), strPort);
}

QString RobotDevice::text() const
{
    QString strText = QStringLiteral("%1 %2 %3").arg(RobotKindWords(kind), usbId(), strPort).trimmed();
    if (!strSerialNumber.isEmpty())
        strText += RobotDevice::tr(" (serial number %1)").arg(strSerialNumber);
    return strText;
}

QList<RobotDevice> RobotDevice::present()
{
    QList<RobotDevice> devices;
    for (const DEVIDTYPE& dev : g_devidarr) {
        // An entry of neither kind is one no transport opens.
        Kind kind = Kind::Serial;
        if (RobotKindOfPortType(dev.nPortType, &kind))
            devices << (kind == Kind::Hid ? hidDevices(dev) : serialDevices(dev));
    }
    return devices;
}

QString RobotDevice::node() const
{
    // A HID path ("/dev/hidraw0") is named by its last part.
    return QDir::isAbsolutePath(strPort) ? QFileInfo(strPort).fileName() : strPort;
}

QString RobotDevice::nodePath() const
{
    // The serial transport opens its port under TAVREL_DEV_ROOT; HID paths
    // are whole.
    if (strPort.isEmpty() || QDir::isAbsolutePath(strPort))
        return strPort;
    return devRoot() + QLatin1Char('/') + strPort;
}

bool RobotDevice::matches(const QString& strSpec) const
{
    const QString strWanted = strSpec.trimmed();
    if (strWanted.isEmpty() || strPort.isEmpty())
        return false;
    if (!strSerialNumber.isEmpty() && strWanted.compare(strSerialNumber, Qt::CaseInsensitive) == 0)
        return true;
    if (strWanted.compare(node(), Qt::CaseInsensitive) == 0)
        return true;
    if (!strWanted.contains(QLatin1Char('/')))
        return false;
    if (strWanted == nodePath())
        return true;
    // A link to the node (/dev/serial/by-id/..., a fixture's node) names it too.
    const QString strTarget = QFileInfo(strWanted).canonicalFilePath();
    return !strTarget.isEmpty() && strTarget == QFileInfo(nodePath()).canonicalFilePath();
}

bool RobotDevice::isSameDevice(const RobotDevice& other) const
{
    return kind == other.kind && nVid == other.nVid && nPid == other.nPid && strPort == other.strPort;
}

QList<RobotDevice> RobotDevice::matching(const QList<RobotDevice>& devices, const QString& strSpec)
{
    if (strSpec.trimmed().isEmpty())
        return devices;
    QList<RobotDevice> found;
    for (const RobotDevice& device : devices) {
        if (device.matches(strSpec))
            found << device;
    }
    return found;
}

bool RobotDevice::isAmbiguous(const QList<RobotDevice>& devices, const QString& strSpec)
{
    return !strSpec.trimmed().isEmpty() && matching(devices, strSpec).size() > 1;
}

QList<RobotDevice> RobotDevice::chosen(const QList<RobotDevice>& devices, const QString& strSpec)
{
    return isAmbiguous(devices, strSpec) ? QList<RobotDevice>() : matching(devices, strSpec);
}

// In English these are the words a script reads and a --device takes
// ("serial 0403:6001 ttyUSB0 A50285BI"); a translated window puts the kind
// and the serial number in its own words.
QString RobotDevice::listText(const QList<RobotDevice>& devices)
{
    QStringList texts;
    for (const RobotDevice& device : devices) {
        const QString strKind = tr(RobotKindWord(device.kind));
        texts << (device.strSerialNumber.isEmpty()
                      ? tr("%1 %2 %3", "a robot in a list: kind, USB id, node")
                            .arg(strKind, device.usbId(), device.strPort)
                      : tr("%1 %2 %3 %4", "a robot in a list: kind, USB id, node, serial number")
                            .arg(strKind, device.usbId(), device.strPort, device.strSerialNumber));
    }
    return texts.join(tr(", ", "between robots in a list"));
}

QString RobotDevice::lookedForText()
{
    return robotIdsText(g_devidarr, kRobotModelCount);
}

QList<RobotDevice> RobotDevice::lookedFor()
{
    QList<RobotDevice> devices;
    for (const DEVIDTYPE& dev : g_devidarr) {
        Kind kind = Kind::Serial;
        if (RobotKindOfPortType(dev.nPortType, &kind))
            devices << deviceOf(dev, kind);
    }
    return devices;
}
