/*
 * Lists the terminals of the present USB devices whose hexadecimal ids match, sorted by
 * UsbSerialPortBefore. A device with several terminals gives one entry for each.
 */
#include "private/UsbSerialPorts.h"

#include "SysfsUsbTree.h"

#include <algorithm>

QList<UsbSerialPort> UsbSerialPortsOf(unsigned long nVid, unsigned long nPid)
{
    QList<UsbSerialPort> ports;
    const SysfsUsbTree tree(SysfsUsbTree::rootFromEnvironment());
    for (const SysfsUsbDevice& device : tree.presentDevices()) {
        // Text that does not parse converts to 0, which would match an id of 0 without these
        // flags.
        bool bVidOk = false;
        bool bPidOk = false;
        if (device.strVid.toULong(&bVidOk, 16) != nVid || device.strPid.toULong(&bPidOk, 16) != nPid || !bVidOk
            || !bPidOk)
            continue;
        // The serial file is the USB device's own: every port of it shares it.
        for (const QString& strTty : device.ttyNames)
            ports << UsbSerialPort{strTty, device.strSerial};
    }
    std::sort(ports.begin(), ports.end(), UsbSerialPortBefore);
    return ports;
}
