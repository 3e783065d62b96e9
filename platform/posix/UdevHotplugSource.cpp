/*
 * Reports USB devices and hidraw nodes from libudev as hot-plug signals. start() sets up the
 * filtered monitor and its notifier, then reportPresentDevices() walks what is already plugged in;
 * later events go through readEvents() to handleDevice(). Both paths use interfacesOf() to decide
 * whether a device is reported, and both use the devpath as key, so a removal matches the earlier
 * report. Unlike the sysfs watch, a USB device and its hidraw node are announced separately, each
 * under its own key.
 */
#include "UdevHotplugSource.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <libudev.h>

namespace {
QString errnoText(const char* pszWhat, int nError)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(pszWhat), QString::fromLocal8Bit(std::strerror(nError)));
}

// The subsystem alone is not enough: the interfaces of a USB device are in "usb" too, with another
// devtype.
bool isUsbDevice(udev_device* pDevice)
{
    const char* pszSubsystem = udev_device_get_subsystem(pDevice);
    const char* pszDevType = udev_device_get_devtype(pDevice);
    return pszSubsystem && pszDevType && std::strcmp(pszSubsystem, "usb") == 0
           && std::strcmp(pszDevType, "usb_device") == 0;
}

bool isHidraw(udev_device* pDevice)
{
    const char* pszSubsystem = udev_device_get_subsystem(pDevice);
    return pszSubsystem && std::strcmp(pszSubsystem, "hidraw") == 0;
}
}

UdevHotplugSource::UdevHotplugSource(QObject* parent)
    : HotplugSource(parent)
{
}

UdevHotplugSource::~UdevHotplugSource()
{
    // The notifier watches a descriptor that belongs to the monitor, so it must go before the
    // monitor is released. The null checks cover a start() that failed halfway, which leaves its
    // objects to this destructor.
    delete m_pNotifier;
    if (m_pMonitor)
        udev_monitor_unref(m_pMonitor);
    if (m_pUdev)
        udev_unref(m_pUdev);
}

bool UdevHotplugSource::start(QString* pError)
{
    m_pUdev = udev_new();
    if (!m_pUdev) {
        *pError = errnoText("udev_new", errno);
        return false;
    }
    m_pMonitor = udev_monitor_new_from_netlink(m_pUdev, "udev");
    if (!m_pMonitor) {
        *pError = errnoText("udev_monitor_new_from_netlink", errno);
        return false;
    }
    // The two matches are alternatives: an event passes when either fits. They are added before
    // receiving is enabled, so the socket is filtered from its first event. Each step runs only if
    // the one before succeeded, which keeps the first failure in nResult; libudev returns it as a
    // negative errno value, hence -nResult below.
    int nResult = udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, "usb", "usb_device");
    if (nResult >= 0)
        nResult = udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, "hidraw", nullptr);
    if (nResult >= 0)
        nResult = udev_monitor_enable_receiving(m_pMonitor);
    if (nResult < 0) {
        *pError = errnoText("udev monitor", -nResult);
        return false;
    }
    const int nFd = udev_monitor_get_fd(m_pMonitor);
    if (nFd < 0) {
        *pError = errnoText("udev_monitor_get_fd", -nFd);
        return false;
    }
    m_pNotifier = new QSocketNotifier(nFd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this]() { readEvents(); });
    // Enumerated after the monitor is receiving, so no device falls between.
    return reportPresentDevices(pError);
}

bool UdevHotplugSource::reportPresentDevices(QString* pError)
{
    udev_enumerate* pEnumerate = udev_enumerate_new(m_pUdev);
    if (!pEnumerate) {
        *pError = errnoText("udev_enumerate_new", errno);
        return false;
    }
    // Matches by subsystem only, so USB interfaces are listed as well; interfacesOf() returns
    // nothing for them.
    int nResult = udev_enumerate_add_match_subsystem(pEnumerate, "usb");
    if (nResult >= 0)
        nResult = udev_enumerate_add_match_subsystem(pEnumerate, "hidraw");
    if (nResult >= 0)
        nResult = udev_enumerate_scan_devices(pEnumerate);
    if (nResult < 0) {
        *pError = errnoText("udev enumerate", -nResult);
        udev_enumerate_unref(pEnumerate);
        return false;
    }
    udev_list_entry* pEntry = nullptr;
    udev_list_entry_foreach(pEntry, udev_enumerate_get_list_entry(pEnumerate))
    {
        // The name of a list entry is the device's full sysfs path. The call returns a reference
        // of our own, released at the end of the loop body.
        udev_device* pDevice = udev_device_new_from_syspath(m_pUdev, udev_list_entry_get_name(pEntry));
        if (!pDevice)
            continue;  // gone since the scan
        const QVector<DeviceInterface> interfaces = interfacesOf(pDevice);
        if (!interfaces.isEmpty())
            emit devicePresent(QString::fromUtf8(udev_device_get_devpath(pDevice)), interfaces);
        udev_device_unref(pDevice);
    }
    udev_enumerate_unref(pEnumerate);
    return true;
}

void UdevHotplugSource::readEvents()
{
    // The socket is non-blocking: receive until it is drained.
    while (udev_device* pDevice = udev_monitor_receive_device(m_pMonitor)) {
        // Each received device is a new reference, so it is released after handling.
        handleDevice(pDevice);
        udev_device_unref(pDevice);
    }
}

void UdevHotplugSource::handleDevice(udev_device* pDevice)
{
    const char* pszAction = udev_device_get_action(pDevice);
    const char* pszDevPath = udev_device_get_devpath(pDevice);
    if (!pszAction || !pszDevPath)
        return;
    const QString strKey = QString::fromUtf8(pszDevPath);
    // A removal is reported from the path alone, because the attributes may be gone from sysfs by
    // now. It is therefore also emitted for a device that interfacesOf() had turned down, and
    // receivers can see keys they do not know.
    if (std::strcmp(pszAction, "remove") == 0) {
        emit deviceRemoved(strKey);
        return;
    }
    // Other actions, such as "bind" or "change", concern a device that was already added and would
    // report it again.
    if (std::strcmp(pszAction, "add") != 0)
        return;
    const QVector<DeviceInterface> interfaces = interfacesOf(pDevice);
    if (!interfaces.isEmpty())
        emit deviceArrived(strKey, interfaces);
}

QVector<DeviceInterface> UdevHotplugSource::interfacesOf(udev_device* pDevice)
{
    DeviceInterface deviceInterface;
    if (isUsbDevice(pDevice)) {
        const char* pszSysName = udev_device_get_sysname(pDevice);
        if (DeviceInterfacePath::forUsbDevice(sysAttribute(pDevice, "idVendor"), sysAttribute(pDevice, "idProduct"),
                                              sysAttribute(pDevice, "serial"),
                                              pszSysName ? QString::fromUtf8(pszSysName) : QString(), &deviceInterface))
            return {deviceInterface};
        return {};
    }
    // The interface path is built from the HID parent's name, such as "0003:0483:5750.0004", not
    // from the node's own name, such as "hidraw0".
    if (isHidraw(pDevice)) {
        // The parent is owned by the child; it is not unreferenced here.
        udev_device* pHidDevice = udev_device_get_parent_with_subsystem_devtype(pDevice, "hid", nullptr);
        const char* pszHidName = pHidDevice ? udev_device_get_sysname(pHidDevice) : nullptr;
        if (pszHidName && DeviceInterfacePath::forHidDevice(QString::fromUtf8(pszHidName), &deviceInterface))
            return {deviceInterface};
    }
    return {};
}

QString UdevHotplugSource::sysAttribute(udev_device* pDevice, const char* pszName)
{
    // A missing attribute, such as the serial of a device that has none, becomes an empty string.
    // Trimming removes the newline that sysfs values may end with.
    const char* pszValue = udev_device_get_sysattr_value(pDevice, pszName);
    return pszValue ? QString::fromUtf8(pszValue).trimmed() : QString();
}
