/*
 * Builds a small sysfs-shaped tree for one HID device, and the report descriptor to put in it. A
 * caller passes the root folder and reads the result through whatever looks under that root.
 */
#include "HidSysfsFixture.h"

#include <QDir>
#include <QFile>

namespace {
bool writeFile(const QString& strPath, const QByteArray& content)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
}

namespace HidSysfsFixture {

bool addDevice(const QString& strSysRoot, const QString& strUsbName, const QString& strNode,
               const QByteArray& reportDescriptor)
{
    const QString strDevice = strSysRoot + QStringLiteral("/bus/usb/devices/") + strUsbName;
    const QString strHid = strDevice + QLatin1Char('/') + strUsbName + QStringLiteral(":1.0/0003:0483:5750.0001");
    // Making the deepest folder first also makes the device's folder above it, which the two id
    // files need. The node is a folder here, not a file.
    if (!QDir().mkpath(strHid + QStringLiteral("/hidraw/") + strNode))
        return false;
    if (!writeFile(strDevice + QStringLiteral("/idVendor"), "0483\n")
        || !writeFile(strDevice + QStringLiteral("/idProduct"), "5750\n"))
        return false;
    return reportDescriptor.isEmpty() || writeFile(strHid + QStringLiteral("/report_descriptor"), reportDescriptor);
}

QByteArray vendorDescriptor(int nBytes)
{
    // Kept to one byte: 64 becomes 0x40, but 256 would become 0.
    const char count = static_cast<char>(nBytes);
    return QByteArray("\x06\x00\xFF\x09\x01\xA1\x01", 7)
           + QByteArray("\x09\x01\x15\x00\x26\xFF\x00\x75\x08\x95", 10) + count + QByteArray("\x81\x02", 2)
           + QByteArray("\x09\x01\x15\x00\x26\xFF\x00\x75\x08\x95", 10) + count + QByteArray("\x91\x02", 2)
           + QByteArray("\xC0", 1);
}

} // namespace HidSysfsFixture
