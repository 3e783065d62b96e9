/*
 * Serves one client on a local socket: incoming bytes are cut into lines, each decoded line goes
 * out as sigRequest, and answers are queued through send(). When too many answers wait unread,
 * sigBehind(true) tells the listener, and sigBehind(false) follows once the client catches up. A
 * stalled client, an overlong line and a closed socket all end in drop(), which acts once and
 * emits sigGone.
 */
#include "private/OwnerClientConnection.h"

#include "RobotLogging.h"
#include "RobotOwnerProtocol.h"

#include <QLocalSocket>

namespace {

// Answers waiting for a client: above the first mark it is behind, below the
// second it caught up. Behind and taking nothing for the stall time, it has
// stopped reading; the last mark is never passed whatever it does.
const qint64 kBehindAtBytes = 1024 * 1024;
const qint64 kCaughtUpAtBytes = 256 * 1024;
const int kStallMs = 2000;
const qint64 kMaxUnreadBytes = 8 * 1024 * 1024;

QJsonObject problemReply(const QString& strProblem)
{
    return QJsonObject{{QStringLiteral("reply"), QStringLiteral("error")}, {QStringLiteral("problem"), strProblem}};
}

}  // namespace

OwnerClientConnection::OwnerClientConnection(QLocalSocket* pSocket, const QString& strWho, QObject* parent)
    : QObject(parent)
    , m_pSocket(pSocket)
    , m_strWho(strWho)
{
    m_pSocket->setParent(this);
    connect(m_pSocket, &QLocalSocket::readyRead, this, &OwnerClientConnection::onReadyRead);
    // The empty reason marks an ordinary disconnect, which drop() does not log.
    connect(m_pSocket, &QLocalSocket::disconnected, this, [this] { drop(QString()); });
    connect(m_pSocket, &QLocalSocket::bytesWritten, this, &OwnerClientConnection::onBytesWritten);
    m_stall.setSingleShot(true);
    m_stall.setInterval(kStallMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        drop(QStringLiteral("it stopped reading (%1 bytes of answers unread for %2 s)")
                 .arg(m_pSocket->bytesToWrite())
                 .arg(kStallMs / 1000));
    });
}

OwnerClientConnection::~OwnerClientConnection()
{
    // Cut the signals first: abort() can emit disconnected, which would run drop() on an object
    // being destroyed.
    m_pSocket->disconnect(this);
    m_pSocket->abort();
}

void OwnerClientConnection::send(const QJsonObject& message)
{
    if (m_bGone)
        return;
    if (m_pSocket->bytesToWrite() > kMaxUnreadBytes) {
        drop(QStringLiteral("it stopped reading (%1 bytes of answers unread)").arg(m_pSocket->bytesToWrite()));
        return;
    }
    m_pSocket->write(RobotOwnerProtocol::encode(message));
    if (!m_bBehind && m_pSocket->bytesToWrite() > kBehindAtBytes) {
        m_bBehind = true;
        m_stall.start();
        emit sigBehind(true);
    }
}

void OwnerClientConnection::onBytesWritten()
{
    if (!m_bBehind)
        return;
    if (m_pSocket->bytesToWrite() > kCaughtUpAtBytes) {
        // Progress restarts the stall time, so a slow client that keeps reading is kept. The gap
        // between the two marks stops sigBehind from flipping with every answer.
        m_stall.start();
        return;
    }
    m_bBehind = false;
    m_stall.stop();
    emit sigBehind(false);
}

void OwnerClientConnection::refuseAndClose(const QJsonObject& message)
{
    send(message);
    // send() itself may have dropped the client.
    if (m_bGone)
        return;
    m_pSocket->flush();
    m_pSocket->disconnectFromServer();
}

void OwnerClientConnection::onReadyRead()
{
    m_pending += m_pSocket->readAll();
    int nStart = 0;
    // m_bGone is checked for each line because a sigRequest handler or a failed send() can end the
    // connection in mid-loop.
    for (int nEnd = m_pending.indexOf('\n'); nEnd >= 0 && !m_bGone; nEnd = m_pending.indexOf('\n', nStart)) {
        const QByteArray line = m_pending.mid(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (line.trimmed().isEmpty())
            continue;
        QJsonObject request;
        QString strWhy;
        if (RobotOwnerProtocol::decode(line, request, &strWhy))
            emit sigRequest(this, request);
        else
            send(problemReply(QStringLiteral("the line is %1; send one JSON object a line").arg(strWhy)));
    }
    // Removes the handled lines in one go and keeps the unfinished one for the next read: after
    // "{}" with its newline and then "{", nStart is 3 and "{" stays.
    m_pending.remove(0, nStart);
    // Bounds the buffer when a client sends on and on without a newline.
    if (m_pending.size() > RobotOwnerProtocol::kMaxLineBytes) {
        refuseAndClose(
            problemReply(QStringLiteral("a line is longer than %1 bytes").arg(RobotOwnerProtocol::kMaxLineBytes)));
        drop(QStringLiteral("it sent a line longer than %1 bytes").arg(RobotOwnerProtocol::kMaxLineBytes));
    }
}

void OwnerClientConnection::drop(const QString& strWhy)
{
    if (m_bGone)
        return;
    // Set before abort(), which can emit disconnected and so enter drop() again; the check above
    // then keeps sigGone to one emission. No sigBehind(false) is sent from here, so a listener
    // holding back work for this client must let go on sigGone.
    m_bGone = true;
    m_stall.stop();
    m_bBehind = false;
    if (!strWhy.isEmpty())
        qCWarning(lcRobotOwner).noquote() << "dropped" << m_strWho << "because" << strWhy;
    m_pSocket->abort();
    emit sigGone(this, strWhy);
}
