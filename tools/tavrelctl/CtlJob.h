#pragma once

#include "RobotLink.h"

#include <QByteArray>
#include <QString>

// One step of tavrelctl's work, checked and ready before the link is touched:
// a send through the link object, or a pause.
class RobotOwnerClient;

struct CtlJob {
    enum class Kind { File, Data, Frame, Sleep };

    Kind kind = Kind::Frame;
    int nCmd = 0;
    int nParam = 0;
    bool bAnnounce = false;
    QByteArray bytes;   // the file, the payload or the frame
    QString strName;    // the file's name
    int nSleepMs = 0;
    QString strDone;    // printed on stdout when the step succeeded

    // Starts the send on link; false with the refusal when it will not run.
    bool start(RobotLink& link, RobotLink::Refusal& refusal) const;
    // The same through the owner of the robot: false when the request could
    // not be written (its refusal, if any, comes later).
    bool start(RobotOwnerClient& owner) const;
};
