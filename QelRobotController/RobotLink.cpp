#include "RobotLink.h"

#include "Robot/PortEvents.h"
#include "Robot/RobotController.h"
#include "private/DeviceAccessProbe.h"
#include "private/RobotLinkPrivate.h"

#include "ktEvent.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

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

// The link the user closed: the device that was open, and no fault.
RobotLinkStatus closedByHandStatus(const RobotLinkStatus& before)
{
    RobotLinkStatus status;
    status.device = before.device;
    status.problem = RobotLinkStatus::Problem::ClosedByHand;
    return status;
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
