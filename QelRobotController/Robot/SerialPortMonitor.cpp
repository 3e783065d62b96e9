// CSerialPort's monitoring thread: it waits for line events and write
// requests, hands received bytes to the receiver and writes what
// WriteToPort queued.
#include "Robot/SerialPort.h"
#include "Robot/PortEvents.h"
#include "private/ReceivedBytesRelay.h"
#include "private/SerialPortIo.h"

#include "TavrelCommon.h"

#include <QtGlobal>

using SerialPortIo::clearOverlapped;
using SerialPortIo::kPurgeAll;
using SerialPortIo::kPurgeInput;

namespace {
const DWORD kThreadExitCode = 100;
// What one read of the receive step takes at most: one batch for the receiver.
const DWORD kReceiveChunkBytes = 8192;
} // namespace

int CSerialPort::StartMonitoring()
{
    if (!m_hPort)
        return 0;
    // One thread per opening: a second would share the port's records. The
    // one StopMonitoring held goes on where it stopped.
    if (m_hWorkerThread)
        return m_bMonitoringHeld ? resumeHeldMonitoring() : 1;
    m_bReceivePaused = false;
    m_pRelay = CReceivedBytesRelay::create(m_pReceiver, m_nPortNumber);
    m_hWorkerThread = CreateThread(nullptr, 0, CommThread, this, 0, nullptr);
    if (m_hWorkerThread)
        return 1;
    if (m_pRelay)
        m_pRelay->release();
    m_pRelay = nullptr;
    return 0;
}

int CSerialPort::StopMonitoring()
{
    if (m_bMonitoringHeld)
        return 1;
    if (m_pRelay)
        m_pRelay->hold();
    if (m_hWorkerThread) {
        SuspendThread(m_hWorkerThread);
        m_bMonitoringHeld = true;
    }
    return 1;
}

int CSerialPort::RestartMonitoring()
{
    if (m_hWorkerThread && m_bMonitoringHeld)
        ResumeThread(m_hWorkerThread);
    m_bMonitoringHeld = false;
    if (m_pRelay && !m_bReceivePaused)
        m_pRelay->resume();
    return 1;
}

// As a new thread would, it starts from an empty input queue: what came
// while receiving was off is not shown late. The thread may be parked inside
// the port lock, so the port's own lock is not taken: the handle keeps its
// calls in order by itself.
int CSerialPort::resumeHeldMonitoring()
{
    PurgeComm(m_hPort, kPurgeInput);
    return RestartMonitoring();
}

int CSerialPort::setReceivePaused(bool bPaused)
{
    if (!m_hWorkerThread)
        return 0;
    m_bReceivePaused = bPaused;
    if (m_pRelay && bPaused)
        m_pRelay->hold();
    else if (m_pRelay && !m_bMonitoringHeld)
        m_pRelay->resume();
    SetEvent(m_hPauseChanged);
    return 1;
}

// The port's own lock is not taken: the monitoring thread holds it across a
// write that may wait for the line. The handle's calls keep their own order.
qint64 CSerialPort::dropQueuedInput()
{
    const HANDLE hPort = m_hPort;
    qint64 nDropped = 0;
    COMSTAT status{};
    DWORD dwErrors = 0;
    if (hPort && ClearCommError(hPort, &dwErrors, &status)) {
        nDropped = status.cbInQue;
        PurgeComm(hPort, kPurgeInput);
    }
    if (m_pRelay)
        nDropped += m_pRelay->dropPending();
    return nDropped;
}

void CSerialPort::endMonitoring()
{
    if (!m_hWorkerThread)
        return;
    // A suspended thread would never see the stop request.
    DWORD nPreviousCount = 0;
    do {
        nPreviousCount = ResumeThread(m_hWorkerThread);
    } while (nPreviousCount != static_cast<DWORD>(-1) && nPreviousCount > 1);
    SetEvent(m_hStopEvent);
    // Waiting for the thread itself, not only its alive flag, also covers a
    // thread that has not started running yet.
    WaitForSingleObject(m_hWorkerThread, INFINITE);
    CloseHandle(m_hWorkerThread);
    m_hWorkerThread = nullptr;
    m_bMonitoringHeld = false;
    if (m_pRelay)
        m_pRelay->release();
    m_pRelay = nullptr;
}

DWORD WINAPI CSerialPort::CommThread(LPVOID pParam)
{
    auto* pPort = static_cast<CSerialPort*>(pParam);
    pPort->m_bWorkerAlive = TRUE;
    // Only what came in before: a write SendData started may be under way,
    // and it is not this thread's to cut.
    if (pPort->m_hPort) {
        EnterCriticalSection(&pPort->m_csPortLock);
        PurgeComm(pPort->m_hPort, kPurgeInput);
        LeaveCriticalSection(&pPort->m_csPortLock);
    }
    // One event wait at a time: while it is pending, a write request may
    // wake the loop, and the wait must not be issued again.
    bool bWaitPending = false;
    for (;;) {
        // Paused, the thread waits for the pause to end instead of the line:
        // an event wait that completes meanwhile stays signalled for later.
        const bool bPaused = pPort->m_bReceivePaused;
        if (!bPaused && !bWaitPending && pPort->startEventWait(bWaitPending))
            continue;
        const HANDLE events[3] = {pPort->m_hWaitEvents[0], bPaused ? pPort->m_hPauseChanged : pPort->m_hWaitEvents[1],
                                  pPort->m_hWaitEvents[2]};
        const DWORD nEvent = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        if (nEvent == WAIT_OBJECT_0 + 1 && bPaused) {
            ResetEvent(pPort->m_hPauseChanged);
        } else if (nEvent == WAIT_OBJECT_0 + 1) {
            bWaitPending = false;
            DWORD dwMask = 0;
            GetCommMask(pPort->m_hPort, &dwMask);
            if (dwMask & (EV_RXCHAR | EV_CTS))
                ReceiveChar(pPort);
            pPort->postLineEvents(dwMask);
        } else if (nEvent == WAIT_OBJECT_0 + 2) {
            WriteChar(pPort);
        } else {
            if (nEvent != WAIT_OBJECT_0)
                pPort->ProcessErrorMessage("WaitForMultipleObjects()");
            pPort->m_bWorkerAlive = FALSE;
            return nEvent == WAIT_OBJECT_0 ? kThreadExitCode : 0;
        }
    }
}

// Issues the event wait. True when it completed at once with nothing to
// read, so the caller waits anew; otherwise the wait's event tells the rest.
bool CSerialPort::startEventWait(bool& bWaitPending)
{
    if (WaitCommEvent(m_hPort, &m_dwOccurredEvents, &m_ovPort)) {
        COMSTAT status{};
        DWORD dwErrors = 0;
        EnterCriticalSection(&m_csPortLock);
        const BOOL bStatus = ClearCommError(m_hPort, &dwErrors, &status);
        LeaveCriticalSection(&m_csPortLock);
        return bStatus && status.cbInQue == 0;
    }
    if (GetLastError() == ERROR_IO_PENDING) {
        bWaitPending = true;
        return false;
    }
    // No wait is pending (the adapter is gone, or the mask is empty): only a
    // stop or write request may wake the loop now. An event left set by a
    // former handle would otherwise be taken over and over.
    if (GetLastError() != ERROR_INVALID_PARAMETER)
        noteFailure("WaitCommEvent()");
    ResetEvent(m_ovPort.hEvent);
    return false;
}

void CSerialPort::postLineEvents(DWORD dwMask)
{
    const struct {
        DWORD dwBit;
        unsigned int nEventId;
    } lineEvents[] = {
        {EV_RXFLAG, WM_MSG_PORT_EVTCHAR},
        {EV_BREAK, WM_MSG_PORT_BREAK},
        {EV_ERR, WM_MSG_PORT_LINE_ERROR},
        {EV_RING, WM_MSG_PORT_RING},
    };
    for (const auto& lineEvent : lineEvents) {
        if (dwMask & lineEvent.dwBit)
            PostMsgEvent(m_pReceiver, static_cast<int>(lineEvent.nEventId), 0, 1, static_cast<long>(m_nPortNumber));
    }
}

void CSerialPort::ReceiveChar(CSerialPort* pPort)
{
    Sleep(10);
    while (!pPort->stopRequested() && !pPort->m_bReceivePaused && pPort->receiveBatch()) { }
}

bool CSerialPort::stopRequested()
{
    return WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0;
}

// Reads what is queued, up to one chunk, and hands it to the receiver in one
// go. The stop test is repeated under the lock, right before the read: a stop
// request that came while the step waited for the lock ends it before the
// next byte.
bool CSerialPort::receiveBatch()
{
    unsigned char buffer[kReceiveChunkBytes];
    DWORD nRead = 0;
    EnterCriticalSection(&m_csPortLock);
    const DWORD nQueued = queuedInputBytes();
    const bool bRead = nQueued > 0 && !stopRequested() && readQueued(buffer, qMin(nQueued, kReceiveChunkBytes), &nRead);
    LeaveCriticalSection(&m_csPortLock);
    // After a failed read the step ends; the next event wait tries again.
    if (!bRead || nRead == 0)
        return false;
    if (m_pRelay)
        m_pRelay->handOver(buffer, static_cast<int>(nRead));
    return true;
}

// With m_csPortLock held; 0 when the status cannot be read.
DWORD CSerialPort::queuedInputBytes()
{
    COMSTAT status{};
    DWORD dwErrors = 0;
    return ClearCommError(m_hPort, &dwErrors, &status) ? status.cbInQue : 0;
}

// With m_csPortLock held. Queued bytes complete the read at once; a read
// left pending is waited for.
bool CSerialPort::readQueued(unsigned char* pBuffer, DWORD nBytes, DWORD* pRead)
{
    clearOverlapped(m_ovRead);
    if (ReadFile(m_hPort, pBuffer, nBytes, pRead, &m_ovRead))
        return true;
    if (GetLastError() != ERROR_IO_PENDING) {
        ProcessErrorMessage("ReadFile()");
        return false;
    }
    if (GetOverlappedResult(m_hPort, &m_ovRead, pRead, TRUE))
        return true;
    ProcessErrorMessage("GetOverlappedResults() in ReadFile()");
    return false;
}

void CSerialPort::WriteChar(CSerialPort* pPort)
{
    EnterCriticalSection(&pPort->m_csPortLock);
    EnterCriticalSection(&pPort->m_csWriteLock);
    ResetEvent(pPort->m_hWriteEvent);
    if (pPort->m_bWriteQueued) {
        pPort->m_bWriteQueued = false;
        // The purge also cuts short a write that SendData may have left running.
        PurgeComm(pPort->m_hPort, kPurgeAll);
        pPort->finishPendingWrite();
        // A stop request ends the wait at once; a stalled line after the
        // line time.
        if (pPort->startWrite())
            pPort->waitForPendingWrite(pPort->m_hStopEvent);
    }
    LeaveCriticalSection(&pPort->m_csWriteLock);
    LeaveCriticalSection(&pPort->m_csPortLock);
}
