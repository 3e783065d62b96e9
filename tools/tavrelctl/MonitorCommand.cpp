/*
 * Prints incoming robot bytes as timestamped hex lines. The bytes come from the owner client when
 * the session has one, otherwise from the link itself, and both feed the same functions. They
 * gather in m_pending until a line is full or no more arrive for a moment, then go to the output,
 * whose backlog in turn decides whether receiving is held. A lost link ends the loop in run(),
 * which then prints what is left and stops receiving.
 */
#include "MonitorCommand.h"

#include "CtlExit.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlText.h"
#include "HexBytes.h"

#include "RobotLink.h"
#include "RobotOwnerClient.h"

#include <QDateTime>

namespace {

// Bytes that arrive closer together than this share a line.
const int kBurstGapMs = 50;
const int kBytesPerLine = 32;
// Receiving is held above the first mark and goes on below the second; the
// robot's bytes wait on the line meanwhile, none is dropped.
const qint64 kPauseAtBytes = 1024 * 1024;
// The distance between the marks keeps a backlog near one of them from switching receiving on and
// off at every line.
const qint64 kResumeAtBytes = 64 * 1024;

} // namespace

MonitorCommand::MonitorCommand(CtlSession& session, CtlOutput& output, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_output(output)
{
    connect(&output, &CtlOutput::sigFailed, this, [this] { m_session.endForOutput(m_output); });
    connect(&output, &CtlOutput::sigDrained, this, &MonitorCommand::followOutput);
    m_burstTimer.setSingleShot(true);
    m_burstTimer.setInterval(kBurstGapMs);
    connect(&m_burstTimer, &QTimer::timeout, this, &MonitorCommand::flush);
    if (RobotOwnerClient* pOwner = session.owner()) {
        connect(pOwner, &RobotOwnerClient::sigBytesReceived, this, &MonitorCommand::onBytes);
        connect(pOwner, &RobotOwnerClient::sigLinkState, this, &MonitorCommand::onLinkState);
        connect(pOwner, &RobotOwnerClient::sigOwnerGone, this, [this](const QString& strWhy) {
            flush();
            CtlText::printError(strWhy);
            m_session.exit(kExitLinkFailed);
        });
    } else {
        connect(session.link(), &RobotLink::sigBytesReceived, this, &MonitorCommand::onBytes);
        connect(session.link(), &RobotLink::sigLinkState, this, &MonitorCommand::onLinkState);
    }
}

void MonitorCommand::onLinkState(bool bConnected)
{
    if (bConnected)
        return;
    flush();
    CtlText::printError(m_session.linkLostText(m_session.linkError()));
    m_session.exit(kExitLinkFailed);
}

int MonitorCommand::run()
{
    RobotLink* pLink = m_session.link();
    RobotOwnerClient* pOwner = m_session.owner();
    if (pOwner ? !pOwner->startMonitor() : !pLink->setReceiving(true)) {
        CtlText::printError(QStringLiteral("the link is open but receiving could not be started"));
        return kExitLinkFailed;
    }
    CtlText::printStatus(
        QStringLiteral("tavrelctl: monitoring %1; Ctrl-C to stop\n").arg(m_session.linkStatus().device.describe()));
    const int nStatus = m_session.exec(kExitSuccess);
    // The loop may end with a partial line whose timer can no longer fire, so it is printed here.
    flush();
    if (pOwner)
        pOwner->stop();
    else
        pLink->setReceiving(false);
    return nStatus;
}

void MonitorCommand::onBytes(const QByteArray& bytes)
{
    for (int nAt = 0; nAt < bytes.size();) {
        // With 10 bytes waiting and 40 arriving, 22 complete a line of 32 and the other 18 wait.
        const int nTake = qMin(kBytesPerLine - m_pending.size(), bytes.size() - nAt);
        m_pending.append(bytes.constData() + nAt, nTake);
        nAt += nTake;
        if (m_pending.size() >= kBytesPerLine)
            flush();
    }
    // Starting a running timer restarts it, so the 50 ms count from the latest bytes, not from the
    // first of the line.
    if (!m_pending.isEmpty())
        m_burstTimer.start();
}

void MonitorCommand::flush()
{
    m_burstTimer.stop();
    if (m_pending.isEmpty())
        return;
    m_output.writeLine(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz  ")) + HexBytes::format(m_pending));
    m_pending.clear();
    followOutput();
}

void MonitorCommand::followOutput()
{
    const qint64 nHeld = m_output.pendingBytes();
    const bool bHold = nHeld >= kPauseAtBytes;
    const bool bRelease = nHeld <= kResumeAtBytes && !m_output.hasFailed();
    // Nothing changes between the marks: at 500 KiB neither flag is set and the present state
    // stays. Once the output has failed, a held link is not released.
    if (bHold == m_bHeld || (!bHold && !bRelease))
        return;
    m_bHeld = bHold;
    if (RobotOwnerClient* pOwner = m_session.owner())
        pOwner->holdReading(bHold);
    else
        m_session.link()->holdReceiving(bHold);
}
