/*
 * Turns hot-plug signals into WM_DEVICECHANGE messages for the registered windows. The first
 * registration creates a single hub, which starts its source and remembers the interfaces of the
 * devices already there. Later arrivals and removals go through a queue that is drained in order,
 * each message being offered to the application's native event filters once per matching
 * registration. The shared state has no lock; registration insists on the GUI thread.
 */
#include "DeviceNotificationHub.h"
#include "PlatformLogging.h"
#include "SysfsWatchSource.h"
#include "TavrelQtCompat.h"
#include "UdevHotplugSource.h"
#include "Win32Error.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

DeviceNotificationHub* DeviceNotificationHub::s_pInstance = nullptr;

namespace {
// The record as Windows sends it: the fixed part, then the path with its
// terminator; dbcc_size covers both.
std::vector<DWORD> makeBroadcastRecord(const DeviceInterface& deviceInterface)
{
    const std::size_t nNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // size() leaves out the terminator, so one unit is added for it.
    const std::size_t nNameBytes = (static_cast<std::size_t>(deviceInterface.path.size()) + 1) * sizeof(WCHAR);
    // The structure ends in a one-character name and may have padding, so a very short path must
    // not make the record smaller than the structure itself.
    const std::size_t nSize = std::max(nNameOffset + nNameBytes, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W));
    // DWORD elements give the record the alignment its header needs. The count is rounded up: 150
    // bytes take 38 elements, while dbcc_size still says 150.
    std::vector<DWORD> storage((nSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    DEV_BROADCAST_DEVICEINTERFACE_W header{};
    header.dbcc_size = static_cast<DWORD>(nSize);
    header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header.dbcc_reserved = 0;
    header.dbcc_classguid = deviceInterface.classGuid;
    char* pBytes = reinterpret_cast<char*>(storage.data());
    std::memcpy(pBytes, &header, nNameOffset);
    std::memcpy(pBytes + nNameOffset, deviceInterface.path.utf16(), nNameBytes);  // includes the terminator
    return storage;
}

// A steady clock keeps message times from jumping when the system time is set. The cast to 32 bits
// makes the value wrap after about 49.7 days.
DWORD messageTime()
{
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
}

HDEVNOTIFY DeviceNotificationHub::registerWindow(HWND hWnd, const GUID& classGuid)
{
    // The order matters: qGuiApp must be known to exist before its thread is asked for and before
    // the window list is searched.
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread() || !windowExists(hWnd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A hub whose windows are all gone starts afresh, with the environment of
    // now (tests and tools give each controller its own tree).
    if (s_pInstance && !s_pInstance->m_bDelivering && !s_pInstance->hasLiveRegistration())
        destroyInstance();
    DeviceNotificationHub* pHub = startedInstance();
    if (!pHub) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    // Counting starts at 1, so a handle is never the null that signals failure. A new hub starts
    // counting at 1 again.
    const quintptr nHandle = pHub->m_nNextHandle++;
    pHub->m_registrations.push_back({hWnd, classGuid});
    return reinterpret_cast<HDEVNOTIFY>(nHandle);
}

DeviceNotificationHub::DeviceNotificationHub(std::unique_ptr<HotplugSource> source)
    : m_source(std::move(source))
{
    // The connections are made before start() runs, because the source reports the present devices
    // from within it. Those are only remembered, so they cause no arrival message, yet their later
    // removal can be announced.
    QObject::connect(m_source.get(), &HotplugSource::devicePresent, m_source.get(),
                     [this](const QString& strKey, const QVector<DeviceInterface>& interfaces) { remember(strKey, interfaces); });
    QObject::connect(m_source.get(), &HotplugSource::deviceArrived, m_source.get(),
                     [this](const QString& strKey, const QVector<DeviceInterface>& interfaces) { arrived(strKey, interfaces); });
    QObject::connect(m_source.get(), &HotplugSource::deviceRemoved, m_source.get(),
                     [this](const QString& strKey) { removed(strKey); });
}

DeviceNotificationHub::~DeviceNotificationHub() = default;

DeviceNotificationHub* DeviceNotificationHub::startedInstance()
{
    if (s_pInstance)
        return s_pInstance;
    std::unique_ptr<DeviceNotificationHub> hub(new DeviceNotificationHub(makeSource()));
    QString strError;
    // The static pointer is set only after a successful start. On failure the local hub is
    // destroyed and the next registration tries again.
    if (!hub->m_source->start(&strError)) {
        qCWarning(lcTavrelPlatform).noquote() << "Device notifications are unavailable:" << strError;
        return nullptr;
    }
    s_pInstance = hub.release();
    // Gone before the application's event dispatcher is.
    qRemovePostRoutine(&DeviceNotificationHub::destroyInstance);
    // The removal just before keeps the routine registered once, however often the hub is
    // recreated.
    qAddPostRoutine(&DeviceNotificationHub::destroyInstance);
    return s_pInstance;
}

std::unique_ptr<HotplugSource> DeviceNotificationHub::makeSource()
{
    const QString strSysfsRoot = qEnvironmentVariable("TAVREL_SYSFS_ROOT");
    if (!strSysfsRoot.isEmpty())
        return std::make_unique<SysfsWatchSource>(strSysfsRoot);
    return std::make_unique<UdevHotplugSource>();
}

void DeviceNotificationHub::destroyInstance()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}

bool DeviceNotificationHub::windowExists(HWND hWnd)
{
    const WId nId = reinterpret_cast<WId>(hWnd);
    if (nId == 0)
        return false;
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow* pWindow : windows) {
        // handle() is tested first because winId() would create a native window for a QWindow that
        // has none yet.
        if (pWindow->handle() && pWindow->winId() == nId)
            return true;
    }
    return false;
}

bool DeviceNotificationHub::hasLiveRegistration()
{
    forgetClosedWindows();
    return !m_registrations.empty();
}

void DeviceNotificationHub::forgetClosedWindows()
{
    m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                                         [](const Registration& r) { return !windowExists(r.hWnd); }),
                          m_registrations.end());
}

void DeviceNotificationHub::remember(const QString& strKey, const QVector<DeviceInterface>& interfaces)
{
    m_seen.insert(strKey, interfaces);
}

void DeviceNotificationHub::arrived(const QString& strKey, const QVector<DeviceInterface>& interfaces)
{
    remember(strKey, interfaces);
    for (const DeviceInterface& deviceInterface : interfaces)
        m_pending.push_back({DBT_DEVICEARRIVAL, deviceInterface});
    deliverPending();
}

void DeviceNotificationHub::removed(const QString& strKey)
{
    // The signal carries only the key, so the interfaces come from what was remembered. An unknown
    // key yields an empty list and no message.
    const QVector<DeviceInterface> interfaces = m_seen.take(strKey);
    // Children go first, as the kernel removes them.
    for (auto it = interfaces.crbegin(); it != interfaces.crend(); ++it)
        m_pending.push_back({DBT_DEVICEREMOVECOMPLETE, *it});
    deliverPending();
}

void DeviceNotificationHub::deliverPending()
{
    // A filter that runs an event loop can bring control back here. The nested call returns at
    // once, and the outer loop picks up the new messages after the current one.
    if (m_bDelivering)
        return;
    m_bDelivering = true;
    while (!m_pending.empty()) {
        // Copied and popped before delivery, so the queue holds only messages still to be sent
        // when a filter runs.
        const PendingMessage message = m_pending.front();
        m_pending.pop_front();
        deliver(message);
    }
    m_bDelivering = false;
}

void DeviceNotificationHub::deliver(const PendingMessage& message)
{
    // All windows get a pointer to this one record. It lives until this method returns, so a
    // filter that needs the data longer has to copy it.
    std::vector<DWORD> record = makeBroadcastRecord(message.deviceInterface);
    QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance(qGuiApp->thread());
    // A copy: a filter may register or close windows while it runs.
    const std::vector<Registration> registrations = m_registrations;
    for (const Registration& registration : registrations) {
        if (!(registration.classGuid == message.deviceInterface.classGuid))
            continue;
        // Registrations end with their window.
        if (!windowExists(registration.hWnd)) {
            // This shrinks the member list, not the copy being walked, so the loop stays valid. A
            // window registered during the loop does not get the current message.
            forgetClosedWindows();
            continue;
        }
        MSG msg{};
        msg.hwnd = registration.hWnd;
        msg.message = WM_DEVICECHANGE;
        msg.wParam = message.nEvent;
        msg.lParam = reinterpret_cast<LPARAM>(record.data());
        msg.time = messageTime();
        TavrelQt::NativeEventResult nResult = 0;
        if (pDispatcher)
            pDispatcher->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg, &nResult);
    }
}
