#include "Robot/DeviceAccessProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The transports open nodes under TAVREL_DEV_ROOT; HID paths are absolute.
QString nodePath(const QString& strPort)
{
    if (QDir::isAbsolutePath(strPort))
        return strPort;
    const QString strRoot = qEnvironmentVariableIsEmpty("TAVREL_DEV_ROOT") ? QStringLiteral("/dev")
                                                                           : qEnvironmentVariable("TAVREL_DEV_ROOT");
    return strRoot + QLatin1Char('/') + strPort;
}

QString systemText(int nErrno)
{
    return QString::fromLocal8Bit(std::strerror(nErrno));
}

// "minicom (pid 4242)" for every other process with the node open.
QString holdersOf(const QString& strNode)
{
    const QString strTarget = QFileInfo(strNode).canonicalFilePath();
    if (strTarget.isEmpty())
        return QString();
    QStringList holders;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QString strSelf = QString::number(getpid());
    for (const QString& strPid : pids) {
        bool bNumber = false;
        strPid.toInt(&bNumber);
        if (!bNumber || strPid == strSelf)
            continue;
        const QString strFdDir = QStringLiteral("/proc/%1/fd").arg(strPid);
        const QStringList fds = QDir(strFdDir).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files);
        for (const QString& strFd : fds) {
            if (QFile::symLinkTarget(strFdDir + QLatin1Char('/') + strFd) != strTarget)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(strPid));
            const QString strName = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                                                    : QStringLiteral("?");
            holders << QStringLiteral("%1 (pid %2)").arg(strName, strPid);
            break;
        }
    }
    return holders.join(QStringLiteral(", "));
}

void setProblem(RobotLinkStatus& status, RobotLinkStatus::Problem problem, int nErrno)
{
    status.problem = problem;
    status.strSystemReason = systemText(nErrno);
}

} // namespace

void ProbeDeviceAccess(RobotLinkStatus& status)
{
    const QString strNode = nodePath(status.device.strPort);
    const QByteArray path = QFile::encodeName(strNode);
    if (access(path.constData(), F_OK) != 0) {
        setProblem(status, RobotLinkStatus::NodeMissing, errno);
        return;
    }
    const int nFd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0) {
        const int nErrno = errno;
        if (nErrno == EACCES || nErrno == EPERM)
            setProblem(status, RobotLinkStatus::NoPermission, nErrno);
        else if (nErrno == EBUSY)
            setProblem(status, RobotLinkStatus::Busy, nErrno);
        else
            setProblem(status, nErrno == ENOENT ? RobotLinkStatus::NodeMissing : RobotLinkStatus::OpenFailed, nErrno);
    } else {
        // The transports lock the node for themselves; a lock held elsewhere
        // is another program using the robot.
        if (flock(nFd, LOCK_EX | LOCK_NB) != 0)
            setProblem(status, RobotLinkStatus::Busy, errno);
        else
            status.problem = RobotLinkStatus::OpenFailed;
        close(nFd);
    }
    if (status.problem == RobotLinkStatus::Busy)
        status.strHolder = holdersOf(strNode);
    else if (status.problem == RobotLinkStatus::OpenFailed && status.strSystemReason.isEmpty())
        status.strSystemReason = QStringLiteral("it opens now; it was busy or not ready a moment ago");
}
