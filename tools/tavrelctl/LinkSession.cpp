/*
 * Turns the robot controller's observer notifications into Qt signals for as long as the object
 * lives, and remembers the last connect state; the native event filter is installed for that same
 * span.
 */
#include "LinkSession.h"

#include "Robot/PortEvents.h"
#include "Robot/RobotController.h"

#include <QCoreApplication>

LinkSession::LinkSession(QObject* parent)
    : QObject(parent)
{
    CreateRobotController(nullptr);
    QCoreApplication::instance()->installNativeEventFilter(&m_forwarder);
    if (g_pRobotController)
        AddSubscribe(g_pRobotController, 0, 1);
}

LinkSession::~LinkSession()
{
    // The filter and the subscription go before the controller is released, since both were set up
    // after it was created.
    QCoreApplication::instance()->removeNativeEventFilter(&m_forwarder);
    if (g_pRobotController)
        RemoveSubscribe(g_pRobotController);
    ReleaseRobotController();
}

void LinkSession::OnNotify(const ktLib::ktObserverSubjectBase*, int nMsgId, unsigned long, unsigned int wParam, long lParam)
{
    const unsigned int nId = static_cast<unsigned int>(nMsgId);
    if (nId == WM_MSG_ROBOT_CONNECT) {
        m_bConnected = wParam != 0;
        m_bHasState = true;
        emit sigLinkState(m_bConnected);
    } else if (nId == WM_MSG_PORT_BYTE_RECEIVED) {
        emit sigByteReceived(static_cast<quint8>(lParam & 0xFF));
    }
}
