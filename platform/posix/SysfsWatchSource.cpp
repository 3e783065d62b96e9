#include "SysfsWatchSource.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF
                                | IN_ONLYDIR;
}

SysfsWatchSource::SysfsWatchSource(const QString& strSysfsRoot, QObject* parent)
    : HotplugSource(parent)
    , m_strDevicesDir(QDir(strSysfsRoot).filePath(QStringLiteral("bus/usb/devices")))
{
}

SysfsWatchSource::~SysfsWatchSource()
{
    delete m_pNotifier;
    if (m_nFd >= 0)
        ::close(m_nFd);
}

bool SysfsWatchSource::start(QString* pError)
{
    m_nFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_nFd < 0) {
        *pError = QStringLiteral("inotify_init1: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (inotify_add_watch(m_nFd, QFile::encodeName(m_strDevicesDir).constData(), kWatchMask) < 0) {
        *pError = QStringLiteral("cannot watch %1: %2").arg(m_strDevicesDir, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_nFd);
        m_nFd = -1;
        return false;
    }
    m_pNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this]() { readEvents(); });

    const QStringList names = QDir(m_strDevicesDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& strName : names) {
        const QVector<DeviceInterface> interfaces = interfacesOf(strName);
        if (interfaces.isEmpty())
            continue;
        m_reported.insert(strName);
        emit devicePresent(strName, interfaces);
    }
    return true;
}

void SysfsWatchSource::readEvents()
{
    // Aligned for inotify_event, large enough for many events per read.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (m_nFd >= 0) {
        const ssize_t nRead = ::read(m_nFd, buffer, sizeof buffer);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0 && errno == EAGAIN)
            return;
        if (nRead <= 0) {
            stopWatching(QStringLiteral("read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        for (ssize_t nPos = 0; nPos < nRead && m_nFd >= 0;) {
            inotify_event event;
            std::memcpy(&event, buffer + nPos, sizeof event);
            const char* pszName = buffer + nPos + sizeof(inotify_event);
            nPos += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                reconcile();
                continue;
            }
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                stopWatching(QStringLiteral("%1 went away").arg(m_strDevicesDir));
                continue;
            }
            if (event.len == 0)
                continue;
            const QString strName = QFile::decodeName(QByteArray(pszName, static_cast<int>(strnlen(pszName, event.len))));
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                entryAppeared(strName);
            else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
                entryVanished(strName);
        }
    }
}

void SysfsWatchSource::entryAppeared(const QString& strName)
{
    if (m_reported.contains(strName))
        return;
    const QVector<DeviceInterface> interfaces = interfacesOf(strName);
    if (interfaces.isEmpty())
        return;
    m_reported.insert(strName);
    emit deviceArrived(strName, interfaces);
}

void SysfsWatchSource::entryVanished(const QString& strName)
{
    if (m_reported.remove(strName))
        emit deviceRemoved(strName);
}

void SysfsWatchSource::reconcile()
{
    qWarning() << "SysfsWatchSource: event queue overflowed; rescanning" << m_strDevicesDir;
    const QStringList names = QDir(m_strDevicesDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const QSet<QString> reported = m_reported;
    for (const QString& strName : reported) {
        if (!names.contains(strName))
            entryVanished(strName);
    }
    for (const QString& strName : names)
        entryAppeared(strName);
}

void SysfsWatchSource::stopWatching(const QString& strReason)
{
    qWarning() << "SysfsWatchSource: no more device notifications:" << strReason;
    m_pNotifier->setEnabled(false);
    ::close(m_nFd);
    m_nFd = -1;
}

QVector<DeviceInterface> SysfsWatchSource::interfacesOf(const QString& strName) const
{
    const QString strDir = QDir(m_strDevicesDir).filePath(strName);
    if (!QFileInfo(strDir).isDir())
        return {};
    DeviceInterface usbDevice;
    if (!DeviceInterfacePath::forUsbDevice(readAttribute(strDir, "idVendor"), readAttribute(strDir, "idProduct"),
                                           readAttribute(strDir, "serial"), strName, &usbDevice))
        return {};
    return QVector<DeviceInterface>{usbDevice} + hidInterfacesBelow(strDir, strName);
}

QVector<DeviceInterface> SysfsWatchSource::hidInterfacesBelow(const QString& strDeviceDir, const QString& strName) const
{
    // <device>/<device>:<config>.<interface>/<bus>:<vid>:<pid>.<n>/hidraw/hidrawN
    QVector<DeviceInterface> interfaces;
    const QDir deviceDir(strDeviceDir);
    const QStringList usbInterfaces = deviceDir.entryList({strName + QStringLiteral(":*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& strInterface : usbInterfaces) {
        const QDir interfaceDir(deviceDir.filePath(strInterface));
        const QStringList hidDevices = interfaceDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& strHidDevice : hidDevices) {
            const QDir hidrawDir(interfaceDir.filePath(strHidDevice + QStringLiteral("/hidraw")));
            const bool bHasNode = !hidrawDir.entryList({QStringLiteral("hidraw*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
            DeviceInterface hidDevice;
            if (bHasNode && DeviceInterfacePath::forHidDevice(strHidDevice, &hidDevice))
                interfaces.append(hidDevice);
        }
    }
    return interfaces;
}

QString SysfsWatchSource::readAttribute(const QString& strDir, const char* pszName)
{
    QFile file(QDir(strDir).filePath(QLatin1String(pszName)));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Attributes are short; a bounded read keeps a bad tree from costing much.
    return QString::fromUtf8(file.read(256)).trimmed();
}
