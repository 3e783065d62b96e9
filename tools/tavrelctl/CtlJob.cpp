#include "CtlJob.h"

bool CtlJob::start(RobotLink& link, RobotLink::Refusal& refusal) const
{
    switch (kind) {
    case File:
        return link.sendFile(nCmd, bytes, strName, bAnnounce, &refusal);
    case Data:
        return link.sendData(nCmd, bytes, nParam, &refusal);
    case Frame:
        return link.sendFrame(bytes, &refusal);
    case Sleep:
        break;
    }
    refusal = RobotLink::Refusal::Empty;
    return false;
}
