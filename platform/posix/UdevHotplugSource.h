// Hot-plug on a real system: a libudev monitor (events from udev, so device
// nodes and their permissions are ready) for USB devices and hidraw nodes.
#pragma once

#include "HotplugSource.h"

class QSocketNotifier;
struct udev;
struct udev_device;
struct udev_monitor;

class UdevHotplugSource : public HotplugSource
{
    Q_OBJECT

public:
    explicit UdevHotplugSource(QObject* parent = nullptr);
    ~UdevHotplugSource() override;

    bool start(QString* pError) override;

private:
    bool reportPresentDevices(QString* pError);
    void readEvents();
    void handleDevice(udev_device* pDevice);
    // Empty for devices the source does not report and for devices whose
    // attributes cannot be read.
    static QVector<DeviceInterface> interfacesOf(udev_device* pDevice);
    static QString sysAttribute(udev_device* pDevice, const char* pszName);

    udev* m_pUdev = nullptr;
    udev_monitor* m_pMonitor = nullptr;
    QSocketNotifier* m_pNotifier = nullptr;
};
