/*
 * Turns the robot controller's notifications into two callbacks: a connect message passes on
 * whether wParam is non-zero, a received-byte message the low byte of lParam. Attach() subscribes
 * to the controller that exists at the time of the call.
 */
#include "NorvRobotLinkObserver.h"

#include "Robot/PortEvents.h"
#include "Robot/RobotController.h"

void NorvRobotLinkObserver::Attach()
{
    if (!g_pRobotController)
        return;
    // Removing first keeps one subscription per controller whatever the
    // history of this pointer value.
    RemoveSubscribe(g_pRobotController);
    AddSubscribe(g_pRobotController, 0, 1);
}

bool NorvRobotLinkObserver::IsLinkOpen()
{
    return g_pRobotController && g_pRobotController->GetPortOpenState() != 0;
}

void NorvRobotLinkObserver::OnNotify(const ktLib::ktObserverSubjectBase*, int nMsgId, unsigned long, unsigned int wParam,
                                     long lParam)
{
    const auto nId = static_cast<unsigned int>(nMsgId);
    if (nId == WM_MSG_ROBOT_CONNECT) {
        // Calling an empty std::function throws, so an owner may leave either callback unset.
        if (onLinkState)
            onLinkState(wParam != 0);
    } else if (nId == WM_MSG_PORT_BYTE_RECEIVED) {
        if (onByteReceived)
            onByteReceived(static_cast<unsigned char>(lParam & 0xFF));
    }
}
