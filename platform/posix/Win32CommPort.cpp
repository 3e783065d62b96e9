#include "Win32CommPort.h"
#include "PlatformLogging.h"
#include "DcbTermios.h"
#include "Win32Error.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Bytes the handle takes off the device before it stops reading; the rest
// waits in the kernel, so nothing is dropped when the reader is slow.
constexpr std::size_t kInputQueueLimit = 64 * 1024;

constexpr UINT_PTR kStatusSuccess = 0;
constexpr UINT_PTR kStatusErrorFlag = 0xC0000000u;

UINT_PTR statusForError(DWORD nError)
{
    return nError == ERROR_SUCCESS ? kStatusSuccess : (kStatusErrorFlag | nError);
}

DWORD errorForStatus(UINT_PTR nStatus)
{
    return static_cast<DWORD>(nStatus & ~kStatusErrorFlag);
}

// Modem-control ioctls that the device does not have are not a failure.
bool modemLineMissing(int nErrno)
{
    return nErrno == ENOTTY || nErrno == EINVAL;
}

bool deviceHungUp(int nFd)
{
    pollfd fd = {nFd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL));
}
} // namespace

bool Win32CommPort::usable()
{
    if (m_bClosed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (m_bHungUp) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    return true;
}

void Win32CommPort::wake()
{
    const std::uint64_t nOne = 1;
    // A full counter (EAGAIN) already wakes the service thread.
    if (::write(m_nWakeFd, &nOne, sizeof nOne) < 0 && errno != EAGAIN)
        qCWarning(lcTavrelPlatform, "comm port: cannot wake the service thread: %s", std::strerror(errno));
}

void Win32CommPort::complete(PendingOperation& op, DWORD nError, DWORD nTransferred)
{
    op.pOverlapped->Internal = statusForError(nError);
    op.pOverlapped->InternalHigh = nTransferred;
    op.bActive = false;
    if (op.pEvent)
        op.pEvent->set();
    m_completed.notify_all();
}

void Win32CommPort::markHungUp()
{
    m_bHungUp = true;
    if (m_read.bActive)
        complete(m_read, ERROR_DEVICE_NOT_CONNECTED, m_read.nDone);
    if (m_write.bActive)
        complete(m_write, ERROR_DEVICE_NOT_CONNECTED, static_cast<DWORD>(m_write.nDone));
    if (m_wait.bActive) {
        *m_wait.pEvtMask = 0;
        complete(m_wait, ERROR_DEVICE_NOT_CONNECTED, 0);
    }
}

void Win32CommPort::noteEvents(DWORD dwEvents)
{
    m_dwHistory |= dwEvents;
    serveWait();
}

void Win32CommPort::fillInputQueue()
{
    unsigned char chunk[4096];
    while (!m_bHungUp && m_input.size() < kInputQueueLimit) {
        const std::size_t nRoom = std::min(sizeof chunk, kInputQueueLimit - m_input.size());
        const ssize_t nRead = ::read(m_nFd, chunk, nRoom);
        if (nRead > 0) {
            m_input.insert(m_input.end(), chunk, chunk + nRead);
            const bool bEvtChar =
                std::find(chunk, chunk + nRead, static_cast<unsigned char>(m_cEvtChar)) != chunk + nRead;
            noteEvents(bEvtChar ? EV_RXFLAG : 0);
            continue;
        }
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A tty reads 0 bytes both when it has none and when it hung up; only
        // poll tells them apart. EIO is a hang-up too: the adapter was pulled,
        // or the other side of a pseudo-terminal closed.
        if (nRead == 0 && !deviceHungUp(m_nFd))
            return;
        markHungUp();
        return;
    }
}

// A full queue takes the device out of the service thread's poll; once room
// is made it must be told, or bytes that arrive later would go unnoticed.
// Waiting for half the queue keeps that to one wake-up per half queue.
void Win32CommPort::resumeInputIfRoom()
{
    if (m_bInputPaused && m_input.size() <= kInputQueueLimit / 2) {
        m_bInputPaused = false;
        wake();
    }
}

bool Win32CommPort::readIsComplete(const PendingRead& read, Clock::time_point now) const
{
    if (read.nDone >= read.nWanted)
        return true;
    if (read.bHasDeadline && now >= read.deadline)
        return true;
    return read.nIntervalMs != 0 && read.nDone > 0
        && now - read.lastByte >= std::chrono::milliseconds(read.nIntervalMs);
}

void Win32CommPort::serveRead()
{
    if (!m_read.bActive)
        return;
    const Clock::time_point now = Clock::now();
    if (!m_input.empty() && m_read.nDone < m_read.nWanted) {
        const DWORD nTake = static_cast<DWORD>(std::min<std::size_t>(m_read.nWanted - m_read.nDone, m_input.size()));
        std::copy_n(m_input.begin(), nTake, m_read.pBuffer + m_read.nDone);
        m_input.erase(m_input.begin(), m_input.begin() + nTake);
        resumeInputIfRoom();
        m_read.nDone += nTake;
        m_read.lastByte = now;
    }
    if (readIsComplete(m_read, now))
        complete(m_read, ERROR_SUCCESS, m_read.nDone);
}

void Win32CommPort::pumpWrite()
{
    while (m_write.bActive && m_write.nDone < m_write.bytes.size()) {
        const ssize_t nWritten =
            ::write(m_nFd, m_write.bytes.data() + m_write.nDone, m_write.bytes.size() - m_write.nDone);
        if (nWritten > 0) {
            m_write.nDone += static_cast<std::size_t>(nWritten);
            m_bOutputMayBeQueued = true;
            continue;
        }
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        SetLastErrorFromErrno(errno);
        complete(m_write, GetLastError(), static_cast<DWORD>(m_write.nDone));
        return;
    }
    if (!m_write.bActive)
        return;
    if (m_write.nDone == m_write.bytes.size()) {
        complete(m_write, ERROR_SUCCESS, static_cast<DWORD>(m_write.nDone));
        noteEvents(EV_TXEMPTY);
    } else if (m_write.bHasDeadline && Clock::now() >= m_write.deadline) {
        // A write timeout ends the write with what was written and says so,
        // as the USB-serial drivers do: the line did not take the rest.
        complete(m_write, ERROR_SEM_TIMEOUT, static_cast<DWORD>(m_write.nDone));
    }
}

// EV_RXCHAR holds while the input queue has bytes, so a wait that starts
// after bytes arrived still sees them; the others occurred since the last
// wait.
void Win32CommPort::serveWait()
{
    const DWORD dwOccurred = (m_dwHistory | (m_input.empty() ? 0 : EV_RXCHAR)) & m_dwMask;
    if (!m_wait.bActive || !dwOccurred)
        return;
    *m_wait.pEvtMask = dwOccurred;
    m_dwHistory &= ~m_dwMask;
    complete(m_wait, ERROR_SUCCESS, 0);
}

int Win32CommPort::pollTimeoutMs(Clock::time_point now) const
{
    Clock::time_point next = Clock::time_point::max();
    if (m_read.bActive && m_read.bHasDeadline)
        next = std::min(next, m_read.deadline);
    if (m_read.bActive && m_read.nIntervalMs && m_read.nDone > 0)
        next = std::min(next, m_read.lastByte + std::chrono::milliseconds(m_read.nIntervalMs));
    if (m_write.bActive && m_write.bHasDeadline)
        next = std::min(next, m_write.deadline);
    if (next == Clock::time_point::max())
        return -1;
    if (next <= now)
        return 0;
    // Rounded up, so the deadline has passed when poll returns.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
}

void Win32CommPort::serviceLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bClosed) {
        pollfd fds[2] = {{m_nWakeFd, POLLIN, 0}, {m_nFd, 0, 0}};
        if (!m_bHungUp) {
            if (m_input.size() >= kInputQueueLimit)
                m_bInputPaused = true;
            if (!m_bInputPaused)
                fds[1].events |= POLLIN;
            if (m_write.bActive)
                fds[1].events |= POLLOUT;
        }
        const int nTimeout = pollTimeoutMs(Clock::now());
        const nfds_t nCount = fds[1].events ? 2 : 1;
        lock.unlock();
        const int nReady = poll(fds, nCount, nTimeout);
        lock.lock();
        if (nReady < 0 && errno != EINTR) {
            SetLastErrorFromErrno(errno);
            markHungUp();
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t nCounter = 0;
            // EAGAIN: another wake-up was read already.
            if (::read(m_nWakeFd, &nCounter, sizeof nCounter) < 0 && errno != EAGAIN)
                qCWarning(lcTavrelPlatform, "comm port: cannot read the wake-up counter: %s", std::strerror(errno));
        }
        if (m_bClosed)
            break;
        if (fds[1].revents & POLLNVAL)
            markHungUp();
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            fillInputQueue();
        if (fds[1].revents & POLLOUT)
            pumpWrite();
        serveRead();
        pumpWrite();
        serveWait();
    }
}

void Win32CommPort::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosed)
            return;
        m_bClosed = true;
        if (m_read.bActive)
            complete(m_read, ERROR_OPERATION_ABORTED, m_read.nDone);
        if (m_write.bActive)
            complete(m_write, ERROR_OPERATION_ABORTED, static_cast<DWORD>(m_write.nDone));
        if (m_wait.bActive) {
            *m_wait.pEvtMask = 0;
            complete(m_wait, ERROR_OPERATION_ABORTED, 0);
        }
        wake();
    }
    if (m_service.joinable())
        m_service.join();
    // Exclusive mode outlives this descriptor while another one keeps the
    // terminal open (the far end of a pseudo-terminal): end it. A line that
    // hung up refuses, and then holds nobody back anyway.
    ioctl(m_nFd, TIOCNXCL);
    close(m_nFd);  // also releases the exclusive lock
    close(m_nWakeFd);
}

BOOL Win32CommPort::state(LPDCB pDcb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usable())
        return FALSE;
    termios tio{};
    if (tcgetattr(m_nFd, &tio) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    *pDcb = DCB{};
    pDcb->DCBlength = sizeof(DCB);
    pDcb->fDtrControl = m_dwDtrControl;
    pDcb->fRtsControl = m_dwRtsControl;
    pDcb->ErrorChar = m_cErrorChar;
    pDcb->EofChar = m_cEofChar;
    pDcb->EvtChar = m_cEvtChar;
    DcbTermios::fromTermios(tio, pDcb);
    return TRUE;
}

BOOL Win32CommPort::setState(const DCB& dcb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usable())
        return FALSE;
    if (!DcbTermios::isSupported(dcb)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    termios tio{};
    if (tcgetattr(m_nFd, &tio) != 0 || !DcbTermios::toTermios(dcb, &tio) || tcsetattr(m_nFd, TCSANOW, &tio) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (!setModemLines(dcb))
        return FALSE;
    m_dwRtsControl = dcb.fRtsControl;
    m_dwDtrControl = dcb.fDtrControl;
    m_cEvtChar = dcb.EvtChar;
    m_cErrorChar = dcb.ErrorChar;
    m_cEofChar = dcb.EofChar;
    return TRUE;
}

// RTS follows the DCB unless the line does hardware handshake; DTR always.
bool Win32CommPort::setModemLines(const DCB& dcb)
{
    const int nRts = TIOCM_RTS;
    const int nDtr = TIOCM_DTR;
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE
        && ioctl(m_nFd, dcb.fRtsControl == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &nRts) != 0
        && !modemLineMissing(errno)) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (ioctl(m_nFd, dcb.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &nDtr) != 0
        && !modemLineMissing(errno)) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

BOOL Win32CommPort::setTimeouts(const COMMTIMEOUTS& timeouts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m_timeouts = timeouts;
    return TRUE;
}

BOOL Win32CommPort::setMask(DWORD dwMask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usable())
        return FALSE;
    m_dwMask = dwMask;
    m_dwHistory = 0;
    if (m_wait.bActive) {
        *m_wait.pEvtMask = 0;
        complete(m_wait, ERROR_SUCCESS, 0);
    }
    return TRUE;
}

BOOL Win32CommPort::mask(LPDWORD pMask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *pMask = m_dwMask;
    return TRUE;
}

BOOL Win32CommPort::purge(DWORD dwFlags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usable())
        return FALSE;
    if ((dwFlags & PURGE_TXABORT) && m_write.bActive)
        complete(m_write, ERROR_OPERATION_ABORTED, static_cast<DWORD>(m_write.nDone));
    if ((dwFlags & PURGE_RXABORT) && m_read.bActive)
        complete(m_read, ERROR_OPERATION_ABORTED, m_read.nDone);
    if ((dwFlags & PURGE_TXCLEAR) && tcflush(m_nFd, TCOFLUSH) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (dwFlags & PURGE_RXCLEAR) {
        m_input.clear();
        resumeInputIfRoom();
        if (tcflush(m_nFd, TCIFLUSH) != 0) {
            SetLastErrorFromErrno(errno);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL Win32CommPort::clearError(LPDWORD pErrors, LPCOMSTAT pStat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usable())
        return FALSE;
    // Bytes the service thread has not taken off the device yet count too.
    if (m_input.empty())
        fillInputQueue();
    if (m_bHungUp) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (pErrors)
        *pErrors = 0;
    if (pStat) {
        *pStat = COMSTAT{};
        // Asked only after something was written: the receive path calls
        // this for every event it waits out and every read it starts.
        int nOutQueue = 0;
        if (m_bOutputMayBeQueued && (ioctl(m_nFd, TIOCOUTQ, &nOutQueue) != 0 || nOutQueue <= 0)) {
            nOutQueue = 0;
            m_bOutputMayBeQueued = m_write.bActive;
        }
        const std::size_t nUnwritten = m_write.bActive ? m_write.bytes.size() - m_write.nDone : 0;
        pStat->cbInQue = static_cast<DWORD>(m_input.size());
        pStat->cbOutQue = static_cast<DWORD>(nUnwritten) + static_cast<DWORD>(std::max(nOutQueue, 0));
    }
    return TRUE;
}

BOOL Win32CommPort::issue(PendingOperation& op, LPOVERLAPPED pOverlapped)
{
    if (op.bActive) {
        // One operation of each kind at a time per handle.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pOverlapped->hEvent != op.hEvent || (pOverlapped->hEvent && !op.pEvent)) {
        std::shared_ptr<Win32EventObject> pEvent;
        if (pOverlapped->hEvent) {
            pEvent = LookupWin32ObjectAs<Win32EventObject>(pOverlapped->hEvent);
            if (!pEvent)
                return FALSE;
        }
        op.hEvent = pOverlapped->hEvent;
        op.pEvent = std::move(pEvent);
    }
    // The event is reset only when the operation stays pending (finish): one
    // that completes at once leaves it signalled either way.
    op.pOverlapped = pOverlapped;
    op.bActive = true;
    pOverlapped->Internal = STATUS_PENDING;
    pOverlapped->InternalHigh = 0;
    return TRUE;
}

// After an operation was issued and served once: TRUE when it completed at
// once, else FALSE with ERROR_IO_PENDING.
BOOL Win32CommPort::finish(PendingOperation& op, LPDWORD pTransferred, BOOL bPendingStarted)
{
    if (op.bActive) {
        if (op.pEvent)
            op.pEvent->reset();
        if (bPendingStarted)
            wake();
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    const DWORD nError = errorForStatus(op.pOverlapped->Internal);
    if (pTransferred)
        *pTransferred = static_cast<DWORD>(op.pOverlapped->InternalHigh);
    if (nError != ERROR_SUCCESS) {
        SetLastError(nError);
        return FALSE;
    }
    return TRUE;
}

BOOL Win32CommPort::read(unsigned char* pBuffer, DWORD nWanted, LPDWORD pRead, LPOVERLAPPED pOverlapped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usable() || !issue(m_read, pOverlapped))
        return FALSE;
    // The receive path reads one queued byte at a time; in every timeout mode
    // such a read completes at once, so it needs no timing.
    if (nWanted == 1 && !m_input.empty()) {
        *pBuffer = m_input.front();
        m_input.pop_front();
        resumeInputIfRoom();
        complete(m_read, ERROR_SUCCESS, 1);
        if (pRead)
            *pRead = 0;
        return finish(m_read, pRead, TRUE);
    }
    const Clock::time_point now = Clock::now();
    const COMMTIMEOUTS& t = m_timeouts;
    m_read.pBuffer = pBuffer;
    m_read.nWanted = nWanted;
    m_read.nDone = 0;
    m_read.lastByte = now;
    m_read.nIntervalMs = 0;
    m_read.bHasDeadline = false;
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
        // Return at once with whatever is there.
        m_read.bHasDeadline = true;
        m_read.deadline = now;
    } else if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD) {
        // Return with the first byte, or empty after the constant.
        m_read.nWanted = std::min<DWORD>(nWanted, 1);
        m_read.bHasDeadline = true;
        m_read.deadline = now + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
    } else {
        const unsigned long long nTotal =
            static_cast<unsigned long long>(t.ReadTotalTimeoutMultiplier) * nWanted + t.ReadTotalTimeoutConstant;
        m_read.bHasDeadline = nTotal != 0;
        m_read.deadline = now + std::chrono::milliseconds(nTotal);
        m_read.nIntervalMs = t.ReadIntervalTimeout;
    }
    if (m_input.size() < m_read.nWanted)
        fillInputQueue();
    if (m_read.bActive)
        serveRead();
    if (pRead)
        *pRead = 0;
    return finish(m_read, pRead, TRUE);
}

BOOL Win32CommPort::write(const unsigned char* pBytes, DWORD nCount, LPDWORD pWritten, LPOVERLAPPED pOverlapped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usable() || !issue(m_write, pOverlapped))
        return FALSE;
    const unsigned long long nTotal =
        static_cast<unsigned long long>(m_timeouts.WriteTotalTimeoutMultiplier) * nCount + m_timeouts.WriteTotalTimeoutConstant;
    m_write.bytes.assign(pBytes, pBytes + nCount);
    m_write.nDone = 0;
    m_write.bHasDeadline = nTotal != 0;
    m_write.deadline = Clock::now() + std::chrono::milliseconds(nTotal);
    pumpWrite();
    if (pWritten)
        *pWritten = 0;
    return finish(m_write, pWritten, TRUE);
}

BOOL Win32CommPort::waitEvent(LPDWORD pEvtMask, LPOVERLAPPED pOverlapped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usable())
        return FALSE;
    if (m_dwMask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!issue(m_wait, pOverlapped))
        return FALSE;
    m_wait.pEvtMask = pEvtMask;
    *pEvtMask = 0;
    serveWait();
    return finish(m_wait, nullptr, FALSE);
}

BOOL Win32CommPort::overlappedResult(LPOVERLAPPED pOverlapped, LPDWORD pTransferred, BOOL bWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (pOverlapped->Internal == STATUS_PENDING) {
        if (!bWait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        m_completed.wait(lock, [pOverlapped]() { return pOverlapped->Internal != STATUS_PENDING; });
    }
    if (pTransferred)
        *pTransferred = static_cast<DWORD>(pOverlapped->InternalHigh);
    const DWORD nError = errorForStatus(pOverlapped->Internal);
    if (nError != ERROR_SUCCESS) {
        SetLastError(nError);
        return FALSE;
    }
    return TRUE;
}
