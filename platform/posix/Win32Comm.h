// Serial (comm) ports with overlapped I/O.
#pragma once

#include "Win32Sync.h"
#include "Win32Types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OVERLAPPED 0x40000000u

// Line settings.
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2
#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

// Communication events.
#define EV_RXCHAR 0x0001
#define EV_RXFLAG 0x0002
#define EV_TXEMPTY 0x0004
#define EV_CTS 0x0008
#define EV_DSR 0x0010
#define EV_RLSD 0x0020
#define EV_BREAK 0x0040
#define EV_ERR 0x0080
#define EV_RING 0x0100

#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008

#define CE_RXOVER 0x0001
#define CE_OVERRUN 0x0002
#define CE_RXPARITY 0x0004
#define CE_FRAME 0x0008
#define CE_BREAK 0x0010

#define MAXDWORD 0xFFFFFFFFu

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
typedef DCB* LPDCB;
static_assert(sizeof(DCB) == 28, "the record is 28 bytes on Windows");

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
typedef COMMTIMEOUTS* LPCOMMTIMEOUTS;

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};
typedef COMSTAT* LPCOMSTAT;

// Internal holds the status (STATUS_PENDING while the operation runs) and
// InternalHigh the bytes transferred; both are written by the layer.
struct OVERLAPPED {
    UINT_PTR Internal;
    UINT_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        } s;
        LPVOID Pointer;
    } u;
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

#define STATUS_PENDING 0x00000103u

// Linux: "\\.\NAME" opens $TAVREL_DEV_ROOT/NAME (default /dev) with
// O_RDWR|O_NOCTTY|O_NONBLOCK and an exclusive flock, so a second open of
// the port fails with ERROR_ACCESS_DENIED. A NAME that is empty, ".", ".."
// or holds '/' or '\' fails with ERROR_INVALID_NAME; only OPEN_EXISTING is
// supported. Every handle gets a service thread that completes its
// overlapped operations.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Linux: tcgetattr, read back into the DCB fields that termios carries; the
// special characters termios lacks (EvtChar, ErrorChar, EofChar) come from
// the last SetCommState.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
// Linux: tcsetattr in raw mode with baud, data bits, parity (N/O/E/M/S, mark
// and space through CMSPAR), stop bits, RTS/CTS and XON/XOFF flow control;
// RTS and DTR lines through TIOCMBIS/TIOCMBIC, skipped where the device has
// no modem lines (ENOTTY/EINVAL).
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
// Linux: stored with the handle and applied by its reads and writes.
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
// Linux: stored with the handle; completes a pending WaitCommEvent with no
// event. The events that can occur are EV_RXCHAR, EV_RXFLAG and EV_TXEMPTY;
// a pseudo-terminal or adapter reports no line or modem-status events.
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
// Linux: the abort flags complete pending reads/writes with
// ERROR_OPERATION_ABORTED; the clear flags empty the handle's input queue
// and tcflush the device.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
// Linux: the handle's input queue (topped up from the device with a
// non-blocking read) for cbInQue, TIOCOUTQ plus unwritten bytes for
// cbOutQue; the error flags are always 0.
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);

// Linux: served from the handle's input queue; what is missing is read by
// the service thread (poll) until the COMMTIMEOUTS say the read is complete.
// Without an OVERLAPPED the call waits for its completion.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
// Linux: a non-blocking write of a copy of the bytes; the rest is written
// by the service thread when poll reports room, within the write timeouts.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
// Linux: completes at once when an event of the mask occurred since the last
// wait (EV_RXCHAR: while unread bytes are queued), else when one occurs; one wait per handle at a time (a second fails
// with ERROR_INVALID_PARAMETER, as does an empty mask).
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);
// Linux: reads the result that the layer stored; with bWait it blocks on
// the handle's condition variable until the operation ends.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
