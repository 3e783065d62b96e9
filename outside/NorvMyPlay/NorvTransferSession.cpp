/*
 * Runs one send at a time over a RobotLink and keeps the record of it that the panels read.
 * sendFile() and sendFrame() hand their bytes to the link, fill in the record and call begin();
 * another program's job comes in through onClientJobStarted() and also goes through begin(). From
 * there the link's signals drive it: onProgress() updates the byte counts, onFinished() logs a
 * file's result and clears m_job. A lost link can be noticed in several ways, and m_bLinkLost
 * makes them one message. stop() is a request: the job lasts until onFinished().
 */
#include "NorvTransferSession.h"

#include "NorvPanelSettings.h"
#include "RobotOwnerServer.h"
#include "RobotProtocol.h"
#include "RobotSendFile.h"
#include "TavrelCommon.h"

#include <QCoreApplication>

std::shared_ptr<NorvTransferSession> NorvTransferSession::shared()
{
    // Weak: the session goes with the last panel, before the application.
    static std::weak_ptr<NorvTransferSession> s_session;
    std::shared_ptr<NorvTransferSession> pSession = s_session.lock();
    if (!pSession) {
        // The constructor is private, so std::make_shared could not call it.
        pSession.reset(new NorvTransferSession);
        s_session = pSession;
    }
    return pSession;
}

NorvTransferSession::NorvTransferSession()
    : m_pLink(new RobotLink(this))
    , m_nFileCmdId(NorvPanelSettings::fileCmdId())
    , m_bAnnounce(NorvPanelSettings::announceFile())
{
    connect(m_pLink, &RobotLink::sigProgress, this, &NorvTransferSession::onProgress);
    connect(m_pLink, &RobotLink::sigSendFinished, this, &NorvTransferSession::onFinished);
    connect(m_pLink, &RobotLink::sigLinkState, this, [this](bool bConnected) {
        if (!bConnected)
            onLinkLost();
    });
    // Closing the window is not the one way to quit, so the application's end also stops and joins
    // a running send.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &NorvTransferSession::stopAndWait);
}

NorvTransferSession::~NorvTransferSession()
{
    // Nobody is left to hear the outcome; the link joins its thread.
    disconnect(m_pLink, nullptr, this, nullptr);
}

RobotLink* NorvTransferSession::link() const
{
    return m_pLink;
}

int NorvTransferSession::fileCmdId() const
{
    return m_nFileCmdId;
}

void NorvTransferSession::setFileCmdId(int nCmdId)
{
    // An unchanged value ends here, so a panel that sets its field from sigFileOptionsChanged()
    // and reports it back starts no endless round of signals.
    if (nCmdId == m_nFileCmdId)
        return;
    m_nFileCmdId = nCmdId;
    NorvPanelSettings::setFileCmdId(nCmdId);
    emit sigFileOptionsChanged();
}

bool NorvTransferSession::announceFile() const
{
    return m_bAnnounce;
}

void NorvTransferSession::setAnnounceFile(bool bAnnounce)
{
    if (bAnnounce == m_bAnnounce)
        return;
    m_bAnnounce = bAnnounce;
    NorvPanelSettings::setAnnounceFile(bAnnounce);
    emit sigFileOptionsChanged();
}

bool NorvTransferSession::sendFile(const QString& strPath, QString* pError)
{
    const auto fail = [pError](const QString& strError) {
        if (pError)
            *pError = strError;
        return false;
    };
    // Asked before the file is read, so a busy link costs no reading; the link can still refuse
    // the send below.
    if (RobotLink::isAnySendRunning())
        return fail(RobotLink::refusalText(RobotLink::Refusal::Busy));
    // Regular files only: a FIFO typed into the field would freeze the
    // window in open(), a device would be read without end.
    const RobotSendFile file = RobotSendFile::read(strPath);
    if (file.problem != RobotSendFile::Problem::None)
        return fail(file.problemText(strPath));
    const QString strName = file.strName;
    const QByteArray& fileBytes = file.data;
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    if (!m_pLink->sendFile(m_nFileCmdId, fileBytes, strName, m_bAnnounce, &refusal))
        return fail(RobotLink::refusalText(refusal));
    // The record changes once the link has accepted the file, so a refused call leaves a running
    // job's name and counts alone. It must be complete before begin(), whose sigStarted()
    // receivers read it.
    m_strName = strName;
    m_nJobCmdId = m_nFileCmdId;
    m_bJobAnnounced = m_bAnnounce;
    m_nSent = 0;
    m_nTotal = fileBytes.size();
    begin(Job::File);
    emit sigLog(tr("发送文件 %1（%2，命令号 %3）")
                    .arg(strName, FormatByteSize(fileBytes.size()), QString::number(m_nJobCmdId)));
    // The first progress signal gives the whole expected time: 10 chunks and an announcement make
    // 11 times kMsPerChunk.
    const qint64 nChunks = RobotProtocol::chunkCount(m_nTotal);
    // The announcement is one more frame, paced as a chunk is.
    emit sigProgress(0, m_nTotal, (nChunks + (m_bAnnounce ? 1 : 0)) * RobotProtocol::kMsPerChunk);
    return true;
}

bool NorvTransferSession::sendFrame(const QByteArray& frame, QString* pError)
{
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    if (!m_pLink->sendFrame(frame, &refusal)) {
        if (pError)
            *pError = RobotLink::refusalText(refusal);
        return false;
    }
    m_strName.clear();
    m_nSent = 0;
    m_nTotal = frame.size();
    begin(Job::Frame);
    emit sigLog(tr("发送 %1").arg(QString::fromLatin1(frame.toHex(' ').toUpper())));
    return true;
}

bool NorvTransferSession::serveOtherPrograms(QString* pWhy)
{
    // The server is made and connected once; a later call, perhaps after a failed listen(), uses
    // the same one and does not connect its signals twice.
    if (!m_pServer) {
        m_pServer = new RobotOwnerServer(*m_pLink, QStringLiteral("TavrelControl"), this);
        m_pServer->setRaisable(true);
        connect(m_pServer, &RobotOwnerServer::sigClientJobStarted, this, &NorvTransferSession::onClientJobStarted);
        connect(m_pServer, &RobotOwnerServer::sigRaiseRequested, this, &NorvTransferSession::sigRaiseRequested);
    }
    return m_pServer->listen(pWhy);
}

// A job another program sent through this window: shown as the window's own,
// with where it came from.
void NorvTransferSession::onClientJobStarted(const QString& strClient, const QString& strName, int nCmdId,
                                             qint64 nBytes)
{
    m_strName = strName;
    m_nJobCmdId = nCmdId;
    m_nSent = 0;
    m_nTotal = nBytes;
    // An empty name marks a command frame. begin() clears m_strClient, so the client is stored
    // after it.
    begin(strName.isEmpty() ? Job::Frame : Job::File);
    m_strClient = strClient;
    if (strName.isEmpty()) {
        emit sigLog(tr("%1：%2").arg(strClient, tr("发送命令帧（%1 字节）").arg(nBytes)));
        return;
    }
    emit sigLog(tr("%1：%2").arg(
        strClient, tr("发送文件 %1（%2，命令号 %3）").arg(strName, FormatByteSize(nBytes), QString::number(nCmdId))));
    emit sigProgress(0, m_nTotal, RobotProtocol::chunkCount(m_nTotal) * RobotProtocol::kMsPerChunk);
}

void NorvTransferSession::begin(Job job)
{
    // The new state is in place before the signals go out, so a receiver of sigStarted() already
    // finds isBusy() true and isLinkLost() false.
    m_strClient.clear();
    m_job = job;
    m_bLinkLost = false;
    emit sigStarted();
    emit sigBusyChanged(true);
}

void NorvTransferSession::stop()
{
    // A second request while the first is pending is dropped, so sigStopping() is not repeated for
    // it.
    if (!isBusy() || m_pLink->isStopRequested())
        return;
    m_pLink->stop();
    emit sigStopping();
}

void NorvTransferSession::onLinkLost()
{
    if (!isBusy() || m_bLinkLost)
        return;
    // Set before the link is told to stop, so the outcome that follows is not announced as a
    // second interruption or logged as an ordinary stop.
    m_bLinkLost = true;
    m_pLink->stop();
    emitInterrupted();
}

// With what the system said, where it said something ("Input/output error").
void NorvTransferSession::emitInterrupted()
{
    // The window may tell this session before its link heard of it.
    const RobotSystemError error = RobotLink::linkError();
    const QString strText = tr("传输中断：%1").arg(RobotLink::linkLostText(error));
    emit sigInterrupted(strText);
    emit sigLog(strText);
}

void NorvTransferSession::stopAndWait()
{
    m_pLink->stopAndWait();
}

bool NorvTransferSession::isStopRequested() const
{
    return m_pLink->isStopRequested();
}

void NorvTransferSession::onProgress(qint64 nSent, qint64 nTotal, int, int, qint64 nMsLeft)
{
    // A chunk still on its way when the robot went is not on the robot.
    if (m_job != Job::File || m_bLinkLost)
        return;
    m_nSent = nSent;
    m_nTotal = nTotal;
    emit sigProgress(nSent, nTotal, nMsLeft);
}

void NorvTransferSession::onFinished(RobotLink::Outcome outcome)
{
    const Job job = m_job;
    if (job == Job::None)
        return;
    // The send itself may be the first to notice the loss; the interruption is then told here, and
    // the file's result below is skipped.
    if (outcome == RobotLink::Outcome::LinkLost && !m_bLinkLost) {
        m_bLinkLost = true;
        emitInterrupted();
    }
    // Another program's job is named by where it came from.
    const auto fromClient = [this](const QString& strLine) {
        return m_strClient.isEmpty() ? strLine : tr("%1：%2").arg(m_strClient, strLine);
    };
    if (job == Job::File && !m_bLinkLost) {
        // An unfinished file is a failure when the link holds a send error, and otherwise a stop
        // that was asked for.
        const RobotSystemError& failure = m_pLink->lastSendError();
        if (outcome == RobotLink::Outcome::Done)
            emit sigLog(fromClient(tr("文件 %1 发送完成").arg(m_strName)));
        else if (failure.isError())
            emit sigLog(fromClient(tr("文件 %1 发送失败：%2").arg(m_strName, RobotLink::sendFailureText(failure))));
        else
            emit sigLog(fromClient(tr("文件 %1 发送已停止").arg(m_strName)));
    }
    // Cleared before the signals, so their receivers find the session idle. The name, the byte
    // counts and m_bLinkLost stay as they are, because NorvTransferView::onFinished() still reads
    // them.
    m_job = Job::None;
    emit sigFinished(outcome);
    emit sigBusyChanged(false);
}
