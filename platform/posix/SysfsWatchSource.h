// Hot-plug from a tree laid out like sysfs ($TAVREL_SYSFS_ROOT): an inotify
// watch on bus/usb/devices. A device directory that appears there (complete,
// typically moved into place) is an arrival; one that goes away is a removal.
#pragma once

#include "HotplugSource.h"
#include "SysfsUsbTree.h"

#include <QSet>

class QSocketNotifier;

class SysfsWatchSource : public HotplugSource
{
    Q_OBJECT

public:
    explicit SysfsWatchSource(const QString& strSysfsRoot, QObject* parent = nullptr);
    ~SysfsWatchSource() override;

    bool start(QString* pError) override;

private:
    void readEvents();
    void entryAppeared(const QString& strName);
    void entryVanished(const QString& strName);
    // After a lost event queue the tree is compared with what was reported.
    void reconcile();
    void stopWatching(const QString& strReason);

    // The USB device of an entry, then the HID devices below it that have a
    // hidraw node; empty when the entry is not a USB device.
    QVector<DeviceInterface> interfacesOf(const QString& strName) const;

    SysfsUsbTree m_tree;
    QString m_strDevicesDir;
    int m_nFd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    QSet<QString> m_reported;
};
