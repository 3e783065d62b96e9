/*
 * Runs one child process of this same program per robot, starts them together and reports for
 * them. Each child says on stderr that it is ready; once all have, one start time on the monotonic
 * clock goes to each on stdin, while closing stdin without it calls the start off. run() serves
 * events until the count of running children is zero, and the handlers do the work meanwhile. The
 * released and called-off flags decide what a failure or a Unix signal does, and summary() turns
 * the children's statuses into one message and exit status.
 */
#include "CtlTogether.h"

#include "CtlExit.h"
#include "CtlText.h"
#include "UnixSignalWatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

namespace {

// The time from "go" to the start: enough for every robot's tavrelctl to
// read it and sleep until then, whatever the scheduler does meanwhile.
const int kGoLeadMs = 100;

QString nameOf(const RobotDevice& device)
{
    return device.strSerialNumber.isEmpty() ? device.node() : device.strSerialNumber;
}

}  // namespace

CtlTogether::CtlTogether(UnixSignalWatcher& signalWatcher, const QStringList& globalArgs,
                         const QStringList& commandArgs, QObject* parent)
    : QObject(parent)
    , m_signalWatcher(signalWatcher)
    , m_globalArgs(globalArgs)
    , m_commandArgs(commandArgs)
    , m_bTerminal(isatty(STDERR_FILENO) == 1)
{
}

// The processes have no parent object, so they and their Robot are freed here. After a completed
// run() none is running any more and the kill is skipped.
CtlTogether::~CtlTogether()
{
    for (Robot* pRobot : qAsConst(m_robots)) {
        if (pRobot->pProcess->state() != QProcess::NotRunning) {
            pRobot->pProcess->kill();
            pRobot->pProcess->waitForFinished(5000);
        }
        delete pRobot->pProcess;
        delete pRobot;
    }
}

// m_robots is filled here and never cleared, so one object serves one run. An empty list starts
// nothing and returns success.
int CtlTogether::run(const QList<RobotDevice>& robots)
{
    for (const RobotDevice& device : robots) {
        auto* pRobot = new Robot;
        pRobot->device = device;
        pRobot->strName = nameOf(device);
        m_robots << pRobot;
    }
    QEventLoop loop;
    connect(&m_signalWatcher, &UnixSignalWatcher::sigUnixSignal, this, [this](int nSignal) {
        m_nSignal = nSignal;
        // Not released yet: nothing is sent. Released: each stops as it
        // would alone.
        if (!m_bReleased)
            m_bCalledOff = true;
        signalAll(nSignal);
    });
    startAll();
    while (m_nRunning > 0)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return summary();
}

void CtlTogether::startAll()
{
    for (Robot* pRobot : qAsConst(m_robots)) {
        Robot& robot = *pRobot;
        robot.pProcess = new QProcess;
        QStringList args = m_globalArgs;
        args << QStringLiteral("--device") << robot.device.nodePath() << QStringLiteral("--go-on-stdin")
             << m_commandArgs;
        // The handlers keep pRobot itself: each Robot stays on the heap until the destructor, so
        // the pointer outlives this loop.
        connect(robot.pProcess, &QProcess::readyReadStandardError, this, [this, pRobot] { onOutput(*pRobot, true); });
        connect(robot.pProcess, &QProcess::readyReadStandardOutput, this, [this, pRobot] { onOutput(*pRobot, false); });
        connect(robot.pProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, pRobot] { onFinished(*pRobot); });
        // A process that never started never finishes: count it as ended.
        connect(robot.pProcess, &QProcess::errorOccurred, this, [this, pRobot](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            pRobot->strLastError = QStringLiteral("tavrelctl did not start: ") + pRobot->pProcess->errorString();
            onFinished(*pRobot);
        });
        robot.pProcess->start(QCoreApplication::applicationFilePath(), args);
        ++m_nRunning;
    }
}

// A read can end anywhere in a line, so what follows the last newline waits in partial for the
// next call: "tavrelctl: re" and then "ady\n" make one ready line. Converting whole lines also
// keeps a multi-byte character from being cut in two.
void CtlTogether::onOutput(Robot& robot, bool bErrors)
{
    QByteArray& partial = bErrors ? robot.errPartial : robot.outPartial;
    partial += bErrors ? robot.pProcess->readAllStandardError() : robot.pProcess->readAllStandardOutput();
    int nStart = 0;
    for (int nEnd = partial.indexOf('\n'); nEnd >= 0; nEnd = partial.indexOf('\n', nStart)) {
        // A progress line rewritten in place ends at its last rewrite.
        QString strLine = QString::fromUtf8(partial.mid(nStart, nEnd - nStart));
        // "10%\r20%" leaves "20%"; without a \r, lastIndexOf() gives -1 and the whole line stays.
        strLine = strLine.mid(strLine.lastIndexOf(QLatin1Char('\r')) + 1).trimmed();
        nStart = nEnd + 1;
        if (bErrors && strLine == QLatin1String("tavrelctl: ready")) {
            robot.bReady = true;
            releaseWhenAllReady();
            continue;
        }
        if (strLine.isEmpty())
            continue;
        qint64 nSent = 0;
        qint64 nTotal = 0;
        qint64 nMsLeft = 0;
        if (bErrors && TransferProgress::parseParentLine(strLine, &nSent, &nTotal, &nMsLeft)) {
            showProgress(robot, nSent, nTotal, nMsLeft);
            continue;
        }
        endProgressLine();
        if (bErrors && strLine.startsWith(QLatin1String("tavrelctl: "))) {
            // 11 is the length of "tavrelctl: ". The latest such line is the reason summary()
            // gives if this robot fails.
            strLine = strLine.mid(11);
            robot.strLastError = strLine;
        }
        const QString strShown = robot.strName + QStringLiteral(": ") + strLine;
        if (bErrors)
            CtlText::printStatus(strShown + QLatin1Char('\n'));
        else
            CtlText::printLine(strShown);
    }
    partial.remove(0, nStart);
}

void CtlTogether::onFinished(Robot& robot)
{
    // Output still unread is taken first: the last error line may be in it, and summary() needs
    // it.
    onOutput(robot, true);
    onOutput(robot, false);
    // A process that failed to start still reports a normal exit with code 0, so without the look
    // at error() it would count as a success.
    robot.nStatus =
        robot.pProcess->exitStatus() == QProcess::NormalExit && robot.pProcess->error() != QProcess::FailedToStart
        ? robot.pProcess->exitCode()
        : kExitLinkFailed;
    --m_nRunning;
    if (robot.nStatus == kExitSuccess)
        return;
    if (!m_bReleased) {
        // Refused before anything was sent: the others send nothing either.
        m_bCalledOff = true;
        for (Robot* pOther : qAsConst(m_robots))
            pOther->pProcess->closeWriteChannel();
    } else if (m_bTogetherOrNone) {
        // Marked before the signal goes out, while state() still tells who was running; the robot
        // that failed has already ended and is not marked here. An earlier mark is kept when this
        // runs again for those stopped.
        for (Robot* pOther : qAsConst(m_robots))
            pOther->bStoppedForOthers = pOther->bStoppedForOthers || pOther->pProcess->state() == QProcess::Running;
        signalAll(SIGINT);
    }
}

void CtlTogether::releaseWhenAllReady()
{
    // Runs at each ready line, but only the one that completes the set gets past the checks; after
    // a call-off a late one releases nobody.
    if (m_bReleased || m_bCalledOff)
        return;
    for (const Robot* pRobot : qAsConst(m_robots)) {
        if (!pRobot->bReady)
            return;
    }
    m_bReleased = true;
    // With 100 ms of lead, a start 40 ms away moves to 100 ms from now and one 10 s away stays.
    // All get the same number, so the order of the writes does not matter.
    CtlStartTime start = m_start;
    start.notBefore(kGoLeadMs);
    const QByteArray go = "go " + QByteArray::number(start.monotonicNanoseconds()) + '\n';
    for (Robot* pRobot : qAsConst(m_robots)) {
        pRobot->pProcess->write(go);
        // QProcess closes the channel only after the pending line is written.
        pRobot->pProcess->closeWriteChannel();
    }
}

void CtlTogether::showProgress(Robot& robot, qint64 nSent, qint64 nTotal, qint64 nMsLeft)
{
    if (!m_bTerminal) {
        // Compared before nTotal is stored below: a changed total needs a fresh TransferProgress,
        // which is built for one total.
        if (!robot.pLines || robot.nTotal != nTotal) {
            robot.pLines.reset(new TransferProgress(nTotal, TransferProgress::Style::Lines));
            robot.pLines->setPrefix(robot.strName + QStringLiteral(": "));
        }
    }
    robot.nSent = nSent;
    robot.nTotal = nTotal;
    robot.nMsLeft = nMsLeft;
    if (robot.pLines) {
        robot.pLines->update(nSent, nMsLeft);
        return;
    }
    QString strText = combinedProgressText();
    // Blanks over what a longer line before left on the terminal.
    const int nWidth = strText.size();
    // A 30-character line after one of 34 gets 4 blanks. nWidth is the length without them, or the
    // padding would never shrink.
    strText += QString(qMax(0, m_nProgressWidth - nWidth), QLatin1Char(' '));
    m_nProgressWidth = nWidth;
    CtlText::printStatus(QLatin1Char('\r') + strText);
    m_bProgressShown = true;
}

QString CtlTogether::combinedProgressText() const
{
    QStringList parts;
    qint64 nMsLeft = 0;
    for (const Robot* pRobot : m_robots) {
        if (pRobot->nTotal < 0) {
            parts << pRobot->strName + QStringLiteral("   -");
            continue;
        }
        // A total of 0 counts as complete, which also avoids a division by zero.
        const qint64 nPercent = pRobot->nTotal > 0 ? pRobot->nSent * 100 / pRobot->nTotal : 100;
        parts << QStringLiteral("%1 %2%").arg(pRobot->strName).arg(nPercent, 3);
        nMsLeft = qMax(nMsLeft, pRobot->nMsLeft);
    }
    // The robots send side by side, so the longest remaining time is shown, rounded up: 8001 ms
    // reads 9 s.
    return parts.join(QStringLiteral("  ")) + QStringLiteral("  %1 s left").arg((nMsLeft + 999) / 1000);
}

void CtlTogether::endProgressLine()
{
    if (!m_bProgressShown)
        return;
    CtlText::printStatus(QStringLiteral("\n"));
    m_bProgressShown = false;
    // The next progress line starts on an empty row and has nothing to blank out.
    m_nProgressWidth = 0;
}

void CtlTogether::signalAll(int nSignal)
{
    for (Robot* pRobot : qAsConst(m_robots)) {
        // processId() is 0 once a process has ended, and kill() with 0 would signal our own
        // process group.
        if (pRobot->pProcess->state() == QProcess::Running)
            ::kill(static_cast<pid_t>(pRobot->pProcess->processId()), nSignal);
    }
}

// 0 when every robot got everything; else the worst status, with one line
// naming each robot that did not.
int CtlTogether::summary()
{
    endProgressLine();
    int nWorst = kExitSuccess;
    QStringList failed;
    QList<const Robot*> robots;
    // Those that failed by themselves first, then those stopped with them.
    for (const Robot* pRobot : m_robots) {
        if (!pRobot->bStoppedForOthers)
            robots << pRobot;
    }
    for (const Robot* pRobot : m_robots) {
        if (pRobot->bStoppedForOthers)
            robots << pRobot;
    }
    for (const Robot* pRobot : robots) {
        if (pRobot->nStatus == kExitSuccess)
            continue;
        // The numerically largest status counts as the worst. It is returned only if nothing was
        // released; after a release any failure becomes kExitLinkFailed.
        nWorst = qMax(nWorst, pRobot->nStatus);
        failed << pRobot->strName + QStringLiteral(" (")
                + (pRobot->strLastError.isEmpty() ? QStringLiteral("status %1").arg(pRobot->nStatus)
                                                  : pRobot->strLastError)
                + QLatin1Char(')');
    }
    if (failed.isEmpty())
        return kExitSuccess;
    if (!m_bReleased)
        CtlText::printError(QStringLiteral("nothing was sent to any robot: %1").arg(failed.join(QStringLiteral("; "))));
    else
        CtlText::printError(QStringLiteral("%1 of %2 robots did not get everything: %3")
                                .arg(QString::number(failed.size()), QString::number(m_robots.size()),
                                     failed.join(QStringLiteral("; "))));
    // A robot refused before the start (absent, busy) is told as such.
    return m_bReleased ? kExitLinkFailed : nWorst;
}
