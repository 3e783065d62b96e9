// Where device arrivals and removals come from: the udev monitor on a real
// system, a watched fixture tree in tests and the simulator.
#pragma once

#include "DeviceInterfacePath.h"

#include <QObject>
#include <QString>
#include <QVector>

class HotplugSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~HotplugSource() override = default;

    // Starts watching on the calling thread and reports the devices already
    // present through devicePresent. False, with the reason in *pError, when
    // the system refuses.
    virtual bool start(QString* pError) = 0;

signals:
    // A key names one kernel device for as long as it exists; a removal
    // carries only the key because the device's attributes are gone by then.
    void devicePresent(const QString& strKey, const QVector<DeviceInterface>& interfaces);
    void deviceArrived(const QString& strKey, const QVector<DeviceInterface>& interfaces);
    void deviceRemoved(const QString& strKey);
};
