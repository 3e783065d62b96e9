#include "Robot/RobotController.h"

#include <QDebug>
#include <QEvent>
#include <QTimerEvent>

#include <hidapi.h>

CRobotController* g_pRobotController = nullptr;

DEVIDTYPE g_devidarr[2] = {
    {1, 0x0483, 0x5750},  // HID device
    {0, 0x0403, 0x6001},  // USB-serial adapter
};

const unsigned int WM_MSG_ROBOT_CONNECT = static_cast<unsigned int>(QEvent::registerEventType());
const unsigned int WM_MSG_ROBOT_DISCONNECT = static_cast<unsigned int>(QEvent::registerEventType());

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
    , m_pPortInterface(nullptr)
    , m_nConnectTimerId(5000)
    , m_nDisconnectTimerId(5001)
    , m_eSwitchMode(emRobotSwitchModeNormal)
    , m_nLastTimeMs(0)
{
    RegisterDeviceNotify();
    if (hid_init() != 0)
        qWarning() << "CRobotController: hid_init failed; the HID device cannot be opened";
    m_nLastTimeMs = 0;
    StartConncectTimer();
}

CRobotController::~CRobotController()
{
    if (GetPortOpenState()) {
        Req_Disconnect();
        Req_ClosePort();
    }
    // A transport that exists but is not open is released too: nothing else
    // would free it.
    Req_ClosePort();
    hid_exit();
}

bool CRobotController::Req_Connect()
{
    if (Req_AutoOpenPort()) {
        NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 1, 0);
        return true;
    }
    return false;
}

void CRobotController::Req_Disconnect()
{
    Req_ClosePort();
    NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 0, 0);
}

int CRobotController::GetPortOpenState()
{
    return m_pPortInterface ? m_pPortInterface->IsOpen() : 0;
}

IMyPortInterface* CRobotController::getPortInterface()
{
    return m_pPortInterface;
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
}

bool CRobotController::OnDeviceChange(MSG*, long*)
{
    return false;
}

void CRobotController::UpdateDevice(DEV_BROADCAST_DEVICEINTERFACE_W*, unsigned int)
{
}

void CRobotController::StartConncectTimer()
{
    m_nConnectTimerId = startTimer(1500, Qt::PreciseTimer);
}

void CRobotController::StartDisconncectTimer()
{
    m_nDisconnectTimerId = startTimer(200, Qt::PreciseTimer);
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
        Req_ClosePort();
        NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 0, 0);
    }
}

// ---- opening, closing and paced sending ----

int CRobotController::Req_OpenPort(int, unsigned long, unsigned long, ...)
{
    return 0;
}

int CRobotController::Req_AutoOpenPort()
{
    int nResult = 0;
    for (const DEVIDTYPE& dev : g_devidarr) {
        Req_ClosePort();
        if (dev.nPortType == 0)
            nResult = Req_OpenPort(0, dev.nVID, dev.nPID, 9600);
        else if (dev.nPortType == 1)
            nResult = Req_OpenPort(1, dev.nVID, dev.nPID);
        if (nResult)
            break;
    }
    return nResult;
}

int CRobotController::Req_ClosePort()
{
    if (!m_pPortInterface)
        return 0;
    if (m_pPortInterface->IsOpen())
        m_pPortInterface->ClosePort();
    delete m_pPortInterface;
    m_pPortInterface = nullptr;
    return 1;
}

int CRobotController::SendData(unsigned char*, int, int)
{
    return 0;
}
