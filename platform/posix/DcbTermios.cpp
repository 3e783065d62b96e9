/*
 * Translates serial line settings from a DCB to a termios and back. One baud table is searched in
 * both directions, and small helpers turn parity and character size into control flags or read
 * them out again. toTermios relies on isSupported having accepted the DCB first, because it
 * indexes a size table with the byte size and does not look at the result of its speed lookup.
 * Nothing here keeps state between calls.
 */
#include "DcbTermios.h"

namespace {

struct BaudSpeed {
    DWORD nBaud;
    speed_t speed;
};

const BaudSpeed kBaudSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000},
    {921600, B921600}, {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000},
};

BYTE byteSizeOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// PARENB decides whether there is a parity bit at all. With CMSPAR the bit is constant, and PARODD
// then selects mark (1) or space (0) instead of odd or even.
BYTE parityOf(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return NOPARITY;
    if (cflag & CMSPAR)
        return (cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    return (cflag & PARODD) ? ODDPARITY : EVENPARITY;
}

tcflag_t parityFlags(BYTE nParity)
{
    switch (nParity) {
    case ODDPARITY: return PARENB | PARODD;
    case EVENPARITY: return PARENB;
    case MARKPARITY: return PARENB | CMSPAR | PARODD;
    case SPACEPARITY: return PARENB | CMSPAR;
    default: return 0;
    }
}

} // namespace

namespace DcbTermios {

bool speedForBaud(DWORD nBaud, speed_t* pSpeed)
{
    for (const BaudSpeed& entry : kBaudSpeeds) {
        if (entry.nBaud == nBaud) {
            *pSpeed = entry.speed;
            return true;
        }
    }
    return false;
}

DWORD baudForSpeed(speed_t speed)
{
    for (const BaudSpeed& entry : kBaudSpeeds) {
        if (entry.speed == speed)
            return entry.nBaud;
    }
    return 0;
}

// The lower bound on ByteSize matters as much as the upper one: toTermios subtracts 5 from it to
// get an array index.
bool isSupported(const DCB& dcb)
{
    speed_t speed = B9600;
    return speedForBaud(dcb.BaudRate, &speed) && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY
           && dcb.StopBits <= TWOSTOPBITS;
}

bool toTermios(const DCB& dcb, termios* pTio)
{
    speed_t speed = B9600;
    speedForBaud(dcb.BaudRate, &speed);
    // This must come first, since it sets 8 data bits and clears parity and XON/XOFF; the DCB's
    // choices are then laid over it. Fields not touched here keep the caller's values, so *pTio
    // must be filled in beforehand.
    cfmakeraw(pTio);
    // CLOCAL makes the line ignore carrier detect, and CREAD enables the receiver.
    pTio->c_cflag |= CLOCAL | CREAD;
    pTio->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // A ByteSize of 7 gives index 2 and so CS7.
    pTio->c_cflag |= kSizes[dcb.ByteSize - 5] | parityFlags(dcb.Parity);
    // termios has a single flag for more than one stop bit, so 1.5 is set as 2 and reads back as
    // TWOSTOPBITS.
    if (dcb.StopBits != ONESTOPBIT)
        pTio->c_cflag |= CSTOPB;
    // CRTSCTS covers both directions, so asking for either CTS or RTS flow control turns on both.
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        pTio->c_cflag |= CRTSCTS;
    pTio->c_iflag &= ~(IXON | IXOFF | INPCK);
    if (dcb.fOutX)
        pTio->c_iflag |= IXON;
    if (dcb.fInX)
        pTio->c_iflag |= IXOFF;
    if (dcb.fParity)
        pTio->c_iflag |= INPCK;
    pTio->c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    pTio->c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // With MIN 1 an empty non-blocking read fails with EAGAIN instead of
    // returning 0 bytes.
    pTio->c_cc[VMIN] = 1;
    pTio->c_cc[VTIME] = 0;
    return cfsetispeed(pTio, speed) == 0 && cfsetospeed(pTio, speed) == 0;
}

void fromTermios(const termios& tio, DCB* pDcb)
{
    // Only the output speed is read; toTermios sets input and output alike.
    pDcb->BaudRate = baudForSpeed(cfgetospeed(&tio));
    pDcb->fBinary = 1;
    pDcb->fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    pDcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    if (tio.c_cflag & CRTSCTS)
        pDcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
    pDcb->fOutX = (tio.c_iflag & IXON) ? 1 : 0;
    pDcb->fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
    pDcb->ByteSize = byteSizeOf(tio.c_cflag);
    pDcb->Parity = parityOf(tio.c_cflag);
    pDcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    pDcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
    pDcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
}

} // namespace DcbTermios
