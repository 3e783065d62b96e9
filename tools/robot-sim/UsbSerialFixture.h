#pragma once

#include "SysfsFixtureTree.h"

#include <QString>

#include <memory>

class QLockFile;

// The robot's USB-serial adapter (0403:6001, ftdi_sio) as a tree laid out
// like sysfs, plus its device node:
//   ROOT/sys/bus/usb/devices/1-1/{idVendor,idProduct,...}
//   ROOT/sys/bus/usb/devices/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/{dev,uevent}
//   ROOT/dev/ttyUSB0 -> the pseudo-terminal's slave
// One simulator per root: prepare refuses a root another one holds, and a
// non-empty root without the marker file (.robot-sim-root) robot-sim leaves
// in every root it makes.
// The tree itself is written by SysfsFixtureTree, as the tests' trees are.
class UsbSerialFixture
{
public:
    explicit UsbSerialFixture(const QString& strRoot);
    ~UsbSerialFixture();

    bool prepare(QString& strError);
    bool plug(const QString& strNodeTarget, QString& strError);
    bool unplug(QString& strError);

    QString sysRoot() const;
    QString devRoot() const;
    QString ttyName() const;
    static QString product();
    static QString serial();

private:
    QString nodePath() const;
    static UsbDeviceSpec robotDevice();
    bool claimRoot(QString& strError);
    bool checkRootIsOurs(QString& strError) const;
    bool markRoot(QString& strError) const;

    QString m_strRoot;
    SysfsFixtureTree m_tree;
    // Held while this simulator uses the root.
    std::unique_ptr<QLockFile> m_pRootLock;
};
