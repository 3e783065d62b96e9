#pragma once

#include <QString>

// USB devices in a tree laid out like sysfs. A device is written complete
// beside the tree and moved into bus/usb/devices in one rename, as the
// kernel makes a device appear at once.
namespace UsbFixture {

enum class Child { None, Tty, Hidraw };

struct Device {
    QString strName;     // "1-1"
    QString strVid;      // "0403"
    QString strPid;      // "6001"
    QString strSerial;   // not written when empty
    Child child = Child::None;
};

QString devicesDir(const QString& strSysRoot);

// False when a file cannot be written or the entry exists already.
bool plug(const QString& strSysRoot, const Device& device);

// Moves the entry out of bus/usb/devices in one rename, then deletes it.
bool unplugByMove(const QString& strSysRoot, const QString& strName);

// Deletes the entry in place, deepest files first, as rm -r does.
bool unplugByDelete(const QString& strSysRoot, const QString& strName);

} // namespace UsbFixture
