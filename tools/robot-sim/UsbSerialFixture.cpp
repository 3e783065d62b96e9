#include "UsbSerialFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* const kDeviceName = "1-1";
const char* const kTtyName = "ttyUSB0";

bool writeFile(const QString& strPath, const QByteArray& content, QString& strError)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        strError = QStringLiteral("cannot write %1: %2").arg(strPath, file.errorString());
        return false;
    }
    return true;
}

bool makePath(const QString& strPath, QString& strError)
{
    if (QDir().mkpath(strPath))
        return true;
    strError = QStringLiteral("cannot create %1").arg(strPath);
    return false;
}

} // namespace

UsbSerialFixture::UsbSerialFixture(const QString& strRoot)
    : m_strRoot(QDir(strRoot).absolutePath())
{
}

UsbSerialFixture::~UsbSerialFixture() = default;

QString UsbSerialFixture::sysRoot() const { return m_strRoot + QStringLiteral("/sys"); }
QString UsbSerialFixture::devRoot() const { return m_strRoot + QStringLiteral("/dev"); }
QString UsbSerialFixture::ttyName() const { return QLatin1String(kTtyName); }
QString UsbSerialFixture::product() { return QStringLiteral("Tavrel Robot Simulator"); }
QString UsbSerialFixture::serial() { return QStringLiteral("TAVSIM01"); }
QString UsbSerialFixture::devicePath() const { return sysRoot() + QStringLiteral("/bus/usb/devices/") + QLatin1String(kDeviceName); }
QString UsbSerialFixture::stagingPath() const { return m_strRoot + QStringLiteral("/.staging/") + QLatin1String(kDeviceName); }
QString UsbSerialFixture::nodePath() const { return devRoot() + QLatin1Char('/') + QLatin1String(kTtyName); }

bool UsbSerialFixture::prepare(QString& strError)
{
    if (!makePath(m_strRoot, strError) || !claimRoot(strError))
        return false;
    if (!makePath(sysRoot() + QStringLiteral("/bus/usb/devices"), strError) || !makePath(devRoot(), strError)
        || !makePath(m_strRoot + QStringLiteral("/.staging"), strError))
        return false;
    // Left over from a simulator that did not end cleanly: its device and
    // its node (which names a pseudo-terminal that is gone) are rebuilt.
    return unplug(strError);
}

// Two simulators in one tree would unplug each other's device and share one
// node. A lock left by one that was killed names a process that is gone,
// and is taken over.
bool UsbSerialFixture::claimRoot(QString& strError)
{
    const QString strLockPath = m_strRoot + QStringLiteral("/robot-sim.lock");
    m_pRootLock = std::make_unique<QLockFile>(strLockPath);
    m_pRootLock->setStaleLockTime(0);
    if (m_pRootLock->tryLock(0))
        return true;
    qint64 nPid = 0;
    QString strHost;
    QString strApp;
    if (m_pRootLock->error() == QLockFile::LockFailedError && m_pRootLock->getLockInfo(&nPid, &strHost, &strApp))
        strError = QStringLiteral("%1 is in use by another robot-sim (pid %2); give each robot-sim its own --root")
                       .arg(m_strRoot)
                       .arg(nPid);
    else
        strError = QStringLiteral("cannot lock %1").arg(strLockPath);
    m_pRootLock.reset();
    return false;
}

bool UsbSerialFixture::plug(const QString& strNodeTarget, QString& strError)
{
    if (!removeTree(stagingPath(), strError) || !writeDeviceFiles(stagingPath(), strError))
        return false;
    QFile::remove(nodePath());
    if (!QFile::link(strNodeTarget, nodePath())) {
        strError = QStringLiteral("cannot link %1 to %2").arg(nodePath(), strNodeTarget);
        return false;
    }
    // The node exists before the device appears, as with the kernel.
    if (std::rename(QFile::encodeName(stagingPath()).constData(), QFile::encodeName(devicePath()).constData()) != 0) {
        strError = QStringLiteral("cannot move the device into %1: %2").arg(devicePath(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool UsbSerialFixture::unplug(QString& strError)
{
    if (QFileInfo::exists(devicePath())) {
        if (!removeTree(stagingPath(), strError))
            return false;
        if (std::rename(QFile::encodeName(devicePath()).constData(), QFile::encodeName(stagingPath()).constData()) != 0) {
            strError = QStringLiteral("cannot remove %1: %2").arg(devicePath(), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    const QFileInfo node(nodePath());
    if ((node.exists() || node.isSymLink()) && !QFile::remove(nodePath())) {
        strError = QStringLiteral("cannot remove %1").arg(nodePath());
        return false;
    }
    return removeTree(stagingPath(), strError);
}

bool UsbSerialFixture::writeDeviceFiles(const QString& strDir, QString& strError) const
{
    const QString strInterface = strDir + QStringLiteral("/") + QLatin1String(kDeviceName) + QStringLiteral(":1.0");
    const QString strTty = strInterface + QStringLiteral("/") + QLatin1String(kTtyName) + QStringLiteral("/tty/") + QLatin1String(kTtyName);
    if (!makePath(strTty, strError))
        return false;
    const struct {
        QString strPath;
        QByteArray content;
    } files[] = {
        {strDir + "/idVendor", "0403\n"},
        {strDir + "/idProduct", "6001\n"},
        {strDir + "/bcdDevice", "0600\n"},
        {strDir + "/manufacturer", "Tavrel\n"},
        {strDir + "/product", product().toUtf8() + "\n"},
        {strDir + "/serial", serial().toUtf8() + "\n"},
        {strDir + "/uevent", "DEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=403/6001/600\nBUSNUM=001\nDEVNUM=002\n"},
        {strInterface + "/uevent", "DEVTYPE=usb_interface\nDRIVER=ftdi_sio\nPRODUCT=403/6001/600\nINTERFACE=255/255/255\n"},
        {strTty + "/dev", "188:0\n"},
        {strTty + "/uevent", QByteArray("MAJOR=188\nMINOR=0\nDEVNAME=") + kTtyName + "\n"},
    };
    for (const auto& file : files) {
        if (!writeFile(file.strPath, file.content, strError))
            return false;
    }
    return true;
}

bool UsbSerialFixture::removeTree(const QString& strPath, QString& strError) const
{
    QDir dir(strPath);
    if (!dir.exists() || dir.removeRecursively())
        return true;
    strError = QStringLiteral("cannot remove %1").arg(strPath);
    return false;
}
