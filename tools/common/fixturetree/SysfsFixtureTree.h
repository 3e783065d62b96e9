#pragma once

#include "UsbDeviceSpec.h"

#include <QString>

// USB devices in a tree laid out as the kernel lays out sysfs:
//   SYS/bus/usb/devices/1-1/{idVendor,idProduct,bcdDevice,serial,product,manufacturer,uevent}
//   SYS/bus/usb/devices/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/{dev,uevent}      usb-serial
//   SYS/bus/usb/devices/1-1/1-1:1.0/tty/ttyACM0/{dev,uevent}              cdc_acm
//   SYS/bus/usb/devices/1-2/1-2:1.0/0003:0483:5750.0001/{report_descriptor,hidraw/hidraw0/{dev,uevent}}
// A device is written complete in the staging folder and moved into place
// in one rename, as the kernel makes a device appear at once; the staging
// folder must be on the same file system as the tree.
class SysfsFixtureTree
{
public:
    enum class Removal {
        Move,   // out of bus/usb/devices in one rename, then deleted
        Delete, // deleted in place, deepest files first, as rm -r does
    };

    SysfsFixtureTree(const QString& strSysRoot, const QString& strStagingDir);

    QString sysRoot() const;
    QString devicesDir() const;
    QString devicePath(const QString& strSysName) const;
    bool isPresent(const QString& strSysName) const;
    // Why the last call failed.
    QString errorString() const;

    // Creates bus/usb/devices and the staging folder.
    bool prepare();
    // False when the device is present already or a file cannot be written.
    bool plug(const UsbDeviceSpec& device);
    // False when the device is not present or cannot be removed.
    bool unplug(const QString& strSysName, Removal removal = Removal::Move);

    // Writes the device's folder at strDir (created if missing).
    static bool writeDevice(const QString& strDir, const UsbDeviceSpec& device, QString* pError);
    // strDevRoot/strName as a symbolic link to strTarget, replacing what was there.
    static bool linkNode(const QString& strDevRoot, const QString& strName, const QString& strTarget, QString* pError);

private:
    bool fail(const QString& strError);
    bool moveDirectory(const QString& strFrom, const QString& strTo);
    bool removeDirectory(const QString& strPath);

    QString m_strSysRoot;
    QString m_strStagingDir;
    QString m_strError;
};
