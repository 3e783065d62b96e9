#pragma once

#include "QelRobotControllerGlobal.h"
#include "Robot/IMyPortInterface.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct hid_device_;
typedef struct hid_device_ hid_device;
class CReceivedBytesRelay;
class CHidReportWriter;

// The robot's USB HID channel: each payload goes out as one output report
// with report id 0; a receive thread, when started, hands every input report
// to the receiver's thread in one go, where each of its bytes reaches the
// receiver as a WM_MSG_PORT_BYTE_RECEIVED event. The library's own: not
// exported and its header not installed; clients reach it through the
// controller.
class CMyHidClass : public IMyPortInterface
{
public:
    explicit CMyHidClass(QObject* pReceiver);
    // Stops the receive thread and closes the device if that was not done;
    // as ClosePort, it does not wait for a write stuck in the device.
    ~CMyHidClass() override;

    // 1 when the report was written (or there was nothing to send); 0 when
    // the device is not open, the write failed (the line is lost), the
    // device took no report within the bound (TimedOut) or the owner's abort
    // event cut the wait short (nothing recorded). Waits outside every lock;
    // the write itself is made by the device's writer thread.
    int SendData(unsigned char* pData, int nLen) override;
    int IsOpen() override;
    // True once a write or a read failed while the device is open.
    bool isLineLost() override;
    int OpenPort(unsigned long nVID, unsigned long nPID) override;
    int openPortByName(const QString& strName) override;
    QString portName() const override;
    // Returns at once even while a write is stuck in the device: the device
    // is then closed by the writer thread when the write returns.
    int ClosePort() override;
    int StartMonitoring() override;
    // Ends delivery before the receiver's next byte, then the thread, then
    // tells the robot "quit" (waiting a short while at most).
    int StopMonitoring() override;
    int setReceivePaused(bool bPaused) override;
    qint64 dropQueuedInput() override;
    int Init() override;

private:
    enum class ReportSent { Yes, No };

    static void HidReceiveThread(CMyHidClass* pThis);
    void receiveLoop();
    // Waits, outside every lock, while receiving is paused; false once the
    // thread is to stop. bDiscard: the owner dropped the queued input;
    // nDropGeneration: how many drops there were, for droppedSince.
    bool waitWhilePaused(bool& bDiscard, quint64& nDropGeneration);
    bool droppedSince(quint64 nDropGeneration);
    // Reads one slice in a turn on the device; 0 when the thread is to stop,
    // -1, with the error kept and in error, when the read failed.
    int readSlice(CHidReportWriter& writer, unsigned char* pBuffer, size_t nBytes, int nTimeoutMs,
                  RobotSystemError& error);
    void discardQueuedReports(CHidReportWriter& writer);
    // Writes nLen bytes at nOffset of a zero-filled output report through
    // the writer thread, waiting at most nBoundMs (and less once the abort
    // event is set); every outcome but a written report is logged, and
    // recorded when it is the device's doing.
    ReportSent writeReport(CHidReportWriter& writer, const unsigned char* pBytes, int nLen, int nOffset,
                           unsigned long nBoundMs);
    void joinReceiveThread();
    // Keeps the error of the hidapi call that just failed.
    RobotSystemError recordFailedCall();
    std::shared_ptr<CHidReportWriter> writer() const;
    void closeDevice();

    std::atomic<bool> m_bOpen;
    std::atomic<bool> m_bLineLost;
    std::atomic<int> m_bReceiving;
    std::thread m_hReceiveThread;
    // Largest output report of the open device, report id not counted; 0
    // when unknown, and then reports go out unpadded.
    std::atomic<int> m_nOutputReportBytes;

    // The open device and its writer thread; null when closed. Taken and
    // replaced under the lock, which is never held across a call on the
    // device: every call is made through the writer (see CHidReportWriter).
    mutable std::mutex m_mutexDevice;
    std::shared_ptr<CHidReportWriter> m_pWriter;

    // The receive thread's pause, for setReceivePaused and dropQueuedInput
    // from any thread; the thread waits on m_receiveChanged outside every
    // other lock.
    std::mutex m_mutexReceive;
    std::condition_variable m_receiveChanged;
    bool m_bThreadRunning = false;
    bool m_bReceivePaused = false;
    bool m_bDiscardQueued = false;
    quint64 m_nDropGeneration = 0;
    // One per receive thread: set before it starts, let go of once joined.
    CReceivedBytesRelay* m_pRelay;

    // Serialises opening, closing and starting or stopping the receive
    // thread; none of them waits on the device.
    std::mutex m_mutexLifecycle;
    // The open device's path, for portName from any thread.
    mutable std::mutex m_mutexName;
    QString m_strPath;
    int opened(hid_device* pDevice);
};
