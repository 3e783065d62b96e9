#include "MonitorCommand.h"

#include "CtlExit.h"
#include "CtlText.h"
#include "HexBytes.h"
#include "UnixSignalWatcher.h"

#include "Robot/RobotController.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// Bytes that arrive closer together than this share a line.
const int kBurstGapMs = 50;
const int kBytesPerLine = 32;

} // namespace

MonitorCommand::MonitorCommand(UnixSignalWatcher& signalWatcher, QObject* parent)
    : QObject(parent)
{
    m_burstTimer.setSingleShot(true);
    m_burstTimer.setInterval(kBurstGapMs);
    connect(&m_burstTimer, &QTimer::timeout, this, &MonitorCommand::flush);
    connect(&m_session, &LinkSession::sigLinkState, this, &MonitorCommand::onLinkState);
    connect(&m_session, &LinkSession::sigByteReceived, this, &MonitorCommand::onByte);
    connect(&signalWatcher, &UnixSignalWatcher::sigUnixSignal, this, [this] { finish(kExitSuccess); });
}

int MonitorCommand::run()
{
    return QCoreApplication::exec();
}

void MonitorCommand::onLinkState(bool bConnected)
{
    if (m_bMonitoring && !bConnected) {
        CtlText::printError(QStringLiteral("link lost: the robot was disconnected"));
        finish(kExitLinkFailed);
        return;
    }
    if (m_bMonitoring || !bConnected) {
        if (!bConnected) {
            CtlText::printError(QStringLiteral("no robot found (looked for HID 0483:5750 and USB-serial 0403:6001)"));
            finish(kExitNoRobot);
        }
        return;
    }
    IMyPortInterface* pPort = g_pRobotController ? g_pRobotController->getPortInterface() : nullptr;
    if (!pPort || !pPort->StartMonitoring()) {
        CtlText::printError(QStringLiteral("the link is open but receiving could not be started"));
        finish(kExitLinkFailed);
        return;
    }
    m_bMonitoring = true;
    CtlText::printStatus(QStringLiteral("tavrelctl: monitoring the %1 link; Ctrl-C to stop\n")
                             .arg(pPort->m_nPortType == 1 ? QStringLiteral("HID") : QStringLiteral("serial")));
}

void MonitorCommand::onByte(quint8 nByte)
{
    m_pending.append(static_cast<char>(nByte));
    if (m_pending.size() >= kBytesPerLine)
        flush();
    else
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

void MonitorCommand::finish(int nExitStatus)
{
    flush();
    if (m_bMonitoring && g_pRobotController && g_pRobotController->getPortInterface())
        g_pRobotController->getPortInterface()->StopMonitoring();
    m_bMonitoring = false;
    QCoreApplication::exit(nExitStatus);
}
