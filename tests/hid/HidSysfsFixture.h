#pragma once

#include <QByteArray>
#include <QString>

namespace HidSysfsFixture {

// The robot's HID device (0483:5750) laid out as the kernel lays it out
// under <strSysRoot>/bus/usb/devices/<strUsbName>, with its hidraw node
// strNode and, unless empty, the report descriptor. False when a file
// cannot be written.
bool addDevice(const QString& strSysRoot, const QString& strUsbName, const QString& strNode,
               const QByteArray& reportDescriptor);

// A vendor-defined descriptor with input and output reports of nBytes
// bytes and no report ids, as the robot has.
QByteArray vendorDescriptor(int nBytes);

} // namespace HidSysfsFixture
