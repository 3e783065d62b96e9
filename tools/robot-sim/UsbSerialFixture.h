#pragma once

#include "SysfsFixtureTree.h"

#include <QString>

#include <memory>

class QLockFile;

// The robots' USB-serial adapters (0403:6001, ftdi_sio) as a tree laid out
// like sysfs, plus their device nodes. Robot n (from 1) is the device 1-n
// with the serial number TAVSIM0n and the node ttyUSB(n-1):
//   ROOT/sys/bus/usb/devices/1-1/{idVendor,idProduct,serial,...}
//   ROOT/sys/bus/usb/devices/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/{dev,uevent}
//   ROOT/dev/ttyUSB0 -> the pseudo-terminal's slave
// One simulator per root: prepare refuses a root another one holds, and a
// non-empty root without the marker file (.robot-sim-root) robot-sim leaves
// in every root it makes, and a root with a link where its tree goes.
// The tree itself is written by SysfsFixtureTree, as the tests' trees are.
class UsbSerialFixture
{
public:
    explicit UsbSerialFixture(const QString& strRoot);
    ~UsbSerialFixture();

    // The most robots one tree holds: serial numbers have two digits.
    static const int kMaxRobots = 99;

    bool prepare(QString& strError);
    bool plug(int nRobot, const QString& strNodeTarget, QString& strError);
    bool unplug(int nRobot, QString& strError);

    QString sysRoot() const;
    QString devRoot() const;
    static QString ttyName(int nRobot);
    static QString product();
    static QString serial(int nRobot);

private:
    QString nodePath(int nRobot) const;
    static QString deviceName(int nRobot);
    static UsbDeviceSpec robotDevice(int nRobot);
    bool removeLeftovers(QString& strError);
    bool claimRoot(QString& strError);
    bool checkRootIsOurs(QString& strError) const;
    bool checkNoLinks(QString& strError) const;
    bool markRoot(QString& strError) const;

    QString m_strRoot;
    SysfsFixtureTree m_tree;
    // Held while this simulator uses the root.
    std::unique_ptr<QLockFile> m_pRootLock;
};
