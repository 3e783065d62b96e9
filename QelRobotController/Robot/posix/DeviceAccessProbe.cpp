#include "Robot/DeviceAccessProbe.h"
#include "Robot/ForeignCallError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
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

// What the node is when it is not a terminal ("it is a regular file, not a
// terminal"), else nothing.
QString notATerminal(int nFd)
{
    struct stat info {};
    if (fstat(nFd, &info) != 0 || isatty(nFd))
        return QString();
    const char* pszWhat = S_ISREG(info.st_mode)    ? "a regular file"
                        : S_ISFIFO(info.st_mode)   ? "a FIFO"
                        : S_ISSOCK(info.st_mode)   ? "a socket"
                        : S_ISDIR(info.st_mode)    ? "a folder"
                        : S_ISCHR(info.st_mode)    ? "a character device"
                                                   : "not a device";
    return QStringLiteral("it is %1, not a terminal").arg(QLatin1String(pszWhat));
}

// Right after the failed call, while errno is still its.
void setProblem(RobotLinkStatus& status, RobotLinkStatus::Problem problem)
{
    status.problem = problem;
    status.systemError = LastForeignCallError();
}

} // namespace

void ProbeDeviceAccess(RobotLinkStatus& status)
{
    const QString strNode = nodePath(status.device.strPort);
    const QByteArray path = QFile::encodeName(strNode);
    if (access(path.constData(), F_OK) != 0) {
        // A node behind a folder we may not search is there, but not ours.
        setProblem(status, errno == EACCES ? RobotLinkStatus::NoPermission : RobotLinkStatus::NodeMissing);
        return;
    }
    const int nFd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0) {
        const int nErrno = errno;
        if (nErrno == EACCES || nErrno == EPERM)
            setProblem(status, RobotLinkStatus::NoPermission);
        else if (nErrno == EBUSY)
            setProblem(status, RobotLinkStatus::Busy);
        else
            setProblem(status, nErrno == ENOENT ? RobotLinkStatus::NodeMissing : RobotLinkStatus::OpenFailed);
    } else {
        // The transports lock the node for themselves; a lock held elsewhere
        // is another program using the robot.
        const QString strNotTerminal = notATerminal(nFd);
        if (!strNotTerminal.isEmpty()) {
            // It opens, but no port can be run on it: say what it is.
            status.problem = RobotLinkStatus::OpenFailed;
            status.systemError.kind = RobotSystemError::Other;
            status.systemError.strText = strNotTerminal;
        } else if (flock(nFd, LOCK_EX | LOCK_NB) != 0) {
            setProblem(status, RobotLinkStatus::Busy);
        } else {
            status.problem = RobotLinkStatus::OpenFailed;
        }
        close(nFd);
    }
    if (status.problem == RobotLinkStatus::Busy)
        status.strHolder = holdersOf(strNode);
}
