/*
 * Turns a prepared step into the matching send call, on the link itself or through the owner, and
 * passes back whether it started.
 */
#include "CtlJob.h"

#include "RobotOwnerClient.h"

bool CtlJob::start(RobotLink& link, RobotLink::Refusal& refusal) const
{
    switch (kind) {
    case Kind::File:
        return link.sendFile(nCmd, bytes, strName, bAnnounce, &refusal);
    case Kind::Data:
        return link.sendData(nCmd, bytes, nParam, &refusal);
    case Kind::Frame:
        return link.sendFrame(bytes, &refusal);
    case Kind::Sleep:
        break;
    }
    // A Sleep has nothing to send: CtlSession::run() times it instead, and false still carries a
    // reason here.
    refusal = RobotLink::Refusal::Empty;
    return false;
}

bool CtlJob::start(RobotOwnerClient& owner) const
{
    switch (kind) {
    case Kind::File:
        return owner.sendFile(nCmd, bytes, strName, bAnnounce);
    case Kind::Data:
        return owner.sendData(nCmd, bytes, nParam);
    case Kind::Frame:
        return owner.sendFrame(bytes);
    case Kind::Sleep:
        break;
    }
    return false;
}
