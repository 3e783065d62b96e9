#pragma once

#include "QelRobotControllerGlobal.h"
#include "TavrelQtCompat.h"

#include <QAbstractNativeEventFilter>

// Hands every device-change message to the controller and never consumes
// it: what the program's main window does, for clients without that window
// (install it with QCoreApplication::installNativeEventFilter).
class QELROBOTCONTROLLER_EXPORT RobotDeviceChangeForwarder : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, TavrelQt::NativeEventResult* result) override;
};
