/*
 * Draws each port event id from Qt with its own call, so the ids differ from one another and may
 * change between runs.
 */
#include "Robot/PortEvents.h"

#include <QEvent>

namespace {
unsigned int registerPortEvent()
{
    return static_cast<unsigned int>(QEvent::registerEventType());
}
}

// Filled in by dynamic initialisation: a static initialiser in another source file may still read
// 0 here.
const unsigned int WM_MSG_PORT_BYTE_RECEIVED = registerPortEvent();
const unsigned int WM_MSG_PORT_EVTCHAR = registerPortEvent();
const unsigned int WM_MSG_PORT_BREAK = registerPortEvent();
const unsigned int WM_MSG_PORT_LINE_ERROR = registerPortEvent();
const unsigned int WM_MSG_PORT_RING = registerPortEvent();
const unsigned int WM_MSG_PORT_LINE_LOST = registerPortEvent();
