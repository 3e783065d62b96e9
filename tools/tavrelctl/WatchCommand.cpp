/*
 * Prints a timestamped line for each link-state signal, taken from the owner client if the session
 * has one, otherwise from the session's own link. The constructor connects the signals before
 * run() starts the watch, so early notifications are not missed. Failed output or a lost owner
 * ends the session.
 */
#include "WatchCommand.h"

#include "CtlExit.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlText.h"

#include "RobotLink.h"
#include "RobotOwnerClient.h"

#include <QDateTime>

WatchCommand::WatchCommand(CtlSession& session, CtlOutput& output, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_output(output)
{
    connect(&output, &CtlOutput::sigFailed, this, [this] { m_session.endForOutput(m_output); });
    if (RobotOwnerClient* pOwner = session.owner()) {
        connect(pOwner, &RobotOwnerClient::sigLinkState, this, &WatchCommand::onLinkState);
        connect(pOwner, &RobotOwnerClient::sigOwnerGone, this, [this](const QString& strWhy) {
            CtlText::printError(strWhy);
            m_session.exit(kExitLinkFailed);
        });
    } else {
        connect(session.link(), &RobotLink::sigLinkState, this, &WatchCommand::onLinkState);
    }
}

void WatchCommand::onLinkState(bool bConnected)
{
    // Qt's ISO text for a plain local time has no UTC offset; converting to a fixed offset adds
    // it, such as +02:00.
    const QDateTime now = QDateTime::currentDateTime();
    const QString strTime = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
    m_output.writeLine(strTime + (bConnected ? QStringLiteral(" connected") : QStringLiteral(" disconnected")));
}

int WatchCommand::run()
{
    // A robot present now is connected at once; without one, the
    // controller's start-up attempt tells "disconnected" as the window sees it.
    if (RobotOwnerClient* pOwner = m_session.owner())
        pOwner->startWatch();
    else
        m_session.link()->connectNow();
    return m_session.exec(kExitSuccess);
}
