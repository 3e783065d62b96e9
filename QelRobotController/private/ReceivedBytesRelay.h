#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Carries the bytes a transport's thread receives to the receiver's thread
// and there hands each one to the receiver as one WM_MSG_PORT_BYTE_RECEIVED
// ktEvent, in order. Bytes cross between the threads in batches: one posted
// hand-over takes everything that arrived until the receiver's thread gets to
// it, so Qt's event queue is locked once per batch instead of once per byte.
// What waits is bounded: a transport's thread that finds a megabyte waiting
// pauses before handing over more.
//
// Lives on the receiver's thread. A transport makes one per monitoring run
// and lets go of it with release() once its thread can hand over nothing
// more; the relay then delivers what it still holds and deletes itself.
// Library-internal.
class CReceivedBytesRelay : public QObject
{
public:
    // nullptr when there is no receiver: then there is nothing to deliver.
    // Every event carries nContext (the port number, or 0).
    static CReceivedBytesRelay* create(QObject* pReceiver, quint32 nContext);

    // Any thread.
    void handOver(const unsigned char* pBytes, int nCount);
    // From the next byte on, delivers nothing until resume(); the bytes held
    // back stay queued in order, ahead of later ones.
    void hold();
    void resume();
    // Drops what waits to be delivered (held back or not) and returns how
    // many bytes that was: a receiver that starts afresh. Any thread.
    qint64 dropPending();
    // The owner is done with the relay: no hand-over follows, and nothing is
    // delivered once this returns. Called on the relay's thread, it first
    // delivers what waits and is not held back, so that the receiver has
    // every byte of a link before it hears of the link's end; called on
    // another thread, it drops them. Held bytes are dropped.
    void release();

protected:
    void customEvent(QEvent* pEvent) override;

private:
    CReceivedBytesRelay(QObject* pReceiver, quint32 nContext);

    int deliverBatch(const QByteArray& batch, bool bReleasing);
    // With m_mutex held: whether the caller must post a hand-over.
    bool needsHandOver();
    void postHandOver();

    const QPointer<QObject> m_pReceiver;  // read on this object's thread only
    const quint32 m_nContext;
    std::atomic<bool> m_bHeld{false};

    std::mutex m_mutex;  // guards the three below
    // Signalled when a hand-over took bytes: a transport's thread waiting
    // for room goes on.
    std::condition_variable m_roomFreed;
    QByteArray m_pending;
    bool m_bHandOverPosted = false;
    // Also read without the lock by a delivery under way, which stops at it.
    std::atomic<bool> m_bReleased{false};

    // This object's thread only: a delivery is under way further up the stack
    // (the receiver ran the event loop while handling a byte).
    bool m_bDelivering = false;
};
