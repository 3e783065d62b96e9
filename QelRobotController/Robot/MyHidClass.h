#pragma once

#include "QelRobotControllerGlobal.h"
#include "Robot/IMyPortInterface.h"

#include <atomic>
#include <mutex>
#include <thread>

struct hid_device_;
typedef struct hid_device_ hid_device;

// The robot's USB HID channel: each payload goes out as one output report
// with report id 0; a receive thread, when started, posts every byte of
// every input report to the receiver as a WM_MSG_PORT_BYTE_RECEIVED event.
class QELROBOTCONTROLLER_EXPORT CMyHidClass : public IMyPortInterface
{
public:
    explicit CMyHidClass(QObject* pReceiver);
    // Stops the receive thread and closes the device if that was not done.
    ~CMyHidClass() override;

    int SendData(unsigned char* pData, int nLen) override;
    int IsOpen() override;
    int OpenPort(unsigned long nVID, unsigned long nPID) override;
    int ClosePort() override;
    int StartMonitoring() override;
    int StopMonitoring() override;
    int Init() override;

private:
    static void HidReceiveThread(CMyHidClass* pThis);
    void ReceiveLoop();
    void PostReceivedBytes(const unsigned char* pBytes, int nCount);
    // Writes nLen bytes at nOffset of a zero-filled output report.
    void WriteReport(const unsigned char* pBytes, int nLen, int nOffset);
    void JoinReceiveThread();

    hid_device* m_pHidDevice;
    std::atomic<int> m_bReceiving;
    std::thread m_hReceiveThread;
    // Largest output report of the open device, report id not counted; 0
    // when unknown, and then reports go out unpadded.
    int m_nOutputReportBytes;
    // Serialises writers against closing; the receive thread never takes
    // it (hidapi allows one read beside one write), it is joined instead.
    std::mutex m_mutexDevice;
};
