// What the port's writes and its monitoring thread share.
#pragma once

#include "TavrelWin32.h"

namespace SerialPortIo {

const DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
const DWORD kPurgeInput = PURGE_RXABORT | PURGE_RXCLEAR;

// Clears the record for the next operation but keeps its completion event.
inline void clearOverlapped(OVERLAPPED& overlapped)
{
    const HANDLE hEvent = overlapped.hEvent;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = hEvent;
}

} // namespace SerialPortIo
