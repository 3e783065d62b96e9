#pragma once

// Event types the transports post to their receiver. Each is a fresh id in
// Qt's user range, registered when the library is loaded.
extern const unsigned int WM_MSG_PORT_BYTE_RECEIVED;  // one event per received byte
extern const unsigned int WM_MSG_PORT_EVTCHAR;        // serial line events
extern const unsigned int WM_MSG_PORT_BREAK;
extern const unsigned int WM_MSG_PORT_LINE_ERROR;
extern const unsigned int WM_MSG_PORT_RING;
