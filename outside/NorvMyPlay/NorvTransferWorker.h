#pragma once

#include "NorvMyPlayGlobal.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QelDataProcessor;

// Runs paced sends to the robot on a thread of its own so that the GUI thread
// never waits for the pacing. The controller's pacing state is shared by the
// whole process, so one send at a time runs across all workers: a request
// while any worker is busy is refused.
class NORVMYPLAY_EXPORT NorvTransferWorker : public QObject
{
    Q_OBJECT

public:
    // Largest file one chunked transfer can carry (32767 chunks of 128).
    static const int kMaxFileBytes = 32767 * 128;
    // Every chunk frame goes out five times, each send paced at 250 ms.
    static const int kMsPerChunk = 5 * 250;

    explicit NorvTransferWorker(QObject* parent = nullptr);
    // Stops a running send and joins its thread.
    ~NorvTransferWorker() override;

    // Start a chunked file transfer or one paced command frame. False, with
    // the reason in *pError, when a send is running anywhere or the request
    // cannot be carried.
    bool StartFile(int nCmdId, const QByteArray& data, QString* pError);
    bool StartFrame(const QByteArray& frame, QString* pError);

    // Returns at once; the transfer ends before its next chunk.
    void Stop();
    // Stops and joins: afterwards nothing of this worker uses the controller.
    void StopAndWait();

    bool isRunning() const;
    bool isStopRequested() const;
    static bool isAnySendRunning();

signals:
    void sigProgress(qint64 nSent, qint64 nTotal);
    // bCompleted: everything was handed to the link, no stop was requested.
    void sigFinished(bool bCompleted);

private slots:
    void onThreadFinished();
    void onProcessorProgress(int nCmdId, int nBytesLen);

private:
    bool claimSendSlot(QString* pError);
    void startThread(std::function<bool()> job);
    void releaseThread();
    void finishJob(bool bNotify);

    std::unique_ptr<QelDataProcessor> m_pProcessor;
    QThread* m_pThread = nullptr;
    std::atomic<bool> m_bJobResult{false};
    bool m_bStopRequested = false;
    qint64 m_nTotalBytes = 0;

    static std::atomic<NorvTransferWorker*> s_pSending;
};
