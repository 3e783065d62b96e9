#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotLinkStatus.h"

#include <QCoreApplication>
#include <QString>

// The link's state in the window's words: which robot is connected, or why
// none is and what to do about it. The system's own reason is kept as the
// system gives it.
class NORVMYPLAY_EXPORT NorvLinkText
{
    Q_DECLARE_TR_FUNCTIONS(NorvLinkText)

public:
    // "USB 串口 0403:6001 ttyUSB0（序列号 A50285BI）"
    static QString Device(const RobotDevice& device);
    // "HID 0483:5750、USB 串口 0403:6001"
    static QString LookedFor();
    // The connected robot, or the reason with its fix.
    static QString Status(const RobotLinkStatus& status);
    // The robot chosen is absent; the robots present, if any.
    static QString PreferredMissing(const RobotLinkStatus& status);
    // What a click on the connect button does.
    static QString ConnectAction(bool bConnected);
    // Why a send failed: a stalled line in our words, else the system's.
    static QString SendFailure(const RobotSystemError& error);
};
