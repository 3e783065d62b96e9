#pragma once

#include "QelRobotControllerGlobal.h"

#include <QByteArray>
#include <QString>

// What the HID transport needs to know about a device's report descriptor.
// Windows fills every output report up to the device's report length;
// hidraw sends exactly what it is given, so the transport pads by itself
// with the length found here.
class QELROBOTCONTROLLER_EXPORT CHidReportDescriptor
{
public:
    // Bytes of the largest output report, report id not counted; 0 when the
    // descriptor declares no output report or cannot be parsed.
    static int largestOutputReportBytes(const QByteArray& descriptor);

    // The report descriptor of the HID device behind a hidraw node
    // ("/dev/hidraw0"), read from the USB devices of $TAVREL_SYSFS_ROOT
    // (default /sys); empty when the node is not a hidraw node or no
    // descriptor is found.
    static QByteArray readForHidrawNode(const QString& strNodePath);
};
