#include "SysfsUsbTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SysfsUsbTree::SysfsUsbTree(const QString& strSysfsRoot)
    : m_strDevicesDir(strSysfsRoot + QStringLiteral("/bus/usb/devices"))
{
}

QString SysfsUsbTree::rootFromEnvironment()
{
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
    QStringList dirs;
    for (const QString& strInterface : subdirectories(strDir, {strSysName + QStringLiteral(":*")}))
        dirs << strDir + QLatin1Char('/') + strInterface;
    return dirs;
}

QStringList SysfsUsbTree::ttyNamesOf(const QString& strSysName) const
{
    QStringList names;
    for (const QString& strInterface : interfaceDirs(strSysName)) {
        const QString strTtyDir = strInterface + QStringLiteral("/tty");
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
            if (!subdirectories(strInterface + QLatin1Char('/') + strHid + QStringLiteral("/hidraw"), {QStringLiteral("hidraw*")}).isEmpty())
                names << strHid;
        }
    }
    return names;
}

QString SysfsUsbTree::readAttribute(const QString& strDir, const char* pszName)
{
    QFile file(strDir + QLatin1Char('/') + QLatin1String(pszName));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Attributes are short; a bounded read keeps a broken tree cheap.
    return QString::fromUtf8(file.read(256)).trimmed();
}

QStringList SysfsUsbTree::subdirectories(const QString& strDir, const QStringList& nameFilters)
{
    return QDir(strDir).entryList(nameFilters, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}
