#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotLink.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class RobotOwnerServer;

// The panels' one link and the send it is running: a file (with its name and
// command number) or a command frame. Both panels share it, so a send from
// either shows in the same progress area and log, and the file options (the
// command number, the announcement) are the same for both.
class NORVMYPLAY_EXPORT NorvTransferSession : public QObject
{
    Q_OBJECT

public:
    enum class Job { None, File, Frame };

    // The session of this process while any panel holds it.
    static std::shared_ptr<NorvTransferSession> shared();
    ~NorvTransferSession() override;

    RobotLink* link() const;

    int fileCmdId() const;
    void setFileCmdId(int nCmdId);
    bool announceFile() const;
    void setAnnounceFile(bool bAnnounce);

    // False, with the reason in *pError, when the file cannot be read or
    // carried or another send is running.
    bool sendFile(const QString& strPath, QString* pError);
    bool sendFrame(const QByteArray& frame, QString* pError);
    // Returns at once; a file ends before its next chunk.
    void stop();
    // The link went down: the running send ends, told as interrupted.
    void onLinkLost();
    // Stops and joins: afterwards no send uses the controller.
    void stopAndWait();
    // Lets the other programs of this user (tavrelctl, show tools) send
    // through this session's link: their jobs show here as this session's
    // own do, named by where they came from, and Stop stops them. False
    // with the reason when no private place for the socket exists.
    bool serveOtherPrograms(QString* pWhy);
    // The program whose job runs ("tavrelctl (pid 4242)"); empty for the
    // window's own.
    QString jobClient() const { return m_strClient; }

    Job currentJob() const { return m_job; }
    bool isBusy() const { return m_job != Job::None; }
    bool isStopRequested() const;
    bool isLinkLost() const { return m_bLinkLost; }
    QString fileName() const { return m_strName; }
    // Whether the running file went out with its announcement first.
    bool isJobAnnounced() const { return m_bJobAnnounced; }
    int jobCmdId() const { return m_nJobCmdId; }
    qint64 bytesSent() const { return m_nSent; }
    qint64 bytesTotal() const { return m_nTotal; }

signals:
    void sigFileOptionsChanged();
    void sigStarted();
    void sigProgress(qint64 nSent, qint64 nTotal, qint64 nMsLeft);
    void sigStopping();
    void sigInterrupted(const QString& strText);
    void sigFinished(RobotLink::Outcome outcome);
    void sigBusyChanged(bool bBusy);
    void sigLog(const QString& strLine);
    // Another start of the window asks this one to come forward, and to
    // use the robot strDevice (empty: the one it has).
    void sigRaiseRequested(const QString& strDevice);

private slots:
    void onProgress(qint64 nSent, qint64 nTotal, int nChunksSent, int nChunksTotal, qint64 nMsLeft);
    void onFinished(RobotLink::Outcome outcome);
    void onClientJobStarted(const QString& strClient, const QString& strName, int nCmdId, qint64 nBytes);

private:
    NorvTransferSession();
    void begin(Job job);
    void emitInterrupted();

    RobotLink* m_pLink = nullptr;
    RobotOwnerServer* m_pServer = nullptr;
    QString m_strClient;
    int m_nFileCmdId = 0;
    bool m_bAnnounce = false;
    bool m_bJobAnnounced = false;
    Job m_job = Job::None;
    bool m_bLinkLost = false;
    QString m_strName;
    int m_nJobCmdId = 0;
    qint64 m_nSent = 0;
    qint64 m_nTotal = 0;
};
