#include "MonitorCommand.h"

#include "CtlExit.h"
#include "CtlSession.h"
#include "CtlText.h"
#include "HexBytes.h"

#include "RobotLink.h"

#include <QDateTime>

namespace {

// Bytes that arrive closer together than this share a line.
const int kBurstGapMs = 50;
const int kBytesPerLine = 32;

} // namespace

MonitorCommand::MonitorCommand(CtlSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    m_burstTimer.setSingleShot(true);
    m_burstTimer.setInterval(kBurstGapMs);
    connect(&m_burstTimer, &QTimer::timeout, this, &MonitorCommand::flush);
    connect(&session.link(), &RobotLink::sigBytesReceived, this, &MonitorCommand::onBytes);
    connect(&session.link(), &RobotLink::sigLinkState, this, [this](bool bConnected) {
        if (bConnected)
            return;
        flush();
        CtlText::printError(QStringLiteral("link lost: the robot was disconnected (%1)").arg(m_session.link().status().text()));
        m_session.exit(kExitLinkFailed);
    });
}

int MonitorCommand::run()
{
    RobotLink& link = m_session.link();
    if (!link.setReceiving(true)) {
        CtlText::printError(QStringLiteral("the link is open but receiving could not be started"));
        return kExitLinkFailed;
    }
    CtlText::printStatus(QStringLiteral("tavrelctl: monitoring %1; Ctrl-C to stop\n").arg(link.status().device.describe()));
    const int nStatus = m_session.exec(kExitSuccess);
    flush();
    link.setReceiving(false);
    return nStatus;
}

void MonitorCommand::onBytes(const QByteArray& bytes)
{
    for (int nAt = 0; nAt < bytes.size();) {
        const int nTake = qMin(kBytesPerLine - m_pending.size(), bytes.size() - nAt);
        m_pending.append(bytes.constData() + nAt, nTake);
        nAt += nTake;
        if (m_pending.size() >= kBytesPerLine)
            flush();
    }
    if (!m_pending.isEmpty())
        m_burstTimer.start();
}

void MonitorCommand::flush()
{
    m_burstTimer.stop();
    if (m_pending.isEmpty())
        return;
    CtlText::printLine(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz  ")) + HexBytes::format(m_pending));
    m_pending.clear();
}
