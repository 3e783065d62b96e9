/*
 * Runs one send job at a time on a thread of its own and reports progress and outcome on the
 * worker's thread. StartFile and StartFrame first claim the process-wide s_pSending, then hand
 * startThread a job that returns success or failure. The end arrives through onThreadFinished,
 * StopAndWait or the destructor, and finishJob joins the thread before it gives the slot back.
 */
#include "NorvTransferWorker.h"

#include "Robot/RobotController.h"
#include "qeldataprocessor.h"

#include <QThread>

#include <vector>

std::atomic<NorvTransferWorker*> NorvTransferWorker::s_pSending{nullptr};

NorvTransferWorker::NorvTransferWorker(QObject* parent)
    : QObject(parent)
    , m_pProcessor(new QelDataProcessor)
{
    // Emitted on the send thread; the queued hop brings it to this object's thread.
    connect(m_pProcessor.get(), &QelDataProcessor::sigUpdateProgress, this, &NorvTransferWorker::onProcessorProgress,
            Qt::QueuedConnection);
}

NorvTransferWorker::~NorvTransferWorker()
{
    // Stop has to come first: releaseThread waits without a time limit, so it could otherwise last
    // for the rest of the transfer.
    Stop();
    releaseThread();
    // Nobody to tell any more: only hand the send slot back.
    finishJob(false);
}

bool NorvTransferWorker::claimSendSlot(QString* pError)
{
    // The test and the claim are one atomic step, so of two workers starting together one is
    // refused; a worker that is already sending is refused too.
    NorvTransferWorker* pExpected = nullptr;
    if (s_pSending.compare_exchange_strong(pExpected, this))
        return true;
    if (pError)
        *pError = tr("已有发送任务正在进行，请等它结束或先停止");
    return false;
}

bool NorvTransferWorker::StartFile(int nCmdId, const QByteArray& data, QString* pError)
{
    if (data.size() > kMaxFileBytes) {
        if (pError)
            *pError = tr("文件太大，一次最多发送 %1 字节").arg(kMaxFileBytes);
        return false;
    }
    if (!claimSendSlot(pError))
        return false;
    m_nTotalBytes = data.size();
    QelDataProcessor* pProcessor = m_pProcessor.get();
    startThread([pProcessor, nCmdId, data]() {
        QByteArray bytes(data);  // Req_SendFile takes a writable buffer
        return pProcessor->Req_SendFile(nCmdId, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    });
    return true;
}

bool NorvTransferWorker::StartFrame(const QByteArray& frame, QString* pError)
{
    if (frame.isEmpty()) {
        if (pError)
            *pError = tr("没有可发送的字节");
        return false;
    }
    if (!claimSendSlot(pError))
        return false;
    m_nTotalBytes = frame.size();
    startThread([frame]() {
        // The captured frame is const inside the job, so SendData gets a writable copy.
        std::vector<unsigned char> bytes(frame.begin(), frame.end());
        CRobotController* pController = g_pRobotController;
        if (!pController)
            return false;
        pController->SendData(bytes.data(), static_cast<int>(bytes.size()), 1);
        return true;
    });
    return true;
}

void NorvTransferWorker::startThread(std::function<bool()> job)
{
    releaseThread();
    m_bStopRequested = false;
    m_bJobResult = false;
    m_pThread = QThread::create([this, job]() { m_bJobResult = job(); });
    connect(m_pThread, &QThread::finished, this, &NorvTransferWorker::onThreadFinished, Qt::QueuedConnection);
    m_pThread->start();
}

void NorvTransferWorker::releaseThread()
{
    if (!m_pThread)
        return;
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
}

void NorvTransferWorker::Stop()
{
    if (!isRunning())
        return;
    m_bStopRequested = true;
    m_pProcessor->Req_StopSendFile();
}

void NorvTransferWorker::StopAndWait()
{
    Stop();
    if (m_pThread)
        m_pThread->wait();
    // Emits sigFinished before this call returns; the queued onThreadFinished that follows finds
    // no finished thread left to end.
    finishJob(true);
}

bool NorvTransferWorker::isRunning() const
{
    // Tells who holds the slot, not whether the thread still runs: it stays true until finishJob.
    return s_pSending.load() == this;
}

bool NorvTransferWorker::isStopRequested() const
{
    return m_bStopRequested;
}

bool NorvTransferWorker::isAnySendRunning()
{
    return s_pSending.load() != nullptr;
}

void NorvTransferWorker::onThreadFinished()
{
    // A finish queued by an earlier thread of this worker must not end the
    // current one.
    if (m_pThread && m_pThread->isFinished())
        finishJob(true);
}

void NorvTransferWorker::finishJob(bool bNotify)
{
    if (!isRunning())
        return;
    releaseThread();
    NorvTransferWorker* pSelf = this;
    s_pSending.compare_exchange_strong(pSelf, nullptr);
    if (!bNotify)
        return;
    // Worked out before the signals, because a handler may start the next job and startThread
    // resets both flags.
    const bool bCompleted = m_bJobResult && !m_bStopRequested;
    // The frame job does not go through m_pProcessor, so its progress comes from here: 20 bytes
    // give (20, 20).
    if (bCompleted)
        emit sigProgress(m_nTotalBytes, m_nTotalBytes);
    emit sigFinished(bCompleted);
}

void NorvTransferWorker::onProcessorProgress(int, int nBytesLen)
{
    // Queued progress can arrive after the job has ended and is dropped then.
    if (isRunning())
        emit sigProgress(nBytesLen, m_nTotalBytes);
}
