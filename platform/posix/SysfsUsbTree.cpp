/*
 * Reads USB devices and their serial and HID nodes from a sysfs tree. Device entries are listed by
 * name, and for each one the attributes are read and its interface directories searched for tty
 * and hidraw children. Only the devices directory path is stored, so every call looks at the tree
 * afresh and a device may vanish between two calls. Missing directories and attributes show up as
 * empty results, not as errors.
 */
#include "SysfsUsbTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SysfsUsbTree::SysfsUsbTree(const QString& strSysfsRoot)
    : m_strDevicesDir(strSysfsRoot + QStringLiteral("/bus/usb/devices"))
{
}

QString SysfsUsbTree::rootFromEnvironment()
{
    // An unset variable and an empty one both select the real /sys.
    const QString strRoot = qEnvironmentVariable("TAVREL_SYSFS_ROOT");
    return strRoot.isEmpty() ? QStringLiteral("/sys") : strRoot;
}

QString SysfsUsbTree::devicesDir() const
{
    return m_strDevicesDir;
}

QStringList SysfsUsbTree::entryNames() const
{
    return subdirectories(m_strDevicesDir);
}

bool SysfsUsbTree::readDevice(const QString& strSysName, SysfsUsbDevice* pDevice) const
{
    const QString strDir = m_strDevicesDir + QLatin1Char('/') + strSysName;
    if (!QFileInfo(strDir).isDir())
        return false;
    SysfsUsbDevice device;
    // The vendor id doubles as the test for a device: interface entries such as 1-2:1.0 are listed
    // in the same directory but have no idVendor. *pDevice is written only once everything has
    // been read.
    device.strVid = readAttribute(strDir, "idVendor");
    if (device.strVid.isEmpty())
        return false;
    device.strSysName = strSysName;
    device.strPid = readAttribute(strDir, "idProduct");
    device.strRev = readAttribute(strDir, "bcdDevice");
    device.strSerial = readAttribute(strDir, "serial");
    device.strProduct = readAttribute(strDir, "product");
    device.ttyNames = ttyNamesOf(strSysName);
    device.hidDevices = hidDevicesOf(strSysName);
    *pDevice = device;
    return true;
}

QVector<SysfsUsbDevice> SysfsUsbTree::presentDevices() const
{
    QVector<SysfsUsbDevice> devices;
    for (const QString& strName : entryNames()) {
        SysfsUsbDevice device;
        if (readDevice(strName, &device))
            devices.push_back(device);
    }
    return devices;
}

// Searches each device's interfaces for a HID directory that holds the node: hidraw3 matches
// <interface>/<hid>/hidraw/hidraw3. The first match wins, and no match gives an empty string.
QString SysfsUsbTree::hidDeviceDirOf(const QString& strHidrawNode) const
{
    for (const QString& strName : entryNames()) {
        for (const QString& strInterface : interfaceDirs(strName)) {
            for (const QString& strHid : subdirectories(strInterface)) {
                const QString strHidDir = strInterface + QLatin1Char('/') + strHid;
                if (QFileInfo(strHidDir + QStringLiteral("/hidraw/") + strHidrawNode).isDir())
                    return strHidDir;
            }
        }
    }
    return QString();
}

// <device>/<device>:<config>.<interface>
QStringList SysfsUsbTree::interfaceDirs(const QString& strSysName) const
{
    const QString strDir = m_strDevicesDir + QLatin1Char('/') + strSysName;
    // Matched by hand, not by a name filter: the device's name could hold
    // a filter's wildcards.
    const QString strPrefix = strSysName + QLatin1Char(':');
    QStringList dirs;
    for (const QString& strInterface : subdirectories(strDir)) {
        // The colon in the prefix matters: for 1-2 it accepts 1-2:1.0 but refuses 1-2.4, a device
        // plugged in behind that one.
        if (strInterface.startsWith(strPrefix))
            dirs << strDir + QLatin1Char('/') + strInterface;
    }
    return dirs;
}

QStringList SysfsUsbTree::ttyNamesOf(const QString& strSysName) const
{
    QStringList names;
    for (const QString& strInterface : interfaceDirs(strSysName)) {
        const QString strTtyDir = strInterface + QStringLiteral("/tty");
        // Drivers use two layouts: tty/ttyACM0 below the interface, or ttyUSB0 directly in it. The
        // first must be tested first, since the pattern tty* would also match the directory named
        // tty.
        if (QFileInfo(strTtyDir).isDir())
            names += subdirectories(strTtyDir);
        else
            names += subdirectories(strInterface, {QStringLiteral("tty*")});
    }
    return names;
}

// <interface>/<bus>:<vid>:<pid>.<n>/hidraw/hidrawN
QStringList SysfsUsbTree::hidDevicesOf(const QString& strSysName) const
{
    QStringList names;
    for (const QString& strInterface : interfaceDirs(strSysName)) {
        for (const QString& strHid : subdirectories(strInterface)) {
            // A HID directory without a hidraw child is left out, as it has no node to open.
            if (!subdirectories(strInterface + QLatin1Char('/') + strHid + QStringLiteral("/hidraw"), {QStringLiteral("hidraw*")}).isEmpty())
                names << strHid;
        }
    }
    return names;
}

QString SysfsUsbTree::readAttribute(const QString& strDir, const char* pszName)
{
    // Opened without blocking and read only when regular (as sysfs attributes
    // are): a FIFO or a device planted in the tree would otherwise hold the
    // caller on the open or the read, where no signal reaches it.
    const QByteArray path = QFile::encodeName(strDir + QLatin1Char('/') + QLatin1String(pszName));
    const int nFd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0)
        return QString();
    // Attributes are short; a bounded read keeps a broken tree cheap.
    char buffer[256];
    // Stays negative when the file is not regular, which leads to the empty result below.
    ssize_t nRead = -1;
    struct stat info {};
    // Checking the open descriptor instead of the path ensures that the file tested is the one
    // read.
    if (::fstat(nFd, &info) == 0 && S_ISREG(info.st_mode)) {
        do
            nRead = ::read(nFd, buffer, sizeof(buffer));
        while (nRead < 0 && errno == EINTR);
    }
    ::close(nFd);
    // Trimming removes the newline that ends a sysfs attribute: "0403\n" becomes "0403". A
    // missing, unreadable or blank attribute all give an empty string, and text beyond 256 bytes
    // is cut off.
    return nRead > 0 ? QString::fromUtf8(buffer, static_cast<int>(nRead)).trimmed() : QString();
}

QStringList SysfsUsbTree::subdirectories(const QString& strDir, const QStringList& nameFilters)
{
    // QDir::Dirs includes links to directories, which is what the entries of /sys/bus/usb/devices
    // are. Sorting by name makes the order repeatable, though textual: 1-10 comes before 1-2.
    return QDir(strDir).entryList(nameFilters, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}
