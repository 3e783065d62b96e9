#include "WatchCommand.h"

#include "CtlExit.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlText.h"

#include "RobotLink.h"

#include <QDateTime>

WatchCommand::WatchCommand(CtlSession& session, CtlOutput& output, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_output(output)
{
    connect(&output, &CtlOutput::sigFailed, this, [this] { m_session.endForOutput(m_output); });
    connect(&session.link(), &RobotLink::sigLinkState, this, [this](bool bConnected) {
        const QDateTime now = QDateTime::currentDateTime();
        const QString strTime = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
        m_output.writeLine(strTime + (bConnected ? QStringLiteral(" connected") : QStringLiteral(" disconnected")));
    });
}

int WatchCommand::run()
{
    // A robot present now is connected at once; without one, the
    // controller's start-up attempt tells "disconnected" as the window sees it.
    m_session.link().connectNow();
    return m_session.exec(kExitSuccess);
}
