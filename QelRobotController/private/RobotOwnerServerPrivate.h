#pragma once

#include "RobotOwnerServer.h"

#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QPointer>
#include <QTimer>

#include <memory>

class OwnerClientConnection;

// RobotOwnerServer's workings: the connections, the queue of client jobs
// and a second link that watches the robot for monitor and watch clients
// (receiving is the port's, and that link's switch is the clients' own, not
// the window user's).
class RobotOwnerServerPrivate : public QObject
{
    Q_OBJECT

public:
    RobotOwnerServerPrivate(RobotOwnerServer* pServer, RobotLink& link, const QString& strProgram);
    ~RobotOwnerServerPrivate() override;

    // A send a client asked for, checked and waiting for its turn.
    struct Job {
        QPointer<OwnerClientConnection> pClient;
        QString strRequest;  // "cmd", "send-data", "send-file"
        QByteArray bytes;
        QString strName;
        int nCmdId = 0;
        int nParam = 0;
        bool bAnnounce = false;
    };

    void onNewConnection();
    void onRequest(OwnerClientConnection* pClient, const QJsonObject& request);
    void onClientGone(OwnerClientConnection* pClient, const QString& strWhy);
    void reply(OwnerClientConnection* pClient, const QString& strReply, QJsonObject fields = QJsonObject());
    void problem(OwnerClientConnection* pClient, const QString& strRequest, const QString& strProblem);

    bool takeJob(OwnerClientConnection* pClient, const QJsonObject& request);
    bool hasJob(const OwnerClientConnection* pClient) const;
    void startNext();
    bool startOnLink(const Job& job, RobotLink::Refusal& refusal);
    void onLinkProgress(qint64 nBytes, qint64 nTotal, int nChunks, int nChunksTotal, qint64 nMsLeft);
    void onLinkFinished(RobotLink::Outcome outcome);
    void stopFor(OwnerClientConnection* pClient);
    void stopRunning(bool bClientGone);

    void followWatchers();
    void onObservedBytes(const QByteArray& bytes);
    void onObservedState(bool bConnected);

    RobotOwnerServer* const q;
    RobotLink& m_link;
    QString m_strProgram;
    QLocalServer m_server;
    QList<OwnerClientConnection*> m_clients;
    QList<Job> m_queue;
    QPointer<OwnerClientConnection> m_pRunning;
    QString m_strRunning;
    bool m_bRunning = false;
    // The link's own job (or another link's) holds the robot: try again soon.
    QTimer m_retry;
    std::unique_ptr<RobotLink> m_pObserver;
    bool m_bRaisable = false;
};
