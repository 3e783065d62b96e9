#include "CtlSession.h"

#include "CtlExit.h"
#include "CtlOutput.h"
#include "CtlText.h"
#include "FrameGapWatch.h"
#include "TransferProgress.h"
#include "UnixSignalWatcher.h"

#include "Robot/RobotController.h"
#include "RobotDevice.h"
#include "RobotLink.h"
#include "RobotProtocol.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <thread>
#include <utility>

namespace {
// The controller connects this long after a robot appears; a step waits
// this much more for a robot that was replugged.
const int kConnectDelayMs = 1500;
const int kReconnectMarginMs = 1500;
// A timer of the event loop may fire a millisecond or two late; this much
// of a wait for a start time is slept out precisely, past the event loop.
const auto kPreciseFinish = std::chrono::milliseconds(20);

} // namespace

CtlSession::CtlSession(UnixSignalWatcher& signalWatcher, const QString& strDevice, QObject* parent)
    : QObject(parent)
{
    // Before the controller's first attempt to open, which is later than this.
    CreateRobotController(nullptr)->setPreferredDevice(strDevice);
    QCoreApplication::instance()->installNativeEventFilter(&m_forwarder);
    m_pLink.reset(new RobotLink);
    connect(&signalWatcher, &UnixSignalWatcher::sigUnixSignal, this, &CtlSession::onSignal);
}

CtlSession::~CtlSession()
{
    m_pLink.reset();
    QCoreApplication::instance()->removeNativeEventFilter(&m_forwarder);
    ReleaseRobotController();
}

QString CtlSession::linkLostText(const RobotSystemError& error) const
{
    return QStringLiteral("link lost: %1; %2").arg(RobotLink::linkLostText(error), m_pLink->status().text());
}

int CtlSession::open()
{
    if (m_pLink->connectNow()) {
        m_bWasConnected = true;
        noteOtherRobots();
        warnOfOtherReaders();
        return kExitSuccess;
    }
    CtlText::printError(m_pLink->status().text());
    // A choice of several robots is the user's to mend, as any bad argument.
    return m_pLink->status().problem == RobotLinkStatus::Problem::PreferredAmbiguous ? kExitBadInput : kExitNoRobot;
}

// A program that had the port open before us (without its lock) gets the
// robot's bytes as much as we do; the open goes ahead, as on a real adapter.
void CtlSession::warnOfOtherReaders()
{
    const RobotDevice used = m_pLink->status().device;
    const QString strReaders = RobotLinkStatus::otherReadersOf(used);
    if (!strReaders.isEmpty())
        CtlText::printError(QStringLiteral("warning: %1 has %2 open as well and may take the robot's bytes; close it")
                                .arg(strReaders, used.node()));
}

void CtlSession::noteOtherRobots()
{
    if (!m_pLink->preferredRobot().isEmpty())
        return;
    const QList<RobotDevice> devices = RobotDevice::present();
    if (devices.size() < 2)
        return;
    const RobotDevice used = m_pLink->status().device;
    const QString strName = used.strSerialNumber.isEmpty() ? used.node() : used.strSerialNumber;
    CtlText::printError(QStringLiteral("note: %1 robots are present; using %2. Choose one with --device %3 (its serial "
                                       "number, node or path) or TAVREL_DEVICE; tavrelctl list shows them")
                            .arg(QString::number(devices.size()), used.describe(), strName));
}

int CtlSession::exec(int nSignalStatus)
{
    if (m_nSignal)
        return nSignalStatus;
    if (m_nEarlyExit >= 0)
        return std::exchange(m_nEarlyExit, -1);
    QEventLoop loop;
    m_pLoop = &loop;
    const QMetaObject::Connection onSignal = connect(this, &CtlSession::sigInterrupted, &loop,
                                                     [&loop, nSignalStatus] { loop.exit(nSignalStatus); });
    const int nStatus = loop.exec();
    disconnect(onSignal);
    m_pLoop = nullptr;
    return nStatus;
}

void CtlSession::exit(int nStatus)
{
    if (m_pLoop)
        m_pLoop->exit(nStatus);
    else
        m_nEarlyExit = nStatus;
}

void CtlSession::endForOutput(const CtlOutput& output)
{
    if (!output.failureText().isEmpty())
        CtlText::printError(output.failureText());
    exit(kExitLinkFailed);
}

void CtlSession::onSignal(int nSignal)
{
    m_nSignal = nSignal;
    // A file stops before its next chunk. The copies of one frame are not
    // stopped: they take a second, and a frame cut short would leave the
    // robot with a partial command; the outcome then says they all went.
    if (m_bSendingFile)
        m_pLink->stop();
    emit sigInterrupted();
}

bool CtlSession::waitForReconnect()
{
    if (m_pLink->isConnected() || !m_bWasConnected)
        return m_pLink->isConnected();
    QEventLoop loop;
    const QMetaObject::Connection onState = connect(m_pLink.get(), &RobotLink::sigLinkState, &loop, [&loop](bool bConnected) {
        if (bConnected)
            loop.quit();
    });
    const QMetaObject::Connection onSignal = connect(this, &CtlSession::sigInterrupted, &loop, &QEventLoop::quit);
    QTimer::singleShot(kConnectDelayMs + kReconnectMarginMs, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(onState);
    disconnect(onSignal);
    return m_pLink->isConnected();
}

int CtlSession::run(const CtlJob& job)
{
    if (m_nSignal) {
        CtlText::printError(QStringLiteral("interrupted before the next step"));
        return kExitLinkFailed;
    }
    return job.kind == CtlJob::Kind::Sleep ? sleepStep(job.nSleepMs) : sendStep(job);
}

int CtlSession::waitForStart(const CtlStartTime& start)
{
    if (!start.isSet())
        return kExitSuccess;
    // The event loop keeps running (signals, the robot going away) for all
    // but the last few milliseconds, on the monotonic clock.
    const auto coarseLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(start.deadline() - kPreciseFinish - CtlStartTime::Clock::now());
    int nStatus = m_nSignal ? kExitLinkFailed : kExitSuccess;
    if (coarseLeft.count() > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this] { exit(kExitSuccess); });
        timer.start(static_cast<int>(coarseLeft.count()));
        nStatus = exec(kExitLinkFailed);
    }
    if (nStatus != kExitSuccess) {
        CtlText::printError(QStringLiteral("interrupted while waiting for %1; nothing was sent").arg(start.text()));
        return kExitLinkFailed;
    }
    std::this_thread::sleep_until(start.deadline());
    return kExitSuccess;
}

int CtlSession::sleepStep(int nMs)
{
    QTimer::singleShot(nMs, this, [this] { exit(kExitSuccess); });
    const int nStatus = exec(kExitLinkFailed);
    if (nStatus != kExitSuccess)
        CtlText::printError(QStringLiteral("interrupted while sleeping"));
    return nStatus;
}

int CtlSession::sendStep(const CtlJob& job)
{
    // A robot that was here and went away is a lost link, not a missing
    // robot; one that comes back in time is waited for.
    if (!waitForReconnect() && m_bWasConnected) {
        if (m_nSignal)
            CtlText::printError(QStringLiteral("interrupted before the next step"));
        else
            CtlText::printError(linkLostText(RobotLink::linkError()));
        return kExitLinkFailed;
    }
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    m_bSendingFile = job.kind == CtlJob::Kind::File;
    if (!job.start(*m_pLink, refusal)) {
        const bool bNoLink = refusal == RobotLink::Refusal::NotConnected;
        CtlText::printError(bNoLink ? m_pLink->status().text() : RobotLink::refusalText(refusal));
        return bNoLink ? kExitNoRobot : kExitBadInput;
    }
    std::unique_ptr<TransferProgress> pProgress;
    if (job.kind == CtlJob::Kind::File) {
        pProgress.reset(new TransferProgress(job.bytes.size(), isatty(STDERR_FILENO) == 1));
        pProgress->update(0, (RobotProtocol::chunkCount(job.bytes.size()) + (job.bAnnounce ? 1 : 0)) * RobotProtocol::kMsPerChunk);
    }
    int nChunks = 0;
    TransferProgress* pShown = pProgress.get();
    FrameGapWatch gaps;
    const QMetaObject::Connection onChunk =
        connect(m_pLink.get(), &RobotLink::sigProgress, this,
                [&nChunks, &gaps, pShown](qint64 nBytes, qint64, int nSent, int nTotal, qint64) {
                    nChunks = nSent;
                    gaps.chunkSent(nSent);
                    // Every chunk takes the pace's fixed time: the chunks left tell
                    // the time left (the link's average also counts the announcement).
                    if (pShown)
                        pShown->update(nBytes, qint64(qMax(0, nTotal - nSent)) * RobotProtocol::kMsPerChunk);
                });
    // The outcome always comes; a signal only makes it come sooner.
    RobotLink::Outcome outcome = RobotLink::Outcome::Stopped;
    QEventLoop loop;
    const QMetaObject::Connection onEnd = connect(m_pLink.get(), &RobotLink::sigSendFinished, &loop,
                                                  [&loop, &outcome](RobotLink::Outcome result) {
                                                      outcome = result;
                                                      loop.quit();
                                                  });
    loop.exec();
    disconnect(onChunk);
    disconnect(onEnd);
    if (pProgress)
        pProgress->finish();
    switch (outcome) {
    case RobotLink::Outcome::Done:
        // Announced, the robot knows the file's end; unannounced, a long
        // pause may have ended it early.
        if (job.kind == CtlJob::Kind::File && !job.bAnnounce && !gaps.heldApartText().isEmpty()) {
            CtlText::printError(QStringLiteral("all chunks went out, but ") + gaps.heldApartText());
            return kExitLinkFailed;
        }
        CtlText::printLine(job.strDone);
        return kExitSuccess;
    case RobotLink::Outcome::LinkLost:
        CtlText::printError(linkLostText(m_pLink->lastSendError()));
        return kExitLinkFailed;
    case RobotLink::Outcome::Stopped:
        break;
    }
    if (m_nSignal && job.kind == CtlJob::Kind::File)
        CtlText::printError(QStringLiteral("interrupted; the transfer stopped after %1 of %2 chunks")
                                .arg(QString::number(nChunks), QString::number(RobotProtocol::chunkCount(job.bytes.size()))));
    else if (m_nSignal)
        CtlText::printError(QStringLiteral("interrupted"));
    else
        CtlText::printError(QStringLiteral("sending failed: ") + RobotLink::sendFailureText(m_pLink->lastSendError()));
    return kExitLinkFailed;
}
