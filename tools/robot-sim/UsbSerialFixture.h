#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The robot's USB-serial adapter (0403:6001, ftdi_sio) as a tree laid out
// like sysfs, plus its device node:
//   ROOT/sys/bus/usb/devices/1-1/{idVendor,idProduct,...}
//   ROOT/sys/bus/usb/devices/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/{dev,uevent}
//   ROOT/dev/ttyUSB0 -> the pseudo-terminal's slave
// One simulator per root: prepare refuses a root another one holds.
// Plugging writes the device folder aside and moves it into place in one
// rename, so a watcher sees one complete arrival; unplugging moves it out
// before deleting it.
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
    QString devicePath() const;
    QString stagingPath() const;
    QString nodePath() const;
    bool writeDeviceFiles(const QString& strDir, QString& strError) const;
    bool removeTree(const QString& strPath, QString& strError) const;
    bool claimRoot(QString& strError);

    QString m_strRoot;
    // Held while this simulator uses the root.
    std::unique_ptr<QLockFile> m_pRootLock;
};
