/*
 * Talks to the process holding the robot over a local socket, one JSON line at a time. connectTo()
 * must succeed before anything is sent: it reads the greeting that names the owner. After that,
 * lines reach the client in two ways: ask() blocks and reads them itself, while onReadyRead()
 * takes them from the event loop. Both share m_pending, where partial lines wait, and both hand
 * messages to dispatch(), which updates the stored status and emits the signals. m_bAsking keeps
 * the two readers apart, and m_bHeld pauses the second.
 */
#include "RobotOwnerClient.h"

#include "RobotOwnerProtocol.h"
#include "private/OwnerEndpoint.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLocalSocket>

namespace {

const QString kEvent = QStringLiteral("event");
const QString kReply = QStringLiteral("reply");
// Less than the longest line (8 MiB), which still gets through because both readers move what has
// arrived into m_pending and join the line there.
const qint64 kReadBufferBytes = 1024 * 1024;

QJsonObject request(const char* pszName)
{
    return QJsonObject{{QStringLiteral("request"), QLatin1String(pszName)}};
}

}  // namespace

QString RobotOwnerClient::Owner::text() const
{
    return QStringLiteral("%1 (pid %2)").arg(strProgram).arg(nPid);
}

RobotOwnerClient::RobotOwnerClient(QObject* parent)
    : QObject(parent)
    , m_pSocket(new QLocalSocket(this))
{
    // Bounded, so that holdReading() holds the owner back instead of piling
    // its answers up here.
    m_pSocket->setReadBufferSize(kReadBufferBytes);
    connect(m_pSocket, &QLocalSocket::readyRead, this, &RobotOwnerClient::onReadyRead);
    // The owner's name is put in when the signal fires, since at construction no greeting has been
    // read yet.
    connect(m_pSocket, &QLocalSocket::disconnected, this,
            [this] { emit sigOwnerGone(QStringLiteral("%1 closed the connection").arg(ownerText())); });
}

RobotOwnerClient::~RobotOwnerClient()
{
    // The socket is a child and is deleted only in QObject's destructor, after this class's
    // members are gone. A disconnected signal at that point would run the lambda on a destroyed
    // m_strProgram.
    m_pSocket->disconnect(this);
}

// Asks each socket in turn, so the waits add up: connecting, the greeting and the list may each
// take nWaitMs, up to about 3000 ms for one slow owner at the default. An owner that fails at any
// of these steps is passed over without a reason.
QList<RobotOwnerClient::Owner> RobotOwnerClient::owners(int nWaitMs)
{
    QList<Owner> found;
    const QString strFolder = OwnerSocketFolder(false, nullptr);
    if (strFolder.isEmpty())
        return found;
    for (const QString& strSocket : OwnerSocketNames(strFolder, false)) {
        RobotOwnerClient client;
        if (!client.connectTo(strSocket, nullptr, nWaitMs))
            continue;
        const QJsonObject list = client.ask(request("list"), nullptr, nWaitMs);
        // ask() gives an empty object for a timeout, a closed connection or an error reply.
        if (list.isEmpty())
            continue;
        Owner owner;
        owner.strSocket = strSocket;
        owner.strProgram = client.m_strProgram;
        owner.nPid = client.m_nPid;
        for (const QJsonValue& device : list.value(QStringLiteral("held")).toArray())
            owner.held << RobotOwnerProtocol::deviceFromJson(device.toObject());
        found << owner;
    }
    return found;
}

bool RobotOwnerClient::ownerOf(const QString& strSpec, Owner* pOwner, int nWaitMs)
{
    const QList<Owner> found = owners(nWaitMs);
    // Without an owner the answer is already false, and the devices need not be listed.
    if (found.isEmpty())
        return false;
    const QList<RobotDevice> wanted = RobotDevice::matching(RobotDevice::present(), strSpec);
    // A choice naming several robots is refused where the link is opened.
    if (wanted.isEmpty() || (!strSpec.trimmed().isEmpty() && wanted.size() > 1))
        return false;
    for (const Owner& owner : found) {
        for (const RobotDevice& device : owner.held) {
            // Only the first match counts, as that is the robot a link would open. With an empty
            // spec and two robots present, an owner holding just the second gives false.
            if (device.isSameDevice(wanted.first())) {
                if (pOwner)
                    *pOwner = owner;
                return true;
            }
        }
    }
    return false;
}

bool RobotOwnerClient::connectTo(const QString& strSocket, QString* pWhy, int nWaitMs)
{
    QString strWhy;
    QJsonObject greeting;
    // What an earlier connection left in the socket or in m_pending must go, or it would be read
    // as the new owner's greeting.
    m_pSocket->abort();
    m_pending.clear();
    // The greeting is read here, not by the signals' reader.
    m_bAsking = true;
    m_pSocket->connectToServer(strSocket);
    if (!m_pSocket->waitForConnected(nWaitMs))
        strWhy = QStringLiteral("cannot connect to %1: %2").arg(strSocket, m_pSocket->errorString());
    else if (readLine(greeting, nWaitMs, &strWhy) && RobotOwnerProtocol::acceptGreeting(greeting, &strWhy)) {
        m_strProgram = greeting.value(QStringLiteral("program")).toString();
        // JSON numbers are read as doubles, which hold a process id exactly; a greeting without
        // one gives 0.
        m_nPid = static_cast<qint64>(greeting.value(QStringLiteral("pid")).toDouble());
    } else if (!strWhy.isEmpty()) {
        strWhy = QStringLiteral("the owner at %1 refused: %2").arg(strSocket, strWhy);
    }
    m_bAsking = false;
    if (!strWhy.isEmpty())
        m_pSocket->abort();
    // Written on success too, as an empty string, so an old reason does not stay with the caller.
    if (pWhy)
        *pWhy = strWhy;
    return strWhy.isEmpty();
}

bool RobotOwnerClient::isConnected() const
{
    return m_pSocket->state() == QLocalSocket::ConnectedState;
}

QString RobotOwnerClient::ownerText() const
{
    return QStringLiteral("%1 (pid %2)").arg(m_strProgram).arg(m_nPid);
}

// Sends the question and reads lines until one has a "reply" equal to the question's "request".
// Events that come in between are dispatched on the way, so signals can fire before this returns.
// An "error" reply ends the wait and becomes the reason.
QJsonObject RobotOwnerClient::ask(const QJsonObject& question, QString* pWhy, int nWaitMs)
{
    const QString strRequest = question.value(QStringLiteral("request")).toString();
    QString strWhy;
    QJsonObject answer;
    // waitForReadyRead() emits readyRead, and without this flag onReadyRead() would take the
    // answer out of m_pending before readLine() sees it.
    m_bAsking = true;
    if (!write(question))
        strWhy = QStringLiteral("the connection to %1 is closed").arg(ownerText());
    // One deadline for the whole question: after an event at 1500 ms of 2000, only 500 ms are left
    // for the answer.
    const QDeadlineTimer deadline(nWaitMs);
    while (strWhy.isEmpty()) {
        QJsonObject message;
        if (!readLine(message, static_cast<int>(deadline.remainingTime()), &strWhy))
            break;
        const QString strReply = message.value(kReply).toString();
        if (strReply == strRequest) {
            answer = message;
            // The answer goes through dispatch() too, so that a status it carries reaches
            // m_status.
            dispatch(message);
            break;
        }
        if (strReply == QLatin1String("error"))
            strWhy = message.value(QStringLiteral("problem")).toString();
        else
            dispatch(message);
    }
    m_bAsking = false;
    // What came behind the answer is for the signals.
    if (!m_pending.isEmpty() || m_pSocket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &RobotOwnerClient::onReadyRead, Qt::QueuedConnection);
    if (pWhy)
        *pWhy = strWhy;
    return answer;
}

bool RobotOwnerClient::sendFile(int nCmdId, const QByteArray& data, const QString& strName, bool bAnnounce)
{
    QJsonObject message = request("send-file");
    message.insert(QStringLiteral("cmd"), nCmdId);
    message.insert(QStringLiteral("name"), strName);
    message.insert(QStringLiteral("announce"), bAnnounce);
    // Base64 makes 4 characters of every 3 bytes, so 3,000,000 bytes take 4,000,000 characters of
    // the line.
    message.insert(QStringLiteral("data"), RobotOwnerProtocol::bytesToText(data));
    return write(message);
}

bool RobotOwnerClient::sendData(int nCmdId, const QByteArray& payload, int nParam)
{
    QJsonObject message = request("send-data");
    message.insert(QStringLiteral("cmd"), nCmdId);
    message.insert(QStringLiteral("param"), nParam);
    message.insert(QStringLiteral("data"), RobotOwnerProtocol::bytesToText(payload));
    return write(message);
}

bool RobotOwnerClient::sendFrame(const QByteArray& frame)
{
    QJsonObject message = request("cmd");
    message.insert(QStringLiteral("frame"), RobotOwnerProtocol::bytesToText(frame));
    return write(message);
}

bool RobotOwnerClient::startMonitor()
{
    // Does not wait for the reply; it arrives later through onReadyRead().
    return write(request("monitor"));
}

bool RobotOwnerClient::startWatch()
{
    // The reply to this makes dispatch() emit sigLinkState, so the client learns the present state
    // without waiting for a change.
    return write(request("watch"));
}

void RobotOwnerClient::stop()
{
    write(request("stop"));
    // Pushes the request out now rather than when the event loop next runs.
    m_pSocket->flush();
}

void RobotOwnerClient::holdReading(bool bHold)
{
    m_bHeld = bHold;
    // Lines kept back in m_pending or in the socket bring no new readyRead, so they are worked off
    // here.
    if (!bHold)
        onReadyRead();
}

// True means the message was handed to a connected socket, not that the owner has read it.
bool RobotOwnerClient::write(const QJsonObject& message)
{
    if (!isConnected())
        return false;
    m_pSocket->write(RobotOwnerProtocol::encode(message));
    return true;
}

// pWhy must not be null here, unlike in the public methods.
bool RobotOwnerClient::readLine(QJsonObject& message, int nWaitMs, QString* pWhy)
{
    const QDeadlineTimer deadline(qMax(0, nWaitMs));
    for (;;) {
        // The buffer is looked at before the deadline, so a whole line already received is
        // returned even with no time left or after the owner closed.
        m_pending += m_pSocket->readAll();
        const int nEnd = m_pending.indexOf('\n');
        if (nEnd >= 0) {
            const QByteArray line = m_pending.left(nEnd);
            m_pending.remove(0, nEnd + 1);
            return RobotOwnerProtocol::decode(line, message, pWhy);
        }
        // Reached only when no line end was found; it bounds what an endless line can pile up.
        if (m_pending.size() > RobotOwnerProtocol::kMaxLineBytes) {
            *pWhy = QStringLiteral("the owner sent a line longer than %1 bytes").arg(RobotOwnerProtocol::kMaxLineBytes);
            return false;
        }
        if (deadline.hasExpired() || !m_pSocket->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            *pWhy = m_pSocket->state() == QLocalSocket::ConnectedState
                ? QStringLiteral("no answer within %1 ms").arg(nWaitMs)
                : QStringLiteral("the connection closed");
            return false;
        }
    }
}

void RobotOwnerClient::onReadyRead()
{
    if (m_bAsking || m_bHeld)
        return;
    m_pending += m_pSocket->readAll();
    // m_bHeld is tested again for each line because a slot called from dispatch() may hold
    // reading; the lines behind then stay in m_pending.
    for (int nEnd = m_pending.indexOf('\n'); nEnd >= 0 && !m_bHeld; nEnd = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(nEnd);
        // Taken off before dispatch(), so that a slot that reads again does not meet the same line
        // twice.
        m_pending.remove(0, nEnd + 1);
        QJsonObject message;
        QString strWhy;
        if (!RobotOwnerProtocol::decode(line, message, &strWhy)) {
            emit sigOwnerGone(QStringLiteral("%1 sent a line that is %2").arg(ownerText(), strWhy));
            m_pSocket->abort();
            return;
        }
        dispatch(message);
    }
}

void RobotOwnerClient::dispatch(const QJsonObject& message)
{
    const QString strEvent = message.value(kEvent).toString();
    // Stored before any signal goes out, so a slot that calls status() sees what came with this
    // message.
    if (message.contains(QStringLiteral("status")))
        m_status = RobotOwnerProtocol::statusFromJson(message.value(QStringLiteral("status")).toObject());
    if (strEvent == QLatin1String("progress")) {
        emit sigProgress(static_cast<qint64>(message.value(QStringLiteral("bytes")).toDouble()),
                         static_cast<qint64>(message.value(QStringLiteral("total")).toDouble()),
                         message.value(QStringLiteral("chunks")).toInt(),
                         message.value(QStringLiteral("chunks-total")).toInt(),
                         static_cast<qint64>(message.value(QStringLiteral("ms-left")).toDouble()));
    } else if (strEvent == QLatin1String("finished")) {
        // Kept when the outcome's name is not known, so an unknown end does not count as done.
        RobotLink::Outcome outcome = RobotLink::Outcome::Stopped;
        RobotOwnerProtocol::outcomeFromName(message.value(QStringLiteral("outcome")).toString(), outcome);
        // A message without an error yields NoError, which clears the reason of an earlier job.
        m_lastSendError = RobotOwnerProtocol::errorFromJson(message.value(QStringLiteral("error")).toObject());
        emit sigSendFinished(outcome);
    } else if (strEvent == QLatin1String("refused")) {
        RobotLink::Refusal refusal = RobotLink::Refusal::Busy;
        RobotOwnerProtocol::refusalFromName(message.value(QStringLiteral("refusal")).toString(), refusal);
        emit sigRefused(refusal);
    } else if (strEvent == QLatin1String("bytes")) {
        QByteArray bytes;
        if (RobotOwnerProtocol::bytesFromText(message.value(QStringLiteral("data")), bytes))
            emit sigBytesReceived(bytes);
    } else if (strEvent == QLatin1String("link") || message.value(kReply).toString() == QLatin1String("watch")) {
        // Takes the state from m_status, which this message has just updated if it carried a
        // status.
        emit sigLinkState(m_status.bConnected);
    } else if (message.value(kReply).toString() == QLatin1String("error")) {
        // Only errors read outside ask() come here; ask() returns its own to the caller.
        emit sigOwnerGone(
            QStringLiteral("%1 refused: %2").arg(ownerText(), message.value(QStringLiteral("problem")).toString()));
    }
}
