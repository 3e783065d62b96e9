#pragma once

#include "QelRobotControllerGlobal.h"
#include "Robot/IMyPortInterface.h"
#include "Robot/RobotPacer.h"
#include "RobotDevice.h"
#include "RobotModel.h"

#include "TavrelWin32.h"
#include "ktObserverSubjectBase.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

enum emRobotSwitchMode {
    emRobotSwitchModeNone = 0,
    emRobotSwitchModeNormal = 1,
    emRobotSwitchModeDownload = 2,
};

class QTimerEvent;

// The one object per process that owns the link to the robot.
class QELROBOTCONTROLLER_EXPORT CRobotController : public QWidget, public ktLib::ktObserverSubjectBase
{
    Q_OBJECT

public:
    explicit CRobotController(QWidget* parent = 0);
    ~CRobotController() override;

    // Opens the link now; a connect timer still pending is dropped when the
    // link opens (and left to fire when it does not), so it cannot cut the
    // link that opened first.
    bool Req_Connect();
    // The same as Req_Connect.
    bool Req_ConnectNow();
    void Req_Disconnect();
    // Req_Disconnect at the user's asking: until the next attempt to open,
    // isClosedByHand() tells clients why the link is down.
    void Req_DisconnectByHand();
    bool isClosedByHand() const { return m_bClosedByHand; }
    int GetPortOpenState();
    IMyPortInterface* getPortInterface();
    // What the system said at the last failed call on the open link's
    // device, or on the last link's device once it closed; no error when
    // none failed.
    RobotSystemError lastSystemError();
    // Part of the controller's published interface; nothing here calls it.
    int Req_SwitchMode(emRobotSwitchMode mode);

    // Device detection and hot-plug.
    bool OnDeviceChange(MSG* message, long* result);
    void StartConncectTimer();
    void StartDisconncectTimer();

    // Opening, closing and paced sending.
    int Req_OpenPort(int nPortType, unsigned long nVID, unsigned long nPID, ...);
    // Opens the present robots in the device table's order until one opens;
    // with a preferred robot (setPreferredDevice) only that one. 1 when open.
    // When none opens because another program holds it, the controller
    // waits for that program to let go or exit (without polling; Linux) and
    // then tries again at once, as its connect timer does, unless the user
    // disconnected meanwhile (Req_DisconnectByHand).
    int Req_AutoOpenPort();
    // Opens that device, one of RobotDevice::present(); 1 when open.
    int Req_OpenDevice(const RobotDevice& device);
    int Req_ClosePort();
    // Paced sending; returns 0 whatever happened, as its callers expect.
    int SendData(unsigned char* pData, int nLen, int nPace);
    // The same send, telling what happened: true when all nLen bytes left
    // the port; otherwise false with why in *pWhyNot: TimedOut (the line is
    // stalled), DeviceGone (the robot is gone, or no link is open), what the
    // system said, or ERROR_OPERATION_ABORTED after Req_AbortSend.
    bool sendDataWhole(unsigned char* pData, int nLen, int nPace, RobotSystemError* pWhyNot = nullptr);
    // For a sender told to stop, from any thread: until Req_ResumeSend, a
    // write waiting for a stalled line is cut short after the time a moving
    // line needs for it, not the margin for a busy machine, and its send
    // fails (ERROR_OPERATION_ABORTED); sends on a moving line go on.
    void Req_AbortSend();
    void Req_ResumeSend();

    // The robot to open: its USB serial number, its node's name ("ttyUSB1",
    // "hidraw0") or its node's path (see RobotDevice::matches); empty for
    // none, and then the first present robot in the device table's order
    // opens. Only devices of the device table are ever opened. Takes effect
    // at the next attempt to open.
    void setPreferredDevice(const QString& strSpec);
    QString preferredDevice() const;
    // The device the open link was opened to, as it was listed then; an
    // empty device (no strPort) while no link is open.
    RobotDevice openedDevice();

signals:
    // From a sender's thread: a send failed, the line may be gone.
    void sigSendFailed(QPrivateSignal);

public slots:
    // Part of the controller's published interface; nothing here calls it.
    void slotTimerTimeOut();

protected:
    void timerEvent(QTimerEvent* event) override;
    // A transport's WM_MSG_PORT_LINE_LOST: its line is looked at now.
    void customEvent(QEvent* event) override;

private:
    void RegisterDeviceNotify();
    void UpdateDevice(DEV_BROADCAST_DEVICEINTERFACE_W* pDevInf, unsigned int wParam);
    // Runs the line watch while the link is open, and only then.
    void updateLineWatch();
    void checkLine();

    // Replaced on the GUI thread only, with m_mutexPort held; a sender takes
    // its own reference under the lock and writes without it, so that a
    // close never waits for a write to the device and a transport is freed
    // only once no send uses it.
    std::shared_ptr<IMyPortInterface> m_pPortInterface;
    int m_nConnectTimerId;
    int m_nDisconnectTimerId;
    emRobotSwitchMode m_eSwitchMode;
    qint64 m_nLastTimeMs;
    // The disconnect timer runs; an arrival meanwhile is kept for after it.
    bool m_bDisconnectPending = false;
    bool m_bArrivalPending = false;
    bool m_bClosedByHand = false;
    // Looks for a line that is gone without a removal (see checkLine); runs
    // only while the link is open.
    QTimer m_lineWatch;

    // Opening, closing and paced sending.
    // Sends run on clients' threads while the GUI thread may close the link
    // at any moment: held while m_pPortInterface and m_openedDevice are read
    // off the GUI thread or replaced, never across a write to the device or
    // the pacing pause.
    std::mutex m_mutexPort;
    // One send at a time, so the pacing state has a single writer.
    std::mutex m_mutexSend;
    // The robot's gap between sends; used with m_mutexSend held.
    RobotPacer m_pacer;
    // Set by Req_AbortSend (manual reset); every transport waits on it.
    HANDLE m_hSendAbort = nullptr;
    RobotSystemError sendToTransport(unsigned char* pData, int nLen);
    // The closed transport's last error, kept for lastSystemError.
    RobotSystemError m_closedPortError;
    // Opens the transport of kind with open(); with m_mutexPort held.
    int openTransport(RobotDevice::Kind kind, int nBaud, const std::function<int(IMyPortInterface*)>& open);
    QString m_strPreferredDevice;
    // Written with m_mutexPort held, with the transport it names.
    RobotDevice m_openedDevice;
};

QELROBOTCONTROLLER_EXPORT CRobotController* CreateRobotController(QWidget* parent);
QELROBOTCONTROLLER_EXPORT void ReleaseRobotController();

extern QELROBOTCONTROLLER_EXPORT CRobotController* g_pRobotController;
// g_devidarr, the robot's USB identities: RobotModel.h.
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_ROBOT_CONNECT;
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_ROBOT_DISCONNECT;
