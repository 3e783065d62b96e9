// The USB devices under <sysfs>/bus/usb/devices, read the one way the
// SetupAPI layer, the hot-plug watch and the HID transport all need. The
// walk follows the kernel's layout (entries are symbolic links there) and a
// fixture tree laid out like it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One USB device: its attributes as sysfs writes them ("0403", not 0x403).
struct SysfsUsbDevice {
    QString strSysName;  // "1-1"
    QString strVid;
    QString strPid;
    QString strRev;
    QString strSerial;
    QString strProduct;
    // usb-serial drivers put the port at <intf>/ttyUSB0, cdc_acm one level
    // lower at <intf>/tty/ttyACM0.
    QStringList ttyNames;
    // The kernel's HID devices that have a hidraw node: "0003:0483:5750.0004".
    QStringList hidDevices;
};

class SysfsUsbTree
{
public:
    explicit SysfsUsbTree(const QString& strSysfsRoot);
    // $TAVREL_SYSFS_ROOT, else /sys.
    static QString rootFromEnvironment();

    QString devicesDir() const;
    // The names in bus/usb/devices: devices, but also interfaces and hubs.
    QStringList entryNames() const;
    // False when strSysName is not a device (no idVendor, or gone).
    bool readDevice(const QString& strSysName, SysfsUsbDevice* pDevice) const;
    QVector<SysfsUsbDevice> presentDevices() const;
    // The folder of the HID device behind a hidraw node name ("hidraw0"),
    // which holds its report_descriptor; empty when none has that node.
    QString hidDeviceDirOf(const QString& strHidrawNode) const;

private:
    QStringList interfaceDirs(const QString& strSysName) const;
    QStringList ttyNamesOf(const QString& strSysName) const;
    QStringList hidDevicesOf(const QString& strSysName) const;
    static QString readAttribute(const QString& strDir, const char* pszName);
    static QStringList subdirectories(const QString& strDir, const QStringList& nameFilters = QStringList());

    QString m_strDevicesDir;
};
