/*
 * Keeps the wParam of each WM_MSG_ROBOT_CONNECT notification in arrival order, so that a test can
 * compare the whole sequence; other message ids are dropped.
 */
#pragma once

#include "Robot/RobotController.h"
#include "ktObserverBase.h"

#include <QList>

// Records the connected flag of every link-state notification.
class ConnectRecorder : public ktLib::ktObserverBase
{
public:
    void OnNotify(const ktLib::ktObserverSubjectBase*, int msgId, unsigned long, unsigned int wParam, long) override
    {
        if (static_cast<unsigned int>(msgId) == WM_MSG_ROBOT_CONNECT)
            flags << wParam;
    }
    QList<unsigned int> flags;
};
