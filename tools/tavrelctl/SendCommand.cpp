/*
 * Runs one job on a worker thread and turns its outcome into the exit status of the event loop.
 * The first link state starts the job or ends the command; once the job runs, a lost link or a
 * signal only asks for a stop. The worker reports back through a queued call to onJobFinished(),
 * which joins it and finishes. The stop flag and the chunk counter are atomic because both threads
 * use them; the plain flags belong to the event loop's thread.
 */
#include "SendCommand.h"

#include "CtlExit.h"
#include "CtlText.h"
#include "UnixSignalWatcher.h"

#include <QCoreApplication>

#include <system_error>

SendCommand::SendCommand(Job job, UnixSignalWatcher& signalWatcher, QObject* parent)
    : QObject(parent)
    , m_job(std::move(job))
{
    connect(&m_session, &LinkSession::sigLinkState, this, &SendCommand::onLinkState);
    connect(&signalWatcher, &UnixSignalWatcher::sigUnixSignal, this, &SendCommand::onUnixSignal);
    // Runs on the worker between two chunks: the place where a stop request
    // reaches the processor in time for the next chunk.
    connect(&m_processor, &QelDataProcessor::sigUpdateProgress, this,
            [this](int, int) {
                ++m_nChunksSent;
                if (m_bStopRequested)
                    m_processor.Req_StopSendFile();
            },
            Qt::DirectConnection);
    // Queued, so the progress display is touched on this object's thread, not on the worker.
    connect(&m_processor, &QelDataProcessor::sigUpdateProgress, this, [this](int, int nBytes) { onChunkSent(nBytes); },
            Qt::QueuedConnection);
}

SendCommand::~SendCommand()
{
    // Destroying a joinable std::thread would terminate the program, and the worker uses members
    // of this object, so it is stopped and waited for.
    requestStop();
    if (m_worker.joinable())
        m_worker.join();
}

void SendCommand::setProgress(std::unique_ptr<TransferProgress> pProgress)
{
    m_pProgress = std::move(pProgress);
}

int SendCommand::run()
{
    return QCoreApplication::exec();
}

void SendCommand::onLinkState(bool bConnected)
{
    if (m_bFinished)
        return;
    if (!m_bStarted) {
        if (!bConnected) {
            CtlText::printError(QStringLiteral("no robot found (looked for HID 0483:5750 and USB-serial 0403:6001)"));
            finish(kExitNoRobot);
            return;
        }
        startJob();
        return;
    }
    if (!bConnected && !m_bLinkLost) {
        m_bLinkLost = true;
        if (m_pProgress)
            m_pProgress->finish();
        CtlText::printError(QStringLiteral("link lost: the robot was disconnected; stopping"));
        requestStop();
    }
}

void SendCommand::onUnixSignal(int)
{
    if (m_bFinished)
        return;
    m_bInterrupted = true;
    if (!m_bStarted) {
        CtlText::printError(QStringLiteral("interrupted before anything was sent"));
        finish(kExitLinkFailed);
        return;
    }
    requestStop();
}

void SendCommand::onChunkSent(int nBytesSent)
{
    // Queued updates may arrive after the end or a lost link, when the display has already been
    // finished.
    if (m_pProgress && !m_bFinished && !m_bLinkLost)
        m_pProgress->update(nBytesSent);
}

void SendCommand::startJob()
{
    // Set before the thread starts, so a further link state cannot start a second job.
    m_bStarted = true;
    if (m_pProgress)
        m_pProgress->update(0);
    try {
        m_worker = std::thread([this] {
            const bool bCompleted = m_job(*this);
            QMetaObject::invokeMethod(this, [this, bCompleted] { onJobFinished(bCompleted); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error& error) {
        CtlText::printError(QStringLiteral("cannot start the sending thread: %1").arg(QString::fromLocal8Bit(error.what())));
        finish(kExitLinkFailed);
    }
}

void SendCommand::requestStop()
{
    m_bStopRequested = true;
    m_processor.Req_StopSendFile();
}

void SendCommand::onJobFinished(bool bCompleted)
{
    m_worker.join();
    if (m_pProgress)
        m_pProgress->finish();
    // A lost link comes first because its message is already out, and it fails even a job that
    // reported completion. An interrupt that came too late to stop the job still ends in success.
    if (m_bLinkLost) {
        finish(kExitLinkFailed);
    } else if (m_bInterrupted && !bCompleted) {
        CtlText::printError(QStringLiteral("interrupted; the transfer stopped after %1 chunks").arg(m_nChunksSent.load()));
        finish(kExitLinkFailed);
    } else if (!bCompleted) {
        CtlText::printError(QStringLiteral("sending failed"));
        finish(kExitLinkFailed);
    } else {
        if (!m_strSuccessMessage.isEmpty())
            CtlText::printLine(m_strSuccessMessage);
        finish(kExitSuccess);
    }
}

void SendCommand::finish(int nExitStatus)
{
    // Link states and signals that arrive before the loop ends are ignored from here on.
    m_bFinished = true;
    QCoreApplication::exit(nExitStatus);
}
