#include "private/ReceivedBytesRelay.h"

#include "Robot/PortEvents.h"
#include "ktEvent.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace {
const QEvent::Type kHandOverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// A receiver slower than the line: the transport's thread waits (and stops
// reading, so that the line's own buffers hold the sender back) while this
// much is waiting. The wait is short, so that a thread being joined by the
// receiver's thread still ends.
const int kMaxPendingBytes = 1024 * 1024;
const auto kRoomWait = std::chrono::milliseconds(100);
// One hand-over delivers at most this much, so that the receiver's event
// loop (its timers, its signals) gets a turn during a flood.
const int kMaxBatchBytes = 64 * 1024;
}

CReceivedBytesRelay* CReceivedBytesRelay::create(QObject* pReceiver, quint32 nContext)
{
    if (!pReceiver)
        return nullptr;
    auto* pRelay = new CReceivedBytesRelay(pReceiver, nContext);
    if (pReceiver->thread() != pRelay->thread())
        pRelay->moveToThread(pReceiver->thread());
    return pRelay;
}

CReceivedBytesRelay::CReceivedBytesRelay(QObject* pReceiver, quint32 nContext)
    : m_pReceiver(pReceiver)
    , m_nContext(nContext)
{
}

void CReceivedBytesRelay::handOver(const unsigned char* pBytes, int nCount)
{
    if (nCount <= 0)
        return;
    bool bPost = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_pending.size() >= kMaxPendingBytes && !m_bReleased)
            m_roomFreed.wait_for(lock, kRoomWait, [this] { return m_pending.size() < kMaxPendingBytes || m_bReleased; });
        m_pending.append(reinterpret_cast<const char*>(pBytes), nCount);
        bPost = needsHandOver();
    }
    if (bPost)
        postHandOver();
}

void CReceivedBytesRelay::hold()
{
    m_bHeld = true;
}

void CReceivedBytesRelay::resume()
{
    bool bPost = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHeld = false;
        bPost = needsHandOver();
    }
    if (bPost)
        postHandOver();
}

qint64 CReceivedBytesRelay::dropPending()
{
    qint64 nDropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nDropped = m_pending.size();
        m_pending.clear();
    }
    m_roomFreed.notify_all();
    return nDropped;
}

void CReceivedBytesRelay::release()
{
    QByteArray rest;
    bool bPost = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A delivery under way further up the stack keeps the order: it
        // stops at the release, and what it did not deliver is dropped.
        if (!m_bHeld && !m_bDelivering && QThread::currentThread() == thread())
            rest.swap(m_pending);
        m_pending.clear();
        m_bReleased = true;
        // The deletion happens on this object's thread, after a hand-over.
        bPost = !m_bHandOverPosted;
        m_bHandOverPosted = true;
    }
    m_roomFreed.notify_all();
    if (!rest.isEmpty()) {
        m_bDelivering = true;
        deliverBatch(rest, true);
        m_bDelivering = false;
    }
    if (bPost)
        postHandOver();
}

bool CReceivedBytesRelay::needsHandOver()
{
    if (m_bHandOverPosted || m_bHeld || m_pending.isEmpty())
        return false;
    m_bHandOverPosted = true;
    return true;
}

// The event carries nothing: the bytes wait in m_pending, under the lock.
void CReceivedBytesRelay::postHandOver()
{
    QCoreApplication::postEvent(this, new QEvent(kHandOverEvent));
}

// The only events this object gets are its hand-overs.
void CReceivedBytesRelay::customEvent(QEvent*)
{
    QByteArray batch;
    bool bReleased = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHandOverPosted = false;
        bReleased = m_bReleased;
        // A nested call leaves the bytes to the delivery it interrupted,
        // which hands them over again when it ends.
        if (bReleased) {
            m_pending.clear();
        } else if (!m_bDelivering && m_pending.size() <= kMaxBatchBytes) {
            batch.swap(m_pending);
        } else if (!m_bDelivering) {
            batch = m_pending.left(kMaxBatchBytes);
            m_pending.remove(0, kMaxBatchBytes);
        }
    }
    m_roomFreed.notify_all();
    if (bReleased) {
        // A delivery under way further up the stack deletes it when it ends.
        if (!m_bDelivering)
            deleteLater();
        return;
    }
    if (batch.isEmpty() && m_bDelivering)
        return;
    m_bDelivering = true;
    const int nDelivered = deliverBatch(batch, false);
    m_bDelivering = false;

    bool bPost = false;
    bool bFinished = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Held back: kept ahead of what came in meanwhile, unless the relay
        // was let go of meanwhile.
        if (nDelivered < batch.size() && !m_bReleased)
            m_pending.prepend(batch.mid(nDelivered));
        bPost = needsHandOver();
        bFinished = m_bReleased && !m_bHandOverPosted;
    }
    if (bPost)
        postHandOver();
    if (bFinished)
        deleteLater();
}

// Returns how many bytes went to the receiver before a hold (or, unless
// bReleasing, the release) stopped it; a receiver that is gone takes them all.
int CReceivedBytesRelay::deliverBatch(const QByteArray& batch, bool bReleasing)
{
    int nDelivered = 0;
    for (; nDelivered < batch.size() && !m_bHeld && (bReleasing || !m_bReleased); ++nDelivered) {
        if (!m_pReceiver)
            return batch.size();
        ktLib::ktEvent event(static_cast<QEvent::Type>(WM_MSG_PORT_BYTE_RECEIVED));
        event.m_nFlag = 1;
        event.m_pReceiver = m_pReceiver;
        event.m_nContext = m_nContext;
        event.m_nMsgId = WM_MSG_PORT_BYTE_RECEIVED;
        event.m_wParam = 1;
        event.m_lParam = static_cast<unsigned char>(batch.at(nDelivered));
        QCoreApplication::sendEvent(m_pReceiver, &event);
    }
    return nDelivered;
}
