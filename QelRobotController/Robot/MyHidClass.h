#pragma once

#include "QelRobotControllerGlobal.h"
#include "Robot/IMyPortInterface.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

struct hid_device_;
typedef struct hid_device_ hid_device;
class CReceivedBytesRelay;

// The robot's USB HID channel: each payload goes out as one output report
// with report id 0; a receive thread, when started, hands every input report
// to the receiver's thread in one go, where each of its bytes reaches the
// receiver as a WM_MSG_PORT_BYTE_RECEIVED event.
class QELROBOTCONTROLLER_EXPORT CMyHidClass : public IMyPortInterface
{
public:
    explicit CMyHidClass(QObject* pReceiver);
    // Stops the receive thread and closes the device if that was not done.
    ~CMyHidClass() override;

    // 1 when the report was written (or there was nothing to send); 0 when
    // the device is not open or the write failed.
    int SendData(unsigned char* pData, int nLen) override;
    int IsOpen() override;
    // True once a write or a read failed while the device is open.
    bool isLineLost() override;
    int OpenPort(unsigned long nVID, unsigned long nPID) override;
    int openPortByName(const QString& strName) override;
    QString portName() const override;
    int ClosePort() override;
    int StartMonitoring() override;
    // Ends delivery before the receiver's next byte, then the thread.
    int StopMonitoring() override;
    int setReceivePaused(bool bPaused) override;
    qint64 dropQueuedInput() override;
    int Init() override;

private:
    static void HidReceiveThread(CMyHidClass* pThis);
    void receiveLoop();
    int readSlice(unsigned char* pBuffer, size_t nBytes, RobotSystemError& error);
    // Writes nLen bytes at nOffset of a zero-filled output report; false
    // when the write failed.
    bool writeReport(const unsigned char* pBytes, int nLen, int nOffset);
    void joinReceiveThread();
    // Keeps the error of the hidapi call that just failed.
    RobotSystemError recordFailedCall();
    // The device lock for one hidapi call; the receive loop steps aside
    // while a caller waits for it.
    std::unique_lock<std::mutex> lockDevice();

    hid_device* m_pHidDevice;
    // Mirror m_pHidDevice for IsOpen and isLineLost, which must not wait
    // behind a slow write.
    std::atomic<bool> m_bOpen;
    std::atomic<bool> m_bLineLost;
    std::atomic<int> m_bReceiving;
    std::thread m_hReceiveThread;
    // One per receive thread: set before it starts, let go of once joined.
    CReceivedBytesRelay* m_pRelay;
    // Largest output report of the open device, report id not counted; 0
    // when unknown, and then reports go out unpadded.
    int m_nOutputReportBytes;
    // hidapi is not thread-safe per device (a failing read and write both
    // replace the device's last-error text), so every call on the device is
    // made under this lock, the receive loop's reads too; they last one
    // short slice each, which keeps sends flowing.
    std::mutex m_mutexDevice;
    // Callers other than the receive loop waiting for m_mutexDevice.
    std::atomic<int> m_nDeviceWaiters;
    // Serialises opening, closing and starting or stopping the receive
    // thread; taken before m_mutexDevice, and held while the thread is
    // joined (which needs m_mutexDevice free).
    std::mutex m_mutexLifecycle;
    // The open device's path, for portName from any thread.
    mutable std::mutex m_mutexName;
    QString m_strPath;
    int opened(hid_device* pDevice);
};
