#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;

// One client of the owner, on its connected socket: requests in, one JSON
// object a line, and answers out. A client that reads slower than answers
// come is behind (the owner then holds the robot's bytes back on the line,
// as a link does for its own slow reader); one that stays behind without
// reading anything for a while, or sends a line longer than the protocol
// allows, is dropped: the owner keeps nothing of it without bound.
class OwnerClientConnection : public QObject
{
    Q_OBJECT

public:
    // Takes the socket. strWho names the client in the owner's log and
    // window: "tavrelctl (pid 4242)".
    OwnerClientConnection(QLocalSocket* pSocket, const QString& strWho, QObject* parent = nullptr);
    ~OwnerClientConnection() override;

    QString who() const { return m_strWho; }
    bool isGone() const { return m_bGone; }
    bool isBehind() const { return m_bBehind; }
    // Writes one message; a client already holding more unread than the
    // bound is dropped instead.
    void send(const QJsonObject& message);
    // Ends the connection with a last message saying why.
    void refuseAndClose(const QJsonObject& message);

    bool bMonitor = false;
    bool bWatch = false;

signals:
    void sigRequest(OwnerClientConnection* pClient, const QJsonObject& request);
    // Once, whatever ended it; strWhy is empty when the client closed it.
    void sigGone(OwnerClientConnection* pClient, const QString& strWhy);
    // The client fell behind the answers, or caught up again.
    void sigBehind(bool bBehind);

private:
    void onReadyRead();
    void onBytesWritten();
    void drop(const QString& strWhy);

    QLocalSocket* m_pSocket;
    QString m_strWho;
    QByteArray m_pending;
    bool m_bGone = false;
    bool m_bBehind = false;
    // Runs while behind, restarted whenever the client takes something.
    QTimer m_stall;
};
