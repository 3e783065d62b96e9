#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class PtyRobotFixture;

// A client of the robot run to its end while the robot reads: what the
// window's panel or tavrelctl put on the wire, shared by the tests that
// compare clients.
namespace ClientRun {

// The bytes the robot read while bBusy() held (up to nGuardMs, which only
// catches hangs), the event loop running meanwhile, and a little after.
QByteArray receiveWhile(const PtyRobotFixture& robot, const std::function<bool()>& bBusy, int nGuardMs);

struct CtlOutcome {
    bool bFinished = false;  // false: it did not start or end within the guard
    int nExitCode = -1;
    QString strStderr;
    QByteArray received;  // what the robot read meanwhile
};
// tavrelctl (TAVRELCTL_BIN) with args; the fixture points it at its tree
// through the environment, which the tool inherits.
CtlOutcome runCtl(const QString& strProgram, const PtyRobotFixture& robot, const QStringList& args, int nGuardMs);

}  // namespace ClientRun
