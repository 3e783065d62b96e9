#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotDevice.h"
#include "RobotLink.h"
#include "RobotLinkStatus.h"
#include "RobotSystemError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class QLocalSocket;

// A client of the process that holds the robot (RobotOwnerServer): the same
// jobs, outcomes and received bytes as RobotLink gives, through the owner's
// local socket. Its signals match RobotLink's, so a client follows a job the
// same way on either. Create it on a thread with an event loop.
class QELROBOTCONTROLLER_EXPORT RobotOwnerClient : public QObject
{
    Q_OBJECT

public:
    // An owner of this user that answered, and the robots it holds.
    struct Owner {
        QString strSocket;
        QString strProgram;
        qint64 nPid = 0;
        QList<RobotDevice> held;
        // "TavrelControl (pid 4133)".
        QString text() const;
    };

    explicit RobotOwnerClient(QObject* parent = nullptr);
    ~RobotOwnerClient() override;

    // Every owner of this user that answers within nWaitMs.
    static QList<Owner> owners(int nWaitMs = 1000);
    // The owner holding the robot a link would open for strSpec (the first
    // present robot that strSpec names; the first present for an empty
    // spec); false when no owner holds it.
    static bool ownerOf(const QString& strSpec, Owner* pOwner, int nWaitMs = 1000);

    // Connects and reads the greeting; false with the reason.
    bool connectTo(const QString& strSocket, QString* pWhy, int nWaitMs = 1000);
    bool isConnected() const;
    QString ownerText() const;
    // A request answered by one reply ("list", "status", "raise"): the
    // reply, or an empty object with the reason after nWaitMs or an error.
    QJsonObject ask(const QJsonObject& request, QString* pWhy, int nWaitMs = 2000);

    // Send jobs, as RobotLink's: true when the request went out. Then either
    // sigRefused or sigSendFinished follows (or sigOwnerGone).
    bool sendFile(int nCmdId, const QByteArray& data, const QString& strName, bool bAnnounce);
    bool sendData(int nCmdId, const QByteArray& payload, int nParam);
    bool sendFrame(const QByteArray& frame);
    // The robot's bytes (sigBytesReceived) and link changes (sigLinkState)
    // until stop().
    bool startMonitor();
    bool startWatch();
    // Stops this client's job (before its next chunk), monitor and watch.
    void stop();
    // While held, nothing more is read from the owner (who drops a client
    // that stays behind too long).
    void holdReading(bool bHold);

    // The owner's link as the last answer told it, and why the last job
    // failed (RobotLink::lastSendError on the owner's side).
    const RobotLinkStatus& status() const { return m_status; }
    const RobotSystemError& lastSendError() const { return m_lastSendError; }

signals:
    void sigRefused(RobotLink::Refusal refusal);
    void sigProgress(qint64 nBytesSent, qint64 nBytesTotal, int nChunksSent, int nChunksTotal, qint64 nMsLeft);
    void sigSendFinished(RobotLink::Outcome outcome);
    void sigBytesReceived(const QByteArray& bytes);
    void sigLinkState(bool bConnected);
    // The owner answered with an error, dropped this client or went away.
    void sigOwnerGone(const QString& strWhy);

private:
    bool write(const QJsonObject& request);
    // The next whole line, waiting up to nWaitMs; false on timeout or close.
    bool readLine(QJsonObject& message, int nWaitMs, QString* pWhy);
    void onReadyRead();
    void dispatch(const QJsonObject& message);

    QLocalSocket* m_pSocket;
    QByteArray m_pending;
    QString m_strProgram;
    qint64 m_nPid = 0;
    RobotLinkStatus m_status;
    RobotSystemError m_lastSendError;
    bool m_bHeld = false;
    bool m_bAsking = false;
};
