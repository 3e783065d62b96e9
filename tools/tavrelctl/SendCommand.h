#pragma once

#include "LinkSession.h"
#include "TransferProgress.h"

#include "qeldataprocessor.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class UnixSignalWatcher;

// Runs one sending job against the robot: waits for the controller's first
// connection attempt, then runs the job on a worker thread so that the event
// loop keeps delivering hot-plug while the paced sends block. A robot pulled
// out or Ctrl-C stops a file transfer before its next chunk.
class SendCommand : public QObject
{
    Q_OBJECT

public:
    // Returns true when everything was sent. Runs on the worker thread.
    typedef std::function<bool(SendCommand& command)> Job;

    SendCommand(Job job, UnixSignalWatcher& signalWatcher, QObject* parent = nullptr);
    ~SendCommand() override;

    // Shown while chunks go out (send-file).
    void setProgress(std::unique_ptr<TransferProgress> pProgress);
    // Printed on stdout when the job succeeded.
    void setSuccessMessage(const QString& strMessage) { m_strSuccessMessage = strMessage; }

    // Runs the event loop until the job ends; returns the exit status.
    int run();

    // For the job, on the worker thread.
    QelDataProcessor& processor() { return m_processor; }
    bool stopRequested() const { return m_bStopRequested; }
    int chunksSent() const { return m_nChunksSent; }

private:
    void onLinkState(bool bConnected);
    void onUnixSignal(int nSignal);
    void onChunkSent(int nBytesSent);
    void onJobFinished(bool bCompleted);
    void startJob();
    void requestStop();
    void finish(int nExitStatus);

    LinkSession m_session;
    QelDataProcessor m_processor;
    Job m_job;
    std::unique_ptr<TransferProgress> m_pProgress;
    QString m_strSuccessMessage;
    std::thread m_worker;
    std::atomic<bool> m_bStopRequested {false};
    std::atomic<int> m_nChunksSent {0};
    bool m_bStarted = false;
    bool m_bFinished = false;
    bool m_bLinkLost = false;
    bool m_bInterrupted = false;
};
