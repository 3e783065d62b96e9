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
// In every root robot-sim made: the sign that what is in it may be rebuilt.
const char* const kMarkerName = ".robot-sim-root";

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
    , m_tree(m_strRoot + QStringLiteral("/sys"), m_strRoot + QStringLiteral("/.staging"))
{
}

UsbSerialFixture::~UsbSerialFixture() = default;

QString UsbSerialFixture::sysRoot() const { return m_strRoot + QStringLiteral("/sys"); }
QString UsbSerialFixture::devRoot() const { return m_strRoot + QStringLiteral("/dev"); }
QString UsbSerialFixture::ttyName() const { return QLatin1String(kTtyName); }
QString UsbSerialFixture::product() { return QStringLiteral("Tavrel Robot Simulator"); }
QString UsbSerialFixture::serial() { return QStringLiteral("TAVSIM01"); }
QString UsbSerialFixture::nodePath() const { return devRoot() + QLatin1Char('/') + QLatin1String(kTtyName); }

bool UsbSerialFixture::prepare(QString& strError)
{
    if (!checkRootIsOurs(strError) || !makePath(m_strRoot, strError) || !markRoot(strError) || !claimRoot(strError))
        return false;
    if (!m_tree.prepare()) {
        strError = m_tree.errorString();
        return false;
    }
    if (!makePath(devRoot(), strError))
        return false;
    // Left over from a simulator that did not end cleanly: its device and
    // its node (which names a pseudo-terminal that is gone) are rebuilt.
    return unplug(strError);
}

// The tree is rebuilt in place, removing what is there: only in a folder
// that is empty or that robot-sim made.
bool UsbSerialFixture::checkRootIsOurs(QString& strError) const
{
    const QDir root(m_strRoot);
    if (!root.exists() || root.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return true;
    if (QFileInfo(root.filePath(QLatin1String(kMarkerName))).isFile())
        return true;
    strError = QStringLiteral("%1 is not empty and was not made by robot-sim (it has no %2); give an empty or new folder as --root")
                   .arg(m_strRoot, QLatin1String(kMarkerName));
    return false;
}

bool UsbSerialFixture::markRoot(QString& strError) const
{
    QFile marker(QDir(m_strRoot).filePath(QLatin1String(kMarkerName)));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && marker.write("A device tree of robot-sim's; robot-sim may remove and rebuild what is in this folder.\n") > 0)
        return true;
    strError = QStringLiteral("cannot create %1: %2").arg(marker.fileName(), marker.errorString());
    return false;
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

UsbDeviceSpec UsbSerialFixture::robotDevice()
{
    UsbDeviceSpec device;
    device.sysName = QLatin1String(kDeviceName);
    device.manufacturer = QStringLiteral("Tavrel");
    device.product = product();
    device.serial = serial();
    device.ttyName = QLatin1String(kTtyName);
    return device;
}

bool UsbSerialFixture::plug(const QString& strNodeTarget, QString& strError)
{
    // The node exists before the device appears, as with the kernel.
    if (!SysfsFixtureTree::linkNode(devRoot(), ttyName(), strNodeTarget, &strError))
        return false;
    if (!m_tree.plug(robotDevice())) {
        strError = m_tree.errorString();
        return false;
    }
    return true;
}

bool UsbSerialFixture::unplug(QString& strError)
{
    if (m_tree.isPresent(QLatin1String(kDeviceName)) && !m_tree.unplug(QLatin1String(kDeviceName))) {
        strError = m_tree.errorString();
        return false;
    }
    const QFileInfo node(nodePath());
    if ((node.exists() || node.isSymLink()) && !QFile::remove(nodePath())) {
        strError = QStringLiteral("cannot remove %1").arg(nodePath());
        return false;
    }
    return true;
}
