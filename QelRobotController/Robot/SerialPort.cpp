/*
 * Opens, configures, closes and reports errors for a serial port driven with overlapped I/O.
 * OpenPort looks the name up by USB ids, openPortByName adds the fixed line settings, and InitPort
 * replaces handle, buffer and flags in one step. Monitoring is ended before InitPort or ClosePort
 * takes the locks, and the port lock is taken before the write lock. The events outlive a close
 * and are reused by the next open; only the destructor closes them.
 */
#include "Robot/SerialPort.h"
#include "RobotLogging.h"
#include "private/RobotDeviceKind.h"
#include "private/SerialPortIo.h"
#include "private/ReceivedBytesRelay.h"

#include "TavrelCommon.h"

#include <QDebug>

#include <new>

using SerialPortIo::kPurgeAll;

namespace {
const int kDevicePathMax = 511;
const DWORD kOpenPortEvents = EV_RXCHAR | EV_CTS;
const unsigned int kOpenPortWriteBufferSize = 512;
const unsigned long kOpenPortTimeoutMs = 1000;
const char kEventChar = 'q';
const DWORD kMessageChars = 256;

// The pointer leads into the string's own buffer, so it is valid only while that string lives
// unchanged.
LPCWSTR wide(const QString& str)
{
    return reinterpret_cast<LPCWSTR>(str.utf16());
}

QString fromWide(const WCHAR* psz)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(psz));
}

BYTE mapStopBits(unsigned int nStopBits)
{
    switch (nStopBits) {
    case 1: return ONE5STOPBITS;
    case 2: return TWOSTOPBITS;
    default: return ONESTOPBIT;
    }
}

BYTE mapParity(char cParity)
{
    // Either letter case is accepted; 'N' and unknown letters end in no parity.
    switch (QChar::fromLatin1(cParity).toUpper().toLatin1()) {
    case 'E': return EVENPARITY;
    case 'M': return MARKPARITY;
    case 'O': return ODDPARITY;
    case 'S': return SPACEPARITY;
    default: return NOPARITY;
    }
}
}

CSerialPort::CSerialPort(QObject* receiver)
    : IMyPortInterface(receiver, RobotPortTypeOf(RobotDevice::Kind::Serial))
    , m_hWorkerThread(nullptr)
    , m_csPortLock()
    , m_bWorkerAlive(FALSE)
    , m_hStopEvent(nullptr)
    , m_hPort(nullptr)
    , m_hWriteEvent(nullptr)
    , m_hWaitEvents{nullptr, nullptr, nullptr}
    , m_ovPort()
    , m_portTimeouts()
    , m_portDcb()
    , m_nPortNumber(0)
    , m_pWriteBuffer(nullptr)
    , m_dwEventMask(0)
    , m_dwWriteBufferSize(0)
    , m_nWriteLength(1)
    , m_nBaudRate(9600)
    , m_csWriteLock()
    , m_bWritePending(false)
    , m_bWriteQueued(false)
    , m_bLineLost(false)
    , m_dwOccurredEvents(0)
    , m_ovRead()
    , m_ovWrite()
    , m_pRelay(nullptr)
{
    InitializeCriticalSection(&m_csPortLock);
    InitializeCriticalSection(&m_csWriteLock);
}

CSerialPort::~CSerialPort()
{
    // Not the override of a class derived from this one: that part is gone.
    CSerialPort::ClosePort();
    // The events go only after ClosePort has closed the handle, since operations pending on it
    // signal them. The locks go last because ClosePort enters both.
    closeEvents();
    DeleteCriticalSection(&m_csWriteLock);
    DeleteCriticalSection(&m_csPortLock);
}

int CSerialPort::InitPort(const QString& strPortName, unsigned int nBaud, char cParity, unsigned int nDataBits,
                          unsigned int nStopBits, unsigned long dwCommEvents, unsigned int nWriteBufferSize,
                          unsigned long dwReadIntervalTimeout, unsigned long dwReadTotalTimeoutMultiplier,
                          unsigned long dwReadTotalTimeoutConstant, unsigned long dwWriteTotalTimeoutMultiplier,
                          unsigned long dwWriteTotalTimeoutConstant)
{
    // Done before the locks are taken: the monitoring thread uses the write lock too, and a wait
    // for its end with that lock held could block both. The rate is stored even if the open then
    // fails, so the next openPortByName uses it.
    endMonitoring();
    m_nBaudRate = static_cast<int>(nBaud);

    // Both locks for the whole reopening: a send on another thread sees
    // either the old port or the new one, never a freed buffer.
    EnterCriticalSection(&m_csPortLock);
    EnterCriticalSection(&m_csWriteLock);
    if (!prepareEvents()) {
        ProcessErrorMessage("CreateEvent()");
        LeaveCriticalSection(&m_csWriteLock);
        LeaveCriticalSection(&m_csPortLock);
        return 0;
    }
    // The old buffer may still be the source of a write in progress.
    closePortHandle();
    // Closing the old handle ended its pending event wait, which signalled
    // the wait's event: a monitoring thread for the new handle must not find
    // it set.
    resetEvents();
    delete[] m_pWriteBuffer;
    // A failed allocation gives null instead of an exception; the size then becomes 0 and the open
    // ends below with 0, after the old port has been closed.
    m_pWriteBuffer = new (std::nothrow) unsigned char[nWriteBufferSize];
    m_dwWriteBufferSize = m_pWriteBuffer ? nWriteBufferSize : 0;
    m_dwEventMask = static_cast<DWORD>(dwCommEvents);
    m_bWriteQueued = false;
    m_bLineLost = false;
    recordSystemError(RobotSystemError());

    // The device prefix is needed for COM10 and above, which cannot be opened by their bare names.
    // For "COM12" the number is read from "12", the text after the first three characters.
    const QString strDevicePath = (QStringLiteral("\\\\.\\") + strPortName).left(kDevicePathMax);
    m_nPortNumber = leadingNumber(strPortName.mid(3));

    int nResult = 0;
    if (!m_pWriteBuffer) {
        qCDebug(lcRobotSerial, "InitPort: no memory for a write buffer of %u bytes", nWriteBufferSize);
    } else {
        // Share mode 0 opens the port exclusively: another open of it fails while this handle
        // exists. The overlapped flag makes reads, writes and event waits take an OVERLAPPED
        // record.
        m_hPort = CreateFileW(wide(strDevicePath), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
        if (m_hPort == INVALID_HANDLE_VALUE) {
            qCDebug(lcRobotSerial, "CreateFile ERROR:%X\n", static_cast<unsigned int>(GetLastError()));
            recordSystemError(RobotSystemError::fromLastError());
            // IsOpen, portName and closePortHandle test for null, so the invalid handle value must
            // not stay in the member.
            m_hPort = nullptr;
        } else {
            const COMMTIMEOUTS timeouts = {static_cast<DWORD>(dwReadIntervalTimeout),
                                           static_cast<DWORD>(dwReadTotalTimeoutMultiplier),
                                           static_cast<DWORD>(dwReadTotalTimeoutConstant),
                                           static_cast<DWORD>(dwWriteTotalTimeoutMultiplier),
                                           static_cast<DWORD>(dwWriteTotalTimeoutConstant)};
            if (configurePort(nBaud, cParity, nDataBits, nStopBits, timeouts))
                nResult = 1;
        }
    }
    // A port that opened but could not be configured is closed again, so IsOpen never reports it
    // as open. The write buffer stays allocated until the next InitPort or ClosePort.
    if (nResult != 1)
        closePortHandle();
    LeaveCriticalSection(&m_csWriteLock);
    LeaveCriticalSection(&m_csPortLock);
    return nResult;
}

bool CSerialPort::configurePort(unsigned int nBaud, char cParity, unsigned int nDataBits, unsigned int nStopBits,
                                const COMMTIMEOUTS& timeouts)
{
    // False, with the warning for the call, when it failed.
    const auto succeeded = [this](BOOL bResult, const char* szOperation) {
        if (!bResult)
            ProcessErrorMessage(szOperation);
        return bResult != FALSE;
    };
    // The steps stop at the first failure. The current state is read before it is changed, so that
    // DCB fields not set here keep the driver's values, and the purge comes last to drop bytes
    // queued before the port was configured.
    m_portTimeouts = timeouts;
    if (!succeeded(SetCommTimeouts(m_hPort, &m_portTimeouts), "SetCommTimeouts()")
        || !succeeded(SetCommMask(m_hPort, m_dwEventMask), "SetCommMask()")
        || !succeeded(GetCommState(m_hPort, &m_portDcb), "GetCommState()"))
        return false;
    m_portDcb.EvtChar = kEventChar;
    m_portDcb.fRtsControl = RTS_CONTROL_ENABLE;
    m_portDcb.BaudRate = nBaud;
    m_portDcb.Parity = mapParity(cParity);
    m_portDcb.ByteSize = static_cast<BYTE>(nDataBits);
    m_portDcb.StopBits = mapStopBits(nStopBits);
    return succeeded(SetCommState(m_hPort, &m_portDcb), "SetCommState()")
           && succeeded(PurgeComm(m_hPort, kPurgeAll), "PurgeComm()");
}

// With both locks held: creates the events that do not exist yet; InitPort
// resets them once the old handle is closed.
bool CSerialPort::prepareEvents()
{
    // The events are manual-reset and start unsignalled. One that exists is kept, and after a
    // failure those already created stay for the next attempt.
    HANDLE* events[] = {&m_ovPort.hEvent, &m_hWriteEvent,     &m_hStopEvent,
                        &m_ovRead.hEvent, &m_ovWrite.hEvent, &m_hPauseChanged};
    bool bAllThere = true;
    for (HANDLE* pEvent : events) {
        if (!*pEvent)
            *pEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bAllThere = bAllThere && *pEvent;
    }
    // A wait for any one of several objects reports the lowest signalled index, so in this order a
    // stop request wins over line events and queued writes.
    m_hWaitEvents[0] = m_hStopEvent;
    m_hWaitEvents[1] = m_ovPort.hEvent;
    m_hWaitEvents[2] = m_hWriteEvent;
    return bAllThere;
}

int CSerialPort::OpenPort(unsigned long nVID, unsigned long nPID)
{
    QString strPortName;
    // The second lookup runs only when the first finds nothing. If both fail, a port that is
    // already open is left as it was.
    if (!FindMyDeviceNew(nVID, nPID, strPortName) && !FindMyDevice(nVID, nPID, strPortName))
        return 0;
    return openPortByName(strPortName);
}

int CSerialPort::openPortByName(const QString& strName)
{
    // Cleared first so that a failed open leaves no old name behind. The settings are 8 data bits,
    // no parity and one stop bit, at the rate last set (9600 at first). With 1000 ms for each
    // timeout, the total limit for reading 4 bytes is 4 * 1000 + 1000 = 5000 ms.
    m_strPortName.clear();
    if (!InitPort(strName, static_cast<unsigned int>(m_nBaudRate), 'N', 8, 0, kOpenPortEvents, kOpenPortWriteBufferSize,
                  kOpenPortTimeoutMs, kOpenPortTimeoutMs, kOpenPortTimeoutMs, kOpenPortTimeoutMs, kOpenPortTimeoutMs))
        return 0;
    m_strPortName = strName;
    return 1;
}

QString CSerialPort::portName() const
{
    // ClosePort leaves the stored name alone, so the handle decides whether it still counts.
    return m_hPort.load() ? m_strPortName : QString();
}

int CSerialPort::SetParams(int nBaud, ...)
{
    // Only stores the rate, which openPortByName applies at the next open; a port already open
    // keeps its own. Further arguments are ignored.
    SetBandrate(nBaud);
    return 1;
}

int CSerialPort::Init()
{
    return 1;
}

int CSerialPort::IsOpen()
{
    return m_hPort ? 1 : 0;
}

int CSerialPort::GetBandrate()
{
    return m_nBaudRate;
}

void CSerialPort::SetBandrate(int nBaud)
{
    m_nBaudRate = nBaud;
}

DCB& CSerialPort::GetDCB()
{
    return m_portDcb;
}

DWORD CSerialPort::GetCommEvents()
{
    return m_dwEventMask;
}

DWORD CSerialPort::GetWriteBufferSize()
{
    return m_dwWriteBufferSize;
}

int CSerialPort::ClosePort()
{
    endMonitoring();
    EnterCriticalSection(&m_csPortLock);
    EnterCriticalSection(&m_csWriteLock);
    // The handle is closed before the buffer is freed, as a write in progress may still read from
    // it, and before the events are reset, as ending pending operations can signal them. Closing a
    // closed port is harmless and also returns 1.
    closePortHandle();
    delete[] m_pWriteBuffer;
    m_pWriteBuffer = nullptr;
    m_bWriteQueued = false;
    m_bLineLost = false;
    resetEvents();
    LeaveCriticalSection(&m_csWriteLock);
    LeaveCriticalSection(&m_csPortLock);
    return 1;
}

// With both locks held: the handle and the buffer change only so.
void CSerialPort::closePortHandle()
{
    if (!m_hPort)
        return;
    // The pending write uses m_ovWrite and the write buffer, which the callers free or reuse next,
    // so it has to be finished with before the handle goes.
    drainPendingWrite();
    CloseHandle(m_hPort);
    m_hPort = nullptr;
}

void CSerialPort::resetEvents()
{
    // Events may still be null here: the destructor calls ClosePort even if no port was ever
    // opened.
    for (HANDLE hEvent : {m_hStopEvent, m_ovPort.hEvent, m_hWriteEvent, m_ovRead.hEvent, m_ovWrite.hEvent, m_hPauseChanged}) {
        if (hEvent)
            ResetEvent(hEvent);
    }
}

void CSerialPort::closeEvents()
{
    // Goes through pointers so that the members themselves become null; m_hWaitEvents holds copies
    // of three of these handles and is cleared with them.
    for (HANDLE* pEvent :
         {&m_hStopEvent, &m_ovPort.hEvent, &m_hWriteEvent, &m_ovRead.hEvent, &m_ovWrite.hEvent, &m_hPauseChanged}) {
        if (*pEvent)
            CloseHandle(*pEvent);
        *pEvent = nullptr;
    }
    for (HANDLE& hEvent : m_hWaitEvents)
        hEvent = nullptr;
}

void CSerialPort::ProcessErrorMessage(const char* szOperation)
{
    // Read before anything else, because the calls that follow may overwrite the thread's last
    // error.
    const DWORD nError = GetLastError();
    recordSystemError(RobotSystemError::fromCode(nError));
    WCHAR szMessage[kMessageChars] = {};
    QString strMessage;
    // A message that does not fit the buffer makes the call fail, as an unknown code does; the
    // line then carries the number, such as "system error 5". simplified() later removes the line
    // break that system messages end with.
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), szMessage, kMessageChars, nullptr))
        strMessage = fromWide(szMessage);
    else
        strMessage = QStringLiteral("system error %1").arg(nError);
    // One line; a line that went away (an unplug) is the link's news to
    // tell, not a warning of its own on stderr.
    const QString strLine = QStringLiteral("%1 failed on port %2: %3")
                                .arg(QLatin1String(szOperation))
                                .arg(m_nPortNumber)
                                .arg(strMessage.simplified());
    if (RobotSystemError::fromCode(nError).kind == RobotSystemError::Kind::DeviceGone)
        qCDebug(lcRobotSerial, "%s", qUtf8Printable(strLine));
    else
        qCWarning(lcRobotSerial, "%s", qUtf8Printable(strLine));
}
