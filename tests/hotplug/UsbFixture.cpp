/*
 * Builds and removes fake USB device directories below a given sysfs root. plug() fills a staging
 * directory under devices and renames it into bus/usb/devices, so a watcher of that directory does
 * not meet a half-written entry. The directory returned by devicesDir() has to exist already,
 * because plug() creates just the staging path. The functions share no state and report failure by
 * returning false.
 */
#include "UsbFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
bool writeFile(const QString& strPath, const QByteArray& content)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString stagingDir(const QString& strSysRoot, const QString& strName)
{
    return QDir(strSysRoot).filePath(QStringLiteral("devices/staging-") + strName);
}

// Adds the interface directory below the device. For "1-1" with a Tty child the file written is
// 1-1:1.0/ttyUSB0/tty/ttyUSB0/dev, relative to strDir. Child::None writes nothing and counts as
// success.
bool writeChild(const QString& strDir, const UsbFixture::Device& device)
{
    const QString strInterface = strDir + QLatin1Char('/') + device.strName + QStringLiteral(":1.0");
    if (device.child == UsbFixture::Child::Tty) {
        const QString strTty = strInterface + QStringLiteral("/ttyUSB0/tty/ttyUSB0");
        return QDir().mkpath(strTty) && writeFile(strTty + QStringLiteral("/dev"), "188:0\n");
    }
    if (device.child == UsbFixture::Child::Hidraw) {
        // The ids are upper-cased here, although idVendor and idProduct are written as given. 0483
        // and 5750 give the directory 0003:0483:5750.0001.
        const QString strHid = strInterface + QStringLiteral("/0003:%1:%2.0001").arg(device.strVid.toUpper(), device.strPid.toUpper());
        const QString strNode = strHid + QStringLiteral("/hidraw/hidraw0");
        return QDir().mkpath(strNode) && writeFile(strNode + QStringLiteral("/dev"), "240:0\n");
    }
    return true;
}
}

namespace UsbFixture {

QString devicesDir(const QString& strSysRoot)
{
    return QDir(strSysRoot).filePath(QStringLiteral("bus/usb/devices"));
}

bool plug(const QString& strSysRoot, const Device& device)
{
    const QString strStaging = stagingDir(strSysRoot, device.strName);
    const QString strTarget = devicesDir(strSysRoot) + QLatin1Char('/') + device.strName;
    // An entry of the same name is refused before anything is written, so the existing device
    // stays as it is.
    if (QFileInfo::exists(strTarget) || !QDir().mkpath(strStaging))
        return false;
    bool bOk = writeFile(strStaging + QStringLiteral("/idVendor"), device.strVid.toLatin1() + '\n')
               && writeFile(strStaging + QStringLiteral("/idProduct"), device.strPid.toLatin1() + '\n')
               && writeFile(strStaging + QStringLiteral("/bcdDevice"), "0600\n")
               && writeFile(strStaging + QStringLiteral("/manufacturer"), "Tavrel\n")
               && writeFile(strStaging + QStringLiteral("/product"), "Tavrel Robot\n")
               && writeChild(strStaging, device);
    if (bOk && !device.strSerial.isEmpty())
        bOk = writeFile(strStaging + QStringLiteral("/serial"), device.strSerial.toUtf8() + '\n');
    // The rename comes last and only after every write has succeeded, so an incomplete device
    // stays in staging.
    return bOk && QDir().rename(strStaging, strTarget);
}

bool unplugByMove(const QString& strSysRoot, const QString& strName)
{
    // The "-gone" suffix keeps this path apart from the one plug() stages in: staging-1-1-gone
    // beside staging-1-1.
    const QString strGone = stagingDir(strSysRoot, strName + QStringLiteral("-gone"));
    return QDir().rename(devicesDir(strSysRoot) + QLatin1Char('/') + strName, strGone)
           && QDir(strGone).removeRecursively();
}

bool unplugByDelete(const QString& strSysRoot, const QString& strName)
{
    return QDir(devicesDir(strSysRoot) + QLatin1Char('/') + strName).removeRecursively();
}

} // namespace UsbFixture
