#pragma once

#include <QString>

// The window already running for this user, reached through the owner's
// socket it serves: a second start brings that window forward (and hands it
// the robot asked for) instead of opening one that cannot connect.
class RunningWindow
{
public:
    // True when a running window took the request; strOwner names it
    // ("TavrelControl (pid 4133)").
    static bool bringForward(const QString& strDevice, QString* pOwner);
};
