#pragma once

#include <QAbstractNativeEventFilter>

// Hands every device-change message to the controller, as the main window
// does, and never consumes it.
class DeviceChangeForwarder : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;
};
