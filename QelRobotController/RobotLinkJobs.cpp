#include "RobotLink.h"

#include "Robot/RobotController.h"
#include "RobotProtocol.h"
#include "private/RobotLinkPrivate.h"
#include "private/RobotPaceStamp.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// The send jobs: one at a time per process, each on a thread of its own.

namespace {

// The process's one running job; see RobotLink.
std::atomic<RobotLink*> s_pSending{nullptr};

// The stamp that keeps the gap at one robot across processes: by its
// serial number where it has one (it may come back on another node), else
// by its node. Two robots have two stamps and are paced apart.
QString paceKeyOf(const RobotDevice& device)
{
    const QString strWhich =
        device.strSerialNumber.isEmpty() ? device.node() : QStringLiteral("sn-") + device.strSerialNumber;
    return QStringLiteral("%1 %2 %3").arg(device.kindText(), device.usbId(), strWhich);
}

bool sendFrameNow(std::vector<unsigned char>& bytes, RobotSystemError& failure)
{
    CRobotController* pController = g_pRobotController;
    if (!pController)
        return false;
    return pController->sendDataWhole(bytes.data(), static_cast<int>(bytes.size()), 1, &failure);
}

}  // namespace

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
        return tr("the file name is too long to announce (at most %1 bytes)")
            .arg(RobotProtocol::kMaxAnnouncedNameBytes);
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
    const qint64 nMsPerFrame = nChunksSent > 0
        ? qMax<qint64>(m_jobClock.elapsed() / nFramesSent, RobotProtocol::kMsPerChunk)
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
