// The process's device-notification registrations and the one hot-plug
// source behind them. Every arrival or removal becomes a WM_DEVICECHANGE
// message per registered window of the device's interface class, handed to
// the application's native event filters ("windows_generic_MSG") on the GUI
// thread, as Windows delivers it to a window.
#pragma once

#include "HotplugSource.h"
#include "Win32Device.h"

#include <QHash>

#include <deque>
#include <memory>
#include <vector>

class DeviceNotificationHub
{
public:
    // Registers the window for one interface class, starting the hub on the
    // first registration (again when all earlier windows are gone). Null, with the last error set, when there is no
    // such window, the call is not made on the GUI thread, or no source could
    // be started (then also a warning with the reason).
    static HDEVNOTIFY registerWindow(HWND hWnd, const GUID& classGuid);

    ~DeviceNotificationHub();

private:
    struct Registration {
        HWND hWnd;
        GUID classGuid;
    };
    struct PendingMessage {
        DWORD nEvent;
        DeviceInterface deviceInterface;
    };

    explicit DeviceNotificationHub(std::unique_ptr<HotplugSource> source);
    static DeviceNotificationHub* startedInstance();
    static std::unique_ptr<HotplugSource> makeSource();
    static void destroyInstance();
    static bool windowExists(HWND hWnd);

    bool hasLiveRegistration();
    void forgetClosedWindows();
    void remember(const QString& strKey, const QVector<DeviceInterface>& interfaces);
    void arrived(const QString& strKey, const QVector<DeviceInterface>& interfaces);
    void removed(const QString& strKey);
    void deliverPending();
    void deliver(const PendingMessage& message);

    static DeviceNotificationHub* s_pInstance;

    std::unique_ptr<HotplugSource> m_source;
    std::vector<Registration> m_registrations;
    QHash<QString, QVector<DeviceInterface>> m_seen;
    // Messages wait here while a filter runs, so that a filter that spins a
    // nested event loop does not reorder them.
    std::deque<PendingMessage> m_pending;
    bool m_bDelivering = false;
    quintptr m_nNextHandle = 1;
};
