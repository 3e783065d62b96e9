/*
 * Implements the Win32 serial-port calls on top of Win32CommPort. CreateFileW opens and claims the
 * device node, gives it to a new port object and registers that as a handle. The other calls look
 * the port up by handle, check their pointers and forward to it; the shared pointer keeps the port
 * alive until the call returns. Reads, writes and event waits without an OVERLAPPED go through
 * runSynchronously(), so the port itself knows only overlapped operations.
 */
#include "Win32Comm.h"
#include "DeviceNodeHold.h"
#include "Win32CommPort.h"
#include "Win32Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// A plain file name: the device path built from it cannot leave the
// device root.
bool isPlainDeviceName(const QString& strName)
{
    // An embedded NUL is refused because it would cut the path short when it is opened.
    return !strName.isEmpty() && strName != QLatin1String(".") && strName != QLatin1String("..")
        && !strName.contains(QLatin1Char('/')) && !strName.contains(QLatin1Char('\\'))
        && !strName.contains(QChar(0));
}

QString deviceRoot()
{
    // A variable that is set but empty counts as unset.
    const QString strRoot = qEnvironmentVariable("TAVREL_DEV_ROOT");
    return strRoot.isEmpty() ? QStringLiteral("/dev") : strRoot;
}

std::shared_ptr<Win32CommPort> commPortOf(HANDLE hFile)
{
    return LookupWin32ObjectAs<Win32CommPort>(hFile);
}

// A call without an OVERLAPPED runs as an overlapped one and waits for it.
template <typename Call>
BOOL runSynchronously(const std::shared_ptr<Win32CommPort>& pPort, LPDWORD pTransferred, Call call)
{
    // Lives on this stack frame, so the function must not return while the operation is pending.
    // It has no event; the wait below uses the port's condition variable.
    OVERLAPPED overlapped{};
    if (call(&overlapped))
        return TRUE;
    // With any other error the operation was never issued or has already ended, so nothing refers
    // to the local record any more.
    if (GetLastError() != ERROR_IO_PENDING)
        return FALSE;
    return pPort->overlappedResult(&overlapped, pTransferred, TRUE);
}

// A node another program holds (DeviceNodeHold.h) is refused with "access
// denied", Windows' answer to a second open of a port.
bool holdExclusively(int nFd)
{
    switch (TakeDeviceNode(nFd)) {
    case DeviceNodeHold::Free:
        return true;
    case DeviceNodeHold::Locked:
    case DeviceNodeHold::Exclusive:
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    case DeviceNodeHold::Failed:
        break;
    }
    // Reads the errno left by TakeDeviceNode(), so no other call may come in between.
    SetLastErrorFromErrno(errno);
    return false;
}

// Returns its argument so that callers can chain it after the handle check. In "!pPort ||
// badArgument(...)" a bad handle stops the evaluation, and its error is not replaced by
// ERROR_INVALID_PARAMETER.
bool badArgument(bool bBad)
{
    if (bBad)
        SetLastError(ERROR_INVALID_PARAMETER);
    return bBad;
}
} // namespace

// Access, sharing, security and flags are ignored. FILE_FLAG_OVERLAPPED thus has no effect: each
// later call is overlapped or not by its own lpOverlapped.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD,
                   HANDLE)
{
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const QString strPath = QString::fromUtf16(lpFileName);
    const QString strPrefix = QStringLiteral("\\\\.\\");
    // "\\.\ttyUSB0" gives "ttyUSB0". A path without the prefix, such as "COM1", gives an empty
    // name and is refused below.
    const QString strName = strPath.startsWith(strPrefix) ? strPath.mid(strPrefix.size()) : QString();
    if (!isPlainDeviceName(strName)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const QByteArray devicePath = QFile::encodeName(deviceRoot() + QLatin1Char('/') + strName);
    const int nFd = OpenDeviceNode(devicePath);
    if (nFd < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    if (!holdExclusively(nFd)) {
        close(nFd);
        return INVALID_HANDLE_VALUE;
    }
    // Non-blocking, because the port writes to it while holding its mutex: a full counter must
    // fail with EAGAIN and not block.
    const int nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (nWakeFd < 0) {
        // Stored before close(), which may change errno.
        SetLastErrorFromErrno(errno);
        close(nFd);
        return INVALID_HANDLE_VALUE;
    }
    // From here the port owns both descriptors, so the failure path below must not close them.
    auto pPort = std::make_shared<Win32CommPort>(nFd, nWakeFd);
    if (!pPort->start()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;  // the destructor closes both descriptors
    }
    return RegisterWin32Object(pPort);
}

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    if (!pPort || badArgument(!lpDCB))
        return FALSE;
    return pPort->state(lpDCB);
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    if (!pPort || badArgument(!lpDCB))
        return FALSE;
    return pPort->setState(*lpDCB);
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    if (!pPort || badArgument(!lpCommTimeouts))
        return FALSE;
    return pPort->setTimeouts(*lpCommTimeouts);
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    return pPort ? pPort->setMask(dwEvtMask) : FALSE;
}

BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    if (!pPort || badArgument(!lpEvtMask))
        return FALSE;
    return pPort->mask(lpEvtMask);
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    return pPort ? pPort->purge(dwFlags) : FALSE;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    // Both pointers may be null; clearError() fills only those given.
    return pPort ? pPort->clearError(lpErrors, lpStat) : FALSE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    // A null buffer is accepted for a transfer of zero bytes.
    if (!pPort || badArgument(!lpBuffer && nNumberOfBytesToRead))
        return FALSE;
    auto* pBuffer = static_cast<unsigned char*>(lpBuffer);
    // The buffer must stay valid until the read completes, since the service thread may still copy
    // into it after this call returns.
    if (lpOverlapped)
        return pPort->read(pBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
    return runSynchronously(pPort, lpNumberOfBytesRead, [&](LPOVERLAPPED pOverlapped) {
        return pPort->read(pBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, pOverlapped);
    });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    if (!pPort || badArgument(!lpBuffer && nNumberOfBytesToWrite))
        return FALSE;
    const auto* pBytes = static_cast<const unsigned char*>(lpBuffer);
    // The port copies the bytes, so the caller may reuse its buffer as soon as this returns, even
    // with the write pending.
    if (lpOverlapped)
        return pPort->write(pBytes, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
    return runSynchronously(pPort, lpNumberOfBytesWritten, [&](LPOVERLAPPED pOverlapped) {
        return pPort->write(pBytes, nNumberOfBytesToWrite, lpNumberOfBytesWritten, pOverlapped);
    });
}

BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    if (!pPort || badArgument(!lpEvtMask))
        return FALSE;
    // lpEvtMask is kept as well and written when the wait ends, possibly by another thread.
    if (lpOverlapped)
        return pPort->waitEvent(lpEvtMask, lpOverlapped);
    // No count is passed, as a wait transfers no bytes. The call blocks until an event of the mask
    // occurs, SetCommMask ends the wait, or the port hangs up or shuts down.
    return runSynchronously(pPort, nullptr,
                            [&](LPOVERLAPPED pOverlapped) { return pPort->waitEvent(lpEvtMask, pOverlapped); });
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    std::shared_ptr<Win32CommPort> pPort = commPortOf(hFile);
    if (!pPort || badArgument(!lpOverlapped))
        return FALSE;
    // The OVERLAPPED must come from an operation on this same handle: a blocking wait is woken by
    // this port's completions only. Without bWait a pending operation gives ERROR_IO_INCOMPLETE.
    return pPort->overlappedResult(lpOverlapped, lpNumberOfBytesTransferred, bWait);
}
