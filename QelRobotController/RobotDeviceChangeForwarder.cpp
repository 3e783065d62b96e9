/*
 * Passes Windows device-change messages from Qt's native event stream to the global controller,
 * when there is one.
 */
#include "RobotDeviceChangeForwarder.h"

#include "Robot/RobotController.h"

bool RobotDeviceChangeForwarder::nativeEventFilter(const QByteArray& eventType, void* message, TavrelQt::NativeEventResult* result)
{
    // Only for these event types is message a MSG, so this test must precede the cast.
    if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
        return false;
    MSG* pMsg = static_cast<MSG*>(message);
    if (pMsg && pMsg->message == WM_DEVICECHANGE && g_pRobotController)
        g_pRobotController->OnDeviceChange(pMsg, TavrelQt::DeviceChangeResult(result));
    return false;
}
