#pragma once

#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QSemaphore>

class QelDataProcessor;

// Asks a transfer running on another thread to stop right after its first
// chunk. The sender is held inside its first progress report until the stop
// request has been made, so its check before the second chunk must see it.
class StopAfterFirstChunk
{
public:
    explicit StopAfterFirstChunk(QelDataProcessor& processor);
    ~StopAfterFirstChunk();

    StopAfterFirstChunk(const StopAfterFirstChunk&) = delete;
    StopAfterFirstChunk& operator=(const StopAfterFirstChunk&) = delete;

    // On the stopping thread: once the first chunk is reported (waiting up to
    // nTimeoutMs), requests the stop and lets the sender go on. True when the
    // stop was requested, now or earlier.
    bool stopWhenFirstChunkSent(int nTimeoutMs);
    // The byte counts the transfer reported.
    QList<int> reports() const;

private:
    void onProgress(int nBytes);

    QelDataProcessor& m_processor;
    QMetaObject::Connection m_connection;
    QSemaphore m_firstChunkSent;
    QSemaphore m_stopRequested;
    mutable QMutex m_mutex;
    QList<int> m_reports;
    bool m_bStopped = false;
};
