/*
 * Runs a client while reading what it sends to the robot: runCtl starts the process and passes
 * receiveWhile a check of whether it still runs, which keeps the loop draining the port.
 */
#include "ClientRun.h"

#include "PtyRobotFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace ClientRun {

QByteArray receiveWhile(const PtyRobotFixture& robot, const std::function<bool()>& bBusy, int nGuardMs)
{
    QByteArray received;
    QElapsedTimer guard;
    guard.start();
    while (bBusy() && guard.elapsed() < nGuardMs) {
        received += robot.drainFromPort(20);
        QCoreApplication::processEvents();
    }
    // Bytes can still be waiting when bBusy() turns false, hence one more drain.
    return received + robot.drainFromPort(200);
}

CtlOutcome runCtl(const QString& strProgram, const PtyRobotFixture& robot, const QStringList& args, int nGuardMs)
{
    CtlOutcome outcome;
    QProcess ctl;
    ctl.start(strProgram, args);
    if (!ctl.waitForStarted(5000)) {
        qWarning("tavrelctl did not start: %s", qPrintable(ctl.errorString()));
        return outcome;
    }
    outcome.received = receiveWhile(
        robot,
        [&ctl]() {
            // A zero timeout does not block; it lets QProcess notice an exit before state() is
            // read.
            ctl.waitForFinished(0);
            return ctl.state() != QProcess::NotRunning;
        },
        nGuardMs);
    // Still running means the guard ran out: received is kept, nExitCode stays -1.
    if (ctl.state() != QProcess::NotRunning) {
        ctl.kill();
        ctl.waitForFinished(5000);
        qWarning("tavrelctl did not finish");
        return outcome;
    }
    // A non-zero exit code still counts as finished; a crash does not.
    outcome.bFinished = ctl.exitStatus() == QProcess::NormalExit;
    outcome.nExitCode = ctl.exitCode();
    outcome.strStderr = QString::fromUtf8(ctl.readAllStandardError()).trimmed();
    return outcome;
}

}  // namespace ClientRun
