#pragma once

#include "QelRobotControllerGlobal.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

// One robot device present on the machine, as the link would open it.
struct QELROBOTCONTROLLER_EXPORT RobotDevice {
    Q_DECLARE_TR_FUNCTIONS(RobotDevice)

public:
    enum Kind { Serial = 0, Hid = 1 };  // the device table's port types

    int nKind = Serial;
    unsigned int nVid = 0;
    unsigned int nPid = 0;
    // The serial port's name ("ttyUSB0", "COM3") or the HID device's path.
    QString strPort;
    // Empty where the system does not tell it.
    QString strSerialNumber;

    QString kindText() const;  // "serial" or "hid"
    QString usbId() const;     // "0403:6001"
    // "serial 0403:6001 ttyUSB0", the same in every language (tavrelctl list).
    QString describe() const;
    // The device in the user's words, as every client shows it:
    // "USB-serial 0403:6001 ttyUSB0 (serial number A50285BI)"; translated.
    QString text() const;

    // The robot devices present, in the order the link tries them.
    static QList<RobotDevice> present();
    // The first present device of the given kind; false when there is none.
    static bool firstOfKind(int nKind, RobotDevice& device);
    // What the link looks for: "HID 0483:5750 and USB-serial 0403:6001";
    // translated.
    static QString lookedForText();
    // The same as devices with kind and ids only, for a client's own words.
    static QList<RobotDevice> lookedFor();
};
