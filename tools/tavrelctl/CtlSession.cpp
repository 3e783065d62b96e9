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
#include "RobotOwnerClient.h"
#include "RobotProtocol.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <thread>
#include <type_traits>
#include <utility>

namespace {
// A step waits for a robot that was replugged as long again as the
// controller's connect delay, and the delay itself.
const int kReconnectMarginMs = RobotProtocol::kConnectDelayMs;
// A timer of the event loop may fire a millisecond or two late; this much
// of a wait for a start time is slept out precisely, past the event loop.
const auto kPreciseFinish = std::chrono::milliseconds(20);

} // namespace

CtlSession::CtlSession(UnixSignalWatcher& signalWatcher, const QString& strDevice, Route route, QObject* parent)
    : QObject(parent)
{
    connect(&signalWatcher, &UnixSignalWatcher::sigUnixSignal, this, &CtlSession::onSignal);
    if (route == Route::ThroughOwner)
        findOwner(strDevice);
    if (m_pOwner)
        return;
    // Before the controller's first attempt to open, which is later than this.
    CreateRobotController(nullptr)->setPreferredDevice(strDevice);
    m_bOwnController = true;
    QCoreApplication::instance()->installNativeEventFilter(&m_forwarder);
    m_pLink.reset(new RobotLink);
}

CtlSession::~CtlSession()
{
    m_pOwner.reset();
    if (!m_bOwnController)
        return;
    m_pLink.reset();
    QCoreApplication::instance()->removeNativeEventFilter(&m_forwarder);
    ReleaseRobotController();
}

// The robot this command would use, when another program of this user holds
// it and answers: every step goes through that program.
void CtlSession::findOwner(const QString& strDevice)
{
    RobotOwnerClient::Owner owner;
    if (!RobotOwnerClient::ownerOf(strDevice, &owner))
        return;
    std::unique_ptr<RobotOwnerClient> pOwner(new RobotOwnerClient);
    QString strWhy;
    if (!pOwner->connectTo(owner.strSocket, &strWhy)) {
        qWarning().noquote() << "not going through" << owner.text() << "because" << strWhy;
        return;
    }
    qInfo().noquote() << "tavrelctl: through" << owner.text() << "which holds" << owner.held.value(0).describe();
    m_pOwner = std::move(pOwner);
    connect(m_pOwner.get(), &RobotOwnerClient::sigLinkState, this,
            [this](bool bConnected) { m_bWasConnected = m_bWasConnected || bConnected; });
}

const RobotLinkStatus& CtlSession::linkStatus() const
{
    return m_pOwner ? m_pOwner->status() : m_pLink->status();
}

RobotSystemError CtlSession::linkError() const
{
    return m_pOwner ? m_pOwner->status().systemError : RobotLink::linkError();
}

QString CtlSession::linkLostText(const RobotSystemError& error) const
{
    return QStringLiteral("link lost: %1; %2").arg(RobotLink::linkLostText(error), linkStatus().text());
}

int CtlSession::open()
{
    if (m_pOwner) {
        QString strWhy;
        m_pOwner->ask(QJsonObject{{QStringLiteral("request"), QStringLiteral("status")}}, &strWhy);
        if (!strWhy.isEmpty()) {
            CtlText::printError(QStringLiteral("%1 did not answer: %2").arg(m_pOwner->ownerText(), strWhy));
            return kExitLinkFailed;
        }
        m_bWasConnected = m_pOwner->status().bConnected;
        if (m_bWasConnected)
            return kExitSuccess;
        CtlText::printError(m_pOwner->status().text());
        return kExitNoRobot;
    }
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
    if (m_pOwner || !m_pLink->preferredRobot().isEmpty())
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
    // A file stops before its next chunk. A frame's copies go on while the
    // line takes them (a write under way is given its line time, so no frame
    // is cut short); a write waiting for a stalled line is cut at once.
    if (m_bSending && m_pOwner)
        m_pOwner->stop();
    else if (m_bSending)
        m_pLink->stop();
    emit sigInterrupted();
}

bool CtlSession::waitForReconnect()
{
    // An owner keeps its own link: it tells at the job.
    if (m_pOwner)
        return true;
    if (m_pLink->isConnected() || !m_bWasConnected)
        return m_pLink->isConnected();
    QEventLoop loop;
    const QMetaObject::Connection onState = connect(m_pLink.get(), &RobotLink::sigLinkState, &loop, [&loop](bool bConnected) {
        if (bConnected)
            loop.quit();
    });
    const QMetaObject::Connection onSignal = connect(this, &CtlSession::sigInterrupted, &loop, &QEventLoop::quit);
    QTimer::singleShot(RobotProtocol::kConnectDelayMs + kReconnectMarginMs, &loop, &QEventLoop::quit);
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
    // The link's job thread sleeps out the rest itself, already started.
    if (m_pLink)
        m_pLink->holdNextJobUntil(start.monotonicNanoseconds());
    else
        std::this_thread::sleep_until(start.deadline());
    return kExitSuccess;
}

int CtlSession::waitForGo()
{
    m_bStartedByParent = true;
    CtlText::printStatus(QStringLiteral("tavrelctl: ready\n"));
    QByteArray line;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    connect(&input, &QSocketNotifier::activated, this, [this, &line, &input] {
        char chars[64];
        const ssize_t nRead = ::read(STDIN_FILENO, chars, sizeof chars);
        if (nRead > 0)
            line.append(chars, static_cast<int>(nRead));
        if (nRead <= 0 || line.contains('\n')) {
            input.setEnabled(false);
            exit(kExitSuccess);
        }
    });
    const int nStatus = exec(kExitLinkFailed);
    const QList<QByteArray> words = line.trimmed().split(' ');
    bool bNumber = false;
    const qint64 nGoAt = words.size() == 2 && words.first() == "go" ? words.last().toLongLong(&bNumber) : 0;
    if (nStatus != kExitSuccess || !bNumber) {
        CtlText::printError(QStringLiteral("not started; nothing was sent"));
        return kExitLinkFailed;
    }
    CtlStartTime start;
    start.setMonotonic(nGoAt);
    return waitForStart(start);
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
    m_bSending = true;
    if (m_pOwner) {
        if (!job.start(*m_pOwner)) {
            CtlText::printError(
                QStringLiteral("%1 closed the connection; nothing was sent").arg(m_pOwner->ownerText()));
            return kExitLinkFailed;
        }
        return followJob(*m_pOwner, job);
    }
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    if (!job.start(*m_pLink, refusal)) {
        const bool bNoLink = refusal == RobotLink::Refusal::NotConnected;
        CtlText::printError(bNoLink ? m_pLink->status().text() : RobotLink::refusalText(refusal));
        return bNoLink ? kExitNoRobot : kExitBadInput;
    }
    return followJob(*m_pLink, job);
}

template <class Source> int CtlSession::followJob(Source& source, const CtlJob& job)
{
    std::unique_ptr<TransferProgress> pProgress;
    if (job.kind == CtlJob::Kind::File) {
        const TransferProgress::Style style = m_bStartedByParent ? TransferProgress::Style::ForParent
            : isatty(STDERR_FILENO)                              ? TransferProgress::Style::Bar
                                                                 : TransferProgress::Style::Lines;
        pProgress.reset(new TransferProgress(job.bytes.size(), style));
        pProgress->update(0, (RobotProtocol::chunkCount(job.bytes.size()) + (job.bAnnounce ? 1 : 0)) * RobotProtocol::kMsPerChunk);
    }
    int nChunks = 0;
    TransferProgress* pShown = pProgress.get();
    FrameGapWatch gaps;
    QEventLoop loop;
    connect(&source, &Source::sigProgress, &loop,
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
    connect(&source, &Source::sigSendFinished, &loop, [&loop, &outcome](RobotLink::Outcome result) {
        outcome = result;
        loop.quit();
    });
    int nEarlyStatus = kExitSuccess;
    if constexpr (std::is_same<Source, RobotOwnerClient>::value) {
        connect(&source, &RobotOwnerClient::sigRefused, &loop, [&](RobotLink::Refusal refusal) {
            const bool bNoLink = refusal == RobotLink::Refusal::NotConnected;
            CtlText::printError(bNoLink ? source.status().text() : RobotLink::refusalText(refusal));
            loop.exit(bNoLink ? kExitNoRobot : kExitBadInput);
        });
        connect(&source, &RobotOwnerClient::sigOwnerGone, &loop, [&](const QString& strWhy) {
            CtlText::printError(QStringLiteral("the job's end is not known: %1").arg(strWhy));
            loop.exit(kExitLinkFailed);
        });
    }
    nEarlyStatus = loop.exec();
    if (pProgress)
        pProgress->finish();
    if (nEarlyStatus != kExitSuccess)
        return nEarlyStatus;
    return outcomeStatus(outcome, job, nChunks, source.lastSendError(), gaps.heldApartText());
}

int CtlSession::outcomeStatus(RobotLink::Outcome outcome, const CtlJob& job, int nChunks, const RobotSystemError& error,
                              const QString& strHeldApart)
{
    switch (outcome) {
    case RobotLink::Outcome::Done:
        // Announced, the robot knows the file's end; unannounced, a long
        // pause may have ended it early.
        if (job.kind == CtlJob::Kind::File && !job.bAnnounce && !strHeldApart.isEmpty()) {
            CtlText::printError(QStringLiteral("all chunks went out, but ") + strHeldApart);
            return kExitLinkFailed;
        }
        CtlText::printLine(job.strDone);
        return kExitSuccess;
    case RobotLink::Outcome::LinkLost:
        CtlText::printError(linkLostText(error));
        return kExitLinkFailed;
    case RobotLink::Outcome::Stopped:
        break;
    }
    if (m_nSignal && job.kind == CtlJob::Kind::File)
        CtlText::printError(QStringLiteral("interrupted; the transfer stopped after %1 of %2 chunks")
                                .arg(QString::number(nChunks), QString::number(RobotProtocol::chunkCount(job.bytes.size()))));
    else if (m_nSignal)
        CtlText::printError(QStringLiteral("interrupted"));
    else if (m_pOwner && !error.isError())
        CtlText::printError(QStringLiteral("stopped in %1 after %2 of %3 chunks")
                                .arg(m_pOwner->ownerText(), QString::number(nChunks),
                                     QString::number(RobotProtocol::chunkCount(job.bytes.size()))));
    else
        CtlText::printError(QStringLiteral("sending failed: ") + RobotLink::sendFailureText(error));
    return kExitLinkFailed;
}
