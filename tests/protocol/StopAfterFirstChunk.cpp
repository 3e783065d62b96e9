/*
 * Passes control between two threads with two semaphores: the sender releases one and blocks on
 * the other, and the stopping thread does the reverse.
 */
#include "StopAfterFirstChunk.h"

#include "qeldataprocessor.h"

StopAfterFirstChunk::StopAfterFirstChunk(QelDataProcessor& processor)
    : m_processor(processor)
{
    // Connected without a context object, the lambda runs directly on the emitting thread, which
    // is what lets onProgress hold the sender.
    m_connection = QObject::connect(&m_processor, &QelDataProcessor::sigUpdateProgress,
                                    [this](int, int nBytes) { onProgress(nBytes); });
}

StopAfterFirstChunk::~StopAfterFirstChunk()
{
    QObject::disconnect(m_connection);
    // A sender still held must not wait for ever.
    m_stopRequested.release();
}

void StopAfterFirstChunk::onProgress(int nBytes)
{
    bool bFirst = false;
    {
        QMutexLocker lock(&m_mutex);
        m_reports << nBytes;
        bFirst = m_reports.size() == 1;
    }
    // The mutex is already released here, so reports() can be called while the sender is held.
    if (bFirst) {
        m_firstChunkSent.release();
        m_stopRequested.acquire();
    }
}

bool StopAfterFirstChunk::stopWhenFirstChunkSent(int nTimeoutMs)
{
    if (!m_bStopped && m_firstChunkSent.tryAcquire(1, nTimeoutMs)) {
        m_processor.Req_StopSendFile();
        m_bStopped = true;
        m_stopRequested.release();
    }
    return m_bStopped;
}

QList<int> StopAfterFirstChunk::reports() const
{
    QMutexLocker lock(&m_mutex);
    return m_reports;
}
