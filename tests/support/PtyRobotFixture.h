#pragma once

#include "SysfsFixtureTree.h"
#include "UsbDeviceSpec.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <termios.h>

// The robot's USB-serial adapter, played by a pseudo-terminal, in a fixture
// tree laid out like sysfs in a temporary directory. By default, while the
// fixture lives, TAVREL_SYSFS_ROOT and TAVREL_DEV_ROOT point into that tree
// (their former values come back afterwards). The device node $DEV/<tty> is
// a symlink to the pseudo-terminal's slave; the test plays the robot on the
// master.
class PtyRobotFixture
{
public:
    // How the code under test learns where the tree is.
    enum class Roots {
        // The process's environment names sysfsRoot() and devRoot().
        InEnvironment,
        // The environment is left alone: the test hands the roots on itself,
        // to a program it starts, say.
        LeftToTest,
    };

    explicit PtyRobotFixture(const UsbDeviceSpec& robot = UsbDeviceSpec(), Roots roots = Roots::InEnvironment);
    ~PtyRobotFixture();

    PtyRobotFixture(const PtyRobotFixture&) = delete;
    PtyRobotFixture& operator=(const PtyRobotFixture&) = delete;

    // False (with errorString) when the tree or the pseudo-terminal could
    // not be made.
    bool isValid() const;
    QString errorString() const;

    QString root() const;
    QString sysfsRoot() const;
    QString devRoot() const;
    const UsbDeviceSpec& robot() const;

    // Plugging makes a new pseudo-terminal, links $DEV/<tty> to it and moves
    // the complete device directory into bus/usb/devices (an arrival).
    // Unplugging removes both and closes the pseudo-terminal, so a port
    // open on it sees the line hang up. The constructor plugs.
    bool plug();
    bool unplug();
    bool isPlugged() const;
    // The robot's end closes (a crashed robot, a cut cable) while the USB
    // device stays in the tree: no removal, only a hang-up on the line.
    bool hangUp();

    // Another device in the same tree, with no pseudo-terminal behind it;
    // a tty name is listed in sysfs only.
    bool addUsbDevice(const UsbDeviceSpec& device);
    bool removeUsbDevice(const QString& strSysName);
    // A plain node $DEV/<name> linked to the robot's pseudo-terminal.
    bool linkDeviceNode(const QString& strName);
    // A second robot in this tree: other's pseudo-terminal (a fixture of
    // its own, Roots::LeftToTest) listed here as device, whose node
    // $DEV/<device.ttyName> links to it. The test plays that robot on
    // other's master.
    bool addRobot(const PtyRobotFixture& other, const UsbDeviceSpec& device);

    int masterFd() const;
    // The slave side stays open in the fixture, so the line's settings can
    // be read even while no port has it open.
    int slaveFd() const;
    QString slavePath() const;
    QString devicePath() const;
    bool slaveTermios(termios* pTermios) const;

    // Reads until nBytes arrived or nTimeoutMs passed; returns what came.
    QByteArray readFromPort(int nBytes, int nTimeoutMs) const;
    // Whatever arrives within nTimeoutMs.
    QByteArray drainFromPort(int nTimeoutMs) const;
    // Writes all bytes (waiting for room up to nTimeoutMs); false if not.
    bool writeToPort(const QByteArray& bytes, int nTimeoutMs = 5000) const;

private:
    bool fail(const QString& strError);
    bool openPseudoTerminal();
    void closePseudoTerminal();

    QTemporaryDir m_dir;
    SysfsFixtureTree m_tree;
    UsbDeviceSpec m_robot;
    QString m_strError;
    QByteArray m_oldSysfsRoot;
    QByteArray m_oldDevRoot;
    bool m_bHadSysfsRoot;
    bool m_bHadDevRoot;
    Roots m_roots;
    int m_nMaster = -1;
    int m_nSlave = -1;
    QString m_strSlavePath;
    bool m_bPlugged = false;
};
