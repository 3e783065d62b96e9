// Device interfaces as a Windows client sees them: the interface class and the
// device path ("\\?\USB#VID_0403&PID_6001#A50285BI#{a5dcbf10-...}").
#pragma once

#include "Win32Types.h"

#include <QString>
#include <QVector>

struct DeviceInterface {
    GUID classGuid;
    QString path;
};

class DeviceInterfacePath
{
public:
    // A USB device from its sysfs attributes. The instance part is the serial
    // number when the device reports one, else its sysfs name (Windows falls
    // back to a port-based id in the same way). False when the ids are not
    // four hexadecimal digits each, as for a device whose attributes are gone.
    static bool forUsbDevice(const QString& strVid, const QString& strPid, const QString& strSerial,
                             const QString& strSysName, DeviceInterface* pOut);

    // A HID device from the sysfs name of the kernel's HID node, which
    // carries bus, vendor and product: "0003:0483:5750.0004". False when the
    // name does not have that form.
    static bool forHidDevice(const QString& strHidDeviceName, DeviceInterface* pOut);

    // "{a5dcbf10-6530-11d2-901f-00c04fb951ed}", lower case as Windows writes
    // it in device paths.
    static QString guidText(const GUID& guid);

private:
    static QString makePath(const QString& strBus, const QString& strVid, const QString& strPid,
                            const QString& strInstance, const GUID& classGuid);
    // An instance id must not contain the path's separators nor anything a
    // Windows instance id cannot hold.
    static QString safeInstance(const QString& strText);
    static bool isHexId(const QString& strText);
};
