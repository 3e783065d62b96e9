#pragma once

#include "QelRobotControllerGlobal.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

// One robot device present on the machine, as the link would open it.
struct QELROBOTCONTROLLER_EXPORT RobotDevice {
    Q_DECLARE_TR_FUNCTIONS(RobotDevice)

public:
    // The device table's port types (DEVIDTYPE::nPortType).
    enum class Kind { Serial = 0, Hid = 1 };

    Kind kind = Kind::Serial;
    unsigned int nVid = 0;
    unsigned int nPid = 0;
    // The serial port's name ("ttyUSB0", "COM3") or the HID device's path.
    QString strPort;
    // The USB device's serial number; empty where the device or the system
    // does not tell it.
    QString strSerialNumber;
    // The robot model's label from the model table; empty when unknown.
    QString strModel;

    QString kindText() const;  // "serial" or "hid"
    QString usbId() const;     // "0403:6001"
    // "serial 0403:6001 ttyUSB0", the same in every language (tavrelctl list).
    QString describe() const;
    // The device in the user's words, as every client shows it:
    // "USB-serial 0403:6001 ttyUSB0 (serial number A50285BI)"; translated.
    QString text() const;
    // The device node's name: "ttyUSB0", "COM3", "hidraw0".
    QString node() const;
    // The node's path as the link opens it ("/dev/ttyUSB0", a HID path).
    QString nodePath() const;
    // Whether strSpec names this device: its serial number, its node's name
    // or a path to its node (a link to it counts). An empty spec names none.
    bool matches(const QString& strSpec) const;
    bool isSameDevice(const RobotDevice& other) const;

    // The robot devices present, in the order the link tries them.
    static QList<RobotDevice> present();
    // Those of devices that strSpec names, in their order; all of them for
    // an empty spec.
    static QList<RobotDevice> matching(const QList<RobotDevice>& devices, const QString& strSpec);
    // Whether strSpec names more than one of devices: cloned adapters share
    // a serial number, and a serial number may be another robot's node.
    static bool isAmbiguous(const QList<RobotDevice>& devices, const QString& strSpec);
    // The devices a link may open for strSpec: those matching() gives, but
    // none for an ambiguous spec, which is refused rather than guessed at.
    static QList<RobotDevice> chosen(const QList<RobotDevice>& devices, const QString& strSpec);
    // "serial 0403:6001 ttyUSB0 A50285BI, hid 0483:5750 hidraw0": the
    // devices as a user tells them apart.
    static QString listText(const QList<RobotDevice>& devices);
    // What the link looks for: "HID 0483:5750 and USB-serial 0403:6001";
    // translated.
    static QString lookedForText();
    // The same as devices with kind and ids only, for a client's own words.
    static QList<RobotDevice> lookedFor();
};
