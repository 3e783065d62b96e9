#pragma once

#include "RobotLink.h"
#include "qeldataprocessor.h"

#include "ktObserverBase.h"

#include <QElapsedTimer>
#include <QPointer>

#include <atomic>
#include <functional>
#include <thread>

// RobotLink's state and workings, kept out of its header so that the
// installed header stays small and RobotLink's size never changes when they
// do. It hears the controller (as observer and as event filter on it) on
// RobotLink's behalf and owns the job's thread.
class RobotLinkPrivate : public QObject, public ktLib::ktObserverBase
{
    Q_OBJECT

public:
    explicit RobotLinkPrivate(RobotLink* pLink);
    ~RobotLinkPrivate() override;

    // Creates the controller when none exists yet; the last link releases
    // the one the links created, never one the program created.
    static void holdController();
    static void releaseHeldController();

    void updateStatus(bool bConnected);
    void setStatus(const RobotLinkStatus& status);
    const RobotLinkStatus& currentStatus() const;
    void startMonitoringIfWanted();
    // Starts, pauses or resumes the open transport's receiving as
    // m_bReceiving and m_bReceiveHeld say; bFresh drops what waits first.
    bool applyReceiving(bool bFresh, qint64* pDropped);
    void flushReceived();
    bool claim(RobotLink::Refusal* pRefusal, bool bNeedsLink);
    // The job returns whether it went through; a frame that did not leave
    // the port whole is told in its argument.
    void start(qint64 nTotalBytes, int nChunks, std::function<bool(RobotSystemError&)> job, int nLeadFrames = 0);
    // Tells the chunks counted since the last progress, if any.
    void onChunkSent();
    void onJobEnded();
    void unwatchController();

    void OnNotify(const ktLib::ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext, unsigned int wParam,
                  long lParam) override;

    RobotLink* const q;

    // Stale while m_bStatusPending: then only bConnected holds.
    mutable RobotLinkStatus m_status;
    mutable bool m_bStatusPending = false;
    // The controller may be released before the link is destroyed.
    QPointer<QObject> m_pWatchedController;
    bool m_bReceiving = false;
    bool m_bReceiveHeld = false;
    QByteArray m_received;

    QelDataProcessor m_processor;
    std::thread m_worker;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bCompleted{false};
    bool m_bJobPending = false;
    std::atomic<int> m_nChunksSent{0};
    std::atomic<int> m_nBytesSent{0};
    int m_nChunksShown = 0;
    bool m_bLinkLost = false;
    qint64 m_nTotalBytes = 0;
    int m_nChunks = 0;
    // Frames of the job sent before its chunks (a file's announcement).
    int m_nLeadFrames = 0;
    QString m_strPaceKey;
    // holdNextJobUntil's point for the next job; 0 for none.
    qint64 m_nHoldUntilNs = 0;
    QElapsedTimer m_jobClock;
    RobotSystemError m_lastSendError;
    // Written by the job's thread, read after it was joined.
    RobotSystemError m_jobFailure;

signals:
    // From the job's thread: the job ended (onJobEnded, queued).
    void sigJobEnded();
    // From the job's thread: a chunk went (onChunkSent, queued).
    void sigChunkCounted();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
};
