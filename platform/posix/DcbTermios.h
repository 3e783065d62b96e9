// The mapping between a DCB and a termios structure, as pure functions: the
// comm port applies and reads them, a table of cases tests them.
#pragma once

#include "Win32Comm.h"

#include <termios.h>

namespace DcbTermios {

// termios speed for a baud rate; false when the line has no such speed.
bool speedForBaud(DWORD nBaud, speed_t* pSpeed);
// 0 when the speed is none of the rates a DCB can ask for.
DWORD baudForSpeed(speed_t speed);

// False when the DCB asks for a speed, byte size, parity or stop bits the
// line cannot have (ERROR_INVALID_PARAMETER for the caller).
bool isSupported(const DCB& dcb);

// Makes *pTio raw, with the DCB's speed, framing, hardware and XON/XOFF
// flow control and parity check; reads return at once with what is there.
// False (errno set) when the speed cannot be set.
bool toTermios(const DCB& dcb, termios* pTio);

// The DCB fields the line's termios holds: baud rate, framing, parity
// check, flow control and XON/XOFF characters. RTS is reported as
// handshake when hardware flow control is on; the fields termios does not
// hold (DTR/RTS control otherwise, the event, error and EOF characters) are
// left as they are.
void fromTermios(const termios& tio, DCB* pDcb);

} // namespace DcbTermios
