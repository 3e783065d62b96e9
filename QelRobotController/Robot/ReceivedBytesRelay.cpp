#include "Robot/ReceivedBytesRelay.h"

#include "Robot/PortEvents.h"
#include "ktEvent.h"

#include <QCoreApplication>
#include <QThread>

namespace {
const QEvent::Type kHandOverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

CReceivedBytesRelay* CReceivedBytesRelay::Create(QObject* pReceiver, quint32 nContext)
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

void CReceivedBytesRelay::HandOver(const unsigned char* pBytes, int nCount)
{
    if (nCount <= 0)
        return;
    bool bPost = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.append(reinterpret_cast<const char*>(pBytes), nCount);
        bPost = NeedsHandOver();
    }
    if (bPost)
        PostHandOver();
}

void CReceivedBytesRelay::Hold()
{
    m_bHeld = true;
}

void CReceivedBytesRelay::Resume()
{
    bool bPost = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHeld = false;
        bPost = NeedsHandOver();
    }
    if (bPost)
        PostHandOver();
}

void CReceivedBytesRelay::Release()
{
    bool bPost = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        // The deletion happens on this object's thread, after a hand-over.
        bPost = !m_bHandOverPosted;
        m_bHandOverPosted = true;
    }
    if (bPost)
        PostHandOver();
}

bool CReceivedBytesRelay::NeedsHandOver()
{
    if (m_bHandOverPosted || m_bHeld || m_pending.isEmpty())
        return false;
    m_bHandOverPosted = true;
    return true;
}

// The event carries nothing: the bytes wait in m_pending, under the lock.
void CReceivedBytesRelay::PostHandOver()
{
    QCoreApplication::postEvent(this, new QEvent(kHandOverEvent));
}

// The only events this object gets are its hand-overs.
void CReceivedBytesRelay::customEvent(QEvent*)
{
    QByteArray batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHandOverPosted = false;
        // A nested call leaves the bytes to the delivery it interrupted,
        // which hands them over again when it ends.
        if (!m_bDelivering)
            batch.swap(m_pending);
    }
    if (batch.isEmpty() && m_bDelivering)
        return;
    m_bDelivering = true;
    const int nDelivered = DeliverBatch(batch);
    m_bDelivering = false;

    bool bPost = false;
    bool bFinished = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Held back: kept ahead of what came in meanwhile, unless the hold
        // can no longer be lifted.
        if (nDelivered < batch.size() && !(m_bReleased && m_bHeld))
            m_pending.prepend(batch.mid(nDelivered));
        bPost = NeedsHandOver();
        bFinished = m_bReleased && !m_bHandOverPosted;
    }
    if (bPost)
        PostHandOver();
    if (bFinished)
        deleteLater();
}

// Returns how many bytes went to the receiver before a hold stopped it; a
// receiver that is gone takes them all.
int CReceivedBytesRelay::DeliverBatch(const QByteArray& batch)
{
    int nDelivered = 0;
    for (; nDelivered < batch.size() && !m_bHeld; ++nDelivered) {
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
