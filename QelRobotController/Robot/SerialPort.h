#pragma once

#include "QelRobotControllerGlobal.h"
#include "Robot/IMyPortInterface.h"

#include "TavrelWin32.h"

#include <QString>
#include <QStringList>

#include <atomic>

class QObject;
class CReceivedBytesRelay;

// The robot's virtual COM port, driven with overlapped I/O. Bytes are sent
// directly with SendData, or queued with WriteToPort for the optional
// monitoring thread, which also receives: every received byte reaches the
// receiver as one event on the receiver's thread, and the line events of the
// configured mask are posted to it (see Robot/PortEvents.h).
class QELROBOTCONTROLLER_EXPORT CSerialPort : public IMyPortInterface
{
public:
    explicit CSerialPort(QObject* receiver);
    virtual ~CSerialPort();

    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens strPortName ("COM3") and configures it; 1 when open, else 0.
    // Stop bits: 0 one, 1 one and a half, 2 two. Timeouts in milliseconds in
    // the order of COMMTIMEOUTS.
    int InitPort(const QString& strPortName, unsigned int nBaud, char cParity, unsigned int nDataBits,
                 unsigned int nStopBits, unsigned long dwCommEvents, unsigned int nWriteBufferSize,
                 unsigned long dwReadIntervalTimeout, unsigned long dwReadTotalTimeoutMultiplier,
                 unsigned long dwReadTotalTimeoutConstant, unsigned long dwWriteTotalTimeoutMultiplier,
                 unsigned long dwWriteTotalTimeoutConstant);

    // IMyPortInterface
    int OpenPort(unsigned long nVID, unsigned long nPID) override;
    int openPortByName(const QString& strName) override;
    QString portName() const override;
    int SetParams(int nBaud, ...) override;
    int Init() override;
    int IsOpen() override;
    // Writes the bytes and waits for them to leave the port: 1 when all of
    // them did. 0 when the port is closed, nLen is negative or exceeds the
    // write buffer, the line took them not within the time it needs (a
    // stalled line: TimedOut, the write cut short; with the abort event set,
    // cut short after the line time alone, recording nothing) or the device
    // is gone (see isLineLost).
    int SendData(unsigned char* pData, int nLen) override;
    // True once a send, the monitoring thread or a look at the line found
    // the device gone while the port is open (a hang-up, an I/O error).
    bool isLineLost() override;
    int ClosePort() override;
    int StartMonitoring() override;
    // Also ends delivery before the receiver's next byte; the bytes held back
    // come first after RestartMonitoring. The thread is suspended where it
    // next waits; see setReceivePaused for a pause that it honours itself.
    int StopMonitoring() override;
    int RestartMonitoring();
    int setReceivePaused(bool bPaused) override;
    qint64 dropQueuedInput() override;

    int GetBandrate();
    void SetBandrate(int nBaud);
    DCB& GetDCB();
    DWORD GetCommEvents();
    DWORD GetWriteBufferSize();

    // Queue bytes for the monitoring thread; ignored when the port is closed
    // or the bytes do not fit the write buffer. The wide text is queued as
    // UTF-8.
    void WriteToPort(const char* pszText);
    void WriteToPort(const char* pData, int nLen);
    void WriteToPort(const unsigned char* pData, int nLen);
    void WriteToPort(const wchar_t* pszText);

    // COM-port lookup by USB vendor and product id; the name is assigned
    // only when found. No port state is used: no port object is needed.
    static int FindMyDeviceNew(unsigned long nVID, unsigned long nPID, QString& strPortName);
    static int FindMyDevice(unsigned long nVID, unsigned long nPID, QString& strPortName);
    static bool QueryCom(unsigned long nVID, unsigned long nPID, QString& strPortName);

    static DWORD WINAPI CommThread(LPVOID pParam);

protected:
    // Writes the warning for the failed call szOperation, with the last
    // system error, to the debug output.
    void ProcessErrorMessage(const char* szOperation);
    static void ReceiveChar(CSerialPort* pPort);
    static void WriteChar(CSerialPort* pPort);

    // Reads the ids of "<prefix>VID_xxxx&PID_xxxx..." (any letter case);
    // an id the text does not reach is 0.
    static void scanUsbIds(const QString& strId, const QString& strPrefix, unsigned long& nVID, unsigned long& nPID);
    // The trimmed text inside the first pair of parentheses.
    static bool portNameFromFriendlyName(const QString& strFriendlyName, QString& strPortName);
    // Pairs a USB device-interface name with the COM name before it, the
    // last match winning.
    static bool comNameFromDosDevices(const QStringList& names, unsigned long nVID, unsigned long nPID,
                                      QString& strPortName);

    HANDLE m_hWorkerThread;
    // StopMonitoring suspended the thread; StartMonitoring lets it go on.
    bool m_bMonitoringHeld = false;
    // The owner's pause (setReceivePaused): the thread takes nothing off the
    // port while it is set, and m_hPauseChanged wakes it when it changes.
    std::atomic<bool> m_bReceivePaused{false};
    HANDLE m_hPauseChanged = nullptr;
    CRITICAL_SECTION m_csPortLock;
    std::atomic<BOOL> m_bWorkerAlive;
    HANDLE m_hStopEvent;
    // Read without a lock by IsOpen; it changes only with both locks held.
    std::atomic<HANDLE> m_hPort;
    HANDLE m_hWriteEvent;
    HANDLE m_hWaitEvents[3];
    OVERLAPPED m_ovPort;
    COMMTIMEOUTS m_portTimeouts;
    DCB m_portDcb;
    unsigned int m_nPortNumber;
    unsigned char* m_pWriteBuffer;
    DWORD m_dwEventMask;
    DWORD m_dwWriteBufferSize;
    int m_nWriteLength;
    int m_nBaudRate;

private:
    void endMonitoring();
    int resumeHeldMonitoring();
    bool prepareEvents();
    bool configurePort(unsigned int nBaud, char cParity, unsigned int nDataBits, unsigned int nStopBits,
                       const COMMTIMEOUTS& timeouts);
    bool acceptsWrite(const void* pData, int nLen, int nSpareBytes, const char* szCaller) const;
    void fillWriteBuffer(const unsigned char* pData, int nLen);
    bool queueWrite(const unsigned char* pData, int nLen, int nSpareBytes);
    bool startWrite();
    bool finishPendingWrite();
    enum class WriteWait { Ended, Stopped, LineStalled, LineLost };
    WriteWait awaitWrite(HANDLE hStop);
    WriteWait awaitOutputDrained(HANDLE hStop);
    void dropUnsentOutput();
    bool waitForPendingWrite(HANDLE hStop);
    bool completeWrite();
    void drainPendingWrite();
    bool startEventWait(bool& bWaitPending);
    void noteFailure(const char* szOperation);
    DWORD writeLineTimeMs() const;
    DWORD writeDrainTimeoutMs() const;
    void postLineEvents(DWORD dwMask);
    bool receiveBatch();
    DWORD queuedInputBytes();
    bool readQueued(unsigned char* pBuffer, DWORD nBytes, DWORD* pRead);
    bool stopRequested();
    void closePortHandle();
    void resetEvents();
    void closeEvents();
    static unsigned int leadingNumber(const QString& strText);

    // Guards the write buffer, m_ovWrite and the write flags between the
    // sender, WriteToPort and the monitoring thread; taken after
    // m_csPortLock where both are.
    CRITICAL_SECTION m_csWriteLock;
    bool m_bWritePending;  // a write on m_ovWrite has not been collected yet
    bool m_bWriteQueued;   // WriteToPort filled the buffer; the thread has not written it yet
    // A call on the port said the device is gone; cleared by InitPort and
    // ClosePort.
    std::atomic<bool> m_bLineLost;
    // Where a pending event wait stores its events; it can outlive the
    // thread that started the wait until the port is closed.
    DWORD m_dwOccurredEvents;
    // The event wait has m_ovPort; reads and writes have their own records so
    // that none is reused while another operation on it is pending.
    OVERLAPPED m_ovRead;
    OVERLAPPED m_ovWrite;
    // Carries received bytes to the receiver's thread; one per monitoring
    // run, set before the thread starts and let go of after it ended.
    CReceivedBytesRelay* m_pRelay;
    // The port OpenPort or openPortByName opened; read on the owner's thread.
    QString m_strPortName;
};
