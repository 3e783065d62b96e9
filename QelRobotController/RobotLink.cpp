#include "RobotLink.h"

#include "Robot/PortEvents.h"
#include "Robot/RobotController.h"
#include "RobotProtocol.h"
#include "private/DeviceAccessProbe.h"
#include "private/RobotLinkPrivate.h"
#include "private/RobotPaceStamp.h"

#include "ktEvent.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The process's one running job; see RobotLink.
std::atomic<RobotLink*> s_pSending{nullptr};

// The links alive, and the controller they created (null: the program's own,
// or none). GUI thread only.
int s_nLinks = 0;
CRobotController* s_pLinksController = nullptr;
// Every link's state, for the receiving they share: the port receives while
// any of them wants its bytes. GUI thread only.
std::vector<RobotLinkPrivate*> s_links;

// The device the controller opened, as it recorded it at the open.
RobotLinkStatus connectedStatus()
{
    RobotLinkStatus status;
    status.bConnected = true;
    status.problem = RobotLinkStatus::Problem::None;
    if (g_pRobotController)
        status.device = g_pRobotController->openedDevice();
    return status;
}

// Why the link did not open: the first present device it would open tells,
// or, when the robot chosen is absent, which robots are present.
RobotLinkStatus disconnectedStatus()
{
    RobotLinkStatus status;
    const QList<RobotDevice> devices = RobotDevice::present();
    const QString strPreferred = g_pRobotController ? g_pRobotController->preferredDevice() : QString();
    const QList<RobotDevice> candidates = RobotDevice::matching(devices, strPreferred);
    if (status.takeChoiceProblem(devices, strPreferred) || candidates.isEmpty())
        return status;
    status.device = candidates.first();
    ProbeDeviceAccess(status);
    return status;
}

// Why an open link is down now. Nothing tried to open the device since it
// went, so a device that opens is not one that "could not be opened a
// moment ago": it is there to connect to again.
RobotLinkStatus lostLinkStatus()
{
    RobotLinkStatus status = disconnectedStatus();
    if (status.problem == RobotLinkStatus::Problem::OpenFailed && !status.systemError.isError())
        status.problem = RobotLinkStatus::Problem::LinkLost;
    return status;
}

// The stamp that keeps the gap at one robot across processes: by its
// serial number where it has one (it may come back on another node), else
// by its node. Two robots have two stamps and are paced apart.
QString paceKeyOf(const RobotDevice& device)
{
    const QString strWhich = device.strSerialNumber.isEmpty() ? device.node() : QStringLiteral("sn-") + device.strSerialNumber;
    return QStringLiteral("%1 %2 %3").arg(device.kindText(), device.usbId(), strWhich);
}

// The link the user closed: the device that was open, and no fault.
RobotLinkStatus closedByHandStatus(const RobotLinkStatus& before)
{
    RobotLinkStatus status;
    status.device = before.device;
    status.problem = RobotLinkStatus::Problem::ClosedByHand;
    return status;
}

bool sendFrameNow(std::vector<unsigned char>& bytes, RobotSystemError& failure)
{
    CRobotController* pController = g_pRobotController;
    if (!pController)
        return false;
    return pController->sendDataWhole(bytes.data(), static_cast<int>(bytes.size()), 1, &failure);
}

} // namespace

RobotLinkPrivate::RobotLinkPrivate(RobotLink* pLink)
    : q(pLink)
{
    // Runs on the job's thread between two chunks: where a stop reaches the
    // processor in time for the next chunk.
    connect(
        &m_processor, &QelDataProcessor::sigUpdateProgress, this,
        [this](int, int nBytes) {
            m_nBytesSent = nBytes;
            ++m_nChunksSent;
            if (m_bStop)
                m_processor.Req_StopSendFile();
            emit sigChunkCounted();
        },
        Qt::DirectConnection);
    // The job's thread hands its end over through Qt's queue, which copies
    // nothing of ours across.
    connect(this, &RobotLinkPrivate::sigJobEnded, this, &RobotLinkPrivate::onJobEnded, Qt::QueuedConnection);
    connect(this, &RobotLinkPrivate::sigChunkCounted, this, &RobotLinkPrivate::onChunkSent, Qt::QueuedConnection);
    s_links.push_back(this);
}

RobotLinkPrivate::~RobotLinkPrivate()
{
    s_links.erase(std::remove(s_links.begin(), s_links.end(), this), s_links.end());
}

void RobotLinkPrivate::holdController()
{
    ++s_nLinks;
    // The controller is a widget: without a QApplication the link stays
    // without one (never connected) instead of aborting the process.
    if (g_pRobotController || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    s_pLinksController = CreateRobotController(nullptr);
}

void RobotLinkPrivate::releaseHeldController()
{
    if (--s_nLinks > 0)
        return;
    // Only the one the links created, and only while it is still the one.
    if (s_pLinksController && s_pLinksController == g_pRobotController)
        ReleaseRobotController();
    s_pLinksController = nullptr;
}

void RobotLinkPrivate::unwatchController()
{
    if (m_pWatchedController)
        m_pWatchedController->removeEventFilter(this);
    if (g_pRobotController)
        RemoveSubscribe(g_pRobotController);
}

RobotLink::RobotLink(QObject* parent)
    : QObject(parent)
    , d(new RobotLinkPrivate(this))
{
    // For clients that queue or record the outcome.
    qRegisterMetaType<RobotLink::Outcome>();
    // Before the controller can go away under a running job.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &RobotLink::stopAndWait);
    RobotLinkPrivate::holdController();
    attach();
}

RobotLink::~RobotLink()
{
    // Nobody is left to hear the outcome.
    disconnect(this, &RobotLink::sigSendFinished, nullptr, nullptr);
    stopAndWait();
    d->unwatchController();
    RobotLinkPrivate::releaseHeldController();
}

void RobotLink::attach()
{
    if (!g_pRobotController)
        return;
    // Removing first keeps one subscription whatever the history of this pointer.
    d->RemoveSubscribe(g_pRobotController);
    d->AddSubscribe(g_pRobotController, 0, 1);
    if (d->m_pWatchedController.data() != g_pRobotController) {
        if (d->m_pWatchedController)
            d->m_pWatchedController->removeEventFilter(d.get());
        d->m_pWatchedController = g_pRobotController;
        d->m_pWatchedController->installEventFilter(d.get());
    }
    if (g_pRobotController->GetPortOpenState())
        d->setStatus(connectedStatus());
}

bool RobotLink::connectNow()
{
    if (!g_pRobotController)
        return false;
    if (g_pRobotController->GetPortOpenState())
        return true;
    // Success is notified (and so reaches updateStatus); a failure is not,
    // and is not announced here either: the controller's own attempt will.
    if (g_pRobotController->Req_ConnectNow())
        return true;
    d->setStatus(disconnectedStatus());
    return false;
}

bool RobotLink::isConnected() const
{
    return d->m_status.bConnected;
}

const RobotLinkStatus& RobotLink::status() const
{
    return d->currentStatus();
}

const RobotLinkStatus& RobotLinkPrivate::currentStatus() const
{
    if (m_bStatusPending) {
        // Pending while down only after an open link went (not by hand).
        m_status = m_status.bConnected ? connectedStatus() : lostLinkStatus();
        m_bStatusPending = false;
    }
    return m_status;
}

void RobotLinkPrivate::setStatus(const RobotLinkStatus& status)
{
    m_status = status;
    m_bStatusPending = false;
}

void RobotLink::setPreferredRobot(const QString& strSpec)
{
    if (!g_pRobotController)
        return;
    g_pRobotController->setPreferredDevice(strSpec);
    const QString strPreferred = g_pRobotController->preferredDevice();
    const bool bOpen = g_pRobotController->GetPortOpenState() != 0;
    const RobotDevice opened = g_pRobotController->openedDevice();
    const QList<RobotDevice> chosen = RobotDevice::chosen(RobotDevice::present(), strPreferred);
    const bool bThere =
        std::any_of(chosen.begin(), chosen.end(), [&](const RobotDevice& one) { return one.isSameDevice(opened); });
    // Already there, or closed by the user: nothing moves.
    if ((bOpen && (strPreferred.isEmpty() || bThere)) || (!bOpen && g_pRobotController->isClosedByHand()))
        return;
    if (bOpen) {
        stop();
        g_pRobotController->Req_Disconnect();
    }
    if (!g_pRobotController->Req_Connect()) {
        // Why not, for whoever shows the link: the robot chosen may be absent.
        d->setStatus(disconnectedStatus());
        if (!bOpen)
            emit sigLinkState(false);
    }
}

QString RobotLink::preferredRobot() const
{
    return g_pRobotController ? g_pRobotController->preferredDevice() : QString();
}

bool RobotLink::connectByHand()
{
    if (connectNow())
        return true;
    emit sigLinkState(false);
    return false;
}

void RobotLink::disconnectByHand()
{
    // Name the open device while it is open: the closed-by-hand status keeps it.
    status();
    // A write waiting for a stalled line is cut short first, so that the
    // close does not wait for it.
    stop();
    if (g_pRobotController)
        g_pRobotController->Req_DisconnectByHand();
}

void RobotLinkPrivate::OnNotify(const ktLib::ktObserverSubjectBase*, int nMsgId, unsigned long, unsigned int wParam,
                                long)
{
    if (static_cast<unsigned int>(nMsgId) == WM_MSG_ROBOT_CONNECT)
        updateStatus(wParam != 0);
}

void RobotLinkPrivate::updateStatus(bool bConnected)
{
    if (!bConnected && g_pRobotController && g_pRobotController->isClosedByHand()) {
        // The device that was let go, named as it was while open.
        setStatus(closedByHandStatus(currentStatus()));
    } else if (!bConnected && !m_status.bConnected) {
        // A connect attempt that failed: why, as it was at the attempt (who
        // held the port then).
        setStatus(disconnectedStatus());
    } else {
        // The device's name or the reason the link went are for whoever
        // asks; finding them out (the devices present) is not the
        // notification's business.
        m_status = RobotLinkStatus();
        m_status.bConnected = bConnected;
        m_status.problem = bConnected ? RobotLinkStatus::Problem::None : RobotLinkStatus::Problem::NoRobot;
        m_bStatusPending = true;
    }
    // The bytes of a link that went reach its clients before its end, and
    // none after it.
    if (!bConnected)
        flushReceived();
    if (bConnected) {
        startMonitoringIfWanted();
    } else if (q->isSending() && !m_bLinkLost) {
        m_bLinkLost = true;
        // The controller keeps the closed transport's error for this.
        m_lastSendError = RobotLink::linkError();
        q->stop();
    }
    emit q->sigLinkState(bConnected);
}

// ---- received bytes ----

bool RobotLink::setReceiving(bool bReceive, qint64* pDropped)
{
    const bool bFresh = bReceive && !d->m_bReceiving;
    d->m_bReceiving = bReceive;
    if (pDropped)
        *pDropped = 0;
    IMyPortInterface* pPort = g_pRobotController ? g_pRobotController->getPortInterface() : nullptr;
    if (!pPort || !pPort->IsOpen())
        return !bReceive;
    return d->applyReceiving(bFresh, pDropped);
}

bool RobotLink::isReceiving() const
{
    return d->m_bReceiving;
}

void RobotLink::holdReceiving(bool bHold)
{
    d->m_bReceiveHeld = bHold;
    IMyPortInterface* pPort = g_pRobotController ? g_pRobotController->getPortInterface() : nullptr;
    if (pPort && pPort->IsOpen() && d->m_bReceiving)
        d->applyReceiving(false, nullptr);
}

bool RobotLink::isReceiveHeld() const
{
    return d->m_bReceiveHeld;
}

// Receiving off is a pause the receive thread honours, never a thread
// suspended where it happened to wait: under a stream that could be inside
// the port's lock, and a resume waiting for that lock would hang. The port
// is every link's: it receives while any link wants its bytes, and is held
// while any of those is held.
bool RobotLinkPrivate::applyReceiving(bool bFresh, qint64* pDropped)
{
    IMyPortInterface* pPort = g_pRobotController ? g_pRobotController->getPortInterface() : nullptr;
    if (!pPort || !pPort->IsOpen())
        return false;
    bool bWanted = false;
    bool bHeld = false;
    bool bOthersReceive = false;
    for (const RobotLinkPrivate* pLink : s_links) {
        if (!pLink->m_bReceiving)
            continue;
        bWanted = true;
        bHeld = bHeld || pLink->m_bReceiveHeld;
        bOthersReceive = bOthersReceive || pLink != this;
    }
    if (!bWanted) {
        pPort->setReceivePaused(true);
        return true;
    }
    // On again after the user's off: a thread already running has been
    // paused since, and what waits is old (setReceivePaused tells whether
    // there is one). A new thread starts from an empty queue by itself.
    // What waits is another link's while that one receives.
    if (bFresh && !bOthersReceive && pPort->setReceivePaused(true)) {
        const qint64 nDropped = pPort->dropQueuedInput();
        if (pDropped)
            *pDropped = nDropped;
    }
    if (!pPort->StartMonitoring())
        return false;
    pPort->setReceivePaused(bHeld);
    return true;
}

void RobotLinkPrivate::startMonitoringIfWanted()
{
    if (m_bReceiving)
        applyReceiving(false, nullptr);
}

// The transports hand the controller one event per received byte; they are
// gathered here and handed on once per batch.
bool RobotLinkPrivate::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // A link whose receiving is off hears nothing of another's.
    if (pWatched == m_pWatchedController && m_bReceiving
        && static_cast<unsigned int>(pEvent->type()) == WM_MSG_PORT_BYTE_RECEIVED) {
        if (auto* pMsg = dynamic_cast<ktLib::ktEvent*>(pEvent)) {
            if (m_received.isEmpty())
                QMetaObject::invokeMethod(this, &RobotLinkPrivate::flushReceived, Qt::QueuedConnection);
            m_received.append(static_cast<char>(pMsg->m_lParam & 0xFF));
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}

void RobotLinkPrivate::flushReceived()
{
    if (m_received.isEmpty())
        return;
    const QByteArray batch = m_received;
    m_received.clear();
    emit q->sigBytesReceived(batch);
}

// ---- send jobs ----

bool RobotLink::isSending() const
{
    return d->m_bJobPending;
}

bool RobotLink::isStopRequested() const
{
    return d->m_bStop;
}

const RobotSystemError& RobotLink::lastSendError() const
{
    return d->m_lastSendError;
}

bool RobotLink::isAnySendRunning()
{
    return s_pSending.load() != nullptr;
}

// The words every client shows for these outcomes; the window's Chinese is
// in MainWidget/translations/TavrelControl_zh.ts.
QString RobotLink::refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::Busy:
        return tr("another send is running; wait for it to end or stop it first");
    case Refusal::NotConnected:
        return tr("the robot is not connected");
    case Refusal::Empty:
        return tr("there is nothing to send");
    case Refusal::TooLarge:
        return tr("too large for one transfer (at most %1 bytes in a file, %2 in a data frame)")
            .arg(RobotProtocol::kMaxChunkedBytes)
            .arg(RobotProtocol::kMaxDataPayloadBytes);
    case Refusal::NameTooLong:
        return tr("the file name is too long to announce (at most %1 bytes)").arg(RobotProtocol::kMaxAnnouncedNameBytes);
    case Refusal::BadCommand:
        return tr("the command id must be 0 to 255");
    }
    return QString();
}

QString RobotLink::sendFailureText(const RobotSystemError& error)
{
    if (error.kind == RobotSystemError::Kind::TimedOut)
        return tr("the line to the robot is stalled (%1): the robot takes no bytes; check that it is switched on and "
                  "running, then send again")
            .arg(error.strText);
    return error.isError() ? error.strText : tr("the send ended before its last frame");
}

QString RobotLink::linkLostText(const RobotSystemError& error)
{
    return error.isError() ? tr("the robot was disconnected (%1)").arg(error.strText)
                           : tr("the robot was disconnected");
}

namespace {
bool refuse(RobotLink::Refusal* pRefusal, RobotLink::Refusal refusal)
{
    if (pRefusal)
        *pRefusal = refusal;
    return false;
}
}

bool RobotLinkPrivate::claim(RobotLink::Refusal* pRefusal, bool bNeedsLink)
{
    if (bNeedsLink && !(g_pRobotController && g_pRobotController->GetPortOpenState()))
        return refuse(pRefusal, RobotLink::Refusal::NotConnected);
    RobotLink* pExpected = nullptr;
    if (!s_pSending.compare_exchange_strong(pExpected, q))
        return refuse(pRefusal, RobotLink::Refusal::Busy);
    if (pRefusal)
        *pRefusal = RobotLink::Refusal::None;
    return true;
}

bool RobotLink::sendFile(int nCmdId, const QByteArray& data, const QString& strName, bool bAnnounce, Refusal* pRefusal)
{
    if (nCmdId < 0 || nCmdId > 0xFF)
        return refuse(pRefusal, Refusal::BadCommand);
    if (data.size() > RobotProtocol::kMaxChunkedBytes)
        return refuse(pRefusal, Refusal::TooLarge);
    const QByteArray name = strName.toUtf8();
    if (bAnnounce && !RobotProtocol::announcedNameFits(name.size()))
        return refuse(pRefusal, Refusal::NameTooLong);
    if (!d->claim(pRefusal, true))
        return false;
    const int nChunks = static_cast<int>(RobotProtocol::chunkCount(data.size()));
    QelDataProcessor* pProcessor = &d->m_processor;
    std::atomic<bool>* pStop = &d->m_bStop;
    d->start(
        data.size(), nChunks,
        [=](RobotSystemError& failure) {
            if (bAnnounce) {
                QByteArray nameBytes = name;
                unsigned char* pBegin = nullptr;
                const int nBeginLen = pProcessor->Req_PackageBeginSendFileData(
                    reinterpret_cast<unsigned char*>(nameBytes.data()), nameBytes.size(),
                    static_cast<unsigned short>(nChunks), pBegin);
                const std::unique_ptr<unsigned char[]> begin(pBegin);
                // A countdown command's copies must not wrap the parameter.
                const int nParam = RobotProtocol::defaultParam(nCmdId);
                if (!begin || !pProcessor->Req_SendData(nCmdId, begin.get(), nBeginLen, nParam, &failure)
                    || failure.isError() || *pStop)
                    return false;
            }
            QByteArray bytes(data);  // Req_SendFile takes a writable buffer
            return pProcessor->Req_SendFile(nCmdId, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                                            &failure)
                && !failure.isError();
        },
        bAnnounce ? 1 : 0);
    return true;
}

bool RobotLink::sendData(int nCmdId, const QByteArray& payload, int nParam, Refusal* pRefusal)
{
    if (nCmdId < 0 || nCmdId > 0xFF || nParam < 0 || nParam > 0xFFFF)
        return refuse(pRefusal, Refusal::BadCommand);
    if (payload.isEmpty())
        return refuse(pRefusal, Refusal::Empty);
    if (payload.size() > RobotProtocol::kMaxDataPayloadBytes)
        return refuse(pRefusal, Refusal::TooLarge);
    if (!d->claim(pRefusal, true))
        return false;
    QelDataProcessor* pProcessor = &d->m_processor;
    d->start(payload.size(), 0, [=](RobotSystemError& failure) {
        QByteArray bytes(payload);
        return pProcessor->Req_SendData(nCmdId, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), nParam,
                                        &failure)
               && !failure.isError();
    });
    return true;
}

bool RobotLink::sendFrame(const QByteArray& frame, Refusal* pRefusal)
{
    if (frame.isEmpty())
        return refuse(pRefusal, Refusal::Empty);
    if (!d->claim(pRefusal, true))
        return false;
    d->start(frame.size(), 0, [frame](RobotSystemError& failure) {
        std::vector<unsigned char> bytes(frame.begin(), frame.end());
        return sendFrameNow(bytes, failure);
    });
    return true;
}

RobotSystemError RobotLink::linkError()
{
    return g_pRobotController ? g_pRobotController->lastSystemError() : RobotSystemError();
}

void RobotLink::holdNextJobUntil(qint64 nMonotonicNs)
{
    d->m_nHoldUntilNs = nMonotonicNs;
}

namespace {
// Sleeps until the point, looking at the stop flag every few milliseconds
// until the last of them, which are slept out precisely; false when a stop
// came first.
bool waitUntil(qint64 nMonotonicNs, const std::atomic<bool>& bStop)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until{std::chrono::nanoseconds(nMonotonicNs)};
    const auto kLook = std::chrono::milliseconds(5);
    while (!bStop && Clock::now() + kLook < until)
        std::this_thread::sleep_for(kLook);
    if (bStop)
        return false;
    std::this_thread::sleep_until(until);
    return true;
}
}  // namespace

void RobotLinkPrivate::start(qint64 nTotalBytes, int nChunks, std::function<bool(RobotSystemError&)> job,
                             int nLeadFrames)
{
    m_bStop = false;
    m_bLinkLost = false;
    m_lastSendError = RobotSystemError();
    m_jobFailure = RobotSystemError();
    m_bCompleted = false;
    m_bJobPending = true;
    m_nChunksSent = 0;
    m_nChunksShown = 0;
    m_nTotalBytes = nTotalBytes;
    m_nChunks = nChunks;
    m_nLeadFrames = nLeadFrames;
    m_strPaceKey = paceKeyOf(g_pRobotController ? g_pRobotController->openedDevice() : RobotDevice());
    m_jobClock.start();
    const RobotPaceStamp stamp(m_strPaceKey);
    const qint64 nHoldUntilNs = std::exchange(m_nHoldUntilNs, 0);
    try {
        m_worker = std::thread([this, job, stamp, nHoldUntilNs]() {
            // The gap's file is read before the hold, not between the
            // hold's end and the first frame.
            stamp.waitForGap(RobotProtocol::kPaceMs);
            if (nHoldUntilNs > 0 && !waitUntil(nHoldUntilNs, m_bStop)) {
                m_bCompleted = false;
                emit sigJobEnded();
                return;
            }
            RobotSystemError failure;
            m_bCompleted = job(failure);
            m_jobFailure = failure;
            stamp.record();
            emit sigJobEnded();
        });
    } catch (const std::system_error&) {
        // No thread: the job ends as stopped before it began.
        m_bCompleted = false;
        QMetaObject::invokeMethod(this, &RobotLinkPrivate::onJobEnded, Qt::QueuedConnection);
    }
}

void RobotLinkPrivate::onChunkSent()
{
    if (!q->isSending() || m_nChunksShown == m_nChunksSent)
        return;
    const int nChunksSent = m_nChunksShown = m_nChunksSent;
    const int nChunksLeft = m_nChunks - nChunksSent;
    // Every frame, the announcement as much as a chunk, is sent as often and
    // as paced as the others, so the time so far spread over the frames sent
    // so far is the time a frame takes; never less than the pacing makes it.
    const int nFramesSent = nChunksSent + m_nLeadFrames;
    const qint64 nMsPerFrame =
        nChunksSent > 0 ? qMax<qint64>(m_jobClock.elapsed() / nFramesSent, RobotProtocol::kMsPerChunk)
                        : RobotProtocol::kMsPerChunk;
    emit q->sigProgress(m_nBytesSent, m_nTotalBytes, nChunksSent, m_nChunks, qMax(0, nChunksLeft) * nMsPerFrame);
}

void RobotLink::stop()
{
    if (!isSending())
        return;
    d->m_bStop = true;
    d->m_processor.Req_StopSendFile();
    // Until the job was joined (onJobEnded): one job runs in the process.
    if (g_pRobotController)
        g_pRobotController->Req_AbortSend();
}

void RobotLink::stopBeforeNextFrame()
{
    if (isSending())
        d->m_processor.Req_StopSendFileNow();
    stop();
}

void RobotLink::stopAndWait()
{
    stop();
    d->onJobEnded();
}

// Joins the job's thread and tells its outcome; runs once per job, whether
// the job ended by itself (queued from its thread) or stopAndWait came first.
void RobotLinkPrivate::onJobEnded()
{
    if (!m_worker.joinable() && !m_bJobPending)
        return;
    if (m_worker.joinable())
        m_worker.join();
    // A job joined at once (stopAndWait) ends before its last chunk's queued
    // progress: the count must be the robot's.
    onChunkSent();
    m_bJobPending = false;
    if (m_bStop && g_pRobotController)
        g_pRobotController->Req_ResumeSend();
    RobotLink* pSelf = q;
    s_pSending.compare_exchange_strong(pSelf, nullptr);
    const bool bAllChunks = m_nChunks == 0 || m_nChunksSent == m_nChunks;
    // A Stop that came after the last frame left stopped nothing: the robot
    // has the whole job, and calling it stopped would make the user send it
    // again.
    const bool bEveryFrameLeft = m_bCompleted && bAllChunks && !m_jobFailure.isError();
    // A send that failed on a line that is gone ends the job as the link
    // lost there and then, whether or not the controller closed it yet.
    const bool bLineGone = m_jobFailure.kind == RobotSystemError::Kind::DeviceGone;
    using Outcome = RobotLink::Outcome;
    Outcome outcome = Outcome::Done;
    if (m_bLinkLost || bLineGone)
        outcome = Outcome::LinkLost;
    else if (!bEveryFrameLeft)
        outcome = Outcome::Stopped;
    // A lost link's error was taken when it went.
    if (outcome == Outcome::LinkLost && !m_bLinkLost)
        m_lastSendError = m_jobFailure;
    else if (outcome == Outcome::Stopped && !m_bStop)
        m_lastSendError = m_jobFailure.isError() ? m_jobFailure : RobotLink::linkError();
    emit q->sigSendFinished(outcome);
}
