#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotSystemError.h"

#include "TavrelWin32.h"

#include <QString>

#include <mutex>

class QObject;

// The transport the controller holds: a serial port or a HID channel.
// Once monitoring is started, every received byte reaches the receiver as
// one event, on the receiver's thread.
class QELROBOTCONTROLLER_EXPORT IMyPortInterface
{
public:
    IMyPortInterface(QObject* pReceiver, int nPortType)
        : m_pReceiver(pReceiver)
        , m_nPortType(nPortType)
    {
    }
    virtual ~IMyPortInterface() {}

    IMyPortInterface(const IMyPortInterface&) = delete;
    IMyPortInterface& operator=(const IMyPortInterface&) = delete;

    // 1 when all nLen bytes left the port, 0 when they did not (the reason
    // in lastSystemError, except for a send cut short by the abort event).
    virtual int SendData(unsigned char* pData, int nLen) = 0;
    virtual int SetParams(int, ...) { return 1; }
    virtual int IsOpen() = 0;
    virtual int OpenPort(unsigned long nVID, unsigned long nPID) = 0;
    // Opens the one device named: a serial port's name ("ttyUSB1", "COM3")
    // or a HID device's path, as RobotDevice::present() gives them; 1 when
    // open, else 0.
    virtual int openPortByName(const QString& strName) = 0;
    // The name or path of the device open now; empty when none is.
    virtual QString portName() const = 0;
    virtual int ClosePort() = 0;
    virtual int StartMonitoring() = 0;
    virtual int StopMonitoring() = 0;
    // The owner's pause of receiving, for a receiver that cannot keep up or
    // a user who turned receiving off: while paused, the receive thread that
    // StartMonitoring started takes nothing more off the device (bytes wait
    // in the system's queue, then the line's own flow holds the robot back)
    // and delivers none of what it took; nothing is dropped. The thread
    // honours it between reads, outside every lock, so that this call never
    // waits on the device. Any thread; 0 when no receive thread runs.
    virtual int setReceivePaused(bool bPaused) = 0;
    // Drops what the device queued and what was taken off it but not yet
    // delivered: a receiver that starts afresh. Returns how many bytes that
    // was. Any thread; never waits on the device.
    virtual qint64 dropQueuedInput() = 0;
    virtual int Init() = 0;
    // True once the transport found its device gone while open (a hang-up,
    // a failed write or read) though no removal was reported; the owner then
    // closes the link as for a removal. Safe to call while another thread
    // sends.
    virtual bool isLineLost() { return false; }
    // What the system said at the last failed call on the device (opening,
    // a write, a read); no error after a successful open. Safe to call from
    // any thread.
    RobotSystemError lastSystemError() const
    {
        std::lock_guard<std::mutex> lock(m_mutexError);
        return m_lastError;
    }

    // The owner's manual-reset event for a sender told to stop, set from any
    // thread: while it is set, a write waiting for the line gets only the
    // time a moving line needs to carry it, not the margin for a busy
    // machine; one still waiting then is cut short and SendData returns 0.
    // The owner keeps the event alive as long as this transport and sets it
    // before the first send; null: none.
    void setSendAbortEvent(HANDLE hAbort) { m_hSendAbort = hAbort; }

    QObject* m_pReceiver;  // not owned
    int m_nPortType;       // 0 serial, 1 HID

protected:
    // For lastSystemError; a transport calls it from any of its threads.
    void recordSystemError(const RobotSystemError& error)
    {
        std::lock_guard<std::mutex> lock(m_mutexError);
        m_lastError = error;
    }
    HANDLE sendAbortEvent() const { return m_hSendAbort; }

private:
    mutable std::mutex m_mutexError;
    RobotSystemError m_lastError;
    HANDLE m_hSendAbort = nullptr;
};
