#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QLocalSocket;

// One client of the owner, on its connected socket: requests in, one JSON
// object a line, and answers out. A client that sends a line longer than
// the protocol allows, or stops reading while answers pile up, is dropped:
// the owner keeps nothing of it without bound.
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

private:
    void onReadyRead();
    void drop(const QString& strWhy);

    QLocalSocket* m_pSocket;
    QString m_strWho;
    QByteArray m_pending;
    bool m_bGone = false;
};
