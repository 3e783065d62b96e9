#include "UsbSerialFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// In every root robot-sim made: the sign that what is in it may be rebuilt.
// Its first line is checked, so that an empty or foreign file of that name
// does not hand a folder over.
const char* const kMarkerName = ".robot-sim-root";
const char* const kMarkerText =
    "A device tree of robot-sim's; robot-sim may remove and rebuild what is in this folder.\n";

// The places of the tree in the root, each of which a link would lead
// elsewhere: the device folders, and the ones robot-sim clears and fills.
const char* const kTreePlaces[] = {".robot-sim-root", "robot-sim.lock", ".staging",           "dev", "sys",
                                   "sys/bus",         "sys/bus/usb",    "sys/bus/usb/devices"};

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
QString UsbSerialFixture::ttyName(int nRobot) { return QStringLiteral("ttyUSB%1").arg(nRobot - 1); }
QString UsbSerialFixture::product() { return QStringLiteral("Tavrel Robot Simulator"); }
QString UsbSerialFixture::serial(int nRobot) { return QStringLiteral("TAVSIM%1").arg(nRobot, 2, 10, QLatin1Char('0')); }
QString UsbSerialFixture::deviceName(int nRobot) { return QStringLiteral("1-%1").arg(nRobot); }
QString UsbSerialFixture::nodePath(int nRobot) const { return devRoot() + QLatin1Char('/') + ttyName(nRobot); }

bool UsbSerialFixture::prepare(QString& strError)
{
    if (!checkRootIsOurs(strError) || !checkNoLinks(strError) || !makePath(m_strRoot, strError) || !markRoot(strError)
        || !claimRoot(strError))
        return false;
    if (!m_tree.prepare()) {
        strError = m_tree.errorString();
        return false;
    }
    if (!makePath(devRoot(), strError))
        return false;
    return removeLeftovers(strError);
}

// Left over from a simulator that did not end cleanly, perhaps with more
// robots than this one: its devices, and its nodes (which name
// pseudo-terminals that are gone), would pass for robots that are not there.
bool UsbSerialFixture::removeLeftovers(QString& strError)
{
    const QDir devices(m_tree.devicesDir());
    for (const QString& strName : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!m_tree.unplug(strName)) {
            strError = m_tree.errorString();
            return false;
        }
    }
    const QDir nodes(devRoot());
    for (const QString& strName : nodes.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!QFile::remove(nodes.filePath(strName))) {
            strError = QStringLiteral("cannot remove %1").arg(nodes.filePath(strName));
            return false;
        }
    }
    return true;
}

// The tree is rebuilt in place, removing what is there: only in a folder
// that is empty or that robot-sim made.
bool UsbSerialFixture::checkRootIsOurs(QString& strError) const
{
    const QDir root(m_strRoot);
    if (!root.exists() || root.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return true;
    QFile marker(root.filePath(QLatin1String(kMarkerName)));
    if (QFileInfo(marker).isFile() && !QFileInfo(marker).isSymLink() && marker.open(QIODevice::ReadOnly)
        && marker.readLine() == kMarkerText)
        return true;
    strError = QStringLiteral("%1 is not empty and was not made by robot-sim (it has no %2 of robot-sim's); give an "
                              "empty or new folder as --root")
                   .arg(m_strRoot, QLatin1String(kMarkerName));
    return false;
}

// Clearing and building the tree never reaches through a link: a root that
// holds one where the tree goes is refused, and its link's target left alone.
bool UsbSerialFixture::checkNoLinks(QString& strError) const
{
    const QDir root(m_strRoot);
    QStringList places;
    for (const char* pszPlace : kTreePlaces)
        places << QLatin1String(pszPlace);
    for (const QString& strFolder : {QStringLiteral(".staging"), QStringLiteral("sys/bus/usb/devices")}) {
        const QFileInfo folder(root.filePath(strFolder));
        if (folder.isDir() && !folder.isSymLink()) {
            const QDir entries(folder.filePath());
            for (const QString& strName :
                 entries.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden))
                places << strFolder + QLatin1Char('/') + strName;
        }
    }
    for (const QString& strPlace : places) {
        const QFileInfo place(root.filePath(strPlace));
        if (!place.isSymLink())
            continue;
        strError =
            QStringLiteral("%1 is a symbolic link (to %2); robot-sim builds its tree only of folders of its own: "
                           "remove the link or give an empty or new folder as --root")
                .arg(place.filePath(), place.symLinkTarget());
        return false;
    }
    return true;
}

bool UsbSerialFixture::markRoot(QString& strError) const
{
    QFile marker(QDir(m_strRoot).filePath(QLatin1String(kMarkerName)));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate) && marker.write(kMarkerText) > 0)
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

UsbDeviceSpec UsbSerialFixture::robotDevice(int nRobot)
{
    UsbDeviceSpec device;
    device.sysName = deviceName(nRobot);
    device.manufacturer = QStringLiteral("Tavrel");
    device.product = product();
    device.serial = serial(nRobot);
    device.ttyName = ttyName(nRobot);
    return device;
}

bool UsbSerialFixture::plug(int nRobot, const QString& strNodeTarget, QString& strError)
{
    // The node exists before the device appears, as with the kernel.
    if (!SysfsFixtureTree::linkNode(devRoot(), ttyName(nRobot), strNodeTarget, &strError))
        return false;
    if (!m_tree.plug(robotDevice(nRobot))) {
        strError = m_tree.errorString();
        return false;
    }
    return true;
}

bool UsbSerialFixture::unplug(int nRobot, QString& strError)
{
    if (m_tree.isPresent(deviceName(nRobot)) && !m_tree.unplug(deviceName(nRobot))) {
        strError = m_tree.errorString();
        return false;
    }
    const QString strNode = nodePath(nRobot);
    const QFileInfo node(strNode);
    if ((node.exists() || node.isSymLink()) && !QFile::remove(strNode)) {
        strError = QStringLiteral("cannot remove %1").arg(strNode);
        return false;
    }
    return true;
}
