#pragma once

#include "NorvMyPlayGlobal.h"

#include <QCoreApplication>
#include <QString>

// The connect button's words. The link's own outcomes (the device, why it
// is not connected, why a send failed) are the link library's texts
// (RobotLinkStatus::text() and RobotLink's), the same in every client.
class NORVMYPLAY_EXPORT NorvLinkText
{
    Q_DECLARE_TR_FUNCTIONS(NorvLinkText)

public:
    // What a click on the connect button does.
    static QString connectAction(bool bConnected);
};
