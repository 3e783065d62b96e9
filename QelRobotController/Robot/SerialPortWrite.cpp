#include "Robot/SerialPort.h"
#include "RobotLogging.h"
#include "private/SerialPortIo.h"
#include "Robot/PortEvents.h"

#include "TavrelCommon.h"
#include "TavrelRobotLog.h"

#include <QDebug>

#include <chrono>
#include <climits>
#include <cstring>

// The serial port's direct sending: a write queued in the port's buffer,
// waited for until every byte left, cut short by a stop, and the failures
// that tell a stalled line from a lost one.

using SerialPortIo::clearOverlapped;

namespace {
void logSentBytes(const unsigned char* pData, int nLen)
{
    QString strText = QStringLiteral("VCP sended ");
    for (int i = 0; i < nLen; ++i)
        strText += QString::asprintf("%02X ", pData[i]);
    qCDebug(lcRobotSerial).noquote() << strText;
    TavrelRobotLog::getInstance()->printDebug(strText);
}
}  // namespace

// With m_csWriteLock held.
bool CSerialPort::acceptsWrite(const void* pData, int nLen, int nSpareBytes, const char* szCaller) const
{
    if (!m_hPort || !m_pWriteBuffer) {
        qCDebug(lcRobotSerial, "%s: the port is not open; nothing written", szCaller);
        return false;
    }
    if (nLen < 0 || static_cast<DWORD>(nLen) + static_cast<DWORD>(nSpareBytes) > m_dwWriteBufferSize
        || (!pData && nLen > 0)) {
        qCDebug(lcRobotSerial, "%s: %d bytes do not fit the %u-byte write buffer; nothing written", szCaller,
                nLen + nSpareBytes, static_cast<unsigned int>(m_dwWriteBufferSize));
        return false;
    }
    return true;
}

// With m_csWriteLock held. Every write ends before the write lock is let go
// (SendData and the monitoring thread wait for it), so the buffer is free.
void CSerialPort::fillWriteBuffer(const unsigned char* pData, int nLen)
{
    if (nLen > 0)
        std::memcpy(m_pWriteBuffer, pData, static_cast<std::size_t>(nLen));
    m_nWriteLength = nLen;
}

// With m_csWriteLock held: false when the write failed at once.
bool CSerialPort::startWrite()
{
    clearOverlapped(m_ovWrite);
    DWORD nWritten = 0;
    if (WriteFile(m_hPort, m_pWriteBuffer, static_cast<DWORD>(m_nWriteLength), &nWritten, &m_ovWrite))
        return true;
    if (GetLastError() != ERROR_IO_PENDING) {
        noteFailure("WriteFile()");
        return false;
    }
    m_bWritePending = true;
    return true;
}

// With m_csWriteLock held: collects a write that has ended or was aborted;
// false when it failed.
bool CSerialPort::finishPendingWrite()
{
    if (!m_bWritePending)
        return true;
    m_bWritePending = false;
    DWORD nWritten = 0;
    if (GetOverlappedResult(m_hPort, &m_ovWrite, &nWritten, TRUE))
        return true;
    if (GetLastError() != ERROR_OPERATION_ABORTED)
        noteFailure("GetOverlappedResults() in WriteFile()");
    return false;
}

// With m_csWriteLock held: a write still in progress gets the time the line
// needs to carry it plus a margin for a busy machine; once hStop (when given)
// is set, only the line time. A write still running then is cut short, so
// that no wait on a stalled line is longer than the line time, and a stop
// never cuts short a write that the line is carrying. Returns how the wait
// ended; the write is not collected.
CSerialPort::WriteWait CSerialPort::awaitWrite(HANDLE hStop)
{
    if (!m_bWritePending)
        return WriteWait::Ended;
    const HANDLE events[] = {m_ovWrite.hEvent, hStop};
    DWORD nEvent = WaitForMultipleObjects(hStop ? 2 : 1, events, FALSE, writeDrainTimeoutMs());
    if (nEvent == WAIT_OBJECT_0 + 1)
        nEvent = WaitForSingleObject(m_ovWrite.hEvent, writeLineTimeMs()) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : nEvent;
    if (nEvent == WAIT_OBJECT_0)
        return WriteWait::Ended;
    PurgeComm(m_hPort, PURGE_TXABORT);
    dropUnsentOutput();
    return nEvent == WAIT_OBJECT_0 + 1 ? WriteWait::Stopped : WriteWait::LineStalled;
}

// What the system already took of an abandoned write but has not put on the
// line must not go out when the line moves again, ahead of the next frame.
// Only when it says it holds some: a line without such a queue (a
// pseudo-terminal) would drop what already reached the other end.
void CSerialPort::dropUnsentOutput()
{
    COMSTAT status{};
    DWORD dwErrors = 0;
    if (ClearCommError(m_hPort, &dwErrors, &status) && status.cbOutQue > 0)
        PurgeComm(m_hPort, PURGE_TXCLEAR);
}

// With m_csWriteLock held, after a write ended whole: the system may still
// hold its bytes for the line (an adapter's queue). They count as sent only
// once they left it; the wait is bounded as awaitWrite's is, and what is
// left when it ends is dropped.
CSerialPort::WriteWait CSerialPort::awaitOutputDrained(HANDLE hStop)
{
    const DWORD kPollMs = 2;
    const auto start = std::chrono::steady_clock::now();
    DWORD nBoundMs = writeDrainTimeoutMs();
    bool bStopSeen = false;
    for (;;) {
        COMSTAT status{};
        DWORD dwErrors = 0;
        // A line that hung up meanwhile did not carry the rest; one that
        // cannot tell has nothing queued that could be waited for.
        if (!ClearCommError(m_hPort, &dwErrors, &status)) {
            const DWORD nError = GetLastError();
            if (nError == ERROR_INVALID_HANDLE || nError == ERROR_INVALID_PARAMETER)
                return WriteWait::Ended;
            noteFailure("ClearCommError() after WriteFile()");
            return WriteWait::LineLost;
        }
        if (status.cbOutQue == 0)
            return WriteWait::Ended;
        const DWORD nElapsedMs = static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (nElapsedMs >= nBoundMs)
            break;
        if (!bStopSeen && hStop && WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0) {
            bStopSeen = true;
            nBoundMs = qMin(nBoundMs, nElapsedMs + writeLineTimeMs());
        }
        Sleep(kPollMs);
    }
    dropUnsentOutput();
    return bStopSeen ? WriteWait::Stopped : WriteWait::LineStalled;
}

// With m_csWriteLock held: true when the write ended by itself.
bool CSerialPort::waitForPendingWrite(HANDLE hStop)
{
    const bool bEnded = awaitWrite(hStop) == WriteWait::Ended;
    finishPendingWrite();
    return bEnded;
}

// With m_csWriteLock held, after startWrite: waits for the send's write to
// end (see awaitWrite; the owner's abort event shortens the wait) and
// collects it.
// True only when every byte left the port. A stalled line, a write timeout
// and a write that ended short are recorded as TimedOut; a failed write as
// what the system said; a send the owner aborted is not the line's fault
// and records nothing.
bool CSerialPort::completeWrite()
{
    const DWORD nBoundMs = writeDrainTimeoutMs();
    WriteWait wait = awaitWrite(sendAbortEvent());
    m_bWritePending = false;
    DWORD nWritten = 0;
    const bool bResult = GetOverlappedResult(m_hPort, &m_ovWrite, &nWritten, TRUE) != FALSE;
    const DWORD nError = bResult ? ERROR_SUCCESS : GetLastError();
    if (wait == WriteWait::Ended && bResult && nWritten == static_cast<DWORD>(m_nWriteLength))
        wait = awaitOutputDrained(sendAbortEvent());
    if (wait == WriteWait::LineLost)
        return false;
    if (wait == WriteWait::Stopped) {
        qCDebug(lcRobotSerial, "SendData: the send was stopped; %u of %d bytes had left the port",
                static_cast<unsigned int>(nWritten), m_nWriteLength);
        return false;
    }
    const bool bShort = bResult && nWritten < static_cast<DWORD>(m_nWriteLength);
    if (wait == WriteWait::LineStalled || bShort || nError == ERROR_SEM_TIMEOUT) {
        recordSystemError(RobotSystemError::fromCode(ERROR_SEM_TIMEOUT));
        qCWarning(lcRobotSerial,
                  "SendData: %u of %d bytes left the port within %u ms (the line is stalled); the send failed",
                  static_cast<unsigned int>(nWritten), m_nWriteLength, static_cast<unsigned int>(nBoundMs));
        return false;
    }
    if (!bResult) {
        SetLastError(nError);
        noteFailure("GetOverlappedResults() in WriteFile()");
        return false;
    }
    return true;
}

// With m_csWriteLock held: the last frame sent before a close reaches the
// robot; only a stalled line is cut short, so closing never hangs.
void CSerialPort::drainPendingWrite()
{
    if (m_hPort)
        waitForPendingWrite(nullptr);
    m_bWritePending = false;
}

// Ten bits per byte at the line's speed, plus a little for the adapter: how
// long a moving line takes to carry the write.
DWORD CSerialPort::writeLineTimeMs() const
{
    const unsigned long long kAdapterMs = 100;
    const unsigned long long nBaud = m_portDcb.BaudRate > 0 ? m_portDcb.BaudRate : 9600;
    const unsigned long long nBits = static_cast<unsigned long long>(m_nWriteLength > 0 ? m_nWriteLength : 0) * 10;
    return static_cast<DWORD>(nBits * 1000 / nBaud + kAdapterMs);
}

// The line time plus a margin for a busy machine: a write cut short puts
// half a frame on the wire, so only a line that is really stalled may meet
// the bound.
DWORD CSerialPort::writeDrainTimeoutMs() const
{
    const DWORD kBusyMachineMs = 1900;
    return writeLineTimeMs() + kBusyMachineMs;
}

// A failed call on the port is reported; one that says the device is gone
// (a hang-up, an I/O error) marks the line as lost, for the owner to close.
// A timed-out write is a stalled line, not a lost one.
void CSerialPort::noteFailure(const char* szOperation)
{
    const DWORD nError = GetLastError();
    // A stalled line is not a lost one. The receiver hears of a lost line at
    // once: the thread that found it (the monitoring thread's event wait, a
    // send) is the one waiting on the port.
    if (nError != ERROR_OPERATION_ABORTED && nError != ERROR_INVALID_PARAMETER && nError != ERROR_INVALID_HANDLE
        && nError != ERROR_SEM_TIMEOUT && !m_bLineLost.exchange(true))
        PostMsgEvent(m_pReceiver, static_cast<int>(WM_MSG_PORT_LINE_LOST), 0, 0, 0);
    ProcessErrorMessage(szOperation);
}

bool CSerialPort::isLineLost()
{
    if (m_bLineLost)
        return true;
    // A line that hung up while nothing was sent or received is found by
    // asking for its state; a handle closed meanwhile is not a lost line.
    const HANDLE hPort = m_hPort;
    COMSTAT status{};
    DWORD dwErrors = 0;
    if (!hPort || ClearCommError(hPort, &dwErrors, &status))
        return false;
    const DWORD nError = GetLastError();
    if (nError == ERROR_INVALID_HANDLE || nError == ERROR_INVALID_PARAMETER)
        return false;
    recordSystemError(RobotSystemError::fromCode(nError));
    return true;
}

// Waits for the write to end (a frame takes the line time; the pseudo-
// terminal and the kernel's buffer take it at once), so that the result
// says whether the frame left whole.
int CSerialPort::SendData(unsigned char* pData, int nLen)
{
    EnterCriticalSection(&m_csWriteLock);
    bool bLeft = acceptsWrite(pData, nLen, 0, "SendData");
    if (bLeft) {
        fillWriteBuffer(pData, nLen);
        bLeft = startWrite() && completeWrite();
    }
    LeaveCriticalSection(&m_csWriteLock);
    if (!bLeft)
        return 0;
    logSentBytes(pData, nLen);
    return 1;
}

// The event is set with the lock held and reset by the monitoring thread
// with the lock held, and the thread writes only what is queued: bytes
// queued while it writes are written once, by its next step.
bool CSerialPort::queueWrite(const unsigned char* pData, int nLen, int nSpareBytes)
{
    EnterCriticalSection(&m_csWriteLock);
    const bool bQueued = acceptsWrite(pData, nLen, nSpareBytes, "WriteToPort");
    if (bQueued) {
        fillWriteBuffer(pData, nLen);
        m_bWriteQueued = true;
        SetEvent(m_hWriteEvent);
    }
    LeaveCriticalSection(&m_csWriteLock);
    return bQueued;
}

void CSerialPort::WriteToPort(const char* pszText)
{
    if (!pszText) {
        qCDebug(lcRobotSerial, "WriteToPort: no text; nothing written");
        return;
    }
    const std::size_t nLen = std::strlen(pszText);
    if (nLen > static_cast<std::size_t>(INT_MAX - 1)) {
        qCDebug(lcRobotSerial, "WriteToPort: %zu characters are too long; nothing written", nLen);
        return;
    }
    // The text has to fit with its terminator.
    queueWrite(reinterpret_cast<const unsigned char*>(pszText), static_cast<int>(nLen), 1);
}

void CSerialPort::WriteToPort(const char* pData, int nLen)
{
    queueWrite(reinterpret_cast<const unsigned char*>(pData), nLen, 0);
}

void CSerialPort::WriteToPort(const unsigned char* pData, int nLen)
{
    queueWrite(pData, nLen, 0);
}

void CSerialPort::WriteToPort(const wchar_t* pszText)
{
    if (!pszText) {
        qCDebug(lcRobotSerial, "WriteToPort: no text; nothing written");
        return;
    }
    const QByteArray utf8 = QString::fromWCharArray(pszText).toUtf8();
    queueWrite(reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size(), 0);
}
