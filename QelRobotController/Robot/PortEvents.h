#pragma once

#include "QelRobotControllerGlobal.h"

// Event types the transports deliver to their receiver. Each is a fresh id in
// Qt's user range, registered when the library is loaded.
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_PORT_BYTE_RECEIVED;  // one event per received byte
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_PORT_EVTCHAR;        // serial line events
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_PORT_BREAK;
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_PORT_LINE_ERROR;
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_PORT_RING;
// The transport found its device gone (isLineLost turned true); posted once.
extern QELROBOTCONTROLLER_EXPORT const unsigned int WM_MSG_PORT_LINE_LOST;
