#include "private/DeviceAccessProbe.h"
#include "private/ForeignCallError.h"

#include "DeviceNodeHold.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A process with the node open or locked, as the user knows it.
struct Holder {
    qint64 nPid = 0;
    QString strName;  // "minicom (pid 4242)"
};

// Empty when the process is gone (a lock's taker may have handed its
// descriptor on and exited).
QString processName(const QString& strPid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(strPid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QStringLiteral("%1 (pid %2)").arg(QString::fromLocal8Bit(comm.readAll()).trimmed(), strPid);
}

// Once each, and only while it runs (named).
void addHolder(QList<Holder>& holders, const QString& strPid, const QString& strName)
{
    const qint64 nPid = strPid.toLongLong();
    if (strName.isEmpty())
        return;
    for (const Holder& known : holders) {
        if (known.nPid == nPid)
            return;
    }
    holders << Holder{nPid, strName};
}

// Whether the process holds the master of pseudo-terminal strTarget
// ("/dev/pts/3"): the kernel tells a master's terminal in its fdinfo.
bool holdsMasterOf(const QString& strFdDir, const QStringList& fds, const QString& strTarget)
{
    const QString strPtsPrefix = QStringLiteral("/dev/pts/");
    if (!strTarget.startsWith(strPtsPrefix))
        return false;
    const QByteArray index = QStringLiteral("tty-index:\t%1\n").arg(strTarget.mid(strPtsPrefix.size())).toLatin1();
    for (const QString& strFd : fds) {
        if (!QFile::symLinkTarget(strFdDir + QLatin1Char('/') + strFd).endsWith(QLatin1String("ptmx")))
            continue;
        QFile info(QStringLiteral("%1/../fdinfo/%2").arg(strFdDir, strFd));
        if (info.open(QIODevice::ReadOnly) && info.readAll().contains(index))
            return true;
    }
    return false;
}

// Every other process with the node open but the far end of a
// pseudo-terminal (robot-sim), which keeps its node open and holds nothing.
QList<Holder> openersOf(const QString& strNode)
{
    const QString strTarget = QFileInfo(strNode).canonicalFilePath();
    if (strTarget.isEmpty())
        return QList<Holder>();
    QList<Holder> openers;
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
            if (!holdsMasterOf(strFdDir, fds, strTarget))
                addHolder(openers, strPid, processName(strPid));
            break;
        }
    }
    return openers;
}

// The processes holding the serial programs' lock on the node, from the
// kernel's table of locks: "1: FLOCK  ADVISORY  WRITE 4242 00:19:3 0 EOF",
// the file named by its file system's device (hex) and its inode.
QList<Holder> lockersOf(const QString& strNode)
{
    struct stat info {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (stat(QFile::encodeName(strNode).constData(), &info) != 0 || !locks.open(QIODevice::ReadOnly))
        return QList<Holder>();
    const QString strFile = QStringLiteral("%1:%2:%3")
                                .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(static_cast<qulonglong>(info.st_ino));
    QList<Holder> lockers;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        // Waiters are marked "->" and hold nothing.
        if (fields.size() < 6 || fields.at(1) == QLatin1String("->") || fields.at(5) != strFile)
            continue;
        const QString strName = fields.at(4) == QString::number(getpid()) ? QString() : processName(fields.at(4));
        addHolder(lockers, fields.at(4), strName);
    }
    return lockers;
}

// Who to name as holding the port: the lock's holders; failing those (a
// program that holds the terminal exclusively without the lock, or one that
// took the lock and handed it on), every process that has it open.
QList<Holder> holdersOf(const QString& strNode)
{
    const QList<Holder> lockers = lockersOf(strNode);
    return lockers.isEmpty() ? openersOf(strNode) : lockers;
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

// The transports take the node for themselves; a node held elsewhere is
// another program using the robot.
void lookAtHold(RobotLinkStatus& status, int nFd)
{
    switch (LookAtDeviceNode(nFd)) {
    case DeviceNodeHold::Free:
        status.problem = RobotLinkStatus::Problem::OpenFailed;
        return;
    case DeviceNodeHold::Locked:
        errno = EWOULDBLOCK;
        setProblem(status, RobotLinkStatus::Problem::Busy);
        return;
    case DeviceNodeHold::Exclusive:
        errno = EBUSY;  // what anyone but root is told
        setProblem(status, RobotLinkStatus::Problem::Busy);
        return;
    case DeviceNodeHold::Failed:
        setProblem(status, RobotLinkStatus::Problem::OpenFailed);
        return;
    }
}

} // namespace

void ProbeDeviceAccess(RobotLinkStatus& status, QList<qint64>* pHolderPids)
{
    const QString strNode = status.device.nodePath();
    const QByteArray path = QFile::encodeName(strNode);
    if (access(path.constData(), F_OK) != 0) {
        // A node behind a folder we may not search is there, but not ours.
        setProblem(status,
                   errno == EACCES ? RobotLinkStatus::Problem::NoPermission : RobotLinkStatus::Problem::NodeMissing);
        return;
    }
    const int nFd = OpenDeviceNode(path);
    if (nFd < 0) {
        const int nErrno = errno;
        if (nErrno == EACCES || nErrno == EPERM)
            setProblem(status, RobotLinkStatus::Problem::NoPermission);
        else if (nErrno == EBUSY)
            setProblem(status, RobotLinkStatus::Problem::Busy);
        else
            setProblem(status,
                       nErrno == ENOENT ? RobotLinkStatus::Problem::NodeMissing : RobotLinkStatus::Problem::OpenFailed);
    } else {
        // A HID node is no terminal, and needs none.
        const QString strNotTerminal = status.device.kind == RobotDevice::Kind::Serial ? notATerminal(nFd) : QString();
        if (!strNotTerminal.isEmpty()) {
            // It opens, but no port can be run on it: say what it is.
            status.problem = RobotLinkStatus::Problem::OpenFailed;
            status.systemError.kind = RobotSystemError::Kind::Other;
            status.systemError.strText = strNotTerminal;
        } else {
            lookAtHold(status, nFd);
        }
        close(nFd);
    }
    if (status.problem != RobotLinkStatus::Problem::Busy)
        return;
    QStringList names;
    for (const Holder& holder : holdersOf(strNode)) {
        names << holder.strName;
        if (pHolderPids)
            *pHolderPids << holder.nPid;
    }
    status.strHolder = names.join(QStringLiteral(", "));
}

QString OtherOpenersOf(const RobotDevice& device)
{
    QStringList names;
    for (const Holder& opener : openersOf(device.nodePath()))
        names << opener.strName;
    return names.join(QStringLiteral(", "));
}
