#include "Robot/RobotController.h"
#include "private/MyHidClass.h"
#include "Robot/SerialPort.h"
#include "Robot/PortEvents.h"
#include "private/BusyDeviceWatch.h"
#include "private/DeviceChangeDecoding.h"
#include "RobotLogging.h"
#include "RobotProtocol.h"
#include "private/RobotDeviceKind.h"
#include "private/RobotPaceStamp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QTimerEvent>

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include <hidapi.h>

CRobotController* g_pRobotController = nullptr;

// g_devidarr is written by the build from robot-models.tsv (RobotModelTable.cpp).

const unsigned int WM_MSG_ROBOT_CONNECT = static_cast<unsigned int>(QEvent::registerEventType());
const unsigned int WM_MSG_ROBOT_DISCONNECT = static_cast<unsigned int>(QEvent::registerEventType());

namespace {
// The timer ids held until each timer is first started.
constexpr int kConnectTimerUnset = 5000;
constexpr int kDisconnectTimerUnset = 5001;
// An arrival opens the link after the device has settled
// (RobotProtocol::kConnectDelayMs); a removal closes it after a short wait,
// so that a loose connector plugged back in time closes and opens once.
constexpr int kDisconnectDelayMs = 200;
// How often an open link's line is looked at; with the disconnect wait it
// bounds how long a dead line goes unnoticed.
constexpr int kLineWatchMs = 250;

// Kept as the controller's child: its layout is fixed for the programs
// built against it.
BusyDeviceWatch* busyWatchOf(const QObject* pController)
{
    return pController->findChild<BusyDeviceWatch*>(QString(), Qt::FindDirectChildrenOnly);
}
} // namespace

CRobotController* CreateRobotController(QWidget* parent)
{
    if (!g_pRobotController)
        g_pRobotController = new CRobotController(parent);
    return g_pRobotController;
}

void ReleaseRobotController()
{
    if (!g_pRobotController)
        return;
    CRobotController* pController = g_pRobotController;
    delete pController;
    g_pRobotController = nullptr;
}

CRobotController::CRobotController(QWidget* parent)
    : QWidget(parent)
    , ktLib::ktObserverSubjectBase()
    , m_nConnectTimerId(kConnectTimerUnset)
    , m_nDisconnectTimerId(kDisconnectTimerUnset)
    , m_eSwitchMode(emRobotSwitchModeNormal)
    , m_nLastTimeMs(0)
{
    m_hSendAbort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hSendAbort)
        qCWarning(lcRobotLink) << "CRobotController: no event to stop sends with; a stop waits for the send";
    // Queued: the look at the line runs on this object's thread.
    connect(this, &CRobotController::sigSendFailed, this, &CRobotController::checkLine, Qt::QueuedConnection);
    RegisterDeviceNotify();
    if (hid_init() != 0)
        qCWarning(lcRobotHid) << "CRobotController: hid_init failed; the HID device cannot be opened";
    m_nLastTimeMs = 0;
    StartConncectTimer();
    m_lineWatch.setInterval(kLineWatchMs);
    connect(&m_lineWatch, &QTimer::timeout, this, &CRobotController::checkLine);
    // A robot another program held is opened once it lets go, as the
    // connect timer opens one: at once, and announced the same way. Not a
    // link the user closed.
    connect(new BusyDeviceWatch(this), &BusyDeviceWatch::sigReleased, this, [this]() {
        if (m_bClosedByHand || GetPortOpenState())
            return;
        if (m_nConnectTimerId)
            killTimer(m_nConnectTimerId);
        m_nConnectTimerId = startTimer(0, Qt::PreciseTimer);
    });
}

CRobotController::~CRobotController()
{
    if (GetPortOpenState()) {
        // With no stamp to tell the next process when the last frame left,
        // the port itself holds that process back: it stays ours until the
        // robot's gap has passed (a shell's next tavrelctl, say, starts only
        // then).
        qint64 nGapLeftMs = 0;
        {
            std::lock_guard<std::mutex> sendLock(m_mutexSend);
            nGapLeftMs = m_pacer.pauseMs();
        }
        if (nGapLeftMs > 0 && !RobotPaceStamp::isKeptAcrossProcesses())
            Sleep(static_cast<DWORD>(nGapLeftMs));
        Req_Disconnect();
        Req_ClosePort();
    }
    // A transport that exists but is not open is released too: nothing else
    // would free it.
    Req_ClosePort();
    hid_exit();
    if (m_hSendAbort)
        CloseHandle(m_hSendAbort);
}

bool CRobotController::Req_Connect()
{
    if (!Req_AutoOpenPort())
        return false;
    // The link is open: a connect still pending (the start-up's, an
    // arrival's) would close and reopen it, cutting a send under way.
    if (m_nConnectTimerId) {
        killTimer(m_nConnectTimerId);
        m_nConnectTimerId = 0;
    }
    NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 1, 0);
    return true;
}

bool CRobotController::Req_ConnectNow()
{
    return Req_Connect();
}

void CRobotController::Req_Disconnect()
{
    Req_ClosePort();
    NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 0, 0);
}

void CRobotController::Req_DisconnectByHand()
{
    m_bClosedByHand = true;
    busyWatchOf(this)->clear();
    Req_Disconnect();
}

int CRobotController::GetPortOpenState()
{
    return m_pPortInterface ? m_pPortInterface->IsOpen() : 0;
}

IMyPortInterface* CRobotController::getPortInterface()
{
    return m_pPortInterface.get();
}

int CRobotController::Req_SwitchMode(emRobotSwitchMode mode)
{
    m_eSwitchMode = mode;
    return 1;
}

void CRobotController::slotTimerTimeOut()
{
}

// ---- device detection and hot-plug ----

void CRobotController::RegisterDeviceNotify()
{
    static const GUID kInterfaceClasses[] = {GUID_DEVINTERFACE_USB_DEVICE, GUID_DEVINTERFACE_DISK, GUID_DEVINTERFACE_HID,
                                             GUID_NDIS_LAN_CLASS};
    const HWND hWnd = reinterpret_cast<HWND>(winId());
    for (const GUID& classGuid : kInterfaceClasses) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter;
        std::memset(&filter, 0, sizeof filter);
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_reserved = 0;
        filter.dbcc_classguid = classGuid;
        // The registrations end with the window; the handles are not needed.
        if (!RegisterDeviceNotificationW(hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE))
            return;
        qCDebug(lcRobotHotplug) << "reg notify success";
    }
}

bool CRobotController::OnDeviceChange(MSG* message, long*)
{
    if (!message || message->message != WM_DEVICECHANGE)
        return false;
    const unsigned int nEvent = static_cast<unsigned int>(message->wParam);
    qCDebug(lcRobotHotplug, "receive ondevicechange event %u %u\n", static_cast<unsigned int>(message->message), nEvent);
    DEV_BROADCAST_HDR* pHeader = reinterpret_cast<DEV_BROADCAST_HDR*>(message->lParam);
    if (!pHeader || pHeader->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return false;
    switch (nEvent) {
    case DBT_DEVICEARRIVAL:
    case DBT_DEVICEREMOVECOMPLETE:
        UpdateDevice(reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(pHeader), nEvent);
        break;
    case DBT_DEVICETYPESPECIFIC:
        qCDebug(lcRobotHotplug) << "DBT_DEVICETYPESPECIFIC";
        break;
    default:
        qCDebug(lcRobotHotplug) << "DBT OTHER";
        break;
    }
    return false;
}

void CRobotController::UpdateDevice(DEV_BROADCAST_DEVICEINTERFACE_W* pDevInf, unsigned int wParam)
{
    using DeviceChangeDecoding::DeviceChange;
    const DeviceChange change = DeviceChangeDecoding::decodeRecord(pDevInf, wParam);
    qCDebug(lcRobotHotplug).noquote() << "szDevId:" << change.strDevId;
    if (change.strDevId.section(QLatin1Char('\\'), 0, 0) == QLatin1String("ROOT"))
        return;
    if (!change.strFromVid.isEmpty()) {
        qCDebug(lcRobotHotplug).noquote() << "sTemp:" << change.strFromVid;
        qCDebug(lcRobotHotplug, "nTempVID:%u nTempPID:%u", change.nVid, change.nPid);
    }
    if (!change.bRobot)
        return;

    if (change.event == DeviceChange::Event::Arrival) {
        if (GetPortOpenState()) {
            // Unplugged and plugged again within the disconnect wait (a
            // loose connector): the link still closes, then opens anew.
            if (m_bDisconnectPending)
                m_bArrivalPending = true;
            return;
        }
        StartConncectTimer();
        qCDebug(lcRobotHotplug) << "StartConncectTimer";
    } else if (change.event == DeviceChange::Event::Removal) {
        if (!GetPortOpenState())
            return;
        if (!DeviceChangeDecoding::mayBeOpenedDevice(change, openedDevice())) {
            qCDebug(lcRobotHotplug) << "another robot was removed; the open link stays";
            return;
        }
        StartDisconncectTimer();
        qCDebug(lcRobotHotplug) << "StartDisconncectTimer";
    }
}

void CRobotController::StartConncectTimer()
{
    m_nConnectTimerId = startTimer(RobotProtocol::kConnectDelayMs, Qt::PreciseTimer);
}

void CRobotController::StartDisconncectTimer()
{
    m_bDisconnectPending = true;
    m_bArrivalPending = false;
    m_nDisconnectTimerId = startTimer(kDisconnectDelayMs, Qt::PreciseTimer);
}

void CRobotController::timerEvent(QTimerEvent* event)
{
    const int nTimerId = event->timerId();
    killTimer(nTimerId);
    if (nTimerId == m_nConnectTimerId) {
        m_nConnectTimerId = 0;
        const int nOpened = Req_AutoOpenPort();
        NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, static_cast<unsigned int>(nOpened), 0);
    } else if (nTimerId == m_nDisconnectTimerId) {
        m_nDisconnectTimerId = 0;
        m_bDisconnectPending = false;
        Req_ClosePort();
        NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 0, 0);
        if (m_bArrivalPending) {
            m_bArrivalPending = false;
            StartConncectTimer();
        }
    }
}

// ---- a line that is gone without a removal ----

// Only an open link has a line to lose: with none, nothing runs and the
// program does not wake up. While the link is open the line is looked at
// every kLineWatchMs, because nothing else may be waiting on the port (with
// receiving off, no thread waits on it) to find a hang-up of an idle line.
// Called where the link opens or closes, on the GUI thread (queued from
// another one): the timer belongs to it. Reads the state without m_mutexPort,
// which the callers hold.
void CRobotController::updateLineWatch()
{
    if (GetPortOpenState()) {
        if (!m_lineWatch.isActive())
            m_lineWatch.start();
    } else {
        m_lineWatch.stop();
    }
}

// The I/O already waiting on the port (the serial monitoring thread, the HID
// receive thread, a send) reports a line it found gone at once, without
// waiting for the next look.
void CRobotController::customEvent(QEvent* event)
{
    if (static_cast<unsigned int>(event->type()) == WM_MSG_PORT_LINE_LOST)
        checkLine();
    QWidget::customEvent(event);
}

// A transport that found its device gone (a hang-up, a failed write or
// read) is closed as a removed device would be, so every client sees the
// link lost. Runs on the GUI thread.
void CRobotController::checkLine()
{
    if (m_bDisconnectPending)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutexPort);
        if (!m_pPortInterface || !m_pPortInterface->IsOpen() || !m_pPortInterface->isLineLost())
            return;
    }
    qCWarning(lcRobotLink, "CRobotController: the line to the robot is gone (it hung up or failed); closing the link");
    StartDisconncectTimer();
}

// ---- opening, closing and paced sending ----

namespace {

IMyPortInterface* newTransport(RobotDevice::Kind kind, QObject* pReceiver)
{
    if (kind == RobotDevice::Kind::Hid)
        return new CMyHidClass(pReceiver);
    return new CSerialPort(pReceiver);
}

} // namespace

int CRobotController::Req_OpenPort(int nPortType, unsigned long nVID, unsigned long nPID, ...)
{
    RobotDevice device;
    if (!RobotKindOfPortType(nPortType, &device.kind))
        return 0;
    int nBaud = 0;
    if (device.kind == RobotDevice::Kind::Serial) {
        va_list args;
        va_start(args, nPID);
        nBaud = va_arg(args, int);
        va_end(args);
    }
    device.nVid = static_cast<unsigned int>(nVID);
    device.nPid = static_cast<unsigned int>(nPID);
    {
        std::lock_guard<std::mutex> lock(m_mutexPort);
        if (!openTransport(device.kind, nBaud,
                           [nVID, nPID](IMyPortInterface* pPort) { return pPort->OpenPort(nVID, nPID); }))
            return 0;
        device.strPort = m_pPortInterface->portName();
    }
    // The transport found the port by its ids; the listing of that very
    // port adds its serial number.
    for (const RobotDevice& listed : RobotDevice::present()) {
        if (listed.isSameDevice(device))
            device = listed;
    }
    std::lock_guard<std::mutex> lock(m_mutexPort);
    if (m_pPortInterface && m_pPortInterface->portName() == device.strPort)
        m_openedDevice = device;
    return 1;
}

int CRobotController::Req_OpenDevice(const RobotDevice& device)
{
    if (device.strPort.isEmpty())
        return 0;
    std::lock_guard<std::mutex> lock(m_mutexPort);
    const QString strName = device.strPort;
    const DEVIDTYPE entry = {RobotPortTypeOf(device.kind), static_cast<int>(device.nVid),
                             static_cast<int>(device.nPid)};
    const int nOpened = openTransport(device.kind, robotLineSpeed(entry),
                                      [strName](IMyPortInterface* pPort) { return pPort->openPortByName(strName); });
    if (nOpened)
        m_openedDevice = device;
    return nOpened;
}

int CRobotController::openTransport(RobotDevice::Kind kind, int nBaud,
                                    const std::function<int(IMyPortInterface*)>& open)
{
    // An existing transport is reused whatever its kind; automatic opening
    // closes it before each attempt.
    if (!m_pPortInterface)
        m_pPortInterface.reset(newTransport(kind, this));
    m_pPortInterface->setSendAbortEvent(m_hSendAbort);
    if (!m_pPortInterface->Init()) {
        m_pPortInterface.reset();
        return 0;
    }
    if (kind == RobotDevice::Kind::Serial)
        m_pPortInterface->SetParams(nBaud);
    const int nOpened = open(m_pPortInterface.get());
    if (nOpened)
        QMetaObject::invokeMethod(this, &CRobotController::updateLineWatch, Qt::AutoConnection);
    return nOpened;
}

int CRobotController::Req_AutoOpenPort()
{
    m_bClosedByHand = false;
    // present() lists the device table's robots only, in its order: a
    // preference picks among them and never reaches another device.
    const QList<RobotDevice> candidates = RobotDevice::chosen(RobotDevice::present(), m_strPreferredDevice);
    // An open link closes whether or not another opens.
    Req_ClosePort();
    BusyDeviceWatch* pBusyWatch = busyWatchOf(this);
    pBusyWatch->clear();
    for (const RobotDevice& device : candidates) {
        Req_ClosePort();
        if (Req_OpenDevice(device))
            return 1;
        qCDebug(lcRobotLink).noquote() << "CRobotController: could not open" << device.describe();
    }
    // Those another program holds are opened once it lets go.
    pBusyWatch->watchBusy(candidates);
    return 0;
}

int CRobotController::Req_ClosePort()
{
    std::shared_ptr<IMyPortInterface> pPort;
    {
        std::lock_guard<std::mutex> lock(m_mutexPort);
        if (!m_pPortInterface)
            return 0;
        pPort.swap(m_pPortInterface);
        m_openedDevice = RobotDevice();
        // Only the link's own transport: a failed attempt to open another
        // device says nothing about why the link went (the status says why
        // it does not open).
        if (pPort->IsOpen())
            m_closedPortError = pPort->lastSystemError();
    }
    // Outside the lock: a send still writing to this transport finds it
    // closed (its write is cut short) and frees it when it lets go.
    if (pPort->IsOpen())
        pPort->ClosePort();
    pPort.reset();
    QMetaObject::invokeMethod(this, &CRobotController::updateLineWatch, Qt::AutoConnection);
    return 1;
}

void CRobotController::setPreferredDevice(const QString& strSpec)
{
    m_strPreferredDevice = strSpec.trimmed();
}

QString CRobotController::preferredDevice() const
{
    return m_strPreferredDevice;
}

RobotDevice CRobotController::openedDevice()
{
    std::lock_guard<std::mutex> lock(m_mutexPort);
    if (!m_pPortInterface || !m_pPortInterface->IsOpen())
        return RobotDevice();
    return m_openedDevice;
}

RobotSystemError CRobotController::lastSystemError()
{
    std::lock_guard<std::mutex> lock(m_mutexPort);
    // An open transport speaks for the link; an earlier one's error is over.
    if (m_pPortInterface && m_pPortInterface->IsOpen())
        return m_pPortInterface->lastSystemError();
    return m_closedPortError;
}

int CRobotController::SendData(unsigned char* pData, int nLen, int nPace)
{
    sendDataWhole(pData, nLen, nPace);
    return 0;
}

bool CRobotController::sendDataWhole(unsigned char* pData, int nLen, int nPace, RobotSystemError* pWhyNot)
{
    std::lock_guard<std::mutex> sendLock(m_mutexSend);
    const qint64 nTimeBefore = QDateTime::currentMSecsSinceEpoch();
    qCDebug(lcRobotLink, " CRobotController::SendDat nTimeBefore = %lld m_nLastTimeMs = %lld\n", nTimeBefore, m_nLastTimeMs);
    const qint64 nSleepTime = m_pacer.pauseMs();
    if (nPace) {
        Sleep(static_cast<DWORD>(nSleepTime));
        qCDebug(lcRobotLink, " CRobotController::SendDat nSleepTime = %lld", nSleepTime);
    }
    // The gap runs from the hand-over of the bytes (see RobotPacer); a HID
    // report's runs from when it was taken (see sendToTransport).
    m_pacer.markSent();
    RobotSystemError whyNot;
    if (pData && nLen > 0)
        whyNot = sendToTransport(pData, nLen);
    const qint64 nTimeAfter = QDateTime::currentMSecsSinceEpoch();
    m_nLastTimeMs = nTimeAfter;
    qCDebug(lcRobotLink, " CRobotController::SendDat nTimeAfter = %lld m_nLastTimeMs = %lld\n", nTimeAfter, m_nLastTimeMs);
    if (pWhyNot)
        *pWhyNot = whyNot;
    return !whyNot.isError();
}

// With m_mutexSend held: no error when every byte left the port.
RobotSystemError CRobotController::sendToTransport(unsigned char* pData, int nLen)
{
    const auto aborted = [this]() { return m_hSendAbort && WaitForSingleObject(m_hSendAbort, 0) == WAIT_OBJECT_0; };
    std::shared_ptr<IMyPortInterface> pPort;
    {
        std::lock_guard<std::mutex> portLock(m_mutexPort);
        pPort = m_pPortInterface;
    }
    // No link: nothing can leave.
    if (!pPort)
        return RobotSystemError::fromCode(ERROR_DEVICE_NOT_CONNECTED);
    const bool bSent = pPort->SendData(pData, nLen);
    // A HID report reaches the robot only when the system took it, which
    // SendData waits for and which the transport's writer thread or the
    // device may have delayed: the gap runs from then. One never taken (a
    // stalled robot, a stop) reached nothing: its gap stays where it was.
    RobotDevice::Kind kind = RobotDevice::Kind::Serial;
    if (bSent && RobotKindOfPortType(pPort->m_nPortType, &kind) && kind == RobotDevice::Kind::Hid)
        m_pacer.markSent();
    if (bSent)
        return RobotSystemError();
    // Cut short for a stop, unless the line is gone meanwhile.
    if (aborted() && !pPort->isLineLost())
        return RobotSystemError::fromCode(ERROR_OPERATION_ABORTED);
    RobotSystemError whyNot =
        pPort->IsOpen() ? pPort->lastSystemError() : RobotSystemError::fromCode(ERROR_DEVICE_NOT_CONNECTED);
    if (!whyNot.isError())
        whyNot = RobotSystemError::fromCode(ERROR_GEN_FAILURE);
    // The line may be gone: look at once, on the GUI thread, instead of at
    // the next tick.
    emit sigSendFailed(QPrivateSignal());
    return whyNot;
}

void CRobotController::Req_AbortSend()
{
    if (m_hSendAbort)
        SetEvent(m_hSendAbort);
}

void CRobotController::Req_ResumeSend()
{
    if (m_hSendAbort)
        ResetEvent(m_hSendAbort);
}
