#pragma once

#include "QelRobotControllerGlobal.h"
#include "Robot/IMyPortInterface.h"

#include "TavrelWin32.h"
#include "ktObserverSubjectBase.h"

#include <QWidget>

enum emRobotSwitchMode {
    emRobotSwitchModeNone = 0,
    emRobotSwitchModeNormal = 1,
    emRobotSwitchModeDownload = 2,
};

// One known robot device: its transport kind and USB identity.
struct DEVIDTYPE {
    int nPortType;  // 0 serial port, 1 HID
    int nVID;
    int nPID;
};

class QTimerEvent;

// The one object per process that owns the link to the robot.
class QELROBOTCONTROLLER_EXPORT CRobotController : public QWidget, public ktLib::ktObserverSubjectBase
{
    Q_OBJECT

public:
    explicit CRobotController(QWidget* parent = 0);
    ~CRobotController() override;

    bool Req_Connect();
    void Req_Disconnect();
    int GetPortOpenState();
    IMyPortInterface* getPortInterface();
    int Req_SwitchMode(emRobotSwitchMode mode);

    // Device detection and hot-plug.
    bool OnDeviceChange(MSG* message, long* result);
    void StartConncectTimer();
    void StartDisconncectTimer();

    // Opening, closing and paced sending.
    int Req_OpenPort(int nPortType, unsigned long nVID, unsigned long nPID, ...);
    int Req_AutoOpenPort();
    int Req_ClosePort();
    int SendData(unsigned char* pData, int nLen, int nPace);

public slots:
    void slotTimerTimeOut();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void RegisterDeviceNotify();
    void UpdateDevice(DEV_BROADCAST_DEVICEINTERFACE_W* pDevInf, unsigned int wParam);

    IMyPortInterface* m_pPortInterface;
    int m_nConnectTimerId;
    int m_nDisconnectTimerId;
    emRobotSwitchMode m_eSwitchMode;
    qint64 m_nLastTimeMs;
};

QELROBOTCONTROLLER_EXPORT CRobotController* CreateRobotController(QWidget* parent);
QELROBOTCONTROLLER_EXPORT void ReleaseRobotController();

extern QELROBOTCONTROLLER_EXPORT CRobotController* g_pRobotController;
extern QELROBOTCONTROLLER_EXPORT DEVIDTYPE g_devidarr[2];
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_ROBOT_CONNECT;
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_ROBOT_DISCONNECT;
