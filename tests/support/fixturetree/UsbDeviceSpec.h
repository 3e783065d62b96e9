#pragma once

#include <QByteArray>
#include <QString>

// A USB device as it appears under $SYS/bus/usb/devices/<sysName>. The
// defaults are the robot's USB-serial adapter. An attribute left null is
// not written (a device without a serial number has no serial file).
struct UsbDeviceSpec {
    QString sysName = QStringLiteral("1-1");
    QString vid = QStringLiteral("0403");
    QString pid = QStringLiteral("6001");
    QString rev = QStringLiteral("0600");
    QString serial = QStringLiteral("A50285BI");
    QString manufacturer = QStringLiteral("FTDI");
    QString product = QStringLiteral("FT232R USB UART");
    // Empty: a device without a serial port.
    QString ttyName = QStringLiteral("ttyUSB0");
    // cdc_acm puts its tty at <intf>/tty/<name>, usb-serial at <intf>/<name>/tty/<name>.
    bool cdcAcm = false;
    // Not empty: a HID interface with this hidraw node.
    QString hidrawName;
    // Written as the HID interface's report_descriptor when not empty.
    QByteArray reportDescriptor;

    // One more of the robot's USB-serial adapters: at another place in the
    // tree, with another tty and serial number.
    static UsbDeviceSpec serialRobot(const QString& strSysName, const QString& strTtyName, const QString& strSerial)
    {
        UsbDeviceSpec spec;
        spec.sysName = strSysName;
        spec.ttyName = strTtyName;
        spec.serial = strSerial;
        return spec;
    }
};
