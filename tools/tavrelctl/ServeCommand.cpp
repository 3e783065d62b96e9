/*
 * Keeps the robot's link open while the session's event loop runs and lets a server share it with
 * other programs. The constructor only wires signals: what the server and the link report becomes
 * time-stamped lines through one method, and a failed output ends the session. run() then listens,
 * connects, waits in the loop and stops the link, in that order, and returns the loop's status.
 */
#include "ServeCommand.h"

#include "CtlExit.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlText.h"

#include "RobotLink.h"
#include "RobotOwnerProtocol.h"
#include "RobotOwnerServer.h"

#include <QDateTime>

// The server is a child of this object and goes with it. The session and the output are held by
// reference, so both have to outlive the command.
ServeCommand::ServeCommand(CtlSession& session, CtlOutput& output, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_output(output)
    , m_pServer(new RobotOwnerServer(*session.link(), QStringLiteral("tavrelctl serve"), this))
{
    connect(&output, &CtlOutput::sigFailed, this, [this] { m_session.endForOutput(m_output); });
    connect(m_pServer, &RobotOwnerServer::sigClientJobStarted, this,
            [this](const QString& strClient, const QString& strName, int nCmdId, qint64 nBytes) {
                // A job without a name is told by its size alone; a named one reads like "file
                // a.bin (300 bytes, command 3)".
                const QString strWhat = strName.isEmpty()
                    ? QStringLiteral("a frame of %1 bytes").arg(nBytes)
                    : QStringLiteral("file %1 (%2 bytes, command %3)")
                          .arg(CtlText::shown(strName), QString::number(nBytes), QString::number(nCmdId));
                note(QStringLiteral("%1: sending %2").arg(strClient, strWhat));
            });
    connect(m_pServer, &RobotOwnerServer::sigClientJobFinished, this,
            [this](const QString& strClient, RobotLink::Outcome outcome) {
                note(QStringLiteral("%1: %2").arg(strClient, RobotOwnerProtocol::outcomeName(outcome)));
            });
    connect(m_pServer, &RobotOwnerServer::sigClientNote, this, &ServeCommand::note);
    connect(session.link(), &RobotLink::sigLinkState, this, [this](bool bConnected) {
        note((bConnected ? QStringLiteral("connected: ") : QStringLiteral("disconnected: "))
             + m_session.linkStatus().text());
    });
}

ServeCommand::~ServeCommand() = default;

int ServeCommand::run()
{
    QString strWhy;
    // Listening comes first, so a refused socket ends the command before connectNow() is called.
    if (!m_pServer->listen(&strWhy)) {
        CtlText::printError(QStringLiteral("cannot serve: ") + strWhy);
        return kExitLinkFailed;
    }
    // Without a robot now, the link takes the next one plugged in.
    RobotLink* pLink = m_session.link();
    pLink->connectNow();
    note(QStringLiteral("serving on %1; %2; Ctrl-C to stop")
             .arg(m_pServer->socketName(),
                  pLink->isConnected() ? QStringLiteral("holding ") + pLink->status().text() : pLink->status().text()));
    const int nStatus = m_session.exec(kExitSuccess);
    // A client's job ends before its next frame, and its client hears it.
    pLink->stopAndWait();
    return nStatus;
}

void ServeCommand::note(const QString& strLine)
{
    m_output.writeLine(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz  ")) + strLine);
}
