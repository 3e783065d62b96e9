// The serial ports of the robot's USB-serial devices, with each device's
// serial number. One implementation per platform (Robot/posix, Robot/win).
// Library-internal.
#pragma once

#include <QList>
#include <QString>

struct UsbSerialPort {
    QString strPort;          // "ttyUSB0", "COM3"
    QString strSerialNumber;  // empty where the device has none
};

// Every serial port of the present USB devices with these ids, ordered by
// port name (ttyUSB2 before ttyUSB10).
QList<UsbSerialPort> UsbSerialPortsOf(unsigned long nVid, unsigned long nPid);

// For the ordering: the name's letters, then its number as a number.
bool UsbSerialPortBefore(const UsbSerialPort& a, const UsbSerialPort& b);
