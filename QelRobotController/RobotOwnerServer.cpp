/*
 * Lets other processes run jobs on the one RobotLink the owner holds, and watch it, over a local
 * socket. Once listen succeeds, the event loop drives the rest: a checked connection becomes an
 * OwnerClientConnection, its requests reach onRequest, and jobs go through takeJob into m_queue.
 * startNext moves the head of the queue onto the link, whose progress and finish signals are
 * relayed to that job's client. m_bRunning, m_pRunning and m_strRunning together describe the
 * single client job on the link and change as a set. Monitor and watch events come from a second
 * RobotLink, created on first demand.
 */
#include "RobotOwnerServer.h"

#include "RobotLogging.h"
#include "RobotOwnerProtocol.h"
#include "private/OwnerClientConnection.h"
#include "private/OwnerEndpoint.h"
#include "private/RobotOwnerServerPrivate.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLocalSocket>

#include <utility>
#include <QJsonArray>
#include <QLocalSocket>

namespace {

// A job waiting for the owner's own job (or another link's) looks again this
// often; the owner's own ends are heard at once.
const int kRetryMs = 50;

// Read from incoming requests and written back in error replies, so a client can tell which
// request failed.
const QString kRequest = QStringLiteral("request");

}  // namespace

// Wires up the private object only; no client can connect until listen has succeeded.
RobotOwnerServer::RobotOwnerServer(RobotLink& link, const QString& strProgram, QObject* parent)
    : QObject(parent)
    , d(new RobotOwnerServerPrivate(this, link, strProgram))
{
}

RobotOwnerServer::~RobotOwnerServer() = default;

bool RobotOwnerServer::listen(QString* pWhy)
{
    // Doubles as the result: success is an empty strWhy at the end, so each failing step has to
    // leave a reason here.
    QString strWhy;
    const QString strFolder = OwnerSocketFolder(true, &strWhy);
    if (!strFolder.isEmpty()) {
        // Sockets of owners that are gone would be tried by every client.
        OwnerSocketNames(strFolder, true);
        const QString strName = OwnerSocketName(strFolder, QCoreApplication::applicationPid());
        // A socket file left by a crashed process that had the same pid would make listen fail on
        // Unix, so it is removed first.
        QLocalServer::removeServer(strName);
        // Has to precede listen, because the access option is applied when the socket is created.
        d->m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!d->m_server.listen(strName))
            strWhy = QStringLiteral("cannot listen on %1: %2").arg(strName, d->m_server.errorString());
    }
    if (pWhy)
        *pWhy = strWhy;
    if (!strWhy.isEmpty())
        qCWarning(lcRobotOwner).noquote() << "not serving other programs:" << strWhy;
    return strWhy.isEmpty();
}

QString RobotOwnerServer::socketName() const
{
    return d->m_server.fullServerName();
}

void RobotOwnerServer::setRaisable(bool bRaisable)
{
    d->m_bRaisable = bRaisable;
}

QString RobotOwnerServer::runningClient() const
{
    // The text was copied when the job started, so it stays usable after the client itself has
    // gone.
    return d->m_bRunning ? d->m_strRunning : QString();
}

int RobotOwnerServer::clientCount() const
{
    return d->m_clients.size();
}

RobotOwnerServerPrivate::RobotOwnerServerPrivate(RobotOwnerServer* pServer, RobotLink& link, const QString& strProgram)
    : q(pServer)
    , m_link(link)
    , m_strProgram(strProgram)
{
    connect(&m_server, &QLocalServer::newConnection, this, &RobotOwnerServerPrivate::onNewConnection);
    connect(&m_link, &RobotLink::sigProgress, this, &RobotOwnerServerPrivate::onLinkProgress);
    // Hears the end of the owner's own jobs too, which is what lets a waiting client job start at
    // once.
    connect(&m_link, &RobotLink::sigSendFinished, this, &RobotOwnerServerPrivate::onLinkFinished);
    // startNext arms it again each time it finds the link busy, so nothing polls while the queue
    // is empty.
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &RobotOwnerServerPrivate::startNext);
}

RobotOwnerServerPrivate::~RobotOwnerServerPrivate()
{
    // Closed first so that no new client arrives during teardown. The link belongs to the owner
    // and is stopped only if a client's job is on it; the owner's own job carries on.
    m_server.close();
    if (m_bRunning)
        m_link.stop();
    // The member list is emptied before the deletions, so code that walks m_clients meanwhile
    // finds no pointer to a deleted connection.
    const QList<OwnerClientConnection*> clients = m_clients;
    m_clients.clear();
    qDeleteAll(clients);
}

// ---- connections ----

void RobotOwnerServerPrivate::onNewConnection()
{
    // Several connections may be pending by the time this slot runs, so it takes them until none
    // is left.
    while (QLocalSocket* pSocket = m_server.nextPendingConnection()) {
        qint64 nPid = 0;
        QString strWhy;
        if (!LocalPeerIsThisUser(pSocket->socketDescriptor(), &nPid, &strWhy)) {
            // Nothing is said to another user's program, not even who we are.
            qCWarning(lcRobotOwner).noquote() << "refused a connection from pid" << nPid << "because" << strWhy;
            emit q->sigClientNote(QStringLiteral("refused pid %1: %2").arg(nPid).arg(strWhy));
            pSocket->abort();
            pSocket->deleteLater();
            continue;
        }
        auto* pClient = new OwnerClientConnection(pSocket, ProcessText(nPid), this);
        m_clients << pClient;
        // Connected before the greeting goes out, so that a drop or a backlog signalled by that
        // first send is already handled.
        connect(pClient, &OwnerClientConnection::sigRequest, this, &RobotOwnerServerPrivate::onRequest);
        connect(pClient, &OwnerClientConnection::sigGone, this, &RobotOwnerServerPrivate::onClientGone);
        connect(pClient, &OwnerClientConnection::sigBehind, this, &RobotOwnerServerPrivate::followWatchers);
        pClient->send(RobotOwnerProtocol::greeting(m_strProgram, QCoreApplication::applicationPid()));
    }
}

void RobotOwnerServerPrivate::onClientGone(OwnerClientConnection* pClient, const QString& strWhy)
{
    // Off the list first, so followWatchers below no longer counts its flags. The object must
    // outlive this slot, which runs from its own signal and still calls who(); hence deleteLater
    // rather than delete.
    m_clients.removeAll(pClient);
    stopFor(pClient);
    if (!strWhy.isEmpty())
        emit q->sigClientNote(QStringLiteral("%1 dropped: %2").arg(pClient->who(), strWhy));
    followWatchers();
    pClient->deleteLater();
}

void RobotOwnerServerPrivate::reply(OwnerClientConnection* pClient, const QString& strReply, QJsonObject fields)
{
    // Inserted last, so it replaces any "reply" already in fields. fields is a copy, and the
    // caller's object is unchanged.
    fields.insert(QStringLiteral("reply"), strReply);
    pClient->send(fields);
}

void RobotOwnerServerPrivate::problem(OwnerClientConnection* pClient, const QString& strRequest,
                                      const QString& strProblem)
{
    pClient->send(QJsonObject{{QStringLiteral("reply"), QStringLiteral("error")},
                              {kRequest, strRequest},
                              {QStringLiteral("problem"), strProblem}});
}

// ---- requests ----

void RobotOwnerServerPrivate::onRequest(OwnerClientConnection* pClient, const QJsonObject& request)
{
    // A missing or non-text request name becomes an empty string and ends in the error branch at
    // the bottom.
    const QString strRequest = request.value(kRequest).toString();
    if (strRequest == QLatin1String("list")) {
        QJsonArray held;
        QJsonArray present;
        // The list has one entry at most, the link's own device, and is empty while the link is
        // not connected.
        if (m_link.isConnected())
            held.append(RobotOwnerProtocol::toJson(m_link.status().device));
        for (const RobotDevice& device : RobotDevice::present())
            present.append(RobotOwnerProtocol::toJson(device));
        reply(pClient, strRequest, QJsonObject{{QStringLiteral("held"), held}, {QStringLiteral("present"), present}});
    } else if (strRequest == QLatin1String("status")) {
        reply(pClient, strRequest,
              QJsonObject{{QStringLiteral("status"), RobotOwnerProtocol::toJson(m_link.status())}});
    } else if (strRequest == QLatin1String("cmd") || strRequest == QLatin1String("send-data")
               || strRequest == QLatin1String("send-file")) {
        // No reply is sent here: takeJob reports a bad request itself, and an accepted job is
        // answered by its events (queued, started, refused, finished).
        if (takeJob(pClient, request))
            startNext();
    } else if (strRequest == QLatin1String("monitor") || strRequest == QLatin1String("watch")) {
        (strRequest == QLatin1String("monitor") ? pClient->bMonitor : pClient->bWatch) = true;
        // The flags add up, so a client may monitor and watch at once; "stop" clears both.
        followWatchers();
        reply(pClient, strRequest,
              QJsonObject{{QStringLiteral("status"), RobotOwnerProtocol::toJson(m_link.status())}});
    } else if (strRequest == QLatin1String("stop")) {
        // Ends the client's watching as well as its jobs. Queued jobs get their finished event
        // before this reply; the one on the link gets it when the link reports its end, which may
        // be later.
        pClient->bMonitor = pClient->bWatch = false;
        followWatchers();
        stopFor(pClient);
        reply(pClient, strRequest);
    } else if (strRequest == QLatin1String("raise") && m_bRaisable) {
        emit q->sigRaiseRequested(request.value(QStringLiteral("device")).toString());
        reply(pClient, strRequest);
    } else {
        // "raise" also lands here while the owner has not declared itself raisable.
        problem(pClient, strRequest,
                QStringLiteral("%1 does not take the request \"%2\"").arg(m_strProgram, strRequest));
    }
}

bool RobotOwnerServerPrivate::takeJob(OwnerClientConnection* pClient, const QJsonObject& request)
{
    // Checks the fields before anything is queued; the first problem found is reported and the
    // queue stays as it was.
    Job job;
    job.pClient = pClient;
    job.strRequest = request.value(kRequest).toString();
    const bool bFile = job.strRequest == QLatin1String("send-file");
    const bool bFrame = job.strRequest == QLatin1String("cmd");
    // "cmd" is both a request, carrying a whole frame under "frame", and a field, the command
    // number of the two other jobs.
    const QString strBytesField = bFrame ? QStringLiteral("frame") : QStringLiteral("data");
    // A "cmd" request needs no number, so without one -1 is what sigClientJobStarted later
    // reports.
    job.nCmdId = request.value(QStringLiteral("cmd")).toInt(-1);
    job.nParam = request.value(QStringLiteral("param")).toInt(0);
    job.strName = request.value(QStringLiteral("name")).toString();
    job.bAnnounce = request.value(QStringLiteral("announce")).toBool(false);
    QString strProblem;
    if (hasJob(pClient))
        strProblem = QStringLiteral("a job of this client is already running; wait for its end or stop it");
    else if (!RobotOwnerProtocol::bytesFromText(request.value(strBytesField), job.bytes))
        strProblem = QStringLiteral("\"%1\" must be the bytes in base64").arg(strBytesField);
    else if (!bFrame && !request.value(QStringLiteral("cmd")).isDouble())
        strProblem = QStringLiteral("\"cmd\" must be a number");
    else if (bFile && job.strName.isEmpty())
        strProblem = QStringLiteral("\"name\" must be the file's name");
    if (!strProblem.isEmpty()) {
        problem(pClient, job.strRequest, strProblem);
        return false;
    }
    m_queue << job;
    // The new job is already in the queue, hence the minus one: with one job running and one
    // waiting, the size is 2 and "ahead" is 2 - 1 + 1 = 2. A job alone in the queue gets no such
    // event, even if it must wait for the owner's own job.
    if (m_bRunning || m_queue.size() > 1)
        pClient->send(QJsonObject{{QStringLiteral("event"), QStringLiteral("queued")},
                                  {QStringLiteral("ahead"), m_queue.size() - 1 + (m_bRunning ? 1 : 0)}});
    return true;
}

bool RobotOwnerServerPrivate::hasJob(const OwnerClientConnection* pClient) const
{
    // A job leaves m_queue before it runs, so both places have to be checked to keep each client
    // to one job.
    if (m_bRunning && m_pRunning == pClient)
        return true;
    for (const Job& job : m_queue) {
        if (job.pClient == pClient)
            return true;
    }
    return false;
}

// ---- jobs ----

void RobotOwnerServerPrivate::startNext()
{
    // Goes round again only past a job whose client is gone or that the link refused; a started
    // job sets m_bRunning and ends the loop.
    while (!m_bRunning && !m_queue.isEmpty()) {
        // The owner's own job, or one of another link of this process: the
        // robot takes one stream.
        if (m_link.isSending() || RobotLink::isAnySendRunning()) {
            // The job is still at the head of the queue, so waiting does not cost it its turn.
            m_retry.start();
            return;
        }
        const Job job = m_queue.takeFirst();
        if (!job.pClient || job.pClient->isGone())
            continue;
        RobotLink::Refusal refusal = RobotLink::Refusal::None;
        // The running state is set only after the link has accepted the job, so a refusal leaves
        // nothing to undo and the next job is tried right away.
        if (!startOnLink(job, refusal)) {
            job.pClient->send(QJsonObject{{QStringLiteral("event"), QStringLiteral("refused")},
                                          {QStringLiteral("refusal"), RobotOwnerProtocol::refusalName(refusal)},
                                          {QStringLiteral("exit-status"), RobotOwnerProtocol::exitStatus(refusal)},
                                          {QStringLiteral("status"), RobotOwnerProtocol::toJson(m_link.status())}});
            continue;
        }
        m_bRunning = true;
        m_pRunning = job.pClient;
        m_strRunning = job.pClient->who();
        job.pClient->send(QJsonObject{{QStringLiteral("event"), QStringLiteral("started")}});
        emit q->sigClientJobStarted(m_strRunning, job.strName, job.nCmdId, job.bytes.size());
    }
}

bool RobotOwnerServerPrivate::startOnLink(const Job& job, RobotLink::Refusal& refusal)
{
    // The raw frame is the fallback at the end, since onRequest lets only three kinds of job into
    // the queue.
    if (job.strRequest == QLatin1String("send-file"))
        return m_link.sendFile(job.nCmdId, job.bytes, job.strName, job.bAnnounce, &refusal);
    if (job.strRequest == QLatin1String("send-data"))
        return m_link.sendData(job.nCmdId, job.bytes, job.nParam, &refusal);
    return m_link.sendFrame(job.bytes, &refusal);
}

void RobotOwnerServerPrivate::onLinkProgress(qint64 nBytes, qint64 nTotal, int nChunks, int nChunksTotal,
                                             qint64 nMsLeft)
{
    // The link also signals progress for the owner's own jobs, when m_bRunning is false.
    // m_pRunning can be null when the client left before its job ended.
    if (!m_bRunning || !m_pRunning)
        return;
    m_pRunning->send(QJsonObject{{QStringLiteral("event"), QStringLiteral("progress")},
                                 {QStringLiteral("bytes"), nBytes},
                                 {QStringLiteral("total"), nTotal},
                                 {QStringLiteral("chunks"), nChunks},
                                 {QStringLiteral("chunks-total"), nChunksTotal},
                                 {QStringLiteral("ms-left"), nMsLeft}});
}

void RobotOwnerServerPrivate::onLinkFinished(RobotLink::Outcome outcome)
{
    // For the end of an owner's own job there is nobody to tell here; only the next start is
    // scheduled.
    if (m_bRunning) {
        if (m_pRunning)
            m_pRunning->send(QJsonObject{{QStringLiteral("event"), QStringLiteral("finished")},
                                         {QStringLiteral("outcome"), RobotOwnerProtocol::outcomeName(outcome)},
                                         {QStringLiteral("exit-status"), RobotOwnerProtocol::exitStatus(outcome)},
                                         {QStringLiteral("error"), RobotOwnerProtocol::toJson(m_link.lastSendError())},
                                         {QStringLiteral("status"), RobotOwnerProtocol::toJson(m_link.status())}});
        // Reset before the signal, so a slot that calls runningClient() already gets an empty
        // name; std::exchange empties m_strRunning while handing its old text to the signal.
        m_bRunning = false;
        m_pRunning = nullptr;
        emit q->sigClientJobFinished(std::exchange(m_strRunning, QString()), outcome);
    }
    // After everyone heard of this end: the next job's start is news of its own.
    QTimer::singleShot(0, this, &RobotOwnerServerPrivate::startNext);
}

void RobotOwnerServerPrivate::stopFor(OwnerClientConnection* pClient)
{
    // Runs backwards so that removeAt shifts only entries already visited. Entries whose client is
    // null are dropped on the way, whichever client this call is for.
    for (int i = m_queue.size() - 1; i >= 0; --i) {
        if (m_queue.at(i).pClient == pClient || !m_queue.at(i).pClient) {
            // A queued job never reached the link, so its finished event is made here and carries
            // only the outcome.
            if (m_queue.at(i).pClient && !pClient->isGone())
                pClient->send(QJsonObject{
                    {QStringLiteral("event"), QStringLiteral("finished")},
                    {QStringLiteral("outcome"), RobotOwnerProtocol::outcomeName(RobotLink::Outcome::Stopped)}});
            m_queue.removeAt(i);
        }
    }
    // Only asks the link to stop: m_bRunning stays set until onLinkFinished, so no other job can
    // start in between.
    if (m_bRunning && m_pRunning == pClient)
        stopRunning(pClient->isGone());
}

void RobotOwnerServerPrivate::stopRunning(bool bClientGone)
{
    // Nobody waits for the copies of a chunk a client gone asked for.
    if (bClientGone)
        m_link.stopBeforeNextFrame();
    else
        m_link.stop();
}

// ---- monitor and watch ----

void RobotOwnerServerPrivate::followWatchers()
{
    // Worked out afresh from all clients on each call, so one client's stop does not end the
    // watching of another. It has to run after each change of the flags, the client list or a
    // client's backlog.
    bool bMonitor = false;
    bool bWatch = false;
    for (const OwnerClientConnection* pClient : qAsConst(m_clients)) {
        bMonitor = bMonitor || pClient->bMonitor;
        bWatch = bWatch || pClient->bWatch;
    }
    if ((bMonitor || bWatch) && !m_pObserver) {
        // Kept once made, even when the last watcher leaves; then only its receiving is switched
        // off.
        m_pObserver.reset(new RobotLink);
        connect(m_pObserver.get(), &RobotLink::sigBytesReceived, this, &RobotOwnerServerPrivate::onObservedBytes);
        connect(m_pObserver.get(), &RobotLink::sigLinkState, this, &RobotOwnerServerPrivate::onObservedState);
    }
    if (!m_pObserver)
        return;
    // A monitor behind holds the robot's bytes on the line, as a link does
    // for its own slow reader; the others wait with it.
    bool bBehind = false;
    for (const OwnerClientConnection* pClient : qAsConst(m_clients))
        bBehind = bBehind || (pClient->bMonitor && pClient->isBehind());
    if (m_pObserver->isReceiveHeld() != bBehind)
        m_pObserver->holdReceiving(bBehind);
    // A client that only watches needs the observer for its link events but not the robot's bytes,
    // so receiving follows the monitors alone.
    if (m_pObserver->isReceiving() != bMonitor)
        m_pObserver->setReceiving(bMonitor);
}

void RobotOwnerServerPrivate::onObservedBytes(const QByteArray& bytes)
{
    const QJsonObject event{{QStringLiteral("event"), QStringLiteral("bytes")},
                            {QStringLiteral("data"), RobotOwnerProtocol::bytesToText(bytes)}};
    // Iterates over a copy, because a send that ends in onClientGone changes m_clients. The
    // pointers in the copy stay valid, as that slot only deletes later.
    const QList<OwnerClientConnection*> clients = m_clients;
    for (OwnerClientConnection* pClient : clients) {
        if (pClient->bMonitor)
            pClient->send(event);
    }
}

void RobotOwnerServerPrivate::onObservedState(bool bConnected)
{
    // The status is that of the observer, whose state change this is, and not of m_link.
    const QJsonObject event{{QStringLiteral("event"), QStringLiteral("link")},
                            {QStringLiteral("connected"), bConnected},
                            {QStringLiteral("status"), RobotOwnerProtocol::toJson(m_pObserver->status())}};
    const QList<OwnerClientConnection*> clients = m_clients;
    for (OwnerClientConnection* pClient : clients) {
        if (pClient->bMonitor || pClient->bWatch)
            pClient->send(event);
    }
}
