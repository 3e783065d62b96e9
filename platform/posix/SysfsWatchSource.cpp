/*
 * Turns inotify events on the USB device directory into devicePresent, deviceArrived and
 * deviceRemoved signals. start() sets the watch, reports what is already there and leaves the rest
 * to readEvents(), which a socket notifier calls and which passes each name to entryAppeared() or
 * entryVanished(). Both consult m_reported, the names announced so far, so a repeated event is not
 * announced twice. A lost queue is made good by reconcile(); a failed read or a vanished directory
 * ends the watch through stopWatching().
 */
#include "SysfsWatchSource.h"
#include "PlatformLogging.h"

#include <QDebug>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
// A directory renamed into place raises IN_MOVED_TO and not IN_CREATE, so both pairs are needed.
// IN_ONLYDIR makes adding the watch fail when the path is not a directory.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF
                                | IN_ONLYDIR;
}

SysfsWatchSource::SysfsWatchSource(const QString& strSysfsRoot, QObject* parent)
    : HotplugSource(parent)
    , m_tree(strSysfsRoot)
    , m_strDevicesDir(m_tree.devicesDir())
{
}

SysfsWatchSource::~SysfsWatchSource()
{
    // The notifier goes first, so it never watches a closed descriptor number. m_nFd is already -1
    // after a failed start or stopWatching().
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

    // The watch is active before this listing, so an entry that appears meanwhile is listed,
    // queued as an event, or both; m_reported drops the second report.
    for (const QString& strName : m_tree.entryNames()) {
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
    // Reads until EAGAIN. stopWatching() sets m_nFd to -1, which ends this loop and the inner one.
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
            // Records vary in length, and len includes the name's NUL padding: with a 16-byte
            // header and len 16 the next record starts 32 bytes on.
            nPos += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            // An overflow record carries no name, so it must be handled before the check for an
            // empty one.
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
    qCWarning(lcTavrelPlatform) << "SysfsWatchSource: event queue overflowed; rescanning" << m_strDevicesDir;
    const QStringList names = m_tree.entryNames();
    // Iterates over a copy, because entryVanished() removes names from m_reported.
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
    qCWarning(lcTavrelPlatform) << "SysfsWatchSource: no more device notifications:" << strReason;
    // Only disabled, not deleted: this runs inside the notifier's own activated signal.
    m_pNotifier->setEnabled(false);
    ::close(m_nFd);
    m_nFd = -1;
}

QVector<DeviceInterface> SysfsWatchSource::interfacesOf(const QString& strName) const
{
    SysfsUsbDevice device;
    DeviceInterface usbDevice;
    if (!m_tree.readDevice(strName, &device)
        || !DeviceInterfacePath::forUsbDevice(device.strVid, device.strPid, device.strSerial, strName, &usbDevice))
        return {};
    QVector<DeviceInterface> interfaces{usbDevice};
    for (const QString& strHidDevice : device.hidDevices) {
        DeviceInterface hidDevice;
        if (DeviceInterfacePath::forHidDevice(strHidDevice, &hidDevice))
            interfaces.append(hidDevice);
    }
    return interfaces;
}
